// site-search as a user runs it: the search text on the command line, or typed into the
// plug-in's search window on a private display (xdotool types and clicks); the hits printed as
// they come; Ctrl-C stopping the search through its kill list.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "tests/testworld/site_search/site_search_run.h"
#include "tests/plugins/window/virtual_display.h"
#include "tests/support/local_http_server.h"

namespace qv::site_search::testing {
namespace {

const std::string kTarvik = QUAVERLY_STAGE_DIR "/plugins/tarvik.so";

// One hit, then an item without a link.
const char kTarvikPage[] =
    "<div class='sCenter vViews'><a href='/video/101.html' class='vLink' "
    "title='Rock &amp; Roll'><img src='http://img.tarvik.example/101.jpg'></a>\n"
    "<span id='vc101'>12.345</span> L&auml;nge: 3:45<br>\n"
    "<div class='rating'><img class='m_star_red'></div>\n"
    "<div class='sCenter vViews'><span class='vLink' title='Lost'></span>\n";
const char kNoHits[] = "<html><body>Keine Treffer</body></html>";

// A tarvik site on 127.0.0.1 answering the n-th request with the n-th page (the last one again
// once they run out), keeping the requests' targets.
class TarvikSite {
 public:
  explicit TarvikSite(std::vector<std::string> pages) : pages_(std::move(pages)) {
    server_.routes().Get(".*", [this](const httplib::Request& request, httplib::Response& reply) {
      std::lock_guard lock(mutex_);
      asked_.push_back(request.target);
      reply.set_content(pages_[std::min(asked_.size(), pages_.size()) - 1], "text/html");
    });
    route_ = "QUAVERLY_CONNECT_TO=::127.0.0.1:" + std::to_string(server_.start());
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  const std::string& route() const { return route_; }

 private:
  std::vector<std::string> pages_;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
  qv::test::LocalHttpServer server_;
  std::string route_;
};

class SiteSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(qv::testing::use_virtual_display()); }
};

TEST_F(SiteSearchTest, PrintsEachHitOfTheTextGivenOnTheCommandLine) {
  TarvikSite site({kTarvikPage, kNoHits});
  SiteSearch run;
  // No display: with a text given, no window is needed.
  run.start({kTarvik, "Daft & Punk"}, {site.route(), "DISPLAY="});
  EXPECT_EQ(run.finish(), 0) << run.all();
  EXPECT_TRUE(run.printed("Searching tarvik for \"Daft & Punk\"")) << run.all();
  EXPECT_TRUE(run.printed("Rock & Roll")) << run.all();
  EXPECT_TRUE(run.printed("    3:45, 12345 views, http://www.tarvik.example/video/101.html"))
      << run.all();
  EXPECT_TRUE(run.printed("(the site gave a hit without a page address)")) << run.all();
  EXPECT_TRUE(run.printed("1 hit.")) << run.all();
  ASSERT_FALSE(site.asked().empty());
  EXPECT_EQ(site.asked().front(),
            "/news.php?lpage=1&rubrik=uoijv&searchWord=Daft+%26+Punk"
            "&searchChannel=&searchOrder=");
}

// What the user does in the window (after typing the text), and what the search then asks.
struct WindowCase {
  const char* name;
  std::vector<std::vector<std::string>> actions;  // xdotool commands; "ID" is the window
  std::string asked;                              // empty: no search
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class SiteSearchWindowTest : public SiteSearchTest,
                             public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SiteSearchWindowTest, SearchesWithWhatTheWindowWroteOrNotAtAll) {
  const WindowCase& c = GetParam();
  TarvikSite site({kTarvikPage, kNoHits});
  SiteSearch run;
  run.start({kTarvik}, {site.route(), "LANG=C.UTF-8", "QUAVERLY_SKIN=slate"});
  const std::string id = shown_window("Reelhound - Tarvik");
  ASSERT_FALSE(id.empty()) << "no window";
  xdotool({"type", "--delay", "20", "daft punk"});
  for (std::vector<std::string> action : c.actions) {
    std::replace(action.begin(), action.end(), std::string("ID"), id);
    xdotool(action);
  }
  const int code = run.finish();
  if (c.asked.empty()) {
    EXPECT_EQ(code, 1) << run.all();
    EXPECT_TRUE(site.asked().empty());
    return;
  }
  EXPECT_EQ(code, 0) << run.all();
  EXPECT_TRUE(run.printed("Rock & Roll")) << run.all();
  ASSERT_FALSE(site.asked().empty());
  EXPECT_EQ(site.asked().front(), c.asked);
}

const std::string kSearchFor = "/news.php?lpage=1&rubrik=uoijv&searchWord=daft+punk";

INSTANTIATE_TEST_SUITE_P(
    Ways, SiteSearchWindowTest,
    ::testing::Values(
        // Tab to the sort selector (Down twice: "10"), Tab to the channels (Down twice:
        // "Autos & Verkehr"), Enter.
        WindowCase{
            "KeysAndEnter",
            {{"key", "--delay", "50", "Tab", "Down", "Down", "Tab", "Down", "Down", "Return"}},
            kSearchFor + "&searchChannelID=2&searchChannel=Autos+%26+Verkehr"
                         "&searchOrder=10"},
        WindowCase{"SearchButton",
                   {{"mousemove", "--window", "ID", "84", "123"}, {"click", "1"}},
                   kSearchFor + "&searchChannelID=0&searchChannel=&searchOrder=0"},
        WindowCase{"Escape", {{"key", "Escape"}}, ""},
        WindowCase{
            "CancelButton", {{"mousemove", "--window", "ID", "215", "123"}, {"click", "1"}}, ""},
        WindowCase{
            "SkinCloseButton", {{"mousemove", "--window", "ID", "285", "15"}, {"click", "1"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SiteSearchTest, CtrlCStopsTheSearchThroughItsKillList) {
  // Every page has a hit: the search would go on for ever.
  TarvikSite site({kTarvikPage});
  SiteSearch run;
  run.start({kTarvik, "endless"}, {site.route()});
  ASSERT_TRUE(run.wait_for("Rock & Roll")) << run.all();
  const auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(run.process.pid(), SIGINT), 0);
  EXPECT_EQ(run.finish(), 130) << run.all();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(5));
  EXPECT_TRUE(run.printed("site-search: stopping the search ...")) << run.all();
  EXPECT_NE(run.all().find("Stopped after "), std::string::npos) << run.all();
  // Nothing is asked after the end.
  const size_t asked = site.asked().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(site.asked().size(), asked);
}

TEST_F(SiteSearchTest, CtrlCWhileTheWindowIsOpenClosesItAndSearchesNothing) {
  TarvikSite site({kTarvikPage});
  SiteSearch run;
  run.start({kTarvik}, {site.route()});
  ASSERT_FALSE(shown_window("Reelhound - Tarvik").empty());
  xdotool({"type", "--delay", "20", "daft punk"});
  ASSERT_EQ(kill(run.process.pid(), SIGINT), 0);
  EXPECT_EQ(run.finish(), 1) << run.all();
  EXPECT_TRUE(site.asked().empty());
}

TEST_F(SiteSearchTest, RefusesWhatItCannotSearch) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {{}, 2, "usage: site-search PLUGIN.so [TEXT]"},
      {{"/nonexistent/plugins/x.so"}, 1, "site-search: no plug-in at /nonexistent/plugins/x.so"},
      {{QUAVERLY_STAGE_DIR "/plugins/lunbi.so"},
       2,
       "site-search: lunbi.so has no search window: give the search text"},
      {{QUAVERLY_STAGE_DIR "/libqinet.so", "x"}, 1, "has no GetPageSearch"},
  };
  for (const Case& c : cases) {
    SiteSearch run;
    run.start(c.args, {});
    EXPECT_EQ(run.finish(), c.code) << run.all();
    EXPECT_NE(run.all().find(c.says), std::string::npos) << run.all();
  }
}

}  // namespace
}  // namespace qv::site_search::testing
