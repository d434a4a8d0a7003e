// sandbox-web [--port N] [--catalog FILE] [--media-cache DIR] [--prepare-media] [--hostile]
//
// Serves the fictional sites from a catalog until SIGINT or SIGTERM. Before it listens it makes
// the media building blocks the cache lacks (progress on standard error). The first line of
// output is the QUAVERLY_CONNECT_TO setting that routes every host here; then one line per
// request.
//
// --prepare-media makes the building blocks and every catalog video's media files, then ends
// without serving. The cache is DIR, else $XDG_CACHE_HOME/quaverly-sandbox, else
// ~/.cache/quaverly-sandbox.
//
// --hostile serves the hostile sandbox web instead: every site answers badly in a way fixed by
// its host and address (testworld/web/hostile/behaviours.h; the usage text lists them), the real
// sandbox web answering behind it where a behaviour starts from the real answer. Its catalog
// adds the forging site's songs and the local targets' songs, and a canary (an HTTP server on
// 127.0.0.1 and a local media file) stands where the local targets point.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testworld/web/hostile/behaviours.h"
#include "testworld/web/hostile/canary.h"
#include "testworld/web/hostile/hostile_catalog.h"
#include "testworld/web/hostile/hostile_front.h"
#include "testworld/web/media/catalog_media.h"
#include "testworld/web/media/media_store.h"
#include "testworld/web/server.h"

namespace {

// The catalog beside the program, when no --catalog is given.
std::string default_catalog() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "catalog.txt";
  std::string dir(self, static_cast<std::size_t>(n));
  return dir.substr(0, dir.rfind('/') + 1) + "catalog.txt";
}

int usage() {
  std::fprintf(
      stderr,
      "usage: sandbox-web [--port N] [--catalog FILE] [--media-cache DIR] "
      "[--prepare-media] [--hostile]\n"
      "--hostile: every site answers badly, the same way for the same host and address.\n"
      "A keyword in the address (path or query) picks the behaviour; the request is\n"
      "then answered as if the keyword were not there:\n%s"
      "The media behaviours come with the videos of the songs hostile-endless-media and\n"
      "hostile-not-media, which the hostile catalog adds, as it adds the forging site's\n"
      "songs and those of the local targets. The canary (an HTTP server on 127.0.0.1 and\n"
      "::1, and a local media file in a folder of its own under $TMPDIR) is named on\n"
      "standard error at the start; every visit to it is logged as a line \"CANARY ...\".\n",
      qv::web::hostile::describe().c_str());
  return 2;
}

void note(const std::string& line) { std::fprintf(stderr, "sandbox-web: %s\n", line.c_str()); }

// Every file the catalog's pages can name, after the building blocks.
int prepare_media(const qv::web::Catalog& catalog, const std::string& cache) {
  namespace media = qv::web::media;
  media::MediaStore store(cache, note);
  std::string error;
  if (!store.prepare_blocks(media::audio_formats(catalog), error)) {
    note(error);
    return 1;
  }
  const auto files = media::catalog_files(catalog);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (store.file(files[i], error).empty()) {
      note(error);
      return 1;
    }
    note("media files " + std::to_string(i + 1) + "/" + std::to_string(files.size()));
  }
  if (store.thumbnail(error).empty()) {
    note(error);
    return 1;
  }
  note("media cache ready in " + store.dir());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string catalog_path = default_catalog();
  qv::web::ServerOptions options;
  options.media_notes = note;
  bool prepare_only = false;
  bool hostile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--prepare-media") {
      prepare_only = true;
      continue;
    }
    if (arg == "--hostile") {
      hostile = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
        return usage();
    } else if (arg == "--catalog") {
      catalog_path = value;
    } else if (arg == "--media-cache" && !value.empty()) {
      options.media_cache = value;
    } else {
      return usage();
    }
  }

  std::mutex out;
  const std::function<void(const std::string&)> log = [&out](const std::string& line) {
    std::lock_guard<std::mutex> lock(out);
    std::cout << line << std::endl;
  };
  // Hostile: the canary that no local target may reach, in a folder of its own.
  qv::web::hostile::Canary canary;
  std::string canary_folder;
  std::string error;
  if (hostile && !prepare_only) {
    std::string folder = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                         "/quaverly-canary-XXXXXX";
    if (mkdtemp(folder.data())) canary_folder = folder;
    if (canary_folder.empty() || !canary.start(folder, error, [&log](const std::string& visit) {
          log("CANARY " + visit);
        })) {
      note(error.empty() ? "cannot make the canary's folder" : error);
      return 1;
    }
    note("canary: http://127.0.0.1:" + std::to_string(canary.place().port) + "/ and " +
         canary.place().file + "; this machine's own address: " + canary.place().own_address);
  }

  qv::web::Catalog catalog;
  const bool loaded = hostile ? qv::web::hostile::load_catalog_with_hostile_songs(
                                    catalog_path, catalog, error, canary.place())
                              : qv::web::load_catalog(catalog_path, catalog, error);
  if (!loaded) {
    note(error);
    return 1;
  }
  if (prepare_only) return prepare_media(catalog, options.media_cache);

  // Hostile: the real sandbox answers the front alone, which logs every request.
  qv::web::Server server(std::move(catalog), hostile ? decltype(log)() : log, options);
  // Still under the default signal actions: an interrupt ends a slow first start at once.
  if (!server.prepare_media_blocks(error)) {
    note("cannot make the media building blocks: " + error);
    return 1;
  }

  // The signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up early must not end the server
  const int real_port = server.bind(hostile ? 0 : port);
  if (real_port < 0) {
    std::fprintf(stderr, "sandbox-web: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::unique_ptr<qv::web::hostile::HostileFront> front;
  if (hostile) {
    front = std::make_unique<qv::web::hostile::HostileFront>(real_port, log, canary.place());
    if (front->bind(port) < 0) {
      std::fprintf(stderr, "sandbox-web: cannot listen on 127.0.0.1:%d\n", port);
      return 1;
    }
  }
  {
    std::lock_guard<std::mutex> lock(out);
    std::cout << "QUAVERLY_CONNECT_TO=" << (front ? front->connect_to() : server.connect_to())
              << std::endl;
  }
  std::thread serving([&server] { server.run(); });
  std::thread fronting([&front] {
    if (front) front->run();
  });
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  if (front) front->stop();
  fronting.join();
  server.stop();
  serving.join();
  canary.stop();
  if (!canary_folder.empty()) std::filesystem::remove_all(canary_folder);
  return 0;
}
