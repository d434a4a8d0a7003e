#include "outside/central/central_server.h"

#include "outside/central/versions_request.h"
#include "platform/text/encoding.h"

namespace qv::central {

CentralServer::CentralServer(SongStore& store, std::function<void(const std::string&)> log)
    : store_(store), log_(std::move(log)) {
  // The pattern ".*" sends every GET target to answer_versions, which does its own 404.
  http_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    answer_versions(request, response);
  });
}

CentralServer::~CentralServer() {
  // Both threads must be joined before the members they use are destroyed; stop skips any thread
  // that was never started.
  stop();
}

bool CentralServer::start(uint16_t agent_port, uint16_t versions_port) {
  // If the versions port then fails, the agent listener is closed again, so start binds either
  // both ports or neither.
  if (!links_.listen("127.0.0.1", agent_port)) return false;
  // Read back from the listener so that a requested 0 becomes the port actually chosen.
  agent_port_ = links_.port();
  // With a given port, bind_to_port's bool becomes that port or -1; with 0, bind_to_any_port
  // returns the chosen port, or a negative value on failure.
  const int bound = versions_port > 0
                        ? (http_.bind_to_port("127.0.0.1", versions_port) ? versions_port : -1)
                        : http_.bind_to_any_port("127.0.0.1");
  if (bound < 0) {
    links_.close();
    return false;
  }
  versions_port_ = static_cast<uint16_t>(bound);
  // Threads start only after both binds succeeded.
  link_thread_ = std::thread([this] { serve_links(); });
  http_thread_ = std::thread([this] { http_.listen_after_bind(); });
  return true;
}

void CentralServer::stop() {
  // serve_links polls in 100 ms steps, so it sees the flag within about one poll.
  stopping_ = true;
  http_.stop();
  if (http_thread_.joinable()) http_thread_.join();
  if (link_thread_.joinable()) link_thread_.join();
  // Closed only after the link thread has been joined, so that thread is done with links_ by then.
  links_.close();
}

std::string CentralServer::connect_to() const {
  const std::string host(kCentralHost);
  return host + ":3003:127.0.0.1:" + std::to_string(agent_port_) + "," + host +
         ":3001:127.0.0.1:" + std::to_string(versions_port_);
}

void CentralServer::serve_links() {
  // Holds one receive at a time; the reader appends the bytes to its own buffer, so the array is
  // reused for every event.
  char buffer[5000];
  while (!stopping_) {
    const net::ServerEvent event = links_.next_event(100);
    switch (event.kind) {
      case net::ServerEventKind::connect:
        // operator[] creates an empty reader for the new client.
        readers_[event.client];
        break;
      case net::ServerEventKind::data: {
        const size_t got = links_.receive(event.client, buffer, sizeof buffer);
        for (const LinkMessage& message :
             readers_[event.client].add(std::string_view(buffer, got))) {
          handle_link_message(message);
        }
        break;
      }
      case net::ServerEventKind::disconnect:
        // Dropping the reader also drops any half-finished message the client left behind.
        readers_.erase(event.client);
        break;
      case net::ServerEventKind::none:
        break;
    }
  }
}

void CentralServer::handle_link_message(const LinkMessage& message) {
  const std::string id = text::utf16_to_utf8(message.id);
  if (message.kind == LinkMessage::kInfo) {
    if (log_) log_("INFO " + id + " " + text::utf16_to_utf8(message.top_page));
  } else if (message.kind == LinkMessage::kSong) {
    // A SONG whose payload lacked its head fields is logged and not stored.
    if (!message.song) {
      if (log_) log_("SONG " + id + " without a song");
      return;
    }
    // On false the store has rolled back and error() holds the reason.
    const bool kept = store_.add(*message.song);
    if (log_) {
      log_("SONG " + id + " \"" + text::utf16_to_utf8(message.song->key) + "\" " +
           std::to_string(message.song->versions.size()) + " versions" +
           (kept ? "" : " not kept: " + store_.error()));
    }
  } else if (log_) {
    log_("unknown message");
  }
}

void CentralServer::answer_versions(const httplib::Request& request, httplib::Response& response) {
  // Checked in order: an unparsable target gets 404, a bad signature gets 403, and only then is
  // the store read.
  const std::optional<VersionsRequest> asked = read_versions_request(request.target);
  if (!asked) {
    response.status = 404;
    if (log_) log_("GET " + request.target + " 404");
    return;
  }
  if (!signature_matches(*asked)) {
    response.status = 403;
    if (log_) log_("GET " + request.target + " 403 (signature)");
    return;
  }
  const std::vector<Version> versions = store_.versions(asked->artist, asked->title, asked->limit);
  // The body is encoded as UTF-16LE to match the charset named in the header.
  response.set_content(text::to_utf16le(versions_reply(versions)), "text/plain; charset=utf-16le");
  if (log_) log_("GET " + request.target + " 200 " + std::to_string(versions.size()) + " versions");
}

}  // namespace qv::central
