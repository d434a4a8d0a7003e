// Opening songs in the main loop: one resolution per song, the page that fits an entry opened
// again, the list-final rule between the central server and the agent, the selected song's
// navigations, and the pages' buttons.
#include <gtest/gtest.h>

#include "tests/ui/core/songs/song_desk.h"
#include "ui/core/songs/song_resolution.h"

namespace qv::ui::test {
namespace {

const std::u16string kLoad = u"http://127.0.0.1:3050/?loadsong=";
const std::u16string kTop = u"http://127.0.0.1:3050/?topresult=";
const std::u16string kList = u"http://127.0.0.1:3050/?songinfo=";

class SongOpenTest : public SongDesk {
 protected:
  void SetUp() override {
    SongDesk::SetUp();
    list({{u"The Lanterns", u"Paper Moon Parade"}, {u"Marla Quint", u"Velvet Static"}});
  }
  std::u16string last_navigation() const {
    return port.navigations.empty() ? u"" : port.navigations.back();
  }
};

TEST_F(SongOpenTest, ASongOpenedAgainStartsNothingAndShowsItsCurrentPage) {
  open(0);
  EXPECT_EQ(resolutions, std::vector<int>{1});
  EXPECT_TRUE(desktop->animation().running());
  EXPECT_TRUE(port.navigations.empty());  // the resolution asks for the loading page

  open(0);
  EXPECT_EQ(resolutions, std::vector<int>{1});
  EXPECT_EQ(last_navigation(), on_port(kLoad) + u"1");
  EXPECT_FALSE(desktop->animation().running());
  EXPECT_TRUE(desktop->browser_shown());

  agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
  EXPECT_EQ(last_navigation(), on_port(kTop) + u"1");
  get("/?topresult=1");
  open(0);
  EXPECT_EQ(last_navigation(), on_port(kTop) + u"1");

  agent_sends(song_message("1", {{"A", "http://a.example/", "200"}}));
  EXPECT_EQ(last_navigation(), on_port(kList) + u"1");
  get("/?songinfo=1");
  open(0);
  EXPECT_EQ(last_navigation(), on_port(kList) + u"1");
  EXPECT_EQ(resolutions, std::vector<int>{1});
}

TEST_F(SongOpenTest, ACentralAnswerMakesTheListFinalAndLaterAgentMessagesChangeNothing) {
  open(0);
  ASSERT_TRUE(store_central_versions(entry(1), {{u"http://c.example/1", u"Known", 201},
                                                {u"http://c.example/2", u"Also known", 75}}));
  channel->navigation.set({on_port(kList) + u"1", 1});
  cycle();
  EXPECT_EQ(last_navigation(), on_port(kList) + u"1");
  const std::string page = get("/?songinfo=1");
  EXPECT_NE(split_reply(page).body_utf8().find(
                ">Also known</span><span class=\"vinfo\"><span class=\"vmark\">Top result</span>"
                "<span class=\"vsite\">C</span><span class=\"vtime\">01:15</span>"),
            std::string::npos)
      << split_reply(page).body_utf8();

  agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
  agent_sends(song_message("1", {{"A", "http://a.example/", "200"}}));
  const VersionList versions = entry(1).versions_copy();
  EXPECT_EQ(versions.top_result().address, u"http://c.example/1");
  EXPECT_EQ(versions.count, 3);
  EXPECT_EQ(versions.slot[1].title, u"Known");
  EXPECT_EQ(port.navigations.size(), 1u);
  EXPECT_EQ(get("/?songinfo=1"), page);
  EXPECT_EQ(get("/?loadsong=1").size(), page.size());  // the list's page for every kind
  EXPECT_FALSE(store_central_versions(entry(1), {{u"http://c.example/3", u"Late", 1}}));
}

TEST_F(SongOpenTest, TheListPageMakesTheListFinalAndTakesVersion1AsTopResultWhenThereIsNone) {
  open(0);
  agent_sends(
      song_message("1", {{"A", "http://a.example/", "200"}, {"B", "http://b.example/", "7"}}));
  get("/?songinfo=1");
  agent_sends(song_message("1", {{"C", "http://c.example/", "200"}}));
  agent_sends(info_message("1", "http://d.example/"));
  const VersionList versions = entry(1).versions_copy();
  EXPECT_TRUE(versions.final);
  EXPECT_EQ(versions.top_result().address, u"http://a.example/");
  EXPECT_EQ(versions.slot[1].title, u"A");
  EXPECT_EQ(versions.count, 3);
}

TEST_F(SongOpenTest, AnInfoForASongNoLongerSelectedKeepsItsTopResultEmptyButStopsTheAnimation) {
  open(0);
  open(1);
  ASSERT_TRUE(desktop->animation().running());
  agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
  EXPECT_EQ(entry(1).versions_copy().top_result().address, u"");
  EXPECT_FALSE(desktop->animation().running());
  EXPECT_TRUE(port.navigations.empty());
  // Its versions still come, and show when the song is opened again.
  agent_sends(song_message("1", {{"A", "http://a.example/", "200"}}));
  EXPECT_TRUE(port.navigations.empty());
  open(0);
  EXPECT_EQ(last_navigation(), on_port(kList) + u"1");
}

TEST_F(SongOpenTest, OnlyTheSelectedSongsNavigationsReachTheBrowser) {
  open(0);
  open(1);
  channel->navigation.set({on_port(kList) + u"1", 1});  // a late answer for the first song
  cycle();
  EXPECT_TRUE(port.navigations.empty());
  channel->navigation.set({on_port(kLoad) + u"2", 2});
  cycle();
  EXPECT_EQ(port.navigations, std::vector<std::u16string>{on_port(kLoad) + u"2"});
}

// Once the user went back to the list, the song's later answers fill its entry but leave the
// browser where it is, until the song is opened again.
TEST_F(SongOpenTest, BackSticksUntilTheSongIsOpenedAgain) {
  open(0);
  channel->navigation.set({on_port(kLoad) + u"1", 1});
  cycle();
  ASSERT_EQ(port.navigations.size(), 1u);
  EXPECT_FALSE(desktop->accept_browser_address(on_port(u"http://127.0.0.1:3050/?back")));
  agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
  agent_sends(song_message("1", {{"A", "http://a.example/", "200"}}));
  channel->navigation.set({on_port(kList) + u"1", 1});  // the central server's answer
  cycle();
  EXPECT_EQ(port.navigations.size(), 1u);
  EXPECT_FALSE(desktop->browser_shown());
  EXPECT_FALSE(port.browser_visible);
  const VersionList versions = entry(1).versions_copy();
  EXPECT_EQ(versions.top_result().address, u"http://www.osprel.example/watch/lt01v1os/");
  EXPECT_EQ(versions.count, 2);
  // A page asked for meanwhile does not bring the browser to the front either.
  get("/?songinfo=1");
  cycle();
  cycle();
  EXPECT_FALSE(port.browser_visible);

  open(1);  // another song: the browser follows it
  EXPECT_TRUE(port.navigations.size() == 1u);
  channel->navigation.set({on_port(kLoad) + u"2", 2});
  cycle();
  EXPECT_EQ(last_navigation(), on_port(kLoad) + u"2");
  open(0);  // the first one again: its page as it is now
  EXPECT_EQ(last_navigation(), on_port(kList) + u"1");
}

// An agent that ended without a video, with nothing from the central server: every address of
// the song gets the no-video page, and the browser shows it at once.
TEST_F(SongOpenTest, ASongWithoutAnyVideoSaysSoWhenItsAgentHasEnded) {
  open(0);
  channel->navigation.set({on_port(kLoad) + u"1", 1});
  cycle();
  ASSERT_EQ(port.navigations.size(), 1u);
  agent_sends(info_message("1", ""));  // the agent's empty answer
  channel->agent_endings.add(1);
  cycle();
  EXPECT_EQ(port.navigations.size(), 1u);  // its messages may still be on the way
  for (int i = 0; i < 15; ++i) cycle();    // 300 ms
  EXPECT_EQ(port.navigations,
            (std::vector<std::u16string>{on_port(kLoad) + u"1", on_port(kLoad) + u"1"}));
  for (const char* address : {"/?loadsong=1", "/?topresult=1", "/?songinfo=1"}) {
    const std::string page = split_reply(get(address)).body_utf8();
    EXPECT_NE(page.find("No video found for this song"), std::string::npos) << address;
    EXPECT_NE(page.find("?back"), std::string::npos) << address;
  }
  EXPECT_FALSE(desktop->animation().running());

  // Versions known to the central server after all: the list replaces it.
  ASSERT_TRUE(store_central_versions(entry(1), {{u"http://c.example/1", u"Known", 201}}));
  channel->navigation.set({on_port(kList) + u"1", 1});
  cycle();
  EXPECT_EQ(last_navigation(), on_port(kList) + u"1");
  EXPECT_NE(split_reply(get("/?loadsong=1")).body_utf8().find(">Known</span>"),
            std::string::npos);

  // An agent that found something, or one of a song not selected, changes no page.
  open(1);
  agent_sends(info_message("2", "http://www.osprel.example/watch/s01v1os/"));
  channel->agent_endings.add(2);
  channel->agent_endings.add(1);
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(split_reply(get("/?topresult=2")).body_utf8().find("No video found"),
            std::string::npos);
}

TEST_F(SongOpenTest, AfterAPageTheBrowserComesToTheFront30msLater) {
  open(0);
  channel->navigation.set({on_port(kLoad) + u"1", 1});
  cycle();
  RawClient browser(server.port());
  ASSERT_TRUE(browser.send(on_port("GET /?loadsong=1 HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n")));
  serve(browser);  // answered in the last cycle
  ASSERT_FALSE(browser.received().empty());
  EXPECT_FALSE(port.browser_visible);
  cycle(20);
  EXPECT_FALSE(port.browser_visible);
  cycle(20);
  EXPECT_TRUE(port.browser_visible);
  EXPECT_EQ(port.calls.back(), "focus browser");

  EXPECT_FALSE(desktop->accept_browser_address(on_port(u"http://127.0.0.1:3050/?back")));
  EXPECT_FALSE(port.browser_visible);
  EXPECT_FALSE(desktop->browser_shown());
  EXPECT_EQ(port.calls.back(), "focus list");
}

TEST_F(SongOpenTest, ThePagesButtonsAreTheProgramsOwnAddresses) {
  const struct {
    const char16_t* url;
    bool selected;
    bool loads;
    const char16_t* opened;  // in the web browser; empty for nothing
  } cases[] = {
      {u"http://127.0.0.1:3050/?toplink", true, false, u"http://www.osprel.example/watch/t/"},
      {u"http://127.0.0.1:3050/?topbuy", true, false,
       u"http://www.shelfmart.example/s?field-keywords=The%20Lanterns%20-%20Paper%20Moon%20Parade"
       u"&campaign=1789&tag=quaverly-20"},
      {u"http://127.0.0.1:3050/?quaverly", true, false,
       u"http://www.quaverly.example/song?artist=The%20Lanterns&title=Paper%20Moon%20Parade"},
      {u"http://127.0.0.1:3050/?quaverly", false, false, u"http://www.quaverly.example/"},
      {u"http://127.0.0.1:3050/?play=2", true, false, u"http://b.example/"},
      {u"http://127.0.0.1:3050/?songinfo=1&x?play=1", true, false, u"http://a.example/"},
      {u"http://127.0.0.1:3050/?play=3", true, false, u""},  // no such version
      {u"http://127.0.0.1:3050/?play=0", true, false, u""},
      {u"http://127.0.0.1:3050/?play=x", true, false, u""},
      {u"http://127.0.0.1:3050/?toplink", false, false, u""},
      {u"http://127.0.0.1:3050/?topbuy", false, false, u""},
      {u"http://127.0.0.1:3050/?play=1", false, false, u""},
      {u"http://127.0.0.1:3050/?backs", true, true, u""},  // compared whole
      {u"http://127.0.0.1:3050/?songinfo=1", true, true, u""},
      {u"http://www.osprel.example/watch/t/", true, true, u""},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.selected) {
      open(0);
      agent_sends(info_message("1", "http://www.osprel.example/watch/t/"));
      agent_sends(
          song_message("1", {{"A", "http://a.example/", "200"}, {"B", "http://b.example/", "9"}}));
    }
    port.opened_urls.clear();
    EXPECT_EQ(desktop->accept_browser_address(on_port(c.url)), c.loads)
        << text::utf16_to_utf8(c.url);
    const std::vector<std::u16string> expected =
        *c.opened ? std::vector<std::u16string>{c.opened} : std::vector<std::u16string>{};
    EXPECT_EQ(port.opened_urls, expected) << text::utf16_to_utf8(c.url);
  }
}

// A program whose page server could not listen says so in the list when a song is opened, and
// starts nothing: no page could show it, nobody could hear its agent.
TEST_F(SongOpenTest, WithoutAPageServerOpeningASongSaysWhyItCannotBeShown) {
  PageServer broken;
  ASSERT_FALSE(broken.listen(server.port()));
  desktop->set_page_server(&broken);
  open(0);
  EXPECT_TRUE(resolutions.empty());
  EXPECT_EQ(port.list_message, u"Songs cannot be shown: " + text::utf8_to_utf16(broken.error()));
  EXPECT_NE(port.list_message.find(u"Address already in use"), std::u16string::npos);
  EXPECT_TRUE(port.navigations.empty());
  desktop->set_page_server(&server);
  open(0);
  EXPECT_EQ(resolutions, std::vector<int>{1});
}

// An agent's control for the tests: counts its stops.
struct CountedAgent : AgentControl {
  void stop() override { ++stops; }
  int stops = 0;
};

// Stop on a loading page ends the agent and shows what is known then: the versions (the list
// final), or a page that says nothing was found before the stop. The agent's end that follows
// changes nothing more.
TEST_F(SongOpenTest, StopEndsTheAgentAndShowsWhatIsKnown) {
  const struct {
    const char* what;
    bool top_result;
    std::u16string shown;
    const char* page_says;
  } cases[] = {
      {"nothing yet", false, kLoad + u"1", "The search was stopped before a video was found."},
      {"a top result", true, kList + u"1", "class=\"version top\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    open(0);
    const auto agent = std::make_shared<CountedAgent>();
    entry(1).change_agent([&](AgentState& state) {
      state.control = agent;
      state.running = true;
    });
    channel->navigation.set({on_port(kLoad) + u"1", 1});
    cycle();
    const std::string loading = split_reply(get("/?loadsong=1")).body_utf8();
    EXPECT_NE(loading.find("href=\"/?stop\""), std::string::npos);
    EXPECT_NE(loading.find("src=\"/?progress=1\""), std::string::npos);
    if (c.top_result) {
      agent_sends(info_message("1", "http://www.osprel.example/watch/lt01v1os/"));
      agent_sends(song_message("1", {{"Official", "http://www.osprel.example/watch/lt01v1os/",
                                      "230"}}));
    }
    EXPECT_FALSE(desktop->accept_browser_address(on_port(u"http://127.0.0.1:3050/?stop")));
    EXPECT_EQ(agent->stops, 1);
    EXPECT_EQ(last_navigation(), on_port(c.shown));
    const size_t navigations = port.navigations.size();
    const std::string page = split_reply(get("/?loadsong=1")).body_utf8();
    EXPECT_NE(page.find(c.page_says), std::string::npos) << page;
    channel->agent_endings.add(1);  // the stopped agent's end
    for (int i = 0; i < 20; ++i) cycle();
    EXPECT_EQ(port.navigations.size(), navigations);
    EXPECT_FALSE(desktop->accept_browser_address(on_port(u"http://127.0.0.1:3050/?stop")));
    EXPECT_EQ(agent->stops, 1);  // once is enough
  }
}

// The loading page's frame says what the agent is doing, asks again every second while it
// works, and never brings the browser forward.
TEST_F(SongOpenTest, TheProgressFrameTellsWhatTheAgentIsDoing) {
  open(0);
  channel->navigation.set({on_port(kLoad) + u"1", 1});
  cycle();
  const struct {
    AgentProgress progress;
    bool running;
    const char* says;
  } cases[] = {
      {{0, 0, 0}, true, "Starting the video finder\u2026"},
      {{0, 4, 0}, true, "0 of 4 sites searched \u00B7 0 candidates checked"},
      {{2, 4, 1}, true, "2 of 4 sites searched \u00B7 1 candidate checked"},
      {{4, 4, 7}, false, "4 of 4 sites searched \u00B7 7 candidates checked"},
  };
  for (const auto& c : cases) {
    entry(1).change_agent([&](AgentState& state) {
      state.progress = c.progress;
      state.running = c.running;
    });
    if (!c.running) {
      channel->agent_endings.add(1);
      for (int i = 0; i < 20; ++i) cycle();
    }
    const std::string frame = split_reply(get("/?progress=1")).body_utf8();
    EXPECT_NE(frame.find(c.says), std::string::npos) << frame;
    EXPECT_EQ(frame.find("http-equiv=\"refresh\"") != std::string::npos, c.running) << frame;
  }
  for (int i = 0; i < 5; ++i) cycle();
  EXPECT_FALSE(port.browser_visible);
}

// An agent that could not be started gets its own page, which says why.
TEST_F(SongOpenTest, AnAgentThatCouldNotStartHasItsOwnPage) {
  open(0);
  entry(1).change_agent([](AgentState& state) { state.failure = u"No such file or directory"; });
  channel->agent_endings.add(1);
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(last_navigation(), on_port(kLoad) + u"1");
  const std::string page = split_reply(get("/?loadsong=1")).body_utf8();
  EXPECT_NE(page.find("The video finder could not be started: No such file or directory"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("No video found"), std::string::npos);
}

// The top result heads the version list, marked, however the agent ordered its versions; the
// page's context menu copies the real address a link stands for.
TEST_F(SongOpenTest, TheTopResultHeadsTheListAndLinksStandForTheirVideos) {
  open(0);
  agent_sends(info_message("1", "http://www.lunbi.example/videos/lt01v1lu/"));
  agent_sends(song_message("1", {{"The Lanterns - Paper Moon Parade (Audio)",
                                  "http://www.osprel.example/watch/lt01v2os/", "232"},
                                 {"The Lanterns - Paper Moon Parade (Audio) HQ",
                                  "http://www.corvan.example/watch?v=lt01v2co", "232"},
                                 {"The Lanterns - Paper Moon Parade (Official Video)",
                                  "http://www.lunbi.example/videos/lt01v1lu/", "235"}}));
  const std::string page = split_reply(get("/?songinfo=1")).body_utf8();
  const size_t official = page.find("(Official Video)</span>");
  const size_t audio = page.find("(Audio)</span>");
  ASSERT_NE(official, std::string::npos);
  ASSERT_NE(audio, std::string::npos);
  EXPECT_LT(official, audio) << page;
  EXPECT_NE(page.find("class=\"version top\" href=\"/?play=3\""),
            std::string::npos)
      << page;
  const struct {
    const char16_t* link;
    const char16_t* video;
  } links[] = {
      {u"http://127.0.0.1:3050/?toplink", u"http://www.lunbi.example/videos/lt01v1lu/"},
      {u"http://127.0.0.1:3050/?play=2", u"http://www.corvan.example/watch?v=lt01v2co"},
      {u"http://127.0.0.1:3050/?play=9", u""},
      {u"http://127.0.0.1:3050/?back", u""},
      {u"http://127.0.0.1:3050/?topbuy", u""},
      {u"http://www.lunbi.example/videos/lt01v1lu/", u""},
  };
  for (const auto& l : links) {
    EXPECT_EQ(desktop->video_address(on_port(l.link)), l.video) << text::utf16_to_utf8(l.link);
  }
}

// A web browser that did not start is told in the page that shows, once.
TEST_F(SongOpenTest, AFailedWebBrowserIsToldInThePage) {
  open(0);
  channel->navigation.set({on_port(kLoad) + u"1", 1});
  cycle();
  get("/?loadsong=1");
  desktop->post({EventKind::web_browser_failed, 0, {}, u"no web browser was found"});
  cycle();
  EXPECT_EQ(last_navigation(), on_port(kLoad) + u"1");
  const std::string told = "The web browser could not be started: no web browser was found";
  EXPECT_NE(split_reply(get("/?loadsong=1")).body_utf8().find(told), std::string::npos);
  entry(1).page_kind = PageKind::none;
  EXPECT_EQ(split_reply(get("/?loadsong=1")).body_utf8().find(told), std::string::npos);
  EXPECT_TRUE(port.messages.empty());
}

}  // namespace
}  // namespace qv::ui::test
