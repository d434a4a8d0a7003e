/*
 * Answers libqinet's C interface from a queue of fuzz answers. serve fills the queue. Each URL
 * open or request send then takes the next answer into a request handle, and the read and header
 * calls hand that answer out. The session is one static object that close never deletes.
 * Connections and requests are heap objects freed by qinet_close.
 */
#include "fuzz/support/stand_in_web.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/text/encoding.h"

// One struct serves as session, connection and request. Only requests fill answered, headers, body
// and read_at.
struct qinet {
  enum class Kind { session, connection, request };
  explicit qinet(Kind of) : kind(of) {}

  Kind kind;
  bool answered = false;
  std::string headers;
  std::string body;
  size_t read_at = 0;
};

namespace qv::fuzz {
namespace {

constexpr std::string_view kPlainHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

std::deque<std::string> g_answers;
size_t g_taken = 0;
qinet g_session{qinet::Kind::session};

// The next answer into the request; false when none is left.
bool answer(qinet* request) {
  if (g_answers.empty()) return false;
  const std::string answer = std::move(g_answers.front());
  g_answers.pop_front();
  ++g_taken;
  request->answered = true;
  request->read_at = 0;
  const size_t head_end = answer.find("\r\n\r\n");
  // Example: "HTTP/1.1 404 X\r\n\r\nbody" splits after the blank line into headers ending in
  // \r\n\r\n and the body "body". Text that lacks "HTTP/" or a blank line is all body under a 200
  // head.
  if (answer.starts_with("HTTP/") && head_end != std::string::npos) {
    request->headers = answer.substr(0, head_end + 4);
    request->body = answer.substr(head_end + 4);
  } else {
    request->headers = kPlainHead;
    request->body = answer;
  }
  return true;
}

}  // namespace

void serve(const std::vector<std::string_view>& answers) {
  g_answers.assign(answers.begin(), answers.end());
  g_taken = 0;
}

qinet* session() { return &g_session; }

}  // namespace qv::fuzz

using qv::fuzz::answer;

extern "C" {

qinet* qinet_open(const char16_t*, int, const char16_t*) { return qv::fuzz::session(); }

qinet* qinet_open_url(qinet* session, const char16_t* url, uint32_t) {
  if (!session || !url) return nullptr;
  auto* request = new qinet{qinet::Kind::request};
  if (!answer(request)) {
    delete request;
    return nullptr;
  }
  return request;
}

int qinet_read(qinet* request, void* buffer, uint32_t size, uint32_t* got) {
  if (got) *got = 0;
  if (!request || !request->answered || !got || (!buffer && size > 0)) return 0;
  // read_at never passes body.size(), so this subtraction cannot wrap. Once the body is used up,
  // reads still succeed with zero bytes.
  const size_t n = std::min<size_t>(size, request->body.size() - request->read_at);
  if (n > 0) std::memcpy(buffer, request->body.data() + request->read_at, n);
  request->read_at += n;
  *got = static_cast<uint32_t>(n);
  return 1;
}

int qinet_raw_headers(qinet* request, char16_t* buffer, uint32_t* bytes) {
  if (!request || !request->answered || !bytes) return 0;
  const std::u16string text = qv::text::from_ansi(request->headers);
  // Example: 10 header characters need 22 bytes with the terminator. On success *bytes is set to
  // 20, which excludes it.
  const uint32_t needed = static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t));
  if (!buffer || *bytes < needed) {
    *bytes = needed;
    return 0;
  }
  std::memcpy(buffer, text.c_str(), needed);
  *bytes = needed - sizeof(char16_t);
  return 1;
}

qinet* qinet_connect(qinet* session, const char16_t* host, uint16_t) {
  if (!session || !host) return nullptr;
  return new qinet{qinet::Kind::connection};
}

qinet* qinet_open_request(qinet* connection, const char16_t* verb, const char16_t* path) {
  // A request opened this way gets its answer only when qinet_send is called.
  if (!connection || connection->kind != qinet::Kind::connection || !verb || !path) return nullptr;
  return new qinet{qinet::Kind::request};
}

int qinet_add_headers(qinet* request, const char16_t*) { return request ? 1 : 0; }

int qinet_send(qinet* request, const void*, uint32_t) {
  return request && request->kind == qinet::Kind::request && answer(request) ? 1 : 0;
}

void qinet_close(qinet* handle) {
  if (handle && handle != qv::fuzz::session()) delete handle;
}

int qinet_set_timeouts(qinet* session, uint32_t, uint32_t) { return session ? 1 : 0; }

}  // extern "C"
