/*
 * Maps each Statement value to its SQL text with $n placeholders, and to a name made of
 * "quaverly_" and the value's number. Versions here also keep counts of reporters and top
 * reporters, fed by the separate reports and tops tables.
 */
#include "outside/central/database.h"

namespace qv::central {

std::string_view statement_text(Statement statement) {
  switch (statement) {
    case Statement::kUpsertSong:
      // The no-op update on conflict makes RETURNING give the existing row's id, which DO NOTHING
      // would not return.
      return "INSERT INTO songs(key, lookup, artist, title) VALUES($1, $2, $3, $4) "
             "ON CONFLICT(key) DO UPDATE SET key = excluded.key RETURNING id";
    case Statement::kSongVersions:
      return "SELECT id, page, reporters, last_report FROM versions WHERE song = $1 ORDER BY id";
    case Statement::kEvictVersion:
      return "DELETE FROM versions WHERE id = $1";
    case Statement::kUpsertVersion:
      // On conflict only last_report changes, and only forward; title and seconds stay as first
      // stored.
      return "INSERT INTO versions(song, page, title, seconds, reporters, top_reporters, "
             "last_report) VALUES($1, $2, $3, $4, 0, 0, $5) ON CONFLICT(song, page) DO UPDATE "
             "SET last_report = CASE WHEN excluded.last_report > versions.last_report "
             "THEN excluded.last_report ELSE versions.last_report END RETURNING id";
    case Statement::kAddReport:
      // A row comes back only when this (version, source) pair is new, so a returned row marks a
      // first report from that source; kCountReport is the matching counter.
      return "INSERT INTO reports(version, source) VALUES($1, $2) ON CONFLICT DO NOTHING "
             "RETURNING version";
    case Statement::kCountReport:
      return "UPDATE versions SET reporters = reporters + 1 WHERE id = $1";
    case Statement::kAddTop:
      return "INSERT INTO tops(version, source) VALUES($1, $2) ON CONFLICT DO NOTHING "
             "RETURNING version";
    case Statement::kCountTop:
      return "UPDATE versions SET top_reporters = top_reporters + 1 WHERE id = $1";
    case Statement::kLookup:
      // Only versions with at least $2 reporters are returned, most reported first, then most
      // recently reported, then oldest id.
      return "SELECT v.title, v.page, v.seconds, v.top_reporters FROM songs s "
             "JOIN versions v ON v.song = s.id WHERE s.lookup = $1 AND v.reporters >= $2 "
             "ORDER BY v.reporters DESC, v.last_report DESC, v.id LIMIT $3";
    case Statement::kSongCount:
      return "SELECT COUNT(*) FROM songs";
  }
  // Reached only for a value outside the listed cases.
  return "";
}

std::string statement_name(Statement statement) {
  // A value of 4 gives "quaverly_4"; names follow the enum's numbers, so reordering the enum
  // changes them.
  return "quaverly_" + std::to_string(static_cast<int>(statement));
}

}  // namespace qv::central
