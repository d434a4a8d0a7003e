// The song pages in the browser engine the program uses, at the program's size, narrower and
// wider, and at twice the pixels: long, Cyrillic and CJK titles, titles that share their first
// 30 characters, an audio upload, a cover that does not load; and in German, whose words are
// longer. page-view measures the layout; the pictures go to the build's screenshots folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "tests/ui/desktop/session/x_display.h"
#include "tests/ui/temp_folder.h"
#include "ui/core/songs/song_pages.h"
#include "ui/core/text/phrases.h"
#include "ui/qt/translation.h"

namespace qv::ui::test {
namespace {

void add(PageInput& input, std::u16string title, std::u16string address, int seconds) {
  const int n = input.versions.count++;
  input.versions.slot[static_cast<size_t>(n)] = {std::move(address), std::move(title), seconds};
}

PageInput song(std::u16string artist, std::u16string title) {
  PageInput input;
  input.artist = std::move(artist);
  input.title = std::move(title);
  // The page is a file here, with no page server beside it: the cover does not load and the
  // note shows in its place.
  input.cover_entry = 1;
  input.back_image = picture_address(std::string(QUAVERLY_STAGE_DIR) + "/back.png");
  input.load_image = picture_address(std::string(QUAVERLY_STAGE_DIR) + "/load.GIF");
  return input;
}

PageInput long_list() {
  PageInput input = song(u"The Lanterns", u"Paper Moon Parade");
  add(input, u"The Lanterns - Paper Moon Parade (Official Video)",
      u"http://www.lunbi.example/videos/lt01v1lu/", 235);
  add(input, u"The Lanterns - Paper Moon Parade (Audio)",
      u"http://www.osprel.example/watch/lt01v2os/", 232);
  add(input, u"The Lanterns - Paper Moon Parade (Live at the Roxbury 2009) [full concert "
             u"recording, remastered from the original tapes]",
      u"http://www.pelvar.example/clip/lt01v3pe", 322);
  add(input, u"Мира Волкова - Белые ночи (Официальное видео, премьера клипа в высоком качестве)",
      u"http://www.corvan.example/play/s09v1co", 238);
  add(input, u"小林ひかり - 夜明けのメロディー (公式ミュージックビデオ) フルバージョン高画質",
      u"http://www.lunbi.example/videos/x1lu/", 251);
  add(input, u"Paper Moon Parade (Karaoke Version) in the style of The Lanterns",
      u"http://www.osprel.example/watch/lt01v5os/", 227);
  for (int i = 0; i < 6; ++i) {
    add(input, u"The Lanterns - Paper Moon Parade (Lyrics)",
        u"http://www.pelvar.example/clip/lt01v6pe" + std::u16string(1, u'a' + i), 233);
  }
  input.versions.slot[0].address = input.versions.slot[1].address;
  return input;
}

class PageLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display.start()); }

  using Measures = std::map<std::string, std::map<std::string, std::string>>;
  // Nothing scrolls sideways, runs under the cover or past the list's edge; labels sit on their
  // buttons' line; the header is as wide as the page (no scroll bar of the page's own).
  static void expect_sound(Measures& measures) {
    for (auto& [name, m] : measures) {
      SCOPED_TRACE(name);
      EXPECT_EQ(m["hscroll"], "0");
      EXPECT_EQ(m["titleovercover"], "0");
      EXPECT_EQ(m["infooff"], "0");
      EXPECT_LE(std::stod(m["baseline"]), 1.0);
      std::istringstream widths(m["headwidth"]);
      double head = 0, page = 0;
      widths >> head >> page;
      EXPECT_NEAR(head, page, 0.5);
    }
  }

  std::string write(const std::string& name, PageKind kind, const PageInput& input) {
    const std::string path = folder.path() + name + ".html";
    write_file(path, text::utf16_to_utf8(build_page(kind, input)));
    return path;
  }
  // Runs page-view for the jobs (NAME:WIDTH:HEIGHT:FILE): each page's measures by name.
  std::map<std::string, std::map<std::string, std::string>> view(
      const std::vector<std::string>& jobs, const std::string& scale = "1") {
    process::PipedProcess viewer;
    std::vector<std::string> args{QUAVERLY_SCREENSHOT_DIR};
    args.insert(args.end(), jobs.begin(), jobs.end());
    EXPECT_TRUE(viewer.start(QUAVERLY_PAGE_VIEW, args,
                             {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                              "QT_SCALE_FACTOR=" + scale, "QTWEBENGINE_DISABLE_SANDBOX=1",
                              "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu", "LANG=C.UTF-8",
                              "XDG_RUNTIME_DIR=" + folder.path(), "HOME=" + folder.path()},
                             {.merge_stderr = false}));
    std::map<std::string, std::map<std::string, std::string>> measures;
    for (std::string line; viewer.read_line(line);) {
      std::istringstream words(line);
      std::string name, what, rest;
      words >> name >> what;
      std::getline(words, rest);
      measures[name][what] = rest.empty() ? rest : rest.substr(1);
    }
    EXPECT_EQ(viewer.wait(), 0);
    return measures;
  }

  XDisplay display;
  TempFolder folder;
};

TEST_F(PageLayoutTest, PagesKeepTheirLayoutWithLongForeignTitlesAtEverySize) {
  std::filesystem::create_directories(QUAVERLY_SCREENSHOT_DIR);
  PageInput top = song(u"Мира Волкова и Оркестр Северного Сияния",
                       u"Белые ночи над Невой (расширенная версия для радио)");
  top.versions.slot[0].address = u"http://www.corvan.example/play/s09v1co";
  PageInput short_list = song(u"The Lanterns", u"Paper Moon Parade");
  add(short_list, u"The Lanterns - Paper Moon Parade (Official Video)",
      u"http://www.lunbi.example/videos/lt01v1lu/", 235);
  const std::string list = write("list", PageKind::version_list, long_list());
  const std::string few = write("few", PageKind::version_list, short_list);
  const std::string top_page = write("top", PageKind::top_result, top);
  const std::string loading = write("loading", PageKind::loading, top);
  const std::string none = write("none", PageKind::no_video, song(u"Pia Brandt", u"Kurz"));
  const std::vector<std::string> jobs = {
      "page-list:236:286:" + list,        "page-list-narrow:180:286:" + list,
      "page-list-wide:640:420:" + list,   "page-list-few:236:286:" + few,
      "page-top-result:236:286:" + top_page, "page-top-result-wide:640:420:" + top_page,
      "page-loading:236:286:" + loading,  "page-no-video:236:286:" + none,
  };
  auto measures = view(jobs);
  auto scaled = view({"page-list-scale2:236:286:" + list, "page-top-result-scale2:236:286:" +
                                                              top_page},
                     "2");
  measures.insert(scaled.begin(), scaled.end());
  ASSERT_EQ(measures.size(), jobs.size() + 2);
  expect_sound(measures);
  // Whole titles on two lines at most: the long ones are cut after their second line.
  EXPECT_EQ(measures["page-list"]["titlelines"], "2");
  EXPECT_EQ(measures["page-list-narrow"]["titlelines"], "2");
  EXPECT_EQ(measures["page-list-scale2"]["titlelines"], "2");
  EXPECT_EQ(measures["page-list-few"]["titlelines"], "2");
}

// German at the program's size and narrower: the longer words wrap where they may and push
// nothing off the page.
TEST_F(PageLayoutTest, PagesKeepTheirLayoutInGerman) {
  std::filesystem::create_directories(QUAVERLY_SCREENSHOT_DIR);
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_MESSAGES", "", 1);
  setenv("LC_ALL", "", 1);
  int argc = 1;
  char name[] = "ui_page_layout_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_EQ(install_translations(app, std::string(QUAVERLY_STAGE_DIR) + "/"), "de");
  PageInput top = song(u"Die Verl\u00e4ngerten Abschiedsbriefe", u"Nachtzugverbindung");
  top.versions.slot[0].address = u"http://www.corvan.example/play/s09v1co";
  PageInput failed = song(u"Pia Brandt", u"Kurz");
  failed.agent_failure = u"Datei oder Verzeichnis nicht gefunden";
  PageInput told = long_list();
  told.notice = u"Der Webbrowser konnte nicht gestartet werden: es wurde kein Webbrowser gefunden";
  const std::string list = write("de-list", PageKind::version_list, told);
  const std::string top_page = write("de-top", PageKind::top_result, top);
  const std::string loading = write("de-loading", PageKind::loading, top);
  const std::string none = write("de-failed", PageKind::agent_failed, failed);
  const std::vector<std::string> jobs = {
      "page-de-list:236:286:" + list,           "page-de-list-narrow:180:286:" + list,
      "page-de-top-result:236:286:" + top_page, "page-de-top-result-narrow:180:286:" + top_page,
      "page-de-loading:236:286:" + loading,     "page-de-agent-failed:236:286:" + none,
  };
  Measures measures = view(jobs);
  set_translator(nullptr, u"en");
  ASSERT_EQ(measures.size(), jobs.size());
  expect_sound(measures);
  EXPECT_EQ(measures["page-de-list"]["titlelines"], "2");
  const std::string page = read_file(top_page);
  EXPECT_NE(page.find("lang=\"de\""), std::string::npos);
  EXPECT_NE(page.find(">Video abspielen</a>"), std::string::npos) << page;
}

}  // namespace
}  // namespace qv::ui::test
