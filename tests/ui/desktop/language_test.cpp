// The user's language: with LANG=de_DE.UTF-8 the windows, the menu, the list's states and the
// song pages speak German (screenshots of each); the locale variables count in their usual
// order, and a language the program has no translation for gives English.
#include "tests/ui/desktop/access_fixture.h"

namespace qv::ui::test {
namespace {

// Five environments, each setting all three variables so that none is left to the caller's own
// locale, check the usual order: LC_ALL beats LC_MESSAGES, which beats LANG. An empty value counts
// as unset, so the next variable decides. The second case asks for German by LC_MESSAGES alone,
// under an English LANG. The third gets English because LC_ALL wins over two German variables.
// French has no translation, and the C locale is English.
TEST(LanguageTest, TheLocaleVariablesPickTheLanguageElseEnglish) {
  const struct {
    std::vector<std::string> env;
    const char* usage_starts;
  } cases[] = {
      {{"LANG=de_DE.UTF-8", "LC_MESSAGES=", "LC_ALL="}, "Aufruf: quaverly"},
      {{"LANG=en_GB.UTF-8", "LC_MESSAGES=de_AT.UTF-8", "LC_ALL="}, "Aufruf: quaverly"},
      {{"LANG=de_DE.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LC_ALL=en_US.UTF-8"}, "Usage: quaverly"},
      {{"LANG=fr_FR.UTF-8", "LC_MESSAGES=", "LC_ALL="}, "Usage: quaverly"},
      {{"LANG=C", "LC_MESSAGES=", "LC_ALL="}, "Usage: quaverly"},
  };
  for (const auto& c : cases) {
    process::PipedProcess program;
    // --help prints its usage and exits without a display, so one plain process per case is
    // enough.
    ASSERT_TRUE(program.start(program_path(), {"--help"}, c.env));
    std::string first;
    ASSERT_TRUE(program.read_line(first));
    // The rest of the output is read and dropped, so the program never blocks on a full pipe
    // before wait() collects its exit code.
    for (std::string rest; program.read_line(rest);) {
    }
    EXPECT_EQ(program.wait(), 0);
    // rfind with position 0 matches only at the start, so this is a starts-with test on the first
    // line.
    EXPECT_EQ(first.rfind(c.usage_starts, 0), 0u) << c.env[0] << " " << c.env[1] << " " << first;
  }
}

TEST_F(AccessTest, InGermanTheWindowsTheMenuTheListAndThePagesSpeakGerman) {
  // The bus has to be running before the launch, or accessibility_tree has nothing to read.
  ASSERT_TRUE(session.start_accessibility_bus());
  ASSERT_TRUE(install_silent_agent(session));
  session.set_environment("LANG=de_DE.UTF-8");
  const XWindow window = launch();
  // The program notes which translation it loaded. "texts in de" shows that LANG alone chose
  // German.
  EXPECT_EQ(session.wait_for("texts in"), "texts in de");
  EXPECT_FALSE(session.screenshot("german-search-window", window).empty());
  std::vector<std::string> tree = session.accessibility_tree("Quaverly - Suche");
  EXPECT_TRUE(has(tree, "text", "Nach einem Interpreten oder Song suchen")) << dump(tree);
  EXPECT_TRUE(has(tree, "push button", "Men\u00fc")) << dump(tree);

  ASSERT_TRUE(session.click(window.x + 100, window.y + 20));
  ASSERT_TRUE(session.keys({"F10"}));
  ASSERT_FALSE(session.wait_for("menu 1 by keyboard").empty());
  std::this_thread::sleep_for(400ms);
  // (A menu is a pop-up, which screen readers follow by its focus, not in the window tree.)
  EXPECT_FALSE(session.screenshot("german-menu").empty());
  ASSERT_TRUE(session.keys({"Escape"}));
  std::this_thread::sleep_for(300ms);

  // The list's states.
  ASSERT_TRUE(session.type("zzzz"));
  // The trace keeps English texts whatever the language, so the wait is in English, while the
  // screenshot and tree check the German on screen.
  ASSERT_FALSE(session.wait_for("list message No songs found").empty());
  std::this_thread::sleep_for(300ms);
  const XWindow player = session.display().viewable_window(kPlayerTitle);
  EXPECT_FALSE(session.screenshot("german-list-no-songs", player).empty());
  tree = session.accessibility_tree("Keine Songs gefunden");
  EXPECT_FALSE(lines_with(tree, "|Keine Songs gefunden").empty()) << dump(tree);
  // With Last.fm down, deleting one letter starts a fresh search for "zzz", and that search fails
  // the other way.
  session.set_lastfm_down(true);
  ASSERT_TRUE(session.keys({"BackSpace"}));
  ASSERT_FALSE(session.wait_for("list message Last.fm cannot be reached").empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("german-list-lastfm-down", player).empty());
  tree = session.accessibility_tree("Last.fm ist nicht erreichbar");
  EXPECT_FALSE(lines_with(tree, "|Last.fm ist nicht erreichbar").empty()) << dump(tree);
  session.set_lastfm_down(false);

  // A song's page.
  ASSERT_TRUE(session.keys({"ctrl+a", "BackSpace"}));
  ASSERT_TRUE(session.type("paper"));
  ASSERT_FALSE(session.wait_for("row 0").empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("german-song-list", player).empty());
  ASSERT_TRUE(double_click_first_row(session));
  ASSERT_FALSE(session.wait_for("browser shown", 10s).empty());
  // The page comes first and its progress frame after it, so the screenshot waits long enough to
  // catch both.
  std::this_thread::sleep_for(1500ms);  // the progress frame has come too
  EXPECT_FALSE(session.screenshot("german-loading-page", player).empty());
  // The loading page is fetched again from the page server, so its text can be checked apart from
  // the screenshot.
  const std::string page = page_text(fetch_page("/?loadsong=1"));
  for (const char* text : {"lang=\"de\"", "Suche nach Videos\u2026", ">Anhalten</a>",
                           "title=\"Zur\u00fcck zur Songliste\"", "Mehr zu diesem Song:"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  }
  const std::string frame = page_text(fetch_page("/?progress=1"));
  EXPECT_NE(frame.find("Die Videosuche startet\u2026"), std::string::npos) << frame;
}

}  // namespace
}  // namespace qv::ui::test
