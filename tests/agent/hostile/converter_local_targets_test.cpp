// The staged converter against the forging site's local targets: no address, playlist or
// redirect a site names makes it (or the ffprobe behind it) open the canary file or reach the
// canary server, and none of them gives a report. The sandbox's real media, routed by the host
// map, still gives one through the converter's own proxy, also over https.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "testworld/web/hostile/local_targets.h"
#include "platform/address/outside_address.h"
#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/agent/hostile/system_call_trace.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using web::hostile::LocalTarget;

const std::string kConverter = std::string(QUAVERLY_STAGE_DIR) + "/plugins/converter";

// An https front for the hostile sandbox web on 127.0.0.1: a self-signed certificate, and every
// connection's plain bytes passed on to the sandbox and back, but for "/tls-hop", which redirects
// to an https address of its own.
class TlsFront {
 public:
  explicit TlsFront(int sandbox_port) : sandbox_port_(sandbox_port) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("media.tls.example"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, certificate);
    SSL_CTX_use_PrivateKey(context_, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsFront() {
    stop_ = true;
    thread_.join();
    close(listener_);
    SSL_CTX_free(context_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) relay(fd);
    }
  }
  // One connection at a time: a probe makes one request after another.
  void relay(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      char piece[16384];
      const int got = SSL_read(ssl, piece, sizeof piece);
      const std::string head(piece, got > 0 ? static_cast<size_t>(got) : 0);
      if (head.starts_with("GET /tls-hop ")) {
        const std::string hop =
            "HTTP/1.1 302 Found\r\nLocation: https://media.tls.example/media/"
            "lt01v1pe.mp4\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, hop.data(), static_cast<int>(hop.size()));
      } else if (got > 0) {
        const int sandbox = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(sandbox_port_));
        if (connect(sandbox, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          send(sandbox, head.data(), head.size(), MSG_NOSIGNAL);
          for (ssize_t n; !stop_ && (n = recv(sandbox, piece, sizeof piece, 0)) > 0;) {
            if (SSL_write(ssl, piece, static_cast<int>(n)) <= 0) break;
          }
        }
        close(sandbox);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(fd);
  }

  const int sandbox_port_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ConverterLocalTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(web.ok());
    ASSERT_FALSE(test::strace_program().empty()) << "strace is needed (scripts/packages.txt)";
  }

  test::TracedRun convert(const std::string& address) {
    const std::string trace =
        (fs::temp_directory_path() / ("qv-converter-trace-" + std::to_string(getpid()))).string();
    test::TracedRun run = test::run_traced({kConverter, "-i", address}, trace);
    fs::remove(trace);
    return run;
  }

  test::HostileSandbox web;
};

TEST_F(ConverterLocalTargetTest, NoLocalTargetIsTouchedOrReported) {
  const web::hostile::CanaryPlace& canary = web.canary().place();
  struct Case {
    std::string what;
    std::string address;
    bool probe_runs;  // whether ffprobe is started at all (the address itself is acceptable)
  };
  std::vector<Case> cases;
  for (const web::hostile::LocalTargetName& target : web::hostile::kLocalTargets) {
    const std::string name(target.name);
    const bool playlist =
        target.target == LocalTarget::hls_file || target.target == LocalTarget::hls_loopback;
    cases.push_back({"the media address is " + name,
                     web::hostile::local_target_address(target.target, canary), playlist});
    cases.push_back(
        {"the media address redirects to " + name,
         "http://media.pelvar.example/media/hostile-redirect-media-" + name + "v1pe.mp4", true});
  }
  const std::string port = std::to_string(canary.port);
  cases.push_back({"a scheme in capitals", "HTTP://127.0.0.1:" + port + "/canary/x.mp4", false});
  cases.push_back(
      {"a control character", "http://media.pelvar.example/media/lt01v1pe.mp4\x03\x07", false});
  for (const Case& c : cases) {
    const test::TracedRun run = convert(c.address);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output, "") << c.what;
    EXPECT_NE(run.exit_code, 0) << c.what;
    EXPECT_FALSE(run.opened_file(canary.file)) << c.what;
    EXPECT_EQ(run.started_program_named("ffprobe"), c.probe_runs) << c.what;
  }
  // A name that resolves to this machine, which the host map does not route.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && address::reaches_local(name)) {
    unsetenv("QUAVERLY_CONNECT_TO");
    const test::TracedRun run =
        convert(std::string("http://") + name + ":" + port + "/canary/name.mp4");
    setenv("QUAVERLY_CONNECT_TO", web.connect_to().c_str(), 1);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.exit_code, 0);
    EXPECT_FALSE(run.started_program_named("ffprobe"));
  }
  const std::vector<std::string> visits = web.canary().visits();
  EXPECT_TRUE(visits.empty()) << visits.front();

  // The sandbox's own media, through the proxy and the host map.
  const test::TracedRun media = convert("http://media.pelvar.example/media/lt01v1pe.mp4");
  EXPECT_NE(media.output.find("Duration: "), std::string::npos) << media.output;
  EXPECT_EQ(media.exit_code, 0);
  EXPECT_TRUE(media.started_program_named("ffprobe"));
}

// An https address is probed too: ffprobe asks the proxy in plain http and the proxy speaks
// TLS, also to where an https redirect leads; an https host that redirects to a local target is
// refused like any other.
TEST_F(ConverterLocalTargetTest, HttpsMediaIsProbedThroughTheProxyAsWell) {
  TlsFront tls(web.port());
  setenv("QUAVERLY_CONNECT_TO",
         ("media.tls.example:443:127.0.0.1:" + std::to_string(tls.port()) + "," + web.connect_to())
             .c_str(),
         1);
  const struct {
    const char* address;
    bool media;
  } cases[] = {
      {"https://media.tls.example/media/lt01v1pe.mp4", true},
      {"HTTPS://media.tls.example:443/tls-hop", true},
      {"https://media.tls.example/media/hostile-redirect-media-loopbackv1pe.mp4", false},
      {"https://media.tls.example/media/hostile-redirect-media-filev1pe.mp4", false},
      {"https://localhost/media/lt01v1pe.mp4", false},
  };
  for (const auto& c : cases) {
    const test::TracedRun run = convert(c.address);
    EXPECT_EQ(run.output.find("Duration: ") != std::string::npos, c.media)
        << c.address << run.output;
    EXPECT_EQ(run.exit_code == 0, c.media) << c.address;
    if (!c.media) {
      EXPECT_EQ(run.output, "") << c.address;
    }
  }
  setenv("QUAVERLY_CONNECT_TO", web.connect_to().c_str(), 1);
  const std::vector<std::string> visits = web.canary().visits();
  EXPECT_TRUE(visits.empty()) << visits.front();
}

}  // namespace
}  // namespace qv
