/*
 * Appends timestamped lines to a file when tracing is on; program() builds one process-wide
 * instance on first use from QUAVERLY_TRACE.
 */
#include "ui/core/app/trace.h"

#include <chrono>
#include <cstdlib>

#include "platform/text/encoding.h"

namespace qv::ui {

Trace::Trace(const std::string& path) {
  if (!path.empty()) file_ = std::fopen(path.c_str(), "a");
}

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

void Trace::write(std::string_view event) {
  if (!file_) return;
  // The clock is read before the lock, so lines from two threads may land slightly out of
  // timestamp order.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(file_, "%lld %.*s\n", static_cast<long long>(ms), static_cast<int>(event.size()),
               event.data());
  // Each line is flushed so readers see it at once, even if the program ends without the
  // destructor.
  std::fflush(file_);
}

void Trace::write(std::string_view event, std::u16string_view text) {
  if (!file_) return;
  write(std::string(event) + " " + text::utf16_to_utf8(text));
}

Trace& Trace::program() {
  // A function-local static: the variable is read once, on the first call, and an unset one gives
  // an empty path and a trace that stays off.
  static Trace trace(std::getenv("QUAVERLY_TRACE") ? std::getenv("QUAVERLY_TRACE") : "");
  return trace;
}

}  // namespace qv::ui
