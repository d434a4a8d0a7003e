#include "test_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qv::inet::testing {
namespace {

// 64 << 20 is 67108864 bytes, the fixed length /huge declares.
constexpr size_t kHugeSize = 64u << 20;

// std::stoul throws on text that is not a number or is out of range; the routes pass only \d+
// captures.
size_t number(const std::string& text) {
  return static_cast<size_t>(std::stoul(text));
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Turns each pair of hex digits into one byte and drops an odd trailing digit, so "414" gives "A".
// A non-hex pair makes stoi throw.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A socket bound to 127.0.0.1 at a port the system picks.
int bound_socket(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// Byte i of the binary pattern: i=1 gives 131 and i=2 gives 262 & 0xFF = 6. The i/251 term shifts
// the sequence so it does not repeat every 256 bytes.
char pattern_byte(size_t i) {
  return static_cast<char>((i * 131 + i / 251) & 0xFF);
}

std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = pattern_byte(i);
  return s;
}

// Lowercase letters only: i=0 is 'a', i=1 is 'h', i=4 is (28 % 26) = 'c'.
std::string text_pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return s;
}

TestSite::TestSite() {
  test::route_loopback_name();
  using httplib::Request;
  using httplib::Response;
  auto& s = server_;
  // Idle keep-alive connections hold a worker each; have enough for the threaded tests.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };

  s.set_pre_routing_handler([this](const Request& req, Response& res) {
    if (req.target.rfind("http://", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
    record(req);
    res.set_content("proxied " + req.target, "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  s.Get(R"(/bytes/(\d+))", [](const Request& req, Response& res) {
    res.set_content(pattern(number(req.matches[1])), "application/octet-stream");
  });
  s.Get(R"(/text/(\d+))", [](const Request& req, Response& res) {
    res.set_content(text_pattern(number(req.matches[1])), "text/plain");
  });
  s.Get(R"(/chunked/(\d+))", [](const Request& req, Response& res) {
    const size_t total = number(req.matches[1]);
    // offset counts bytes already written. Each call writes the next chunk of the shared pattern,
    // so the bytes match /bytes/N, and calls done() once offset reaches total.
    res.set_chunked_content_provider("application/octet-stream",
                                     [total](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= total) {
                                         sink.done();
                                         return true;
                                       }
                                       // Chunks are at most 10007 bytes, so large totals span many
                                       // chunks and the last one is shorter.
                                       const size_t n = std::min<size_t>(total - offset, 10007);
                                       std::string part(n, '\0');
                                       for (size_t i = 0; i < n; ++i) {
                                         part[i] = pattern_byte(offset + i);
                                       }
                                       return sink.write(part.data(), part.size());
                                     });
  });
  // huge_produced_ counts the bytes actually generated, which shows how much of the 64 MiB the
  // server produced.
  s.Get("/huge", [this](const Request&, Response& res) {
    res.set_content_provider(kHugeSize, "application/octet-stream",
                             [this](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Each call makes at most 64 KiB, whatever length httplib asks for.
                               const size_t n = std::min<size_t>(length, 64 * 1024);
                               std::string part(n, '\0');
                               for (size_t i = 0; i < n; ++i) part[i] = pattern_byte(offset + i);
                               huge_produced_ += n;
                               return sink.write(part.data(), part.size());
                             });
  });
  s.Get(R"(/status/(\d+))", [](const Request& req, Response& res) {
    res.status = static_cast<int>(number(req.matches[1]));
    // A 204 gets no body; every other code gets "status N".
    if (res.status != 204) res.set_content("status " + std::to_string(res.status), "text/plain");
  });
  // Status and Location come straight from the code and to query parameters, and the body is
  // "moving".
  auto redirect = [](const Request& req, Response& res) {
    res.status = std::stoi(req.get_param_value("code"));
    res.set_header("Location", req.get_param_value("to"));
    res.set_content("moving", "text/plain");
  };
  s.Get("/redirect", redirect);
  s.Post("/redirect", redirect);
  s.Put("/redirect", redirect);
  s.Get(R"(/chain/(\d+))", [](const Request& req, Response& res) {
    const size_t left = number(req.matches[1]);
    if (left == 0) {
      res.set_content("end of chain", "text/plain");
      return;
    }
    res.status = 302;
    // A relative Location such as "9" resolves against /chain/10 to /chain/9.
    res.set_header("Location", std::to_string(left - 1));
  });
  s.Get("/loop", [](const Request&, Response& res) {
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  // Records the request and echoes "METHOD body".
  auto recorded = [this](const Request& req, Response& res) {
    record(req);
    res.set_content(req.method + " " + req.body, "text/plain");
  };
  for (const char* path : {"/landing", "/record"}) {
    s.Get(path, recorded);
    s.Post(path, recorded);
    s.Put(path, recorded);
    s.Delete(path, recorded);
    s.Patch(path, recorded);
  }
  s.Get(R"(/echo/header/([\w-]+))", [](const Request& req, Response& res) {
    const std::string name = req.matches[1];
    res.set_content(req.has_header(name) ? req.get_header_value(name) : "(none)", "text/plain");
  });
  s.Get("/host", [](const Request& req, Response& res) {
    res.set_content(req.get_header_value("Host"), "text/plain");
  });
  s.Get("/cookie/set", [](const Request&, Response& res) {
    res.set_header("Set-Cookie", "flavour=plum; Path=/");
    res.set_content("set", "text/plain");
  });
  s.Get("/cookie/show", [](const Request& req, Response& res) {
    res.set_content(req.has_header("Cookie") ? req.get_header_value("Cookie") : "(none)",
                    "text/plain");
  });
  s.Get("/cookie/set-and-redirect", [](const Request&, Response& res) {
    res.status = 302;
    res.set_header("Set-Cookie", "flavour=plum; Path=/");
    res.set_header("Location", "/cookie/show");
  });
  // Lets a test place arbitrary bytes, hex-encoded in v, into the X-Value response header.
  s.Get("/header-bytes", [](const Request& req, Response& res) {
    res.set_header("X-Value", from_hex(req.get_param_value("v")));
    res.set_content("ok", "text/plain");
  });

  // Binding comes first so port_ is known before the serving thread starts.
  const int port = s.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("test site: no port");
  port_ = static_cast<uint16_t>(port);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes listen_after_bind return, which lets join finish.
TestSite::~TestSite() {
  server_.stop();
  thread_.join();
}

// Header names are lowercased so tests look them up in lowercase. The lock is held only for the
// push, because handlers run on pool threads.
void TestSite::record(const httplib::Request& req) {
  Seen seen{req.method, req.target, {}, req.body};
  for (const auto& [name, value] : req.headers) seen.headers.emplace(lower(name), value);
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(seen));
}

// Returns a copy taken under the lock, so the caller never shares the vector with handler threads.
std::vector<Seen> TestSite::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

Seen TestSite::last_seen() const {
  std::lock_guard lock(mutex_);
  // An empty record gives a default Seen rather than failing.
  return seen_.empty() ? Seen{} : seen_.back();
}

// The listen backlog is 8, and serve runs on its own thread until destruction.
RawPeer::RawPeer(std::string reply, After after) : reply_(std::move(reply)), after_(after) {
  test::route_loopback_name();
  listener_ = bound_socket(port_);
  if (::listen(listener_, 8) != 0) throw std::runtime_error("listen");
  thread_ = std::thread([this] { serve(); });
}

// serve polls in 50 ms steps, so it notices stop_ soon and join returns.
RawPeer::~RawPeer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

// Handles one connection at a time, in the order the connections are accepted.
void RawPeer::serve() {
  std::vector<int> held;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Read the request head, then answer with the script.
    std::string head;
    char buf[4096];
    // Stops reading at the blank line that ends the head, when the peer closes or errors, or on
    // stop_.
    while (!stop_ && head.find("\r\n\r\n") == std::string::npos) {
      pollfd c{fd, POLLIN, 0};
      if (::poll(&c, 1, 50) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // An empty reply sends nothing; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (!reply_.empty()) ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    // Hold keeps the socket open until serve returns. Otherwise writing is shut down first so the
    // client sees end of stream, then the socket is closed.
    if (after_ == After::Hold) {
      held.push_back(fd);
    } else {
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }
  for (int fd : held) ::close(fd);
}

// The port stays bound but is never listened on, so connections to it are refused while no other
// socket can take the port.
ClosedPort::ClosedPort() {
  socket_ = bound_socket(port_);
}
ClosedPort::~ClosedPort() {
  ::close(socket_);
}

// The old value is copied into old_, since a later setenv may invalidate the pointer getenv
// returned. A null value unsets the variable.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

// Restores the earlier value, or removes the variable if there was none.
ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// Widens each byte to one char16_t, which is only right for ASCII input.
std::u16string u16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace qv::inet::testing
