#include "testworld/web/server.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "testworld/web/hosts.h"
#include "testworld/web/media/catalog_media.h"
#include "testworld/web/media/media_route.h"

namespace qv::web {

std::string host_name(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (!host.empty() && host[0] == '[') host = host.substr(0, host.find(']') + 1);
  else host = host.substr(0, host.find(':'));
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

Server::Server(Catalog catalog, std::function<void(const std::string&)> log,
               ServerOptions options)
    : catalog_(std::move(catalog)),
      audio_formats_(media::audio_formats(catalog_)),
      media_(std::make_unique<media::MediaStore>(std::move(options.media_cache),
                                                 std::move(options.media_notes))),
      log_(std::move(log)) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  };
  http_.Get(".*", handler);  // HEAD requests come here too
  http_.Post(".*", handler);
  http_.Options(".*", handler);
  if (log_) {
    http_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      // The path decoded, the query as it was sent.
      const std::string_view query = raw_query(req);
      log_(req.method + " " + host_name(req) + " " + req.path +
           (query.empty() ? std::string() : "?" + std::string(query)) + " " +
           std::to_string(res.status));
    });
  }
}

bool Server::prepare_media_blocks(std::string& error) {
  return media_->prepare_blocks(audio_formats_, error);
}

void Server::handle(const httplib::Request& req, httplib::Response& res) {
  if (media::serve_media(catalog_, audio_formats_, *media_, req, res) ||
      media::serve_thumbnail(*media_, req, res))
    return;
  const std::string host = host_name(req);
  for (const Host& h : kHosts) {
    if (h.name != host) continue;
    if (h.search && h.search(catalog_, req, res)) return;
    if (h.pages && h.pages(site_, req, res)) return;
  }
  not_found(res);
}

int Server::bind(int port) {
  port_ = port > 0 ? (http_.bind_to_port("127.0.0.1", port) ? port : -1)
                   : http_.bind_to_any_port("127.0.0.1");
  return port_;
}

void Server::run() {
  run_entered_ = true;
  if (!stop_requested_) http_.listen_after_bind();
  run_done_ = true;
}

// cpp-httplib's stop() acts only on a server that already listens; one stopped between the
// start of run() and its listening would listen on for ever. So it is repeated until run() is
// over. A run() not yet entered sees the request and does not listen at all.
void Server::stop() {
  stop_requested_ = true;
  while (run_entered_ && !run_done_) {
    http_.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string Server::connect_to() const { return "::127.0.0.1:" + std::to_string(port_); }

}  // namespace qv::web
