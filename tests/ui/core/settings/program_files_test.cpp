// The data folder's links to the installed program files: the first start, a newer install,
// links left by another copy, and files of the user's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ui/temp_folder.h"
#include "ui/core/settings/folders.h"
#include "ui/core/settings/program_files.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempFolder;
using test::write_file;
using Names = std::vector<std::string>;

class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program + "plugins");
    fs::create_directories(data);
    fs::create_directories(old_copy + "plugins");
    for (const char* name : {"quaverly", "trawlex", "libqinet.so", "loader.gif", "back.png",
                             "load.GIF", "sandbox-web", "plugins/osprel.so", "plugins/lunbi.so",
                             "plugins/converter"}) {
      write_file(program + name, name);
      write_file(old_copy + name, std::string("old ") + name);
    }
  }

  ProgramFileLinks link() { return link_program_files(program, data); }
  // Where the data folder's entry leads; "" for a file or folder of its own, "-" when missing.
  std::string link_of(const std::string& name) {
    const fs::path path = data + name;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return "-";
    return fs::is_symlink(fs::symlink_status(path)) ? fs::read_symlink(path).string() : "";
  }
  // The names, as paths in the data folder.
  Names in_data(const Names& names) {
    Names paths;
    for (const std::string& name : names) paths.push_back(data + name);
    return paths;
  }

  TempFolder root;
  const std::string program = root.path() + "usr/lib/quaverly/";
  const std::string old_copy = root.path() + "opt/quaverly/";
  const std::string data = root.path() + "home/.local/share/Quaverly/";
};

TEST_F(ProgramFilesTest, TheFirstStartLinksEveryProgramFileAndTheNextChangesNothing) {
  const ProgramFileLinks first = link();
  const Names programs{"trawlex",           "libqinet.so",     "loader.gif", "back.png",
                       "load.GIF",          "plugins/lunbi.so", "plugins/osprel.so",
                       "plugins/converter"};
  Names linked = first.linked;
  std::sort(linked.begin(), linked.end());
  Names expected = in_data(programs);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(linked, expected);
  EXPECT_TRUE(first.kept.empty() && first.removed.empty() && first.failed.empty());
  for (const std::string& name : programs) {
    EXPECT_EQ(link_of(name), program + name) << name;
    EXPECT_EQ(read_file(data + name), name);
  }
  // plugins/ is the data folder's own (other plug-ins can go there); the program itself, the
  // test world and a file the program does not have get no link.
  EXPECT_EQ(link_of("plugins"), "");
  for (const char* name : {"quaverly", "sandbox-web", "ostler"}) EXPECT_EQ(link_of(name), "-");

  const ProgramFileLinks again = link();
  EXPECT_TRUE(again.linked.empty() && again.removed.empty() && again.kept.empty() &&
              again.failed.empty());
}

TEST_F(ProgramFilesTest, LinksOfAnotherCopyOrToNothingAreMendedAndTheUsersFilesKept) {
  fs::create_directories(data + "plugins");
  fs::create_symlink(old_copy + "trawlex", data + "trawlex");          // another copy's
  fs::create_symlink(old_copy + "gone.png", data + "back.png");        // leads nowhere
  fs::create_symlink(old_copy + "ostler", data + "ostler");            // no longer there
  write_file(data + "loader.gif", "my own clip");                      // the user's own
  fs::create_directory(data + "load.GIF");                             // a folder of the user's
  write_file(data + "plugins/osprel.so", "my own osprel");             // the user's own
  fs::create_symlink(program + "plugins/pelvar.so", data + "plugins/pelvar.so");  // dropped
  write_file(data + "plugins/ibisco.so", "another site");                // another plug-in
  fs::create_symlink(old_copy + "plugins/osprel.so", data + "plugins/merlet.so");  // user's link
  write_file(data + "notes.txt", "mine");

  const ProgramFileLinks links = link();
  EXPECT_EQ(link_of("trawlex"), program + "trawlex");
  EXPECT_EQ(link_of("back.png"), program + "back.png");
  EXPECT_EQ(link_of("ostler"), "-");
  EXPECT_EQ(read_file(data + "loader.gif"), "my own clip");
  EXPECT_EQ(link_of("load.GIF"), "");
  EXPECT_EQ(read_file(data + "plugins/osprel.so"), "my own osprel");
  EXPECT_EQ(link_of("plugins/pelvar.so"), "-");
  EXPECT_EQ(read_file(data + "plugins/ibisco.so"), "another site");
  EXPECT_EQ(link_of("plugins/merlet.so"), old_copy + "plugins/osprel.so");
  EXPECT_EQ(link_of("plugins/lunbi.so"), program + "plugins/lunbi.so");
  EXPECT_EQ(read_file(data + "notes.txt"), "mine");
  EXPECT_EQ(read_file(old_copy + "trawlex"), "old trawlex");

  Names kept = links.kept;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, in_data({"load.GIF", "loader.gif", "plugins/osprel.so"}));
  Names removed = links.removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, in_data({"ostler", "plugins/pelvar.so"}));
  EXPECT_TRUE(links.failed.empty());
  // Nothing is left of the one-step replacement.
  for (const auto& entry : fs::directory_iterator(data)) {
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos);
  }
}

TEST_F(ProgramFilesTest, ANewerInstallIsFollowedAtTheNextStart) {
  link();
  // The newer install: pelvar.so is new, lunbi.so is gone, trawlex is a new file.
  write_file(program + "plugins/pelvar.so", "pelvar");
  fs::remove(program + "plugins/lunbi.so");
  fs::remove(program + "trawlex");
  write_file(program + "trawlex", "trawlex 2");

  const ProgramFileLinks links = link();
  EXPECT_EQ(links.linked, in_data({"plugins/pelvar.so"}));
  EXPECT_EQ(links.removed, in_data({"plugins/lunbi.so"}));
  EXPECT_EQ(read_file(data + "trawlex"), "trawlex 2");
  EXPECT_EQ(link_of("plugins/lunbi.so"), "-");
}

TEST_F(ProgramFilesTest, ThePluginsFolderIsALinkToTheProgramsOrAFolderOfItsOwn) {
  const struct {
    const char* what;
    bool link_to_program;  // else a link to the other copy's plugins/
    std::string expected;  // where plugins/ leads afterwards
  } cases[] = {
      {"a link to the program's plugins/ stays", true, "program"},
      {"a link to another copy's gives way to a folder", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    fs::create_directories(data);
    fs::create_symlink(c.link_to_program ? program + "plugins" : old_copy + "plugins",
                       data + "plugins");
    const ProgramFileLinks links = link();
    EXPECT_TRUE(links.failed.empty());
    EXPECT_EQ(link_of("plugins"), c.expected == "program" ? program + "plugins" : c.expected);
    EXPECT_EQ(read_file(data + "plugins/osprel.so"), "plugins/osprel.so");
    EXPECT_EQ(read_file(old_copy + "plugins/osprel.so"), "old plugins/osprel.so");
  }
  // A file of the user's own named plugins stays, and is reported.
  fs::remove_all(data);
  fs::create_directories(data);
  write_file(data + "plugins", "mine");
  const ProgramFileLinks links = link();
  EXPECT_EQ(read_file(data + "plugins"), "mine");
  EXPECT_EQ(links.kept, in_data({"plugins"}));
}

TEST_F(ProgramFilesTest, NothingIsDoneWhenTheDataFolderIsTheProgramFolder) {
  fs::create_symlink(program, root.path() + "link-to-program");
  for (const std::string& folder : {program, root.path() + "link-to-program/"}) {
    SCOPED_TRACE(folder);
    const ProgramFileLinks links = link_program_files(program, folder);
    EXPECT_TRUE(links.linked.empty() && links.removed.empty() && links.kept.empty());
    EXPECT_FALSE(fs::is_symlink(program + "trawlex"));
  }
  // A program that cannot tell its folder links nothing.
  EXPECT_TRUE(link_program_files("", data).linked.empty());
  EXPECT_EQ(link_of("trawlex"), "-");
}

TEST(RunningProgramFolderTest, IsTheFolderOfTheRunningFile) {
  const std::string folder = running_program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::equivalent(folder + fs::path(running_program_path()).filename().string(),
                             "/proc/self/exe"));
}

}  // namespace
}  // namespace qv::ui
