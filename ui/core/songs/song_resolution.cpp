/*
 * Builds the agent's command line for a song and runs each song's resolution on detached threads.
 * start() copies the entry's names and runs resolve() on its own thread. resolve() fetches the
 * Last.fm duration, starts the agent, reports a failed start as an ended agent, then starts
 * ask_central() on a second thread and asks for the loading page. ask_central() queries the
 * central server and, once versions are stored, asks for the version-list page. Both threads share
 * one State through a shared_ptr, and its running count tracks the threads not yet ended.
 */
#include "ui/core/songs/song_resolution.h"

#include <chrono>
#include <thread>

#include "common/markers.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "ui/core/songs/agent_messages.h"
#include "ui/core/songs/central_request.h"
#include "ui/core/app/hosts.h"
#include "ui/core/lastfm/lastfm_api.h"
#include "ui/core/songs/local_addresses.h"

namespace qv::ui {
namespace {

// Separator written after every field of the job text, the last one included.
constexpr char16_t kField = 1;

std::string id_text(int entry_id) {
  return std::to_string(entry_id);
}

}  // namespace

// Scans only the leading run of digits after trimming and answers true at the first nonzero one:
// "00250" gives true; "0", "000" and "" give false; "0x5" gives false because the scan stops at
// "x".
bool duration_known(std::u16string_view duration) {
  const std::u16string digits = trim_white_space(duration);
  for (size_t i = 0; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9'; ++i) {
    if (digits[i] != u'0') return true;
  }
  return false;
}

std::u16string song_job_text(std::u16string_view artist, std::u16string_view title,
                             std::u16string_view duration) {
  const std::u16string song = std::u16string(artist) + u" - " + std::u16string(title);
  // An unknown length goes to the agent as no length at all, never as 0 seconds.
  const bool known = duration_known(duration);
  const std::u16string length = known ? trim_white_space(duration) : u"";
  // Six fields in the agent's order: artist "A", title "B" and duration "215000" give "A - B",
  // "A", "B", "215000", "1" and an empty exclusion list, each closed by code 1.
  const std::u16string_view fields[] = {song, artist, title, length, known ? u"1" : u"0", u""};
  std::u16string text;
  for (std::u16string_view field : fields) {
    text += field;
    text += kField;
  }
  return text;
}

// The six fixed parameters come first, in the order the agent reads them, and every entry of
// kAgentLinks is appended after them as it stands.
std::vector<std::string> agent_arguments(std::u16string_view job_text, uint32_t ticks,
                                         int entry_id) {
  std::vector<std::string> args{
      "3", text::utf16_to_utf8(job_text), std::to_string(ticks), id_text(entry_id), "0", "0"};
  args.insert(args.end(), std::begin(kAgentLinks), std::end(kAgentLinks));
  return args;
}

// Truncating the steady clock's milliseconds to 32 bits makes the count wrap to 0 after 2^32 ms,
// about 49.7 days.
uint32_t tick_count() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

// Each lambda holds its own copy of the channel pointer, so the channel lives as long as the
// services do. The agent path is data_folder with "trawlex" appended, so data_folder needs its
// trailing separator. The agent's exit code is dropped, and only the ended callback, when one is
// set, is called.
ResolutionServices program_services(std::shared_ptr<SearchChannel> channel,
                                    const std::string& data_folder) {
  ResolutionServices services;
  services.track_duration = [channel](std::u16string_view artist, std::u16string_view title) {
    return track_duration(channel->session, channel->api_base, artist, title);
  };
  services.start_agent = [agent = data_folder + "trawlex"](const std::vector<std::string>& args,
                                                           std::function<void()> ended) {
    return process::start_watched(agent, args, [ended = std::move(ended)](int) {
             if (ended) ended();
           }).ok;
  };
  services.ask_central = [channel](std::u16string_view url) {
    return text::from_utf16le(download_bytes(channel->session, url));
  };
  services.central_base = std::u16string(kCentralServerBase);
  return services;
}

SongResolver::SongResolver(ResolutionServices services, std::shared_ptr<SearchChannel> channel,
                           Trace& trace)
    : state_(std::make_shared<State>(std::move(services), std::move(channel), trace)) {}

// The count rises before the thread exists, so running() never misses a thread that has yet to
// start. The thread holds its own State pointer, so the counter outlives the resolver if the
// resolver goes first.
void SongResolver::run_detached(std::function<void()> body) {
  ++state_->running;
  std::thread([state = state_, body = std::move(body)] {
    body();
    --state->running;
  }).detach();
}

// The names are copied now, but the thread keeps a reference to the entry, so the entry must
// outlive both the resolution thread and the central thread.
void SongResolver::start(SongEntry& entry) {
  run_detached([this, &entry, artist = entry.artist, title = entry.title] {
    resolve(entry, artist, title);
  });
}

void SongResolver::resolve(SongEntry& entry, const std::u16string& artist,
                           const std::u16string& title) {
  State& state = *state_;
  // The duration is fetched first because the job text carries it. Without a track_duration
  // service it is empty and goes to the agent as unknown.
  const std::u16string duration =
      state.services.track_duration ? state.services.track_duration(artist, title) : u"";
  const std::vector<std::string> args =
      agent_arguments(song_job_text(artist, title, duration), tick_count(), entry.id);
  // The same callback serves an agent that ends and one that never starts, so agent_endings gets
  // the id in both cases.
  const auto ended = [channel = state.channel, id = entry.id] {
    channel->agent_endings.add(id);
  };
  // A missing start_agent service counts as a start that failed.
  const bool started = state.services.start_agent && state.services.start_agent(args, ended);
  // No agent: nothing will come from it.
  if (!started) ended();
  state.trace.write(std::string(started ? "agent started " : "agent not started ") +
                        id_text(entry.id) + " duration",
                    duration);
  // The central query runs on its own thread, so a slow central server does not hold back the
  // loading-page navigation below.
  run_detached([this, &entry, artist, title] { ask_central(entry, artist, title); });
  state.channel->navigation.set({page_address(PageKind::loading, entry.id), entry.id});
}

void SongResolver::ask_central(SongEntry& entry, const std::u16string& artist,
                               const std::u16string& title) {
  State& state = *state_;
  // The request would name another song: the agent alone answers, as for a server not reached.
  if (!central_can_carry(artist, title)) {
    state.trace.write("central not asked " + id_text(entry.id));
    return;
  }
  // Without an ask_central service the reply is empty text.
  const std::u16string url = versions_request_url(state.services.central_base, artist, title);
  const std::u16string reply = state.services.ask_central ? state.services.ask_central(url) : u"";
  const std::vector<Version> versions = read_versions_reply(reply);
  // Only stored versions lead to the version-list navigation; otherwise the trace is the only
  // record.
  if (!store_central_versions(entry, versions)) {
    state.trace.write("central nothing " + id_text(entry.id));
    return;
  }
  state.trace.write("central versions " + id_text(entry.id) + " " +
                    std::to_string(versions.size()));
  state.channel->navigation.set({page_address(PageKind::version_list, entry.id), entry.id});
}

bool store_central_versions(SongEntry& entry, const std::vector<Version>& versions) {
  // Returns before touching the entry, so an empty reply never makes the list final.
  if (versions.empty()) return false;
  return entry.change_versions([&versions](VersionList& list) {
    // A list that is already final stays untouched, and this false becomes the function's result
    // through change_versions.
    if (list.final) return false;
    store_versions(list, versions);
    // After store_versions has filled the slots from slot 1 on, slot 0 is set to a copy of slot 1.
    list.slot[0] = list.slot[1];
    list.final = true;
    return true;
  });
}

}  // namespace qv::ui
