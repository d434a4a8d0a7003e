// What the central server counts for /metrics, and the Prometheus text exposition format that
// shows it. Counters and histograms are plain atomics: any thread adds to them without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::central {

class Counter {
 public:
  void add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};

// Observations in seconds, counted in buckets whose upper bounds are kDurationBuckets.
class Histogram {
 public:
  static constexpr std::array<double, 14> kDurationBuckets = {
      0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  void observe(double seconds);

  struct Snapshot {
    std::array<uint64_t, kDurationBuckets.size() + 1> cumulative{};  // the last: +Inf
    double sum = 0;
    uint64_t count = 0;
  };
  Snapshot snapshot() const;

 private:
  std::array<std::atomic<uint64_t>, kDurationBuckets.size() + 1> buckets_{};
  std::atomic<uint64_t> sum_nanoseconds_{0};
};

// The result of a versions request, as /metrics and the log name it.
enum class RequestResult {
  kAnswered,
  kBadRequest,
  kBadSignature,
  kNotFound,
  kMethodNotAllowed,
  kHeadTooLarge,
  kUnavailable,
};
inline constexpr std::array<std::string_view, 7> kRequestResultNames = {
    "answered", "bad_request", "bad_signature", "not_found", "method_not_allowed",
    "head_too_large", "unavailable"};

// What became of an agent's message: stored (a song kept, or an "INFO 1.0" taken for the song
// that follows it), refused by a rule (its fields, its kind, no version on a site's host),
// rate-limited, or not stored because the store failed.
enum class MessageOutcome { kStored, kRefused, kRateLimited, kStoreFailed };
inline constexpr std::array<std::string_view, 4> kMessageOutcomeNames = {
    "stored", "refused", "rate_limited", "store_failed"};

struct ServerMetrics {
  std::array<Counter, kRequestResultNames.size()> requests;
  Histogram request_seconds;
  std::array<Counter, kMessageOutcomeNames.size()> messages;

  void count(RequestResult result) { requests[static_cast<size_t>(result)].add(); }
  void count(MessageOutcome outcome) { messages[static_cast<size_t>(outcome)].add(); }
};

// The database's work, by operation.
enum class DatabaseWork { kLookup, kReport };
inline constexpr std::array<std::string_view, 2> kDatabaseWorkNames = {"lookup", "report"};

struct StoreMetrics {
  std::array<Histogram, kDatabaseWorkNames.size()> database_seconds;
  std::array<Counter, kDatabaseWorkNames.size()> database_errors;
  Counter cache_hits;
  Counter cache_misses;
  Counter songs_forgotten;

  Histogram& seconds(DatabaseWork work) { return database_seconds[static_cast<size_t>(work)]; }
  Counter& errors(DatabaseWork work) { return database_errors[static_cast<size_t>(work)]; }
};

// The text exposition format, version 0.0.4: each family's HELP and TYPE, then its samples.
class MetricsText {
 public:
  using Labels = std::vector<std::pair<std::string_view, std::string>>;

  void family(std::string_view name, std::string_view type, std::string_view help);
  void sample(std::string_view name, const Labels& labels, double value);
  void sample(std::string_view name, double value) { sample(name, {}, value); }
  // A histogram family's buckets, sum and count for one set of labels.
  void histogram(std::string_view name, const Labels& labels, const Histogram::Snapshot& values);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace qv::central
