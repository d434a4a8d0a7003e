/*
 * Runs one server per test and talks to it over loopback HTTP. SetUp parses the catalog text the
 * fixture supplies, builds a Server whose log lines are appended to log_ under a mutex, binds it
 * to a free port, starts run() on its own thread and waits until it reports running. TearDown
 * stops it and joins that thread. get, head and post each open a client for that port and set the
 * Host header the caller names, so that header alone picks the site. count_of and between are the
 * plain string probes the tests read answers with.
 */
#include "tests/testworld/web/web_fixture.h"

#include <chrono>

#include "tests/testworld/web/temp_dir.h"

namespace qv::web {

// Each line is pipe-separated and starts with its kind; every video line follows the song line it
// belongs to, and the lines after the loop add kManyVoices numbered songs, each with one video.
std::string fixture_catalog_text() {
  std::string text =
      "# test catalog\n"
      "song|zf|Zoë & The Foxes|Crème Brûlée|3:14\n"
      "video|official|Zoë & The Foxes - Crème Brûlée (Official Video)|3:17|1234567|90|192|stereo|"
      "wrenlo tarvik osprel kestane lunbi pelvar corvan|\n"
      "video|live|ZOË & the foxes - Crème Brûlée (Live) \"encore\"|4:40|999|50|128|mono|tarvik|\n"
      "song|ls|Lost Signal|Nowhere Link|3:30\n"
      "video|official|Lost Signal - Nowhere Link|3:32|10|60|128|stereo|"
      "wrenlo tarvik osprel kestane lunbi pelvar corvan|nolink\n";
  for (int i = 0; i < kManyVoices; ++i) {
    const std::string n = std::to_string(i);
    // The length ends in i % 10, so i = 13 gives "12:03"; the lengths stay valid times however
    // large kManyVoices is.
    text += "song|m" + n + "|Many Voices|Track " + n + "|12:0" + std::to_string(i % 10) + "\n";
    text += "video|official|Many Voices - Track " + n + "|12:0" + std::to_string(i % 10) +
            "|5000|40|128|stereo|wrenlo tarvik osprel kestane lunbi pelvar corvan|\n";
  }
  return text;
}

// Names with "&", accents, letters beyond Latin-1, "?", "/" and "%"; lines flagged for Last.fm,
// listed twice, unlisted; a song Last.fm lists nothing of; two playlists, one empty.
std::string world_catalog_text() {
  return "song|zf|Zoë & The Foxes|Crème Brûlée|3:14\n"
         "video|official|Zoë & The Foxes - Crème Brûlée (Official Video)|3:17|1000|90|192|stereo|"
         "wrenlo tarvik osprel kestane lunbi pelvar corvan|right lastfm twice\n"
         "video|live|Zoë & The Foxes - Crème Brûlée (Live) \"encore\"|4:40|999|50|128|mono|"
         "tarvik corvan|lastfm\n"
         "video|cover|Crème Brûlée - Zoë & The Foxes cover|3:10|50|40|128|stereo|wrenlo|lastfm\n"
         "video|audio|Zoë & The Foxes - Crème Brûlée (Audio)|3:14|50|40|128|stereo|"
         "wrenlo tarvik osprel kestane lunbi pelvar corvan|unlisted\n"
         "song|qa|The Quiet Arcade|Continue?|2:39\n"
         "video|official|The Quiet Arcade - Continue? (Official Video)|2:42|10|90|192|stereo|"
         "corvan|lastfm\n"
         "song|ff|Sunny & Cher Lane|Fifty/Fifty|3:16\n"
         "video|official|Sunny & Cher Lane - Fifty/Fifty (Official Video)|3:19|10|90|192|stereo|"
         "corvan|lastfm\n"
         "song|vm|Vera Moss|100% Rain|-\n"
         "video|official|Vera Moss - 100% Rain (Official Video)|3:28|10|90|192|stereo|corvan|"
         "lastfm\n"
         "song|mv|Мира Волкова|Белые ночи|3:58\n"
         "video|official|Мира Волкова - Белые ночи (Official Video)|4:01|10|95|96|mono|"
         "pelvar corvan|lastfm\n"
         "song|kt|Kōji Tanaka|Sakura Drift|4:44\n"
         "video|official|Kōji Tanaka - Sakura Drift|4:47|10|85|192|stereo|corvan|\n"
         "playlist|PLmix|Mix & Match|zf qa vm mv kt zf\n"
         "playlist|PLnone|Nothing Yet|\n";
}

// The static is built on the first call and shared by every test in the program, so media made by
// one test stays cached for later ones.
const std::string& shared_media_cache() {
  static TempDir dir;  // removed when the program ends
  return dir.path();
}

void WebTest::SetUp() {
  Catalog catalog;
  std::string error;
  // A failed ASSERT here only leaves SetUp, so TearDown must cope with a missing server_.
  ASSERT_TRUE(parse_catalog(catalog_text(), catalog, error)) << error;
  // An empty path means mkdtemp failed in the TempDir constructor.
  ASSERT_FALSE(shared_media_cache().empty());
  ServerOptions options;
  options.media_cache = shared_media_cache();
  server_ = std::make_unique<Server>(
      std::move(catalog),
      [this](const std::string& line) {
        std::lock_guard<std::mutex> lock(log_mutex_);
        log_.push_back(line);
      },
      options);
  // Port 0 lets the system pick a free port; bind returns the port it got, and a value of 0 or
  // less fails the test.
  port_ = server_->bind(0);
  ASSERT_GT(port_, 0);
  // SetUp spins until running() is true so the first request of a test cannot come before the
  // server listens.
  thread_ = std::thread([this] { server_->run(); });
  while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebTest::TearDown() {
  // server_ is null when SetUp failed before building it; the joinable check lets TearDown run a
  // second time after a test has already called it.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

namespace {

httplib::Client client_for(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_url_encode(false);  // send the target exactly as the plug-ins write it
  client.set_read_timeout(60, 0);  // a media file may be made on the first request
  return client;
}

}  // namespace

WebTest::Answer WebTest::get(const std::string& host, const std::string& target,
                             const httplib::Headers& extra) {
  httplib::Client client = client_for(port_);
  httplib::Headers headers = extra;
  headers.emplace("Host", host);
  Answer a;
  // When the request fails, a is left default-constructed, which the tests then see as a wrong
  // status.
  if (auto res = client.Get(target.c_str(), headers)) {
    a = {res->status, res->body, res->get_header_value("Content-Type"), res->headers};
  }
  return a;
}

WebTest::Answer WebTest::head(const std::string& host, const std::string& target,
                              const httplib::Headers& extra) {
  httplib::Client client = client_for(port_);
  httplib::Headers headers = extra;
  headers.emplace("Host", host);
  Answer a;
  if (auto res = client.Head(target.c_str(), headers)) {
    a = {res->status, res->body, res->get_header_value("Content-Type"), res->headers};
  }
  return a;
}

WebTest::Answer WebTest::post(const std::string& host, const std::string& path,
                              const std::string& form, const httplib::Headers& extra) {
  httplib::Client client = client_for(port_);
  httplib::Headers headers = extra;
  headers.emplace("Host", host);
  Answer a;
  // The form string is sent as the body exactly as given, with no escaping added.
  if (auto res = client.Post(path.c_str(), headers, form, "application/x-www-form-urlencoded")) {
    a = {res->status, res->body, res->get_header_value("Content-Type"), res->headers};
  }
  return a;
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  // The next search starts one past the last hit, so overlapping matches count: "aa" in "aaa"
  // counts 2.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Returns the text after the first start up to the next end. A missing start or end gives an empty
// string, so between("x=1;", "x=", ";") is "1", while a missing field and an empty field look the
// same.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  const auto a = text.find(start);
  if (a == std::string::npos) return {};
  const auto b = text.find(end, a + start.size());
  return b == std::string::npos ? std::string() : text.substr(a + start.size(), b - a - start.size());
}

}  // namespace qv::web
