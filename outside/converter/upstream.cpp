/*
 * Wraps a connection to the host as plain TCP or as TLS over it. Plain calls go straight to
 * net::Stream. For TLS the constructor does the handshake once, and reads and writes then go
 * through the loaded library's functions on ssl_. An Upstream for TLS whose handshake failed keeps
 * ssl_ null and reports not open.
 */
#include "outside/converter/upstream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "outside/converter/tls_library.h"
#include "platform/address/outside_address.h"

namespace qv::converter {
namespace {

// Like ffprobe's own TLS, the peer's certificate is not checked: the probe reads a length.
SSL_CTX* client_context() {
  // Made once and shared by every connection; null when the library cannot be loaded.
  static SSL_CTX* context = []() -> SSL_CTX* {
    const TlsLibrary* tls = tls_library();
    if (!tls) return nullptr;
    SSL_CTX* made = tls->context_new(tls->client_method());
    if (made) tls->context_set_verify(made, SSL_VERIFY_NONE, nullptr);
    return made;
  }();
  return context;
}

void set_socket_timeouts(int fd, int timeout_ms) {
  // Example: 2500 ms gives 2 s and 500000 µs. These bound the blocking handshake, reads and writes
  // the TLS library does on the socket.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

Upstream::Upstream(net::Stream stream, bool tls, const std::string& host, int timeout_ms)
    : stream_(std::move(stream)), tls_(tls) {
  // A plain or unopened stream needs no setup. A TLS one without a context is left without ssl_,
  // so is_open() is false.
  if (!tls_ || !stream_.is_open() || !client_context()) return;
  set_socket_timeouts(stream_.fd(), timeout_ms);
  const TlsLibrary& library = *tls_library();  // there is a context: the library is loaded
  SSL* ssl = library.ssl_new(client_context());
  if (!ssl) return;
  library.set_fd(ssl, stream_.fd());
  // The name is sent only for a host name: not for a local IP, an empty host, or an IPv6 address
  // (which contains ':').
  if (!address::is_local_ip(host) && !host.empty() && host.find(':') == std::string::npos) {
    // What SSL_set_tlsext_host_name stands for.
    library.control(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char*>(host.c_str()));
  }
  // On a failed handshake ssl_ stays null, so is_open() reports failure and nothing is freed
  // twice.
  if (library.connect(ssl) != 1) {
    library.ssl_free(ssl);
    return;
  }
  ssl_ = ssl;
}

Upstream::~Upstream() {
  if (ssl_) tls_library()->ssl_free(ssl_);
}

bool Upstream::has_pending() const {
  return ssl_ && tls_library()->pending(ssl_) > 0;
}

long Upstream::read_some(char* out, size_t size, int timeout_ms) {
  if (!tls_) return stream_.read_some(out, size, timeout_ms);
  if (!ssl_) return -1;
  // Poll only when the TLS layer holds nothing: buffered bytes need no socket read.
  if (!has_pending()) {
    pollfd wait{stream_.fd(), POLLIN, 0};
    if (::poll(&wait, 1, timeout_ms) <= 0) return -1;
  }
  const TlsLibrary& tls = *tls_library();
  // Capped at 1 MiB, which fits the int the library takes. A clean TLS close gives 0, like the end
  // of a plain stream; every other failure gives -1.
  const int got = tls.read(ssl_, out, static_cast<int>(std::min<size_t>(size, 1 << 20)));
  if (got > 0) return got;
  return tls.get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool Upstream::write_all(std::string_view bytes, int stall_ms) {
  if (!tls_) return stream_.write_all(bytes, stall_ms);
  if (!ssl_) return false;
  while (!bytes.empty()) {
    const int sent = tls_library()->write(
        ssl_, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
    // A failed or stalled write (past the socket timeout) ends the whole write.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void Upstream::shutdown_write() {
  // For TLS nothing is done, so the connection stays open both ways.
  if (!tls_) stream_.shutdown_write();
}

}  // namespace qv::converter
