// The real program under Xvfb against the hostile sandbox web: Last.fm, the covers, the sites
// the agent searches and the central server all answer badly (never, endlessly, a byte a
// second, with garbage, cut text or lying lengths). Searching and opening songs go on: the main
// loop keeps its 20 ms cycle (its pace lines in the trace), a good answer after bad ones still
// shows, the page server keeps serving the browser while a crowd of hostile local peers holds
// it, every agent ends, and nothing crashes. Against the forging site (with the central server
// stand-in), a song's titles change no other song, here or at the central server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "central/central_server.h"
#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/agent/staged_data_folder.h"
#include "tests/support/other_user.h"
#include "tests/support/raw_client.h"
#include "tests/ui/desktop/session/song_session.h"

namespace qv::ui::test {

using qv::test::RawClient;
namespace {

constexpr char kSearchTitle[] = "Quaverly - Search";
// A loop held up by the network would miss seconds of cycles; the browser engine's own first
// page costs the loop about 100 ms on this machine. The cycle is 20 ms; the mean leaves room for
// a machine busy with other work (a parallel test run), far below what a held-up loop shows.
constexpr long long kLongestGapMs = 500;
constexpr double kMeanCycleMs = 40;

struct Pace {
  int cycles = 0;
  long long ms = 0;
  long long longest_gap_ms = 0;
};

class HostileDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox.ok());
    ASSERT_TRUE(port_is_free(3050)) << "another program's page server holds 127.0.0.1:3050";
    ASSERT_TRUE(session.start());
    // The agent waits a moment before it starts, so that the loading page is seen for sure.
    ASSERT_TRUE(install_song_folders(session, 400));
    // Every host, Last.fm's and the central server's included, is the hostile web's.
    session.set_environment("QUAVERLY_CONNECT_TO=" + sandbox.connect_to());
  }
  void TearDown() override {
    flooding = false;
    if (flood.joinable()) flood.join();
    session.stop();
    for (int pid : agents_running()) kill(pid, SIGKILL);
    if (!HasFailure() && !std::getenv("QUAVERLY_SHOW_TRACE")) return;
    for (const std::string& line : session.trace_lines()) std::printf("trace: %s\n", line.c_str());
  }

  void launch() {
    ASSERT_TRUE(session.launch());
    ASSERT_FALSE(session.wait_for("search-window painted").empty());
    const XWindow search = session.display().viewable_window(kSearchTitle);
    ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  }
  // Replaces the search box's text with text, typed.
  void search_for(const std::string& text) {
    ASSERT_TRUE(session.keys({"ctrl+a", "BackSpace"}));
    ASSERT_TRUE(session.type(text, 20));
  }
  // Waits for a row whose text ends with song, shown for the search for text (the last one).
  void wait_for_row(const std::string& text, const std::string& song) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      bool searched = false;
      for (const std::string& event : session.events()) {
        if (event.starts_with("search ")) searched = event.ends_with(" " + text);
        if (searched && event.starts_with("row ") && event.ends_with(song)) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "no row for " << song << " from the search for " << text;
  }

  // The agents of this session still running: trawlex processes with the program's
  // environment (its own XDG_DATA_HOME).
  std::set<int> agents_running() {
    const std::string mark = "\n" "XDG_DATA_HOME=" + session.data_home() + "\n";
    return qv::test::processes_where([&mark](const std::filesystem::path& process) {
      std::error_code error;
      if (std::filesystem::read_symlink(process / "exe", error).filename() != "trawlex") {
        return false;
      }
      std::string environ = "\n" + read_file((process / "environ").string());
      std::replace(environ.begin(), environ.end(), '\0', '\n');
      return environ.find(mark) != std::string::npos;
    });
  }

  // Every pace line of the trace since the launch; each printed, and each checked.
  std::vector<Pace> expect_kept_pace() {
    std::vector<Pace> paces;
    const std::regex line(R"(pace (\d+) cycles in (\d+) ms, longest gap (\d+) ms)");
    for (const std::string& event : session.events()) {
      std::smatch m;
      if (!std::regex_match(event, m, line)) continue;
      paces.push_back({std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3])});
      const Pace& pace = paces.back();
      std::printf("[ measured ] %d cycles in %lld ms (%.1f ms each), longest gap %lld ms\n",
                  pace.cycles, pace.ms, double(pace.ms) / pace.cycles, pace.longest_gap_ms);
      EXPECT_LE(pace.longest_gap_ms, kLongestGapMs) << event;
      EXPECT_LE(double(pace.ms) / pace.cycles, kMeanCycleMs) << event;
    }
    return paces;
  }

  // Keeps about `crowd` hostile connections on the page server until flooding ends: binary
  // garbage, agent messages and requests that never end, a message's first bytes and silence.
  // The server drops each after its 2000 ms; a new one takes its place.
  void start_flood(size_t crowd) {
    flooding = true;
    flood = std::thread([this, crowd] {
      std::vector<std::unique_ptr<RawClient>> held;
      unsigned n = 0;
      while (flooding) {
        std::erase_if(held, [](const std::unique_ptr<RawClient>& c) {
          c->take();
          return c->closed();
        });
        while (held.size() < crowd && flooding) {
          auto client = std::make_unique<RawClient>(3050);
          if (!client->connected()) break;
          switch (n++ % 4) {
            case 0: {
              std::string garbage(4000 + n % 3000, '\0');
              for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 131 + n);
              client->send(garbage);
              break;
            }
            case 1:
              client->send("SONG 1.0\x03" "1\x03" "never ends\x01" + std::string(6000, 'x'));
              break;
            case 2:
              client->send("GET /?songinfo=1 HTTP/1.1\r\n" + std::string(5000, 'h'));
              break;
            default:
              client->send("INF");
              break;
          }
          ++flood_connections;
          held.push_back(std::move(client));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }

  qv::test::HostileSandbox sandbox;
  DesktopSession session{sandbox.catalog()};
  std::atomic<bool> flooding{false};
  std::atomic<int> flood_connections{0};
  std::thread flood;
};

TEST_F(HostileDesktopTest, SearchesAnsweredBadlyLeaveTheLoopAtItsPaceAndTheNextGoodOneShows) {
  launch();
  // Each search names how Last.fm answers it; typed a character at a time, so the searches for
  // the partial texts meet the host's own behaviour (its answers cut in the middle).
  for (const char* behaviour : {"silent", "trickle", "endless", "huge", "garbage", "bad-utf8",
                                "open-markers", "redirect-loop", "wrong-length",
                                "short-length"}) {
    search_for(std::string("hostile-") + behaviour + " moon");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    if (std::string(behaviour) == "bad-utf8") session.screenshot("hostile-search-bad-utf8");
  }
  search_for("hostile-normal paper moon");
  wait_for_row("hostile-normal paper moon", "The Lanterns - Paper Moon Parade");
  EXPECT_FALSE(session.screenshot("hostile-search-after").empty());
  // A few seconds more with every bad answer still pending: the loop goes on at its pace.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  ASSERT_EQ(session.wait_for_exit(std::chrono::milliseconds(10)), -1) << "the program ended";
  EXPECT_GE(expect_kept_pace().size(), 3u);
}

TEST_F(HostileDesktopTest, ASongOpensAgainstHostileSitesWhileACrowdHoldsThePageServer) {
  launch();
  search_for("hostile-normal paper moon");
  wait_for_row("hostile-normal paper moon", "The Lanterns - Paper Moon Parade");
  // The user's own peers within the server's bound of 64 connections (a crowd of the user's
  // own beyond it would take every place), and a crowd of another user's beside them, whose
  // every connection is closed as it comes.
  start_flood(40);
  process::PipedProcess strangers;
  ASSERT_TRUE(qv::test::start_crowd_as_other_user(strangers, 3050, 20, 30));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(double_click_first_row(session));
  // The browser gets its pages through the crowd: the loading page, then what the agent found
  // on the sites that still answer.
  ASSERT_FALSE(
      session.wait_for("browser loaded http://127.0.0.1:3050/?loadsong=1", std::chrono::seconds(20))
          .empty());
  EXPECT_FALSE(session.screenshot("hostile-song-loading").empty());
  // The agent ends within its bound with its answer, whatever it is.
  bool seen = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < until) {
    const bool running = !agents_running().empty();
    seen = seen || running;
    if (seen && !running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(seen) << "no agent was seen";
  EXPECT_TRUE(agents_running().empty()) << "the agent still runs";
  const std::string info = session.wait_for("message INFO 1", std::chrono::seconds(1));
  const std::string song = session.wait_for("message SONG 1", std::chrono::seconds(1));
  std::printf("[ measured ] agent: %s / %s\n", info.c_str(), song.c_str());
  if (!info.empty()) {
    EXPECT_FALSE(session.wait_for("browser loaded http://127.0.0.1:3050/?topresult=1",
                                  std::chrono::seconds(10))
                     .empty());
  }
  if (!song.empty()) {
    EXPECT_FALSE(session.wait_for("browser loaded http://127.0.0.1:3050/?songinfo=1",
                                  std::chrono::seconds(10))
                     .empty());
    EXPECT_FALSE(session.screenshot("hostile-song-list").empty());
  }
  // The crowd goes on; the page server still answers whoever asks for a page.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  for (const char* page : {"/?loadsong=1", "/?songinfo=1"}) {
    EXPECT_NE(page_text(fetch_page(page)).find("Paper Moon Parade"), std::string::npos) << page;
  }
  std::this_thread::sleep_for(std::chrono::seconds(4));
  std::printf("[ measured ] %d hostile connections to the page server\n", flood_connections.load());
  EXPECT_GT(session.count("page-server refused a connection of user 65534"), 0u);
  ASSERT_EQ(session.wait_for_exit(std::chrono::milliseconds(10)), -1) << "the program ended";
  EXPECT_GE(expect_kept_pace().size(), 2u);
}

// Last.fm names covers on this machine: its loop-back address, its names, an address of its own
// interfaces, a private one, a number with a final dot. Nothing connects there (the program
// fetches covers through libqinet, which refuses them, and its browser fetches from the page
// server alone); the songs list with the default picture and open with the page's own note.
TEST_F(HostileDesktopTest, CoversNamedOnThisMachineAreFetchedByNobody) {
  launch();
  for (const char* target : {"loopback", "localhost", "dot-localhost", "own-address", "private",
                             "number-dot", "ipv6-loopback"}) {
    const std::string text = std::string("hostile-covers-") + target + " paper moon";
    search_for(text);
    wait_for_row(text, "The Lanterns - Paper Moon Parade");
  }
  ASSERT_TRUE(double_click_first_row(session));
  ASSERT_FALSE(
      session.wait_for("browser loaded http://127.0.0.1:3050/?loadsong=1", std::chrono::seconds(20))
          .empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(session.screenshot("hostile-covers-song").empty());
  EXPECT_EQ(session.count("cover entry"), 0u);  // no cover to serve: none was fetched
  EXPECT_EQ(session.count("browser blocked"), 0u);
  const std::vector<std::string> visits = sandbox.canary().visits();
  EXPECT_TRUE(visits.empty()) << visits.front();
}

// The forging site's titles hold a whole "SONG 1.0" message for another song entry (and shift
// their own versions' fields): opening the song that forges for entry 1 leaves entry 1 as it
// was, the central server gets nothing for any other song, and every message the program read
// was the opened song's own.
TEST_F(HostileDesktopTest, AForgingSiteChangesNoOtherSong) {
  central::SongStore store;
  central::CentralServer central(store, nullptr);
  ASSERT_TRUE(central.start(0, 0));
  session.set_environment("QUAVERLY_CONNECT_TO=" + central.connect_to() + "," +
                          sandbox.connect_to());
  launch();
  search_for("hostile-normal Forgers");
  wait_for_row("hostile-normal Forgers", "The Forgers - Third Message");
  wait_for_row("hostile-normal Forgers", "The Forgers - Second Message");
  // Entry 1 is "Second Message"; entry 2, "Third Message", whose titles forge for entry 1. A
  // search for it alone lists that entry again, in the first row.
  search_for("hostile-normal Forgers Third");
  wait_for_row("hostile-normal Forgers Third", "The Forgers - Third Message");
  EXPECT_FALSE(session.wait_for("row 0 entry 2 ").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(double_click_first_row(session));
  ASSERT_FALSE(session.wait_for("open 2").empty());
  ASSERT_FALSE(session.wait_for("message INFO 2", std::chrono::seconds(60)).empty());
  ASSERT_FALSE(session.wait_for("message SONG 2", std::chrono::seconds(30)).empty());
  ASSERT_FALSE(
      session.wait_for("browser loaded http://127.0.0.1:3050/?songinfo=2", std::chrono::seconds(10))
          .empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(session.screenshot("forged-song-list").empty());
  // Every message the program read named entry 2; none was dropped or stored for entry 1.
  for (const std::string& event : session.events()) {
    if (!event.starts_with("message ")) continue;
    EXPECT_NE(event.find(" 2 "), std::string::npos) << event;
    EXPECT_EQ(event.find("dropped"), std::string::npos) << event;
  }
  // Entry 1 was never opened: its list is still empty, no phishing page in it.
  const std::string other = page_text(fetch_page("/?songinfo=1"));
  EXPECT_NE(other.find("Second Message"), std::string::npos) << other;
  EXPECT_EQ(other.find("<div class=\"version\""), std::string::npos) << other;
  EXPECT_EQ(other.find("phish.example"), std::string::npos);
  // Entry 2's versions are its own videos on corvan, their forged codes made spaces.
  const std::string own = page_text(fetch_page("/?songinfo=2"));
  EXPECT_NE(own.find("href=\"/?play=1\""), std::string::npos) << own;
  EXPECT_EQ(own.find("href=\"javascript"), std::string::npos);
  // The central server knows the opened song, and only it.
  central.stop();
  EXPECT_FALSE(store.versions(u"The Forgers", u"Third Message", 99).empty());
  EXPECT_TRUE(store.versions(u"The Forgers", u"Phish", 99).empty());
  EXPECT_TRUE(store.versions(u"The Forgers", u"Second Message", 99).empty());
  for (const auto& version : store.versions(u"The Forgers", u"Third Message", 99)) {
    EXPECT_TRUE(version.page_url.starts_with(u"http://www.corvan.example/watch?v="));
  }
  // A page elsewhere cannot have the program build or read a page.
  RawClient cross(3050);
  ASSERT_TRUE(
      cross.send("GET /?songinfo=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n"
                 "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  cross.take();
  EXPECT_EQ(cross.received(), "");
  EXPECT_FALSE(session.wait_for("request refused", std::chrono::seconds(2)).empty());

  // Entry 3's official video comes with references in its title that this program's decoding
  // of the agent's titles turns into codes 3 and 7: that version is left out, the others stay.
  const XWindow search = session.display().viewable_window(kSearchTitle);
  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  search_for("hostile-normal Forgers Fourth");
  wait_for_row("hostile-normal Forgers Fourth", "The Forgers - Fourth Message");
  EXPECT_FALSE(session.wait_for("row 0 entry 3 ").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(double_click_first_row(session));
  ASSERT_FALSE(session.wait_for("open 3").empty());
  // The agent found the official video (its top result); the program lists the rest.
  EXPECT_EQ(session.wait_for("message INFO 3", std::chrono::seconds(60)),
            "message INFO 3 top result http://www.corvan.example/watch?v=hostile-forged-twicev1co");
  const std::string song = session.wait_for("message SONG 3", std::chrono::seconds(60));
  ASSERT_FALSE(song.empty());
  const std::string twice = page_text(fetch_page("/?songinfo=3"));
  EXPECT_NE(twice.find("The Forgers - Fourth Message (Audio)"), std::string::npos) << twice;
  EXPECT_EQ(twice.find("Fourth Message\x03"), std::string::npos) << twice;
  EXPECT_EQ(twice.find("(Official Video)</span>"), std::string::npos) << twice;
}

}  // namespace
}  // namespace qv::ui::test
