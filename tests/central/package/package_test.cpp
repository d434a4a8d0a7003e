// The Debian package quaverly-central as an operator gets it: made by the project's cpack, its
// control fields, maintainer scripts and files checked, lintian clean, its unit clean for
// systemd-analyze verify, and its program, unpacked with dpkg -x and started with the
// package's own configuration (its paths moved into the test's folder), telling systemd it is
// ready and answering /readyz.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/central_program.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

namespace qv::central::test {
namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;

using qv::test::field_of;
using qv::test::files_under;
using qv::test::read_file;
using qv::test::run_program;
using qv::test::TempFolder;

// A socket where systemd's notifications of a Type=notify service would arrive.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~NotifySocket() { ::close(fd_); }
  // The next notification (within 10 s), "" when none came.
  std::string next() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(CentralPackageTest, ThePackageIsCleanAndItsProgramRunsWithItsOwnConfiguration) {
  TempFolder folder;
  const std::string work = folder.path();
  const std::string out = work + "out";
  const qv::test::ProgramRun cpack = run_program(QUAVERLY_CPACK, {"--config", QUAVERLY_CPACK_CONFIG, "-G", "DEB", "-B",
                                             out, "-D", "CPACK_COMPONENTS_ALL=central"});
  ASSERT_EQ(cpack.code, 0) << cpack.output;
  const std::string deb = out + "/quaverly-central_" QUAVERLY_VERSION "_amd64.deb";
  ASSERT_TRUE(fs::exists(deb)) << cpack.output;
  EXPECT_FALSE(fs::exists(out + "/quaverly_" QUAVERLY_VERSION "_amd64.deb"));

  const qv::test::ProgramRun info = run_program("/usr/bin/dpkg-deb", {"--info", deb});
  ASSERT_EQ(info.code, 0) << info.output;
  EXPECT_EQ(field_of(info.output, " Package"), "quaverly-central");
  EXPECT_EQ(field_of(info.output, " Version"), QUAVERLY_VERSION);
  EXPECT_EQ(field_of(info.output, " Section"), "net");
  const std::string depends = ", " + field_of(info.output, " Depends") + ",";
  for (const char* package : {"libpq5", "libsqlite3-0", "libsystemd0", "libssl3", "libc6",
                              "libstdc++6", "libicu72"}) {
    const std::string name = std::string(", ") + package;
    EXPECT_TRUE(depends.find(name + " ") != std::string::npos ||
                depends.find(name + ",") != std::string::npos)
        << package << " is not in Depends: " << depends;
  }
  // Its unit enabled and started on install, stopped on removal, forgotten on purge.
  for (const char* script : {"postinst", "prerm", "postrm", "conffiles"}) {
    EXPECT_NE(info.output.find(script), std::string::npos) << info.output;
  }
  const qv::test::ProgramRun lintian = run_program("/usr/bin/lintian", {"--fail-on", "error,warning", deb});
  EXPECT_EQ(lintian.code, 0) << lintian.output;

  const std::string root = work + "root";
  const qv::test::ProgramRun unpack = run_program("/usr/bin/dpkg", {"-x", deb, root});
  ASSERT_EQ(unpack.code, 0) << unpack.output;
  EXPECT_EQ(files_under(root),
            (Files{"etc/quaverly/central.conf", "usr/lib/systemd/system/quaverly-central.service",
                   "usr/sbin/quaverly-central", "usr/share/doc/quaverly-central/changelog.gz",
                   "usr/share/doc/quaverly-central/copyright",
                   "usr/share/man/man8/quaverly-central.8.gz"}));
  // systemd-analyze verify checks the unit against this machine's units, with the unpacked
  // program where the unit names it (a private mount of the package's /usr/sbin there) and the
  // manual page its Documentation= names.
  const std::string unit = root + "/usr/lib/systemd/system/quaverly-central.service";
  const qv::test::ProgramRun verify = run_program(
      "/usr/bin/unshare",
      {"--mount", "--", "/bin/sh", "-c",
       "mount --bind \"$1/usr/sbin\" /usr/sbin && MANPATH=\"$1/usr/share/man\" exec "
       "systemd-analyze verify \"$1/usr/lib/systemd/system/quaverly-central.service\"",
       "verify", root});
  EXPECT_EQ(verify.code, 0) << verify.output;
  EXPECT_EQ(verify.output, "") << verify.output;
  const std::string unit_text = read_file(unit);
  for (const char* line : {"Type=notify\n", "DynamicUser=yes\n", "StateDirectory=quaverly-central\n",
                           "ExecStart=/usr/sbin/quaverly-central --config "
                           "/etc/quaverly/central.conf\n",
                           "ExecReload=/bin/kill -HUP $MAINPID\n"}) {
    EXPECT_NE(unit_text.find(line), std::string::npos) << line;
  }

  // The package's configuration: SQLite in the state folder; here the test's folder.
  const std::string config = read_file(root + "/etc/quaverly/central.conf");
  EXPECT_NE(config.find("\ndatabase = /var/lib/quaverly-central/central.db\n"), std::string::npos)
      << config;
  std::string moved = config;
  const std::string state = "/var/lib/quaverly-central/";
  for (size_t at = moved.find(state); at != std::string::npos; at = moved.find(state, at)) {
    moved.replace(at, state.size(), work + "state/");
  }
  fs::create_directories(work + "state");
  std::ofstream(work + "central.conf") << moved;
  NotifySocket systemd(work + "notify");
  qv::test::CentralProgram central;
  central.use_program(root + "/usr/sbin/quaverly-central");
  ASSERT_TRUE(central.start({"--config", work + "central.conf"},
                            {"NOTIFY_SOCKET=" + (work + "notify")}))
      << central.error();
  const std::string ready = systemd.next();
  EXPECT_TRUE(ready.starts_with("READY=1\nSTATUS=serving")) << ready;
  httplib::Client client("127.0.0.1", central.versions_port());
  const auto readiness = client.Get("/readyz");
  ASSERT_TRUE(readiness);
  EXPECT_EQ(readiness->status, 200);
  EXPECT_TRUE(fs::exists(work + "state/central.db"));
  EXPECT_EQ(central.stop(), 0);
  EXPECT_EQ(systemd.next(), "STOPPING=1");
}

}  // namespace
}  // namespace qv::central::test
