// The C entry points: handle look-up, UTF-16 text in and out, and nothing else.
#include <cstring>
#include <memory>
#include <string>

#include "platform/inet/handles.h"
#include "platform/inet/qinet.h"
#include "platform/inet/request.h"
#include "platform/inet/session.h"
#include "platform/inet/url.h"
#include "platform/text/encoding.h"

namespace {

using qv::inet::Connection;
using qv::inet::find;
using qv::inet::Request;
using qv::inet::Session;

// A null text becomes an empty string, which the entry points below take as absent: no proxy, no
// host, or the default verb.
std::string utf8(const char16_t* text) {
  return text ? qv::text::utf16_to_utf8(qv::text::zview(text)) : std::string();
}

// Header bytes are UTF-8 when they decode as such, else taken as ISO-8859-1.
std::u16string decode_header_text(const std::string& bytes) {
  std::u16string text = qv::text::utf8_to_utf16(bytes);
  // Bytes that do not survive the round trip through UTF-16 were not well-formed UTF-8, so they go
  // to from_ansi.
  if (qv::text::utf16_to_utf8(text) == bytes) return text;
  return qv::text::from_ansi(bytes);
}

// A null object, from a failed create, gives a null handle without touching the table.
qinet* keep(std::shared_ptr<qinet> object) {
  return object ? qv::inet::register_handle(std::move(object)) : nullptr;
}

}  // namespace

extern "C" {

qinet* qinet_open(const char16_t* agent, int access, const char16_t* proxy) {
  return keep(Session::create(utf8(agent), access, utf8(proxy)));
}

// Fails only for a handle that is not a live session; zero time-outs are passed on, where
// set_timeouts turns them into the defaults.
int qinet_set_timeouts(qinet* session, uint32_t connect_ms, uint32_t stall_ms) {
  auto s = find<Session>(session);
  if (!s) return 0;
  s->set_timeouts(connect_ms, stall_ms);
  return 1;
}

qinet* qinet_open_url(qinet* session, const char16_t* url, uint32_t flags) {
  auto s = find<Session>(session);
  if (!s || !url) return nullptr;
  auto normal = qv::inet::normalize_url(utf8(url));
  if (!normal) return nullptr;
  // The request holds the session's shared_ptr, so closing the session handle does not end it.
  auto request = std::make_shared<Request>(std::move(s), *normal, "GET");
  // On failure the request is dropped before it is registered, so the caller gets no handle to
  // close.
  if (!request->send({}, (flags & QINET_NO_AUTO_REDIRECT) == 0)) return nullptr;
  return keep(std::move(request));
}

qinet* qinet_connect(qinet* session, const char16_t* host, uint16_t port) {
  auto s = find<Session>(session);
  std::string name = utf8(host);
  if (!s || name.empty()) return nullptr;
  return keep(std::make_shared<Connection>(std::move(s), std::move(name), port));
}

qinet* qinet_open_request(qinet* connection, const char16_t* verb, const char16_t* path) {
  auto c = find<Connection>(connection);
  if (!c) return nullptr;
  std::string method = utf8(verb);
  if (method.empty()) method = "GET";
  // The request gets the connection's session, not the connection, so closing the connection
  // handle later leaves the request working.
  auto url = qv::inet::normalize_url(qv::inet::connection_url(c->host, c->port, utf8(path)));
  if (!url) return nullptr;
  return keep(std::make_shared<Request>(c->session, *url, std::move(method)));
}

int qinet_add_headers(qinet* request, const char16_t* headers) {
  auto r = find<Request>(request);
  if (!r) return 0;
  r->add_headers(utf8(headers));
  return 1;
}

int qinet_send(qinet* request, const void* body, uint32_t size) {
  auto r = find<Request>(request);
  // A null body is accepted only together with size 0.
  if (!r || (!body && size)) return 0;
  std::string bytes = size ? std::string(static_cast<const char*>(body), size) : std::string();
  return r->send(std::move(bytes), true) ? 1 : 0;
}

int qinet_read(qinet* request, void* buffer, uint32_t size, uint32_t* got) {
  // Zeroed first so that every failure leaves *got at 0 whenever got is given.
  if (got) *got = 0;
  auto r = find<Request>(request);
  if (!r || !got || (!buffer && size)) return 0;
  size_t n = 0;
  if (!r->transfer().read(static_cast<char*>(buffer), size, n)) return 0;
  *got = static_cast<uint32_t>(n);
  return 1;
}

int qinet_raw_headers(qinet* request, char16_t* buffer, uint32_t* bytes) {
  auto r = find<Request>(request);
  if (!r || !bytes) return 0;
  // No headers yet, for instance before a successful send, gives 0 with *bytes set to 0, unlike a
  // too small buffer.
  if (!r->transfer().has_headers()) {
    *bytes = 0;
    return 0;
  }
  const std::u16string text = decode_header_text(r->transfer().raw_headers());
  // Counts the terminator: 10 UTF-16 units need 22 bytes.
  const size_t needed = (text.size() + 1) * sizeof(char16_t);
  // A null buffer is the size query that raw_headers in inet.h makes first.
  if (!buffer || *bytes < needed) {
    *bytes = static_cast<uint32_t>(needed);
    return 0;
  }
  // On success *bytes leaves the terminator out: 20 for the same 10 units.
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = u'\0';
  *bytes = static_cast<uint32_t>(text.size() * sizeof(char16_t));
  return 1;
}

// Takes any handle kind; a null or unknown handle is ignored, and the object lives on while
// another call still holds it from find.
void qinet_close(qinet* handle) {
  qv::inet::unregister_handle(handle);
}

}  // extern "C"
