// The main loop's side of the songs: opening an entry, the agent's messages, the song pages and
// the browser's local addresses.
#include <algorithm>
#include <cstdio>

#include "platform/text/encoding.h"
#include "ui/core/app/desktop.h"
#include "ui/core/app/hosts.h"
#include "ui/core/lastfm/png_encode.h"
#include "ui/core/songs/agent_messages.h"
#include "ui/core/songs/local_addresses.h"
#include "ui/core/songs/song_pages.h"

namespace qv::ui {
namespace {

// Every kind other than song is traced as INFO.
const char* kind_name(AgentMessageKind kind) {
  return kind == AgentMessageKind::song ? "SONG" : "INFO";
}

// The page that shows what is known of an entry opened again: its last page, or a later one
// when the versions or the top result came while another song was selected.
PageKind page_for_reopening(const SongEntry& entry) {
  // A final list or more than one version wins. A top-result address comes next, unless the entry
  // last showed the list page. Otherwise the entry's last page kind stands, so one non-final
  // version plus a top address after a list page still reopens the list.
  const VersionList versions = entry.versions_copy();
  if (versions.final || versions.count > 1) return PageKind::version_list;
  if (!versions.top_result().address.empty() && entry.page_kind != PageKind::version_list) {
    return PageKind::top_result;
  }
  return entry.page_kind;
}

}  // namespace

// Passing null detaches the server: page_port falls back to kPageServerPort and open_row skips its
// listening check. The handlers capture this, so the Desktop must outlive their use.
void Desktop::set_page_server(PageServer* server) {
  page_server_ = server;
  if (!server) return;
  server->set_message_handler([this](std::u16string_view m) { handle_agent_message(m); });
  server->set_request_handler(
      [this](std::u16string_view request) { return answer_page_request(request); });
  server->set_refusal_handler(
      [this](const net::ServerEvent& refused) { note_refused_connection(refused); });
}

// With no server, or one that failed to listen, addresses are still built with the default port.
uint16_t Desktop::page_port() const {
  return page_server_ && page_server_->listening() ? page_server_->port() : kPageServerPort;
}

// Every refusal is traced, but stderr gets at most one line per kRefusalNoteEvery. For example,
// the first refusal prints "1"; two more inside the interval are only counted; a fourth after it
// prints "3" with the last reason.
void Desktop::note_refused_connection(const net::ServerEvent& refused) {
  const std::string why = refused.too_many ? "one connection too many"
                                           : "a connection of " + net::describe(refused.owner);
  trace_.write("page-server refused " + why);
  ++refusals_unsaid_;
  if (refusals_said_at_ && now_ - *refusals_said_at_ < kRefusalNoteEvery) return;
  std::fprintf(stderr,
               "quaverly: the page server closed %d connection(s) it does not serve (the last: "
               "%s)\n",
               refusals_unsaid_, why.c_str());
  refusals_said_at_ = now_;
  refusals_unsaid_ = 0;
}

// An out-of-range row is ignored.
void Desktop::open_row(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  SongEntry& entry = *rows_[static_cast<size_t>(row)];
  trace_.write("open " + std::to_string(entry.id));
  // The entry is neither selected nor marked requested here, so a later open tries again.
  if (page_server_ && !page_server_->listening()) {
    // Nothing could show the song's pages, nor hear its agent.
    set_list_message(kSongsCannotBeShown, {text::utf8_to_utf16(page_server_->error())});
    return;
  }
  // The previously selected row gets its still image back, replacing any animation frame.
  if (selected_ && selected_->row >= 0) port_.set_row_image(selected_->row, selected_->row_image);
  selected_ = &entry;
  // Agent messages and endings for the selection move the browser again until go_back clears this.
  browser_follows_ = true;
  // The first open starts the loading animation and asks for the song. A later open points the
  // browser at what is already known, so requested must be set only after this test.
  if (!entry.requested) {
    animation_.start(now_);
    if (open_song_) open_song_(entry);
  } else {
    point_browser(page_address(page_port(), page_for_reopening(entry), entry.id), entry);
  }
  entry.requested = true;
}

// The browser is only marked shown here; making it visible waits for a page request to schedule
// show_browser_at_.
void Desktop::point_browser(const std::u16string& url, SongEntry& entry) {
  port_.navigate_browser(url);
  stop_animation_of(entry);
  browser_shown_ = true;
  trace_.write("navigate", url);
}

void Desktop::stop_animation_of(SongEntry& entry) {
  if (entry.row >= 0) port_.set_row_image(entry.row, entry.row_image);
  animation_.stop();
}

// Unreadable messages are dropped. Song messages fill the versions of any known entry, while info
// messages store a top-result address only for the selected entry.
void Desktop::handle_agent_message(std::u16string_view text) {
  const std::optional<AgentMessage> message = read_agent_message(text);
  if (!message) {
    trace_.write("message dropped");
    return;
  }
  const std::string what =
      std::string("message ") + kind_name(message->kind) + " " + std::to_string(message->entry_id);
  SongEntry* entry = songs_.find(message->entry_id);
  if (message->kind == AgentMessageKind::song) {
    const std::optional<std::vector<Version>> versions = song_versions(message->payload);
    // The && chain calls change_versions only with an entry and parsed versions; a final list
    // rejects the message.
    const bool stored = entry && versions && entry->change_versions([&](VersionList& list) {
      if (list.final) return false;
      store_versions(list, *versions);
      return true;
    });
    if (!stored) {
      trace_.write(what + " ignored");
      return;
    }
    trace_.write(what + " " + std::to_string(versions->size()) + " versions");
    if (entry == selected_ && browser_follows_) {
      point_browser(page_address(page_port(), PageKind::version_list, entry->id), *entry);
    }
    return;
  }
  const std::u16string top_page = info_top_page(message->payload);
  if (!entry || top_page.empty()) {
    trace_.write(what + " ignored");
    return;
  }
  // Slot 0 is where the top result goes, and play actions never reach it.
  const bool stored = entry == selected_ && entry->change_versions([&](VersionList& list) {
    if (list.final) return false;
    list.slot[0].address = top_page;
    return true;
  });
  trace_.write(what + (stored ? " top result" : " not stored"), top_page);
  if (stored && browser_follows_) {
    point_browser(page_address(page_port(), PageKind::top_result, entry->id), *entry);
  }
  // Any usable info message ends the animation, even when its address was not stored.
  if (animation_.running()) stop_animation_of(*entry);
}

std::optional<std::string> Desktop::answer_page_request(std::u16string_view request) {
  // The trace keeps the headers, at most 400 characters; with no blank line, find gives npos and
  // min caps it at 400.
  if (!from_own_pages(request, page_port())) {
    trace_.write("request refused",
                 request.substr(0, std::min<size_t>(request.find(u"\r\n\r\n"), 400)));
    return std::nullopt;
  }
  const std::optional<PageRequest> asked = read_page_request(request);
  // An unreadable request or an unknown entry id both go unanswered.
  SongEntry* entry = asked ? songs_.find(asked->entry_id) : nullptr;
  if (!entry) {
    trace_.write("request unanswered",
                 request.substr(0, std::min<size_t>(request.find(u'\r'), 200)));
    return std::nullopt;
  }
  if (asked->cover) return cover_of(*entry);
  // Progress frames are never cached in entry.page, so they show the agent's current state.
  if (asked->kind == PageKind::progress) {
    // The loading page's frame: what the agent is doing now, built at every request.
    trace_.write("progress " + std::to_string(entry->id));
    return page_reply(progress_page(entry->agent_copy(), entry->agent_ended || entry->stopped));
  }
  // Serving any real page except the loading one means the song is shown, so its row stops
  // animating.
  if (animation_.running() && asked->kind != PageKind::loading) stop_animation_of(*entry);
  const PageKind kind = page_to_serve(*entry, asked->kind);
  // A page is rebuilt only when the kind to serve differs from the one last built. Setting
  // page_kind to none forces a rebuild.
  const bool cached = entry->page_kind == kind;
  if (!cached) build_page(*entry, kind);
  trace_.write("page " + std::to_string(static_cast<int>(kind)) + " entry " +
               std::to_string(entry->id) + (cached ? " cached" : ""));
  // Every page served while the browser is marked shown pushes its showing kBrowserShowDelay
  // further on; cover and progress requests do not.
  if (browser_shown_) show_browser_at_ = now_ + kBrowserShowDelay;
  return entry->page;
}

// The PNG is encoded once and kept. A failed encoding returns nothing and is tried again at the
// next request.
std::optional<std::string> Desktop::cover_of(SongEntry& entry) {
  if (!entry.row_image) return std::nullopt;
  if (entry.cover_page.empty()) {
    const std::string png = encode_png(*entry.row_image);
    if (png.empty()) return std::nullopt;
    entry.cover_page = cover_reply(png);
  }
  trace_.write("cover entry " + std::to_string(entry.id));
  return entry.cover_page;
}

// Once the agent has ended with no video, any request gets no_video, or agent_failed when the
// agent reported a failure.
PageKind Desktop::page_to_serve(const SongEntry& entry, PageKind asked) const {
  if (!entry.agent_ended || entry.versions_copy().has_video()) return asked;
  return entry.agent_copy().failure.empty() ? PageKind::no_video : PageKind::agent_failed;
}

void Desktop::take_agent_endings(Clock::time_point now) {
  // Endings are stamped with the time they are taken and handled only after kAgentEndGrace. The
  // loop stops at the first one not yet due.
  for (int id : channel_->agent_endings.take()) agent_endings_.emplace_back(id, now);
  while (!agent_endings_.empty() && now - agent_endings_.front().second >= kAgentEndGrace) {
    SongEntry* entry = songs_.find(agent_endings_.front().first);
    // The ending is removed before any continue, so each one is handled once.
    agent_endings_.erase(agent_endings_.begin());
    // A song whose search was stopped showed what was known then.
    if (!entry || entry->stopped) continue;
    entry->agent_ended = true;
    if (entry->versions_copy().has_video()) continue;
    trace_.write("no video " + std::to_string(entry->id));
    if (entry != selected_) continue;
    // The page it shows, or will show once opened again, is the no-video page.
    if (browser_follows_) {
      // Since agent_ended is now set, page_to_serve turns this loading address into the no-video
      // or failure page.
      point_browser(page_address(page_port(), PageKind::loading, entry->id), *entry);
    } else {
      stop_animation_of(*entry);
    }
  }
}

void Desktop::build_page(SongEntry& entry, PageKind kind) {
  PageInput input;
  input.artist = entry.artist;
  input.title = entry.title;
  // 0 is passed when the entry has no row image.
  input.cover_entry = entry.row_image ? entry.id : 0;
  input.back_image = picture_address(config_.data_folder + "back.png");
  input.load_image = picture_address(config_.data_folder + "load.GIF");
  input.entry_id = entry.id;
  input.stopped = entry.stopped;
  input.agent_failure = entry.agent_copy().failure;
  // A notice is shown once: the next page built goes without it.
  input.notice = std::move(entry.notice);
  // Clearing after the move leaves the notice empty for certain.
  entry.notice.clear();
  PageKind template_kind = PageKind::loading;
  // The template is chosen from the list's final flag inside the same change. Building the list
  // page fills an empty slot 0 from slot 1 and makes the list final. The list returned becomes the
  // page's versions.
  input.versions = entry.change_versions([&](VersionList& list) {
    template_kind = template_for(kind, list.final);
    if (template_kind == PageKind::version_list) {
      if (list.slot[0].address.empty()) list.slot[0].address = list.slot[1].address;
      list.final = true;  // the list page is built: later messages change nothing
    }
    return list;
  });
  entry.page = page_reply(qv::ui::build_page(template_kind, input));
  // The requested kind is stored, not the template, because answer_page_request compares it with
  // page_to_serve's kind.
  entry.page_kind = kind;
}

void Desktop::show_browser_when_due(Clock::time_point now) {
  if (!show_browser_at_ || now < *show_browser_at_) return;
  show_browser_at_.reset();
  // A go_back between scheduling and now has cleared browser_shown_, so nothing is shown.
  if (!browser_shown_) return;
  port_.set_browser_visible(true);
  port_.focus_browser();
  trace_.write("browser shown");
}

void Desktop::go_back() {
  port_.set_browser_visible(false);
  browser_shown_ = false;
  // Later answers for the song fill its entry; the browser waits until it is opened again.
  browser_follows_ = false;
  show_browser_at_.reset();
  port_.focus_song_list();
  trace_.write("back");
}

// Only load lets the browser follow the address. Every other action is carried out here and the
// navigation refused.
bool Desktop::accept_browser_address(std::u16string_view url) {
  const BrowserAddress address = browser_address(url, page_port());
  switch (address.action) {
    case BrowserAction::load:
      return true;
    case BrowserAction::back:
      go_back();
      break;
    case BrowserAction::top_link:
      if (selected_) open_in_web_browser(selected_->versions_copy().top_result().address);
      break;
    case BrowserAction::top_buy:
      if (selected_) {
        open_in_web_browser(
            store_search_address(config_.language, selected_->artist, selected_->title));
      }
      break;
    case BrowserAction::quaverly:
      open_in_web_browser(selected_ ? product_page_address(selected_->artist, selected_->title)
                                    : std::u16string(kProductSite));
      break;
    case BrowserAction::play:
      // Only slots 1 to kVersionSlots − 1 can be played; out-of-range numbers are ignored.
      if (selected_ && address.version >= 1 && address.version < kVersionSlots) {
        open_in_web_browser(
            selected_->versions_copy().slot[static_cast<size_t>(address.version)].address);
      }
      break;
    case BrowserAction::stop:
      if (selected_) stop_search(*selected_);
      break;
  }
  return false;
}

// Empty unless a song is selected and the address is a top link or a valid play slot holding a web
// address.
std::u16string Desktop::video_address(std::u16string_view url) const {
  if (!selected_) return {};
  const BrowserAddress address = browser_address(url, page_port());
  const VersionList versions = selected_->versions_copy();
  std::u16string video;
  if (address.action == BrowserAction::top_link) video = versions.top_result().address;
  if (address.action == BrowserAction::play && address.version >= 1 &&
      address.version < kVersionSlots) {
    video = versions.slot[static_cast<size_t>(address.version)].address;
  }
  return is_web_address(video) ? video : std::u16string();
}

void Desktop::stop_search(SongEntry& entry) {
  // Both flags are set below, so a second stop does nothing and a later agent ending is skipped.
  if (entry.stopped || entry.agent_ended) return;
  if (const std::shared_ptr<AgentControl> agent = entry.agent_copy().control) agent->stop();
  entry.stopped = true;
  entry.agent_ended = true;
  entry.page_kind = PageKind::none;  // any of its addresses shows what is known now
  trace_.write("stopped " + std::to_string(entry.id));
  // What is known: the versions (the list is then final), or that nothing was found.
  const bool found = entry.change_versions([](VersionList& list) {
    if (!list.has_video()) return false;
    if (list.slot[0].address.empty()) list.slot[0].address = list.slot[1].address;
    list.final = true;
    return true;
  });
  // Without a video the loading address is used, which page_to_serve answers with the no-video or
  // failure page.
  point_browser(
      page_address(page_port(), found ? PageKind::version_list : PageKind::loading, entry.id),
                entry);
}

// With no song page on show, the notice goes to a message window instead.
void Desktop::show_notice(const std::u16string& notice) {
  if (!selected_ || !browser_shown_) {
    port_.show_message(notice);
    return;
  }
  selected_->notice = notice;
  // The notice is consumed by the next build_page, so it appears on one page only.
  selected_->page_kind = PageKind::none;  // built again, with the notice
  point_browser(page_address(page_port(), page_for_reopening(*selected_), selected_->id),
                *selected_);
}

void Desktop::open_in_web_browser(const std::u16string& url) {
  // Empty addresses, such as a missing top result, are refused here as well.
  if (!is_web_address(url)) {
    trace_.write("web-browser refused", url);
    return;
  }
  port_.open_in_web_browser(url);
  trace_.write("web-browser", url);
}

}  // namespace qv::ui
