// Downloads and form posts of the staged plug-ins and of login.so against a local site.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/download.h"
#include "tests/plugins/threaded/site_server.h"

namespace qv::plugin::testing {
namespace {

using InitSideFn = intptr_t (*)(intptr_t);
using DownloadFn = intptr_t (*)(const char16_t*, DownloadRecord*);
using PostFn = intptr_t (*)(const char16_t*, const char16_t*, DownloadRecord*, const char16_t*);
using LoginPostFn = intptr_t (*)(qinet*, const char*, const char*, DownloadRecord*, const char*);

// The fill byte marks every byte a call does not write.
constexpr char kFill = '\x5A';
constexpr intptr_t kCapacity = 200;

// A record whose every byte is kFill, as a caller hands it in.
struct Record {
  // length -1 and a block of kCapacity + 2 fill bytes, so untouched() can tell whether a call
  // changed the length, the capacity or any byte of the block.
  DownloadRecord record{std::malloc(kCapacity + 2), -1, kCapacity};
  Record() { std::memset(record.block, kFill, kCapacity + 2); }
  ~Record() { std::free(record.block); }
  std::string bytes(size_t count) const {
    return std::string(static_cast<char*>(record.block), count);
  }
  // True only if the length, the capacity and all kCapacity + 2 bytes are as the constructor left
  // them.
  bool untouched() const {
    return record.length == -1 && record.capacity == kCapacity &&
           bytes(kCapacity + 2) == std::string(kCapacity + 2, kFill);
  }
};

class PluginWebTest : public ::testing::Test {
 protected:
  // Without a session, initSide has nothing to work with, so every test stops here.
  void SetUp() override { ASSERT_TRUE(session); }

  // A fresh instance of the plug-in; initSide is called with the test's session if asked.
  dylib::Library* plugin(const char* name, bool initialized) {
    // load_fresh_plugin gives a new instance, so state set by initSide in one instance does not
    // reach another.
    dylib::Library* library = load_fresh_plugin(name);
    if (library && initialized) {
      auto init = export_of<InitSideFn>(library, "initSide");
      if (init) {
        // The session goes to the plug-in as an intptr_t, and initSide is expected to answer 0.
        EXPECT_EQ(init(reinterpret_cast<intptr_t>(session.get())), 0);
      }
    }
    return library;
  }

  // Members start in this order: the server first, then the route that needs its port, then the
  // session. The variable is therefore set before the session is opened, and all three go away in
  // reverse.
  SiteServer site;
  ScopedEnv route{"QUAVERLY_CONNECT_TO", site.connect_to({"www.lunbi.example"}).c_str()};
  inet::Handle session = test_session();
};

TEST_F(PluginWebTest, DownloadToMemoryBeforeAndAfterInitSide) {
  // Two copies of one plug-in file are two instances: initSide of one leaves the other as it
  // was before its own initSide.
  auto early = export_of<DownloadFn>(plugin("kestane", false), "DownloadToMemory");
  auto download = export_of<DownloadFn>(plugin("kestane", true), "DownloadToMemory");
  ASSERT_TRUE(early && download);
  // Distinct function addresses show that the two loads are separate instances.
  ASSERT_NE(reinterpret_cast<void*>(early), reinterpret_cast<void*>(download));

  Record before;
  // Without initSide the download answers -1 and sends nothing.
  EXPECT_EQ(early(u"http://www.lunbi.example/page", &before.record), -1);
  EXPECT_TRUE(before.untouched());
  EXPECT_TRUE(site.seen().empty());

  Record after;
  // 9 is the length of "page body"; the two bytes after it are the 16-bit zero a download writes.
  EXPECT_EQ(download(u"http://www.lunbi.example/page", &after.record), 9);
  EXPECT_EQ(after.record.length, 9);
  EXPECT_EQ(after.bytes(11), std::string("page body\0\0", 11));
  ASSERT_EQ(site.seen().size(), 1u);
  EXPECT_EQ(site.seen()[0].host, "www.lunbi.example");
}

TEST_F(PluginWebTest, LunbiPostsTheFormAndWritesNoTerminator) {
  auto post = export_of<PostFn>(plugin("lunbi", true), "DownloadToMemoryPOST");
  ASSERT_NE(post, nullptr);
  Record answer;
  EXPECT_EQ(
      post(u"www.lunbi.example", u"/form", &answer.record, u"user=J\u00FCrg&pass=a%20b\u20AC"), 0);
  // ü becomes one code-page byte, € outside the page becomes '?', and "%20" is sent as written,
  // not decoded.
  const std::string form = "user=J\xFCrg&pass=a%20b?";  // the form as code-page bytes
  const std::vector<SeenRequest> seen = site.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/form");
  EXPECT_EQ(seen[0].host, "www.lunbi.example");
  EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, form);
  const std::string expected = "got:" + form;
  ASSERT_EQ(answer.record.length, static_cast<intptr_t>(expected.size()));
  EXPECT_EQ(answer.bytes(expected.size()), expected);
  // Nothing is written after the body.
  EXPECT_EQ(answer.bytes(expected.size() + 2).substr(expected.size()), std::string(2, kFill));
}

TEST_F(PluginWebTest, LunbiPostBeforeInitSideLeavesTheRecord) {
  auto post = export_of<PostFn>(plugin("lunbi", false), "DownloadToMemoryPOST");
  ASSERT_NE(post, nullptr);
  Record answer;
  // Before initSide the POST still answers 0, but it sends nothing and changes nothing.
  EXPECT_EQ(post(u"www.lunbi.example", u"/form", &answer.record, u"a=1"), 0);
  EXPECT_TRUE(answer.untouched());
  EXPECT_TRUE(site.seen().empty());
}

TEST_F(PluginWebTest, RefusedConnectionGivesMinusTwo) {
  // For this test only, the name is routed to a port where nothing listens.
  ScopedEnv nowhere("QUAVERLY_CONNECT_TO",
                    ("www.lunbi.example:80:127.0.0.1:" + std::to_string(closed_port())).c_str());
  auto post = export_of<PostFn>(plugin("lunbi", true), "DownloadToMemoryPOST");
  ASSERT_NE(post, nullptr);
  Record answer;
  EXPECT_EQ(post(u"www.lunbi.example", u"/form", &answer.record, u"a=1"), 0);
  // lunbi reports the failure only through the record's length; login.so also returns it.
  EXPECT_EQ(answer.record.length, kOpenFailed);

  auto login_post = export_of<LoginPostFn>(load_plugin("login"), "DownloadToMemoryPOST");
  ASSERT_NE(login_post, nullptr);
  Record other;
  EXPECT_EQ(login_post(session.get(), "www.lunbi.example", "/form", &other.record, "a=1"),
            kOpenFailed);
  EXPECT_EQ(other.record.length, kOpenFailed);
}

TEST_F(PluginWebTest, LoginLibraryPostsWithTheSessionsCookies) {
  auto login_post = export_of<LoginPostFn>(load_plugin("login"), "DownloadToMemoryPOST");
  ASSERT_NE(login_post, nullptr);
  // An earlier answer on the same session set a cookie.
  inet::Handle cookie = inet::open_url(session.get(), u"http://www.lunbi.example/cookie");
  ASSERT_TRUE(cookie);
  ASSERT_TRUE(inet::read_all(cookie.get()));
  cookie.reset();

  Record answer;
  const std::string form = "name=J\xFCrg&x=1";
  EXPECT_EQ(login_post(session.get(), "www.lunbi.example", "/form", &answer.record, form.c_str()),
            static_cast<intptr_t>(4 + form.size()));
  const std::vector<SeenRequest> seen = site.seen();
  // The cookie request and the POST.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/form");
  EXPECT_EQ(seen[1].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[1].cookie, "sid=42");
  EXPECT_EQ(seen[1].body, form);
  // Filled like a download: the body and a 16-bit zero after it.
  const std::string expected = "got:" + form;
  ASSERT_EQ(answer.record.length, static_cast<intptr_t>(expected.size()));
  EXPECT_EQ(answer.bytes(expected.size() + 2), expected + std::string(2, '\0'));

  Record untouched;
  // A null session gives -1, and nothing is written to the record or sent.
  EXPECT_EQ(login_post(nullptr, "www.lunbi.example", "/form", &untouched.record, "a=1"), -1);
  EXPECT_TRUE(untouched.untouched());
  EXPECT_EQ(site.seen().size(), 2u);
}

}  // namespace
}  // namespace qv::plugin::testing
