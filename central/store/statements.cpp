#include <iterator>
#include <utility>

#include "central/store/database.h"

namespace qv::central {

std::string_view statement_text(Statement statement) {
  switch (statement) {
    case Statement::kUpsertSong:
      return "INSERT INTO songs(key, artist, title, reported_day, asked_day) "
             "VALUES($1, $2, $3, $4, $4) "
             "ON CONFLICT(key) DO UPDATE SET reported_day = excluded.reported_day RETURNING id";
    case Statement::kSongState:
      return "SELECT v.id, v.page, v.title, v.seconds, v.reporters, v.top_reporters, "
             "v.last_report, r.last_report, r.title, r.seconds, t.version FROM versions v "
             "LEFT JOIN reports r ON r.version = v.id AND r.source = $2 "
             "LEFT JOIN tops t ON t.song = v.song AND t.source = $2 AND t.version = v.id "
             "WHERE v.song = $1 ORDER BY v.id";
    case Statement::kAddVersion:
      return "INSERT INTO versions(song, page, title, seconds, reporters, top_reporters, "
             "last_report) VALUES($1, $2, $3, $4, 1, 0, $5) RETURNING id";
    case Statement::kTouchVersion:
      return "UPDATE versions SET reporters = reporters + $2, "
             "top_reporters = top_reporters + $3, last_report = CASE WHEN $4 > last_report "
             "THEN $4 ELSE last_report END WHERE id = $1";
    case Statement::kDropVersion:
      return "DELETE FROM versions WHERE id = $1";
    case Statement::kNameVersion:
      // The title and the length most of the version's networks gave, each on its own; of
      // those as many gave, the one first given.
      return "UPDATE versions SET "
             "title = (SELECT r.title FROM reports r WHERE r.version = $1 GROUP BY r.title "
             "ORDER BY COUNT(*) DESC, MIN(r.first_report), r.title LIMIT 1), "
             "seconds = (SELECT r.seconds FROM reports r WHERE r.version = $1 "
             "GROUP BY r.seconds ORDER BY COUNT(*) DESC, MIN(r.first_report), r.seconds "
             "LIMIT 1) WHERE id = $1 RETURNING title, seconds";
    case Statement::kAddReport:
      return "INSERT INTO reports(version, source, title, seconds, first_report, last_report) "
             "VALUES($1, $2, $3, $4, $5, $5)";
    case Statement::kRenewReport:
      return "UPDATE reports SET title = $3, seconds = $4, last_report = $5 "
             "WHERE version = $1 AND source = $2";
    case Statement::kDropReport:
      return "DELETE FROM reports WHERE version = $1 AND source = $2";
    case Statement::kDropOldestReport:
      // Found through reports_recency: the first entry of the version's.
      return "DELETE FROM reports WHERE version = $1 AND source = (SELECT source FROM reports "
             "WHERE version = $1 ORDER BY last_report, source LIMIT 1) RETURNING source";
    case Statement::kSetTop:
      return "INSERT INTO tops(song, source, version) VALUES($1, $2, $3) "
             "ON CONFLICT(song, source) DO UPDATE SET version = excluded.version";
    case Statement::kDropTop:
      return "DELETE FROM tops WHERE song = $1 AND source = $2 AND version = $3 RETURNING version";
    case Statement::kLookup:
      return "SELECT v.title, v.page, v.seconds, v.top_reporters FROM songs s "
             "JOIN versions v ON v.song = s.id WHERE s.key = $1 AND v.reporters >= $2 "
             "ORDER BY v.reporters DESC, v.last_report DESC, v.id LIMIT $3";
    case Statement::kSongCount:
      return "SELECT COUNT(*) FROM songs";
    case Statement::kVersionCount:
      return "SELECT COUNT(*) FROM versions";
    case Statement::kAskedSong:
      return "UPDATE songs SET asked_day = $2 WHERE key = $1 AND asked_day < $2";
    case Statement::kForgetSongs:
      return "DELETE FROM songs WHERE id IN (SELECT id FROM songs WHERE reported_day < $1 AND "
             "asked_day < $1 ORDER BY id LIMIT $2) RETURNING key";
  }
  return "";
}

// The tables, with the words the dialects spell differently in braces.
//
// Layout 0 (the first, SQLite only, before schema_version was kept): songs(id, key UNIQUE,
// lookup, artist, title) with its index songs_lookup; versions(id, song REFERENCES songs(id),
// page, title, seconds, UNIQUE(song, page)), the title and length those of the latest report,
// no reporter counted.
//
// Layout 1 (schema_version 1): songs(id, key UNIQUE, lookup, artist, title) with an index
// songs_lookup on lookup (the key with characters past code 255 written "?", which the
// lookups used); versions(id, song, page, title, seconds, reporters, top_reporters,
// last_report, UNIQUE(song, page)), the title and length those of the first report;
// reports(version, source, PRIMARY KEY(version, source)) and tops(version, source, PRIMARY
// KEY(version, source)), a source being the reporter's address, which could name any number
// of versions of a song its top result.
//
// Layout 2: songs lose lookup and its index (a lookup finds the key itself, which holds every
// character); a source is the reporter's network ("192.0.2.0/24", "2001:db8::/48"); each report
// keeps the title and length its network gave and when it first and last reported the version
// (the version's title and length are the majority's, its reporters at most 16 versions per
// network and song); tops hold one top result per song and network.
//
// Layout 3: songs keep the day (days since 1970-01-01, UTC) they were last reported and last
// asked for, indexed by the first, so that songs neither reported nor asked for in a long time
// can be forgotten; a version keeps the reports of at most max(quorum, 32) networks (the first
// ones that reported it).
//
// Layout 4 (this one): reports are indexed by version and last report (reports_recency), so
// that a version at its max(quorum, 32) networks lets the report of the network that reported
// it least recently go when another network reports it; a version keeps the reports of the
// networks that reported it most recently.
constexpr const char* kSchema =
    "CREATE TABLE songs ("
    "  id {ID},"
    "  key TEXT NOT NULL UNIQUE,"
    "  artist TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  reported_day INTEGER NOT NULL DEFAULT 0,"
    "  asked_day INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX songs_reported_day ON songs(reported_day);"
    "CREATE TABLE versions ("
    "  id {ID},"
    "  song {NUMBER} NOT NULL REFERENCES songs(id) ON DELETE CASCADE,"
    "  page TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  seconds {NUMBER} NOT NULL,"
    "  reporters INTEGER NOT NULL,"
    "  top_reporters INTEGER NOT NULL,"
    "  last_report {NUMBER} NOT NULL,"
    "  UNIQUE(song, page));"
    "CREATE TABLE reports ("
    "  version {NUMBER} NOT NULL REFERENCES versions(id) ON DELETE CASCADE,"
    "  source TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  seconds {NUMBER} NOT NULL,"
    "  first_report {NUMBER} NOT NULL,"
    "  last_report {NUMBER} NOT NULL,"
    "  PRIMARY KEY(version, source)){KEYED};"
    "CREATE INDEX reports_recency ON reports(version, last_report, source);"
    "CREATE TABLE tops ("
    "  song {NUMBER} NOT NULL REFERENCES songs(id) ON DELETE CASCADE,"
    "  source TEXT NOT NULL,"
    "  version {NUMBER} NOT NULL REFERENCES versions(id) ON DELETE CASCADE,"
    "  PRIMARY KEY(song, source)){KEYED};"
    "CREATE INDEX tops_version ON tops(version);";

std::string in_dialect(Dialect dialect, std::string_view text) {
  const bool sqlite = dialect == Dialect::kSqlite;
  const std::pair<std::string_view, std::string_view> words[] = {
      {"{ID}",
       sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
      {"{NUMBER}", sqlite ? "INTEGER" : "BIGINT"},
      {"{KEYED}", sqlite ? " WITHOUT ROWID" : ""},
  };
  std::string spelled(text);
  for (const auto& [word, spelling] : words) {
    for (size_t at = spelled.find(word); at != std::string::npos; at = spelled.find(word, at)) {
      spelled.replace(at, word.size(), spelling);
      at += spelling.size();
    }
  }
  return spelled;
}

std::string schema_text(Dialect dialect) {
  return in_dialect(dialect, kSchema);
}

std::string table_definition(Dialect dialect, std::string_view table, std::string_view name) {
  const std::string text = schema_text(dialect);
  const std::string start = "CREATE TABLE " + std::string(table) + " (";
  const size_t at = text.find(start);
  if (at == std::string::npos) return "";
  const size_t end = text.find(';', at);
  return "CREATE TABLE " + std::string(name) + " (" +
         text.substr(at + start.size(), end - at - start.size());
}

std::string statement_name(Statement statement) {
  return "quaverly_" + std::to_string(static_cast<int>(statement));
}

}  // namespace qv::central
