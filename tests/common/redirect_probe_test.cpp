/*
 * Tests probe_redirect against a local server whose routes answer with 301 or 302 plus a Location
 * header, or with a plain body. The probe returns the Location value with HTML entities decoded,
 * and a hit counter on /target shows the redirect is not followed. When there is no Location, or
 * the URL cannot be opened, the tests expect the percent-decoded URL back.
 */
#include "common/redirect_probe.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/web_session.h"
#include "tests/support/local_http_server.h"

namespace qv {
namespace {

class RedirectProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    // Builds a handler for a fixed location; it captures a pointer to a string literal, which
    // lives for the whole program.
    auto redirect = [](const char* location) {
      return [location](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", location);
      };
    };
    server_.routes().Get("/entities", redirect("/x?y=1&amp;z=2"));
    server_.routes().Get("/absolute", redirect("http://media.example/v.mp4"));
    server_.routes().Get("/target", [this](const httplib::Request&, httplib::Response& res) {
      ++target_hits_;
      res.set_content("target", "text/plain");
    });
    server_.routes().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("no redirect", "text/plain");
    });
    server_.routes().Get("/lower", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      // The header name is lowercase, and the probe still finds it.
      res.set_header("location", "/target");
    });
    server_.start();
    session_ = open_web_session(u"Quaverly test");
  }
  void TearDown() override { qinet_close(session_); }
  std::u16string url(const char16_t* path) { return server_.base_url16() + path; }

  test::LocalHttpServer server_;
  qinet* session_ = nullptr;
  // Atomic because the handler increments it on the server's thread while the test reads it.
  std::atomic<int> target_hits_{0};
};

TEST_F(RedirectProbeTest, ReturnsTheDecodedLocation) {
  EXPECT_EQ(probe_redirect(session_, url(u"/entities")), u"/x?y=1&z=2");
  EXPECT_EQ(probe_redirect(session_, url(u"/absolute")), u"http://media.example/v.mp4");
}

TEST_F(RedirectProbeTest, NeverFollowsTheRedirect) {
  EXPECT_EQ(probe_redirect(session_, url(u"/lower")), u"/target");
  EXPECT_EQ(target_hits_.load(), 0);
}

TEST_F(RedirectProbeTest, WithoutLocationReturnsTheDecodedUrl) {
  // With no Location, the URL comes back percent-decoded: %41 becomes A and + becomes a space.
  EXPECT_EQ(probe_redirect(session_, url(u"/plain?a=%41+b")), url(u"/plain?a=A b"));
}

TEST_F(RedirectProbeTest, UnopenableOrEmptyUrls) {
  // Input that cannot be opened is only percent-decoded; in "x%zz" the bad escape ends the text,
  // leaving "x".
  EXPECT_EQ(probe_redirect(session_, u""), u"");
  EXPECT_EQ(probe_redirect(session_, u"a%2Bb+c"), u"a+b c");
  EXPECT_EQ(probe_redirect(session_, u"x%zz"), u"x");
  // With a null session the URL comes back as given; this one has no escapes for decoding to
  // change.
  EXPECT_EQ(probe_redirect(nullptr, url(u"/entities")), url(u"/entities"));
}

}  // namespace
}  // namespace qv
