#include "central/central_server.h"

#include <arpa/inet.h>

#include <algorithm>

#include "central/log_line.h"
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

}  // namespace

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

CentralServer::CentralServer(SongStore& store, std::function<void(const std::string&)> log,
                             ServerOptions options)
    : store_(store), log_(std::move(log)), options_(std::move(options)), rate_(options_.rate) {}

CentralServer::~CentralServer() {
  stop();
}

bool CentralServer::start(uint16_t agent_port, uint16_t versions_port) {
  // The loop takes a few more than are admitted: the server chooses whom to close.
  const size_t taken = options_.max_connections + kAdmissionRoom;
  const auto links = loop_.listen(kLinks, options_.listen, agent_port, taken);
  const auto versions =
      links ? loop_.listen(kVersions, options_.listen, versions_port, taken) : std::nullopt;
  if (!links || !versions) {
    error_ = loop_.error();
    return false;
  }
  agent_port_ = *links;
  versions_port_ = *versions;
  const size_t workers = std::max<size_t>(options_.workers, 1);
  lookups_ = std::make_unique<WorkerPool>(workers);
  writers_ = std::make_unique<WorkerPool>(workers);
  loop_thread_ = std::thread([this] {
    loop_.run();
    std::lock_guard lock(stop_mutex_);
    loop_ended_ = true;
    stop_changed_.notify_all();
  });
  return true;
}

StopSummary CentralServer::stop(bool abandon_late_work) {
  if (!loop_thread_.joinable()) {
    if (lookups_) lookups_->stop();
    if (writers_) writers_->stop();
    return summary_;
  }
  const Clock::time_point began = Clock::now();
  const Clock::time_point store_deadline = began + options_.stop_wait;
  store_.give_up_by(store_deadline);
  loop_.post([this] { begin_stop(); });
  std::unique_lock lock(stop_mutex_);
  // What was read is stored and answered; when time runs out, the rest is closed as it is.
  if (!stop_changed_.wait_until(lock, store_deadline, [this] { return stop_finished_; })) {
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

void CentralServer::log(const std::string& line) const {
  if (log_) log_(printable_line(line));
}

std::string CentralServer::who(const Connection& connection) const {
  return (connection.port == kLinks ? "link " : "versions ") + connection.address;
}

bool CentralServer::told_recently(const std::string& what, net::SteadyTime now) {
  bool fresh = false;
  net::SteadyTime& told = told_.at(what, &fresh);
  if (!fresh && now - told < kRefusalToldEvery) return true;
  told = now;
  return false;
}

void CentralServer::opened(net::ConnectionId id, int tag, const std::string& peer) {
  Connection& connection = connections_[id];
  connection.port = tag == kLinks ? kLinks : kVersions;
  connection.address = peer;
  connection.source = source_of(peer, options_.source_prefixes);
  connection.opened = connection.last_byte = Clock::now();
  // A balancer's connection counts as the client its header names, once it is read.
  connection.awaiting_header = any_contains(options_.trusted_proxies, peer);
  if (!connection.awaiting_header && !admit(id, connection, peer)) return;
  set_deadline(id, connection);
}

// Counts the connection as its network's, or closes it at once when the network has its
// connections on this port open already. On a full port a network with fewer connections is
// not shut out by those with many: the network holding the most gives up its longest idle one.
bool CentralServer::admit(net::ConnectionId id, Connection& connection,
                          const std::string& address) {
  connection.address = address;
  connection.source = source_of(address, options_.source_prefixes);
  auto& per_source = open_per_source_[connection.port];
  const size_t open = per_source.count(connection.source) ? per_source[connection.source] : 0;
  const size_t most = options_.max_connections_per_source;
  const bool over_own = most > 0 && open >= most;
  const bool full = admitted_[connection.port] >= options_.max_connections;
  if (over_own || (full && !make_room(connection.port, open))) {
    const std::string what = over_own ? "connections " : "full ";
    if (!told_recently(what + connection.source, Clock::now())) {
      log(who(connection) + " refused: " +
          (over_own ? "its network " + connection.source + " has " + std::to_string(most) +
                          " connections open on this port"
                    : "the port has its " + std::to_string(options_.max_connections) +
                          " connections open, none of a network holding more") +
          " (told once a minute)");
    }
    forget(id);
    loop_.close(id);
    return false;
  }
  ++per_source[connection.source];
  ++admitted_[connection.port];
  connection.counted = true;
  return true;
}

// Closes the longest idle connection of the network holding the most on the port, when it holds
// more than one more than a network that has `open` there; false when there is none.
bool CentralServer::make_room(Port port, size_t open) {
  auto& per_source = open_per_source_[port];
  auto largest = std::max_element(per_source.begin(), per_source.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  if (largest == per_source.end() || largest->second <= open + 1) return false;
  const std::string source = largest->first;
  auto idlest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const Connection& c = it->second;
    if (c.port != port || !c.counted || c.busy || c.source != source) continue;
    if (idlest == connections_.end() || c.last_byte < idlest->second.last_byte) idlest = it;
  }
  if (idlest == connections_.end()) return false;
  const bool tell = !told_recently("crowding " + source, Clock::now());
  drop(idlest->first,
       "the port is full and its network " + source + " holds the most connections" +
           " (told once a minute)",
       tell);
  return true;
}

void CentralServer::uncount(Connection& connection) {
  if (!connection.counted) return;
  auto& per_source = open_per_source_[connection.port];
  auto count = per_source.find(connection.source);
  if (count != per_source.end() && --count->second == 0) per_source.erase(count);
  --admitted_[connection.port];
  connection.counted = false;
}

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

void CentralServer::drop(net::ConnectionId id, const std::string& why, bool tell) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  const Connection& connection = found->second;
  if (tell) log(who(connection) + " closed: " + why);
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
  const Connection& connection = found->second;
  if (connection.port == kVersions) {
    drop(id, "no whole request in time");
  } else if (connection.awaiting_header || connection.reader.in_message()) {
    drop(id, "a message not ended in time");
  } else {
    drop(id, "idle");
  }
}

void CentralServer::set_deadline(net::ConnectionId id, const Connection& connection) {
  if (connection.busy || stopping_) {
    loop_.set_deadline(id, std::nullopt);
  } else if (connection.port == kVersions) {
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
    bytes = {};
    return true;
  }
  connection.awaiting_header = false;
  bytes.remove_prefix(header.length - before);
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
    log(who(connection) + " sent a PROXY header but is no trusted proxy: not believed");
  }
}

void CentralServer::received(net::ConnectionId id, std::string_view bytes) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  const Clock::time_point now = Clock::now();
  connection.last_byte = now;
  if (connection.awaiting_header) {
    if (!take_header(id, connection, bytes)) return;
  } else {
    note_first_bytes(connection, bytes);
  }
  if (connection.port == kVersions) {
    connection.request.append(bytes);
    account(connection);
    if (connection.busy && connection.request.size() > kLargestRequestHead) {
      drop(id, "too much after a request");
      return;
    }
    read_request(id, connection);
    if (loop_.is_open(id)) keep_room_budget();
    return;
  }
  if (!connection.reader.in_message() && !bytes.empty()) connection.message_began = now;
  connection.reader.add(bytes);
  if (connection.reader.overflowed()) {
    connection.lost = true;
    drop(id, "a message over 256 KB");
    return;
  }
  account(connection);
  read_links(id, connection);
  if (loop_.is_open(id)) keep_room_budget();
}

void CentralServer::account(Connection& connection) {
  const size_t room =
      connection.reader.room() + connection.request.capacity() + connection.header.capacity();
  room_ += room - connection.room;
  connection.room = room;
}

void CentralServer::keep_room_budget() {
  while (room_ > kReaderRoom) {
    auto largest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->second.gone) continue;
      if (largest == connections_.end() || it->second.room > largest->second.room) largest = it;
    }
    if (largest == connections_.end() || largest->second.room == 0) return;
    drop(largest->first, "keeps the most room while the readers' room is used up");
  }
}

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
    if (connection.reader.in_message()) connection.message_began = Clock::now();
    // Every message counts, whatever it holds.
    const RateLimit::Verdict verdict = rate_.allow(connection.source, Clock::now());
    if (verdict != RateLimit::kAllowed) {
      if (verdict == RateLimit::kFirstRefused) {
        log(who(connection) + ": its network " + connection.source + " is over " +
            std::to_string(options_.rate) +
            " messages a minute: the rest of this minute's are dropped");
      }
      message_lost(id, connection, message->kind == LinkMessage::kSong);
      continue;
    }
    if (message->kind == LinkMessage::kOther) {
      log(who(connection) + " unknown message dropped");
      continue;
    }
    if (message->kind == LinkMessage::kRefused) {
      log(who(connection) + " message dropped: " + message->refusal);
      continue;
    }
    if (message->kind == LinkMessage::kInfo) {
      connection.info_id = message->id;
      connection.top_page = message->top_page;
      log("INFO " + utf8(message->id) + " " + utf8(message->top_page));
    } else {
      handle_song(id, connection, *message);
    }
  }
  account(connection);
  if (connection.gone) {
    if (!connection.busy) forget(id);
  } else if (loop_.is_open(id)) {
    // A message begun and never ended is not stored either.
    loop_.reset_on_close(id, connection.lost || connection.reader.held() > 0);
    loop_.set_reading(id, !connection.busy && !stopping_);
    set_deadline(id, connection);
  }
  if (stopping_) check_stop();
}

void CentralServer::handle_song(net::ConnectionId id, Connection& connection,
                                const LinkMessage& message) {
  const std::string head = "SONG " + utf8(message.id) + " ";
  if (!message.song) {
    log(head + "without a song");
    return;
  }
  Report report{*message.song, connection.source, {}};
  const size_t sent = report.song.versions.size();
  report.song.versions = acceptable_versions(report.song.versions, options_.site_hosts);
  // The top result counts when the same agent's "INFO 1.0" came first on this connection.
  if (connection.info_id == message.id) report.top_page = connection.top_page;
  connection.busy = true;
  writers_->post([this, id, report = std::move(report), head, sent, address = connection.address] {
    size_t kept = 0;
    const bool stored = store_.report(report, &kept);
    log(head + "\"" + utf8(report.song.key) + "\" from " + address + ": " + std::to_string(kept) +
        " of " + std::to_string(sent) + " versions kept" +
        (stored ? "" : ", not stored: " + store_.error()));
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

void CentralServer::work_done(net::ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  connection.busy = false;
  if (connection.port == kLinks) {
    read_links(id, connection);
  } else {
    connection.opened = Clock::now();  // the wait for the next request starts now
    connection.searched = 0;
    read_request(id, connection);
  }
}

void CentralServer::read_request(net::ConnectionId id, Connection& connection) {
  if (connection.busy) return;
  const HttpRequestHead head =
      read_request_head(connection.request, kLargestRequestHead, connection.searched);
  if (head.state == HttpRequestHead::kIncomplete) {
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
  if (head.state != HttpRequestHead::kRead || head.has_body) {
    const bool large = head.state == HttpRequestHead::kTooLarge;
    log(who(connection) + (large ? " request head too large" : " bad request"));
    loop_.send(id, http_response(large ? 431 : 400, "", "", false));
    forget(id);
    loop_.close_after_send(id);
    if (stopping_) check_stop();
    return;
  }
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
  // The connection stays readable while its answer is made: what a client sends after its
  // request waits in the buffer (up to the limit above), and a close is seen at once.
  connection.busy = true;
  set_deadline(id, connection);
  lookups_->post([this, id, head] {
    std::string response = answer(head);
    loop_.post([this, id, keep_alive = head.keep_alive, response = std::move(response)] {
      if (connections_.count(id) == 0) return;
      loop_.send(id, response);
      if (stopping_) ++summary_.requests_answered;
      if (!keep_alive) {
        forget(id);
        loop_.close_after_send(id);
        if (stopping_) check_stop();
        return;
      }
      work_done(id);
    });
  });
}

std::string CentralServer::answer(const HttpRequestHead& head) {
  const std::string line = head.method + " " + head.target + " ";
  if (head.method != "GET") {
    log(line + "405");
    return http_response(405, "", "", head.keep_alive);
  }
  const std::optional<VersionsRequest> asked = read_versions_request(head.target);
  if (!asked) {
    log(line + "404");
    return http_response(404, "", "", head.keep_alive);
  }
  if (!signature_matches(*asked)) {
    log(line + "403 (signature)");
    return http_response(403, "", "", head.keep_alive);
  }
  const auto versions =
      store_.lookup(asked->artist, asked->title, std::min(asked->limit, kMostVersionsAnswered));
  if (!versions) {
    log(line + "503 (" + store_.error() + ")");
    return http_response(503, "", "", head.keep_alive);
  }
  log(line + "200 " + std::to_string(versions->size()) + " versions");
  return http_response(200, "text/plain; charset=utf-16le",
                       text::to_utf16le(versions_reply(*versions)), head.keep_alive);
}

void CentralServer::begin_stop() {
  stopping_ = true;
  stop_began_ = Clock::now();
  loop_.stop_accepting();
  // Every connection gets its turn before the stop may finish.
  starting_stop_ = true;
  std::vector<net::ConnectionId> ids;
  for (const auto& [id, connection] : connections_) ids.push_back(id);
  for (net::ConnectionId id : ids) {
    auto found = connections_.find(id);
    if (found == connections_.end()) continue;
    Connection& connection = found->second;
    loop_.set_reading(id, false);
    loop_.set_deadline(id, std::nullopt);
    if (connection.busy || connection.gone) continue;
    if (connection.port == kLinks) {
      read_links(id, connection);
    } else if (connection.awaiting_header) {
      forget(id);
      loop_.close(id);
    } else {
      read_request(id, connection);
    }
  }
  starting_stop_ = false;
  check_stop();
}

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
    if (connection.port == kVersions) {
      if (connection.busy) ++summary_.requests_not_answered;
      loop_.close_after_send(id);
      continue;
    }
    if (connection.busy) {
      ++summary_.songs_not_stored;
      connection.lost = true;
    }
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
  loop_.stop_when_empty();
  for (Port port : {kLinks, kVersions}) {
    open_per_source_[port].clear();
    admitted_[port] = 0;
  }
  room_ = 0;
  summary_.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop_began_);
  log(summary_.line());
  std::lock_guard lock(stop_mutex_);
  stop_finished_ = true;
  stop_changed_.notify_all();
}

}  // namespace qv::central
