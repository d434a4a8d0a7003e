/*
 * Serves the hostile sandbox web with one thread per connection. run accepts on the loop-back
 * listener, gives each socket a Connection with its own thread running serve, and reaps finished
 * ones between polls. serve reads one request, asks pick_for for a behaviour from the host and the
 * target (plus body), logs it under log_mutex_, and lets answer write the reply bytes itself. Some
 * behaviours are answered directly; the rest first fetch the real sandbox's answer over httplib
 * and then distort it. stopping_ is the flag every wait loop checks, and stop also shuts the open
 * sockets down so blocked sends and polls return.
 */
#include "testworld/web/hostile/hostile_front.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "testworld/web/hostile/bad_bodies.h"
#include "testworld/web/hostile/behaviours.h"

namespace qv::web::hostile {
namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A head longer than this with no blank line ends the read with no request.
constexpr size_t kLargestHead = 64 * 1024;
constexpr size_t kLargestBody = 1024 * 1024;
// Each poll waits at most this long, so a set stopping_ is seen within about 200 ms.
constexpr int kPollMs = 200;
// The gap between trickled bytes, used by trickle and endless_media.
constexpr int kTrickleMs = 1000;
// The size of the piece that endless and huge send over and over.
constexpr size_t kStreamPiece = 64 * 1024;

// The request headers the real sandbox gets, and the answer headers the client gets.
constexpr std::string_view kForwardedAsked[] = {"Host", "Cookie", "Range", "User-Agent",
                                                "Referer"};
// Names are compared without regard to case (same_name), so "content-type" from the real sandbox
// still passes.
constexpr std::string_view kForwardedAnswered[] = {"Content-Type", "Location", "Set-Cookie",
                                                   "Content-Range", "Accept-Ranges"};

struct Request {
  std::string method;
  std::string target;
  std::string host;  // lower-case, without a port
  Headers headers;
  std::string body;

  // Returns the first header whose name matches in any case, or an empty string; to callers, an
  // empty value and a missing header look the same.
  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return value;
      }
    }
    return {};
  }
};

struct Answer {
  int status = 0;
  Headers headers;
  std::string body;
};

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Removes spaces and tabs at both ends, and carriage returns at the end only.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Waits up to ms for the peer: false when it has gone (or stopping is set), true when the time
// passed. Anything the peer sends meanwhile is read and dropped.
bool linger(int fd, int ms, const std::atomic<bool>& stopping) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (stopping) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    pollfd wait{fd, POLLIN, 0};
    // Polls in slices of at most kPollMs, so a set stopping flag ends the wait within one slice
    // even when ms is 60000.
    const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left, kPollMs)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
      if (wait.revents & (POLLERR | POLLNVAL)) return false;
      char scrap[4096];
      // Reads without blocking and drops the bytes; a zero read means the peer closed, which ends
      // the wait with false.
      const ssize_t got = recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
    }
  }
}

bool send_all(int fd, std::string_view bytes, const std::atomic<bool>& stopping) {
  while (!bytes.empty()) {
    if (stopping) return false;
    // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of SIGPIPE. EINTR retries, and any other error returns
    // false.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Reads until the bytes hold a whole head (and the body its Content-Length announces).
std::optional<Request> read_request(int fd, const std::atomic<bool>& stopping) {
  std::string data;
  size_t head_end = std::string::npos;
  size_t body_size = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end == std::string::npos && data.size() > kLargestHead) return std::nullopt;
      if (head_end != std::string::npos) {
        const std::string_view head(data.data(), head_end);
        size_t at = 0;
        // Starts after the request line. A Content-Length of 5000000 becomes 1048576
        // (kLargestBody), and one that does not parse gives 0.
        while ((at = head.find("\r\n", at)) != std::string_view::npos) {
          at += 2;
          const std::string_view line = head.substr(at, head.find("\r\n", at) - at);
          const size_t colon = line.find(':');
          if (colon != std::string_view::npos && same_name(trim(line.substr(0, colon)), "Content-Length")) {
            body_size = std::min<size_t>(std::strtoull(std::string(trim(line.substr(colon + 1))).c_str(), nullptr, 10), kLargestBody);
          }
        }
      }
    }
    // Done once the head, its four-byte blank line and body_size bytes have arrived; any bytes
    // past that are ignored.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_size) break;
    if (stopping) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    // A timeout or EINTR just loops back to check stopping.
    if (ready <= 0) continue;
    char piece[8192];
    const ssize_t got = recv(fd, piece, sizeof piece, 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return std::nullopt;
    if (got > 0) data.append(piece, static_cast<size_t>(got));
  }

  Request request;
  const std::string_view head(data.data(), head_end);
  const std::string_view first = head.substr(0, head.find("\r\n"));
  const size_t space1 = first.find(' ');
  const size_t space2 = first.find(' ', space1 + 1);
  // A request line without two spaces, such as "GET /", gives no request.
  if (space1 == std::string_view::npos || space2 == std::string_view::npos) return std::nullopt;
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    at += 2;
    const size_t end = head.find("\r\n", at);
    // The last header line has no CRLF inside head, so npos takes it to the end.
    const std::string_view line = head.substr(at, end == std::string_view::npos ? end : end - at);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    at = end;
  }
  // The loop's exit condition guarantees that these body_size bytes are present.
  request.body = data.substr(head_end + 4, body_size);
  std::string host = request.header("Host");
  host = host.substr(0, host.starts_with('[') ? host.find(']') + 1 : host.find(':'));
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  request.host = host;
  return request;
}

// The real sandbox's answer to the request for target (with body).
std::optional<Answer> real_answer(int port, const Request& request, const std::string& target,
                                  const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  // The target goes on as the client wrote it ("+" in a path stays "+").
  client.set_url_encode(false);
  // A new client per request, with a 5-second connect limit and a 120-second read limit.
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(120, 0);
  httplib::Headers headers;
  for (std::string_view name : kForwardedAsked) {
    const std::string value = request.header(name);
    if (!value.empty()) headers.emplace(std::string(name), value);
  }
  std::string type = request.header("Content-Type");
  // A POST without Content-Type is sent as a form body.
  if (type.empty()) type = "application/x-www-form-urlencoded";
  // Any method other than POST and HEAD is forwarded as GET.
  const httplib::Result result =
      request.method == "POST"   ? client.Post(target.c_str(), headers, body, type.c_str())
      : request.method == "HEAD" ? client.Head(target.c_str(), headers)
                                 : client.Get(target.c_str(), headers);
  // A failed connection or read gives no answer, which the caller turns into a 502.
  if (!result) return std::nullopt;
  Answer answer;
  answer.status = result->status;
  answer.body = result->body;
  // Only the listed headers are kept; Content-Length is not among them, because head() writes its
  // own.
  for (const auto& [name, value] : result->headers) {
    for (std::string_view kept : kForwardedAnswered) {
      if (same_name(name, kept)) answer.headers.emplace_back(name, value);
    }
  }
  return answer;
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    // Any other status, such as 502, still gets a status line, with the word "Answer".
    default: return "Answer";
  }
}

// Status line and headers; without length, the body runs until the connection closes.
std::string head(int status, const Headers& headers, std::optional<size_t> length) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
  // Every answer closes the connection, which is how a body without a Content-Length ends.
  text += "Connection: close\r\n\r\n";
  return text;
}

Headers only_type(std::string_view type) { return {{"Content-Type", std::string(type)}}; }

// The hostile answer for one request; the status it gave (0: none).
int answer(int fd, const Request& request, const Pick& pick, int real_port,
           const CanaryPlace& canary, const std::atomic<bool>& stopping) {
  // Behaviours come in two groups. The first switch answers without the real sandbox and returns.
  // Every other behaviour falls through, fetches the real answer and shapes it in the second
  // switch.
  const Behaviour behaviour = pick.behaviour;
  const bool head_only = request.method == "HEAD";
  const auto send_whole = [&](int status, const Headers& headers, std::string_view body,
                              std::optional<size_t> announced) {
    send_all(fd, head(status, headers, announced), stopping) &&
        (head_only || send_all(fd, body, stopping));
    return status;
  };
  switch (behaviour) {
    case Behaviour::silent:
      // Never answers: it reads and drops in 60-second rounds until the peer leaves or stop is
      // called, and returns 0 because no status was sent.
      while (linger(fd, 60'000, stopping)) {
      }
      return 0;
    case Behaviour::redirect_loop:
      // Points back at the same host and target, so a client that follows redirects gets the same
      // 302 every time.
      return send_whole(302,
                        {{"Location", "http://" + request.header("Host") + request.target}}, "",
                        0);
    case Behaviour::redirect_local:
      // pick.target is dereferenced here, so pick_for has to set a target for redirect_local,
      // local_playlist and local_covers.
      return send_whole(302, {{"Location", local_target_address(*pick.target, canary)}}, "", 0);
    case Behaviour::local_playlist: {
      const std::string playlist = local_playlist(*pick.target, canary);
      return send_whole(200, only_type("application/vnd.apple.mpegurl"), playlist, playlist.size());
    }
    case Behaviour::garbage: {
      const std::string bytes = garbage(request.host + request.target, kGarbageBytes);
      return send_whole(200, only_type("text/html"), bytes, bytes.size());
    }
    case Behaviour::not_media: {
      const std::string body = not_media_body();
      return send_whole(200, only_type("video/mp4"), body, body.size());
    }
    case Behaviour::endless_media:
      // No length is announced, so the body runs until the connection closes; after the FLV start,
      // one zero byte goes out each second for as long as the peer stays.
      if (!send_all(fd, head(200, only_type("video/x-flv"), std::nullopt), stopping)) return 200;
      if (head_only || !send_all(fd, flv_start(), stopping)) return 200;
      while (linger(fd, kTrickleMs, stopping) && send_all(fd, std::string_view("\0", 1), stopping)) {
      }
      return 200;
    default:
      break;
  }

  // Both the target and the body go through real_target before they are forwarded.
  const std::optional<Answer> real =
      real_answer(real_port, request, real_target(request.target), real_target(request.body));
  if (!real) return send_whole(502, only_type("text/plain"), "no answer\n", 10);
  const std::string& body = real->body;
  switch (behaviour) {
    case Behaviour::endless:
      if (!send_all(fd, head(real->status, real->headers, std::nullopt), stopping) || head_only) {
        return real->status;
      }
      // The real body is repeated into a kStreamPiece-sized piece and sent again and again until a
      // send fails or stop shuts the socket.
      for (const std::string piece = repeated(body, kStreamPiece); send_all(fd, piece, stopping);) {
      }
      return real->status;
    case Behaviour::trickle: {
      if (!send_all(fd, head(real->status, real->headers, std::nullopt), stopping) || head_only) {
        return real->status;
      }
      const std::string text = body.empty() ? repeated(body, 64) : body;
      // Sends one byte per second and wraps with at % text.size(): a body "abc" goes a, b, c, a,
      // and so on, until the peer leaves.
      for (size_t at = 0; send_all(fd, std::string_view(text).substr(at % text.size(), 1), stopping) &&
                          linger(fd, kTrickleMs, stopping);
           ++at) {
      }
      return real->status;
    }
    case Behaviour::wrong_length:
      // Announces more than twice the body (3000 for a 1000-byte body), sends only the body, then
      // closes.
      return send_whole(real->status, real->headers, body, body.size() * 2 + 1000);
    case Behaviour::short_length:
      // Announces half: a 1001-byte body is announced as 500, while all 1001 bytes are sent.
      return send_whole(real->status, real->headers, body, body.size() / 2);
    case Behaviour::huge: {
      if (!send_all(fd, head(real->status, real->headers, kHugeBytes), stopping) || head_only) {
        return real->status;
      }
      const std::string piece = repeated(body, kStreamPiece);
      // Sends slices of the repeated piece until kHugeBytes have gone out; the last slice is cut
      // to the remainder.
      for (size_t sent = 0; sent < kHugeBytes;) {
        const std::string_view part = std::string_view(piece).substr(0, kHugeBytes - sent);
        if (!send_all(fd, part, stopping)) break;
        sent += part.size();
      }
      return real->status;
    }
    case Behaviour::bad_utf8: {
      const std::string cut = cut_utf8(body);
      return send_whole(real->status, real->headers, cut, cut.size());
    }
    case Behaviour::open_markers: {
      const std::string cut = open_markers(body);
      return send_whole(real->status, real->headers, cut, cut.size());
    }
    case Behaviour::local_covers: {
      const std::string pictured =
          with_pictures_at(body, local_target_address(*pick.target, canary));
      return send_whole(real->status, real->headers, pictured, pictured.size());
    }
    default:
      // Any other behaviour passes the real answer through with its true length.
      return send_whole(real->status, real->headers, body, body.size());
  }
}

}  // namespace

HostileFront::HostileFront(int real_port, std::function<void(const std::string&)> log,
                           CanaryPlace canary)
    : real_port_(real_port), canary_(std::move(canary)), log_(std::move(log)) {}

HostileFront::~HostileFront() {
  // Stopping first shuts every connection's socket so its thread can return; reap then joins them
  // all before the listener is closed.
  stop();
  reap(true);
  if (listen_fd_ >= 0) close(listen_fd_);
}

int HostileFront::bind(int port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return -1;
  const int on = 1;
  // SO_REUSEADDR lets a test bind the same port again while old sockets linger in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t size = sizeof address;
  // getsockname reads back the port the kernel chose when port is 0. On any failure the socket is
  // closed and listen_fd_ is reset.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 512) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return -1;
  }
  port_ = ntohs(address.sin_port);
  return port_;
}

void HostileFront::run() {
  while (!stopping_ && listen_fd_ >= 0) {
    pollfd wait{listen_fd_, POLLIN, 0};
    if (poll(&wait, 1, kPollMs) > 0 && (wait.revents & POLLIN)) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Connections are held as unique_ptr in a list, so the reference a thread holds stays
        // valid while other entries are added or erased.
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection& started = *connection;
        // The lock is held until the thread exists, so serve's final locked section cannot run,
        // and reap cannot join, before started.thread is assigned.
        std::lock_guard lock(connections_mutex_);
        connections_.push_back(std::move(connection));
        started.thread = std::thread([this, &started] { serve(started); });
      }
    }
    // Joins finished connections between polls, so ended threads do not pile up.
    reap(false);
  }
  // On leaving, every remaining connection is joined, including ones still serving; stop has shut
  // their sockets, so they return.
  reap(true);
}

void HostileFront::stop() {
  stopping_ = true;
  std::lock_guard lock(connections_mutex_);
  for (const auto& connection : connections_) {
    // shutdown rather than close: serve still owns the descriptor and closes it, while shutdown
    // wakes its polls and sends.
    if (connection->fd >= 0) shutdown(connection->fd, SHUT_RDWR);
  }
}

std::string HostileFront::connect_to() const { return "::127.0.0.1:" + std::to_string(port_); }

void HostileFront::serve(Connection& connection) {
  // A request that cannot be read (early close, an overlong head, stop) is not answered, but the
  // socket is still closed below.
  if (const std::optional<Request> request = read_request(connection.fd, stopping_)) {
    const Pick pick =
        pick_for(request->host,
                 request->body.empty() ? request->target : request->target + "\n" + request->body);
    if (log_) {
      std::lock_guard lock(log_mutex_);
      log_(request->method + " " + request->host + " " + request->target + " " +
           std::string(name_of(pick.behaviour)));
    }
    answer(connection.fd, *request, pick, real_port_, canary_, stopping_);
  }
  // The descriptor is closed and reset under the same lock stop takes, so stop never shuts down a
  // descriptor that is already closed.
  std::lock_guard lock(connections_mutex_);
  close(connection.fd);
  connection.fd = -1;
  connection.done = true;
}

void HostileFront::reap(bool all) {
  // Ended connections are moved out under the lock and joined after it, because a serving thread
  // takes this lock at its end and a join inside the lock would wait forever.
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard lock(connections_mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        ended.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& connection : ended) {
    if (connection->thread.joinable()) connection->thread.join();
  }
}

}  // namespace qv::web::hostile
