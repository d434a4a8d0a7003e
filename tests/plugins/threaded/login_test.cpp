// Logging in to a site: the state, the logout page and LogIn waiting for a running LogOut.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "plugins/common/plugin_state.h"
#include "plugins/common/site_login.h"
#include "plugins/lunbi/site.h"
#include "plugins/tarvik/site.h"
#include "tests/plugins/threaded/site_server.h"

namespace qv::plugin::testing {
namespace {

class LoginTest : public ::testing::Test {
 protected:
  // The login functions keep their state per process, so each test starts from tarvik's config
  // with this session, kLoggedOut and empty login data.
  void SetUp() override {
    ASSERT_TRUE(session);
    init_side(tarvik::kConfig, session.get());
    set_login_state(kLoggedOut);
    set_login_data(tarvik::kConfig, u"", u"");
  }
  // Taking the session back out means no login state refers to this fixture's session once the
  // fixture destroys it.
  void TearDown() override { init_side(tarvik::kConfig, nullptr); }

  SiteServer site;
  ScopedEnv route{"QUAVERLY_CONNECT_TO",
                  site.connect_to({"www.tarvik.example", "www.lunbi.example"}).c_str()};
  inet::Handle session = test_session();
};

TEST_F(LoginTest, StateMoves) {
  struct Step {
    const char* what;
    LoginState before;
    const char16_t* user;  // null: LogIn
    const char16_t* password;
    LoginState after;
    size_t logout_requests;  // so far
  };
  // Each row is one call. Changing the user or the password while logged in logs out, with one
  // request to /logout.php each time, and leaves kLoggedOut. The same data changes nothing. Data
  // given while logged out or while a login is due is only stored. LogIn always leaves kLoginDue
  // and answers 1.
  const Step steps[] = {
      {"LogIn without any login data", kLoggedOut, nullptr, nullptr, kLoginDue, 0},
      {"data given while logged out", kLoggedOut, u"ann", u"pw", kLoggedOut, 0},
      {"same data while logged in", kLoggedIn, u"ann", u"pw", kLoggedIn, 0},
      {"new password while logged in", kLoggedIn, u"ann", u"secret", kLoggedOut, 1},
      {"new user while logged in", kLoggedIn, u"bob", u"secret", kLoggedOut, 2},
      {"new data while a login is due", kLoginDue, u"cid", u"x", kLoginDue, 2},
      {"LogIn while logged in", kLoggedIn, nullptr, nullptr, kLoginDue, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Each row sets its own start state, so rows do not depend on what the previous row left. The
    // request count, though, adds up over the rows.
    set_login_state(step.before);
    if (step.user) {
      EXPECT_EQ(set_login_data(tarvik::kConfig, step.user, step.password), 0);
    } else {
      EXPECT_EQ(log_in(), 1);
    }
    EXPECT_EQ(login_state(), step.after);
    EXPECT_EQ(site.count("/logout.php"), step.logout_requests);
  }
}

TEST_F(LoginTest, LogOutOpensTarviksLogoutPageOnlyWhenLoggedIn) {
  // While logged out, LogOut sends no request.
  EXPECT_EQ(log_out(tarvik::kConfig), 0);
  EXPECT_EQ(site.count("/logout.php"), 0u);
  // kLoggedIn and kLoginDue each send one logout request and end in kLoggedOut.
  for (LoginState state : {kLoggedIn, kLoginDue}) {
    set_login_state(state);
    EXPECT_EQ(log_out(tarvik::kConfig), 0);
    EXPECT_EQ(login_state(), kLoggedOut);
  }
  const std::vector<SeenRequest> seen = site.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenRequest& request : seen) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/logout.php");
    EXPECT_EQ(request.host, "www.tarvik.example");
  }
}

TEST_F(LoginTest, OtherSitesOnlyForgetTheLogin) {
  set_login_state(kLoggedIn);
  // For lunbi's config, LogOut only resets the state and sends no request to any host.
  EXPECT_EQ(log_out(lunbi::kConfig), 0);
  EXPECT_EQ(login_state(), kLoggedOut);
  EXPECT_TRUE(site.seen().empty());
}

TEST_F(LoginTest, LogInWaitsForARunningLogOut) {
  set_login_state(kLoggedIn);
  // With logouts held, the logout request waits in the server, so log_out stays running until the
  // release.
  site.hold_logouts();
  auto logging_out = std::async(std::launch::async, [] { return log_out(tarvik::kConfig); });
  // Waiting for the request to arrive makes sure log_out is under way before LogIn starts.
  ASSERT_TRUE(site.wait_for_logout());
  std::atomic<bool> released{false};
  auto logging_in = std::async(std::launch::async, [&] {
    const intptr_t result = log_in();
    return std::make_pair(result, released.load());
  });
  // No answer within 300 ms shows that LogIn is waiting.
  EXPECT_EQ(logging_in.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Set before the release, so a true after_release shows that LogIn returned only after log_out
  // could go on.
  released = true;
  site.release_logouts();
  EXPECT_EQ(logging_out.get(), 0);
  const auto [result, after_release] = logging_in.get();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(after_release);
  // The login LogIn made due is not undone by the LogOut it waited for.
  EXPECT_EQ(login_state(), kLoginDue);
}

// The same through the staged tarvik.so.
TEST_F(LoginTest, StagedTarvikLogsInAndOut) {
  // A fresh instance with its own state, unlike the in-process functions the other tests share.
  dylib::Library* tarvik = load_fresh_plugin("tarvik");
  ASSERT_NE(tarvik, nullptr);
  auto init = export_of<intptr_t (*)(intptr_t)>(tarvik, "initSide");
  auto log_in_export = export_of<intptr_t (*)()>(tarvik, "LogIn");
  auto log_out_export = export_of<intptr_t (*)()>(tarvik, "LogOut");
  auto set_data = export_of<intptr_t (*)(const char16_t*, const char16_t*)>(tarvik, "SetLoginData");
  ASSERT_TRUE(init && log_in_export && log_out_export && set_data);
  EXPECT_EQ(init(reinterpret_cast<intptr_t>(session.get())), 0);
  EXPECT_EQ(set_data(u"ann", u"pw"), 0);
  EXPECT_EQ(log_out_export(), 0);  // not logged in: no request
  EXPECT_EQ(site.count("/logout.php"), 0u);
  // LogIn makes a login due, and LogOut in that state sends the single logout request.
  EXPECT_EQ(log_in_export(), 1);
  EXPECT_EQ(log_out_export(), 0);
  ASSERT_EQ(site.count("/logout.php"), 1u);
  EXPECT_EQ(site.seen()[0].host, "www.tarvik.example");
}

}  // namespace
}  // namespace qv::plugin::testing
