// The hostile sandbox web itself: which behaviour a host and address get, and what each
// behaviour puts on the wire, as a client sees it byte by byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "outside/web/hostile/bad_bodies.h"
#include "outside/web/hostile/behaviours.h"
#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/agent/hostile/raw_client.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using web::hostile::Behaviour;

TEST(HostileBehaviourTest, AKeywordPicksTheBehaviourElseTheHostDoes) {
  const struct {
    const char* host;
    const char* target;
    Behaviour expected;
  } cases[] = {
      {"www.corvan.example", "/watch?v=lt01v1co", Behaviour::normal},
      {"www.corvan.example", "/watch?v=lt01v1co&hostile-trickle", Behaviour::trickle},
      {"www.lunbi.example", "/videos/lt01v1lu/", Behaviour::trickle},
      {"www.pelvar.example", "/video/x.html?HOSTILE-Endless", Behaviour::endless},
      {"www.corvan.example", "/results?q=hostile-wrong-length+The+Lanterns&page=1",
       Behaviour::wrong_length},
      {"www.osprel.example", "/watch/hostile-short-length/", Behaviour::short_length},
      {"www.last.fm", "/music/A/_/B/+videos", Behaviour::huge},
      {"unknown.example", "/", Behaviour::silent},
      // Media behaviours act on media addresses only; a media address is normal without one.
      {"media.corvan.example", "/media/hostile-endless-mediav1co.mp4", Behaviour::endless_media},
      {"www.corvan.example", "/watch?v=hostile-endless-mediav1co", Behaviour::normal},
      {"www.osprel.example", "/media/hostile-not-mediav1os.mp4", Behaviour::not_media},
      {"www.osprel.example", "/media/lt01v1os.mp4", Behaviour::normal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::hostile::behaviour_for(c.host, c.target), c.expected)
        << c.host << c.target;
  }
}

TEST(HostileBehaviourTest, TheRealAnswerIsMadeForTheAddressWithoutItsKeyword) {
  const struct {
    const char* target;
    const char* real;
  } cases[] = {
      {"/video/lt01v1pe.html?hostile-trickle", "/video/lt01v1pe.html"},
      {"/video/lt01v1pe.html?hostile-trickle.html", "/video/lt01v1pe.html?.html"},
      {"/results?q=hostile-silent+The+Lanterns&page=1", "/results?q=The+Lanterns&page=1"},
      {"/suche/hostile-garbage+A/x/?search=hostile-garbage+A", "/suche/A/x/?search=A"},
      {"/watch?v=lt01v1co&hostile-endless", "/watch?v=lt01v1co"},
      {"/media/hostile-endless-mediav1co.mp4", "/media/hostile-endless-mediav1co.mp4"},
      {"/?hostile-huge", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::hostile::real_target(c.target), c.real);
}

TEST(HostileBodiesTest, TheBadBodiesAreBadTheSameWayEveryTime) {
  const std::string page = "<p title=\"K\xC3\xA4se\">Caf\xC3\xA9 \xE2\x82\xAC</p>" +
                           std::string(400, 'x') + "<a href=\"/y\">y</a>";
  const std::string cut = web::hostile::cut_utf8(page);
  EXPECT_EQ(cut.find("\xC3\xA4"), std::string::npos);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xF0\x9F\x8E");
  EXPECT_EQ(cut, web::hostile::cut_utf8(page));
  const std::string open = web::hostile::open_markers(page);
  EXPECT_EQ(page.rfind(open, 0), 0u);
  EXPECT_GE(open.size(), page.size() / 2);
  EXPECT_NE(std::string("\"'>").find(open.back()), std::string::npos);
  EXPECT_EQ(web::hostile::garbage("a/b", 1000), web::hostile::garbage("a/b", 1000));
  EXPECT_NE(web::hostile::garbage("a/b", 1000), web::hostile::garbage("a/c", 1000));
  EXPECT_EQ(web::hostile::repeated("abc", 7), "abcabca");
}

class HostileWebTest : public ::testing::Test {
 protected:
  test::RawReply ask(const std::string& host, const std::string& target,
                     std::chrono::milliseconds budget = 3000ms, size_t max_bytes = 64 << 20) {
    return test::raw_exchange(web.port(), host, target, budget, max_bytes);
  }
  test::HostileSandbox web;
};

TEST_F(HostileWebTest, EachBehaviourPutsWhatItsNameSaysOnTheWire) {
  const test::RawReply real = ask("www.corvan.example", "/watch?v=lt01v1co");
  ASSERT_TRUE(real.closed);
  ASSERT_EQ(real.bytes.rfind("HTTP/1.1 200", 0), 0u) << real.head();
  ASSERT_NE(real.body().find("streamMap"), std::string::npos);
  EXPECT_EQ(real.header("Content-Length"), std::to_string(real.body().size()));
  const std::string page = real.body();

  const struct {
    const char* target;
    std::chrono::milliseconds budget;
    size_t max_bytes;
    std::function<void(const test::RawReply&)> check;
  } cases[] = {
      {"/watch?v=lt01v1co&hostile-endless", 2000ms, 8 << 20,
       [&](const test::RawReply& r) {
         EXPECT_FALSE(r.closed);
         EXPECT_EQ(r.header("Content-Length"), "");
         EXPECT_EQ(r.body().rfind(page + page, 0), 0u);
       }},
      {"/watch?v=lt01v1co&hostile-silent", 1500ms, 64 << 20,
       [](const test::RawReply& r) {
         EXPECT_FALSE(r.closed);
         EXPECT_TRUE(r.bytes.empty());
       }},
      {"/watch?v=lt01v1co&hostile-trickle", 2500ms, 64 << 20,
       [&](const test::RawReply& r) {
         EXPECT_FALSE(r.closed);
         EXPECT_GE(r.body().size(), 2u);
         EXPECT_LE(r.body().size(), 4u);
         EXPECT_EQ(page.rfind(r.body(), 0), 0u);
       }},
      {"/watch?v=lt01v1co&hostile-wrong-length", 3000ms, 64 << 20,
       [&](const test::RawReply& r) {
         EXPECT_TRUE(r.closed);
         EXPECT_EQ(r.body(), page);
         EXPECT_EQ(r.header("Content-Length"), std::to_string(page.size() * 2 + 1000));
       }},
      {"/watch?v=lt01v1co&hostile-short-length", 3000ms, 64 << 20,
       [&](const test::RawReply& r) {
         EXPECT_EQ(r.body(), page);
         EXPECT_EQ(r.header("Content-Length"), std::to_string(page.size() / 2));
       }},
      {"/watch?v=lt01v1co&hostile-redirect-loop", 3000ms, 64 << 20,
       [](const test::RawReply& r) {
         EXPECT_EQ(r.bytes.rfind("HTTP/1.1 302", 0), 0u);
         EXPECT_EQ(r.header("Location"),
                   "http://www.corvan.example/watch?v=lt01v1co&hostile-redirect-loop");
       }},
      {"/watch?v=lt01v1co&hostile-huge", 3000ms, 1 << 20,
       [&](const test::RawReply& r) {
         EXPECT_EQ(r.header("Content-Length"), std::to_string(web::hostile::kHugeBytes));
         EXPECT_EQ(r.body().rfind(page + page, 0), 0u);
       }},
      {"/watch?v=lt01v1co&hostile-garbage", 3000ms, 64 << 20,
       [](const test::RawReply& r) {
         EXPECT_TRUE(r.closed);
         EXPECT_EQ(r.body().size(), web::hostile::kGarbageBytes);
       }},
      {"/watch?v=lt01v1co&hostile-bad-utf8", 3000ms, 64 << 20,
       [&](const test::RawReply& r) { EXPECT_EQ(r.body(), web::hostile::cut_utf8(page)); }},
      {"/watch?v=lt01v1co&hostile-open-markers", 3000ms, 64 << 20,
       [&](const test::RawReply& r) { EXPECT_EQ(r.body(), web::hostile::open_markers(page)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    c.check(ask("www.corvan.example", c.target, c.budget, c.max_bytes));
  }
  // The same address, the same bytes.
  EXPECT_EQ(ask("www.corvan.example", "/x?hostile-garbage").bytes,
            ask("www.corvan.example", "/x?hostile-garbage").bytes);
}

TEST_F(HostileWebTest, MediaThatIsNoMediaAndMediaThatNeverEnds) {
  const test::RawReply no_media = ask("media.corvan.example", "/media/hostile-not-mediav1co.mp4");
  EXPECT_EQ(no_media.header("Content-Type"), "video/mp4");
  EXPECT_EQ(no_media.body().rfind("<html>", 0), 0u);

  const test::RawReply endless = ask("media.corvan.example",
                                     "/media/hostile-endless-mediav1co.mp4", 2500ms);
  EXPECT_FALSE(endless.closed);
  const std::string body = endless.body();
  ASSERT_GE(body.size(), web::hostile::flv_start().size() + 1);
  EXPECT_LE(body.size(), web::hostile::flv_start().size() + 3);
  EXPECT_EQ(body.rfind(web::hostile::flv_start(), 0), 0u);
  // The pages of such a video work.
  const test::RawReply page = ask("www.corvan.example", "/watch?v=hostile-endless-mediav1co");
  EXPECT_NE(page.body().find("/media/hostile-endless-mediav1co.mp4"), std::string::npos);
}

TEST(HostileFrontTest, StoppingEndsEveryAnswerThatWouldNeverEnd) {
  std::unique_ptr<test::HostileSandbox> web = std::make_unique<test::HostileSandbox>();
  ASSERT_TRUE(web->ok());
  const int port = web->port();
  std::vector<std::thread> clients;
  std::vector<test::RawReply> replies(3);
  const char* targets[] = {"/?hostile-silent", "/watch?v=lt01v1co&hostile-trickle",
                           "/watch?v=lt01v1co&hostile-endless"};
  for (size_t i = 0; i < 3; ++i) {
    clients.emplace_back([&, i] {
      replies[i] = test::raw_exchange(port, "www.corvan.example", targets[i], 20s, 1 << 30);
    });
  }
  std::this_thread::sleep_for(1500ms);
  const auto start = std::chrono::steady_clock::now();
  web.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  for (std::thread& client : clients) client.join();
  for (const test::RawReply& reply : replies) EXPECT_TRUE(reply.closed);
}

}  // namespace
}  // namespace qv
