// Each staged plug-in exports exactly its table of functions, nothing missing, nothing more.
#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "tests/plugins/plugin_test_support.h"

namespace qv::plugin::testing {
namespace {

// One library's expected set of exports; the library file is found by passing its name to
// staged_path.
struct ExportTable {
  const char* library;
  std::set<std::string> exports;
};

// Functions shared by every table built with with_common or with_window.
const std::set<std::string> kCommon = {
    "initSide",         "SetLanguage",        "GetString",     "PokeString",
    "AllocateMemorySave", "TestKill",         "DownloadToMemory", "ReplaceHTMLStrings",
    "GetPageSearch",    "GetMovieFLV",        "IsURLVideo",    "IsURLVideoExtern",
    "GetPageSearchCallback", "CreateGadgetBackGround", "FreeGadgetBackGrounds"};
// The plug-ins with a search window.
const std::set<std::string> kWindow = {"GetPageSearchEx", "ClosePageSearchEx"};

// own is taken by value, so the caller's set is untouched; names already present collapse into one
// entry.
std::set<std::string> with_common(std::set<std::string> own) {
  own.insert(kCommon.begin(), kCommon.end());
  return own;
}

// Adds the window functions and then the common ones, so a with_window table holds both sets.
std::set<std::string> with_window(std::set<std::string> own) {
  own.insert(kWindow.begin(), kWindow.end());
  return with_common(own);
}

// The last four tables list their exports outright, without the common set, and must match exactly
// as well.
const ExportTable kTables[] = {
    {"wrenlo", with_window({"GetVideoInfos", "GetSpecialeFolder"})},
    {"tarvik", with_window({"GetVideoInfos", "UNItoUTF8", "UTF8toUNImem", "UniToAscii", "LogIn",
                            "LogOut", "SetLoginData", "GetStreamURL"})},
    {"osprel", with_window({"GetVideoInfos", "UNItoUTF8", "UTF8toUNImem", "ReplacePHPStrings",
                            "MakePHPString", "OsprelString", "RemoveDoubleSpace",
                            "GetDownloadURL"})},
    {"kestane", with_window({"UNItoUTF8", "UTF8toUNImem", "MakeFileName"})},
    {"lunbi", with_common({"GetVideoInfos", "UNItoUTF8", "UTF8toUNImem", "UniToAscii",
                           "ReplacePHPStrings", "LogIn", "LogOut", "SetLoginData",
                           "DownloadToMemoryPOST"})},
    {"pelvar", with_common({"GetVideoInfos", "UNItoUTF8", "UTF8toUNImem", "UniToAscii",
                            "ReplacePHPStrings", "LogIn", "LogOut", "SetLoginData"})},
    {"login", {"DownloadToMemoryPOST"}},
    {"corvan", {"initSide", "GetPageSearch", "IsURLVideo", "GetMovieFLV", "GetVideoInfos"}},
    {"skinkit",
     {"GetSkinName", "OpenSkinWindow", "CloseSkinWindow", "GetWindowImageID", "GetWindowImage",
      "SkinButtonGadget", "GetWindowEvent", "ButtonEvents"}},
    {"searchdialog",
     {"SearchDialogReady", "SearchDialogCreate", "SearchDialogRun", "SearchDialogDestroy",
      "SearchDialogCutBackground", "SearchDialogFreeBackground"}},
};

// Every defined dynamic symbol of the file, as nm -D --defined-only lists them.
std::set<std::string> defined_symbols(const std::string& path) {
  std::set<std::string> names;
  // The path is put in single quotes for the shell, and stderr is merged so that nm's error text
  // appears in the failure message.
  FILE* nm = popen(("nm -D --defined-only '" + path + "' 2>&1").c_str(), "r");
  if (!nm) {
    ADD_FAILURE() << "nm cannot run";
    return names;
  }
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, nm)) output += buffer;
  // A nonzero status means nm failed, for example on a missing file; the captured output is shown.
  EXPECT_EQ(pclose(nm), 0) << output;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Each line holds address, type letter and name in that order. A line with fewer fields leaves
    // name empty and is skipped.
    fields >> address >> type >> name;
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// Lets gtest print a table by its library name in failure messages.
void PrintTo(const ExportTable& table, std::ostream* os) {
  *os << table.library;
}

class PluginExportsTest : public ::testing::TestWithParam<ExportTable> {};

TEST_P(PluginExportsTest, ExportsExactlyItsTable) {
  const ExportTable& table = GetParam();
  const std::set<std::string> found = defined_symbols(staged_path(table.library));
  // Both directions are checked: every expected name must be defined, and every defined dynamic
  // symbol must be expected.
  for (const std::string& name : table.exports) {
    EXPECT_TRUE(found.count(name)) << table.library << " lacks " << name;
  }
  for (const std::string& name : found) {
    EXPECT_TRUE(table.exports.count(name)) << table.library << " also exports " << name;
  }
}

// Each instantiation is named after its library, so library names must stay unique.
INSTANTIATE_TEST_SUITE_P(Staged, PluginExportsTest, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.library); });

}  // namespace
}  // namespace qv::plugin::testing
