// C++ side of libqinet: handles that close themselves and calls taking string views.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/inet/qinet.h"

namespace qv::inet {

struct Closer {
  void operator()(qinet* handle) const noexcept { qinet_close(handle); }
};
using Handle = std::unique_ptr<qinet, Closer>;

// The access kinds of qinet_open.
enum AccessKind : int { kFromEnvironment = 0, kDirect = 1, kNamedProxy = 3 };

inline Handle open(std::u16string_view agent, int access = kFromEnvironment,
                   std::u16string_view proxy = {}) {
  const std::u16string a(agent), p(proxy);
  return Handle(qinet_open(a.c_str(), access, p.empty() ? nullptr : p.c_str()));
}

inline Handle open_url(qinet* session, std::u16string_view url, uint32_t flags = 0) {
  const std::u16string u(url);
  return Handle(qinet_open_url(session, u.c_str(), flags));
}

inline Handle connect(qinet* session, std::u16string_view host, uint16_t port) {
  const std::u16string h(host);
  return Handle(qinet_connect(session, h.c_str(), port));
}

inline Handle open_request(qinet* connection, std::u16string_view verb, std::u16string_view path) {
  const std::u16string v(verb), p(path);
  return Handle(qinet_open_request(connection, v.c_str(), p.c_str()));
}

inline bool add_headers(qinet* request, std::u16string_view headers) {
  const std::u16string h(headers);
  return qinet_add_headers(request, h.c_str()) != 0;
}

inline bool send(qinet* request, std::string_view body = {}) {
  return qinet_send(request, body.data(), static_cast<uint32_t>(body.size())) != 0;
}

// The final response's status line and header lines (CR LF after each, an empty line last).
inline std::optional<std::u16string> raw_headers(qinet* request) {
  uint32_t bytes = 0;
  if (qinet_raw_headers(request, nullptr, &bytes) || bytes == 0) return std::nullopt;
  std::u16string text(bytes / sizeof(char16_t), u'\0');
  if (!qinet_raw_headers(request, text.data(), &bytes)) return std::nullopt;
  text.resize(bytes / sizeof(char16_t));
  return text;
}

// The whole remaining body; nullopt when the transfer fails.
inline std::optional<std::string> read_all(qinet* request, uint32_t chunk = 64 * 1024) {
  std::string body;
  std::string buffer(chunk, '\0');
  for (;;) {
    uint32_t got = 0;
    if (!qinet_read(request, buffer.data(), chunk, &got)) return std::nullopt;
    if (got == 0) return body;
    body.append(buffer.data(), got);
  }
}

}  // namespace qv::inet
