// Qt stays out of the agent and the plug-ins: no staged program or plug-in links it, a process
// that loads every plug-in and uses its exports (except the window itself) never maps it, and a
// plug-in without the dialog library shows no window and writes nothing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/common/plugin_abi.h"
#include "tests/plugins/plugin_test_support.h"

namespace qv::plugin::testing {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and collects its standard output; if popen fails the result
// is empty. A line longer than the buffer arrives in pieces and is joined unchanged.
std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

// The lines of this process's memory map that name a Qt library or a window library.
std::vector<std::string> window_mappings() {
  // /proc/self/maps lists every file mapped into this process, including libraries loaded later by
  // dlopen.
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    // This matches the Qt 6 libraries and the two window libraries by name.
    if (line.find("libQt6") != std::string::npos || line.find("skinkit") != std::string::npos ||
        line.find("searchdialog") != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}

// Runs in another current directory.
class InFolder {
 public:
  // getcwd with a null buffer allocates the name; it is copied and freed, and the destructor
  // returns to it.
  explicit InFolder(const std::string& folder) {
    char* old = getcwd(nullptr, 0);
    old_ = old;
    free(old);
    EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
  }
  ~InFolder() { EXPECT_EQ(chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

TEST(NoQtTest, NoStagedProgramOrPluginLinksQt) {
  // The files are the trawlex program, every site plug-in, login and corvan.
  std::vector<std::string> files = {std::string(QUAVERLY_STAGE_DIR) + "/trawlex"};
  for (const char* name : kSitePlugins) files.push_back(staged_path(name));
  files.push_back(staged_path("login"));
  files.push_back(staged_path("corvan"));
  for (const std::string& file : files) {
    ASSERT_TRUE(fs::exists(file)) << file;
    // The 2>&1 puts ldd's own errors into the failure message.
    const std::string libraries = output_of("ldd '" + file + "' 2>&1");
    // Requiring libqinet.so also proves that ldd really listed libraries, so the missing libQt
    // means something.
    EXPECT_NE(libraries.find("libqinet.so"), std::string::npos) << file << "\n" << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << file << "\n" << libraries;
  }
}

TEST(NoQtTest, UsingEveryPluginWithoutItsWindowNeverLoadsQt) {
  // A host that reaches nothing: every download fails at once.
  const std::string closed = "::127.0.0.1:" + std::to_string(closed_port());
  ScopedEnv route("QUAVERLY_CONNECT_TO", closed.c_str());
  for (const char* name : kSitePlugins) {
    SCOPED_TRACE(name);
    dylib::Library* plugin = load_fresh_plugin(name);
    ASSERT_NE(plugin, nullptr);
    {
      // The staged folder has plugins/skinkit.so and plugins/searchdialog.so.
      InFolder stage(QUAVERLY_STAGE_DIR);
      EXPECT_EQ(export_of<InitSideFn>(plugin, "initSide")(0), 0);
    }
    export_of<intptr_t (*)(const char16_t*)>(plugin, "SetLanguage")(
        u"a\x01"
        u"b");
    // The text between the start and end markers is "x".
    EXPECT_EQ(std::u16string(export_of<const char16_t* (*)(const char16_t*, const char16_t*,
                                                           const char16_t*, intptr_t)>(
                  plugin, "GetString")(u"<b>x</b>", u"<b>", u"</b>", 0)),
              u"x");
    export_of<IsURLVideoFn>(plugin, "IsURLVideo")(u"http://www.tarvik.example/watch/1");
    std::vector<char16_t> block(kExchangeBlockBytes / 2, 0);
    export_of<GetMovieFLVFn>(plugin, "GetMovieFLV")(u"http://www.osprel.example/watch/1/", u"", u"",
                                                    block.data());

    // A search killed before it starts.
    std::vector<char16_t> result(kResultBlockBytes / 2, 0), kills(kKillListBlockBytes / 2, 0),
        text(kSearchTextBlockBytes / 2, 0), extra(kExtraParametersBlockBytes / 2, 0);
    // Search 7 is both current and on the kill list, with one kill pending, so GetPageSearch ends
    // it before it starts and reports 0.
    const std::u16string entry = u"\n7\n";
    std::copy(entry.begin(), entry.end(), kills.begin());
    std::copy_n(u"x", 1, text.begin());
    SearchSlot slot{};
    slot.result_block = result.data();
    slot.result_slot_free = 1;
    slot.kill_list = kills.data();
    slot.pending_kill_count = 1;
    slot.search_text = text.data();
    slot.extra_parameters = extra.data();
    slot.current_search_id = 7;
    intptr_t done = -1;
    export_of<GetPageSearchFn>(plugin, "GetPageSearch")(&slot, 7, &done);
    EXPECT_EQ(done, 0);

    // The window support that needs no window.
    const auto callback = export_of<intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t)>(
        plugin, "GetPageSearchCallback");
    EXPECT_EQ(callback(0, 0x000F, 0, 0), 0);
    export_of<intptr_t (*)(intptr_t, intptr_t, intptr_t)>(plugin, "CreateGadgetBackGround")(
        0x1000, 0x2000, 0);
    EXPECT_EQ(export_of<intptr_t (*)()>(plugin, "FreeGadgetBackGrounds")(), 0);
    // ClosePageSearchEx is optional, so it is called only where the plug-in exports it.
    if (void* close = dylib::symbol(plugin, "ClosePageSearchEx")) {
      EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(close)(), 0);
    }
  }
  // The message is built only on failure, when the list is not empty.
  EXPECT_TRUE(window_mappings().empty()) << window_mappings().front();
}

TEST(NoQtTest, WithoutTheDialogLibraryTheWindowShowsNothingAndWritesNothing) {
  std::string pattern = (fs::temp_directory_path() / "qv-no-window-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, which is why the string's writable buffer is passed.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  for (const char* name : {"wrenlo", "tarvik", "osprel", "kestane"}) {
    SCOPED_TRACE(name);
    dylib::Library* plugin = load_fresh_plugin(name);
    ASSERT_NE(plugin, nullptr);
    {
      // initSide runs in an empty folder, so no dialog library is beside it.
      InFolder empty(pattern);
      export_of<InitSideFn>(plugin, "initSide")(0);
    }
    std::vector<char16_t> text(kSearchTextBlockBytes / 2, 0),
        extra(kExtraParametersBlockBytes / 2, 0);
    std::copy_n(u"old", 3, text.begin());
    SearchSlot slot{};
    slot.search_text = text.data();
    slot.extra_parameters = extra.data();
    // It returns 0 and leaves the old text and the empty extras as they were.
    EXPECT_EQ(export_of<GetPageSearchExFn>(plugin, "GetPageSearchEx")(u"new", 0, &slot), 0);
    EXPECT_EQ(std::u16string(text.data()), u"old");
    EXPECT_EQ(std::u16string(extra.data()), u"");
  }
  fs::remove_all(pattern);
  EXPECT_TRUE(window_mappings().empty()) << window_mappings().front();
}

}  // namespace
}  // namespace qv::plugin::testing
