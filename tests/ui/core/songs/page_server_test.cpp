// The page server on a real socket of 127.0.0.1, driven through the main loop: the pages and
// their cache, requests that get nothing, slow, oversized and hostile peers, and the agent's
// messages whatever their pieces.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/net/tcp_server.h"
#include "tests/support/other_user.h"
#include "tests/ui/core/songs/song_desk.h"
#include "ui/core/lastfm/image_decode.h"
#include "ui/core/songs/song_pages.h"

namespace qv::ui::test {
namespace {

using namespace std::chrono_literals;

class PageServerTest : public SongDesk {
 protected:
  void SetUp() override {
    SongDesk::SetUp();
    list({{u"The Lanterns", u"Paper Moon Parade"}});
    open(0);
  }
};

TEST_F(PageServerTest, APageIsBuiltOnceThenSentFromTheEntrysCacheByteForByte) {
  agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
  const std::string first = get("/?topresult=1");
  const Reply reply = split_reply(first);
  EXPECT_EQ(reply.header,
            "HTTP/1.1 200 OK\r\nDate: Wed, 07 Aug 1996 11:15:43 GMT\r\n"
            "Server: Zuzozi Vid Urizev 0.2b\r\nContent-Type: text/html; charset=UTF-16\r\n"
            "Content-Length: " +
                std::to_string(first.size() - reply.header.size()) + "\r\n\r\n");
  EXPECT_NE(reply.body_utf8().find("<title>The Lanterns - Paper Moon Parade</title>"),
            std::string::npos);
  EXPECT_NE(
      reply.body_utf8().find("title=\"http://www.osprel.example/watch/lt01v1os/\">Play Video"),
      std::string::npos);
  EXPECT_EQ(entry(1).page_kind, PageKind::top_result);

  // A rebuilt page would show the new name: the cache answers, on the same connection as on
  // a new one.
  entry(1).artist = u"Somebody Else";
  RawClient again(server.port());
  ASSERT_TRUE(again.send(on_port("GET /?topresult=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n")));
  serve(again);
  EXPECT_EQ(again.received(), first);
  ASSERT_TRUE(again.send(on_port("GET /?topresult=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n")));
  again.take();
  serve(again);
  EXPECT_EQ(again.received(), first + first);
  EXPECT_FALSE(again.closed());  // a reply leaves the connection open
}

TEST_F(PageServerTest, RequestsThatGetNothingHaveTheirConnectionClosed) {
  // Each of them from the program's own browser (its Host), for what it asks alone to count.
  const char* requests[] = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",  // no "?" in the request line
      "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:3050\r\nReferer: "
      "http://127.0.0.1:3050/?loadsong=1\r\n\r\n",
      "POST /?loadsong=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\nContent-Length: 0\r\n\r\n",
      "HEAD /?loadsong=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "get /?loadsong=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "GET /?loadsong=2 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",  // no such entry
      "GET /?loadsong=0 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "GET /?loadsong=-1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "GET /?loadsong=1x HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "GET /?loadsong=&topresult=&songinfo= HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "GET /?play=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "GET /?back HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n",
      "GARBAGE\n\n",
  };
  for (const char* request : requests) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(on_port(request)));
    serve(client);
    EXPECT_TRUE(client.closed()) << request;
    EXPECT_EQ(client.received(), "") << request;
  }
  EXPECT_EQ(entry(1).page_kind, PageKind::none);
}

TEST_F(PageServerTest, TheFirstNonEmptyValueOfTheThreeKeysPicksThePage) {
  agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
  // The template shows in the body: the loading picture, the top-result buttons, the list.
  const struct {
    const char* target;
    PageKind kind;
    bool loading_picture;
    bool buttons;
  } cases[] = {
      {"/?loadsong=1", PageKind::loading, true, false},
      {"/?x=1&topresult=1&loadsong=1", PageKind::loading, true, false},
      {"/?loadsong=&topresult=1", PageKind::top_result, true, true},
      {"/?songinfo=1&loadsong=", PageKind::version_list, false, true},
      // The list is final now: every kind gets its page.
      {"/?loadsong=1", PageKind::loading, false, true},
  };
  for (const auto& c : cases) {
    const std::string body = split_reply(get(c.target)).body_utf8();
    EXPECT_EQ(entry(1).page_kind, c.kind) << c.target;
    EXPECT_EQ(body.find("alt=\"Loading\"") != std::string::npos, c.loading_picture) << c.target;
    EXPECT_EQ(body.find(">Play Video</a>") != std::string::npos, c.buttons) << c.target;
  }
  EXPECT_TRUE(entry(1).versions_copy().final);
}

// Only the program's own browser gets a page: a request that names the page server by another
// name (a name that resolves to this machine), comes from another origin or says it is a
// cross-site or same-site fetch gets nothing and builds nothing, so a page elsewhere can neither
// read a song page nor make an entry's list final. No reply lets another origin read it.
TEST_F(PageServerTest, OnlyTheEmbeddedBrowsersOwnRequestsGetAPage) {
  agent_sends(
      song_message("1", {{"Paper Moon Parade", "http://www.osprel.example/watch/a/", "200"}}));
  const struct {
    const char* headers;
    bool answered;
  } cases[] = {
      // What the embedded browser sends: the program navigates, or a page's own link.
      {"Host: 127.0.0.1:3050\r\n", true},
      {"Host: localhost:3050\r\n", true},
      {"Host: 127.0.0.1:3050\r\nSec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
       "Sec-Fetch-Dest: document\r\nUpgrade-Insecure-Requests: 1\r\n",
       true},
      {"Host: 127.0.0.1:3050\r\nSec-Fetch-Site: same-origin\r\nReferer: "
       "http://127.0.0.1:3050/?loadsong=1\r\n",
       true},
      {"host: 127.0.0.1:3050\r\nORIGIN: http://127.0.0.1:3050\r\nSec-Fetch-Site: SAME-ORIGIN\r\n",
       true},
      {"Host: 127.0.0.1:3050\r\nOrigin: http://localhost:3050\r\n", true},
      // Another origin, in any of the ways a browser says so.
      {"Host: 127.0.0.1:3050\r\nOrigin: http://evil.example\r\n", false},
      {"Host: 127.0.0.1:3050\r\nOrigin: null\r\n", false},
      {"Host: 127.0.0.1:3050\r\nOrigin: http://127.0.0.1:3050.evil.example\r\n", false},
      {"Host: 127.0.0.1:3050\r\nOrigin: https://127.0.0.1:3050\r\n", false},
      {"Host: 127.0.0.1:3050\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: image\r\n", false},
      {"Host: 127.0.0.1:3050\r\nSec-Fetch-Site: same-site\r\n", false},
      {"Host: 127.0.0.1:3050\r\nSec-Fetch-Site: none\r\nSec-Fetch-Site: cross-site\r\n", false},
      // Another name for the server: a rebound name, another port, none at all, two.
      {"Host: rebind.example:3050\r\n", false},
      {"Host: 127.0.0.1.nip.example:3050\r\n", false},
      {"Host: 127.0.0.1:8080\r\n", false},
      {"Host: 127.0.0.1\r\n", false},
      {"", false},
      {"Host: 127.0.0.1:3050\r\nHost: evil.example\r\n", false},
  };
  for (const auto& c : cases) {
    for (const char* target : {"/?songinfo=1", "/?loadsong=1"}) {
      RawClient client(server.port());
      ASSERT_TRUE(client.send(
          on_port(std::string("GET ") + target + " HTTP/1.1\r\n" + c.headers + "\r\n")));
      serve(client);
      const std::string reply = client.received();
      EXPECT_EQ(!reply.empty(), c.answered) << target << " with " << c.headers;
      EXPECT_EQ(reply.find("Access-Control"), std::string::npos) << c.headers;
      if (!c.answered) {
        EXPECT_TRUE(client.closed()) << c.headers;
        // Nothing was built, and the agent may still fill the list.
        EXPECT_EQ(entry(1).page_kind, PageKind::none) << c.headers;
        EXPECT_FALSE(entry(1).versions_copy().final) << c.headers;
      }
    }
    if (c.answered) {
      // The list page was built and made the list final; start over for the next row.
      entry(1).page_kind = PageKind::none;
      entry(1).change_versions([](VersionList& list) {
        list.final = false;
        return true;
      });
    }
  }
}

TEST_F(PageServerTest, ARequestSlowerThan2000msGetsNothingAndHoldsNobodyUp) {
  const auto run_loop_for = [this](std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      cycle();
      std::this_thread::sleep_for(20ms);
    }
  };
  RawClient slow(server.port());
  ASSERT_TRUE(slow.send("GET /?loadsong=1 HTTP/1.1\r\nHost: 127.0.0.1"));
  run_loop_for(1000ms);
  // Meanwhile others are served.
  const std::string page = get("/?loadsong=1");
  ASSERT_FALSE(page.empty());
  run_loop_for(1200ms);
  slow.send(":" + std::to_string(server.port()) + "\r\n\r\n");
  serve(slow);
  EXPECT_EQ(slow.received(), "");
  EXPECT_TRUE(slow.closed());

  // One that comes in pieces within the time is answered.
  RawClient pieces(server.port());
  for (const char* piece : {"GET /?load", "song=1 HTTP/1.1\r\n", "Host: 127.0.0.1:3050\r\n\r\n"}) {
    ASSERT_TRUE(pieces.send(on_port(piece)));
    run_loop_for(300ms);
  }
  pieces.take();
  EXPECT_TRUE(pieces.received() == page);
}

TEST_F(PageServerTest, OversizedRequestsAndMessagesAreDroppedWithTheirConnection) {
  const auto send_while_serving = [this](RawClient& client, const std::string& bytes) {
    std::thread sender([&client, &bytes] { client.send(bytes); });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!client.closed() && std::chrono::steady_clock::now() < until) {
      cycle();
      client.take();
    }
    sender.join();
  };
  RawClient request(server.port());
  send_while_serving(request, "GET /?loadsong=1&" + std::string(PageServer::kLargestRequest, 'a') +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n");
  EXPECT_TRUE(request.closed());
  EXPECT_EQ(request.received(), "");

  std::vector<Sent> many;
  for (int i = 0; i < 12000; ++i) {
    many.push_back({"Paper Moon Parade (a long title that fills the message) " + std::to_string(i),
                    "http://p.example/" + std::to_string(i), "200"});
  }
  RawClient big(server.port());
  const std::string oversized = song_message("1", many);
  ASSERT_GT(oversized.size(), PageServer::kLargestRequest);
  send_while_serving(big, oversized);
  EXPECT_TRUE(big.closed());
  EXPECT_EQ(entry(1).versions_copy().count, 1);

  // Under the ceiling it counts; versions beyond the last slot are dropped.
  many.resize(300);
  agent_sends(song_message("1", many));
  const VersionList versions = entry(1).versions_copy();
  EXPECT_EQ(versions.count, kVersionSlots);
  EXPECT_EQ(versions.slot[99].address, u"http://p.example/98");
}

TEST_F(PageServerTest, MessagesCountWholeWhateverTheirPieces) {
  const std::string info = info_message("1", "http://www.osprel.example/watch/lt01v1os/");
  agent_sends(info.substr(0, 3));
  agent_sends(info.substr(3, 20));
  EXPECT_TRUE(port.navigations.empty());
  agent_sends(info.substr(23));
  EXPECT_EQ(port.navigations,
            std::vector<std::u16string>{on_port(u"http://127.0.0.1:3050/?topresult=1")});
  // Two in one burst.
  agent_sends(song_message("1", {{"A", "http://a.example/", "200"}}) +
              song_message("1", {{"B", "http://b.example/", "201"}}));
  EXPECT_EQ(entry(1).versions_copy().slot[1].title, u"B");
  EXPECT_EQ(port.navigations.size(), 3u);
}

TEST_F(PageServerTest, MalformedMessagesChangeNothing) {
  const std::string messages[] = {
      song_message("2", {{"A", "http://a.example/", "200"}}),  // no such entry
      song_message("1x", {{"A", "http://a.example/", "200"}}),
      song_message("", {{"A", "http://a.example/", "200"}}),
      message("SONG 1.0", "1", "only a key\x01"),  // fewer than two code 1
      "SONG 1.0\x03"
      "1\x03\x07",
      "SONG 1.0\x03\x07",
      info_message("2", "http://a.example/"),
      message("INFO 1.0", "1",
              "0\x03"
              "0\x03"),  // empty payload
      "INFO 1.0\x03"
      "1\x03\x07",  // fields missing
      message("INFO 1.0", "1",
              "0\x03"
              "0\x03one line only\n"),
      message("INFO 1.0", "1",
              "0\x03"
              "0\x03media\n   \n"),
  };
  for (const std::string& m : messages) agent_sends(m);
  const VersionList versions = entry(1).versions_copy();
  EXPECT_EQ(versions.count, 1);
  EXPECT_EQ(versions.top_result().address, u"");
  EXPECT_FALSE(versions.final);
  EXPECT_TRUE(port.navigations.empty());
  EXPECT_FALSE(agent->closed());
}

TEST_F(PageServerTest, HostileTitlesAndAddressesComeOutEscapedAndAreNeverOpened) {
  agent_sends(info_message("1", "javascript:alert(1)"));
  agent_sends(song_message("1", {{"<script>alert(1)</script>!", "http://a.example/", "200"},
                                 {"\"><img src=x onerror=alert(2)>", "JavaScript:alert(2)", "75"},
                                 {"Rock &amp; Roll's", "http://b.example/?a=1&b=<2>", "61"}}));
  const std::string page = split_reply(get("/?songinfo=1")).body_utf8();
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_EQ(page.find("avascript:"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;!</span>"), std::string::npos);
  EXPECT_NE(page.find("\u201C&gt;&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
  EXPECT_NE(page.find("Rock &amp; Roll&#39;s"), std::string::npos);

  for (const char16_t* button :
       {u"http://127.0.0.1:3050/?toplink", u"http://127.0.0.1:3050/?play=2",
        u"http://127.0.0.1:3050/?play=3"}) {
    EXPECT_FALSE(desktop->accept_browser_address(on_port(button)));
  }
  EXPECT_EQ(port.opened_urls, std::vector<std::u16string>{u"http://b.example/?a=1&b=<2>"});
}

// Another account of the machine reaches 127.0.0.1 as easily as the user does: its connections
// are closed before a byte of them is read, so it can neither read a song page nor send the
// agent's messages, and each is noted in the trace. The user's own agent and browser go on.
TEST_F(PageServerTest, AnotherUsersRequestsAndMessagesAreClosedUnreadAndChangeNothing) {
  const auto serve_loop = [this] { cycle(); };
  const std::string tries[] = {
      on_port("GET /?songinfo=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n"),
      info_message("1", "http://evil.example/watch/"),
      song_message("1", {{"INJECTED by another user", "http://evil.example/v/", "200"}}),
  };
  for (const std::string& bytes : tries) {
    const qv::test::Visit visit =
        qv::test::visit_as_other_user(server.port(), bytes, 2000, serve_loop);
    ASSERT_TRUE(visit.ran);
    EXPECT_TRUE(visit.connected);
    EXPECT_TRUE(visit.closed);
    EXPECT_EQ(visit.received, "");
  }
  EXPECT_EQ(entry(1).page_kind, PageKind::none);
  const VersionList versions = entry(1).versions_copy();
  EXPECT_EQ(versions.count, 1);
  EXPECT_EQ(versions.top_result().address, u"");
  EXPECT_FALSE(versions.final);
  EXPECT_TRUE(port.navigations.empty());
  const std::string trace = trace_text();
  size_t noted = 0;
  for (size_t at = trace.find("page-server refused a connection of user 65534");
       at != std::string::npos; at = trace.find("page-server refused", at + 1)) {
    ++noted;
  }
  EXPECT_EQ(noted, 3u) << trace;

  agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
  EXPECT_NE(split_reply(get("/?topresult=1")).body_utf8().find("lt01v1os"), std::string::npos);
}

// At most 64 connections at once, and 4 MB held for all of them together: past that, the
// connection holding most goes first. The server answers on.
TEST_F(PageServerTest, AtMost64ConnectionsAndFourMegabytesHeldForThemAll) {
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (size_t i = 0; i < PageServer::kMostConnections; ++i) {
    crowd.push_back(std::make_unique<RawClient>(server.port()));
  }
  for (int i = 0; i < 20 && server.client_count() < crowd.size(); ++i) cycle();
  EXPECT_EQ(server.client_count(), PageServer::kMostConnections);
  RawClient one_too_many(server.port());
  serve(one_too_many);
  EXPECT_TRUE(one_too_many.closed());
  EXPECT_NE(trace_text().find("page-server refused one connection too many"), std::string::npos);

  // Six unfinished messages of 800 KB each: more room than the server keeps for all.
  const std::string unfinished =
      "SONG 1.0\x03"
      "1\x03" +
      std::string(800'000, 'a');
  for (size_t i = 0; i < 6; ++i) {
    RawClient& sender = *crowd[i];
    std::atomic<bool> sent{false};
    std::thread writer([&sender, &unfinished, &sent] {
      sender.send(unfinished);
      sent = true;
    });
    while (!sent) {
      cycle();
      EXPECT_LE(server.held(), PageServer::kHeldBudget);
    }
    writer.join();
    for (int k = 0; k < 5; ++k) cycle();
    EXPECT_LE(server.held(), PageServer::kHeldBudget);
  }
  size_t closed = 0;
  for (size_t i = 0; i < 6; ++i) {
    crowd[i]->take();
    if (crowd[i]->closed()) ++closed;
  }
  EXPECT_GE(closed, 2u);
  EXPECT_LE(closed, 3u);
  crowd.resize(PageServer::kMostConnections - 8);
  for (int k = 0; k < 5; ++k) cycle();
  EXPECT_FALSE(get("/?loadsong=1").empty());
}

TEST_F(PageServerTest, ASongsCoverComesFromThePageServerAsAPictureItMadeItself) {
  auto picture = std::make_shared<RgbaImage>();
  picture->width = 2;
  picture->height = 1;
  picture->pixels = {255, 0, 0, 255, 0, 0, 255, 128};
  cover = picture;
  list({{u"Marla Quint", u"Velvet Static"}});
  open(0);
  const std::string page = split_reply(get("/?loadsong=2")).body_utf8();
  EXPECT_NE(page.find("url('/?cover=2')"), std::string::npos) << page;
  const std::string reply = get("/?cover=2");
  const size_t head_end = reply.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_NE(reply.substr(0, head_end).find("Content-Type: image/png"), std::string::npos);
  const std::string png = reply.substr(head_end + 4);
  const auto decoded = decode_png({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, picture->pixels);

  // A song without a cover names none, and its cover gets nothing.
  EXPECT_EQ(split_reply(get("/?loadsong=1")).body_utf8().find("/?cover="), std::string::npos);
  EXPECT_EQ(get("/?cover=1"), "");
}

// A connection on which nothing arrives is kept for the idle time alone; one that talks stays.
TEST(PageServerIdleTest, AConnectionThatSaysNothingIsClosedAfterTheIdleTime) {
  PageServer server(std::chrono::milliseconds(300));
  ASSERT_TRUE(server.listen(0));
  server.set_request_handler([](std::u16string_view) { return std::string("ok"); });
  RawClient silent(server.port());
  RawClient talking(server.port());
  const auto until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < until && !silent.closed()) {
    server.serve_ready();
    talking.send("GET /?loadsong=1 HTTP/1.1\r\n\r\n");
    talking.take();
    silent.take();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(silent.closed());
  EXPECT_FALSE(talking.closed());
}

// 3050 when it is free, else any free port: the program of a second user on the machine (or any
// other program on 3050) leaves the first one's server alone and gets a place of its own.
TEST(PageServerPortTest, ThePreferredPortWhenFreeElseAFreeOneElseWhy) {
  net::TcpServer taken;
  ASSERT_TRUE(taken.listen("127.0.0.1", 0));
  PageServer second;
  ASSERT_TRUE(second.listen_on_own_port(taken.port())) << second.error();
  EXPECT_NE(second.port(), taken.port());
  EXPECT_EQ(second.error(), "");

  const uint16_t free_port = second.port();
  PageServer moved;
  ASSERT_FALSE(moved.listen(free_port));  // taken by second
  EXPECT_NE(moved.error().find("127.0.0.1:" + std::to_string(free_port) + ": "), std::string::npos)
      << moved.error();
  EXPECT_FALSE(moved.listening());
}

}  // namespace
}  // namespace qv::ui::test
