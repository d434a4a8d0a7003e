// The central server's log, in lines a log system can take: an RFC 3339 time (UTC, with
// milliseconds), a level, an event name, then key=value fields:
//
//   2026-05-04T10:11:12.345Z info request client=198.51.100.0/24 latency_ms=0.42 result=answered
//   {"time":"2026-05-04T10:11:12.345Z","level":"info","event":"request","client":...}
//
// Every value is written with printable characters only (what a peer sent is escaped, see
// log_line.h); in the text format a value with a space, a quote or "=" is quoted. Lines below
// the level are not made at all (enabled() says so before any field is put together). A failure
// of one kind is written at once, then at most once a second, the ones left out counted in the
// next line's "repeated" field.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::central {

enum class LogLevel { kError = 0, kWarn = 1, kInfo = 2, kDebug = 3 };
enum class LogFormat { kText, kJson };

// "error", "warn", "info", "debug"; nothing for another word.
std::optional<LogLevel> read_log_level(std::string_view word);
std::string_view log_level_name(LogLevel level);
// "text", "json".
std::optional<LogFormat> read_log_format(std::string_view word);

// One key=value field. Numbers stand unquoted in both formats.
struct LogField {
  LogField(std::string_view key, std::string_view value) : key(key), value(value) {}
  LogField(std::string_view key, const std::string& value) : key(key), value(value) {}
  LogField(std::string_view key, const char* value) : key(key), value(value) {}
  LogField(std::string_view key, int64_t number);
  LogField(std::string_view key, int number) : LogField(key, int64_t{number}) {}
  LogField(std::string_view key, size_t number) : LogField(key, static_cast<int64_t>(number)) {}
  // Written with up to three decimals (latencies in milliseconds).
  LogField(std::string_view key, double number);

  std::string_view key;
  std::string value;
  bool number = false;
};
using LogFields = std::initializer_list<LogField>;

// The line of one event, as the format writes it (without its line end).
std::string log_line(LogFormat format, std::chrono::system_clock::time_point time,
                     LogLevel level, std::string_view event, std::span<const LogField> fields);

class Log {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // sink receives each whole line (without its line end), from any thread; may be empty.
  explicit Log(Sink sink = {}, LogLevel level = LogLevel::kInfo,
               LogFormat format = LogFormat::kText);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void set_level(LogLevel level) { level_.store(static_cast<int>(level)); }
  void set_format(LogFormat format) { json_.store(format == LogFormat::kJson); }
  LogLevel level() const { return static_cast<LogLevel>(level_.load(std::memory_order_relaxed)); }
  LogFormat format() const { return json_.load() ? LogFormat::kJson : LogFormat::kText; }

  bool enabled(LogLevel level) const {
    return static_cast<int>(level) <= level_.load(std::memory_order_relaxed);
  }
  void write(LogLevel level, std::string_view event, LogFields fields = {});
  void write(LogLevel level, std::string_view event, std::span<const LogField> fields);

  // A failure of one kind (a store that cannot be reached, a refused query): written at once,
  // then at most once a second per kind; the number left out since the last line goes with the
  // next one as "repeated".
  void failure(LogLevel level, std::string_view event, std::string_view kind,
               std::string_view reason, LogFields fields = {});

 private:
  struct Kind {
    std::chrono::steady_clock::time_point last{};
    uint64_t left_out = 0;
  };

  Sink sink_;
  std::atomic<int> level_;
  std::atomic<bool> json_;
  std::mutex kinds_mutex_;
  std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace qv::central
