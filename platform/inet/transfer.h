// One HTTP exchange driven on the request's own multi handle. It runs while the caller waits:
// first until the final response's headers are in, then only as far as reads ask for body bytes,
// pausing the exchange when much is buffered and nobody reads.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inet {

class Session;

class Transfer {
 public:
  struct Setup {
    std::string url;
    std::string method;                 // GET, HEAD, POST, PUT, ...
    const std::string* body = nullptr;  // null: the request has no body (copied by start)
    std::vector<std::string> headers;   // "Name: value" lines added to the request
    std::string connect_to;             // a CURLOPT_CONNECT_TO entry, or empty
    // Refuse to connect to a local or private address (see platform/address): off only where
    // the host map routes the host, or a proxy stands between.
    bool outside_only = true;
    uint32_t connect_ms = 0;
    uint32_t stall_ms = 0;
  };

  Transfer() = default;
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Starts an exchange, dropping any earlier one.
  bool start(const Session& session, const Setup& setup);
  // Blocks until the final response's headers have arrived; false when no response came.
  bool wait_headers();
  // Ends the exchange early; later reads fail.
  void abandon();

  bool has_headers() const { return headers_done_; }
  int status() const { return status_; }
  // Status line and header lines, each ending in CR LF, then an empty line.
  const std::string& raw_headers() const { return raw_; }
  // The value of the first header `name` (any case), without surrounding blanks; empty if none.
  std::string header(std::string_view name) const;

  // Blocks until `size` body bytes are there or the body has ended, then copies up to `size`.
  // False once the exchange has failed and what did arrive has been handed out.
  bool read(char* out, size_t size, size_t& got);

 private:
  using Clock = std::chrono::steady_clock;

  void reset();
  template <class Ready>
  void pump(Ready ready);
  void collect_done();
  void fail();
  void touch() { last_activity_ = Clock::now(); }
  size_t buffered() const { return body_.size() - body_pos_; }

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t up_now);
  static int on_connected(void* self, char*, char*, int, int);
  static curl_socket_t on_open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool attached_ = false;  // easy_ is in multi_
  curl_slist* header_list_ = nullptr;
  curl_slist* connect_to_list_ = nullptr;

  std::string raw_;
  int status_ = 0;
  bool headers_done_ = false;
  bool finished_ = false;  // no more bytes will come
  bool failed_ = false;
  bool paused_ = false;
  bool connected_ = false;

  std::vector<char> body_;
  size_t body_pos_ = 0;
  size_t want_ = 0;  // bytes the current read waits for
  curl_off_t uploaded_ = 0;
  std::chrono::milliseconds stall_{0};
  Clock::time_point last_activity_{};
  Clock::duration waited_{0};  // spent inside pump() on this exchange so far
};

}  // namespace qv::inet
