/*
 * Takes requests on the loopback address and passes each whole request to the handler that was
 * set, one event per call.
 */
#include "ui/core/page_server.h"

#include <chrono>

namespace qv::ui {
namespace {

constexpr size_t kReadPiece = 5000;
constexpr auto kReadLimit = std::chrono::milliseconds(2000);

}  // namespace

bool PageServer::listen(uint16_t port) {
  listening_ = server_.listen("127.0.0.1", port);
  return listening_;
}

void PageServer::serve_one() {
  if (!listening_) return;
  const net::ServerEvent event = server_.next_event(0);
  if (event.kind != net::ServerEventKind::data) return;
  std::string request;
  const auto start = std::chrono::steady_clock::now();
  // The request grows 5000 bytes at a time, and a short read is taken as its end, so a request of
  // exactly 5000 bytes takes one more read.
  for (;;) {
    const size_t held = request.size();
    request.resize(held + kReadPiece);
    const size_t got = server_.receive(event.client, request.data() + held, kReadPiece);
    request.resize(held + got);
    if (got < kReadPiece) break;
    // After 2000 ms the bytes read so far are dropped and the handler is not called; the time is
    // checked only after a full piece.
    if (std::chrono::steady_clock::now() - start > kReadLimit) return;
  }
  if (handler_ && !request.empty()) handler_(event.client, request);
}

}  // namespace qv::ui
