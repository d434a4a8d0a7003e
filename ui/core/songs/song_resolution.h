// Resolving an opened song: the resolution thread asks Last.fm for the track's duration,
// starts the agent with the song on its command line (it answers the page server later, and
// tells on its standard output what it is doing, which goes into the entry's agent state), and
// starts the central server thread, which asks the central server for known versions. An
// answer with versions fills the entry and makes its list final. When the agent ends (or could
// not be started: the entry keeps why) the entry is noted in the channel's agent endings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/app/trace.h"
#include "ui/core/lastfm/lastfm_search.h"
#include "ui/core/songs/agent_process.h"
#include "ui/core/songs/local_addresses.h"
#include "ui/core/songs/song_map.h"

namespace qv::ui {

// The agent's links: link 1 to the central server's port 3003, link 2 to the page server on
// 127.0.0.1 at its port.
std::vector<std::string> agent_links(uint16_t page_server_port);

// Whether a Last.fm duration text (milliseconds) tells a length: its leading digits (after
// blanks) make a number above 0. Last.fm writes "0", or nothing, for a length it does not know.
bool duration_known(std::u16string_view duration);

// The song job text: artist + " - " + title, artist, title, the duration text (milliseconds)
// and "1" when it tells a length, else an empty text and "0", and an empty exclusion list;
// each field followed by code 1.
std::u16string song_job_text(std::u16string_view artist, std::u16string_view title,
                             std::u16string_view duration);

// The agent's ten parameters for a song: job "3", the job text as one parameter, the tick
// count, the entry identifier, echo values "0" and "0", and the two links.
std::vector<std::string> agent_arguments(std::u16string_view job_text, uint32_t ticks, int entry_id,
                                         uint16_t page_server_port);

// The system's millisecond tick count (it wraps like a 32-bit counter).
uint32_t tick_count();

// What a resolution needs from the outside, replaceable in tests.
struct ResolutionServices {
  // The Last.fm duration text of the track; empty when nothing came back.
  std::function<std::u16string(std::u16string_view artist, std::u16string_view title)>
      track_duration;
  // Starts the agent hidden and without waiting: its control, or null when it could not be
  // started (*failure then says why). The callbacks run on any thread: its progress as it
  // tells it, and its end once it has ended.
  std::function<std::shared_ptr<AgentControl>(const std::vector<std::string>& args,
                                              AgentProcess::Callbacks callbacks,
                                              std::u16string* failure)>
      start_agent;
  // The reply to a request of the central server as text; empty when none came.
  std::function<std::u16string(std::u16string_view url)> ask_central;
  // Scheme, host and port of the central server's versions port.
  std::u16string central_base;
  // Where the page server listens: the agent answers there, the browser is pointed there.
  uint16_t page_server_port = kPageServerPort;
};

// The program's own: Last.fm on the channel's session, the agent "trawlex" of the data folder
// (ends with "/") started hidden and without waiting (and watched for its end), the central
// server on the same session, the page server on its port.
ResolutionServices program_services(std::shared_ptr<SearchChannel> channel,
                                    const std::string& data_folder, uint16_t page_server_port);

class SongResolver {
 public:
  // Navigations go through the channel's navigation request.
  SongResolver(ResolutionServices services, std::shared_ptr<SearchChannel> channel, Trace& trace);

  // Starts the resolution thread for an entry; its names are taken now.
  void start(SongEntry& entry);

  // The thread bodies: the resolution (which starts the central server thread) and the central
  // server query.
  void resolve(SongEntry& entry, const std::u16string& artist, const std::u16string& title);
  void ask_central(SongEntry& entry, const std::u16string& artist, const std::u16string& title);

  // Resolution and central server threads not ended yet.
  int running() const { return state_->running.load(); }

 private:
  struct State {
    State(ResolutionServices s, std::shared_ptr<SearchChannel> c, Trace& t)
        : services(std::move(s)), channel(std::move(c)), trace(t) {}
    ResolutionServices services;
    std::shared_ptr<SearchChannel> channel;
    Trace& trace;
    std::atomic<int> running{0};
  };
  void run_detached(std::function<void()> body);

  std::shared_ptr<State> state_;
};

// Stores the central server's versions into the entry unless its list is final: from slot 1
// on, slot 0 a copy of slot 1, the list final. False (nothing changed) when the list was final
// or there was no version.
bool store_central_versions(SongEntry& entry, const std::vector<Version>& versions);

}  // namespace qv::ui
