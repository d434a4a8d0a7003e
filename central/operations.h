// What the central server answers operators without a signature, on the versions port or on a
// port of its own (--admin-listen): GET /healthz (the process is alive), GET /readyz (the store
// answers a trivial query within a second) and GET /metrics (the Prometheus text format). None
// of them counts as a lookup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "central/metrics.h"
#include "central/store/song_store.h"

namespace qv::central {

inline constexpr auto kReadyWait = std::chrono::seconds(1);

enum class OperationsPath { kNone, kHealth, kReady, kMetrics };
// Which of the three the target's path names (a query after it is ignored).
OperationsPath operations_path(std::string_view target);

// The gauges the server itself knows.
struct ServerGauges {
  size_t link_connections = 0;
  size_t versions_connections = 0;
  size_t admin_connections = 0;
  std::string engine;  // "sqlite" or "postgresql"
};

// The /metrics text: the server's and the store's counters and histograms, the gauges, and
// the build information.
std::string metrics_text(const ServerMetrics& server, const ServerGauges& server_gauges,
                         const StoreMetrics& store, const SongStore::Gauges& store_gauges);

// The program's version (the project's) and the schema version it reads and writes.
std::string_view program_version();

}  // namespace qv::central
