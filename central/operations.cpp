/*
 * Serves the operators' endpoints: operations_path picks the endpoint from a request target, and
 * metrics_text writes every metric as Prometheus text. Each family name gets the quaverly_central_
 * prefix. MetricsText receives each family's HELP and TYPE before its samples, in a fixed order.
 * Counters and histograms are read one at a time from the server's and the store's atomics, which
 * other threads may still be adding to; gauges come from the two structs passed in. The build
 * version is fixed at compile time.
 */
#include "central/operations.h"

#ifndef QUAVERLY_VERSION
// Used when the build defines no version, so program_version and build_info still have a value.
#define QUAVERLY_VERSION "unknown"
#endif

namespace qv::central {
namespace {

// Every exported name starts with this; for example, name("ready") gives quaverly_central_ready.
constexpr std::string_view kPrefix = "quaverly_central_";

std::string name(std::string_view rest) {
  return std::string(kPrefix) + std::string(rest);
}

}  // namespace

std::string_view program_version() {
  return QUAVERLY_VERSION;
}

OperationsPath operations_path(std::string_view target) {
  // The query is cut off before matching, so "/metrics?x=1" is kMetrics. With no '?', find returns
  // npos and substr keeps the whole target. Matching is exact, so "/metrics/" is kNone.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/healthz") return OperationsPath::kHealth;
  if (path == "/readyz") return OperationsPath::kReady;
  if (path == "/metrics") return OperationsPath::kMetrics;
  return OperationsPath::kNone;
}

std::string metrics_text(const ServerMetrics& server, const ServerGauges& server_gauges,
                         const StoreMetrics& store, const SongStore::Gauges& store_gauges) {
  MetricsText out;
  out.family(name("build_info"), "gauge",
             "The program's version, the schema version it uses and its database engine.");
  // An info-style gauge: the value is always 1 and the information sits in the labels.
  out.sample(name("build_info"),
             {{"version", std::string(program_version())},
              {"schema", std::to_string(kSchemaVersion)},
              {"engine", server_gauges.engine}},
             1);

  out.family(name("requests_total"), "counter", "Versions requests answered, by result.");
  // One sample per result name, indexed in the same order as RequestResult, so every result
  // appears even at zero.
  for (size_t i = 0; i < kRequestResultNames.size(); ++i) {
    out.sample(name("requests_total"), {{"result", std::string(kRequestResultNames[i])}},
               static_cast<double>(server.requests[i].value()));
  }
  out.family(name("request_duration_seconds"), "histogram",
             "Time from a whole versions request to its answer.");
  // One unlabeled histogram: 14 bounded buckets plus +Inf, then _sum and _count.
  out.histogram(name("request_duration_seconds"), {}, server.request_seconds.snapshot());

  out.family(name("messages_total"), "counter",
             "Agents' messages read, by what became of them (stored, refused by a rule, "
             "rate-limited, store failed).");
  for (size_t i = 0; i < kMessageOutcomeNames.size(); ++i) {
    out.sample(name("messages_total"), {{"outcome", std::string(kMessageOutcomeNames[i])}},
               static_cast<double>(server.messages[i].value()));
  }

  out.family(name("open_connections"), "gauge", "Connections open now, by port.");
  out.sample(name("open_connections"), {{"port", "links"}},
             static_cast<double>(server_gauges.link_connections));
  out.sample(name("open_connections"), {{"port", "versions"}},
             static_cast<double>(server_gauges.versions_connections));
  out.sample(name("open_connections"), {{"port", "admin"}},
             static_cast<double>(server_gauges.admin_connections));

  out.family(name("database_duration_seconds"), "histogram",
             "Time of the database's work: a lookup, or a report's whole transaction.");
  // The family gets one HELP and TYPE, then one histogram per operation, told apart by the
  // operation label. Calling family inside the loop would print the header twice.
  for (size_t i = 0; i < kDatabaseWorkNames.size(); ++i) {
    out.histogram(name("database_duration_seconds"),
                  {{"operation", std::string(kDatabaseWorkNames[i])}},
                  store.database_seconds[i].snapshot());
  }
  out.family(name("database_errors_total"), "counter", "Failed database work, by operation.");
  for (size_t i = 0; i < kDatabaseWorkNames.size(); ++i) {
    out.sample(name("database_errors_total"), {{"operation", std::string(kDatabaseWorkNames[i])}},
               static_cast<double>(store.database_errors[i].value()));
  }
  out.family(name("database_connections_in_use"), "gauge",
             "Database connections taken from the pools now, by role.");
  out.sample(name("database_connections_in_use"), {{"role", "write"}},
             static_cast<double>(store_gauges.writers_in_use));
  out.sample(name("database_connections_in_use"), {{"role", "read"}},
             static_cast<double>(store_gauges.readers_in_use));
  out.family(name("ready"), "gauge", "1 while the database answers, else 0.");
  // The two-argument sample writes no labels, as in quaverly_central_ready 1.
  out.sample(name("ready"), store_gauges.ready ? 1 : 0);
  out.family(name("database_checks_total"), "counter",
             "Trivial queries that checked the primary (every second, and for /readyz: the "
             "questions that come while one runs share it).");
  out.sample(name("database_checks_total"), static_cast<double>(store_gauges.checks));
  // The replica families appear only when the store has a replica. Without one they are left out,
  // not written as 0.
  if (store_gauges.replica) {
    out.family(name("replica_in_use"), "gauge",
               "1 while the read replica takes the lookups, 0 while the primary does.");
    out.sample(name("replica_in_use"), store_gauges.replica_in_use ? 1 : 0);
    out.family(name("replica_lag_seconds"), "gauge",
               "How far the read replica was behind at its last check (-1: unknown).");
    // A lag of -1 passes through number unchanged and prints as "-1".
    out.sample(name("replica_lag_seconds"), store_gauges.replica_lag_seconds);
  }

  out.family(name("cache_hits_total"), "counter", "Versions requests answered from memory.");
  out.sample(name("cache_hits_total"), static_cast<double>(store.cache_hits.value()));
  out.family(name("cache_misses_total"), "counter",
             "Versions requests the memory could not answer (asked of the database).");
  out.sample(name("cache_misses_total"), static_cast<double>(store.cache_misses.value()));
  out.family(name("cache_in_use"), "gauge",
             "1 while answers may be served from memory (on PostgreSQL: while other instances' "
             "reports are heard), else 0.");
  out.sample(name("cache_in_use"), store_gauges.cache_in_use ? 1 : 0);
  out.family(name("cache_bytes"), "gauge", "Room the answers kept in memory take.");
  out.sample(name("cache_bytes"), static_cast<double>(store_gauges.cache_bytes));
  out.family(name("cache_entries"), "gauge", "Answers kept in memory.");
  out.sample(name("cache_entries"), static_cast<double>(store_gauges.cache_entries));

  out.family(name("songs_forgotten_total"), "counter",
             "Songs forgotten: neither reported nor asked for in --forget-after days.");
  out.sample(name("songs_forgotten_total"), static_cast<double>(store.songs_forgotten.value()));
  // The song and version counts are optional, and each family is written only when the store's
  // gauges hold a value for it.
  if (store_gauges.songs) {
    out.family(name("songs_stored"), "gauge", "Songs in the database (sampled each minute).");
    out.sample(name("songs_stored"), static_cast<double>(*store_gauges.songs));
  }
  if (store_gauges.versions) {
    out.family(name("versions_stored"), "gauge",
               "Versions in the database (sampled each minute).");
    out.sample(name("versions_stored"), static_cast<double>(*store_gauges.versions));
  }
  return out.text();
}

}  // namespace qv::central
