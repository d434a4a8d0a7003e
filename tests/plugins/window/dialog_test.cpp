// The search windows of wrenlo, tarvik, osprel and kestane, driven as a user drives them: what
// a confirmation writes into the search slot, every way of confirming and cancelling, the
// remembered selections, rebuilding on a skin or language change, and the texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/encoding.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/window/window_host.h"

namespace qv::plugin::testing {
namespace {

// Expected title of the tarvik window; the wrenlo row below expects this same title.
const std::u16string kTarvikTitle = u"Brelvane\u00ae  Reelhound - Tarvik";

// Built-in English texts: no language set, an English locale.
class WindowTest : public ::testing::Test {
 protected:
  // LANG is pinned and the other locale variables, which would otherwise take precedence over
  // LANG, are cleared for the fixture's lifetime, so the caller's environment cannot switch the
  // built-in texts.
  ScopedEnv lang_{"LANG", "C.UTF-8"};
  ScopedEnv all_{"LC_ALL", nullptr};
  ScopedEnv messages_{"LC_MESSAGES", nullptr};
  // Cleared so each test starts on the default skin; the rebuilding test sets it to ember only
  // inside one block.
  ScopedEnv skin_{"QUAVERLY_SKIN", nullptr};
};

// selector is the number passed to pick and selector() (0 for the first combo box, 1 for the
// second), and position is the item index chosen in it.
struct Pick {
  int selector;
  int position;
};

// One row per plug-in: the expected title, the picks made after typing, whether the check box is
// ticked from the keyboard, and the exact extra-parameters block expected afterwards.
struct ConfirmCase {
  const char* plugin;
  std::u16string title;
  std::vector<Pick> picks;
  bool check_filter;
  std::u16string extra;
};

// gtest finds this by argument-dependent lookup and prints only the plug-in name for a failing
// parameter.
void PrintTo(const ConfirmCase& c, std::ostream* os) {
  *os << c.plugin;
}

class ConfirmTest : public WindowTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, WritesTheTypedTextAndTheSiteOptions) {
  const ConfirmCase& c = GetParam();
  WindowPlugin plugin(c.plugin, Skin::skinned);
  SlotBlocks blocks;
  // Both blocks are seeded, so the checks below prove the confirmation overwrote them rather than
  // finding them empty.
  blocks.set(u"earlier", u"earlier options");
  // The lambda acts while the window is open; the returned window is still alive after closing,
  // because the checks below read its visibility.
  QWidget* shown = run_window(plugin, blocks, u"preset", [&](QWidget* window) {
    EXPECT_EQ(window->windowTitle().toStdU16String(), c.title);
    // The preset text is there and selected: typing replaces it.
    EXPECT_EQ(text_field(window)->text(), "preset");
    // The focus must be in the text field, or the typed keys would land elsewhere and the search
    // text would not match.
    EXPECT_TRUE(text_field(window)->hasFocus());
    // The "&" shows that the search text is written as typed, while channel names in the extras
    // are encoded.
    type_text(window, "Daft & Punk");
    for (const Pick& p : c.picks) pick(window, p.selector, p.position);
    if (c.check_filter) {
      // The focus is set first so that Space toggles this box; only the osprel row asks for it.
      check_box(window)->setFocus();
      QTest::keyClick(check_box(window), Qt::Key_Space);
      EXPECT_TRUE(check_box(window)->isChecked());
    }
    press(window, Qt::Key_Return);
  });
  ASSERT_NE(shown, nullptr);
  // Confirming hides the window instead of deleting it, since shown is still usable here.
  EXPECT_FALSE(shown->isVisible());
  EXPECT_EQ(blocks.search_text(), u"Daft & Punk");
  EXPECT_EQ(blocks.extra_parameters(), c.extra);
}

// Worked example: tarvik picks sort position 3 and category 2, giving searchOrder=2 and channel 2,
// "Autos & Verkehr", written as Autos+%26+Verkehr.
INSTANTIATE_TEST_SUITE_P(
    Sites, ConfirmTest,
    ::testing::Values(
        ConfirmCase{"tarvik",
                    kTarvikTitle,
                    {{0, 3}, {1, 2}},
                    false,
                    u"&searchChannelID=2&searchChannel=Autos+%26+Verkehr&searchOrder=2"},
        ConfirmCase{"wrenlo", kTarvikTitle, {{0, 2}, {1, 3}}, false, u"meistgesehen,2"},
        ConfirmCase{"kestane",
                    u"Brelvane\u00ae  Reelhound - KESTANE",
                    {{0, 1}},
                    false,
                    u"&sortBy=viewSummaryTotal7Day"},
        ConfirmCase{"osprel",
                    u"Brelvane\u00ae  Reelhound - Osprel",
                    {{0, 2}},
                    true,
                    u"f/tags/<search>/most_popular/page-<page>/?filters=1"}),
    [](const auto& info) { return std::string(info.param.plugin); });

// Each tarvik sort position sends its value; each channel its number (the last two swapped)
// and its name with " & " as "+%26+". The window is used again for every confirmation.
TEST_F(WindowTest, TarvikSendsSortValuesChannelNumbersAndEncodedNames) {
  struct Case {
    int sort, category;
    std::u16string extra;
  };
  // Worked example: sort position 5 sends searchOrder=1, and category 0 sends channel 0 with an
  // empty name.
  const Case cases[] = {
      {0, 0, u"&searchChannelID=0&searchChannel=&searchOrder=0"},
      {1, 1, u"&searchChannelID=1&searchChannel=Animation&searchOrder=5"},
      {2, 12, u"&searchChannelID=12&searchChannel=Lernen+%26+Bildung&searchOrder=10"},
      {3, 16, u"&searchChannelID=16&searchChannel=News+%26+Politik&searchOrder=2"},
      {4, 17, u"&searchChannelID=17&searchChannel=Urlaub+%26+Reisen&searchOrder=7"},
      {5, 23, u"&searchChannelID=26&searchChannel=Werbung&searchOrder=1"},
      {6, 24, u"&searchChannelID=23&searchChannel=Wissenschaft&searchOrder=3"},
      {0, 22, u"&searchChannelID=22&searchChannel=Videospiele&searchOrder=0"},
  };
  WindowPlugin plugin("tarvik", Skin::skinned);
  SlotBlocks blocks;
  // A QPointer turns null if the window is deleted, so the identity check below would catch a
  // rebuilt window.
  QPointer<QWidget> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    QWidget* shown = run_window(plugin, blocks, u"x", [&](QWidget* window) {
      // An ASSERT inside the lambda leaves only the lambda, so a wrong count skips the picks for
      // that round.
      ASSERT_EQ(selector(window, 0)->count(), 7);
      ASSERT_EQ(selector(window, 1)->count(), 25);
      pick(window, 0, c.sort);
      pick(window, 1, c.category);
      // Keypad Enter here and Return elsewhere, so both confirm keys are covered.
      press(window, Qt::Key_Enter);
    });
    if (!first) first = shown;
    EXPECT_EQ(shown, first.data()) << "the hidden window is used again";
    EXPECT_EQ(blocks.extra_parameters(), c.extra);
  }
  // The item keeps the plain "&"; only the written block encodes it.
  EXPECT_EQ(selector(first, 1)->itemText(2), "Autos & Verkehr");
}

// osprel writes the address template of its choices; the filter box is its filter setting.
TEST_F(WindowTest, OsprelWritesTheTemplateOfSortCategoryAndFilter) {
  struct Case {
    int sort, category;
    bool filter;
    std::u16string extra;
  };
  // Worked example: sort 0, category 0 and filter on give just "standart", while turning the
  // filter off gives a full template with filters=0, and category 4 puts "tags/sports/" before
  // <search>.
  const Case cases[] = {
      {0, 0, true, u"standart"},
      {0, 0, false, u"tags/<search>/page-<page>/?filters=0"},
      {1, 0, false, u"f/tags/<search>/most_interesting/page-<page>/?filters=0"},
      {3, 0, true, u"f/tags/<search>/newest/page-<page>/?filters=1"},
      {0, 4, true, u"tags/sports/<search>/standart/page-<page>/?filters=1"},
      {2, 15, false, u"tags/adult/<search>/most_popular/page-<page>/?filters=0"},
      {1, 2, true, u"tags/wheels_and_wings/<search>/most_interesting/page-<page>/?filters=1"},
  };
  // This test runs without the skin.
  WindowPlugin plugin("osprel", Skin::unskinned);
  SlotBlocks blocks;
  for (const Case& c : cases) {
    // Traced by the expected string, because several rows share a sort and a category.
    SCOPED_TRACE(::testing::PrintToString(c.extra));
    run_window(plugin, blocks, u"x", [&](QWidget* window) {
      ASSERT_EQ(selector(window, 0)->count(), 4);
      ASSERT_EQ(selector(window, 1)->count(), 16);
      pick(window, 0, c.sort);
      pick(window, 1, c.category);
      // The box may keep its state from the previous round, so it is clicked only when that state
      // differs from the row's wish.
      if (check_box(window)->isChecked() != c.filter) click(check_box(window));
      press(window, Qt::Key_Return);
    });
    EXPECT_EQ(blocks.extra_parameters(), c.extra);
  }
}

// Every way out of the window, skinned and unskinned: a confirmation writes both blocks, a
// cancellation neither. The parent is disabled while the window is open.
struct WayOut {
  // name feeds the test name, act leaves the window, confirms tells which outcome to expect, and
  // skinned_only limits a way to the skinned window.
  const char* name;
  std::function<void(QWidget*)> act;
  bool confirms;
  bool skinned_only;
};

void PrintTo(const WayOut& way, std::ostream* os) {
  *os << way.name;
}

const WayOut kWaysOut[] = {
    {"Enter", [](QWidget* w) { press(w, Qt::Key_Return); }, true, false},
    {"ConfirmButton", [](QWidget* w) { click(button(w, "Search")); }, true, false},
    {"Escape", [](QWidget* w) { press(w, Qt::Key_Escape); }, false, false},
    {"CancelButton", [](QWidget* w) { click(button(w, "Cancel")); }, false, false},
    {"WindowClosed", [](QWidget* w) { w->close(); }, false, false},
    {"SkinCloseButton", [](QWidget* w) { click(w->findChild<QAbstractButton*>("skinClose")); },
     false, true},
};

class WayOutTest : public WindowTest,
                   public ::testing::WithParamInterface<std::tuple<WayOut, Skin>> {};

TEST_P(WayOutTest, ConfirmingWritesBothBlocksCancellingNeither) {
  const auto& [way, skin] = GetParam();
  WindowPlugin plugin("tarvik", skin);
  SlotBlocks blocks;
  // Seeded blocks let a cancellation's "writes nothing" be told apart from writing empty text.
  blocks.set(u"before", u"&before");
  QWidget parent;
  parent.resize(500, 400);
  // The parent is shown and waited for until exposed, so it is on screen when the window disables
  // it.
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  QWidget* shown = run_window(
      plugin, blocks, u"typed",
      [&](QWidget* window) {
        EXPECT_FALSE(parent.isEnabled());
        // The skinned window draws its own frame, so it carries no system frame.
        EXPECT_EQ(window->windowFlags().testFlag(Qt::FramelessWindowHint), skin == Skin::skinned);
        EXPECT_EQ(window->findChild<QAbstractButton*>("skinClose") != nullptr,
                  skin == Skin::skinned);
        // Skinned or not, both buttons are there.
        EXPECT_NE(button(window, "Search"), nullptr);
        EXPECT_NE(button(window, "Cancel"), nullptr);
        // Category 2 is picked so that a confirmation's block differs from the seeded one; the
        // sort stays at position 0, hence searchOrder=0.
        pick(window, 1, 2);
        way.act(window);
      },
      reinterpret_cast<intptr_t>(&parent));
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->isVisible());
  // The parent is enabled again after every way out, including cancelling.
  EXPECT_TRUE(parent.isEnabled());
  if (way.confirms) {
    EXPECT_EQ(blocks.search_text(), u"typed");
    EXPECT_EQ(blocks.extra_parameters(),
              u"&searchChannelID=2&searchChannel=Autos+%26+Verkehr&searchOrder=0");
  } else {
    EXPECT_EQ(blocks.search_text(), u"before");
    EXPECT_EQ(blocks.extra_parameters(), u"&before");
  }
}

// Each way with and without the skin (the skin's close button only with it).
std::vector<std::tuple<WayOut, Skin>> ways_and_skins() {
  // This yields 11 cases: five ways both skinned and unskinned, and SkinCloseButton only skinned.
  std::vector<std::tuple<WayOut, Skin>> cases;
  for (const WayOut& way : kWaysOut) {
    cases.emplace_back(way, Skin::skinned);
    if (!way.skinned_only) cases.emplace_back(way, Skin::unskinned);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOutTest, ::testing::ValuesIn(ways_and_skins()),
                         [](const auto& info) {
                           // This gives names such as "EscapeUnskinned".
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Skin::skinned ? "Skinned"
                                                                            : "Unskinned");
                         });

// The selections stay: in the window used again, and in a window rebuilt after a skin change
// or a language change. A rebuilt window wears the new skin.
TEST_F(WindowTest, SelectionsSurviveReopeningAndRebuilding) {
  WindowPlugin plugin("wrenlo", Skin::skinned);
  SlotBlocks blocks;
  // Positions 4 and 7 are picked in the first round, and every later window must still show them.
  const auto expect_selections = [](QWidget* window) {
    EXPECT_EQ(selector(window, 0)->currentIndex(), 4);
    EXPECT_EQ(selector(window, 1)->currentIndex(), 7);
  };
  // The slate screenshot is kept to compare the title bar colour after the skin change.
  QImage slate_look;
  QPointer<QWidget> first = run_window(plugin, blocks, u"a", [&](QWidget* window) {
    slate_look = screenshot(window, "wrenlo-slate");
    pick(window, 0, 4);
    pick(window, 1, 7);
    press(window, Qt::Key_Return);
  });
  ASSERT_TRUE(first);
  // Worked example: wrenlo sort position 4 and category position 7 give "meistkommentiert,6".
  EXPECT_EQ(blocks.extra_parameters(), u"meistkommentiert,6");

  QWidget* again = run_window(plugin, blocks, u"b", [&](QWidget* window) {
    expect_selections(window);
    // A second call while the window is open does nothing.
    SlotBlocks other;
    // A nested call while the window is open must leave its own slot empty and the window still
    // shown.
    plugin.get_page_search_ex(u"nested", 0, other.slot());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(other.search_text(), u"");
    // Escape does not reset the selections; the later windows still expect 4 and 7.
    press(window, Qt::Key_Escape);
  });
  EXPECT_EQ(again, first.data());

  {
    // The skin variable is set only inside this block, so the rebuild happens on the next call.
    ScopedEnv ember("QUAVERLY_SKIN", "ember");
    QPointer<QWidget> rebuilt = run_window(plugin, blocks, u"c", [&](QWidget* window) {
      expect_selections(window);
      const QImage ember_look = screenshot(window, "wrenlo-ember");
      // The title bar (left, inside the frame) has the other skin's colour.
      EXPECT_NE(ember_look.pixel(4, 20), slate_look.pixel(4, 20));
      press(window, Qt::Key_Escape);
    });
    // The old window was deleted when the plug-in rebuilt it for the new skin.
    EXPECT_FALSE(first) << "the skin change closed the old window";
    ASSERT_TRUE(rebuilt);

    // Even an empty table closes and deletes the window, so the next call rebuilds it.
    plugin.set_language(u"");
    EXPECT_FALSE(rebuilt) << "SetLanguage closed the window";
    QPointer<QWidget> third = run_window(plugin, blocks, u"d", [&](QWidget* window) {
      expect_selections(window);
      press(window, Qt::Key_Escape);
    });
    EXPECT_TRUE(third);
  }
}

// Labels come in findChildren order, which the comparisons below depend on.
std::vector<QString> label_texts(QWidget* window) {
  std::vector<QString> texts;
  for (QLabel* label : window->findChildren<QLabel*>()) texts.push_back(label->text());
  return texts;
}

std::vector<QString> items_of(QComboBox* box) {
  std::vector<QString> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i));
  return items;
}

// The texts come from the language table; where it is empty, from the built-in English or
// German ones by the locale. A language change closes even an open window, which then writes
// nothing.
TEST_F(WindowTest, TextsComeFromTheLanguageTableElseBuiltInAndSetLanguageClosesTheWindow) {
  WindowPlugin plugin("tarvik", Skin::skinned);
  SlotBlocks blocks;
  run_window(plugin, blocks, u"x", [&](QWidget* window) {
    EXPECT_EQ(label_texts(window), (std::vector<QString>{"Search for:", "Sort by:", "Category:"}));
    EXPECT_EQ(items_of(selector(window, 0)),
              (std::vector<QString>{"Best match", "Newest", "Most viewed", "Top rated",
                                    "Most discussed", "Title", "Length"}));
    EXPECT_EQ(selector(window, 1)->itemText(0), "All categories");
    press(window, Qt::Key_Escape);
  });

  {
    ScopedEnv german("LANG", "de_DE.UTF-8");
    // The German locale reaches the texts only after set_language drops the old window and the
    // next call rebuilds it.
    plugin.set_language(u"");
    run_window(plugin, blocks, u"x", [&](QWidget* window) {
      EXPECT_EQ(label_texts(window),
                (std::vector<QString>{"Suchbegriff:", "Sortierung:", "Kategorie:"}));
      EXPECT_NE(button(window, "Suchen"), nullptr);
      EXPECT_NE(button(window, "Abbrechen"), nullptr);
      EXPECT_EQ(selector(window, 0)->itemText(6), QString::fromUtf8("L\u00e4nge"));
      press(window, Qt::Key_Escape);
    });
  }

  // Entry k of the table is "E<k>".
  std::u16string table;
  // This builds "E1", "E2", and so on up to "E67", joined by \x01 as the entry separator.
  for (int k = 1; k <= 67; ++k) {
    table += (k > 1 ? u"\x01" : u"") + (u"E" + text::from_ansi(std::to_string(k)));
  }
  // The blocks are re-seeded, so the closed window's not writing can be seen.
  blocks.set(u"before", u"&before");
  QPointer<QWidget> open = run_window(plugin, blocks, u"x", [&](QWidget* window) {
    type_text(window, "never written");
    // The language change comes while the window is open: it hides and deletes the window, and the
    // typed text is never written.
    plugin.set_language(table.c_str());
    EXPECT_FALSE(window->isVisible());
  });
  EXPECT_FALSE(open) << "the open window was closed and deleted";
  EXPECT_EQ(blocks.search_text(), u"before");
  EXPECT_EQ(blocks.extra_parameters(), u"&before");

  run_window(plugin, blocks, u"x", [&](QWidget* window) {
    // Worked example: the labels take entries 2, 5 and 6, the buttons entries 3 and 4, the sort
    // items entries 48, 15, 50, 16, 51, 43 and 52, and the first category entry 7, while category
    // 24 still shows its built-in name.
    EXPECT_EQ(label_texts(window), (std::vector<QString>{"E2", "E5", "E6"}));
    EXPECT_NE(button(window, "E3"), nullptr);
    EXPECT_NE(button(window, "E4"), nullptr);
    EXPECT_EQ(items_of(selector(window, 0)),
              (std::vector<QString>{"E48", "E15", "E50", "E16", "E51", "E43", "E52"}));
    EXPECT_EQ(selector(window, 1)->itemText(0), "E7");
    EXPECT_EQ(selector(window, 1)->itemText(24), "Wissenschaft");
    // E3 is the confirm button's text, so clicking it writes "x".
    click(button(window, "E3"));
  });
  EXPECT_EQ(blocks.search_text(), u"x");
}

// ClosePageSearchEx takes the hidden window away; the next call builds a new one.
TEST_F(WindowTest, ClosePageSearchExClosesTheWindow) {
  WindowPlugin plugin("kestane", Skin::skinned);
  SlotBlocks blocks;
  QPointer<QWidget> first =
      run_window(plugin, blocks, u"x", [](QWidget* window) { press(window, Qt::Key_Escape); });
  ASSERT_TRUE(first);
  // It returns 0 both when it deletes a hidden window and, below, when there is none.
  EXPECT_EQ(plugin.close_page_search_ex(), 0);
  EXPECT_FALSE(first);
  EXPECT_EQ(plugin.close_page_search_ex(), 0) << "closing no window does nothing";
  QPointer<QWidget> second =
      run_window(plugin, blocks, u"x", [](QWidget* window) { press(window, Qt::Key_Return); });
  EXPECT_TRUE(second);
  // The new kestane window starts on its default sort, written as "standart".
  EXPECT_EQ(blocks.extra_parameters(), u"standart");
}

}  // namespace
}  // namespace qv::plugin::testing
