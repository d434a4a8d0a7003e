// The settings file and the autostart entry.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/ui/temp_folder.h"
#include "ui/core/settings/autostart.h"
#include "ui/core/settings/folders.h"
#include "ui/core/settings/settings_file.h"

namespace qv::ui {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// The expected bytes are the marker line "quaverly\r\n" (10 bytes), then three 4-byte
// little-endian numbers. 387 is 0x183, which gives 83 01 00 00. -12 in two's complement is
// 0xFFFFFFF4, which gives F4 FF FF FF. false gives 00 00 00 00.
TEST(SettingsFileTest, WritesTheMarkerLineAndThreeLittleEndianNumbers) {
  TempFolder folder;
  const std::string path = folder.path() + "Quaverlysettings.dat";
  ASSERT_TRUE(write_settings(path, 387, -12, false));
  // The length 22 (10 + 12) has to be given because the literal contains zero bytes, and without
  // it the string would end at the first one.
  const std::string expected("quaverly\r\n\x83\x01\x00\x00\xF4\xFF\xFF\xFF\x00\x00\x00\x00", 22);
  EXPECT_EQ(read_file(path), expected);
  // A second write overwrites the file rather than appending to it. 0x01020304 comes out
  // byte-reversed as 04 03 02 01, 5 as 05 00 00 00 and true as 01 00 00 00, and reading the file
  // back yields those same values with read set.
  ASSERT_TRUE(write_settings(path, 0x01020304, 5, true));  // replaces the old file
  EXPECT_EQ(read_file(path), std::string("quaverly\r\n\x04\x03\x02\x01\x05\0\0\0\x01\0\0\0", 22));
  const Settings settings = read_settings(path);
  EXPECT_TRUE(settings.read);
  EXPECT_EQ(settings.left, 0x01020304);
  EXPECT_EQ(settings.top, 5);
  EXPECT_TRUE(settings.autostart);
}

TEST(SettingsFileTest, ReadsBackWhatItWrote) {
  TempFolder folder;
  const std::string path = folder.path() + "s.dat";
  for (const auto& [left, top, autostart] :
       {std::tuple{-250, 0, false}, std::tuple{1200, 700, true}, std::tuple{0, -40, false}}) {
    ASSERT_TRUE(write_settings(path, left, top, autostart));
    const Settings s = read_settings(path);
    EXPECT_TRUE(s.read);
    EXPECT_EQ(s.left, left);
    EXPECT_EQ(s.top, top);
    EXPECT_EQ(s.autostart, autostart);
  }
}

// read_settings falls back to left 0, top 0 and autostart on, with read false, when the first line
// is not exactly "quaverly\r\n" (case and line end both count) or fewer than 12 number bytes
// follow it. A missing file gets the same result.
TEST(SettingsFileTest, KeepsTheDefaultsUnlessTheWholeFileIsThere) {
  // If accepted, these twelve bytes would give 16, 32 and 0, so a file that was wrongly read would
  // show up as a non-zero left and top.
  const std::string numbers("\x10\0\0\0\x20\0\0\0\0\0\0\0", 12);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a foreign first line", "quaverly2\r\n" + numbers},
      {"another product", "QUAVERLY\r\n" + numbers},
      {"the numbers on the marker line", "quaverly" + numbers},
      {"a short file", "quaverly\r\n" + numbers.substr(0, 11)},
      {"only the marker", "quaverly\r\n"},
      {"an empty file", ""},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const std::string path = folder.path() + "s.dat";
    write_file(path, c.bytes);
    const Settings s = read_settings(path);
    EXPECT_FALSE(s.read) << c.what;
    EXPECT_EQ(s.left, 0) << c.what;
    EXPECT_EQ(s.top, 0) << c.what;
    EXPECT_TRUE(s.autostart) << c.what;
  }
  EXPECT_FALSE(read_settings(folder.path() + "missing.dat").read);
}

TEST(SettingsFileTest, AnUnwritablePlaceWritesNothing) {
  TempFolder folder;
  // write_settings does not create missing folders; it returns false instead.
  EXPECT_FALSE(write_settings(folder.path() + "no/such/folder/s.dat", 1, 2, true));
}

// setenv changes the whole process's environment, and HOME stays set after this test. A missing
// trailing slash is added and an existing one is not doubled. The settings file lies in the data
// home itself, beside the Quaverly folder, and only the first entry of XDG_CONFIG_DIRS is used.
TEST(FoldersTest, FollowTheXdgVariables) {
  setenv("HOME", "/home/ann", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("XDG_CONFIG_HOME", "/conf/", 1);
  setenv("XDG_CONFIG_DIRS", "/etc/one:/etc/two", 1);
  EXPECT_EQ(application_data_folder(), "/data/");
  EXPECT_EQ(data_folder(), "/data/Quaverly/");
  EXPECT_EQ(settings_file_path(), "/data/Quaverlysettings.dat");
  EXPECT_EQ(user_autostart_folder(), "/conf/autostart/");
  EXPECT_EQ(system_autostart_folder(), "/etc/one/autostart/");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CONFIG_DIRS");
  EXPECT_EQ(data_folder(), "/home/ann/.local/share/Quaverly/");
  EXPECT_EQ(user_autostart_folder(), "/home/ann/.config/autostart/");
  EXPECT_EQ(system_autostart_folder(), "/etc/xdg/autostart/");
}

TEST(AutostartTest, QuotesTheProgramPathForTheExecLine) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/quaverly/quaverly", "\"/opt/quaverly/quaverly\""},
      {"/home/ann/My Apps/quaverly", "\"/home/ann/My Apps/quaverly\""},
      {"/a\"b/$x/`y`/50%", "\"/a\\\\\"b/\\\\$x/\\\\`y\\\\`/50%%\""},
      {"/back\\slash", "\"/back\\\\\\\\slash\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_exec_argument(c.path), c.exec) << c.path;
  const std::string entry = autostart_entry("/opt/q uaverly");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/q uaverly\"\n"), std::string::npos);
}

// The user folder does not exist at first, so turning autostart on has to create it. Turning it
// off also removes the system folder's entry. A third call that turns it off, with nothing to
// remove and a missing system folder, does not fail and leaves the empty user folder in place.
TEST(AutostartTest, OnWritesTheUserEntryOffRemovesBothEntries) {
  TempFolder folder;
  const std::string user = folder.path() + "config/autostart/";  // not there yet
  const std::string system = folder.path() + "xdg/autostart/";
  std::filesystem::create_directories(system);
  write_file(system + "quaverly.desktop", "[Desktop Entry]\n");

  apply_autostart(true, "/opt/quaverly/quaverly", user, system);
  EXPECT_EQ(read_file(user + "quaverly.desktop"), autostart_entry("/opt/quaverly/quaverly"));
  EXPECT_TRUE(std::filesystem::exists(system + "quaverly.desktop"));

  apply_autostart(false, "/opt/quaverly/quaverly", user, system);
  EXPECT_FALSE(std::filesystem::exists(user + "quaverly.desktop"));
  EXPECT_FALSE(std::filesystem::exists(system + "quaverly.desktop"));

  // Off again, with nothing left to remove and a system folder that is not there: no change.
  apply_autostart(false, "/opt/quaverly/quaverly", user, folder.path() + "none/");
  EXPECT_TRUE(std::filesystem::is_directory(user));
  EXPECT_FALSE(std::filesystem::exists(user + "quaverly.desktop"));
}

}  // namespace
}  // namespace qv::ui
