// The Debian package as a user gets it: made with cpack, its control fields and files checked
// (and lintian's view of them), unpacked with dpkg -x into a temporary root, and the program started there with the desktop
// entry's command under Xvfb with a private home. It fills its empty data folder with links
// into the unpacked root, searches, and opens a song whose agent and plug-ins are the unpacked
// ones, against the sandbox web and the central server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "central/central_server.h"
#include "tests/support/program_run.h"
#include "tests/support/sandbox_web.h"
#include "tests/ui/desktop/session/song_session.h"

namespace qv::ui::test {
namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;

using qv::test::files_under;
using Outcome = qv::test::ProgramRun;

Outcome run(const std::string& path, const std::vector<std::string>& args,
            const process::Environment& env = {}) {
  return qv::test::run_program(path, args, env);
}

std::string field(const std::string& text, const std::string& name,
                  const std::string& separator = ": ") {
  return qv::test::field_of(text, name, separator);
}

const std::string kProgramFolder = "usr/lib/quaverly/";

// What the package holds, and nothing else: no test world, no data folder.
Files packaged_files() {
  Files files{"usr/bin/quaverly",
              "usr/share/applications/quaverly.desktop",
              "usr/share/metainfo/example.quaverly.Quaverly.metainfo.xml",
              "usr/share/man/man1/quaverly.1.gz",
              "usr/share/doc/quaverly/copyright",
              "usr/share/doc/quaverly/changelog.gz",
              "usr/share/doc/quaverly/screenshot.png",
              kProgramFolder + "plugins/converter",
              kProgramFolder + "translations/quaverly_de.qm"};
  // The icon at every size a desktop asks for.
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    files.insert("usr/share/icons/hicolor/" + size + "/apps/quaverly.png");
  }
  for (const char* name : {"quaverly", "trawlex", "libqinet.so", "loader.gif", "back.png",
                           "load.GIF"}) {
    files.insert(kProgramFolder + name);
  }
  for (const char* name : {"wrenlo", "tarvik", "osprel", "kestane", "lunbi", "pelvar", "login",
                           "corvan", "skinkit", "searchdialog"}) {
    files.insert(kProgramFolder + "plugins/" + name + ".so");
  }
  return files;
}

TEST(PackageTest, TheUnpackedPackageRunsFromItsOwnFolderAndOpensASong) {
  TempFolder work;
  const std::string out = work.path() + "out";
  const Outcome cpack = run(QUAVERLY_CPACK, {"--config", QUAVERLY_CPACK_CONFIG, "-G", "DEB", "-B",
                                             out, "-D", "CPACK_COMPONENTS_ALL=quaverly"});
  ASSERT_EQ(cpack.code, 0) << cpack.output;
  const std::string deb = out + "/quaverly_" QUAVERLY_VERSION "_amd64.deb";
  ASSERT_TRUE(fs::exists(deb)) << cpack.output;

  // The control fields: the dependencies the programs and plug-ins link, found by
  // dpkg-shlibdeps, and ffmpeg for the converter's ffprobe.
  const Outcome info = run("/usr/bin/dpkg-deb", {"--field", deb});
  ASSERT_EQ(info.code, 0) << info.output;
  EXPECT_EQ(field(info.output, "Package"), "quaverly");
  EXPECT_EQ(field(info.output, "Version"), QUAVERLY_VERSION);
  EXPECT_EQ(field(info.output, "Architecture"), "amd64");
  const std::string depends = ", " + field(info.output, "Depends") + ",";
  for (const char* package : {"ffmpeg", "libqt6webenginewidgets6", "libqt6widgets6", "libcurl4",
                              "libicu72", "libpng16-16", "libjpeg62-turbo", "libssl3", "libc6",
                              "libstdc++6", "libxcb1"}) {
    const std::string name = std::string(", ") + package;
    EXPECT_TRUE(depends.find(name + " ") != std::string::npos ||
                depends.find(name + ",") != std::string::npos)
        << package << " is not in Depends: " << depends;
  }
  EXPECT_EQ(depends.find("libqinet"), std::string::npos) << depends;
  // No maintainer scripts: the package's files need none.
  const Outcome control = run("/usr/bin/dpkg-deb", {"--info", deb});
  for (const char* script : {"preinst", "postinst", "prerm", "postrm"}) {
    EXPECT_EQ(control.output.find(script), std::string::npos) << control.output;
  }
  // Neither errors nor warnings from lintian.
  const Outcome lintian = run("/usr/bin/lintian", {"--fail-on", "error,warning", deb});
  EXPECT_EQ(lintian.code, 0) << lintian.output;

  const std::string root = work.path() + "root";
  const Outcome unpack = run("/usr/bin/dpkg", {"-x", deb, root});
  ASSERT_EQ(unpack.code, 0) << unpack.output;
  EXPECT_EQ(files_under(root), packaged_files());
  EXPECT_EQ(fs::read_symlink(root + "/usr/bin/quaverly"), "../lib/quaverly/quaverly");

  // The desktop entry's command, run from the unpacked root.
  const std::string entry = read_file(root + "/usr/share/applications/quaverly.desktop");
  const std::string exec = field(entry, "Exec", "=");
  ASSERT_EQ(exec, "/usr/bin/quaverly") << entry;
  EXPECT_EQ(field(entry, "Icon", "="), "quaverly");
  // The desktop's and AppStream's own checks find nothing to mend (AppStream's notes that an id
  // under .example may not be a reversed domain are no fault).
  const Outcome desktop_file =
      run("/usr/bin/desktop-file-validate", {root + "/usr/share/applications/quaverly.desktop"});
  EXPECT_EQ(desktop_file.code, 0) << desktop_file.output;
  EXPECT_EQ(desktop_file.output, "");
  const Outcome appstream = run(
      "/usr/bin/appstreamcli",
      {"validate", "--no-net",
       root + "/usr/share/metainfo/example.quaverly.Quaverly.metainfo.xml"});
  EXPECT_EQ(appstream.code, 0) << appstream.output;
  EXPECT_EQ(appstream.output.find("\nW: "), std::string::npos) << appstream.output;
  EXPECT_EQ(appstream.output.find("\nE: "), std::string::npos) << appstream.output;
  EXPECT_EQ(appstream.output.rfind("W: ", 0), std::string::npos) << appstream.output;
  EXPECT_EQ(appstream.output.rfind("E: ", 0), std::string::npos) << appstream.output;
  EXPECT_NE(appstream.output.find("Validation was successful"), std::string::npos);
  // --version and --help need no display, in the language of the locale.
  const Outcome version = run(root + exec, {"--version"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(version.code, 0) << version.output;
  EXPECT_EQ(version.output, "quaverly " QUAVERLY_VERSION "\n");
  const Outcome help =
      run(root + exec, {"--help"}, {"DISPLAY=", "LANG=de_DE.UTF-8", "LC_ALL=", "LC_MESSAGES="});
  EXPECT_EQ(help.code, 0) << help.output;
  EXPECT_EQ(help.output.rfind("Aufruf: quaverly", 0), 0u) << help.output;

  qv::test::SandboxWeb sandbox;
  ASSERT_TRUE(sandbox.ok());
  ASSERT_TRUE(port_is_free(3050)) << "another program's page server holds 127.0.0.1:3050";
  DesktopSession session(sandbox.catalog());
  ASSERT_TRUE(session.start());
  central::SongStore store;
  central::CentralServer central(store, [](const std::string&) {});
  ASSERT_TRUE(central.start(0, 0));
  session.set_environment("QUAVERLY_CONNECT_TO=" + central.connect_to() + "," +
                          sandbox.connect_to());
  session.use_program(root + exec);
  ASSERT_TRUE(session.launch());
  ASSERT_FALSE(session.wait_for("search-window painted").empty());

  // The data folder, empty before, now links into the unpacked root.
  const std::string program_folder = fs::canonical(root + "/" + kProgramFolder).string() + "/";
  const std::string data = session.data_folder();
  for (const char* name : {"trawlex", "libqinet.so", "loader.gif", "back.png", "load.GIF",
                           "plugins/osprel.so", "plugins/corvan.so", "plugins/converter"}) {
    EXPECT_EQ(fs::read_symlink(data + name).string(), program_folder + name) << name;
  }
  EXPECT_FALSE(fs::is_symlink(data + "plugins"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data + "quaverly")));
  EXPECT_EQ(session.count("data-folder kept"), 0u);

  const XWindow search = session.display().viewable_window("Quaverly - Search");
  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  ASSERT_TRUE(session.type("paper moon"));
  ASSERT_FALSE(session.wait_for("row 0").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(session.screenshot("package-song-list").empty());
  ASSERT_TRUE(double_click_first_row(session));
  EXPECT_FALSE(session.wait_for("message INFO 1 top result ", std::chrono::seconds(30)).empty());
  ASSERT_FALSE(session.wait_for("browser loaded http://127.0.0.1:3050/?songinfo=1",
                                std::chrono::seconds(30))
                   .empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(session.screenshot("package-version-list").empty());
  // The agent ran from the unpacked root: the central server got its answer.
  EXPECT_GE(store.versions(u"The Lanterns", u"Paper Moon Parade", 99).size(), 2u);
  session.stop();
}

}  // namespace
}  // namespace qv::ui::test
