// What initSide and SetLanguage keep, seen through the shared services a plug-in is built on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "plugins/common/plugin_state.h"
#include "plugins/osprel/site.h"
#include "plugins/tarvik/site.h"
#include "plugins/wrenlo/site.h"

namespace qv::plugin {
namespace {

TEST(SetLanguageTest, FieldsBecomeNumberedEntriesAndMissingOnesAreEmpty) {
  EXPECT_EQ(set_language(wrenlo::kConfig, u"Search\x01Stop\x01\x01Video"), 0);
  EXPECT_EQ(language_table_size(), 148u);
  EXPECT_EQ(language_entry(1), u"Search");
  EXPECT_EQ(language_entry(2), u"Stop");
  EXPECT_EQ(language_entry(3), u"");
  EXPECT_EQ(language_entry(4), u"Video");
  for (size_t k = 5; k <= 148; ++k) EXPECT_EQ(language_entry(k), u"") << k;
  EXPECT_EQ(language_entry(0), u"");
  EXPECT_EQ(language_entry(149), u"");
}

TEST(SetLanguageTest, FieldsPastTheTableAreIgnoredAndANewCallReplacesAll) {
  std::u16string texts;
  for (int k = 1; k <= 70; ++k) texts += (k > 1 ? u"\x01" : u"") + std::u16string(1, u'@' + k % 50);
  set_language(tarvik::kConfig, texts);
  EXPECT_EQ(language_table_size(), 67u);
  EXPECT_EQ(language_entry(67), std::u16string(1, u'@' + 67 % 50));
  EXPECT_EQ(language_entry(68), u"");
  set_language(tarvik::kConfig, u"only");
  EXPECT_EQ(language_entry(1), u"only");
  EXPECT_EQ(language_entry(2), u"");
}

// Whether the process has a file of that name mapped.
bool maps_name(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// Runs a block in another current directory.
class InFolder {
 public:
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

TEST(InitSideTest, LoadsTheHelperLibrariesOfTheFolderItRunsIn) {
  {
    // The staged tree has login.so, corvan.so and skinkit.so; the skin library is left to the
    // first window call.
    InFolder stage(QUAVERLY_STAGE_DIR);
    EXPECT_EQ(init_side(tarvik::kConfig, nullptr), 0);
  }
  EXPECT_EQ(base_folder(), std::string(QUAVERLY_STAGE_DIR) + "/");
  HelperLibraries helpers = helper_libraries();
  EXPECT_FALSE(maps_name("skinkit.so"));
  EXPECT_EQ(helpers.corvan, nullptr);
  ASSERT_NE(helpers.login, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(helpers.login_post),
            dylib::symbol(helpers.login, "DownloadToMemoryPOST"));
  EXPECT_NE(helpers.login_post, nullptr);
  EXPECT_TRUE(gadget_backgrounds().empty());

  // A plug-in without the login library does not load it; osprel loads corvan; nothing loads
  // from elsewhere.
  {
    InFolder stage(QUAVERLY_STAGE_DIR);
    init_side(osprel::kConfig, nullptr);
  }
  helpers = helper_libraries();
  EXPECT_EQ(helpers.login, nullptr);
  EXPECT_EQ(helpers.login_post, nullptr);
  EXPECT_NE(helpers.corvan, nullptr);

  {
    InFolder elsewhere(QUAVERLY_TEST_BIN_DIR);
    init_side(tarvik::kConfig, nullptr);
  }
  EXPECT_EQ(base_folder(), std::string(QUAVERLY_TEST_BIN_DIR) + "/");
  EXPECT_EQ(helper_libraries().login, nullptr);
  EXPECT_EQ(helper_libraries().login_post, nullptr);
}

}  // namespace
}  // namespace qv::plugin
