// The program for every user, driven as one uses it: the keyboard alone, a screen reader's view
// over the accessibility bus, another language, other screens. What the tests of that share.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/desktop/session/desktop_session.h"
#include "tests/ui/desktop/session/song_session.h"
#include "ui/core/app/geometry.h"

namespace qv::ui::test {

inline constexpr char kSearchTitle[] = "Quaverly - Search";
inline constexpr char kPlayerTitle[] = "Quaverly";

// A few songs, one with a name too long for its row.
inline web::Catalog access_catalog() {
  web::Catalog c;
  const char* songs[][3] = {
      {"lt01", "The Lanterns", "Paper Moon Parade"},
      {"lt02", "The Lanterns", "Cold Harbour"},
      {"lt03", "The Lanterns and the Extraordinarily Long-Winded Orchestra",
       "Saltwater Hymn (Extended Harbour Mix)"},
      {"s01", "Marla Quint", "Velvet Static"},
  };
  for (const auto& s : songs) c.songs.push_back({s[0], s[1], s[2], 200});
  return c;
}

// An agent that never answers: the loading page stays.
inline bool install_silent_agent(DesktopSession& session) {
  if (!install_song_folders(session, 0, false)) return false;
  const std::string agent = session.data_folder() + "trawlex";
  std::filesystem::remove(agent);
  write_file(agent, "#!/bin/sh\necho \"$4\" >> \"$(dirname \"$0\")/agents.log\"\nexec sleep 60\n");
  return chmod(agent.c_str(), 0755) == 0;
}

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session.start()); }
  void TearDown() override {
    session.stop();
    if (!HasFailure() && !std::getenv("QUAVERLY_SHOW_TRACE")) return;
    for (const std::string& line : session.trace_lines()) std::printf("trace: %s\n", line.c_str());
  }

  // Starts the program and waits until its search window is on screen.
  XWindow launch() {
    EXPECT_TRUE(session.launch());
    EXPECT_FALSE(session.wait_for("search-window painted").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return session.display().viewable_window(kSearchTitle);
  }
  // Clicks into the box, types text and waits for the row.
  void search(const XWindow& window, const std::string& text, const std::string& row = "row 0") {
    ASSERT_TRUE(session.click(window.x + 100, window.y + 20));
    ASSERT_TRUE(session.type(text));
    ASSERT_FALSE(session.wait_for(row).empty()) << text;
  }
  // The lines of the accessibility tree that hold text.
  static std::vector<std::string> lines_with(const std::vector<std::string>& tree,
                                             const std::string& text) {
    std::vector<std::string> found;
    std::copy_if(tree.begin(), tree.end(), std::back_inserter(found),
                 [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    return found;
  }
  // Whether the tree has an object of that role and name (at any depth).
  static bool has(const std::vector<std::string>& tree, const std::string& role,
                  const std::string& name) {
    return std::any_of(tree.begin(), tree.end(), [&](const std::string& line) {
      const size_t space = line.find(' ');
      return space != std::string::npos && line.substr(space + 1) == role + "|" + name;
    });
  }
  static std::string dump(const std::vector<std::string>& tree) {
    std::string out;
    for (const std::string& line : tree) out += line + "\n";
    return out;
  }

  DesktopSession session{access_catalog()};
};

}  // namespace qv::ui::test
