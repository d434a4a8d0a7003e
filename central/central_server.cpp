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

std::string utf8(std::u16string_view text) {
  return text::utf16_to_utf8(text);
}

double milliseconds_since(net::SteadyTime start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// What a readiness check finishing on the store's thread reaches: the server while it lives.
struct CentralServer::Guard {
  std::mutex mutex;
  CentralServer* server = nullptr;
};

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

CentralServer::CentralServer(SongStore& store, Log& log, ServerOptions options)
    : store_(store),
      log_(log),
      options_(std::move(options)),
      rate_(options_.rate),
      guard_(std::make_shared<Guard>()) {
  guard_->server = this;
}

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

CentralServer::~CentralServer() {
  stop();
  std::lock_guard lock(guard_->mutex);
  guard_->server = nullptr;
}

bool CentralServer::listen(uint16_t agent_port, uint16_t versions_port) {
  const auto links = loop_.listen(kLinks, options_.listen, agent_port, options_.max_connections);
  const auto versions =
      links ? loop_.listen(kVersions, options_.listen, versions_port, options_.max_connections)
            : std::nullopt;
  std::optional<uint16_t> admin = uint16_t{0};
  if (versions && !options_.admin_listen.empty()) {
    admin = loop_.listen(kAdmin, options_.admin_listen, options_.admin_port,
                         options_.max_connections);
  }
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
  const size_t workers = std::max<size_t>(options_.workers, 1);
  lookups_ = std::make_unique<WorkerPool>(workers);
  writers_ = std::make_unique<WorkerPool>(workers);
  loop_thread_ = std::thread([this] { loop_.run(); });
  summary_thread_ = std::thread([this] { serve_summaries(); });
}

void CentralServer::stop() {
  store_.stop_waiting();
  {
    std::lock_guard lock(summary_mutex_);
    summary_stopping_ = true;
  }
  summary_wake_.notify_all();
  if (summary_thread_.joinable()) summary_thread_.join();
  loop_.stop();
  if (loop_thread_.joinable()) loop_thread_.join();
  if (lookups_) lookups_->stop();
  if (writers_) writers_->stop();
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
  loop_.post([this, per_minute] {
    options_.rate = per_minute;
    rate_ = RateLimit(per_minute);
  });
}

void CentralServer::set_site_hosts(SiteHosts hosts) {
  loop_.post([this, hosts = std::move(hosts)] { options_.site_hosts = hosts; });
}

void CentralServer::opened(net::ConnectionId id, int tag, const std::string& peer) {
  Connection& connection = connections_[id];
  connection.port = tag == kLinks ? kLinks : tag == kVersions ? kVersions : kAdmin;
  connection.source = peer;
  connection.awaiting_header = options_.proxy_protocol && connection.port != kAdmin;
  connection.opened = connection.last_byte = Clock::now();
  set_deadline(id, connection);
}

void CentralServer::closed(net::ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  link_bytes_ -= found->second.reader.held();
  // Work that runs for it finds it gone.
  connections_.erase(found);
}

void CentralServer::drop(net::ConnectionId id, const std::string& why) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  if (log_.enabled(LogLevel::kDebug)) {
    log_.write(LogLevel::kDebug, found->second.port == kLinks ? "link_closed" : "http_closed",
               {{"client", found->second.source}, {"reason", why}});
  }
  closed(id);
  loop_.close(id);
}

void CentralServer::deadline_passed(net::ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  if (connection.awaiting_ready) {
    connection.awaiting_ready = false;
    const bool keep_alive = connection.ready_keep_alive;
    respond(id, http_response(503, "text/plain; charset=utf-8",
                              "not ready: the database did not answer within 1 s\n", keep_alive),
            keep_alive);
    if (keep_alive) work_done(id);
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

void CentralServer::set_deadline(net::ConnectionId id, const Connection& connection) {
  if (connection.awaiting_ready) {
    loop_.set_deadline(id, connection.last_byte + kReadyWait);
  } else if (connection.busy) {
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
// connection was dropped for it.
bool CentralServer::take_header(net::ConnectionId id, Connection& connection,
                                std::string_view& bytes) {
  if (!connection.awaiting_header) return true;
  const size_t before = connection.header.size();
  connection.header.append(bytes.substr(0, kLongestProxyHeader - before));
  const ProxyHeader header = read_proxy_header(connection.header);
  if (header.state == ProxyHeader::kBad) {
    drop(id, "no PROXY header");
    return false;
  }
  if (header.state == ProxyHeader::kIncomplete) {
    bytes = {};
    return true;
  }
  connection.awaiting_header = false;
  if (!header.source.empty()) connection.source = header.source;
  bytes.remove_prefix(header.length - before);
  connection.header.clear();
  connection.header.shrink_to_fit();
  return true;
}

void CentralServer::received(net::ConnectionId id, std::string_view bytes) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  const Clock::time_point now = Clock::now();
  connection.last_byte = now;
  if (!take_header(id, connection, bytes)) return;
  if (connection.port != kLinks) {
    connection.request.append(bytes);
    if (connection.busy && connection.request.size() > kLargestRequestHead) {
      drop(id, "too much after a request");
      return;
    }
    read_request(id, connection);
    return;
  }
  if (!connection.reader.in_message() && !bytes.empty()) connection.message_began = now;
  const size_t held = connection.reader.held();
  connection.reader.add(bytes);
  link_bytes_ += connection.reader.held() - held;
  if (connection.reader.overflowed()) {
    drop(id, "a message over 256 KB");
    return;
  }
  read_links(id, connection);
  if (loop_.is_open(id)) keep_link_budget();
}

void CentralServer::keep_link_budget() {
  while (link_bytes_ > kLinkBytesHeld) {
    auto largest = std::max_element(connections_.begin(), connections_.end(),
                                    [](const auto& a, const auto& b) {
                                      return a.second.reader.held() < b.second.reader.held();
                                    });
    if (largest == connections_.end() || largest->second.reader.held() == 0) return;
    drop(largest->first, "holds the most while the server's link bytes are used up");
  }
}

// Reads the link's whole messages in order until one needs the store.
void CentralServer::read_links(net::ConnectionId id, Connection& connection) {
  while (!connection.busy) {
    const size_t held = connection.reader.held();
    std::optional<LinkMessage> message = connection.reader.next();
    link_bytes_ -= held - connection.reader.held();
    if (!message) break;
    if (connection.reader.in_message()) connection.message_began = Clock::now();
    // Every message counts, whatever it holds.
    const RateLimit::Verdict verdict = rate_.allow(connection.source, Clock::now());
    if (verdict != RateLimit::kAllowed) {
      metrics_.count(MessageOutcome::kRateLimited);
      if (verdict == RateLimit::kFirstRefused) {
        log_.write(LogLevel::kInfo, "rate_limited",
                   {{"client", connection.source},
                    {"per_minute", options_.rate},
                    {"until", "the rest of this minute's messages are dropped"}});
      }
      continue;
    }
    if (message->kind == LinkMessage::kOther || message->kind == LinkMessage::kRefused) {
      metrics_.count(MessageOutcome::kRefused);
      if (log_.enabled(LogLevel::kDebug)) {
        log_.write(LogLevel::kDebug, "message_refused",
                   {{"client", connection.source},
                    {"reason", message->kind == LinkMessage::kOther ? std::string("unknown message")
                                                                    : message->refusal}});
      }
      continue;
    }
    if (message->kind == LinkMessage::kInfo) {
      metrics_.count(MessageOutcome::kStored);
      connection.info_id = message->id;
      connection.top_page = message->top_page;
      if (log_.enabled(LogLevel::kDebug)) {
        log_.write(LogLevel::kDebug, "info_taken",
                   {{"client", connection.source},
                    {"id", utf8(message->id)},
                    {"top", utf8(message->top_page)}});
      }
    } else {
      handle_song(id, connection, *message);
    }
  }
  if (loop_.is_open(id)) {
    loop_.set_reading(id, !connection.busy);
    set_deadline(id, connection);
  }
}

void CentralServer::handle_song(net::ConnectionId id, Connection& connection,
                                const LinkMessage& message) {
  if (!message.song) {
    metrics_.count(MessageOutcome::kRefused);
    if (log_.enabled(LogLevel::kDebug)) {
      log_.write(LogLevel::kDebug, "message_refused",
                 {{"client", connection.source},
                  {"id", utf8(message.id)},
                  {"reason", "a song message without a song"}});
    }
    return;
  }
  Report report{*message.song, connection.source, {}};
  const size_t sent = report.song.versions.size();
  report.song.versions = acceptable_versions(report.song.versions, options_.site_hosts);
  // The top result counts when the same agent's "INFO 1.0" came first on this connection.
  if (connection.info_id == message.id) report.top_page = connection.top_page;
  connection.busy = true;
  writers_->post([this, id, report = std::move(report), id_text = utf8(message.id), sent] {
    const Clock::time_point began = Clock::now();
    const bool kept = store_.report(report);
    metrics_.count(kept ? MessageOutcome::kStored : MessageOutcome::kStoreFailed);
    if (log_.enabled(LogLevel::kDebug) || !kept) {
      const std::string song = utf8(report.song.key);
      if (kept) {
        log_.write(LogLevel::kDebug, "song_stored",
                   {{"client", report.source},
                    {"id", id_text},
                    {"song", song},
                    {"kept", report.song.versions.size()},
                    {"sent", sent},
                    {"latency_ms", milliseconds_since(began)}});
      } else {
        log_.write(LogLevel::kDebug, "song_not_stored",
                   {{"client", report.source},
                    {"id", id_text},
                    {"song", song},
                    {"reason", store_.error()}});
      }
    }
    loop_.post([this, id] { work_done(id); });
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
    read_request(id, connection);
  }
}

void CentralServer::respond(net::ConnectionId id, const std::string& response, bool keep_alive) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  loop_.send(id, response);
  if (!keep_alive) {
    connections_.erase(found);
    loop_.close_after_send(id);
    return;
  }
  Connection& connection = found->second;
  // The wait for the next request starts now.
  connection.opened = Clock::now();
  connection.searched = 0;
}

void CentralServer::read_request(net::ConnectionId id, Connection& connection) {
  while (!connection.busy) {
    const HttpRequestHead head =
        read_request_head(connection.request, kLargestRequestHead, connection.searched);
    if (head.state == HttpRequestHead::kIncomplete) {
      connection.searched = connection.request.size();
      set_deadline(id, connection);
      return;
    }
    const Clock::time_point began = Clock::now();
    if (head.state != HttpRequestHead::kRead || head.has_body) {
      const bool large = head.state == HttpRequestHead::kTooLarge;
      if (connection.port == kVersions) {
        count_request(large ? RequestResult::kHeadTooLarge : RequestResult::kBadRequest, began,
                      connection, head, 0, false);
      }
      loop_.send(id, http_response(large ? 431 : 400, "", "", false));
      connections_.erase(id);
      loop_.close_after_send(id);
      return;
    }
    connection.request.erase(0, head.length);
    connection.searched = 0;
    // No real client sends that much after a request before its answer.
    if (connection.request.size() > kLargestRequestHead) {
      drop(id, "too much after a request");
      return;
    }
    if (connection.request.capacity() > kLargestRequestHead) {
      connection.request.shrink_to_fit();
    }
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
    const std::string text =
        metrics_text(metrics_, gauges, store_.metrics(), store_.gauges());
    respond(id,
            http_response(200, "text/plain; version=0.0.4; charset=utf-8", text, head.keep_alive),
            head.keep_alive);
    return true;
  }
  // Ready: the store's check answers within a second, or the deadline answers for it.
  connection.busy = true;
  connection.awaiting_ready = true;
  connection.last_byte = Clock::now();
  const uint64_t serial = connection.serial = next_serial_++;
  const bool keep_alive = connection.ready_keep_alive = head.keep_alive;
  set_deadline(id, connection);
  store_.check_ready([guard = guard_, id, serial, keep_alive](bool ready, const std::string& why) {
    std::lock_guard lock(guard->mutex);
    CentralServer* server = guard->server;
    if (!server) return;
    server->loop_.post([server, id, serial, keep_alive, ready, why] {
      auto found = server->connections_.find(id);
      if (found == server->connections_.end()) return;
      Connection& connection = found->second;
      if (!connection.awaiting_ready || connection.serial != serial) return;
      connection.awaiting_ready = false;
      const std::string response =
          ready ? http_response(200, "text/plain; charset=utf-8", "ready\n", keep_alive)
                : http_response(503, "text/plain; charset=utf-8", "not ready: " + why + "\n",
                                keep_alive);
      server->respond(id, response, keep_alive);
      if (keep_alive) server->work_done(id);
    });
  });
  return true;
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
  const size_t limit = std::min(asked->limit, kMostVersionsAnswered);
  if (const auto cached = store_.cached_reply(asked->artist, asked->title, limit)) {
    count_request(RequestResult::kAnswered, began, connection, head, cached->versions, true);
    respond(id,
            http_response(200, "text/plain; charset=utf-16le", cached->bytes, head.keep_alive),
            head.keep_alive);
    return;
  }
  connection.busy = true;
  lookups_->post([this, id, head, began, asked = *asked, limit] {
    const auto found = store_.reply(asked.artist, asked.title, limit);
    std::string response =
        found ? http_response(200, "text/plain; charset=utf-16le", found->bytes, head.keep_alive)
              : http_response(503, "", "", head.keep_alive);
    const size_t versions = found ? found->versions : 0;
    loop_.post([this, id, head, began, answered = found.has_value(), versions,
                response = std::move(response)] {
      auto connection = connections_.find(id);
      if (connection == connections_.end()) return;
      count_request(answered ? RequestResult::kAnswered : RequestResult::kUnavailable, began,
                    connection->second, head, versions, false);
      respond(id, response, head.keep_alive);
      if (head.keep_alive) work_done(id);
    });
  });
}

void CentralServer::count_request(RequestResult result, net::SteadyTime began,
                                  const Connection& connection, const HttpRequestHead& head,
                                  size_t versions, bool from_memory) {
  metrics_.count(result);
  const double latency = milliseconds_since(began);
  metrics_.request_seconds.observe(latency / 1000);
  if (!log_.enabled(LogLevel::kDebug)) return;
  log_.write(LogLevel::kDebug, "request",
             {{"client", connection.source},
              {"method", head.method},
              {"target", head.target},
              {"result", kRequestResultNames[static_cast<size_t>(result)]},
              {"versions", versions},
              {"from_memory", from_memory ? "yes" : "no"},
              {"latency_ms", latency}});
}

void CentralServer::serve_summaries() {
  std::unique_lock lock(summary_mutex_);
  while (!summary_wake_.wait_for(lock, options_.summary_every,
                                 [this] { return summary_stopping_; })) {
    loop_.post([this] { summarize(); });
  }
}

// One line with what the last interval counted, and the connections open now.
void CentralServer::summarize() {
  auto delta = [](const Counter& counter, uint64_t& last) {
    const uint64_t now = counter.value();
    const uint64_t change = now - last;
    last = now;
    return static_cast<int64_t>(change);
  };
  const int64_t answered = delta(metrics_.requests[0], last_requests_[0]);
  int64_t refused = 0;
  for (size_t i = 1; i < kRequestResultNames.size(); ++i) {
    if (i == static_cast<size_t>(RequestResult::kUnavailable)) continue;
    refused += delta(metrics_.requests[i], last_requests_[i]);
  }
  const size_t unavailable_at = static_cast<size_t>(RequestResult::kUnavailable);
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

}  // namespace qv::central
