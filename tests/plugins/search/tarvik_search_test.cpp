// tarvik's search, the member with every step of the shared search: its records, its paging,
// its download retries and its cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/plugins/search/search_host.h"
#include "tests/plugins/search/site_fixture.h"

namespace qv::plugin::testing {
namespace {

// Two items: one with every field, one with a link without leading "/", a longdesc thumbnail
// and neither length nor rating.
const char kPageOne[] =
    "<html><body><h1>Treffer</h1>\n"
    "<div class='sCenter vViews'><a href='/video/101-first.html' class='vLink' "
    "title='Rock &amp; Roll'><img src=' http://img.tarvik.example/101.jpg '></a>\n"
    "<span id='vc101'> 12.345 </span> L&auml;nge: 3:45<br>\n"
    "<div class='rating'><img class='m_star_red'><img class='m_star_red'>"
    "<img class='m_star_half'><img class='m_star_grey'></div>\n"
    "<div class='sCenter vViews'><a href='video/102.html' class='vLink' "
    "title='&quot;Hits&quot; &#252;ber'><img src='small.jpg' "
    "longdesc=' http://img.tarvik.example/102-big.jpg'></a>\n"
    "<span id='vc102'>1,000</span>\n"
    "</body></html>";

// An item without a link, then one more hit.
const char kPageTwo[] =
    "<div class='sCenter vViews'><span class='vLink' title='Lost'><img src='x.jpg'></span>"
    "<span id='vc1'>5</span>\n"
    "<div class='sCenter vViews'><a href='/video/103.html' class='vLink' title='Third'>"
    "<img src='http://img.tarvik.example/103.jpg'></a><span id='vc103'>7</span> "
    "L&auml;nge: 10:02<br><div class='rating'><img class='m_star_half'></div>\n";

const char kNoHits[] = "<html><body>Keine Treffer</body></html>";

class TarvikSearchTest : public ::testing::Test {
 protected:
  inet::Handle session = search_session();
  SearchPlugin plugin{"tarvik", session.get()};
};

TEST_F(TarvikSearchTest, HandsOverEveryHitPageByPageAndEndsAfterAPageWithoutHits) {
  SearchSite site({kPageOne, kPageTwo, kNoHits});
  SearchHost host(u"M\u00f6tley AC&DC live/ 100%");
  // A kill for another search stays pending and changes nothing for this one.
  host.request_kill(8);
  host.start(plugin.get_page_search);
  ASSERT_TRUE(host.run_to_end());

  EXPECT_EQ(host.done, 1);
  const std::vector<std::u16string> expected = {
      hit_record({u"http://www.tarvik.example/video/101-first.html",
                  u"http://img.tarvik.example/101.jpg", u"Rock & Roll", u"12345", u"50", u"3:45"}),
      hit_record({u"http://www.tarvik.example/video/102.html",
                  u"http://img.tarvik.example/102-big.jpg", u"\"Hits\" \u00fcber", u"1000", u"0",
                  u""}),
      error_record(),
      hit_record({u"http://www.tarvik.example/video/103.html", u"http://img.tarvik.example/103.jpg",
                  u"Third", u"7", u"10", u"10:02"}),
  };
  EXPECT_EQ(host.records, expected);

  const auto asked = site.asked();
  ASSERT_EQ(asked.size(), 3u);
  for (size_t page = 0; page < asked.size(); ++page) {
    EXPECT_EQ(asked[page].method, "GET");
    EXPECT_EQ(asked[page].host, "www.tarvik.example");
    EXPECT_EQ(asked[page].target, "/news.php?lpage=" + std::to_string(page + 1) +
                                      "&rubrik=uoijv&searchWord=M%C3%B6tley+AC%26DC+live%2F+100%25"
                                      "&searchChannel=&searchOrder=");
  }
  EXPECT_EQ(host.kill_list(), u"\n8\n");
  EXPECT_EQ(host.pending_kills(), 1);
}

TEST_F(TarvikSearchTest, ExtraParametersFollowTheSearchWord) {
  SearchSite site({kNoHits});
  SearchHost host(u"x", u"&searchChannel=5&searchOrder=date");
  host.start(plugin.get_page_search);
  ASSERT_TRUE(host.run_to_end());
  EXPECT_EQ(host.done, 1);
  EXPECT_TRUE(host.records.empty());
  const auto asked = site.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target,
            "/news.php?lpage=1&rubrik=uoijv&searchWord=x&searchChannel=5&searchOrder=date");
}

// Failed downloads count over the whole search: ten of them leave it running (the page is
// asked again), the eleventh ends it normally.
TEST_F(TarvikSearchTest, TenFailedDownloadsAreRetriedAndTheEleventhEndsTheSearch) {
  std::vector<std::string> pages(10, "");
  pages.push_back(kPageTwo);
  SearchSite site(pages);
  SearchHost host(u"x");
  host.start(plugin.get_page_search);
  ASSERT_TRUE(host.run_to_end());

  EXPECT_EQ(host.done, 1);
  ASSERT_EQ(host.records.size(), 2u);
  EXPECT_EQ(host.records[0], error_record());
  const auto asked = site.asked();
  ASSERT_EQ(asked.size(), 12u);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_NE(asked[i].target.find("lpage=1&"), std::string::npos) << i;
  }
  EXPECT_NE(asked[11].target.find("lpage=2&"), std::string::npos);
}

TEST_F(TarvikSearchTest, ItsOwnKillEndsTheSearchAtOnceWithoutAnotherRecord) {
  SearchSite site({kPageOne, kPageOne, kPageOne});
  SearchHost host(u"x");
  host.start(plugin.get_page_search);
  // The first record is left in the slot: the search waits to hand over the second.
  ASSERT_TRUE(host.wait_for_record());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_FALSE(host.finished());

  host.request_kill(7);
  ASSERT_TRUE(host.run_to_end(5000, /*take_records=*/false));
  EXPECT_EQ(host.done, 0);
  EXPECT_TRUE(host.records.empty());
  EXPECT_EQ(host.waiting_record(), hit_record({u"http://www.tarvik.example/video/101-first.html",
                                               u"http://img.tarvik.example/101.jpg", u"Rock & Roll",
                                               u"12345", u"50", u"3:45"}));
  EXPECT_EQ(host.kill_list(), u"");
  EXPECT_EQ(host.pending_kills(), 0);
  EXPECT_EQ(site.asked().size(), 1u);
}

}  // namespace
}  // namespace qv::plugin::testing
