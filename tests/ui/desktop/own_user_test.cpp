// The real program and another account of the same machine, in a network of the test's own:
// two users' programs each answer their own user (the second one's page server on a port of its
// own, each opening a song and seeing its own top result and versions); a program that cannot
// listen says so in its list; a stranger's knock on the instance socket, or a stranger's
// socket where the program's would be, changes nothing. Screenshots in the build's screenshots
// folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>

#include "central/central_server.h"
#include "tests/support/other_user.h"
#include "tests/support/private_network_main.h"
#include "tests/support/sandbox_web.h"
#include "tests/ui/desktop/session/song_session.h"

namespace qv::ui::test {
namespace {

constexpr char kSearchTitle[] = "Quaverly - Search";
constexpr char kPlayerTitle[] = "Quaverly";

class OwnUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox.ok());
    ASSERT_TRUE(central.start(0, 0));
  }
  void TearDown() override {
    for (DesktopSession* session : {&first, &second}) session->stop();
    central.stop();
    if (!HasFailure() && !std::getenv("QUAVERLY_SHOW_TRACE")) return;
    for (DesktopSession* session : {&first, &second}) {
      for (const std::string& line : session->trace_lines()) {
        std::printf("trace %s: %s\n", session == &first ? "first" : "second", line.c_str());
      }
    }
  }

  // Readies a session for songs: the display, the folders, the servers' routes.
  void prepare(DesktopSession& session) {
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(install_song_folders(session, 0, false));
    session.set_environment("QUAVERLY_CONNECT_TO=" + central.connect_to() + "," +
                            sandbox.connect_to());
  }
  // Starts the program and waits for its search window.
  void launch(DesktopSession& session) {
    ASSERT_TRUE(session.launch());
    ASSERT_FALSE(session.wait_for("search-window painted").empty());
  }
  // Searches for query and double-clicks the first row.
  void open_first_song(DesktopSession& session, const std::string& query) {
    const XWindow search = session.display().viewable_window(kSearchTitle);
    ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
    ASSERT_TRUE(session.type(query));
    ASSERT_FALSE(session.wait_for("row 0").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(double_click_first_row(session));
  }
  std::string player_screenshot(DesktopSession& session, const std::string& name) {
    return session.screenshot(name, session.display().viewable_window(kPlayerTitle));
  }

  qv::test::SandboxWeb sandbox;
  central::SongStore store;
  central::CentralServer central{store, [](const std::string&) {}};
  DesktopSession first{sandbox.catalog()};
  DesktopSession second{sandbox.catalog()};
};

// Before, the second user's program ran on without a page server, and its agent answered the
// first user's program (as that one's entry 1). Now each has a server of its own.
TEST_F(OwnUserTest, TwoUsersOnOneMachineEachSeeTheirOwnSongs) {
  prepare(first);
  prepare(second);
  ASSERT_TRUE(second.run_as(qv::test::kOtherUser));
  launch(first);
  ASSERT_FALSE(first.wait_for("page-server listening 127.0.0.1:3050").empty());
  launch(second);
  const std::string listening = second.wait_for("page-server listening 127.0.0.1:");
  ASSERT_FALSE(listening.empty());
  const std::string port = listening.substr(listening.rfind(':') + 1);
  EXPECT_NE(port, "3050");

  open_first_song(first, "paper moon");
  open_first_song(second, "velvet static");
  const struct {
    DesktopSession& session;
    std::string address;
    std::string song;
    const char* name;
  } users[] = {
      {first, "http://127.0.0.1:3050/", "lt01", "two-users-first"},
      {second, "http://127.0.0.1:" + port + "/", "s01", "two-users-second"},
  };
  for (const auto& user : users) {
    const std::string info = user.session.wait_for("message INFO 1 top result ", 60s);
    const std::string right = right_upload(sandbox.catalog(), user.song);
    EXPECT_TRUE(std::regex_search(info, std::regex(right + "[a-z]{2}/?$"))) << info << right;
    EXPECT_FALSE(
        user.session.wait_for("browser loaded " + user.address + "?topresult=1", 30s).empty())
        << user.name;
    EXPECT_FALSE(
        user.session.wait_for("browser loaded " + user.address + "?songinfo=1", 30s).empty())
        << user.name;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const auto& user : users) {
    EXPECT_FALSE(player_screenshot(user.session, user.name).empty());
    // One agent's answers each, its own: nobody else's reached it, nobody was refused.
    EXPECT_EQ(user.session.count("message INFO 1"), 1u) << user.name;
    EXPECT_EQ(user.session.count("page-server refused"), 0u) << user.name;
    EXPECT_EQ(user.session.count("browser blocked"), 0u) << user.name;
  }
}

// A program that cannot listen (here a confinement refuses it every TCP port) says so when a
// song is opened, and starts nothing.
TEST_F(OwnUserTest, AProgramThatCannotListenSaysSoInItsList) {
  prepare(first);
  first.use_launcher({QUAVERLY_NO_LISTEN});
  launch(first);
  ASSERT_FALSE(first.wait_for("page-server not listening").empty());
  open_first_song(first, "paper moon");
  const std::string said = first.wait_for("list message Songs cannot be shown: ");
  EXPECT_NE(said.find("127.0.0.1:3050: Permission denied"), std::string::npos) << said;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(player_screenshot(first, "cannot-listen").empty());
  EXPECT_EQ(first.count("agent started"), 0u);
}

// The instance socket of a program of another user: a knock of this one (root, who can reach
// it) is turned away before a word of it is read; the user's own second start is heard.
TEST_F(OwnUserTest, AStrangersKnockOnTheInstanceSocketIsTurnedAway) {
  prepare(second);
  ASSERT_TRUE(second.run_as(qv::test::kOtherUser));
  launch(second);
  const std::string place = second.wait_for("instance socket /");
  ASSERT_FALSE(place.empty());
  const std::string path = place.substr(std::string("instance socket ").size());
  const int knock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(knock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(send(knock, "show\n", 5, MSG_NOSIGNAL), 5);
  char reply[8];
  EXPECT_LE(recv(knock, reply, sizeof reply, 0), 0);  // closed (reset: its words were not read)
  close(knock);
  EXPECT_FALSE(second.wait_for("instance socket refused user 0").empty());
  EXPECT_EQ(second.count("raised"), 0u);
  // The user's own second start.
  EXPECT_EQ(second.launch_and_wait(), 0);
  EXPECT_FALSE(second.wait_for("raised").empty());
}

// Without a runtime folder, a folder where the program's socket would be that another user made
// (with a socket in it) is not the program's: it runs on its own instead of handing over.
TEST_F(OwnUserTest, AStrangersSocketWhereTheProgramsWouldBeIsNotSpokenTo) {
  prepare(first);
  TempFolder shared_folder;  // like /tmp: everybody's
  const std::string shared = shared_folder.path();
  chmod(shared.c_str(), 01777);
  const std::string trap = shared + "quaverly-0";
  ASSERT_EQ(mkdir(trap.c_str(), 0777), 0);
  chmod(trap.c_str(), 0777);
  ASSERT_EQ(chown(trap.c_str(), qv::test::kOtherUser, qv::test::kOtherUser), 0);
  qv::test::OtherUsersListener stranger;
  ASSERT_TRUE(stranger.start_unix(trap + "/Quaverly - Search", 3000));
  first.set_environment("XDG_RUNTIME_DIR=");
  first.set_environment("TMPDIR=" + shared);
  launch(first);
  const std::string place = first.wait_for("instance socket ");
  EXPECT_TRUE(place.starts_with("instance socket none: ")) << place;
  EXPECT_NE(place.find("belongs to user 65534"), std::string::npos) << place;
  EXPECT_EQ(stranger.received(), "");
}

}  // namespace
}  // namespace qv::ui::test

// Only the program has this network: the port its page server prefers is free whatever else
// runs on the machine.
qv::test::NetworkPlan private_network_plan() { return {}; }
