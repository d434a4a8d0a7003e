// A sandbox web server on a free port of 127.0.0.1, serving a small test catalog.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testworld/web/server.h"

namespace qv::web {

// Fixture songs: "Zoë & The Foxes - Crème Brûlée" (an official video on every site and a live
// one on tarvik), "Lost Signal - Nowhere Link" (on every site without a link) and "Many Voices
// - Track N" for N in 0..119 (on every site, 12:0x long).
std::string fixture_catalog_text();
inline constexpr int kManyVoices = 120;

// The song job's world: "Zoë & The Foxes - Crème Brûlée" (zf: the right official video on every
// site, listed twice, and flagged for Last.fm; a live video on tarvik and corvan and a cover on
// wrenlo, both flagged; an unlisted audio upload everywhere), "The Quiet Arcade - Continue?"
// (qa), "Sunny & Cher Lane - Fifty/Fifty" (ff), "Vera Moss - 100% Rain" (vm, length unknown),
// "Мира Волкова - Белые ночи" (mv), each with a flagged official video on corvan, and
// "Kōji Tanaka - Sakura Drift" (kt, nothing flagged). Playlists "PLmix" ("Mix & Match": zf qa vm
// mv kt zf) and "PLnone" (empty).
std::string world_catalog_text();

// A media cache folder shared by the tests of one test program, removed when it ends: the
// building blocks are made once per program run.
const std::string& shared_media_cache();

class WebTest : public ::testing::Test {
 public:
  // The answer to a request with the given Host header; status -1 when there is none.
  struct Answer {
    int status = -1;
    std::string body;
    std::string content_type;
    httplib::Headers headers;
  };

 protected:
  void SetUp() override;
  void TearDown() override;
  // The catalog the server serves.
  virtual std::string catalog_text() { return fixture_catalog_text(); }

  Answer get(const std::string& host, const std::string& target,
             const httplib::Headers& extra = {});
  Answer post(const std::string& host, const std::string& path, const std::string& form,
              const httplib::Headers& extra = {});
  Answer head(const std::string& host, const std::string& target,
              const httplib::Headers& extra = {});

  // Written by the server's threads, one line per request in no fixed order; read it after
  // TearDown.
  std::mutex log_mutex_;
  std::vector<std::string> log_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Occurrences of needle in text.
int count_of(const std::string& text, const std::string& needle);

// Text between the first start marker and the next end marker; empty when either is missing.
std::string between(const std::string& text, const std::string& start, const std::string& end);

}  // namespace qv::web
