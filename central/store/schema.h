// The database's layout: which one a database has, and bringing it to this server's.
//
// Layouts this project has shipped (statements.cpp describes each): 0, the first (SQLite only:
// songs and versions, no schema_version table); 1, versions with their reporters and top votes
// by address; 2, sources counted by network, each report's title and length, one top result
// per song and network; 3, the days a song was last reported and asked for, and a version's
// reports capped (its first networks kept); 4, reports indexed by how recently their networks
// reported (a version keeps its most recent networks). Every upgrade runs in one transaction under
// a lock that lets one upgrade at a time through (PostgreSQL: an advisory lock; SQLite: the write
// lock).
//
// A server needs only data rights: it reads schema_version and goes on when the layout is its
// own, and makes the tables itself in an empty database (when its role may). A database of an
// older layout is left for `central migrate`, run by the database's owner (so that instances of
// the older version keep working until then); one of a newer layout is refused.
#pragma once

#include <string>

#include "central/networks.h"
#include "central/store/database.h"

namespace qv::central {

// What an upgrade of earlier data follows: the networks addresses count as, and the quorum (a
// version keeps the reports of the max(quorum, 32) networks that reported it most recently).
struct MigrationRules {
  SourcePrefixes prefixes;
  int quorum = 2;
};
inline constexpr int kMostReportsPerVersion = 32;

struct SchemaCheck {
  bool ok = false;
  bool for_good = false;  // a failure no retry mends (a layout newer than this server's)
  std::string error;
};

// The layout of the connection's database: -1 none (an empty database), else its version.
std::optional<int> schema_layout(DatabaseConnection& connection, Dialect dialect,
                                 std::string& error);

// On a new writing connection: the layout is this server's, or was made in an empty database.
SchemaCheck check_schema(DatabaseConnection& connection, Dialect dialect);

// `central migrate`: makes or upgrades the layout to kSchemaVersion in one transaction, by the
// rules. done says what was done ("created at version N", "upgraded from ...", "already at
// version N").
bool migrate_schema(DatabaseConnection& connection, Dialect dialect, const MigrationRules& rules,
                    std::string& done, std::string& error);
// The same on a database of its own, as the store's settings name it (the primary).
bool migrate_database(Database& database, const MigrationRules& rules, std::string& done,
                      std::string& error);

}  // namespace qv::central
