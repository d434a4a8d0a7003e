/*
 * Drives the program's windows through DesktopPort, one cycle at a time. cycle runs fixed steps in
 * order: pace, navigation, handed-over track, animation, mouse, page server, agent endings, and
 * then the queued window events. Events are only queued by post and handled at the end of a cycle,
 * with now_ set for that cycle. Searches are linked to their results by the channel's generation
 * counter: start_listing raises it, and tracks or endings of an older generation are ignored.
 * rows_ holds pointers into songs_ in list order, and selected_ is one of its entries or null.
 */
#include "ui/core/app/desktop.h"

#include "common/markers.h"
#include "ui/core/settings/autostart.h"
#include "ui/core/app/hosts.h"
#include "ui/core/app/menus.h"
#include "ui/core/app/placement.h"

namespace qv::ui {
namespace {

std::string position_text(Point p) {
  return std::to_string(p.x) + " " + std::to_string(p.y);
}

}  // namespace

Desktop::Desktop(DesktopPort& port, DesktopConfig config, std::shared_ptr<SearchChannel> channel,
                 SearchStarter start_search, Trace& trace)
    : port_(port),
      config_(std::move(config)),
      channel_(std::move(channel)),
      start_search_(std::move(start_search)),
      trace_(trace) {}

void Desktop::start(const Settings& settings) {
  // The check mark tells what is there, whatever the settings remember.
  autostart_ = autostart_present(config_.user_autostart_folder, config_.system_autostart_folder);
  // A place saved on another screen, or at another scale, comes back onto this one.
  const Point at =
      settings.read
          ? keep_on_screen({settings.left, settings.top}, config_.search_window_size,
                           config_.player_window_size, port_.screens())
          : centred_on_screen(config_.search_window_size, config_.player_window_size,
                              port_.screens());
  port_.set_search_hint(translated(kSearchHint));
  port_.move_search_window(at);
  // The player window is placed after the search window has moved, because its position is worked
  // out from the search window's rectangle.
  place_player();
  port_.set_search_window_visible(true);
  trace_.write("search-window shown " + position_text(at));
  port_.set_autostart_checks(autostart_);
  port_.focus_search_box();
}

void Desktop::post(WindowEvent event) {
  events_.push_back(event);
}

void Desktop::cycle(Clock::time_point now) {
  // now_ is set before the events are handled, so a deactivation's settle deadline counts from
  // this cycle's time.
  pace_.cycle_started(now);
  now_ = now;
  show_browser_when_due(now);
  hide_player_when_left(now);
  carry_out_navigation();
  take_handed_over_track();
  step_animation(now);
  // watch_mouse reads command_handled_, which the previous cycle's events set. A press that picked
  // a menu command is therefore not treated as a press elsewhere.
  watch_mouse();
  if (page_server_) page_server_->serve_ready();
  take_agent_endings(now);
  // At most 101 events per cycle; the rest stay queued in order for the next cycle. The event is
  // copied before pop_front because pop_front destroys the front element.
  for (int handled = 0; handled < kEventsPerCycle && !events_.empty(); ++handled) {
    const WindowEvent event = events_.front();
    events_.pop_front();
    handle_event(event);
  }
}

void Desktop::carry_out_navigation() {
  // At most one navigation is carried out per cycle.
  const std::optional<Navigation> navigation = channel_->navigation.take();
  if (!navigation) return;
  // The browser shows the selected song: a late answer for another one, or one for a song the
  // user went back from, waits in its entry.
  SongEntry* entry = songs_.find(navigation->entry_id);
  if (!entry || entry != selected_ || !browser_follows_) {
    trace_.write("navigate dropped", navigation->url);
    return;
  }
  point_browser(navigation->url, *entry);
}

void Desktop::take_handed_over_track() {
  std::optional<FoundTrack> track = channel_->slot.take();
  // Only when no track is waiting is the search's ending looked at, so an ending never overtakes
  // tracks still handed over.
  if (!track) {
    show_search_ending();
    return;
  }
  // A track from a search that start_listing has since replaced is dropped.
  if (track->generation != channel_->generation.load()) return;
  stop_loading_clip();
  const std::u16string artist = trim_spaces(track->artist);
  const std::u16string title = trim_spaces(track->title);
  if (artist.empty() || title.empty()) return;
  // The same artist and title reuse one entry. The entry's cover page is cleared because its row
  // image has just been replaced.
  SongEntry& entry = songs_.find_or_add(artist, title);
  entry.artist = artist;
  entry.title = title;
  entry.row_image = track->image;
  entry.cover_page.clear();
  const std::u16string text = artist + u" - " + title;
  port_.add_row(text, entry.row_image);
  // The row number is the entry's position in rows_, which matches the order of the port's add_row
  // calls.
  entry.row = static_cast<int>(rows_.size());
  rows_.push_back(&entry);
  trace_.write("row " + std::to_string(entry.row) + " entry " + std::to_string(entry.id) +
                   (entry.row_image ? " cover" : " default"),
               text);
}

void Desktop::show_search_ending() {
  // Only the ending of the current generation counts.
  const std::optional<SearchOutcome> outcome =
      channel_->ending.outcome_of(channel_->generation.load());
  if (!outcome) return;
  // A search that ended without handing anything over stops the clip as well.
  stop_loading_clip();
  // When rows were listed, the list stays as it is and no message is shown.
  if (!rows_.empty()) return;
  set_list_message(*outcome == SearchOutcome::unreachable ? kLastFmUnreachable : kNoSongsFound);
}

void Desktop::set_list_message(const Phrase& message,
                               std::initializer_list<std::u16string_view> values) {
  const std::u16string english_text = english(message, values);
  // The English text is compared with the current one, so repeating the same message costs no port
  // update and no trace line; kNoPhrase gives empty text and clears the message.
  if (english_text == list_message_) return;
  list_message_ = english_text;
  port_.set_list_message(english_text.empty() ? u"" : translated(message, values));
  if (!english_text.empty()) trace_.write("list message", english_text);
}

void Desktop::step_animation(Clock::time_point now) {
  if (!animation_.running() || !selected_) return;
  // An entry whose row is negative has no row to draw the frame into.
  if (const std::optional<int> frame = animation_.step(now); frame && selected_->row >= 0) {
    port_.set_row_frame(selected_->row, *frame);
  }
}

bool Desktop::pointer_over_windows(Point p) const {
  return (port_.search_window_visible() && port_.search_window_rect().contains(p)) ||
         (port_.player_window_visible() && port_.player_window_rect().contains(p));
}

void Desktop::watch_mouse() {
  const PointerState pointer = port_.pointer();
  // A press counts only on the cycle the button goes down, not while it is held.
  const bool new_press = pointer.primary_down && !button_was_down_;
  button_was_down_ = pointer.primary_down;
  // command_handled_ is read and cleared on every cycle, so it covers only the press of the cycle
  // that follows the command.
  const bool command_handled = command_handled_;
  command_handled_ = false;
  // An open menu has the mouse to itself: clicks on it are no clicks elsewhere.
  if (port_.menu_open()) {
    dragging_ = false;
    return;
  }
  if (new_press) {
    const bool over_search =
        port_.search_window_visible() && port_.search_window_rect().contains(pointer.position);
    if (!pointer_over_windows(pointer.position)) {
      // A press outside both windows right after a menu command is ignored. Otherwise it ends the
      // activation and hides the player.
      if (!command_handled) {
        activated_ = false;
        if (player_shown_) hide_player("pressed elsewhere " + position_text(pointer.position));
      }
    } else {
      // A press in the program's own windows: whatever lost the focus on the way, the user is
      // here.
      leave_check_at_.reset();
    }
    // Any press in the search window outside the search box starts a drag, which records where the
    // pointer and the window were.
    if (over_search && !port_.search_box_rect().contains(pointer.position)) {
      dragging_ = true;
      drag_pointer_ = pointer.position;
      drag_window_ = port_.search_window_rect().top_left();
    }
  }
  if (!dragging_) return;
  if (!pointer.primary_down) {
    dragging_ = false;
    // Let go partly off the screen, the pair comes back onto it.
    keep_windows_on_screen();
    trace_.write("search-window moved " + position_text(port_.search_window_rect().top_left()));
    return;
  }
  // The window keeps its offset from the pointer. For example, window at (100,50), pressed at
  // (120,60), pointer now at (150,70) gives (130,60).
  const Point to{drag_window_.x + pointer.position.x - drag_pointer_.x,
                 drag_window_.y + pointer.position.y - drag_pointer_.y};
  if (to == port_.search_window_rect().top_left()) return;
  port_.move_search_window(to);
  place_player();
}

void Desktop::handle_event(const WindowEvent& event) {
  switch (event.kind) {
    case EventKind::search_window_activated:
      // Further activations are ignored until activated_ is cleared by leaving the program or by a
      // press elsewhere.
      if (activated_) break;
      activated_ = true;
      // The focus comes with the activation; its own event may still be queued behind it.
      if ((search_box_focused_ || port_.search_box_focused()) && last_search_text_.empty() &&
          !player_shown_) {
        show_player();
        port_.focus_search_box();
      }
      break;
    case EventKind::window_deactivated:
      // Only the first deactivation sets the deadline; later ones do not push it back.
      // hide_player_when_left checks it 150 ms later.
      if (!leave_check_at_) leave_check_at_ = now_ + kLeaveSettleTime;
      break;
    case EventKind::close_requested:
      exit_requested_ = true;
      break;
    case EventKind::menu_command:
      command_handled_ = true;
      run_command(event.value);
      break;
    case EventKind::search_window_press:
      if (kMenuButton.contains(event.at)) {
        // Under its button, as a menu bar's menu opens.
        const Rect window = port_.search_window_rect();
        // The menu opens at the button's lower left corner, which is window x + 212 and window y +
        // 33.
        port_.open_menu(1, {window.x + kMenuButton.x,
                            window.y + kMenuButton.y + kMenuButton.height},
                        false);
        trace_.write("menu 1");
      }
      break;
    case EventKind::menu_key:
      open_menu_by_key();
      break;
    case EventKind::search_box_enter:
      trigger_search(true);
      break;
    case EventKind::screens_changed:
      keep_windows_on_screen();
      break;
    case EventKind::web_browser_failed:
      trace_.write("web-browser failed", event.text);
      show_notice(translated(kWebBrowserFailed, {event.text}));
      break;
    case EventKind::tray_click:
      show_windows();
      break;
    case EventKind::tray_context: {
      // With the search window hidden, the tray opens menu 2 instead of menu 1.
      const int menu = port_.search_window_visible() ? 1 : 2;
      port_.open_menu(menu, port_.pointer().position, false);
      trace_.write("menu " + std::to_string(menu));
      break;
    }
    case EventKind::row_double_click:
      // The user is in the program: a deactivation on the way here was no leaving.
      leave_check_at_.reset();
      open_row(event.value);
      break;
    case EventKind::search_box_down:
      // Down moves the focus to the list only when there are rows and the browser is not covering
      // them.
      if (!rows_.empty() && !browser_shown_) port_.focus_song_list();
      break;
    case EventKind::escape_pressed:
      press_escape();
      break;
    case EventKind::search_focus_in:
      search_box_focused_ = true;
      if (placeholder_) {
        port_.show_placeholder(false);
        placeholder_ = false;
      }
      break;
    case EventKind::search_focus_out:
      search_box_focused_ = false;
      // Leaving an empty box with an empty list shows the hint again and hides the player.
      if (last_search_text_.empty() && rows_.empty()) {
        port_.show_placeholder(true);
        placeholder_ = true;
        if (player_shown_) hide_player("search left empty");
      }
      break;
    case EventKind::search_text_changed:
      trigger_search();
      break;
    case EventKind::raise_requested:
      port_.set_search_window_visible(true);
      port_.raise_search_window();
      trace_.write("raised");
      break;
  }
}

void Desktop::run_command(int command) {
  trace_.write("command " + std::to_string(command));
  switch (command) {
    case kOpenProductSite:
      port_.open_in_web_browser(kProductSite);
      break;
    case kHideWindows:
      // Without a tray nothing would bring the windows back.
      if (config_.tray) hide_windows();
      break;
    case kExit:
      exit_requested_ = true;
      break;
    case kShowWindows:
      show_windows();
      break;
    case kShowTopTracks:
      show_top_tracks();
      break;
    case kShowHelp:
      port_.show_dialog(Dialog::help);
      break;
    case kShowAbout:
      port_.show_dialog(Dialog::about);
      break;
    case kToggleAutostart:
      // The autostart entry is toggled from the current mark, which comes from what exists on disk
      // rather than from the settings.
      apply_autostart(!autostart_, config_.program_path, config_.user_autostart_folder,
                      config_.system_autostart_folder);
      // The mark follows what is there now (an entry that cannot be removed stays marked).
      autostart_ = autostart_present(config_.user_autostart_folder, config_.system_autostart_folder);
      port_.set_autostart_checks(autostart_);
      trace_.write(std::string("autostart ") + (autostart_ ? "1" : "0"));
      break;
  }
}

void Desktop::open_menu_by_key() {
  if (!port_.search_window_visible()) return;
  const Rect window = port_.search_window_rect();
  port_.open_menu(1, {window.x + kMenuButton.x, window.y + kMenuButton.y + kMenuButton.height},
                  true);
  trace_.write("menu 1 by keyboard");
}

void Desktop::show_top_tracks() {
  // The chart is a mode of the list, not a text in the box: the box stays empty (its hint
  // says what is listed), and the first key typed searches for what it types.
  chart_mode_ = true;
  placeholder_ = false;
  port_.set_search_hint(translated(kTopTracksHint));
  port_.set_search_text(u"");
  last_search_text_.clear();
  start_listing(SearchKind::chart, u"", false);
  port_.focus_song_list();
}

void Desktop::trigger_search(bool at_once) {
  const std::u16string text = port_.search_text();
  // In chart mode, an empty box relists the chart only on Enter; change events with an empty box
  // do nothing. The first typed text leaves chart mode.
  if (chart_mode_) {
    if (text.empty()) {
      if (at_once) start_listing(SearchKind::chart, u"", true);
      return;
    }
    chart_mode_ = false;
    port_.set_search_hint(translated(kSearchHint));
  }
  // Enter asks again for the same text (Last.fm may be back); a change event without a new
  // text asks nothing.
  if (text == last_search_text_ && !(at_once && !text.empty())) return;
  last_search_text_ = text;
  if (text.empty()) {
    // An empty text still goes through start_listing, which clears the list and hides the player
    // without starting a search.
    start_listing(SearchKind::track, text, at_once);
    return;
  }
  start_listing(search_kind(text), text, at_once);
}

void Desktop::start_listing(SearchKind kind, const std::u16string& text, bool at_once) {
  // The generation is raised before anything else, so tracks or endings still coming from the
  // previous search no longer match.
  const int generation = ++channel_->generation;
  if (browser_shown_) {
    port_.set_browser_visible(false);
    browser_shown_ = false;
    port_.focus_search_box();
  }
  browser_follows_ = false;
  port_.clear_rows();
  set_list_message(kNoPhrase);
  // Entries lose their rows before rows_ is cleared, so no entry keeps a row number that is no
  // longer listed.
  songs_.detach_rows();
  rows_.clear();
  selected_ = nullptr;
  animation_.stop();
  trace_.write("rows cleared");
  if (text.empty() && kind != SearchKind::chart) {
    if (player_shown_) hide_player("search emptied");
    port_.focus_search_box();
    return;
  }
  // The loading clip is started only once; stop_loading_clip ends it when a track or an ending
  // arrives.
  if (!loading_clip_playing_) {
    port_.set_loading_clip(true);
    loading_clip_playing_ = true;
  }
  trace_.write(std::string(kind == SearchKind::chart ? "search chart " : "search track ") +
                   std::to_string(generation) + (at_once ? " at once" : ""),
               text);
  // start_search_ may be empty, and then no search is started.
  if (start_search_) start_search_(kind, text, generation, at_once);
  if (!player_shown_) show_player();
  port_.focus_search_box();
}

void Desktop::press_escape() {
  if (port_.search_box_focused()) {
    // Escape in an empty box does nothing.
    if (port_.search_text().empty()) return;
    // Emptied as an edit: Ctrl+Z brings the text back.
    port_.clear_search_text();
    trigger_search();
  } else if (browser_shown_) {
    go_back();
  } else {
    port_.focus_search_box();
  }
}

void Desktop::show_player() {
  place_player();
  port_.set_player_window_visible(true);
  player_shown_ = true;
  trace_.write("player shown " + position_text(port_.player_window_rect().top_left()));
}

void Desktop::hide_player_when_left(Clock::time_point now) {
  // Nothing happens until a deactivation's deadline has passed; the deadline is cleared whether or
  // not the player is then hidden.
  if (!leave_check_at_ || now < *leave_check_at_) return;
  leave_check_at_.reset();
  // A menu of the program's own (opened by a key, the pointer elsewhere) is no leaving.
  if (port_.own_window_active() || port_.own_control_focused() || port_.menu_open() ||
      pointer_over_windows(port_.pointer().position)) {
    return;
  }
  // activated_ is cleared so that the next activation can show the player again.
  activated_ = false;
  if (player_shown_) hide_player("program left");
}

void Desktop::hide_player(const std::string& why) {
  port_.set_player_window_visible(false);
  player_shown_ = false;
  trace_.write("player hidden " + why);
}

void Desktop::place_player() {
  const Rect search = port_.search_window_rect();
  const std::vector<Rect> screens = port_.screens();
  // With no screens known, an empty rectangle is passed to player_position.
  const Rect screen = screens.empty() ? Rect{0, 0, 0, 0} : screen_of(search, screens);
  port_.move_player_window(player_position(search, config_.player_window_size, screen));
}

void Desktop::keep_windows_on_screen() {
  const Point at = port_.search_window_rect().top_left();
  const Point kept = keep_on_screen(at, config_.search_window_size, config_.player_window_size,
                                    port_.screens());
  // Nothing moves and nothing is traced when the window is already on a screen.
  if (kept == at) return;
  port_.move_search_window(kept);
  place_player();
  trace_.write("search-window kept on screen " + position_text(kept));
}

void Desktop::show_windows() {
  port_.set_search_window_visible(true);
  port_.raise_search_window();
  // hide_windows leaves player_shown_ unchanged, so showing the windows brings the player back
  // only if it was shown before.
  if (player_shown_) port_.set_player_window_visible(true);
  trace_.write("windows shown");
}

void Desktop::hide_windows() {
  port_.set_search_window_visible(false);
  port_.set_player_window_visible(false);
  trace_.write("windows hidden");
}

void Desktop::stop_loading_clip() {
  // Only a clip that is playing is stopped, so repeated calls cost no port update.
  if (!loading_clip_playing_) return;
  port_.set_loading_clip(false);
  loading_clip_playing_ = false;
}

bool Desktop::save_settings() {
  const Point at = port_.search_window_rect().top_left();
  // The search window's current position and the autostart mark are saved; the result says whether
  // the file was written.
  const bool written = write_settings(config_.settings_path, at.x, at.y, autostart_);
  trace_.write(std::string(written ? "settings written " : "settings not written ") +
               position_text(at) + (autostart_ ? " 1" : " 0"));
  return written;
}

}  // namespace qv::ui
