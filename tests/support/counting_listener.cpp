/*
 * Opens one listening socket per numeric address, all on the port the first one got, and serves
 * them from one thread. That thread polls every 50 ms, accepts each waiting connection, counts it,
 * sends the reply if there is one and closes it. The destructor sets stop_, joins the thread, then
 * closes the sockets.
 */
#include "tests/support/counting_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {
namespace {

// A listening socket on a numeric address and port (0: a free one); -1 when not.
int listen_on(const std::string& host, uint16_t port) {
  sockaddr_storage address{};
  socklen_t size = 0;
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  // IPv6 text is tried first, then IPv4; anything else gives -1.
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  } else if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else {
    return -1;
  }
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int off = 0;
  // "::" takes IPv4 too; "::1" only itself.
  if (address.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

uint16_t port_of(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

CountingListener::CountingListener(const std::vector<std::string>& addresses, std::string reply)
    : reply_(std::move(reply)) {
  for (const std::string& address : addresses) {
    // port_ is still 0 for the first address that opens, so the kernel picks a free port. Later
    // addresses ask for that same port, and if none opens, port_ stays 0 and ok() is false.
    const int fd = listen_on(address, port_);
    if (fd < 0) continue;
    if (port_ == 0) port_ = port_of(fd);
    fds_.push_back(fd);
  }
  thread_ = std::thread([this] {
    while (!stop_) {
      std::vector<pollfd> wait;
      for (int fd : fds_) wait.push_back({fd, POLLIN, 0});
      // A timeout returns to checking stop_, so the destructor waits about one poll interval at
      // most.
      if (poll(wait.data(), wait.size(), 50) <= 0) continue;
      for (const pollfd& ready : wait) {
        if (!ready.revents) continue;
        const int peer = accept(ready.fd, nullptr, nullptr);
        if (peer < 0) continue;
        ++count_;
        // MSG_NOSIGNAL turns a write to a peer that already closed into an error instead of
        // SIGPIPE.
        if (!reply_.empty()) send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        close(peer);
      }
    }
  });
}

CountingListener::~CountingListener() {
  stop_ = true;
  thread_.join();
  for (int fd : fds_) close(fd);
}

}  // namespace qv::test
