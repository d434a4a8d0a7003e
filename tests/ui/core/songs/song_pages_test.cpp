// The song pages: which template a request gets, the version list's layout, escaping and the
// one-pass placeholders, the replies' bytes, the pictures, and what the browser may fetch.
#include "ui/core/songs/song_pages.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/text/encoding.h"
#include "tests/ui/temp_folder.h"
#include "ui/core/songs/local_addresses.h"

namespace qv::ui {
namespace {

std::string utf8(const std::u16string& text) {
  return text::utf16_to_utf8(text);
}

PageInput song() {
  PageInput input;
  input.artist = u"The Lanterns";
  input.title = u"Paper Moon Parade";
  input.cover_entry = 7;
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
  EXPECT_EQ(template_for(PageKind::no_video, false), PageKind::no_video);
  EXPECT_EQ(template_for(PageKind::no_video, true), PageKind::no_video);
}

// Every version is told apart: its whole title (two titles that share their first 30
// characters stay two), its site and length; the top result and an audio upload are marked.
TEST(SongPagesTest, TheVersionListShowsEveryVersionWholeWithSiteLengthAndMarks) {
  PageInput input = song();
  add(input, u"The Lanterns - Paper Moon Parade (Official Video)", 235);
  add(input, u"The Lanterns - Paper Moon Parade (Audio)", 3605);
  add(input, u"", 200);  // no title: left out
  add(input, u"Say \"Hi\"", 9);
  input.versions.slot[1].address = u"http://www.lunbi.example/videos/lt01v1lu/";
  input.versions.slot[2].address = u"https://search.osprel.example:8080/watch/lt01v2os/";
  input.versions.slot[0].address = input.versions.slot[1].address;
  const std::string page = utf8(build_page(PageKind::version_list, input));
  const char* items[] = {
      "<a class=\"version top\" href=\"/?play=1\" "
      "title=\"The Lanterns - Paper Moon Parade (Official Video)\"><span class=\"vtitle\">"
      "The Lanterns - Paper Moon Parade (Official Video)</span><span class=\"vinfo\">"
      "<span class=\"vmark\">Top result</span><span class=\"vsite\">Lunbi</span>"
      "<span class=\"vtime\">03:55</span><span class=\"vaudio\">audio only</span></span></a>",
      "<a class=\"version audio\" href=\"/?play=2\" "
      "title=\"The Lanterns - Paper Moon Parade (Audio)\"><span class=\"vtitle\">"
      "The Lanterns - Paper Moon Parade (Audio)</span><span class=\"vinfo\">"
      "<span class=\"vmark\">Top result</span><span class=\"vsite\">Osprel</span>"
      "<span class=\"vtime\">60:05</span>",
      "<a class=\"version \" href=\"/?play=4\" title=\"Say \u201CHi\u201C\">"
      "<span class=\"vtitle\">Say \u201CHi\u201C</span>",
  };
  size_t at = 0;
  for (const char* item : items) {
    const size_t found = page.find(item, at);
    ASSERT_NE(found, std::string::npos) << item << "\n" << page;
    at = found;
  }
  EXPECT_EQ(page.find("?play=3"), std::string::npos);
  EXPECT_NE(page.find("<span id=\"topsite\">Lunbi</span>"), std::string::npos);
  // Nothing of the template's markers is left.
  EXPECT_FALSE(std::regex_search(page, std::regex("#[a-z]+#"))) << page;
  EXPECT_TRUE(page.starts_with("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\""));
}

TEST(SongPagesTest, EveryPageHasTheSongsHeaderAndSaysWhereItStands) {
  const struct {
    PageKind kind;
    const char* says;
  } cases[] = {
      {PageKind::loading, "Looking for videos"},
      {PageKind::top_result, "Looking for more versions"},
      {PageKind::version_list, "id=\"versions\""},
      {PageKind::no_video, "No video found for this song"},
  };
  for (const auto& c : cases) {
    const std::string page = utf8(build_page(c.kind, song()));
    EXPECT_NE(page.find(c.says), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"/?back\""), std::string::npos);
    EXPECT_NE(page.find(">Paper Moon Parade</h1>"), std::string::npos);
    // The song's cover from the page server, and the note beneath it that shows when the cover
    // does not load.
    EXPECT_NE(page.find("url('/?cover=7'), url('data:image/png;base64,iVBORw0KGgo"),
              std::string::npos);
    EXPECT_FALSE(std::regex_search(page, std::regex("#[a-z]+#"))) << page;
  }
}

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
    input.versions.slot[0].address = c.address;
    const std::string page = utf8(build_page(PageKind::top_result, input));
    const std::string escaped = utf8(html_escaped(c.address));
    EXPECT_EQ(page.find("title=\"" + escaped + "\">Play Video") != std::string::npos, c.kept)
        << utf8(c.address);
    EXPECT_EQ(is_web_address(c.address), c.kept) << utf8(c.address);
  }
}

TEST(SongPagesTest, TheReplyIsTheHeaderThenThePageInUtf16le) {
  EXPECT_EQ(page_reply(u"a\u00e9\u4e2d"),
            std::string("HTTP/1.1 200 OK\r\nDate: Wed, 07 Aug 1996 11:15:43 GMT\r\n"
                        "Server: Zuzozi Vid Urizev 0.2b\r\n"
                        "Content-Type: text/html; charset=UTF-16\r\n"
                        "Content-Length: 6\r\n\r\n") +
                std::string("a\0\xe9\0\x2d\x4e", 6));
}

TEST(SongPagesTest, PicturesOfTheDataFolderGoIntoThePageAsDataAddresses) {
  ui::test::TempFolder folder;
  ui::test::write_file(folder.path() + "back.png", "abcd");
  ui::test::write_file(folder.path() + "load.GIF", "ab");
  EXPECT_EQ(picture_address(folder.path() + "back.png"), u"data:image/png;base64,YWJjZA==");
  EXPECT_EQ(picture_address(folder.path() + "load.GIF"), u"data:image/gif;base64,YWI=");
  EXPECT_EQ(picture_address(folder.path() + "missing.png"), u"");
}

TEST(SongPagesTest, SiteNamesLengthsAndAudioUploads) {
  const struct {
    const char16_t* address;
    const char16_t* site;
  } sites[] = {
      {u"http://www.lunbi.example/videos/lt01v1lu/", u"Lunbi"},
      {u"http://search.wrenlo.example/v/x", u"Wrenlo"},
      {u"https://user@WWW.Pelvar.Example:8080/v?x=a.b.c", u"Pelvar"},
      {u"http://www.tube.co.uk/watch", u"Tube"},
      {u"http://osprel/watch", u"Osprel"},
      {u"http://127.0.0.1:3050/x", u"127.0.0.1"},
      {u"http://[2001:db8::7]:8080/x", u"2001:db8::7"},
      {u"http:///nothing", u""},
      {u"no address", u""},
  };
  for (const auto& c : sites) EXPECT_EQ(site_name(c.address), c.site) << utf8(c.address);
  const struct {
    const char16_t* title;
    bool audio;
  } titles[] = {
      {u"The Lanterns - Paper Moon Parade (Audio)", true},
      {u"Paper Moon Parade [Official AUDIO]", true},
      {u"audio", true},
      {u"The Audiophiles - Live", false},
      {u"Paper Moon Parade (Official Video)", false},
  };
  for (const auto& c : titles) EXPECT_EQ(is_audio_upload(c.title), c.audio) << utf8(c.title);
  EXPECT_EQ(duration_text(0), u"00:00");
  EXPECT_EQ(duration_text(75), u"01:15");
}

TEST(SongPagesTest, TheCoverReplyIsThePictureTheProgramMade) {
  const std::string png("\x89PNG", 4);
  EXPECT_EQ(cover_reply(png),
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\n\r\n" + png);
}

// The embedded browser fetches from its own page server and data: addresses, and from nowhere
// else: not another port of this machine, not a name for it, not the outside.
TEST(BrowserFenceTest, OnlyThePageServersOwnAddressAndDataAddressesMayBeFetched) {
  const struct {
    const char16_t* url;
    bool fetched;
  } cases[] = {
      {u"http://127.0.0.1:41234/?loadsong=1", true},
      {u"http://127.0.0.1:41234/?cover=3", true},
      {u"http://127.0.0.1:41234/", true},
      {u"http://127.0.0.1:41234", true},
      {u"data:image/png;base64,iVBORw0KGgo=", true},
      {u"DATA:,", true},
      {u"http://127.0.0.1:3050/?loadsong=1", false},  // another program's server
      {u"http://127.0.0.1:412345/", false},
      {u"http://127.0.0.1:41234@evil.example/", false},
      {u"http://127.0.0.1:41234.evil.example/", false},
      {u"http://localhost:41234/", false},
      {u"https://127.0.0.1:41234/", false},
      {u"http://[::1]:41234/", false},
      {u"http://ws.audioscrobbler.com/serve/34s/lt01.png", false},
      {u"file:///etc/passwd", false},
      {u"ws://127.0.0.1:41234/", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser_may_fetch(c.url, 41234), c.fetched) << utf8(c.url);
  }
}

}  // namespace
}  // namespace qv::ui
