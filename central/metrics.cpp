/*
 * Renders counters and histograms as Prometheus exposition text. MetricsText appends to one
 * string: family writes a family's HELP and TYPE lines, and sample writes one line of name, labels
 * and value. Histogram keeps a count per bucket and a running sum in whole nanoseconds, all
 * relaxed atomics. snapshot turns these into cumulative counts, which histogram writes as _bucket,
 * _sum and _count lines. Callers write a family's header before its samples.
 */
#include "central/metrics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv::central {
namespace {

// Example: 3.0 prints "3". 0.1 stops at 15 digits as "0.1" because that text reads back equal. A
// whole number at or above 1e15 takes the %g path instead.
std::string number(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (std::isnan(value)) return "NaN";
  char text[40];
  // Whole numbers (counters, gauges of counts) as integers, others in full precision.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // The shortest text that reads back as the same number.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// A label value with backslash, quote and line feed escaped, as the format asks.
std::string label_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// An empty list yields no braces at all, so the sample line reads "name value". Otherwise the
// pairs keep their given order, as in {result="answered",port="links"}.
std::string label_text(const MetricsText::Labels& labels) {
  if (labels.empty()) return "";
  std::string text = "{";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) text += ',';
    text += labels[i].first;
    text += "=\"" + label_value(labels[i].second) + "\"";
  }
  return text + "}";
}

}  // namespace

void Histogram::observe(double seconds) {
  // A value equal to a bound stays in that bucket, which matches the format's "le" (less or
  // equal). A value past the last bound, 10, lands in the extra +Inf slot at index 14.
  size_t bucket = 0;
  while (bucket < kDurationBuckets.size() && seconds > kDurationBuckets[bucket]) ++bucket;
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  // Negative durations add nothing to the sum. Other durations are truncated to whole nanoseconds.
  const double nanoseconds = seconds > 0 ? seconds * 1e9 : 0;
  sum_nanoseconds_.fetch_add(static_cast<uint64_t>(nanoseconds), std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::snapshot() const {
  Snapshot snapshot;
  uint64_t running = 0;
  // Each count is added to the ones below it, so the last slot, +Inf, holds the total and also
  // serves as count.
  for (size_t i = 0; i < buckets_.size(); ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    snapshot.cumulative[i] = running;
  }
  snapshot.count = running;
  snapshot.sum = static_cast<double>(sum_nanoseconds_.load(std::memory_order_relaxed)) / 1e9;
  return snapshot;
}

void MetricsText::family(std::string_view name, std::string_view type, std::string_view help) {
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  text_ += help;
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += type;
  text_ += '\n';
}

void MetricsText::sample(std::string_view name, const Labels& labels, double value) {
  text_ += name;
  text_ += label_text(labels);
  text_ += ' ';
  text_ += number(value);
  text_ += '\n';
}

void MetricsText::histogram(std::string_view name, const Labels& labels,
                            const Histogram::Snapshot& values) {
  const std::string bucket = std::string(name) + "_bucket";
  for (size_t i = 0; i < values.cumulative.size(); ++i) {
    Labels with_bound = labels;
    // The slot past the last bound keeps "+Inf". The others print with %g, so 0.0005 becomes
    // "0.0005" and 10 becomes "10".
    char bound[24] = "+Inf";
    if (i < Histogram::kDurationBuckets.size()) {
      std::snprintf(bound, sizeof bound, "%g", Histogram::kDurationBuckets[i]);
    }
    with_bound.emplace_back("le", bound);
    sample(bucket, with_bound, static_cast<double>(values.cumulative[i]));
  }
  sample(std::string(name) + "_sum", labels, values.sum);
  sample(std::string(name) + "_count", labels, static_cast<double>(values.count));
}

}  // namespace qv::central
