// The song pages: which template a request gets, the version list's layout, escaping and the
// one-pass placeholders, the reply's bytes, the pictures, and the browser's host rules.
#include "ui/core/song_pages.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/text/encoding.h"
#include "tests/ui/temp_folder.h"
#include "ui/core/browser_host_rules.h"

namespace qv::ui {
namespace {

// Pages are built in UTF-16. Converting them to UTF-8 lets the checks use std::string find and
// std::regex.
std::string utf8(const std::u16string& text) {
  return text::utf16_to_utf8(text);
}

PageInput song() {
  PageInput input;
  input.artist = u"The Lanterns";
  input.title = u"Paper Moon Parade";
  input.cover_address = u"http://ws.audioscrobbler.com/serve/34s/lt01.png";
  input.back_image = u"data:image/png;base64,YmFjaw==";
  input.load_image = u"data:image/gif;base64,bG9hZA==";
  return input;
}

void add(PageInput& input, std::u16string title, int seconds) {
  const int n = input.versions.count++;
  input.versions.slot[static_cast<size_t>(n)] = {
      u"http://v.example/" + text::from_ansi(std::to_string(n)), std::move(title), seconds};
}

TEST(SongPagesTest, TheTemplateFollowsTheKindAskedForUntilTheListIsFinal) {
  EXPECT_EQ(template_for(PageKind::loading, false), PageKind::loading);
  EXPECT_EQ(template_for(PageKind::top_result, false), PageKind::top_result);
  EXPECT_EQ(template_for(PageKind::version_list, false), PageKind::version_list);
  for (PageKind kind : {PageKind::loading, PageKind::top_result, PageKind::version_list}) {
    EXPECT_EQ(template_for(kind, true), PageKind::version_list);
  }
}

// Slot n sits at 120 + 30·n pixels. Slot 2 has no title, so nothing is written for it and slot 3
// lands at 210px. Titles over 25 units are cut to 23 plus "...", while the title attribute keeps
// the whole title. 3605 s shows as 60:05, because minutes never roll over into hours. Straight
// double quotes become U+201C.
TEST(SongPagesTest, TheVersionListPlacesShortensAndTimesEveryVersion) {
  PageInput input = song();
  add(input, u"Twenty-five characters!!!", 75);     // 25: whole
  add(input, u"Twenty-six characters long", 3605);  // 26: 23 and "..."
  add(input, u"", 200);                             // no title: left out, its place stays empty
  add(input, u"Say \"Hi\"", 9);
  const std::string page = utf8(build_page(PageKind::version_list, input));
  const char* items[] = {
      "<div class=\"version\" style=\"top: 120px\"><a class=\"button\" "
      "href=\"http://127.0.0.1:3050/?play=1\" title=\"Twenty-five characters!!!\">"
      "Twenty-five characters!!!</a> - 01:15</div>",
      "<div class=\"version\" style=\"top: 150px\"><a class=\"button\" "
      "href=\"http://127.0.0.1:3050/?play=2\" title=\"Twenty-six characters long\">"
      "Twenty-six characters l...</a> - 60:05</div>",
      "<div class=\"version\" style=\"top: 210px\"><a class=\"button\" "
      "href=\"http://127.0.0.1:3050/?play=4\" title=\"Say \u201CHi\u201C\">Say \u201CHi\u201C</a> "
      "- "
      "00:09</div>",
  };
  // Each item is searched for from where the previous one was found, so the items must appear in
  // this order.
  size_t at = 0;
  for (const char* item : items) {
    const size_t found = page.find(item, at);
    ASSERT_NE(found, std::string::npos) << item << "\n" << page;
    at = found;
  }
  EXPECT_EQ(page.find("180px"), std::string::npos);
  // Nothing of the template's markers is left.
  EXPECT_FALSE(std::regex_search(page, std::regex("#[a-z]+#"))) << page;
  EXPECT_TRUE(page.starts_with("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\""));
}

// Values are escaped (&, <, >, " and ' become &amp;, &lt;, &gt;, &quot; and &#39;) and are put in
// by a single pass over the template. A value containing #title# or #artist# is therefore never
// replaced itself. The page title is the artist, " - ", then the title.
TEST(SongPagesTest, ValuesGoInOnceAndEscaped) {
  PageInput input = song();
  input.artist = u"#title# & <b>";
  input.title = u"\"Quoted\" 'n' #artist#";
  input.versions.slot[0].address = u"http://t.example/?a=1&b=\"2\"";
  const std::string page = utf8(build_page(PageKind::top_result, input));
  EXPECT_NE(page.find("<title>#title# &amp; &lt;b&gt; - &quot;Quoted&quot; &#39;n&#39; #artist#"
                      "</title>"),
            std::string::npos);
  EXPECT_NE(page.find(">#title# &amp; &lt;b&gt;</div>"), std::string::npos);
  EXPECT_NE(page.find("title=\"http://t.example/?a=1&amp;b=&quot;2&quot;\">Play Video"),
            std::string::npos);
  EXPECT_NE(page.find("src=\"data:image/png;base64,YmFjaw==\" alt=\"Back\""), std::string::npos);
  EXPECT_NE(page.find("src=\"data:image/gif;base64,bG9hZA==\" alt=\"Loading\""), std::string::npos);
}

// Only addresses beginning with http: or https:, in any case and with no leading space, reach the
// cover picture or the Play Video button. Any other address is left out of both, and
// is_web_address gives the same answer in every case.
TEST(SongPagesTest, OnlyWebAddressesReachAPage) {
  const struct {
    const char16_t* address;
    bool kept;
  } cases[] = {
      {u"http://ws.audioscrobbler.com/serve/34s/lt01.png", true},
      {u"HTTPS://c.example/a.png", true},
      {u"javascript:alert(1)", false},
      {u" http://c.example/", false},
      {u"file:///etc/passwd", false},
      {u"data:text/html,<b>x</b>", false},
  };
  for (const auto& c : cases) {
    PageInput input = song();
    input.cover_address = c.address;
    input.versions.slot[0].address = c.address;
    const std::string page = utf8(build_page(PageKind::top_result, input));
    const std::string escaped = utf8(html_escaped(c.address));
    EXPECT_EQ(page.find("<img src=\"" + escaped + "\" alt=\"\">") != std::string::npos, c.kept)
        << utf8(c.address);
    EXPECT_EQ(page.find("title=\"" + escaped + "\">Play Video") != std::string::npos, c.kept)
        << utf8(c.address);
    EXPECT_EQ(is_web_address(c.address), c.kept) << utf8(c.address);
  }
}

// Content-Length counts the bytes of the UTF-16LE body, two per unit, so three units give 6. é is
// e9 00 and U+4E2D is 2d 4e, low byte first.
TEST(SongPagesTest, TheReplyIsTheHeaderThenThePageInUtf16le) {
  EXPECT_EQ(page_reply(u"a\u00e9\u4e2d"),
            std::string("HTTP/1.1 200 OK\r\nDate: Wed, 07 Aug 1996 11:15:43 GMT\r\n"
                        "Server: Zuzozi Vid Urizev 0.2b\r\n"
                        "Content-Type: text/html; charset=UTF-16\r\n"
                        "Content-Length: 6\r\n\r\n") +
                std::string("a\0\xe9\0\x2d\x4e", 6));
}

// The file's bytes are base64-encoded and the type is taken from the extension regardless of case,
// so load.GIF gives image/gif. A missing file gives an empty address.
TEST(SongPagesTest, PicturesOfTheDataFolderGoIntoThePageAsDataAddresses) {
  ui::test::TempFolder folder;
  ui::test::write_file(folder.path() + "back.png", "abcd");
  ui::test::write_file(folder.path() + "load.GIF", "ab");
  EXPECT_EQ(picture_address(folder.path() + "back.png"), u"data:image/png;base64,YWJjZA==");
  EXPECT_EQ(picture_address(folder.path() + "load.GIF"), u"data:image/gif;base64,YWI=");
  EXPECT_EQ(picture_address(folder.path() + "missing.png"), u"");
}

// The title is 27 units long, which is over 25, so it is cut to 23 units. The 23rd unit is the
// first half of the pair, so the cut steps back to 22 units and the pair is never split.
TEST(SongPagesTest, ShortTitlesNeverCutASurrogatePair) {
  // 22 letters, then a character outside the first plane (two units).
  const std::u16string title = u"abcdefghijklmnopqrstuv\U0001F3B5xyz";
  EXPECT_EQ(short_list_title(title), u"abcdefghijklmnopqrstuv...");
  EXPECT_EQ(duration_text(0), u"00:00");
  EXPECT_EQ(duration_text(75), u"01:15");
}

// Each comma-separated entry of the form host:port:target:targetport becomes "MAP host:port
// target:targetport". An empty host becomes *, and an empty port drops the port along with its
// colon. A non-empty rule list ends with EXCLUDE 127.0.0.1. An entry whose host is a numeric
// address yields no rule, and if no rule is left the result is empty.
TEST(BrowserHostRulesTest, TheHostMapBecomesTheBrowsersResolverRules) {
  const struct {
    const char* map;
    const char* rules;
  } cases[] = {
      {"", ""},
      {"::127.0.0.1:8080", "MAP * 127.0.0.1:8080, EXCLUDE 127.0.0.1"},
      {"central.quaverly.example:3001:127.0.0.1:41000,::127.0.0.1:8080",
       "MAP central.quaverly.example:3001 127.0.0.1:41000, MAP * 127.0.0.1:8080, "
       "EXCLUDE 127.0.0.1"},
      {"ws.audioscrobbler.com::127.0.0.1:9",
       "MAP ws.audioscrobbler.com 127.0.0.1:9, EXCLUDE 127.0.0.1"},
      {":80:127.0.0.1:9", "MAP *:80 127.0.0.1:9, EXCLUDE 127.0.0.1"},
      {"10.0.0.1:80:127.0.0.1:9", ""},  // numeric addresses are never re-routed
  };
  for (const auto& c : cases) EXPECT_EQ(browser_host_rules(c.map), c.rules) << c.map;
  // Puts the rules, in quotes, in a --host-resolver-rules flag after the other flags, separated by
  // a space, and leaves out whichever part is empty.
  EXPECT_EQ(browser_flags("--disable-gpu", "MAP * 127.0.0.1:1"),
            "--disable-gpu --host-resolver-rules=\"MAP * 127.0.0.1:1\"");
  EXPECT_EQ(browser_flags("", "MAP * a"), "--host-resolver-rules=\"MAP * a\"");
  EXPECT_EQ(browser_flags("--disable-gpu", ""), "--disable-gpu");
}

}  // namespace
}  // namespace qv::ui
