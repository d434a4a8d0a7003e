// The sandbox web server: one HTTP listener that answers for every built-in host, picking the
// site by the Host header, and serves media and thumbnails on every host.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testworld/web/catalog.h"
#include "testworld/web/media/media_store.h"
#include "testworld/web/sites/site.h"

namespace qv::web {

struct ServerOptions {
  std::string media_cache = media::default_cache_dir();
  // Progress and warnings of the media cache, one line each; may be empty.
  std::function<void(const std::string&)> media_notes;
};

class Server {
 public:
  // log receives one line per request ("GET www.tarvik.example /news.php 200"); may be empty.
  Server(Catalog catalog, std::function<void(const std::string&)> log,
         ServerOptions options = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0 = a free port); the bound port, or -1.
  int bind(int port);
  // Serves until stop(); call after bind().
  void run();
  // Thread-safe; run() returns soon after, also when it has not yet begun to listen.
  void stop();
  bool running() const { return http_.is_running(); }

  // The QUAVERLY_CONNECT_TO value that sends every host to this server.
  std::string connect_to() const;

  // Makes the media building blocks the catalog needs that the cache lacks; media files are
  // made when first asked for. Without it the first media request makes its blocks.
  bool prepare_media_blocks(std::string& error);
  media::MediaStore& media() { return *media_; }

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  Catalog catalog_;
  SiteContext site_{catalog_};
  std::vector<media::AudioFormat> audio_formats_;
  std::unique_ptr<media::MediaStore> media_;
  std::function<void(const std::string&)> log_;
  httplib::Server http_;
  int port_ = -1;
  std::atomic<bool> run_entered_{false};
  std::atomic<bool> run_done_{false};
  std::atomic<bool> stop_requested_{false};
};

// The Host header's name without a port, lower-cased.
std::string host_name(const httplib::Request& req);

}  // namespace qv::web
