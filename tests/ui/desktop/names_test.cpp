// Names with "%", "+", "#", "&" and "/" as Last.fm writes them (XML text) through the song list,
// the agent's job, its search of the sites, the pages and the central server, unchanged: each
// decoding step reads its own format once.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "central/central_server.h"
#include "platform/text/encoding.h"
#include "tests/support/sandbox_web.h"
#include "tests/ui/desktop/session/song_session.h"

namespace qv::ui::test {
namespace {

// One line per song (id, artist, title, length), each followed by its videos. The names hold "%",
// "#", "&", "+" and "/". The last title is itself a valid percent escape, so any step that decodes
// twice would change it.
constexpr char kCatalog[] =
    "song|n01|Vera Moss|100% Rain|3:25\n"
    "video|official|Vera Moss - 100% Rain (Official Video)|3:28|27248200|93|192|stereo|"
    "osprel lunbi pelvar corvan|right lastfm\n"
    "video|audio|Vera Moss - 100% Rain (Audio)|3:25|324215|83|256|stereo|osprel lunbi corvan|\n"
    "song|n02|C# & the +Plus Signs|Treble Clef|3:40\n"
    "video|official|C# & the +Plus Signs - Treble Clef (Official Video)|3:42|2724820|91|192|"
    "stereo|osprel lunbi pelvar corvan|right lastfm\n"
    "video|audio|C# & the +Plus Signs - Treble Clef (Audio)|3:40|32421|80|256|stereo|"
    "osprel lunbi corvan|\n"
    "song|n03|Odd Lot|50/50 + 1|2:58\n"
    "video|official|Odd Lot - 50/50 + 1 (Official Video)|3:01|1724820|90|192|stereo|"
    "osprel lunbi pelvar corvan|right lastfm\n"
    "video|audio|Odd Lot - 50/50 + 1 (Audio)|2:58|42421|82|256|stereo|osprel lunbi corvan|\n"
    "song|n04|Hex Ray|%41|3:12\n"
    "video|official|Hex Ray - %41 (Official Video)|3:15|924820|88|192|stereo|"
    "osprel lunbi pelvar corvan|right lastfm\n"
    "video|audio|Hex Ray - %41 (Audio)|3:12|22421|81|256|stereo|osprel lunbi corvan|\n";

// EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
// value. A parse error is reported and the test goes on with what was parsed.
web::Catalog names_catalog() {
  web::Catalog catalog;
  std::string error;
  EXPECT_TRUE(web::parse_catalog(kCatalog, catalog, error)) << error;
  return catalog;
}

// The search restarts one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(NamesTest, NamesWithPercentAndPlusSurviveFromLastFmToTheCentralServer) {
  const web::Catalog catalog = names_catalog();
  qv::test::SandboxServer sandbox(catalog);
  ASSERT_TRUE(sandbox.ok());
  ASSERT_TRUE(port_is_free(3050)) << "another program's page server holds 127.0.0.1:3050";
  DesktopSession session(catalog);
  ASSERT_TRUE(session.start());
  // The central server calls the log callback while the test runs. The mutex keeps those appends
  // apart from the read of central_log near the end.
  std::mutex mutex;
  std::string central_log;
  central::SongStore store;
  central::CentralServer central(store, [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    central_log += line + "\n";
  });
  ASSERT_TRUE(central.start(0, 0));
  ASSERT_TRUE(install_song_folders(session, 0));
  // Last.fm's API is the session's own (it notes what it was asked), the rest the sandbox's.
  std::string lastfm;
  for (const std::string& entry : session.environment()) {
    // 20 is the length of "QUAVERLY_CONNECT_TO=". If the entry appears more than once, the last
    // one wins.
    if (entry.rfind("QUAVERLY_CONNECT_TO=", 0) == 0) lastfm = entry.substr(20);
  }
  // The routes are rebuilt in this order: the session's own Last.fm first, then the central
  // server, then the sandbox for the other sites.
  session.set_environment("QUAVERLY_CONNECT_TO=" + lastfm + "," + central.connect_to() + "," +
                          sandbox.connect_to());
  // ShowTrace prints the program's trace when the test fails or when QUAVERLY_SHOW_TRACE is set.
  // It is declared after session, so it is destroyed first, while the session still exists.
  struct ShowTrace {
    DesktopSession& session;
    ~ShowTrace() {
      if (!::testing::Test::HasFailure() && !std::getenv("QUAVERLY_SHOW_TRACE")) return;
      for (const std::string& line : session.trace_lines())
        std::printf("trace: %s\n", line.c_str());
    }
  } show_trace{session};
  ASSERT_TRUE(session.launch());
  ASSERT_FALSE(session.wait_for("search-window painted").empty());
  const XWindow search = session.display().viewable_window("Quaverly - Search");

  // The queries are typed in lower case. The expected names are UTF-16 because the central store
  // is queried with them.
  const struct {
    const char* typed;
    std::u16string artist;
    std::u16string title;
  } songs[] = {
      {"100% rain", u"Vera Moss", u"100% Rain"},
      {"c# & the +plus", u"C# & the +Plus Signs", u"Treble Clef"},
      {"50/50 + 1", u"Odd Lot", u"50/50 + 1"},
      {"%41", u"Hex Ray", u"%41"},
  };
  for (size_t i = 0; i < std::size(songs); ++i) {
    const auto& s = songs[i];
    const std::string name = text::utf16_to_utf8(s.artist + u" - " + s.title);
    SCOPED_TRACE(name);
    // Songs are opened in order, so the n-th opened gets entry, job and page id n.
    const std::string id = std::to_string(i + 1);
    // Listed as Last.fm names it.
    ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
    ASSERT_TRUE(session.keys({"ctrl+a", "BackSpace"}));
    // Rows from earlier searches are counted first. Passing that count makes wait_for look past
    // them to the first row of this search.
    const size_t rows = session.count("row 0 ");
    ASSERT_TRUE(session.type(s.typed));
    const std::string row = session.wait_for("row 0 ", std::chrono::seconds(10), rows);
    // The row must name this song's entry and end with the whole name exactly as Last.fm gave it,
    // e.g. " C# & the +Plus Signs - Treble Clef".
    ASSERT_EQ(row.rfind("row 0 entry " + id + " ", 0), 0u) << row;
    ASSERT_TRUE(row.ends_with(" " + name)) << row;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(double_click_first_row(session));
    // The agent found the song's official video by its whole name, and the page shows it.
    ASSERT_FALSE(
        session.wait_for("message INFO " + id + " top result ", std::chrono::seconds(30)).empty());
    ASSERT_FALSE(session
                     .wait_for("browser loaded http://127.0.0.1:3050/?songinfo=" + id,
                               std::chrono::seconds(30))
                     .empty());
    const std::string page = page_text(fetch_page("/?songinfo=" + id));
    for (const std::string& shown :
         {"<title>" + name + "</title>", ">" + text::utf16_to_utf8(s.title) + "</h1>",
          "<span class=\"vtitle\">" + name + " (Official Video)</span>"}) {
      // HTML text escapes only "&" here, so "C# & the +Plus Signs" is looked for as "C# &amp; the
      // +Plus Signs". Every other character must appear raw.
      std::string escaped;
      for (char c : shown) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
      EXPECT_NE(page.find(escaped), std::string::npos) << escaped << "\n" << page;
    }
    // Exactly one version is marked as the top result, whatever the name.
    EXPECT_EQ(count_of(page, "<a class=\"version top"), 1u) << page;
    // The central server got the song by its names from the agent.
    const std::vector<central::Version> versions = store.versions(s.artist, s.title, 99);
    // The catalog gives each song an official and an audio video, hence at least two versions.
    EXPECT_GE(versions.size(), 2u);
    EXPECT_TRUE(std::any_of(versions.begin(), versions.end(), [&](const central::Version& v) {
      return v.title == s.artist + u" - " + s.title + u" (Official Video)";
    }));
    ASSERT_TRUE(session.keys({"Escape"}));
    // i earlier "back" lines came from the songs before this one.
    ASSERT_FALSE(session.wait_for("back", std::chrono::seconds(5), i).empty());
  }
  // What the program asked Last.fm and the central server for, names percent-encoded once.
  std::string asked;
  for (const std::string& r : session.requests_with("getInfo")) asked += r + "\n";
  // Each name is percent-encoded exactly once: "100% Rain" becomes "100%25%20Rain", and "%41"
  // becomes "%2541", not left as it is. "/" stays unencoded.
  for (const char* part :
       {"&artist=Vera%20Moss&track=100%25%20Rain",
        "&artist=C%23%20%26%20the%20%2BPlus%20Signs&track=Treble%20Clef",
        "&artist=Odd%20Lot&track=50/50%20%2B%201", "&artist=Hex%20Ray&track=%2541"}) {
    EXPECT_NE(asked.find(part), std::string::npos) << part << "\n" << asked;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The central server's log lines hold the title and the C# artist in the forms checked below.
    EXPECT_NE(central_log.find("&title=100%25%20Rain&"), std::string::npos) << central_log;
    EXPECT_NE(central_log.find("&artist=C%23%20&%20the%20+Plus%20Signs&"), std::string::npos)
        << central_log;
  }

  // The next start: the central server knows the songs and answers with their versions, whose
  // titles come back as the agent sent them.
  session.stop();
  // The store still holds what the first run sent, so this launch gets versions back from the
  // central server instead of building them anew.
  ASSERT_TRUE(session.launch());
  ASSERT_FALSE(session.wait_for("search-window painted").empty());
  for (size_t i = 0; i < std::size(songs); ++i) {
    const auto& s = songs[i];
    const std::string name = text::utf16_to_utf8(s.artist + u" - " + s.title);
    SCOPED_TRACE(std::string("known: ") + name);
    const std::string id = std::to_string(i + 1);
    // The search window's place was taken before the relaunch and is used again here.
    ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
    ASSERT_TRUE(session.keys({"ctrl+a", "BackSpace"}));
    const size_t rows = session.count("row 0 ");
    ASSERT_TRUE(session.type(s.typed));
    ASSERT_FALSE(session.wait_for("row 0 ", std::chrono::seconds(10), rows).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(double_click_first_row(session));
    ASSERT_FALSE(session.wait_for("central versions " + id + " ").empty());
    ASSERT_FALSE(session
                     .wait_for("browser loaded http://127.0.0.1:3050/?songinfo=" + id,
                               std::chrono::seconds(30))
                     .empty());
    std::string official = "<span class=\"vtitle\">" + name + " (Official Video)</span>";
    std::string escaped;
    for (char c : official) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    EXPECT_NE(page_text(fetch_page("/?songinfo=" + id)).find(escaped), std::string::npos);
    ASSERT_TRUE(session.keys({"Escape"}));
    ASSERT_FALSE(session.wait_for("back", std::chrono::seconds(5), i).empty());
  }
  // Locals are destroyed in reverse order, and central, declared after session, would go first.
  // Stopping here ends the program while the central server and sandbox are still up.
  session.stop();
}

}  // namespace
}  // namespace qv::ui::test
