/*
 * Keeps the answer cache in step with what other instances store by listening, on a thread of its
 * own, to a PostgreSQL notification channel named after the connection's schema. serve() connects,
 * runs LISTEN, empties the cache, then polls the socket and an eventfd: each notification drops
 * one key, and a `SELECT 1` round trip every 250 ms refreshes heard_at_, which live() reads from
 * other threads. An error, or a round trip unanswered past a second, zeroes heard_at_, closes the
 * connection and connects again after a doubling pause. stop() sets stopping_ and writes the
 * eventfd so that any poll returns at once.
 */
#include "central/store/postgres_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "central/store/postgres_connect.h"

namespace qv::central {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRoundTripEvery = std::chrono::milliseconds(250);
constexpr auto kSilentAfter = std::chrono::seconds(1);
constexpr auto kFirstPause = std::chrono::milliseconds(250);
constexpr auto kLongestPause = std::chrono::seconds(2);

int64_t nanoseconds(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Runs a statement to its end; false with why.
bool exec(PGconn* conn, const std::string& sql, std::string& why, std::string* value = nullptr) {
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) why = postgres_message(PQresultErrorMessage(result));
  if (ok && value && PQntuples(result) > 0) *value = PQgetvalue(result, 0, 0);
  PQclear(result);
  return ok;
}

}  // namespace

PostgresListener::PostgresListener(std::string conninfo, std::string password,
                                   AnswerCache& cache, Log* log)
    : conninfo_(std::move(conninfo)), password_(std::move(password)), cache_(cache), log_(log) {
  // When eventfd fails wake_fd_ stays -1, and start() then never launches the thread.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PostgresListener::~PostgresListener() {
  stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void PostgresListener::start() {
  if (!thread_.joinable() && wake_fd_ >= 0) thread_ = std::thread([this] { serve(); });
}

void PostgresListener::stop() {
  stopping_ = true;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    // The counter is never read back, so the eventfd stays readable and every later poll on it
    // returns at once.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

bool PostgresListener::live() const {
  const int64_t heard = heard_at_.load(std::memory_order_acquire);
  // A zero means never heard or just lost; otherwise live() holds only while the last answer is
  // under one second old.
  return heard != 0 && nanoseconds(Clock::now()) - heard <
                           std::chrono::duration_cast<std::chrono::nanoseconds>(kSilentAfter)
                               .count();
}

void PostgresListener::serve() {
  Clock::duration pause = kFirstPause;
  bool heard_before = false;
  while (!stopping_) {
    std::string why;
    PGconn* conn = connect_postgres(conninfo_, password_, "2", "quaverly-central listener");
    std::string schema;
    bool listening = conn && PQstatus(conn) == CONNECTION_OK;
    if (!listening) why = conn ? postgres_message(PQerrorMessage(conn)) : "out of memory";
    if (listening) {
      listening = exec(conn, "SELECT current_schema()", why, &schema);
    }
    if (listening) {
      const std::string channel = "quaverly_central." + schema;
      char* quoted = PQescapeIdentifier(conn, channel.c_str(), channel.size());
      // The channel holds a dot, so it is quoted as an identifier: schema public gives
      // "quaverly_central.public".
      listening = quoted && exec(conn, std::string("LISTEN ") + quoted, why);
      PQfreemem(quoted);
      // Nonblocking mode keeps PQflush and PQconsumeInput from stalling the loop, which must still
      // meet the round-trip deadline.
      listening = listening && PQsetnonblocking(conn, 1) == 0;
    }
    if (!listening) {
      PQfinish(conn);
      if (log_) {
        log_->failure(LogLevel::kWarn, "changes_unheard", "listener", why,
                      {{"cache", "not used until the channel is heard"}});
      }
      pollfd wake{wake_fd_, POLLIN, 0};
      ::poll(&wake, 1,
             static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()));
      // Pauses run 250 ms, 500 ms, 1 s, 2 s, then stay at 2 s until a connection listens, which
      // resets the pause.
      pause = std::min<Clock::duration>(pause * 2, kLongestPause);
      continue;
    }
    pause = kFirstPause;
    ++connections_;
    // What was stored while nobody listened went unheard.
    cache_.drop_all();
    // Counts as heard from the moment LISTEN succeeded, before the first round trip.
    heard_at_.store(nanoseconds(Clock::now()), std::memory_order_release);
    if (heard_before && log_) log_->write(LogLevel::kInfo, "changes_heard_again");
    heard_before = true;

    bool in_flight = false;
    Clock::time_point sent_at{};
    Clock::time_point next_round = Clock::now() + kRoundTripEvery;
    while (!stopping_) {
      const Clock::time_point now = Clock::now();
      if (!in_flight && now >= next_round) {
        if (!PQsendQuery(conn, "SELECT 1")) {
          why = postgres_message(PQerrorMessage(conn));
          break;
        }
        PQflush(conn);
        in_flight = true;
        sent_at = now;
      }
      if (in_flight && now - sent_at > kSilentAfter) {
        why = "no answer within a second";
        break;
      }
      // The poll wakes at the answer's deadline while a query is out, otherwise at the next
      // round's time.
      const Clock::time_point until = in_flight ? sent_at + kSilentAfter : next_round;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      ::poll(fds, 2, static_cast<int>(std::clamp<int64_t>(wait.count() + 1, 1, 1000)));
      if (stopping_) break;
      // PQflush sends what is left of a query; PQconsumeInput reads whatever arrived, which makes
      // notifications and results available.
      if (PQflush(conn) < 0 || !PQconsumeInput(conn)) {
        why = postgres_message(PQerrorMessage(conn));
        break;
      }
      while (PGnotify* note = PQnotifies(conn)) {
        // A null or unreadable payload drops every answer.
        const std::optional<CacheKey> key = read_cache_key_hex(note->extra ? note->extra : "");
        if (key) {
          cache_.drop(*key);
        } else {
          cache_.drop_all();
        }
        PQfreemem(note);
      }
      // Once not busy, every result is drained to the null that ends the query, so the next
      // PQsendQuery is accepted.
      if (in_flight && !PQisBusy(conn)) {
        bool answered = true;
        while (PGresult* result = PQgetResult(conn)) {
          answered = answered && PQresultStatus(result) == PGRES_TUPLES_OK;
          PQclear(result);
        }
        if (!answered) {
          why = postgres_message(PQerrorMessage(conn));
          break;
        }
        in_flight = false;
        heard_at_.store(nanoseconds(Clock::now()), std::memory_order_release);
        next_round = Clock::now() + kRoundTripEvery;
      }
    }
    // Set before closing, so live() turns false at once and the cache goes unused until the
    // channel is heard again.
    heard_at_.store(0, std::memory_order_release);
    PQfinish(conn);
    if (!stopping_ && log_) {
      log_->failure(LogLevel::kWarn, "changes_unheard", "listener", why,
                    {{"cache", "not used until the channel is heard"}});
    }
  }
}

}  // namespace qv::central
