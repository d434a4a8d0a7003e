// The single-instance socket's place and door: a folder only the user can enter, and a running
// program of the user's own alone is spoken to. Another account of the machine is played by
// peer-tool under user 65534.
#include "ui/core/app/instance_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/support/other_user.h"
#include "tests/ui/temp_folder.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test, and puts it back at the end.
class Environment {
 public:
  Environment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string own_folder_in(const std::string& tmp) {
  return tmp + "quaverly-" + std::to_string(geteuid());
}

TEST(InstanceSocketTest, ThePlaceIsTheRuntimeFolderWhenItIsTheUsersAlone) {
  test::TempFolder runtime;
  test::TempFolder tmp;
  Environment xdg("XDG_RUNTIME_DIR", runtime.path());
  Environment temporary("TMPDIR", tmp.path());
  EXPECT_EQ(instance_socket_place("Quaverly - Search").path, runtime.path() + "Quaverly - Search");

  // A runtime folder others may enter is not used: a folder of the program's own instead.
  chmod(runtime.path().c_str(), 0755);
  const InstancePlace place = instance_socket_place("Quaverly - Search");
  EXPECT_EQ(place.path, own_folder_in(tmp.path()) + "/Quaverly - Search");
  struct stat info {};
  ASSERT_EQ(lstat(own_folder_in(tmp.path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(InstanceSocketTest, WithoutARuntimeFolderAFolderOfAnotherUserIsRefused) {
  test::TempFolder tmp;
  chmod(tmp.path().c_str(), 01777);  // shared, like /tmp
  Environment xdg("XDG_RUNTIME_DIR", std::nullopt);
  Environment temporary("TMPDIR", tmp.path());
  const std::string own = own_folder_in(tmp.path());
  const struct {
    const char* what;
    std::function<void()> make;
    const char* said;
  } cases[] = {
      {"another user's folder",
       [&] {
         mkdir(own.c_str(), 0700);
         ASSERT_EQ(chown(own.c_str(), qv::test::kOtherUser, qv::test::kOtherUser), 0);
       },
       "belongs to user 65534"},
      {"a link to a folder of the user's", [&] { fs::create_directory_symlink(tmp.path(), own); },
       "not a folder of its own"},
      {"a folder others may enter",
       [&] {
         mkdir(own.c_str(), 0777);
         chmod(own.c_str(), 0777);
       },
       "other users may enter it"},
      {"a file", [&] { test::write_file(own, "x"); }, "not a folder of its own"},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove_all(own, ignored);
    c.make();
    const InstancePlace place = instance_socket_place("Quaverly - Search");
    EXPECT_EQ(place.path, "") << c.what;
    EXPECT_NE(place.error.find(c.said), std::string::npos) << c.what << ": " << place.error;
    EXPECT_FALSE(ask_running_instance(place.path)) << c.what;
  }
}

// A listening socket the user's own program made, answering the door: what it heard.
std::string door_of_own_program(const std::string& path, const std::function<bool()>& ask) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  unlink(path.c_str());
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  std::string heard;
  std::thread door([&] {
    const int visitor = accept(listener, nullptr, nullptr);
    char buffer[64];
    for (ssize_t n; (n = recv(visitor, buffer, sizeof buffer, 0)) > 0;) {
      heard.append(buffer, static_cast<size_t>(n));
    }
    close(visitor);
  });
  EXPECT_TRUE(ask());
  door.join();
  close(listener);
  return heard;
}

TEST(InstanceSocketTest, OnlyARunningProgramOfTheUsersOwnIsSpokenTo) {
  test::TempFolder folder;
  chmod(folder.path().c_str(), 01777);
  const std::string path = folder.path() + "Quaverly - Search";
  EXPECT_EQ(door_of_own_program(path, [&] { return ask_running_instance(path); }), "show\n");

  // Another user's socket in the same place: left at once, not a word said.
  unlink(path.c_str());
  qv::test::OtherUsersListener stranger;
  ASSERT_TRUE(stranger.start_unix(path, 300));
  EXPECT_FALSE(ask_running_instance(path));
  EXPECT_EQ(stranger.received(), "");
  EXPECT_EQ(stranger.accepted(), 1);
}

}  // namespace
}  // namespace qv::ui
