#include "central/central_server.h"

#include <arpa/inet.h>

#include <algorithm>

#include "central/protocol/http_request.h"
#include "central/log_line.h"
#include "central/protocol/proxy_header.h"
#include "central/protocol/versions_request.h"
#include "platform/text/encoding.h"

namespace qv::central {
namespace {

using Clock = std::chrono::steady_clock;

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

CentralServer::CentralServer(SongStore& store, std::function<void(const std::string&)> log,
                             ServerOptions options)
    : store_(store), log_(std::move(log)), options_(std::move(options)), rate_(options_.rate) {}

CentralServer::~CentralServer() {
  stop();
}

bool CentralServer::start(uint16_t agent_port, uint16_t versions_port) {
  const auto links = loop_.listen(kLinks, options_.listen, agent_port, options_.max_connections);
  const auto versions =
      links ? loop_.listen(kVersions, options_.listen, versions_port, options_.max_connections)
            : std::nullopt;
  if (!links || !versions) {
    error_ = loop_.error();
    return false;
  }
  agent_port_ = *links;
  versions_port_ = *versions;
  const size_t workers = std::max<size_t>(options_.workers, 1);
  lookups_ = std::make_unique<WorkerPool>(workers);
  writers_ = std::make_unique<WorkerPool>(workers);
  loop_thread_ = std::thread([this] { loop_.run(); });
  return true;
}

void CentralServer::stop() {
  store_.stop_waiting();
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

void CentralServer::log(const std::string& line) const {
  if (log_) log_(printable_line(line));
}

void CentralServer::opened(net::ConnectionId id, int tag, const std::string& peer) {
  Connection& connection = connections_[id];
  connection.port = tag == kLinks ? kLinks : kVersions;
  connection.source = peer;
  connection.awaiting_header = options_.proxy_protocol;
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
  log((found->second.port == kLinks ? "link " : "versions ") + found->second.source +
      " closed: " + why);
  closed(id);
  loop_.close(id);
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
  if (connection.busy) {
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
  if (connection.port == kVersions) {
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
    const std::string who = "link " + connection.source + " ";
    // Every message counts, whatever it holds.
    const RateLimit::Verdict verdict = rate_.allow(connection.source, Clock::now());
    if (verdict != RateLimit::kAllowed) {
      if (verdict == RateLimit::kFirstRefused) {
        log(who + "over " + std::to_string(options_.rate) +
            " messages a minute: the rest of this minute's are dropped");
      }
      continue;
    }
    if (message->kind == LinkMessage::kOther) {
      log(who + "unknown message dropped");
      continue;
    }
    if (message->kind == LinkMessage::kRefused) {
      log(who + "message dropped: " + message->refusal);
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
  if (loop_.is_open(id)) {
    loop_.set_reading(id, !connection.busy);
    set_deadline(id, connection);
  }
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
  writers_->post([this, id, report = std::move(report), head, sent] {
    const bool kept = store_.report(report);
    log(head + "\"" + utf8(report.song.key) + "\" from " + report.source + ": " +
        std::to_string(report.song.versions.size()) + " of " + std::to_string(sent) +
        " versions kept" + (kept ? "" : ", not stored: " + store_.error()));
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
    connection.searched = connection.request.size();
    set_deadline(id, connection);
    return;
  }
  if (head.state != HttpRequestHead::kRead || head.has_body) {
    const bool large = head.state == HttpRequestHead::kTooLarge;
    log("versions " + connection.source + (large ? " request head too large" : " bad request"));
    loop_.send(id, http_response(large ? 431 : 400, "", "", false));
    connections_.erase(id);
    loop_.close_after_send(id);
    return;
  }
  connection.request.erase(0, head.length);
  connection.searched = 0;
  // No real client sends that much after a request before its answer.
  if (connection.request.size() > kLargestRequestHead) {
    log("versions " + connection.source + " too much after a request");
    connections_.erase(id);
    loop_.close(id);
    return;
  }
  if (connection.request.capacity() > kLargestRequestHead) {
    connection.request.shrink_to_fit();
  }
  // The connection stays readable while its answer is made: what a client sends after its
  // request waits in the buffer (up to the limit above), and a close is seen at once.
  connection.busy = true;
  set_deadline(id, connection);
  lookups_->post([this, id, head] {
    std::string response = answer(head);
    loop_.post([this, id, keep_alive = head.keep_alive, response = std::move(response)] {
      if (connections_.count(id) == 0) return;
      loop_.send(id, response);
      if (!keep_alive) {
        connections_.erase(id);
        loop_.close_after_send(id);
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

}  // namespace qv::central
