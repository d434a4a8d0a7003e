/*
 * Keeps songs and versions in two SQLite tables. Every public method takes one mutex, so the
 * server's link and HTTP threads can share a store. add upserts the song by its lower-cased key,
 * reads back its id and merges each version by (song, page), all in one transaction. versions
 * reads rows back through a lookup column in which characters above 255 are folded to "?".
 * Statement wraps prepare, bind, step and finalize, and converts UTF-16 to and from UTF-8 at that
 * boundary.
 */
#include "outside/central/song_store.h"

#include <sqlite3.h>

#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::central {
namespace {

// The UNIQUE constraints on key and on (song, page) are what the ON CONFLICT clauses in add depend
// on; songs_lookup serves the query in versions.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS songs ("
    "  id INTEGER PRIMARY KEY,"
    "  key TEXT NOT NULL UNIQUE,"
    "  lookup TEXT NOT NULL,"
    "  artist TEXT NOT NULL,"
    "  title TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS songs_lookup ON songs(lookup);"
    "CREATE TABLE IF NOT EXISTS versions ("
    "  id INTEGER PRIMARY KEY,"
    "  song INTEGER NOT NULL REFERENCES songs(id),"
    "  page TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  seconds INTEGER NOT NULL,"
    "  UNIQUE(song, page));";

// A prepared statement that finalises itself.
class Statement {
 public:
  // A failed prepare leaves stmt_ null; callers check ok() before trusting step.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  void bind(int index, std::u16string_view text) {
    const std::string utf8 = text::utf16_to_utf8(text);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when bind returns.
    sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  int step() { return sqlite3_step(stmt_); }
  std::u16string text(int column) {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    const int bytes = sqlite3_column_bytes(stmt_, column);
    // A NULL column gives an empty string.
    return value ? text::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(value),
                                                        static_cast<size_t>(bytes)))
                 : std::u16string();
  }
  int64_t number(int column) { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::u16string lookup_key(std::u16string_view lowered_key) {
  std::u16string key(lowered_key);
  for (char16_t& c : key) {
    if (c > 255) c = u'?';
  }
  return key;
}

SongStore::SongStore(const std::string& path) {
  // A failed open may leave db_ allocated (so it carries a message) or null; either way db_ ends
  // up null, so ok() is false.
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // A failed schema leaves its message in error_ through exec.
  if (!exec(kSchema)) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

SongStore::~SongStore() {
  sqlite3_close(db_);
}

bool SongStore::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // The message is copied into error_ before SQLite's buffer is freed.
  error_ = message ? message : "database error";
  sqlite3_free(message);
  return false;
}

bool SongStore::add(const SongVersions& song) {
  std::lock_guard lock(mutex_);
  // An empty key is refused before any transaction opens.
  if (!db_ || song.key.empty()) return false;
  if (!exec("BEGIN")) return false;
  bool ok = true;
  {
    Statement upsert(db_,
                     "INSERT INTO songs(key, lookup, artist, title) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(key) DO UPDATE SET artist = ?3, title = ?4");
    // The key is lower-cased here as well, so the UNIQUE key and the lookup match what versions()
    // builds.
    const std::u16string key = text::to_lower(song.key);
    upsert.bind(1, key);
    upsert.bind(2, lookup_key(key));
    upsert.bind(3, song.artist);
    upsert.bind(4, song.title);
    ok = upsert.ok() && upsert.step() == SQLITE_DONE;
    // The id is read with a separate SELECT because the upsert does not return it; this works
    // whether the row was inserted or updated.
    Statement find(db_, "SELECT id FROM songs WHERE key = ?1");
    find.bind(1, key);
    const int64_t id = ok && find.ok() && find.step() == SQLITE_ROW ? find.number(0) : -1;
    ok = ok && id >= 0;
    // The first failing statement stops the loop and the transaction rolls back, so a song is
    // stored with all its versions or not at all.
    for (const Version& v : song.versions) {
      if (!ok) break;
      Statement merge(db_,
                      "INSERT INTO versions(song, page, title, seconds) VALUES(?1, ?2, ?3, ?4) "
                      "ON CONFLICT(song, page) DO UPDATE SET title = ?3, seconds = ?4");
      merge.bind(1, id);
      merge.bind(2, v.page_url);
      merge.bind(3, v.title);
      merge.bind(4, v.seconds);
      ok = merge.ok() && merge.step() == SQLITE_DONE;
    }
  }
  // The message is read before ROLLBACK runs.
  if (!ok) error_ = sqlite3_errmsg(db_);
  exec(ok ? "COMMIT" : "ROLLBACK");
  return ok;
}

std::vector<Version> SongStore::versions(std::u16string_view artist, std::u16string_view title,
                                         size_t limit) const {
  std::lock_guard lock(mutex_);
  std::vector<Version> found;
  if (!db_) return found;
  // Built the same way as add's key: artist "ABBA" and title "SOS" give "abba  sos".
  const std::u16string wanted =
      lookup_key(text::to_lower(std::u16string(artist) + u"  " + std::u16string(title)));
  Statement query(db_,
                  "SELECT v.title, v.page, v.seconds FROM versions v JOIN songs s ON v.song = s.id "
                  "WHERE s.lookup = ?1 ORDER BY v.id LIMIT ?2");
  query.bind(1, wanted);
  // A limit of 0 returns no rows.
  query.bind(2, static_cast<int64_t>(limit));
  while (query.ok() && query.step() == SQLITE_ROW) {
    // ORDER BY v.id returns versions in insertion order, oldest first.
    found.push_back({query.text(0), query.text(1), query.number(2)});
  }
  return found;
}

int64_t SongStore::song_count() const {
  std::lock_guard lock(mutex_);
  if (!db_) return 0;
  Statement count(db_, "SELECT COUNT(*) FROM songs");
  // Gives 0 when the database is closed or the query fails.
  return count.ok() && count.step() == SQLITE_ROW ? count.number(0) : 0;
}

}  // namespace qv::central
