// An optional trace of what the desktop program does, one line per step that shows on screen
// ("row 0 entry 1 cover The Lanterns - Paper Moon Parade"), each after the milliseconds of the
// monotonic clock. Off unless QUAVERLY_TRACE names a file; tests and the benchmark read it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace qv::ui {

class Trace {
 public:
  Trace() = default;
  // Appends to the file at path; an empty path or a file that does not open leaves it off.
  explicit Trace(const std::string& path);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool on() const { return file_ != nullptr; }
  void write(std::string_view event);
  void write(std::string_view event, std::u16string_view text);

  // The trace QUAVERLY_TRACE asks for.
  static Trace& program();

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace qv::ui
