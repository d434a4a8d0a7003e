// The corvan stand-in: its search over the corvan site's text results and its URL test.
#include <gtest/gtest.h>

#include <iterator>

#include "tests/plugins/search/search_host.h"
#include "tests/plugins/search/site_fixture.h"

namespace qv::plugin::testing {
namespace {

// The site answers three pages in order and the third is empty, so the search asks for pages 1 to
// 3 and then stops. Each line is one hit. The second line of page one has nothing before its first
// "|", so it is handed over as the error record between the hits. "Rock &amp; Roll" is expected as
// "Rock & Roll" and "1,234" as "1234".
TEST(CorvanSearchTest, HandsOverEveryLineAsAHitUntilAnEmptyPage) {
  inet::Handle session = search_session();
  SearchPlugin plugin("corvan", session.get());
  SearchSite site(
      {"abc123|Rock &amp; Roll|3:05|1,234|http://img.corvan.example/abc123.jpg\n"
       "|No id|1:00|1|http://img.corvan.example/none.jpg\n",
       "Xy-9|Second|10:00|5|http://img.corvan.example/Xy-9.jpg\n", ""});
  // The text holds "&", spaces and a non-ASCII letter, so the expected query shows each encoding:
  // %26, %20 and the two UTF-8 bytes %C3%B6.
  SearchHost host(u"a&b c \u00f6");
  host.start(plugin.get_page_search);
  ASSERT_TRUE(host.run_to_end());

  EXPECT_EQ(host.done, 1);
  const std::vector<std::u16string> expected = {
      hit_record({u"http://www.corvan.example/watch?v=abc123",
                  u"http://img.corvan.example/abc123.jpg", u"Rock & Roll", u"1234", u"0", u"3:05"}),
      error_record(),
      hit_record({u"http://www.corvan.example/watch?v=Xy-9", u"http://img.corvan.example/Xy-9.jpg",
                  u"Second", u"5", u"0", u"10:00"}),
  };
  EXPECT_EQ(host.records, expected);
  const auto asked = site.asked();
  ASSERT_EQ(asked.size(), 3u);
  // Pages are counted from 1, so request i must ask for page i + 1.
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].host, "www.corvan.example");
    EXPECT_EQ(asked[i].target, "/results?q=a%26b%20c%20%C3%B6&page=" + std::to_string(i + 1));
  }
}

TEST(CorvanSearchTest, IsURLVideoTakesWatchPagesOfTheSiteOnly) {
  auto is_url_video = export_of<IsURLVideoFn>(load_plugin("corvan"), "IsURLVideo");
  ASSERT_NE(is_url_video, nullptr);
  const struct {
    const char16_t* url;
    bool video;
  } cases[] = {
      {u"http://www.corvan.example/watch?v=abc123", true},
      {u"https://www.corvan.example/watch?feature=x&v=abc123#t=10", true},
      {u"HTTP://WWW.CORVAN.EXAMPLE:80/watch?v=a", true},
      {u"http://www.corvan.example/watch?v=", false},
      {u"http://www.corvan.example/watch?id=abc", false},
      {u"http://www.corvan.example/results?v=abc", false},
      {u"http://www.corvan.example.evil/watch?v=abc", false},
      {u"http://www.tarvik.example/watch?v=abc", false},
      {u"www.corvan.example/watch?v=abc", false},
      {u"", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(is_url_video(cases[i].url) != 0, cases[i].video) << "case " << i;
  }
  // A null URL must be answered with 0.
  EXPECT_EQ(is_url_video(nullptr), 0);
}

}  // namespace
}  // namespace qv::plugin::testing
