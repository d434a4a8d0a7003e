// The proxy's connection to the host a request goes to: plain TCP, or TLS over it for an https
// origin (ffprobe itself only ever speaks plain HTTP to the proxy).
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/stream.h"

namespace qv::converter {

class Upstream {
 public:
  // Takes the connection; with tls, shakes hands with it as host (the name it is asked by),
  // each step waiting up to timeout_ms. is_open() says whether that worked.
  Upstream(net::Stream stream, bool tls, const std::string& host, int timeout_ms);
  ~Upstream();
  Upstream(const Upstream&) = delete;
  Upstream& operator=(const Upstream&) = delete;

  bool is_open() const { return stream_.is_open() && (!tls_ || ssl_); }
  int fd() const { return stream_.fd(); }
  // Bytes taken from the socket already and not handed out yet (TLS records).
  bool has_pending() const;

  // As net::Stream's: the count read, 0 at the end, -1 when nothing came in time or it failed.
  long read_some(char* out, size_t size, int timeout_ms);
  bool write_all(std::string_view bytes, int stall_ms);
  void shutdown_write();

 private:
  net::Stream stream_;
  bool tls_ = false;
  SSL* ssl_ = nullptr;
};

}  // namespace qv::converter
