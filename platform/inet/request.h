// Connections and requests: what to send, and the walk along redirects to the final response.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inet/handles.h"
#include "platform/inet/session.h"
#include "platform/inet/transfer.h"

namespace qv::inet {

// Redirects followed for one request at most.
inline constexpr int kMaxRedirects = 10;

class Connection : public qinet {
 public:
  static constexpr Kind kKind = Kind::Connection;
  Connection(std::shared_ptr<Session> s, std::string h, uint16_t p)
      : qinet(kKind), session(std::move(s)), host(std::move(h)), port(p) {}
  const std::shared_ptr<Session> session;
  const std::string host;
  const uint16_t port;
};

class Request : public qinet {
 public:
  static constexpr Kind kKind = Kind::Request;
  // The session is kept alive as long as the request.
  Request(std::shared_ptr<Session> session, std::string url, std::string method);

  // Adds header lines separated by CR LF (or LF); empty lines are skipped.
  void add_headers(std::string_view text);
  // Sends the request with `body`, following redirects when `follow`; true once the final
  // response's headers are in.
  bool send(std::string body, bool follow);

  Transfer& transfer() { return transfer_; }

 private:
  const std::shared_ptr<Session> session_;
  const std::string url_;
  const std::string method_;
  std::vector<std::string> headers_;
  std::string body_;
  Transfer transfer_;
};

}  // namespace qv::inet
