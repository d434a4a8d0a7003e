#include "outside/converter/probe_proxy.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <optional>

#include "platform/address/outside_address.h"
#include "platform/text/controls.h"

namespace qv::converter {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargestHead = 64 * 1024;
constexpr size_t kPiece = 64 * 1024;
// How often the loops look whether they are to stop.
constexpr int kTickMs = 100;

constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadGateway =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Header lines that belong to the hop to the proxy, not to the request.
constexpr std::string_view kHopHeaders[] = {"Connection", "Proxy-Connection", "Keep-Alive",
                                            "Proxy-Authorization", "Upgrade", "TE"};

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

struct Forward {
  std::string host;
  uint16_t port = 0;
  std::string head;  // the request as the origin gets it
};

// The request to pass on, when its head asks for an http address in absolute form; the head
// then goes on with the address's path and without the hop's own header lines.
std::optional<Forward> forward_of(std::string_view head) {
  const size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const size_t space1 = line.find(' ');
  const size_t space2 = line.rfind(' ');
  if (space1 == std::string_view::npos || space2 <= space1) return std::nullopt;
  const std::string_view method = line.substr(0, space1);
  const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
  const auto web = address::parse_web_address(target);
  if (!web || web->https) return std::nullopt;
  const std::string_view after_scheme = target.substr(target.find("//") + 2);
  const size_t path_at = after_scheme.find_first_of("/?#");
  std::string path(path_at == std::string_view::npos ? "/" : after_scheme.substr(path_at));
  path = path.substr(0, path.find('#'));
  if (path.empty() || path.front() != '/') path.insert(0, "/");

  Forward forward{web->host, web->port, {}};
  forward.head = std::string(method) + " " + path + " HTTP/1.1\r\n";
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    if (header.empty()) continue;
    const std::string_view name = header.substr(0, header.find(':'));
    if (std::any_of(std::begin(kHopHeaders), std::end(kHopHeaders),
                    [name](std::string_view hop) { return iequals(name, hop); })) {
      continue;
    }
    forward.head.append(header).append("\r\n");
  }
  forward.head += "Connection: close\r\n\r\n";
  return forward;
}

// Whether a reference starts with a scheme ("file:", "data:", "http:"): letters, digits, "+",
// "-" or "." after a letter, up to a ":" that comes before any "/", "?" or "#".
bool has_scheme(std::string_view reference) {
  const size_t colon = reference.find(':');
  if (colon == 0 || colon == std::string_view::npos ||
      reference.find_first_of("/?#") < colon || !std::isalpha(static_cast<unsigned char>(reference[0]))) {
    return false;
  }
  return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                              c == '.';
                     });
}

// Whether an answer's head sends the asker on to a place it may go: a redirect's Location is a
// path on the same host, or a web address of an outside host (see platform/address).
bool redirect_allowed(std::string_view head) {
  const size_t space = head.find(' ');
  if (space == std::string_view::npos || head.substr(space + 1, 1) != "3") return true;
  std::string_view rest = head.substr(head.find("\r\n") + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !iequals(line.substr(0, colon), "Location")) continue;
    std::string_view location = line.substr(colon + 1);
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
      location.remove_prefix(1);
    }
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
      location.remove_suffix(1);
    }
    if (location.starts_with("//")) return address::is_outside_web_address("http:" + std::string(location));
    if (has_scheme(location)) return address::is_outside_web_address(location);
    if (text::has_control(location)) return false;
  }
  return true;
}

}  // namespace

ProbeProxy::~ProbeProxy() {
  stop();
}

bool ProbeProxy::start() {
  if (!listener_.listen_loopback()) return false;
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

std::string ProbeProxy::address() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/";
}

void ProbeProxy::stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  listener_.close();
  std::lock_guard lock(connections_mutex_);
  for (Connection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  connections_.clear();
}

void ProbeProxy::accept_loop() {
  while (!stopping_) {
    net::Stream client = listener_.accept(kTickMs);
    std::lock_guard lock(connections_mutex_);
    connections_.remove_if([](Connection& c) {
      if (!c.done) return false;
      c.thread.join();
      return true;
    });
    if (!client.is_open()) continue;
    Connection& connection = connections_.emplace_back();
    connection.thread = std::thread([this, &connection, c = std::move(client)]() mutable {
      serve(std::move(c));
      connection.done = true;
    });
  }
}

void ProbeProxy::serve(net::Stream client) {
  std::string bytes;
  size_t head_end = std::string::npos;
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(io_timeout_ms_);
  char piece[8192];
  while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos) {
    if (stopping_ || bytes.size() > kLargestHead || Clock::now() > give_up) return;
    const long got = client.read_some(piece, sizeof piece, kTickMs);
    if (got == 0) return;
    if (got > 0) bytes.append(piece, static_cast<size_t>(got));
  }
  const std::optional<Forward> forward = forward_of(std::string_view(bytes).substr(0, head_end + 2));
  if (!forward) {
    refused_ = true;
    client.write_all(kForbidden, io_timeout_ms_);
    return;
  }
  net::Reach reach = net::Reach::failed;
  net::Stream upstream = net::connect_outside(forward->host, forward->port, io_timeout_ms_, reach);
  if (reach == net::Reach::local) {
    refused_ = true;
    client.write_all(kForbidden, io_timeout_ms_);
    return;
  }
  if (!upstream.is_open()) {
    client.write_all(kBadGateway, io_timeout_ms_);
    return;
  }
  if (!upstream.write_all(forward->head + bytes.substr(head_end + 4), io_timeout_ms_)) return;
  // The answer's head first: a redirect is followed only to where a request may go.
  std::string answer;
  size_t answer_head_end = std::string::npos;
  const Clock::time_point answer_by = Clock::now() + std::chrono::milliseconds(io_timeout_ms_);
  while ((answer_head_end = answer.find("\r\n\r\n")) == std::string::npos) {
    if (stopping_ || answer.size() > kLargestHead || Clock::now() > answer_by) return;
    const long got = upstream.read_some(piece, sizeof piece, kTickMs);
    if (got == 0) return;
    if (got > 0) answer.append(piece, static_cast<size_t>(got));
  }
  if (!redirect_allowed(std::string_view(answer).substr(0, answer_head_end + 2))) {
    refused_ = true;
    client.write_all(kForbidden, io_timeout_ms_);
    return;
  }
  if (!client.write_all(answer, io_timeout_ms_)) return;
  relay(client, upstream);
}

void ProbeProxy::relay(net::Stream& client, net::Stream& upstream) {
  std::string piece(kPiece, '\0');
  bool client_open = true;
  Clock::time_point last_move = Clock::now();
  while (!stopping_) {
    pollfd wait[2] = {{client_open ? client.fd() : -1, POLLIN, 0}, {upstream.fd(), POLLIN, 0}};
    const int ready = ::poll(wait, 2, kTickMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) {
      if (Clock::now() - last_move > std::chrono::milliseconds(io_timeout_ms_)) return;
      continue;
    }
    last_move = Clock::now();
    if (wait[0].revents) {
      const long got = client.read_some(piece.data(), piece.size(), 0);
      if (got > 0) {
        if (!upstream.write_all(std::string_view(piece.data(), static_cast<size_t>(got)),
                                io_timeout_ms_)) {
          return;
        }
      } else {
        // The asker is done sending (or has gone): the answer may still come.
        client_open = false;
        upstream.shutdown_write();
      }
    }
    if (wait[1].revents) {
      const long got = upstream.read_some(piece.data(), piece.size(), 0);
      if (got <= 0) return;
      if (!client.write_all(std::string_view(piece.data(), static_cast<size_t>(got)),
                            io_timeout_ms_)) {
        return;
      }
    }
  }
}

}  // namespace qv::converter
