// Requests made through connections, redirects, cookies, the user agent and handle misuse.
#include <ostream>
#include <string>

#include "inet_fixture.h"

// Drives the qinet C API against the fixture's test site: requests opened on the fixture's
// connection get headers and a body through add_headers and send, and are read back with body_of
// and headers_of. The site's own record of what arrived (site.last_seen, site.seen) shows what
// actually went over the wire. Parameterised suites cover verbs, redirect codes with and without
// QINET_NO_AUTO_REDIRECT, POST bodies across redirects, and the access kinds qinet_open takes.
// Other tests cover cookies within one session, the redirect limit, requests outliving their
// session, and refusal of wrong, stale or null handles. The C-linkage check function must return
// 1.
extern "C" int qinet_c_header_check(void);

namespace qv::inet::testing {
namespace {

// Content-Length 14 is the length of "name=value&n=2". An "(none)" value means the header did not
// arrive at all, so no Expect header was sent with the body.
TEST_F(QinetTest, PostCarriesMethodPathHeadersAndBody) {
  Handle r = request(u"POST", "/record?x=1&y=two");
  ASSERT_TRUE(r);
  ASSERT_TRUE(add_headers(
      r.get(), u"Content-Type: application/x-www-form-urlencoded\r\nX-Extra: seven\r\n"));
  ASSERT_TRUE(send(r.get(), "name=value&n=2"));
  EXPECT_EQ(body_of(r.get()), "POST name=value&n=2");
  // rfind with position 0 only matches at the start, so this asserts the raw headers begin with
  // the status line.
  EXPECT_EQ(headers_of(r.get()).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

  const Seen seen = site.last_seen();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/record?x=1&y=two");
  EXPECT_EQ(seen.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.header("x-extra"), "seven");
  EXPECT_EQ(seen.header("content-length"), "14");
  EXPECT_EQ(seen.header("user-agent"), "QuaverlyTest/1.0");
  EXPECT_EQ(seen.header("expect"), "(none)");
  EXPECT_EQ(seen.body, "name=value&n=2");
}

// One verb case: what the request is opened with, the body sent, and the method and Content-Length
// the site must report.
struct VerbCase {
  const char16_t* verb;
  const char* body;
  const char* method;          // as the site saw it
  const char* content_length;  // as the site saw it
};

// gtest calls this to print a parameter in failure messages, as for example "PUT 'abc'".
void PrintTo(const VerbCase& c, std::ostream* os) {
  *os << c.method << " '" << c.body << "'";
}

class QinetVerbTest : public QinetTest, public ::testing::WithParamInterface<VerbCase> {};

TEST_P(QinetVerbTest, SendsTheVerbAndOnlyTheHeadersAsked) {
  const VerbCase& c = GetParam();
  Handle r = request(c.verb, "/record");
  ASSERT_TRUE(r);
  ASSERT_TRUE(send(r.get(), c.body));
  // The /record route answers with the method, a space and the body, so GET with an empty body
  // reads back as "GET ".
  EXPECT_EQ(body_of(r.get()), std::string(c.method) + " " + c.body);
  const Seen seen = site.last_seen();
  EXPECT_EQ(seen.method, c.method);
  EXPECT_EQ(seen.body, c.body);
  EXPECT_EQ(seen.header("content-length"), c.content_length);
  EXPECT_EQ(seen.header("content-type"), "(none)");  // none made up
}

// A GET with an empty body sends no Content-Length. POST and DELETE with an empty body still send
// "0". PUT "abc" and PATCH "p=1" send "3".
INSTANTIATE_TEST_SUITE_P(Cases, QinetVerbTest,
                         ::testing::Values(VerbCase{u"GET", "", "GET", "(none)"},
                                           VerbCase{u"POST", "", "POST", "0"},
                                           VerbCase{u"PUT", "abc", "PUT", "3"},
                                           VerbCase{u"DELETE", "", "DELETE", "0"},
                                           VerbCase{u"PATCH", "p=1", "PATCH", "3"}));

// The same request handle is sent twice; each send is a separate request, so the site records two.
TEST_F(QinetTest, SendingAgainRepeatsTheRequest) {
  Handle r = request(u"POST", "/record");
  ASSERT_TRUE(r);
  ASSERT_TRUE(send(r.get(), "one"));
  EXPECT_EQ(body_of(r.get()), "POST one");
  ASSERT_TRUE(send(r.get(), "two"));
  EXPECT_EQ(body_of(r.get()), "POST two");
  EXPECT_EQ(site.seen().size(), 2u);
}

class QinetRedirectTest : public QinetTest, public ::testing::WithParamInterface<int> {};

TEST_P(QinetRedirectTest, IsFollowedUnlessTurnedOff) {
  // For example, 302 gives "/redirect?code=302&to=/landing". The redirect route reads both values
  // from the query.
  const std::string path = "/redirect?code=" + std::to_string(GetParam()) + "&to=/landing";
  Handle followed = get(path);
  ASSERT_TRUE(followed);
  EXPECT_EQ(headers_of(followed.get()).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // "GET " is /landing echoing a GET with an empty body, which shows the redirect was followed.
  EXPECT_EQ(body_of(followed.get()), "GET ");

  Handle stopped = get(path, QINET_NO_AUTO_REDIRECT);
  ASSERT_TRUE(stopped);
  const std::string headers = headers_of(stopped.get());
  EXPECT_EQ(headers.rfind("HTTP/1.1 " + std::to_string(GetParam()) + " ", 0), 0u) << headers;
  EXPECT_NE(headers.find("\r\nLocation: /landing\r\n"), std::string::npos) << headers;
  EXPECT_EQ(body_of(stopped.get()), "moving");
  // /redirect does not record, so only the followed request's arrival at /landing is counted.
  EXPECT_EQ(site.seen().size(), 1u);  // only the followed one landed
}

INSTANTIATE_TEST_SUITE_P(Codes, QinetRedirectTest, ::testing::Values(301, 302, 303, 307, 308));

// Neither QINET_RELOAD nor QINET_PASSIVE turns off redirect following; the body still comes from
// /landing.
TEST_F(QinetTest, OtherFlagsAreIgnored) {
  Handle r = get("/redirect?code=302&to=/landing", QINET_RELOAD | QINET_PASSIVE);
  ASSERT_TRUE(r);
  EXPECT_EQ(body_of(r.get()), "GET ");
}

struct PostRedirectCase {
  int code;
  const char* landed;        // body of the final response: method and body that arrived
  const char* content_type;  // at the landing
};

void PrintTo(const PostRedirectCase& c, std::ostream* os) {
  *os << c.code;
}

class QinetPostRedirectTest : public QinetTest,
                              public ::testing::WithParamInterface<PostRedirectCase> {};

// The site's echo at /landing shows the method and body that survived the redirect. For 301, 302
// and 303 it is a bare GET without Content-Type; 307 and 308 resend the POST with its body and
// Content-Type.
TEST_P(QinetPostRedirectTest, KeepsOrDropsTheBody) {
  const PostRedirectCase& c = GetParam();
  Handle r = request(u"POST", "/redirect?code=" + std::to_string(c.code) + "&to=/landing");
  ASSERT_TRUE(r);
  ASSERT_TRUE(add_headers(r.get(), u"Content-Type: application/x-www-form-urlencoded"));
  ASSERT_TRUE(send(r.get(), "a=1"));
  EXPECT_EQ(body_of(r.get()), c.landed);
  EXPECT_EQ(site.last_seen().header("content-type"), c.content_type);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, QinetPostRedirectTest,
    ::testing::Values(PostRedirectCase{301, "GET ", "(none)"},
                      PostRedirectCase{302, "GET ", "(none)"},
                      PostRedirectCase{303, "GET ", "(none)"},
                      PostRedirectCase{307, "POST a=1", "application/x-www-form-urlencoded"},
                      PostRedirectCase{308, "POST a=1", "application/x-www-form-urlencoded"}));

// Each /chain/N hop redirects to the relative "N-1", so /chain/10 takes ten redirects to reach
// /chain/0. /chain/11 needs eleven and fails, as does /loop, which never ends.
TEST_F(QinetTest, FollowsTenRedirectsButNotEleven) {
  Handle ten = get("/chain/10");
  ASSERT_TRUE(ten);
  EXPECT_EQ(body_of(ten.get()), "end of chain");
  EXPECT_FALSE(get("/chain/11"));
  EXPECT_FALSE(get("/loop"));
}

TEST_F(QinetTest, CookiesReturnOnTheSameSessionOnly) {
  Handle set = get("/cookie/set");
  ASSERT_TRUE(set);
  EXPECT_EQ(body_of(set.get()), "set");

  Handle same = get("/cookie/show");
  ASSERT_TRUE(same);
  EXPECT_EQ(body_of(same.get()), "flavour=plum");

  // Requests made through a connection share the session's cookies too.
  Handle via_connection = request(u"GET", "/cookie/show");
  ASSERT_TRUE(via_connection);
  ASSERT_TRUE(send(via_connection.get()));
  EXPECT_EQ(body_of(via_connection.get()), "flavour=plum");

  // A second session opened directly shares no cookies with the fixture's session, so the site
  // sees no Cookie header.
  Handle other_session = open(kAgent, kDirect);
  Handle other = open_url(other_session.get(), url("/cookie/show"));
  ASSERT_TRUE(other);
  EXPECT_EQ(body_of(other.get()), "(none)");
}

// The cookie arrives on the 302 itself, and /cookie/show reports it on the followed request.
TEST_F(QinetTest, CookieSetOnARedirectReachesTheNextHop) {
  Handle r = get("/cookie/set-and-redirect");
  ASSERT_TRUE(r);
  EXPECT_EQ(body_of(r.get()), "flavour=plum");
}

TEST_F(QinetTest, UserAgentIsTheSessionsAgent) {
  Handle r = get("/echo/header/User-Agent");
  ASSERT_TRUE(r);
  EXPECT_EQ(body_of(r.get()), "QuaverlyTest/1.0");
}

// Both owners are dropped after send, yet all 300000 bytes are still read and match the site's
// pattern.
TEST_F(QinetTest, RequestOutlivesItsSessionAndConnection) {
  Handle r = request(u"GET", "/bytes/300000");
  ASSERT_TRUE(r);
  ASSERT_TRUE(send(r.get()));
  session.reset();
  connection.reset();
  EXPECT_TRUE(body_of(r.get()) == pattern(300000));
}

// Each call is given a handle of the wrong kind, or null, and must fail with 0 or nullptr.
TEST_F(QinetTest, WrongOrStaleHandlesAreRefused) {
  char buffer[16];
  uint32_t got = 7;
  uint32_t bytes = sizeof buffer;
  EXPECT_EQ(qinet_read(nullptr, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(qinet_read(session.get(), buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(qinet_raw_headers(session.get(), nullptr, &bytes), 0);
  EXPECT_EQ(qinet_add_headers(session.get(), u"X: y"), 0);
  EXPECT_EQ(qinet_send(session.get(), nullptr, 0), 0);
  EXPECT_EQ(qinet_open_url(nullptr, url("/bytes/1").c_str(), 0), nullptr);
  EXPECT_EQ(qinet_connect(nullptr, u"127.0.0.1", site.port()), nullptr);
  EXPECT_EQ(qinet_open_request(session.get(), u"GET", u"/"), nullptr);
  EXPECT_EQ(qinet_set_timeouts(nullptr, 1, 1), 0);

  Handle r = get("/bytes/1");
  ASSERT_TRUE(r);
  EXPECT_EQ(qinet_open_url(r.get(), url("/bytes/1").c_str(), 0), nullptr);  // not a session
  // release() keeps Handle from closing it again, so the test can close it by hand and then use
  // the stale pointer.
  qinet* stale = r.release();
  qinet_close(stale);
  EXPECT_EQ(qinet_read(stale, buffer, sizeof buffer, &got), 0);
  qinet_close(stale);    // twice is harmless
  qinet_close(nullptr);  // so is null
}

// A request opened but never sent: reading fails, raw_headers reports 0 bytes, and nothing reaches
// the site.
TEST_F(QinetTest, UnsentRequestHasNothingToRead) {
  Handle r = request(u"GET", "/bytes/1");
  ASSERT_TRUE(r);
  char buffer[4];
  uint32_t got = 0;
  uint32_t bytes = 0;
  EXPECT_EQ(qinet_read(r.get(), buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(qinet_raw_headers(r.get(), nullptr, &bytes), 0);
  EXPECT_EQ(bytes, 0u);
  EXPECT_TRUE(site.seen().empty());
}

struct OpenCase {
  int access;
  const char16_t* proxy;
  bool opens;
};

// Distinguishes a null proxy from an empty one, which otherwise print the same.
void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << "access " << c.access << (c.proxy ? (*c.proxy ? " with proxy" : " with empty proxy") : "");
}

// No fixture is needed; each case calls qinet_open directly and checks only whether a session
// comes back.
class QinetOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(QinetOpenTest, KnowsItsAccessKinds) {
  Handle s(qinet_open(kAgent, GetParam().access, GetParam().proxy));
  EXPECT_EQ(static_cast<bool>(s), GetParam().opens);
}

// Access 0 and 1 open without a proxy. Access 3 opens only with a non-empty proxy. 2, 4 and -1 are
// refused.
INSTANTIATE_TEST_SUITE_P(Cases, QinetOpenTest,
                         ::testing::Values(OpenCase{0, nullptr, true}, OpenCase{1, nullptr, true},
                                           OpenCase{3, u"127.0.0.1:3128", true},
                                           OpenCase{3, nullptr, false}, OpenCase{3, u"", false},
                                           OpenCase{2, nullptr, false}, OpenCase{4, nullptr, false},
                                           OpenCase{-1, nullptr, false}));

TEST(QinetHeaderTest, IsUsableFromC) {
  EXPECT_EQ(qinet_c_header_check(), 1);
}

}  // namespace
}  // namespace qv::inet::testing
