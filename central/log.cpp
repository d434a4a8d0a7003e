/*
 * Turns log events into single lines, text or JSON, and hands them to a sink. The level words map
 * to LogLevel by their place in kLevelNames. LogField renders numbers to text when it is made.
 * log_line puts the parts together, passing each string value through printable_line. Log checks
 * the level before it builds a line. Its failure method keeps, per kind and under a mutex, when
 * that kind was last written and how many were left out since, so repeats are spaced.
 */
#include "central/log.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "central/log_line.h"

namespace qv::central {
namespace {

// Indexed by the LogLevel value, so this order must match the enum's 0 to 3.
constexpr std::string_view kLevelNames[] = {"error", "warn", "info", "debug"};
constexpr auto kFailureSpacing = std::chrono::seconds(1);

// The milliseconds are what remains after the whole seconds: 12,345 ms since the epoch gives 12 s
// and 345 ms, written "...:12.345Z". tm_year counts from 1900 and tm_mon from 0, hence the +1900
// and +1.
std::string rfc3339(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis.count()));
  return text;
}

// An empty value is quoted so that a bare "key=" never appears; a space, quote or '=' would make
// the pair ambiguous to split.
bool needs_quotes(std::string_view value) {
  return value.empty() || value.find_first_of(" \"=") != std::string_view::npos;
}

// Escapes quote and backslash so that the value ends at the closing quote.
void append_quoted(std::string& line, std::string_view value) {
  line += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') line += '\\';
    line += c;
  }
  line += '"';
}

}  // namespace

// The index found is cast back to the enum, so this relies on the order of kLevelNames.
std::optional<LogLevel> read_log_level(std::string_view word) {
  for (size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (word == kLevelNames[i]) return static_cast<LogLevel>(i);
  }
  return std::nullopt;
}

// No range check: level must be one of the four enum values.
std::string_view log_level_name(LogLevel level) {
  return kLevelNames[static_cast<size_t>(level)];
}

std::optional<LogFormat> read_log_format(std::string_view word) {
  if (word == "text") return LogFormat::kText;
  if (word == "json") return LogFormat::kJson;
  return std::nullopt;
}

LogField::LogField(std::string_view key, int64_t number)
    : key(key), value(std::to_string(number)), number(true) {}

// "%.3f" rounds to three decimals: 0.4216 gives "0.422".
LogField::LogField(std::string_view key, double number) : key(key), number(true) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", number);
  value = text;
  // 0.420 reads as 0.42; 2.000 as 2.
  while (value.back() == '0') value.pop_back();
  // "%.3f" always writes a digit before the point, so the zero trimming stops at the point at the
  // latest: 0.0 gives "0.000", then "0.", then "0".
  if (value.back() == '.') value.pop_back();
}

std::string log_line(LogFormat format, std::chrono::system_clock::time_point time,
                     LogLevel level, std::string_view event, std::span<const LogField> fields) {
  const std::string when = rfc3339(time);
  std::string line;
  // Only field string values pass through printable_line and quoting; numbers are written bare.
  if (format == LogFormat::kJson) {
    line = "{\"time\":\"" + when + "\",\"level\":\"" + std::string(log_level_name(level)) +
           "\",\"event\":\"" + std::string(event) + "\"";
    for (const LogField& field : fields) {
      line += ",\"";
      line += field.key;
      line += "\":";
      if (field.number) {
        line += field.value;
      } else {
        append_quoted(line, printable_line(field.value));
      }
    }
    line += '}';
    return line;
  }
  // Time, level and event are separated by single spaces, then " key=value" follows for each
  // field.
  line = when + " " + std::string(log_level_name(level)) + " " + std::string(event);
  for (const LogField& field : fields) {
    line += ' ';
    line += field.key;
    line += '=';
    if (field.number) {
      line += field.value;
      continue;
    }
    // The quoting test runs on the escaped form, since that is what is written.
    const std::string value = printable_line(field.value);
    if (needs_quotes(value)) {
      append_quoted(line, value);
    } else {
      line += value;
    }
  }
  return line;
}

// Level and format are atomics, so set_level and set_format from a reload take effect for writers
// on other threads without a lock.
Log::Log(Sink sink, LogLevel level, LogFormat format)
    : sink_(std::move(sink)),
      level_(static_cast<int>(level)),
      json_(format == LogFormat::kJson) {}

void Log::write(LogLevel level, std::string_view event, LogFields fields) {
  write(level, event, std::span<const LogField>(fields.begin(), fields.size()));
}

void Log::write(LogLevel level, std::string_view event, std::span<const LogField> fields) {
  if (!sink_ || !enabled(level)) return;
  sink_(log_line(format(), std::chrono::system_clock::now(), level, event, fields));
}

void Log::failure(LogLevel level, std::string_view event, std::string_view kind,
                  std::string_view reason, LogFields fields) {
  if (!sink_ || !enabled(level)) return;
  uint64_t repeated = 0;
  {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(kinds_mutex_);
    auto found = kinds_.find(kind);
    if (found == kinds_.end()) found = kinds_.emplace(std::string(kind), Kind{}).first;
    Kind& seen = found->second;
    // Spacing is measured from the last line written. With failures at 0.0, 0.3, 0.7 and 1.2 s,
    // the first is written, the next two raise left_out to 2, and the one at 1.2 s is written with
    // repeated=2 and resets the count. A default last means the kind is newly added and never
    // written.
    if (seen.last != std::chrono::steady_clock::time_point{} &&
        now - seen.last < kFailureSpacing) {
      ++seen.left_out;
      return;
    }
    seen.last = now;
    repeated = seen.left_out;
    seen.left_out = 0;
  }
  // The line is built after kinds_mutex_ is released, so the sink never runs while it is held. The
  // order is kind and reason, then the caller's fields, then repeated.
  std::vector<LogField> all{{"kind", kind}, {"reason", reason}};
  all.insert(all.end(), fields.begin(), fields.end());
  if (repeated > 0) all.emplace_back("repeated", static_cast<int64_t>(repeated));
  // Wall-clock time is used for the line's stamp; steady_clock drives the spacing, so clock
  // changes do not alter the rate limit.
  const std::string line = log_line(format(), std::chrono::system_clock::now(), level, event, all);
  sink_(line);
}

}  // namespace qv::central
