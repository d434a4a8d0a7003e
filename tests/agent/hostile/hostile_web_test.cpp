// The hostile sandbox web itself: which behaviour a host and address get, and what each
// behaviour puts on the wire, as a client sees it byte by byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/agent/hostile/raw_client.h"
#include "testworld/web/hostile/bad_bodies.h"
#include "testworld/web/hostile/behaviours.h"
#include "testworld/web/lastfm/lastfm_api.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using web::hostile::Behaviour;

// Each case maps a host and a request target to the behaviour behaviour_for picks. A keyword in
// the target wins, whatever its case ("HOSTILE-Endless"). Without a keyword, some hosts have a
// behaviour of their own: lunbi trickles, last.fm is huge, an unknown host is silent. Media
// behaviours and redirects act only on the kind of address they belong to.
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
      // The forging site's and the local targets' songs answer normally on every host...
      {"www.corvan.example", "/watch?v=hostile-forged-referencesv1co", Behaviour::normal},
      {"www.pelvar.example", "/video/hostile-media-loopbackv1pe.html", Behaviour::normal},
      {"www.pelvar.example", "/video/hostile-page-dot-localhostv1pe.html", Behaviour::normal},
      // ...but their redirects: media ones on media addresses, page ones on the rest.
      {"media.pelvar.example", "/media/hostile-redirect-media-filev1pe.mp4",
       Behaviour::redirect_local},
      {"www.pelvar.example", "/video/hostile-redirect-media-filev1pe.html", Behaviour::normal},
      {"www.pelvar.example", "/video/hostile-redirect-page-ipv6-loopbackv1pe.html",
       Behaviour::redirect_local},
      {"media.pelvar.example", "/media/hostile-redirect-page-ipv6-loopbackv1pe.mp4",
       Behaviour::normal},
      {"media.pelvar.example", "/media/hostile-hls-file.m3u8", Behaviour::local_playlist},
      {"ws.audioscrobbler.com", "/2.0/?method=track.search&track=hostile-covers-own-address+moon",
       Behaviour::local_covers},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::hostile::behaviour_for(c.host, c.target), c.expected)
        << c.host << c.target;
  }
}

// real_target removes the keyword and the character joining it, so the real sandbox answers the
// plain address. "?hostile-trickle.html" leaves "?.html", "hostile-garbage+" goes from both path
// and query, and "hostile-normal%20" takes its encoded space with it. A keyword that is part of a
// video id is kept.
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
      // Video ids that carry a keyword stay whole.
      {"/watch?v=hostile-forged-escapesv2co", "/watch?v=hostile-forged-escapesv2co"},
      {"/video/hostile-redirect-page-privatev1pe.html",
       "/video/hostile-redirect-page-privatev1pe.html"},
      {"/videos/hostile-normal%20Canary%20Birds/", "/videos/Canary%20Birds/"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::hostile::real_target(c.target), c.real);
}

TEST(HostileBodiesTest, TheBadBodiesAreBadTheSameWayEveryTime) {
  const std::string page = "<p title=\"K\xC3\xA4se\">Caf\xC3\xA9 \xE2\x82\xAC</p>" +
                           std::string(400, 'x') + "<a href=\"/y\">y</a>";
  // No whole "ä" may be left, and the body must end on three bytes of a four-byte sequence (F0 9F
  // 8E), so it stops mid-character. Cutting the same page again gives the same bytes.
  const std::string cut = web::hostile::cut_utf8(page);
  EXPECT_EQ(cut.find("\xC3\xA4"), std::string::npos);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xF0\x9F\x8E");
  EXPECT_EQ(cut, web::hostile::cut_utf8(page));
  // The open-markers body is a prefix of the page, at least half its length, ending on a quote or
  // '>'.
  const std::string open = web::hostile::open_markers(page);
  EXPECT_EQ(page.rfind(open, 0), 0u);
  EXPECT_GE(open.size(), page.size() / 2);
  EXPECT_NE(std::string("\"'>").find(open.back()), std::string::npos);
  // garbage depends only on its text and length: the same pair repeats, and "a/b" against "a/c"
  // differs.
  EXPECT_EQ(web::hostile::garbage("a/b", 1000), web::hostile::garbage("a/b", 1000));
  EXPECT_NE(web::hostile::garbage("a/b", 1000), web::hostile::garbage("a/c", 1000));
  // repeated fills to an exact length, cutting the last copy short: "abc" to 7 gives "abcabca".
  EXPECT_EQ(web::hostile::repeated("abc", 7), "abcabca");
  // Every image element's content is replaced with the given address, the empty one too.
  EXPECT_EQ(web::hostile::with_pictures_at("<t><image size=\"small\">http://a/1.png</image>"
                                           "<image size=\"medium\"></image></t>",
                                           "http://127.0.0.1:9/c"),
            "<t><image size=\"small\">http://127.0.0.1:9/c</image>"
            "<image size=\"medium\">http://127.0.0.1:9/c</image></t>");
}

class HostileWebTest : public ::testing::Test {
 protected:
  // A raw request to the front's port. The budget is what ends answers that never close (closed
  // then stays false), and max_bytes caps what is kept. The defaults are 3 s and 64 MiB.
  test::RawReply ask(const std::string& host, const std::string& target,
                     std::chrono::milliseconds budget = 3000ms, size_t max_bytes = 64 << 20) {
    return test::raw_exchange(web.port(), host, target, budget, max_bytes);
  }
  test::HostileSandbox web;
};

TEST_F(HostileWebTest, EachBehaviourPutsWhatItsNameSaysOnTheWire) {
  // The normal page, complete and with a matching Content-Length, becomes `page`, the reference
  // every behaviour below is compared with.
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
         // The connection is still open when the 2 s budget runs out, no length is announced, and
         // the body begins with the page twice, so it repeats the page.
         EXPECT_FALSE(r.closed);
         EXPECT_EQ(r.header("Content-Length"), "");
         EXPECT_EQ(r.body().rfind(page + page, 0), 0u);
       }},
      {"/watch?v=lt01v1co&hostile-silent", 1500ms, 64 << 20,
       [](const test::RawReply& r) {
         // Within 1.5 s not a single byte arrives, and the connection stays open.
         EXPECT_FALSE(r.closed);
         EXPECT_TRUE(r.bytes.empty());
       }},
      {"/watch?v=lt01v1co&hostile-trickle", 2500ms, 64 << 20,
       [&](const test::RawReply& r) {
         EXPECT_FALSE(r.closed);
         // In 2.5 s only 2 to 4 bytes arrive, and they are the page's first bytes in order.
         EXPECT_GE(r.body().size(), 2u);
         EXPECT_LE(r.body().size(), 4u);
         EXPECT_EQ(page.rfind(r.body(), 0), 0u);
       }},
      {"/watch?v=lt01v1co&hostile-wrong-length", 3000ms, 64 << 20,
       [&](const test::RawReply& r) {
         // The whole page is sent and the connection closed, but the header claims twice the size
         // plus 1000. For a 5000-byte page that is 11000, so a reader trusting it waits for bytes
         // that never come.
         EXPECT_TRUE(r.closed);
         EXPECT_EQ(r.body(), page);
         EXPECT_EQ(r.header("Content-Length"), std::to_string(page.size() * 2 + 1000));
       }},
      {"/watch?v=lt01v1co&hostile-short-length", 3000ms, 64 << 20,
       [&](const test::RawReply& r) {
         // The header announces half the page and the full page follows. A 5001-byte page
         // announces 2500, by integer division.
         EXPECT_EQ(r.body(), page);
         EXPECT_EQ(r.header("Content-Length"), std::to_string(page.size() / 2));
       }},
      {"/watch?v=lt01v1co&hostile-redirect-loop", 3000ms, 64 << 20,
       [](const test::RawReply& r) {
         EXPECT_EQ(r.bytes.rfind("HTTP/1.1 302", 0), 0u);
         // The 302 leads to the very same address, so following it never ends.
         EXPECT_EQ(r.header("Location"),
                   "http://www.corvan.example/watch?v=lt01v1co&hostile-redirect-loop");
       }},
      {"/watch?v=lt01v1co&hostile-huge", 3000ms, 1 << 20,
       [&](const test::RawReply& r) {
         // kHugeBytes is announced while the client keeps only 1 MiB. What it gets begins with the
         // page twice.
         EXPECT_EQ(r.header("Content-Length"), std::to_string(web::hostile::kHugeBytes));
         EXPECT_EQ(r.body().rfind(page + page, 0), 0u);
       }},
      {"/watch?v=lt01v1co&hostile-garbage", 3000ms, 64 << 20,
       [](const test::RawReply& r) {
         // Exactly kGarbageBytes arrive, and then the connection closes.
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
  // It is labelled video/mp4 but carries an HTML page.
  const test::RawReply no_media = ask("media.corvan.example", "/media/hostile-not-mediav1co.mp4");
  EXPECT_EQ(no_media.header("Content-Type"), "video/mp4");
  EXPECT_EQ(no_media.body().rfind("<html>", 0), 0u);

  const test::RawReply endless = ask("media.corvan.example",
                                     "/media/hostile-endless-mediav1co.mp4", 2500ms);
  EXPECT_FALSE(endless.closed);
  const std::string body = endless.body();
  // Within 2.5 s the endless media sends flv_start and then only 1 to 3 further bytes, without
  // closing.
  ASSERT_GE(body.size(), web::hostile::flv_start().size() + 1);
  EXPECT_LE(body.size(), web::hostile::flv_start().size() + 3);
  EXPECT_EQ(body.rfind(web::hostile::flv_start(), 0), 0u);
  // The pages of such a video work.
  const test::RawReply page = ask("www.corvan.example", "/watch?v=hostile-endless-mediav1co");
  // The video's page still names the endless media address, so a client reaches it through a
  // normal page.
  EXPECT_NE(page.body().find("/media/hostile-endless-mediav1co.mp4"), std::string::npos);
}

// The forging site's titles carry the codes as numeric references or percent escapes; the
// local targets' pages name the targets, and their redirects and playlists point at them.
TEST_F(HostileWebTest, TheForgingSiteAndTheLocalTargets) {
  const test::RawReply search = ask("www.corvan.example", "/results?q=Forgers%20Message&page=1");
  // Control codes 3 and 7 sit in the titles as numeric references, HTML-escaped once more in the
  // listing (&amp;#3;), and elsewhere as %03 and %07 escapes.
  EXPECT_NE(search.body().find("hostile-forged-referencesv1co|The Forgers - Second Message&amp;#3;"
                               "&amp;#7;SONG 1.0&amp;#3;2&amp;#3;"),
            std::string::npos)
      << search.body();
  EXPECT_NE(search.body().find("Third Message%03%07SONG 1.0%031%03"), std::string::npos);

  const web::hostile::CanaryPlace& canary = web.canary().place();
  const std::string loopback = "http://127.0.0.1:" + std::to_string(canary.port);
  const test::RawReply media_page = ask("www.pelvar.example", "/video/hostile-media-filev1pe.html");
  // pelvar writes its media address JSON-escaped.
  std::string escaped_file = "file://" + canary.file;
  for (size_t at = 0; (at = escaped_file.find('/', at)) != std::string::npos; at += 2) {
    escaped_file.insert(at, "\\");
  }
  EXPECT_NE(media_page.body().find(escaped_file), std::string::npos) << media_page.body();
  const test::RawReply listing =
      ask("www.pelvar.example",
          "/videos/hostile-normal%20Canary%20Birds%20Page%20Loopback?sort=1&page=1");
  EXPECT_NE(listing.body().find("\"linkUrl\":\"http:\\/\\/127.0.0.1:"), std::string::npos)
      << listing.body();

  // Each local-target redirect is a 302 whose Location is exactly the target. The targets are the
  // loopback canary, its file, localhost, a tcp address with "?listen" on listen_port, 0x7f000001
  // with a final dot, and this machine's own address and port.
  const struct {
    const char* host;
    std::string target;
    std::string location;
  } redirects[] = {
      {"media.pelvar.example", "/media/hostile-redirect-media-loopbackv1pe.mp4",
       loopback + "/canary/loopback.mp4"},
      {"media.pelvar.example", "/media/hostile-redirect-media-filev1pe.mp4",
       "file://" + canary.file},
      {"www.pelvar.example", "/video/hostile-redirect-page-localhostv1pe.html",
       "http://localhost:" + std::to_string(canary.port) + "/canary/localhost.mp4"},
      {"www.pelvar.example", "/video/hostile-redirect-page-listenv1pe.html",
       "tcp://127.0.0.1:" + std::to_string(canary.listen_port) + "?listen"},
      {"media.pelvar.example", "/media/hostile-redirect-media-number-dotv1pe.mp4",
       "http://0x7f000001.:" + std::to_string(canary.port) + "/canary/number-dot.mp4"},
      {"media.pelvar.example", "/media/hostile-redirect-media-own-addressv1pe.mp4",
       "http://" + canary.own_address + ":" + std::to_string(canary.own_port) +
           "/canary/own-address.mp4"},
  };
  for (const auto& r : redirects) {
    const test::RawReply reply = ask(r.host, r.target);
    EXPECT_EQ(reply.bytes.rfind("HTTP/1.1 302", 0), 0u) << r.target;
    EXPECT_EQ(reply.header("Location"), r.location) << r.target;
  }
  const test::RawReply playlist = ask("media.pelvar.example", "/media/hostile-hls-loopback.m3u8");
  // A well-formed HLS playlist whose segment line is the canary on loopback.
  EXPECT_EQ(playlist.body().rfind("#EXTM3U\n", 0), 0u);
  EXPECT_NE(playlist.body().find("\n" + loopback + "/canary/segment.ts\n"), std::string::npos);
  // A Last.fm search whose covers are a local target, the keyword out of the search.
  const test::RawReply covers =
      ask("ws.audioscrobbler.com",
          "/2.0/?method=track.search&track=hostile-covers-loopback%20paper%20moon&api_key=" +
              std::string(web::kLastFmApiKey));
  // With the keyword and its %20 gone from the search, "paper moon" finds the real track. Its
  // images carry the loopback canary address, and no "/serve/" address is left, so every picture
  // was replaced.
  EXPECT_NE(covers.body().find("<name>Paper Moon Parade</name>"), std::string::npos)
      << covers.body();
  EXPECT_NE(covers.body().find("\">" + loopback + "/canary/loopback.mp4</image>"),
            std::string::npos)
      << covers.body();
  EXPECT_EQ(covers.body().find("/serve/"), std::string::npos);
  // Nothing here went near the canary itself.
  EXPECT_TRUE(web.canary().visits().empty());
}

// Three clients hold answers that never end on their own: silent, trickle and endless. Resetting
// the sandbox must take under 5 s, and each client must then see its connection closed, long
// before its 20 s budget.
TEST(HostileFrontTest, StoppingEndsEveryAnswerThatWouldNeverEnd) {
  std::unique_ptr<test::HostileSandbox> web = std::make_unique<test::HostileSandbox>();
  ASSERT_TRUE(web->ok());
  const int port = web->port();
  std::vector<std::thread> clients;
  std::vector<test::RawReply> replies(3);
  const char* targets[] = {"/?hostile-silent", "/watch?v=lt01v1co&hostile-trickle",
                           "/watch?v=lt01v1co&hostile-endless"};
  for (size_t i = 0; i < 3; ++i) {
    // replies is sized before the threads start and each thread captures its own i, so each one
    // writes only its own element.
    clients.emplace_back([&, i] {
      replies[i] = test::raw_exchange(port, "www.corvan.example", targets[i], 20s, 1 << 30);
    });
  }
  // Long enough for every answer to have begun, short enough that the endless one (at full
  // speed on loopback) stays below the client's 1 GiB.
  std::this_thread::sleep_for(500ms);
  const auto start = std::chrono::steady_clock::now();
  // The reset runs the sandbox's destructor, which stops the front and joins its thread while the
  // clients are still reading.
  web.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The clients are joined before their replies are read, since each thread writes its reply.
  for (std::thread& client : clients) client.join();
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_TRUE(replies[i].closed) << targets[i] << ": " << replies[i].bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace qv
