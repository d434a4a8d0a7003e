/*
 * Runs a server with a links port (agents send messages whose songs are stored), an HTTP versions
 * port (signed lookups of song versions) and an optional admin port (health, metrics, readiness).
 * The event loop delivers connection events to `opened`, `received`, `closed` and
 * `deadline_passed`. Per-connection state lives in `connections_`; store work runs on the
 * `writers_` and `lookups_` pools and hands its result back through `loop_.post`, as do
 * `set_rate`, `set_site_hosts` and the summary thread. Each connection is counted per source
 * network for admission, and its buffer room counts toward a shared budget. Calls go `listen`,
 * then `serve`, then `stop`, which answers or stores what was read before closing.
 */
#include "central/central_server.h"

#include <arpa/inet.h>

#include <algorithm>

#include "central/operations.h"
#include "central/protocol/http_request.h"
#include "central/protocol/proxy_header.h"
#include "central/protocol/versions_request.h"
#include "platform/text/encoding.h"

namespace qv::central {
namespace {

using Clock = std::chrono::steady_clock;

// After the store's wait of a stop: the connections still working are closed, and the loop
// and the workers are waited for this much longer each at most.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

std::string utf8(std::u16string_view text) {
  return text::utf16_to_utf8(text);
}

// Fractional milliseconds on the steady clock, used for the latency fields of log lines and
// metrics.
double milliseconds_since(net::SteadyTime start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Maps the numeric port tag to its name in log fields; any tag other than 0 or 1 is reported as
// admin.
const char* port_name(int port) {
  return port == 0 ? "links" : port == 1 ? "versions" : "admin";
}

}  // namespace

// Shared with the store's readiness callbacks: the destructor clears `server` under `mutex`, so a
// callback that arrives later posts nothing instead of touching a destroyed server.
struct CentralServer::Guard {
  std::mutex mutex;
  CentralServer* server = nullptr;
};

// Keeps versions in their sent order, skipping those whose page host is not accepted and any
// repeat of a page already kept, up to kMostVersionsPerMessage. For example [a/x, b/y (host
// refused), a/x, c/z] gives [a/x, c/z]. The cap is checked before each candidate, so the scan ends
// once the list is full.
std::vector<Version> acceptable_versions(const std::vector<Version>& versions,
                                         const SiteHosts& hosts) {
  std::vector<Version> kept;
  for (const Version& version : versions) {
    if (kept.size() >= kMostVersionsPerMessage) break;
    if (!hosts.accepts(version.page_url)) continue;
    const bool seen = std::any_of(kept.begin(), kept.end(), [&version](const Version& k) {
      return k.page_url == version.page_url;
    });
    if (!seen) kept.push_back(version);
  }
  return kept;
}

std::string StopSummary::line() const {
  return "stopped in " + std::to_string(took.count()) + " ms: " + std::to_string(songs_stored) +
         " songs read before the stop stored, " + std::to_string(songs_not_stored) +
         " not stored; " + std::to_string(requests_answered) + " versions requests answered, " +
         std::to_string(requests_not_answered) + " not answered; " + std::to_string(links_closed) +
         " links closed, " + std::to_string(links_reset) + " of them reset" +
         (work_finished ? "" : "; store work still running was left");
}

CentralServer::CentralServer(SongStore& store, Log& log, ServerOptions options)
    : store_(store),
      log_(log),
      options_(std::move(options)),
      rate_(options_.rate),
      guard_(std::make_shared<Guard>()) {
  guard_->server = this;
}

// `log_` binds to `*own_log_`; members initialize in declaration order, so `own_log_` must be
// declared before `log_` in the class.
CentralServer::CentralServer(SongStore& store, std::function<void(const std::string&)> sink,
                             ServerOptions options)
    : store_(store),
      own_log_(std::make_unique<Log>(std::move(sink), LogLevel::kDebug)),
      log_(*own_log_),
      options_(std::move(options)),
      rate_(options_.rate),
      guard_(std::make_shared<Guard>()) {
  guard_->server = this;
}

// `stop` runs first so the loop and the pools have ended; any readiness callback still pending
// after the guard is cleared finds a null server.
CentralServer::~CentralServer() {
  stop();
  std::lock_guard lock(guard_->mutex);
  guard_->server = nullptr;
}

bool CentralServer::listen(uint16_t agent_port, uint16_t versions_port) {
  // The loop takes a few more than are admitted: the server chooses whom to close.
  const size_t taken = options_.max_connections + kAdmissionRoom;
  const auto links = loop_.listen(kLinks, options_.listen, agent_port, taken);
  const auto versions =
      links ? loop_.listen(kVersions, options_.listen, versions_port, taken) : std::nullopt;
  // With no admin address the admin port stays 0, and `answer_operations` then serves the
  // operations paths on the other ports.
  std::optional<uint16_t> admin = uint16_t{0};
  if (versions && !options_.admin_listen.empty()) {
    admin = loop_.listen(kAdmin, options_.admin_listen, options_.admin_port, taken);
  }
  // Each port opens only if the one before it did; on the first failure the loop's error is kept
  // and no port is recorded.
  if (!links || !versions || !admin) {
    error_ = loop_.error();
    return false;
  }
  agent_port_ = *links;
  versions_port_ = *versions;
  admin_port_ = *admin;
  return true;
}

void CentralServer::serve() {
  store_.start_watching();
  // At least one worker in each pool, so posted store work always has a thread to run on.
  const size_t workers = std::max<size_t>(options_.workers, 1);
  lookups_ = std::make_unique<WorkerPool>(workers);
  writers_ = std::make_unique<WorkerPool>(workers);
  // The pools must exist before the loop runs, because handlers post to them. `loop_ended_` is set
  // under `stop_mutex_` when `run` returns; `stop` waits on it.
  loop_thread_ = std::thread([this] {
    loop_.run();
    std::lock_guard lock(stop_mutex_);
    loop_ended_ = true;
    stop_changed_.notify_all();
  });
  summary_thread_ = std::thread([this] { serve_summaries(); });
}

// The summary thread is stopped first so no `summarize` is posted during the stop. A loop thread
// that is not joinable (never started, or already joined by an earlier stop) leaves only the pools
// to stop, and the summary already held is returned.
StopSummary CentralServer::stop(bool abandon_late_work) {
  {
    std::lock_guard lock(summary_mutex_);
    summary_stopping_ = true;
  }
  summary_wake_.notify_all();
  if (summary_thread_.joinable()) summary_thread_.join();
  if (!loop_thread_.joinable()) {
    if (lookups_) lookups_->stop();
    if (writers_) writers_->stop();
    return summary_;
  }
  const Clock::time_point began = Clock::now();
  // Everything is timed from one deadline. With stop_wait at 5 s, the stop must finish by 5 s or
  // `finish_stop` is forced; the loop must end by 6 s or is stopped; then the pools get 0.5 s more
  // when late work may be abandoned.
  const Clock::time_point store_deadline = began + options_.stop_wait;
  store_.give_up_by(store_deadline);
  loop_.post([this] { begin_stop(); });
  std::unique_lock lock(stop_mutex_);
  // What was read is stored and answered; when time runs out, the rest is closed as it is.
  if (!stop_changed_.wait_until(lock, store_deadline, [this] { return stop_finished_; })) {
    // Posted rather than called, because connection state is only changed on the loop thread.
    loop_.post([this] { finish_stop(); });
  }
  // The answers sent last go out; a peer that does not take them is not waited for.
  if (!stop_changed_.wait_until(lock, store_deadline + 2 * kStopGrace,
                                [this] { return loop_ended_; })) {
    loop_.stop();
  }
  lock.unlock();
  loop_thread_.join();
  const Clock::time_point workers_deadline = Clock::now() + kStopGrace;
  const bool lookups_ended =
      lookups_->stop(abandon_late_work ? workers_deadline : Clock::time_point::max());
  const bool writers_ended =
      writers_->stop(abandon_late_work ? workers_deadline : Clock::time_point::max());
  summary_.work_finished = lookups_ended && writers_ended;
  // Replaces the time `finish_stop` recorded with the whole stop as seen from here.
  summary_.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  return summary_;
}

std::string CentralServer::connect_to() const {
  in_addr v4{};
  const bool usable = inet_pton(AF_INET, options_.listen.c_str(), &v4) == 1 && v4.s_addr != 0;
  const std::string address = usable ? options_.listen : "127.0.0.1";
  const std::string host(kCentralHost);
  return host + ":3003:" + address + ":" + std::to_string(agent_port_) + "," + host +
         ":3001:" + address + ":" + std::to_string(versions_port_);
}

void CentralServer::set_rate(int per_minute) {
  // A new RateLimit starts with empty counts; it is swapped in on the loop thread, where
  // `read_links` uses it.
  loop_.post([this, per_minute] {
    options_.rate = per_minute;
    rate_ = RateLimit(per_minute);
  });
}

void CentralServer::set_site_hosts(SiteHosts hosts) {
  // Applies to songs filtered after the posted task runs; songs already handed to the writers keep
  // the hosts they were filtered by.
  loop_.post([this, hosts = std::move(hosts)] { options_.site_hosts = hosts; });
}

std::vector<LogField> CentralServer::who(const Connection& connection) const {
  return {{"port", port_name(connection.port)},
          {"client", connection.source},
          {"address", connection.address}};
}

// The level is checked first so no field vector is built for a line that would not be written.
void CentralServer::log(LogLevel level, std::string_view event, const Connection& connection,
                        std::vector<LogField> more) const {
  if (!log_.enabled(level)) return;
  std::vector<LogField> fields = who(connection);
  fields.insert(fields.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  log_.write(level, event, std::span<const LogField>(fields));
}

// Throttles repeated log lines per key: `told_.at` creates the entry when missing (`fresh`), and a
// line counts as told recently only when its entry is younger than kRefusalToldEvery. Otherwise
// the time is recorded and the caller should log.
bool CentralServer::told_recently(const std::string& what, net::SteadyTime now) {
  bool fresh = false;
  net::SteadyTime& told = told_.at(what, &fresh);
  if (!fresh && now - told < kRefusalToldEvery) return true;
  told = now;
  return false;
}

void CentralServer::opened(net::ConnectionId id, int tag, const std::string& peer) {
  Connection& connection = connections_[id];
  connection.port = tag == kLinks ? kLinks : tag == kVersions ? kVersions : kAdmin;
  connection.address = peer;
  connection.source = source_of(peer, options_.source_prefixes);
  // Both start at the accept time: `opened` bounds the first request or header, `last_byte` the
  // idle time.
  connection.opened = connection.last_byte = Clock::now();
  // A balancer's connection counts as the client its header names, once it is read (the admin
  // port is the operators', never behind it).
  connection.awaiting_header =
      connection.port != kAdmin && any_contains(options_.trusted_proxies, peer);
  // A connection awaiting a PROXY header is not yet counted, since the network it stands for is
  // unknown; `take_header` admits it later. A refused connection is already forgotten and closed,
  // so it gets no deadline.
  if (!connection.awaiting_header && !admit(id, connection, peer)) return;
  set_deadline(id, connection);
}

// Counts the connection as its network's, or closes it at once when the network has its
// connections on this port open already. On a full port a network with fewer connections is
// not shut out by those with many: the network holding the most gives up its longest idle one.
bool CentralServer::admit(net::ConnectionId id, Connection& connection,
                          const std::string& address) {
  // Overwritten because a PROXY header may name a different client than the socket peer.
  connection.address = address;
  connection.source = source_of(address, options_.source_prefixes);
  auto& per_source = open_per_source_[connection.port];
  // Looked up without `operator[]` so a refused newcomer leaves no zero entry in the map.
  const size_t open = per_source.count(connection.source) ? per_source[connection.source] : 0;
  const size_t most = options_.max_connections_per_source;
  // A per-source limit of 0 means none. With a limit of 4, a network already holding 4 connections
  // on this port is refused.
  const bool over_own = most > 0 && open >= most;
  const bool full = admitted_[connection.port] >= options_.max_connections;
  if (over_own || (full && !make_room(connection.port, open))) {
    // The reason is part of the throttle key, so each reason is told at most once per interval for
    // each network.
    const std::string what = over_own ? "connections " : "full ";
    if (!told_recently(what + connection.source, Clock::now())) {
      log(LogLevel::kInfo, "connection_refused", connection,
          {{"reason", over_own ? "its network " + connection.source + " has " +
                                     std::to_string(most) + " connections open on this port"
                               : "the port has its " + std::to_string(options_.max_connections) +
                                     " connections open, none of a network holding more"},
           {"told", "once a minute"}});
    }
    forget(id);
    loop_.close(id);
    return false;
  }
  ++per_source[connection.source];
  ++admitted_[connection.port];
  // `counted` lets `uncount` undo these increments exactly once, whether the connection is closed
  // by the peer, dropped or refused.
  connection.counted = true;
  return true;
}

// Closes the longest idle connection of the network holding the most on the port, when it holds
// more than one more than a network that has `open` there; false when there is none.
bool CentralServer::make_room(Port port, size_t open) {
  auto& per_source = open_per_source_[port];
  // On ties `max_element` returns the first of the largest.
  auto largest = std::max_element(per_source.begin(), per_source.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  if (largest == per_source.end() || largest->second <= open + 1) return false;
  const std::string source = largest->first;
  auto idlest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const Connection& c = it->second;
    // Busy connections keep their store work, and uncounted ones (awaiting a header, or gone) do
    // not take a counted slot, so neither is picked.
    if (c.port != port || !c.counted || c.busy || c.source != source) continue;
    if (idlest == connections_.end() || c.last_byte < idlest->second.last_byte) idlest = it;
  }
  // When every connection of that network is busy, nothing is closed and the newcomer is refused.
  if (idlest == connections_.end()) return false;
  const bool tell = !told_recently("crowding " + source, Clock::now());
  // The dropped connection is uncounted by `forget`, which frees the slot that `admit` then takes
  // for the newcomer.
  drop(idlest->first,
       "the port is full and its network " + source + " holds the most connections" +
           " (told once a minute)",
       tell, LogLevel::kInfo);
  return true;
}

void CentralServer::uncount(Connection& connection) {
  if (!connection.counted) return;
  auto& per_source = open_per_source_[connection.port];
  auto count = per_source.find(connection.source);
  // Networks are erased at zero, so the map holds only networks with counted connections.
  if (count != per_source.end() && --count->second == 0) per_source.erase(count);
  --admitted_[connection.port];
  connection.counted = false;
}

// Only forgets the connection and gives back its counts and room; closing the socket is left to
// the caller.
void CentralServer::forget(net::ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  uncount(found->second);
  room_ -= found->second.room;
  connections_.erase(found);
}

void CentralServer::closed(net::ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  // The peer went: what it sent before is stored all the same.
  if (connection.port == kLinks && (connection.busy || connection.reader.has_message())) {
    connection.gone = true;
    uncount(connection);
    if (!connection.busy) read_links(id, connection);
    return;
  }
  // Work that runs for it finds it gone.
  forget(id);
  if (stopping_) check_stop();
}

void CentralServer::drop(net::ConnectionId id, const std::string& why, bool tell,
                         LogLevel level) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  const Connection& connection = found->second;
  if (tell) log(level, "connection_closed", connection, {{"reason", why}});
  // A link whose messages were lost or left unfinished is closed with a reset rather than an
  // orderly close.
  if (connection.port == kLinks && (connection.lost || connection.reader.held() > 0)) {
    loop_.reset_on_close(id);
  }
  forget(id);
  loop_.close(id);
  if (stopping_) check_stop();
}

void CentralServer::deadline_passed(net::ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  // The store's readiness check did not answer in time. Its late callback is ignored by
  // `answer_ready`, since `awaiting_ready` is cleared here.
  if (connection.awaiting_ready) {
    connection.awaiting_ready = false;
    const bool keep_alive = connection.ready_keep_alive;
    if (respond(id,
                http_response(503, "text/plain; charset=utf-8",
                              "not ready: the database did not answer within 1 s\n", keep_alive),
                keep_alive)) {
      // On keep-alive the connection is resumed so requests sent after this one are read.
      work_done(id);
    }
    return;
  }
  if (connection.port != kLinks) {
    drop(id, "no whole request in time");
  } else if (connection.awaiting_header || connection.reader.in_message()) {
    drop(id, "a message not ended in time");
  } else {
    drop(id, "idle");
  }
}

// The order of the cases matters: a readiness check is also busy, so it must come first; busy work
// and a stop have no deadline; versions and admin requests are timed from `opened`, which
// `respond` resets per request; links are timed per header, per message, or by idleness.
void CentralServer::set_deadline(net::ConnectionId id, const Connection& connection) {
  if (connection.awaiting_ready && !stopping_) {
    loop_.set_deadline(id, connection.last_byte + kReadyWait);
  } else if (connection.busy || stopping_) {
    loop_.set_deadline(id, std::nullopt);
  } else if (connection.port != kLinks) {
    loop_.set_deadline(id, connection.opened + options_.versions_wait);
  } else if (connection.awaiting_header) {
    loop_.set_deadline(id, connection.opened + options_.message_wait);
  } else if (connection.reader.in_message()) {
    loop_.set_deadline(id, connection.message_began + options_.message_wait);
  } else {
    loop_.set_deadline(id, connection.last_byte + options_.link_idle);
  }
}

// Takes the PROXY header off the front of the bytes when one is awaited; false when the
// connection was dropped or refused for it.
bool CentralServer::take_header(net::ConnectionId id, Connection& connection,
                                std::string_view& bytes) {
  if (!connection.awaiting_header) return true;
  const size_t before = connection.header.size();
  connection.header.append(bytes.substr(0, kLongestProxyHeader - before));
  const ProxyHeader header = read_proxy_header(connection.header);
  if (header.state == ProxyHeader::kBad) {
    drop(id, "no PROXY header from a trusted proxy");
    return false;
  }
  if (header.state == ProxyHeader::kIncomplete) {
    // Everything was taken into the header buffer, so nothing reaches the reader yet.
    bytes = {};
    return true;
  }
  connection.awaiting_header = false;
  bytes.remove_prefix(header.length - before);
  // Swapped with an empty string so its capacity is freed, not just its contents.
  std::string().swap(connection.header);
  // "PROXY UNKNOWN": the balancer's own connection, which counts as the balancer.
  return admit(id, connection, header.source.empty() ? connection.address : header.source);
}

// A connection that is taken as it is but begins as a PROXY header does is told: its header is
// not believed.
void CentralServer::note_first_bytes(Connection& connection, std::string_view bytes) {
  const size_t seen = connection.first_bytes;
  if (seen >= kProxySignature.size() || bytes.empty()) return;
  const size_t more = std::min(bytes.size(), kProxySignature.size() - seen);
  connection.first_bytes = bytes.substr(0, more) == kProxySignature.substr(seen, more)
                               ? seen + more
                               : kProxySignature.size() + 1;
  if (connection.first_bytes == kProxySignature.size()) {
    log(LogLevel::kInfo, "proxy_header_not_believed", connection,
        {{"reason", "sent a PROXY header but is no trusted proxy: not believed"}});
  }
}

void CentralServer::received(net::ConnectionId id, std::string_view bytes) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  const Clock::time_point now = Clock::now();
  // Every chunk, even one that is only a header, restarts the idle timer.
  connection.last_byte = now;
  if (connection.awaiting_header) {
    if (!take_header(id, connection, bytes)) return;
  } else {
    note_first_bytes(connection, bytes);
  }
  if (connection.port != kLinks) {
    connection.request.append(bytes);
    account(connection);
    // While an answer is being made the connection keeps reading, so its buffer is capped here.
    if (connection.busy && connection.request.size() > kLargestRequestHead) {
      drop(id, "too much after a request");
      return;
    }
    read_request(id, connection);
    // The connection may have been closed while reading; the budget is enforced only for one still
    // open.
    if (loop_.is_open(id)) keep_room_budget();
    return;
  }
  // The per-message timer starts with the first bytes of a message, not on every chunk.
  if (!connection.reader.in_message() && !bytes.empty()) connection.message_began = now;
  connection.reader.add(bytes);
  if (connection.reader.overflowed()) {
    // Set before `drop` so the close is a reset.
    connection.lost = true;
    drop(id, "a message over 256 KB");
    return;
  }
  account(connection);
  read_links(id, connection);
  if (loop_.is_open(id)) keep_room_budget();
}

// Room is the reader's room plus the capacities of the request and header buffers. The shared
// total is adjusted by the difference; in unsigned arithmetic a shrink wraps and adds back to the
// right value modulo 2^N.
void CentralServer::account(Connection& connection) {
  const size_t room =
      connection.reader.room() + connection.request.capacity() + connection.header.capacity();
  room_ += room - connection.room;
  connection.room = room;
}

// While the total exceeds kReaderRoom, drops whichever connection holds the most room, possibly
// the one being read. Gone links are skipped because their buffered messages are still to be
// stored. Each drop lowers the total through `forget`; a largest holder of 0 means nothing more
// can be freed.
void CentralServer::keep_room_budget() {
  while (room_ > kReaderRoom) {
    auto largest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->second.gone) continue;
      if (largest == connections_.end() || it->second.room > largest->second.room) largest = it;
    }
    if (largest == connections_.end() || largest->second.room == 0) return;
    drop(largest->first, "keeps the most room while the readers' room is used up", true,
         LogLevel::kInfo);
  }
}

// The reset is armed at once, so however the link closes later, the peer sees that not everything
// was stored.
void CentralServer::message_lost(net::ConnectionId id, Connection& connection, bool song) {
  connection.lost = true;
  loop_.reset_on_close(id);
  if (stopping_ && song) ++summary_.songs_not_stored;
}

// Reads the link's whole messages in order until one needs the store.
void CentralServer::read_links(net::ConnectionId id, Connection& connection) {
  while (!connection.busy) {
    std::optional<LinkMessage> message = connection.reader.next();
    if (!message) break;
    // The reader already holds the start of the next message, so that message's timer starts now.
    if (connection.reader.in_message()) connection.message_began = Clock::now();
    // Every message counts, whatever it holds.
    const RateLimit::Verdict verdict = rate_.allow(connection.source, Clock::now());
    if (verdict != RateLimit::kAllowed) {
      metrics_.count(MessageOutcome::kRateLimited);
      // Only the first refusal in a network's interval is logged; every refused message is lost,
      // which resets the link on close.
      if (verdict == RateLimit::kFirstRefused) {
        log(LogLevel::kInfo, "rate_limited", connection,
            {{"reason", "its network " + connection.source + " is over " +
                            std::to_string(options_.rate) +
                            " messages a minute: the rest of this minute's are dropped"}});
      }
      message_lost(id, connection, message->kind == LinkMessage::kSong);
      continue;
    }
    if (message->kind == LinkMessage::kOther || message->kind == LinkMessage::kRefused) {
      metrics_.count(MessageOutcome::kRefused);
      log(LogLevel::kDebug, "message_refused", connection,
          {{"reason", message->kind == LinkMessage::kOther ? std::string("unknown message")
                                                           : message->refusal}});
      // Refused messages are only counted and logged; they do not mark the link lost.
      continue;
    }
    if (message->kind == LinkMessage::kInfo) {
      metrics_.count(MessageOutcome::kStored);
      // Remembered for the next song on this connection, which takes the top page when its id
      // matches.
      connection.info_id = message->id;
      connection.top_page = message->top_page;
      log(LogLevel::kDebug, "info_taken", connection,
          {{"id", utf8(message->id)}, {"top", utf8(message->top_page)}});
    } else {
      // A song makes the connection busy, which ends the loop until its store work is done.
      handle_song(id, connection, *message);
    }
  }
  account(connection);
  // A link the peer closed is forgotten here once no store work is left for it.
  if (connection.gone) {
    if (!connection.busy) forget(id);
  } else if (loop_.is_open(id)) {
    // A message begun and never ended is not stored either.
    loop_.reset_on_close(id, connection.lost || connection.reader.held() > 0);
    // Reading pauses while a song is being stored, so a link sends no faster than the store keeps
    // up; during a stop no more is read.
    loop_.set_reading(id, !connection.busy && !stopping_);
    set_deadline(id, connection);
  }
  if (stopping_) check_stop();
}

void CentralServer::handle_song(net::ConnectionId id, Connection& connection,
                                const LinkMessage& message) {
  if (!message.song) {
    metrics_.count(MessageOutcome::kRefused);
    log(LogLevel::kDebug, "message_refused", connection,
        {{"id", utf8(message.id)}, {"reason", "a song message without a song"}});
    return;
  }
  Report report{*message.song, connection.source, {}};
  // The count before filtering, logged next to how many the store kept.
  const size_t sent = report.song.versions.size();
  report.song.versions = acceptable_versions(report.song.versions, options_.site_hosts);
  // The top result counts when the same agent's "INFO 1.0" came first on this connection.
  if (connection.info_id == message.id) report.top_page = connection.top_page;
  connection.busy = true;
  // The job carries copies of everything it logs, since the connection may be gone when it runs.
  writers_->post([this, id, report = std::move(report), sent, fields = who(connection),
                  id_text = utf8(message.id)] {
    const Clock::time_point began = Clock::now();
    size_t kept = 0;
    const bool stored = store_.report(report, &kept);
    metrics_.count(stored ? MessageOutcome::kStored : MessageOutcome::kStoreFailed);
    if (log_.enabled(LogLevel::kDebug)) {
      std::vector<LogField> line = fields;
      line.insert(line.end(), {{"id", id_text}, {"song", utf8(report.song.key)}});
      if (stored) {
        line.insert(line.end(), {{"kept", kept},
                                 {"sent", sent},
                                 {"latency_ms", milliseconds_since(began)}});
      } else {
        line.emplace_back("reason", store_.error());
      }
      log_.write(LogLevel::kDebug, stored ? "song_stored" : "song_not_stored",
                 std::span<const LogField>(line));
    }
    // The result goes back to the loop thread. A connection forgotten meanwhile is ignored; a gone
    // link is still in the map, and `work_done` reaches `read_links`, which forgets it.
    loop_.post([this, id, stored] {
      auto found = connections_.find(id);
      if (found == connections_.end()) return;
      if (!stored) {
        message_lost(id, found->second, true);
      } else if (stopping_) {
        ++summary_.songs_stored;
      }
      work_done(id);
    });
  });
}

// Clears `busy` and resumes the port's reader, which reads anything buffered meanwhile and resets
// reading and deadlines.
void CentralServer::work_done(net::ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  connection.busy = false;
  if (connection.port == kLinks) {
    read_links(id, connection);
  } else {
    read_request(id, connection);
  }
}

// Returns true only when the connection stays open, so callers resume reading after it; on close
// it is forgotten at once and the socket closes once the answer is written.
bool CentralServer::respond(net::ConnectionId id, const std::string& response, bool keep_alive) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return false;
  loop_.send(id, response);
  if (!keep_alive) {
    forget(id);
    loop_.close_after_send(id);
    if (stopping_) check_stop();
    return false;
  }
  // The wait for the next request starts now.
  found->second.opened = Clock::now();
  // The next search for a request head starts at the buffer's front.
  found->second.searched = 0;
  return true;
}

void CentralServer::read_request(net::ConnectionId id, Connection& connection) {
  while (!connection.busy) {
    // `searched` is how far the buffer was scanned already, so a head that arrives in pieces is
    // not rescanned from its start.
    const HttpRequestHead head =
        read_request_head(connection.request, kLargestRequestHead, connection.searched);
    if (head.state == HttpRequestHead::kIncomplete) {
      // During a stop a request that has not arrived whole is not waited for.
      if (stopping_) {
        // Every whole request read before the stop has its answer.
        forget(id);
        loop_.close_after_send(id);
        check_stop();
        return;
      }
      connection.searched = connection.request.size();
      set_deadline(id, connection);
      return;
    }
    const Clock::time_point began = Clock::now();
    // A request with a body, a malformed head or a head over the limit is answered 431 or 400 and
    // closed; only the versions port counts it in the request metrics.
    if (head.state != HttpRequestHead::kRead || head.has_body) {
      const bool large = head.state == HttpRequestHead::kTooLarge;
      if (connection.port == kVersions) {
        count_request(large ? RequestResult::kHeadTooLarge : RequestResult::kBadRequest, began,
                      connection, head, 0, false);
      }
      loop_.send(id, http_response(large ? 431 : 400, "", "", false));
      forget(id);
      loop_.close_after_send(id);
      if (stopping_) check_stop();
      return;
    }
    // Bytes after the head stay for the next request, so pipelined requests are answered in order.
    connection.request.erase(0, head.length);
    connection.searched = 0;
    // No real client sends that much after a request before its answer.
    if (connection.request.size() > kLargestRequestHead) {
      drop(id, "too much after a request");
      return;
    }
    // A large head's room goes back once it is read.
    if (connection.request.capacity() > 2 * connection.request.size() + 1024) {
      connection.request.shrink_to_fit();
    }
    account(connection);
    if (!answer_operations(id, connection, head)) answer_versions(id, connection, head, began);
    // An answer that closed the connection leaves nothing more to read.
    if (connections_.count(id) == 0) return;
  }
  // The connection stays readable while its answer is made: what a client sends after its
  // request waits in the buffer (up to the limit above), and a close is seen at once.
  set_deadline(id, connection);
}

bool CentralServer::answer_operations(net::ConnectionId id, Connection& connection,
                                      const HttpRequestHead& head) {
  // With no admin port, the operations paths are served on every port; otherwise only on the admin
  // port, where anything else is a 404.
  const bool served_here = connection.port == kAdmin || options_.admin_listen.empty();
  const OperationsPath path = served_here ? operations_path(head.target) : OperationsPath::kNone;
  if (path == OperationsPath::kNone) {
    if (connection.port != kAdmin) return false;
    respond(id, http_response(404, "", "", head.keep_alive), head.keep_alive);
    return true;
  }
  if (head.method != "GET") {
    respond(id, http_response(405, "", "", head.keep_alive), head.keep_alive);
    return true;
  }
  if (path == OperationsPath::kHealth) {
    respond(id, http_response(200, "text/plain; charset=utf-8", "alive\n", head.keep_alive),
            head.keep_alive);
    return true;
  }
  if (path == OperationsPath::kMetrics) {
    const ServerGauges gauges{loop_.connection_count(kLinks), loop_.connection_count(kVersions),
                              loop_.connection_count(kAdmin),
                              store_.dialect() == Dialect::kSqlite ? "sqlite" : "postgresql"};
    const std::string text = metrics_text(metrics_, gauges, store_.metrics(), store_.gauges());
    respond(id,
            http_response(200, "text/plain; version=0.0.4; charset=utf-8", text, head.keep_alive),
            head.keep_alive);
    return true;
  }
  if (draining_) {
    respond(id,
            http_response(503, "text/plain; charset=utf-8", "not ready: stopping\n",
                          head.keep_alive),
            head.keep_alive);
    return true;
  }
  // Ready: the store's check answers within a second, or the deadline answers for it.
  connection.busy = true;
  connection.awaiting_ready = true;
  connection.last_byte = Clock::now();
  connection.ready_keep_alive = head.keep_alive;
  const uint64_t serial = connection.serial = next_serial_++;
  set_deadline(id, connection);
  // The callback may run on any thread: it locks the guard and posts to the loop only while the
  // server exists.
  store_.check_ready([guard = guard_, id, serial](bool ready, const std::string& why) {
    std::lock_guard lock(guard->mutex);
    if (CentralServer* server = guard->server) {
      server->loop_.post(
          [server, id, serial, ready, why] { server->answer_ready(id, serial, ready, why); });
    }
  });
  return true;
}

void CentralServer::answer_ready(net::ConnectionId id, uint64_t serial, bool ready,
                                 const std::string& why) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  // Dropped when the connection is gone, was already answered by its deadline, or is waiting on a
  // newer check.
  if (!connection.awaiting_ready || connection.serial != serial) return;
  connection.awaiting_ready = false;
  const bool keep_alive = connection.ready_keep_alive;
  const std::string response =
      ready ? http_response(200, "text/plain; charset=utf-8", "ready\n", keep_alive)
            : http_response(503, "text/plain; charset=utf-8", "not ready: " + why + "\n",
                            keep_alive);
  if (respond(id, response, keep_alive)) work_done(id);
}

void CentralServer::answer_versions(net::ConnectionId id, Connection& connection,
                                    const HttpRequestHead& head, net::SteadyTime began) {
  if (head.method != "GET") {
    count_request(RequestResult::kMethodNotAllowed, began, connection, head, 0, false);
    respond(id, http_response(405, "", "", head.keep_alive), head.keep_alive);
    return;
  }
  const std::optional<VersionsRequest> asked = read_versions_request(head.target);
  if (!asked) {
    count_request(RequestResult::kNotFound, began, connection, head, 0, false);
    respond(id, http_response(404, "", "", head.keep_alive), head.keep_alive);
    return;
  }
  if (!signature_matches(*asked)) {
    count_request(RequestResult::kBadSignature, began, connection, head, 0, false);
    respond(id, http_response(403, "", "", head.keep_alive), head.keep_alive);
    return;
  }
  // The client's limit is capped at kMostVersionsAnswered; the same limit is used for the cache
  // key and the lookup.
  const size_t limit = std::min(asked->limit, kMostVersionsAnswered);
  // A cached reply is answered inline without a worker and logged as from memory.
  if (const auto cached = store_.cached_reply(asked->artist, asked->title, limit)) {
    count_request(RequestResult::kAnswered, began, connection, head, cached->versions, true);
    respond(id,
            http_response(200, "text/plain; charset=utf-16le", cached->bytes, head.keep_alive),
            head.keep_alive);
    return;
  }
  // While busy the connection has no deadline; the lookup's own time bounds it.
  connection.busy = true;
  set_deadline(id, connection);
  lookups_->post([this, id, head, began, asked = *asked, limit] {
    const auto found = store_.reply(asked.artist, asked.title, limit);
    std::string response =
        found ? http_response(200, "text/plain; charset=utf-16le", found->bytes, head.keep_alive)
              : http_response(503, "", "", head.keep_alive);
    const size_t versions = found ? found->versions : 0;
    loop_.post([this, id, head, began, answered = found.has_value(), versions,
                response = std::move(response)] {
      auto connection = connections_.find(id);
      // A connection closed while its lookup ran gets nothing, and the request is neither counted
      // nor logged.
      if (connection == connections_.end()) return;
      count_request(answered ? RequestResult::kAnswered : RequestResult::kUnavailable, began,
                    connection->second, head, versions, false);
      if (respond(id, response, head.keep_alive)) work_done(id);
    });
  });
}

void CentralServer::count_request(RequestResult result, net::SteadyTime began,
                                  const Connection& connection, const HttpRequestHead& head,
                                  size_t versions, bool from_memory) {
  metrics_.count(result);
  // During a stop every counted result, errors included, counts as answered.
  if (stopping_) ++summary_.requests_answered;
  const double latency = milliseconds_since(began);
  metrics_.request_seconds.observe(latency / 1000);
  log(LogLevel::kDebug, "request", connection,
      {{"method", head.method},
       {"target", head.target},
       {"result", kRequestResultNames[static_cast<size_t>(result)]},
       {"versions", versions},
       {"from_memory", from_memory ? "yes" : "no"},
       {"latency_ms", latency}});
}

void CentralServer::serve_summaries() {
  std::unique_lock lock(summary_mutex_);
  // `wait_for` returns false on each timeout, which posts one `summarize`; it returns true once
  // `stop` sets `summary_stopping_`, ending the thread.
  while (!summary_wake_.wait_for(lock, options_.summary_every,
                                 [this] { return summary_stopping_; })) {
    loop_.post([this] { summarize(); });
  }
}

// One line with what the last interval counted, and the connections open now.
void CentralServer::summarize() {
  // Each counter reports its change since the previous summary and records its current value.
  auto delta = [](const Counter& counter, uint64_t& last) {
    const uint64_t now = counter.value();
    const uint64_t change = now - last;
    last = now;
    return static_cast<int64_t>(change);
  };
  const int64_t answered = delta(metrics_.requests[0], last_requests_[0]);
  const size_t unavailable_at = static_cast<size_t>(RequestResult::kUnavailable);
  int64_t refused = 0;
  // Index 0 is read as answered, and the unavailable index is reported by itself; every other
  // request result is added into `refused`.
  for (size_t i = 1; i < kRequestResultNames.size(); ++i) {
    if (i != unavailable_at) refused += delta(metrics_.requests[i], last_requests_[i]);
  }
  const int64_t unavailable =
      delta(metrics_.requests[unavailable_at], last_requests_[unavailable_at]);
  std::array<int64_t, kMessageOutcomeNames.size()> messages{};
  for (size_t i = 0; i < messages.size(); ++i) {
    messages[i] = delta(metrics_.messages[i], last_messages_[i]);
  }
  const int64_t hits = delta(store_.metrics().cache_hits, last_hits_);
  const int64_t misses = delta(store_.metrics().cache_misses, last_misses_);
  log_.write(LogLevel::kInfo, "summary",
             {{"seconds", std::chrono::duration<double>(options_.summary_every).count()},
              {"requests_answered", answered},
              {"requests_unavailable", unavailable},
              {"requests_refused", refused},
              {"messages_stored", messages[0]},
              {"messages_refused", messages[1]},
              {"messages_rate_limited", messages[2]},
              {"messages_store_failed", messages[3]},
              {"answered_from_memory", hits},
              {"asked_of_database", misses},
              {"links_open", loop_.connection_count(kLinks)},
              {"versions_open", loop_.connection_count(kVersions)}});
}

// Runs on the loop thread: no new connections are accepted, and each open one stops reading and
// loses its deadline.
void CentralServer::begin_stop() {
  stopping_ = true;
  stop_began_ = Clock::now();
  loop_.stop_accepting();
  // Every connection gets its turn before the stop may finish.
  starting_stop_ = true;
  // The ids are copied first because handling a connection may erase it from `connections_`.
  std::vector<net::ConnectionId> ids;
  for (const auto& [id, connection] : connections_) ids.push_back(id);
  for (net::ConnectionId id : ids) {
    auto found = connections_.find(id);
    if (found == connections_.end()) continue;
    Connection& connection = found->second;
    loop_.set_reading(id, false);
    loop_.set_deadline(id, std::nullopt);
    // Busy and gone connections are handled when their store work returns.
    if (connection.busy || connection.gone) continue;
    if (connection.port == kLinks) {
      // Whole messages already read are stored, the rest is left for `finish_stop`; buffered whole
      // requests are answered, and `read_request` closes one whose next request is incomplete.
      read_links(id, connection);
    } else if (connection.awaiting_header || connection.awaiting_ready) {
      forget(id);
      loop_.close(id);
    } else {
      read_request(id, connection);
    }
  }
  starting_stop_ = false;
  check_stop();
}

// The stop finishes when no connection is busy, once, and not during `begin_stop`'s pass.
void CentralServer::check_stop() {
  if (!stopping_ || starting_stop_ || finished_) return;
  for (const auto& [id, connection] : connections_) {
    if (connection.busy) return;
  }
  finish_stop();
}

// Closes what is left: links (reset when a message of theirs was not stored or not ended),
// versions connections once their answers are written, and tells what the stop did.
void CentralServer::finish_stop() {
  if (finished_) return;
  finished_ = true;
  for (auto& [id, connection] : connections_) {
    if (connection.port != kLinks) {
      // A versions request still being looked up is counted as not answered; its connection closes
      // once what was sent is written.
      if (connection.busy && connection.port == kVersions && !connection.awaiting_ready) {
        ++summary_.requests_not_answered;
      }
      loop_.close_after_send(id);
      continue;
    }
    // A link still busy had a song with the store; it counts as not stored and the link is reset.
    if (connection.busy) {
      ++summary_.songs_not_stored;
      connection.lost = true;
    }
    // Whole messages still unread are lost too; only songs count as not stored.
    while (std::optional<LinkMessage> left = connection.reader.next()) {
      connection.lost = true;
      if (left->kind == LinkMessage::kSong) ++summary_.songs_not_stored;
    }
    ++summary_.links_closed;
    if (connection.lost || connection.reader.held() > 0) {
      ++summary_.links_reset;
      loop_.reset_on_close(id);
    }
    loop_.close(id);
  }
  connections_.clear();
  // The loop ends once the closed connections are gone; `stop` waits on `loop_ended_` for it.
  loop_.stop_when_empty();
  for (Port port : {kLinks, kVersions, kAdmin}) {
    open_per_source_[port].clear();
    admitted_[port] = 0;
  }
  room_ = 0;
  summary_.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop_began_);
  log_.write(LogLevel::kInfo, "stopped_serving",
             {{"took_ms", static_cast<int64_t>(summary_.took.count())},
              {"songs_stored", summary_.songs_stored},
              {"songs_not_stored", summary_.songs_not_stored},
              {"requests_answered", summary_.requests_answered},
              {"requests_not_answered", summary_.requests_not_answered},
              {"links_closed", summary_.links_closed},
              {"links_reset", summary_.links_reset},
              {"summary", summary_.line()}});
  // Wakes `stop`, which is waiting on `stop_finished_` until the store's deadline.
  std::lock_guard lock(stop_mutex_);
  stop_finished_ = true;
  stop_changed_.notify_all();
}

}  // namespace qv::central
