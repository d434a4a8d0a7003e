/*
 * Runs one HTTP exchange with libcurl on a private multi handle, driven only from inside the
 * caller's own calls. start() configures and attaches the easy handle; wait_headers() and read()
 * then call pump(), which performs and polls until a condition holds, the exchange ends, or a time
 * limit fails it. libcurl's callbacks fill the shared state as bytes arrive: on_header builds the
 * final response's header block, and on_body appends to a buffer that read() drains. Every
 * callback records activity for the stall check. start() must come first, and read() gives nothing
 * until the headers are complete.
 */
#include "platform/inet/transfer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/address/outside_address.h"
#include "platform/inet/session.h"
#include "platform/text/ascii.h"

namespace qv::inet {
namespace {

// Past this much unread body the exchange pauses until the caller reads.
constexpr size_t kPauseAt = 256 * 1024;
// Upper bound of one wait for socket activity, so the stall check runs regularly.
constexpr int kMaxWaitMs = 1000;
// A peer that sends a byte now and then never stalls, yet a body it drips (or never ends)
// would hold its reader for ever: the waits of one exchange add up to at most this many stall
// times, then it fails. Time the caller spends away from the exchange does not count.
constexpr int kLongestWaitInStalls = 2;

// Blanks go only on the left, while CR and LF also go on the right, which covers the line ends a
// header line can carry.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// A line without a colon gives an empty name, so has_header never counts it.
std::string_view header_name(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view{} : trim(line.substr(0, colon));
}

// The match ignores case, so a caller's "expect: x" still keeps the default Expect line out.
bool has_header(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return text::equals_ignoring_case(header_name(l), name);
  });
}

// Reads the digits right after the first space: "HTTP/1.1 204 No Content" gives 204 and "HTTP/2
// 404" gives 404. No space, no digit there, or a number above 999 gives 0.
int parse_status(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    code = code * 10 + (line[i] - '0');
    if (code > 999) return 0;
  }
  return code;
}

}  // namespace

// reset() detaches and frees the easy handle before the multi handle it sat in is cleaned up.
Transfer::~Transfer() {
  reset();
  if (multi_) curl_multi_cleanup(multi_);
}

// Keeps multi_ so the next start() can reuse it, and clears every per-exchange field, including
// the wait total that pump() adds to.
void Transfer::reset() {
  if (easy_) {
    if (attached_) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
  }
  easy_ = nullptr;
  attached_ = false;
  curl_slist_free_all(header_list_);
  curl_slist_free_all(connect_to_list_);
  header_list_ = connect_to_list_ = nullptr;
  raw_.clear();
  status_ = 0;
  headers_done_ = finished_ = failed_ = paused_ = connected_ = false;
  body_.clear();
  body_pos_ = 0;
  want_ = 0;
  uploaded_ = 0;
  waited_ = Clock::duration::zero();
}

bool Transfer::start(const Session& session, const Setup& setup) {
  reset();
  if (!multi_) multi_ = curl_multi_init();
  if (!multi_) return false;
  easy_ = curl_easy_init();
  if (!easy_) return false;

  // Options set after this call replace any the session set for the same option.
  session.apply(easy_);
  curl_easy_setopt(easy_, CURLOPT_URL, setup.url.c_str());
  // Keeps libcurl from using signals, for example for resolver timeouts.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // The empty string makes libcurl offer every encoding it supports and decode the body, so read()
  // hands out decoded bytes.
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  // A proxy's CONNECT response never reaches on_header, so only the server's response can set
  // status_ and headers_done_.
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setup.connect_ms));
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  // Zero turns the progress callback on; on_progress needs it to see upload activity.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // Called once the connection is made, just before the request goes out; from then on pump()
  // applies the stall limit.
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  // Without this hook libcurl opens sockets itself and local addresses are not refused.
  if (setup.outside_only) {
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_open_socket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
  }

  if (setup.method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (setup.method == "GET" && !setup.body) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    // Any other verb, or a GET with a body: the body goes out with its Content-Length.
    const std::string empty;
    // A non-GET verb with a null body still sends an empty body, e.g. a PUT with Content-Length 0.
    const std::string& body = setup.body ? *setup.body : empty;
    // The size is set before the copy so the whole body, NUL bytes included, is copied rather than
    // read as a C string.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.data());
    // POST is what the post fields already imply; any other verb, including GET with a body, is
    // sent as a custom method.
    if (setup.method != "POST")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, setup.method.c_str());
  }

  for (const std::string& line : setup.headers) {
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // Only what the caller asked for: no Expect handshake, no default form content type.
  if (!has_header(setup.headers, "Expect"))
    header_list_ = curl_slist_append(header_list_, "Expect:");
  // An empty value after the colon makes libcurl leave out its own header, here the form content
  // type a body would otherwise get.
  if (!has_header(setup.headers, "Content-Type")) {
    header_list_ = curl_slist_append(header_list_, "Content-Type:");
  }
  // header_list_ must stay alive while the handle uses it, so it is freed only in reset().
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  if (!setup.connect_to.empty()) {
    connect_to_list_ = curl_slist_append(nullptr, setup.connect_to.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connect_to_list_);
  }

  // touch() here starts the idle clock at the moment the exchange is set up.
  stall_ = std::chrono::milliseconds(setup.stall_ms);
  touch();
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return false;
  // Set only after a successful add, so reset() never removes a handle the multi handle does not
  // hold.
  attached_ = true;
  return true;
}

bool Transfer::wait_headers() {
  if (!easy_) return false;
  // Ends when the final headers are in or the exchange is over; an exchange that ended without
  // them leaves headers_done_ false.
  pump([this] { return headers_done_; });
  return headers_done_;
}

void Transfer::abandon() {
  if (!easy_) return;
  // The easy handle stays, so the status and headers already received can still be read.
  fail();
}

bool Transfer::read(char* out, size_t size, size_t& got) {
  got = 0;
  if (!easy_ || !headers_done_) return false;
  // While this read waits, on_body pauses only once `size` bytes are buffered, so a read larger
  // than kPauseAt can still be filled; e.g. a 1 MiB read lets the buffer reach 1 MiB.
  want_ = size;
  pump([this, size] { return buffered() >= size; });
  want_ = 0;
  size_t n = std::min(size, buffered());
  if (n) std::memcpy(out, body_.data() + body_pos_, n);
  body_pos_ += n;
  // Fully drained: clearing keeps the capacity without moving bytes.
  if (body_pos_ == body_.size()) {
    body_.clear();
    body_pos_ = 0;
  } else if (body_pos_ > kPauseAt / 4 && body_pos_ * 2 > body_.size()) {
    // Compacts only once more than 64 KiB and more than half of the buffer are consumed: with 200
    // KiB held and 120 KiB read, the 120 KiB are erased and the other 80 KiB move to the front.
    body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(body_pos_));
    body_pos_ = 0;
  }
  got = n;
  // got 0 with true means the body ended normally; after a failure, bytes still buffered are
  // handed out before false is returned.
  return n > 0 || !failed_;
}

std::string Transfer::header(std::string_view name) const {
  // raw_ holds only the final response's block, so headers of an interim response are never
  // matched.
  std::string_view rest = raw_;
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    size_t colon = line.find(':');
    // Lines without a colon, such as the status line and the closing empty line, are skipped; the
    // first matching line wins.
    if (colon != std::string_view::npos &&
        text::equals_ignoring_case(trim(line.substr(0, colon)), name)) {
      return std::string(trim(line.substr(colon + 1)));
    }
  }
  return {};
}

template <class Ready>
void Transfer::pump(Ready ready) {
  // Time the caller spent away from the exchange does not count as a stall.
  touch();
  const Clock::time_point entered = Clock::now();
  // The wait budget covers all pump() calls of one exchange: with a 30 s stall time it is 60 s, so
  // if earlier calls spent 50 s this one has 10 s left.
  const Clock::duration longest_wait = kLongestWaitInStalls * stall_;
  while (!ready() && !finished_) {
    // A pause set by on_body is lifted when the caller asks for more, since read() has just made
    // room or raised want_.
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over held-back bytes right away
      // Rechecks ready() before performing, because resuming may already have delivered the
      // held-back bytes.
      continue;
    }
    int running = 0;
    // An error from the multi handle ends the exchange as failed.
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      fail();
      break;
    }
    collect_done();
    // There is no waiting when something changed: a new pause is lifted on the next pass, and a
    // met condition ends the loop.
    if (ready() || finished_ || paused_) continue;

    int wait_ms = kMaxWaitMs;
    // Before the connection is made, only the wait budget and the connect timeout bound the time.
    // Once connected, no activity for stall_ fails the exchange, and the wait is cut to the idle
    // time left.
    if (connected_) {
      auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_activity_);
      if (idle >= stall_) {
        fail();
        break;
      }
      // With a stall time of 5000 ms and 4700 ms idle, the wait is 300 ms rather than 1000.
      wait_ms = static_cast<int>(std::min<int64_t>(kMaxWaitMs, (stall_ - idle).count()));
    }
    // Counts the waits of earlier calls plus the time since this call began.
    const auto waited = waited_ + (Clock::now() - entered);
    if (waited >= longest_wait) {
      fail();
      break;
    }
    const auto wait_left =
        std::chrono::duration_cast<std::chrono::milliseconds>(longest_wait - waited).count();
    wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, wait_left));
    // The wait is at least 1 ms, so a rounded-down remainder still waits instead of returning at
    // once; the fail check of the next pass then runs.
    curl_multi_poll(multi_, nullptr, 0, std::max(wait_ms, 1), nullptr);
  }
  // Added even when the loop ended by success, so later reads share the same budget.
  waited_ += Clock::now() - entered;
}

void Transfer::collect_done() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    // Only done messages for this exchange's own handle count.
    if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy_) continue;
    finished_ = true;
    // An error result marks failure as well as the end; with CURLE_OK, read() keeps returning true
    // until the buffer is empty.
    if (msg->data.result != CURLE_OK) failed_ = true;
  }
}

void Transfer::fail() {
  finished_ = true;
  failed_ = true;
  // Removing the handle stops every further callback, so no more bytes land in body_ or raw_.
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
  }
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t len = size * count;
  // Any header line, interim or trailer, counts as activity.
  t->touch();
  if (t->headers_done_) return len;  // trailers of a chunked body
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // A status line starts a new response. After "HTTP/1.1 100 Continue" and its empty line, status_
  // is 100 and the headers are not done; the following "HTTP/1.1 200 OK" clears that block.
  if (line.substr(0, 5) == "HTTP/") {
    // A new response: an interim (1xx) one before it is dropped.
    t->raw_.clear();
    t->status_ = parse_status(line);
  }
  t->raw_.append(line);
  t->raw_.append("\r\n");
  // The empty line ends a block, but it counts only for a final status of 200 or above.
  if (line.empty() && t->status_ >= 200) t->headers_done_ = true;
  return len;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t len = size * count;
  t->touch();
  // Pausing keeps the buffer near max(kPauseAt, want_), which is 256 KiB when no read is waiting;
  // the chunk that finds the limit reached is refused whole.
  if (t->buffered() >= std::max(kPauseAt, t->want_)) {
    // paused_ tells pump() to resume libcurl the next time the caller waits.
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and offers them again on resume
  }
  t->body_.insert(t->body_.end(), data, data + len);
  return len;
}

int Transfer::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t up_now) {
  auto* t = static_cast<Transfer*>(self);
  // Only a change in bytes uploaded counts as activity, since libcurl also calls this when nothing
  // moves.
  if (up_now != t->uploaded_) {
    t->uploaded_ = up_now;
    t->touch();
  }
  return 0;
}

int Transfer::on_connected(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  t->connected_ = true;
  t->touch();
  // Returning OK lets the request go out.
  return CURL_PREREQFUNC_OK;
}

curl_socket_t Transfer::on_open_socket(void*, curlsocktype, curl_sockaddr* address) {
  // Every address curl is about to connect to, also each one a name resolved to.
  if (address::is_local_ip(&address->addr)) return CURL_SOCKET_BAD;
  // A refused address fails that connection attempt; any other address gets a socket opened with
  // libcurl's family, type and protocol, plus close-on-exec.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace qv::inet
