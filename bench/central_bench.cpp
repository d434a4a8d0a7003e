// The central server's throughput: versions requests and agents' messages from 64 concurrent
// clients, against SQLite and PostgreSQL, with one and with two instances of the staged
// program (answers kept in memory as configured by default: 32 MB), over a store of 100,000
// songs the bench makes first. Beside them pgbench's select-only figure on the same PostgreSQL
// with the same 64 connections on 2 threads (pgbench -S -c 64 -j 2), and its p99 latency.
//
// Versions clients are 64 kept-alive connections served by 2 threads, as pgbench's are; each
// asks for a random song of the store, waits for the answer and asks again. The share of
// answers given from memory comes from the instances' /metrics. Agents connect, send
// "INFO 1.0" and "SONG 1.0" for a new song (three versions), tell the server they are done and
// wait for it to close (it does once the song is stored: the wait is the acknowledgement);
// afterwards every acknowledged song is looked up in the store.
//
// central_bench [SECONDS [ENGINE]]   (default 30 per measurement; ENGINE SQLite or PostgreSQL
// measures that one alone)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "central/store/song_store.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "tests/central/link_bytes.h"
#include "tests/support/central_program.h"
#include "tests/support/postgres_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = qv::central::test;
constexpr int kClients = 64;

// What a stop signal must end: the instances and the PostgreSQL server, and the folder.
std::mutex started_mutex;
std::vector<int> started_pids;
qv::test::PostgresServer* started_postgres = nullptr;
std::string started_folder;
constexpr int kSongs = 100000;

std::string artist_of(int n) {
  return "Bench Artist " + std::to_string(n % 997);
}
std::string title_of(int n) {
  return "Bench Song " + std::to_string(n);
}
std::string page_of(int n, int v) {
  return "http://www.osprel.example/watch/b" + std::to_string(n) + "v" + std::to_string(v) + "/";
}
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

qv::central::Report report_of(int n, const std::string& title) {
  qv::central::SongVersions song;
  song.artist = qv::text::from_ansi(artist_of(n));
  song.title = qv::text::from_ansi(title);
  song.key = qv::text::from_ansi(lower(artist_of(n) + "  " + title));
  for (int v = 0; v < 3; ++v) {
    song.versions.push_back({qv::text::from_ansi(title + " take " + std::to_string(v)),
                             qv::text::from_ansi(page_of(n, v)), 200 + v});
  }
  return {song, "10.0.0.1", song.versions[0].page_url};
}

// Fills the store with kSongs songs of three versions, in transactions of 500, on 4 threads.
bool fill(const qv::central::StoreConfig& config) {
  qv::central::SongStore store(config);
  if (!store.ok()) {
    std::fprintf(stderr, "central_bench: %s\n", store.error().c_str());
    return false;
  }
  if (store.song_count() >= kSongs) return true;
  std::atomic<bool> ok{true};
  std::vector<std::thread> fillers;
  for (int t = 0; t < 4; ++t) {
    fillers.emplace_back([&, t] {
      for (int first = t * 500; first < kSongs && ok; first += 4 * 500) {
        std::vector<qv::central::Report> batch;
        for (int n = first; n < std::min(first + 500, kSongs); ++n) {
          batch.push_back(report_of(n, title_of(n)));
        }
        if (!store.report(batch)) ok = false;
      }
    });
  }
  for (std::thread& filler : fillers) filler.join();
  return ok;
}

// A connection from the client's own network (127.40.CLIENT.1): the server counts sources by
// network, and 64 clients are 64 users.
int connect_to(uint16_t port, int client) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr =
      htonl((127u << 24) | (40u << 16) | (static_cast<unsigned>(client) << 8) | 1u);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The status of the whole answer at the front of buffer (taken off it, its body into body),
// or 0 while it is not whole.
int take_answer(std::string& buffer, std::string* body = nullptr) {
  const size_t head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string::npos) return 0;
  const size_t length_at = buffer.find("Content-Length: ");
  const size_t length = length_at < head_end ? std::stoul(buffer.substr(length_at + 16)) : 0;
  if (buffer.size() < head_end + 4 + length) return 0;
  const int status = std::atoi(buffer.c_str() + 9);
  if (body) *body = buffer.substr(head_end + 4, length);
  buffer.erase(0, head_end + 4 + length);
  return status;
}

// One answer on a kept-alive connection: its status, or 0 when the connection failed.
int read_answer(int fd, std::string& buffer, std::string* body = nullptr) {
  char chunk[65536];
  for (;;) {
    if (const int status = take_answer(buffer, body)) return status;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// A staged central program on free ports, ended by the stop signal too.
class Instance {
 public:
  bool start(const std::vector<std::string>& store_flags) {
    std::vector<std::string> flags{"--quorum", "1", "--rate", "0"};
    flags.insert(flags.end(), store_flags.begin(), store_flags.end());
    if (!program_.start(flags)) {
      std::fprintf(stderr, "central_bench: %s\n", program_.error().c_str());
      return false;
    }
    std::lock_guard lock(started_mutex);
    started_pids.push_back(program_.pid());
    return true;
  }
  ~Instance() {
    std::lock_guard lock(started_mutex);
    std::erase(started_pids, program_.pid());
  }
  uint16_t agent_port() const { return program_.agent_port(); }
  uint16_t versions_port() const { return program_.versions_port(); }

  // A counter of its /metrics (the sum of the samples whose name and labels begin so).
  double metric(const std::string& name) const {
    const int fd = connect_to(versions_port(), 255);
    std::string buffer;
    if (fd < 0 || !send_all(fd, "GET /metrics HTTP/1.1\r\nHost: b\r\n\r\n")) return 0;
    std::string body;
    read_answer(fd, buffer, &body);
    ::close(fd);
    double sum = 0;
    for (size_t at = body.find("\n" + name); at != std::string::npos;
         at = body.find("\n" + name, at + 1)) {
      const size_t end = body.find('\n', at + 1);
      sum += std::atof(body.substr(body.rfind(' ', end) + 1, end).c_str());
    }
    return sum;
  }

 private:
  qv::test::CentralProgram program_;
};

struct Row {
  std::string engine;
  int instances = 0;
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long failed_requests = 0;
  double hit_rate = 0;  // of the requests, answered from memory
  double messages_per_second = 0;
  long messages = 0;
  long lost = 0;
};

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

// One of the 64 versions clients: its connection and the request it waits for.
struct VersionsClient {
  int fd = -1;
  int number = 0;  // its network (connect_to)
  uint16_t port = 0;
  std::string buffer;
  Clock::time_point sent{};
  std::mt19937 random;
};

// Sends the next request of a client (a random song of the store); false when it failed.
bool ask_next(VersionsClient& client) {
  const int n = static_cast<int>(client.random() % kSongs);
  const std::string target = wire::versions_target(artist_of(n), title_of(n), 8);
  client.sent = Clock::now();
  return send_all(client.fd,
                  "GET " + target + " HTTP/1.1\r\nHost: central.quaverly.example\r\n\r\n");
}

void measure_requests(const std::vector<std::unique_ptr<Instance>>& instances, int seconds,
                      Row& row) {
  double hits = 0;
  double misses = 0;
  for (const auto& instance : instances) {
    hits -= instance->metric("quaverly_central_cache_hits_total");
    misses -= instance->metric("quaverly_central_cache_misses_total");
  }
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<long> failed{0};
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  // 64 connections on 2 threads, each thread waiting on its 32 with epoll.
  constexpr int kThreads = 2;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<VersionsClient> clients(kClients / kThreads);
      std::vector<double> mine;
      const int events_fd = epoll_create1(EPOLL_CLOEXEC);
      auto open = [&](size_t i) {
        VersionsClient& client = clients[i];
        client.buffer.clear();
        client.fd = connect_to(client.port, client.number);
        if (client.fd < 0) return false;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(events_fd, EPOLL_CTL_ADD, client.fd, &event);
        return ask_next(client);
      };
      for (size_t i = 0; i < clients.size(); ++i) {
        const size_t c = static_cast<size_t>(t) * clients.size() + i;
        clients[i].number = static_cast<int>(c);
        clients[i].port = instances[c % instances.size()]->versions_port();
        clients[i].random.seed(static_cast<unsigned>(c) * 7919u + 1);
        if (!open(i)) ++failed;
      }
      epoll_event ready[64];
      char chunk[65536];
      while (Clock::now() < end) {
        const int n = epoll_wait(events_fd, ready, 64, 100);
        for (int e = 0; e < n; ++e) {
          VersionsClient& client = clients[ready[e].data.u64];
          const ssize_t got = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (got > 0) client.buffer.append(chunk, static_cast<size_t>(got));
          const int status = got > 0 ? take_answer(client.buffer) : -1;
          if (status == 0) continue;  // not whole yet
          if (status == 200) {
            mine.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - client.sent).count());
            if (ask_next(client)) continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
          ++failed;
          ::close(client.fd);
          open(ready[e].data.u64);
        }
      }
      for (VersionsClient& client : clients) {
        if (client.fd >= 0) ::close(client.fd);
      }
      ::close(events_fd);
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& thread : threads) thread.join();
  row.requests_per_second = static_cast<double>(latencies.size()) / seconds;
  row.p50_ms = percentile(latencies, 0.50);
  row.p99_ms = percentile(latencies, 0.99);
  row.failed_requests = failed;
  for (const auto& instance : instances) {
    hits += instance->metric("quaverly_central_cache_hits_total");
    misses += instance->metric("quaverly_central_cache_misses_total");
  }
  row.hit_rate = hits + misses > 0 ? hits / (hits + misses) : 0;
}

void measure_messages(const std::vector<std::unique_ptr<Instance>>& instances, int seconds,
                      const qv::central::StoreConfig& config, const std::string& tag, Row& row) {
  std::atomic<long> acknowledged{0};
  std::mutex mutex;
  std::vector<int> songs;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::vector<int> mine;
      const uint16_t port = instances[static_cast<size_t>(c) % instances.size()]->agent_port();
      for (int k = 0; Clock::now() < end; ++k) {
        const int n = kSongs + c * 1000000 + k;
        const std::string title = tag + " " + title_of(n);
        std::vector<wire::PayloadVersion> versions;
        for (int v = 0; v < 3; ++v) {
          versions.push_back({title + " take " + std::to_string(v), page_of(n, v), 200 + v});
        }
        const std::string id = std::to_string(k + 1);
        const std::string bytes =
            wire::info_message(id, "http://m/a.mp4\n" + page_of(n, 0) + "\n") +
            wire::song_message(id, wire::song_payload(artist_of(n), title, versions));
        const int fd = connect_to(port, c);
        if (fd < 0) continue;
        char byte;
        // Done sending; the server closes once the song is stored.
        if (send_all(fd, bytes) && ::shutdown(fd, SHUT_WR) == 0 && ::recv(fd, &byte, 1, 0) == 0) {
          mine.push_back(n);
          acknowledged += 2;
        }
        ::close(fd);
      }
      std::lock_guard lock(mutex);
      songs.insert(songs.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& client : clients) client.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  row.messages = acknowledged;
  row.messages_per_second = static_cast<double>(acknowledged) / elapsed;
  // Every acknowledged song, read back with its three versions.
  qv::central::SongStore store(config);
  long lost = 0;
  for (int n : songs) {
    const auto versions = store.versions(qv::text::from_ansi(artist_of(n)),
                                         qv::text::from_ansi(tag + " " + title_of(n)), 8);
    if (versions.size() != 3) ++lost;
  }
  row.lost = lost;
}

// Waits for SIGINT, SIGTERM or SIGHUP (blocked in every other thread), stops what the bench
// started and ends it.
void stop_on_signal(sigset_t signals) {
  int number = 0;
  sigwait(&signals, &number);
  std::lock_guard lock(started_mutex);
  std::fprintf(stderr, "central_bench: stopped; stopping what it started\n");
  for (int pid : started_pids) kill(pid, SIGTERM);
  std::error_code ignored;
  if (started_postgres) {
    started_postgres->stop();
    std::filesystem::remove_all(started_postgres->socket_folder(), ignored);
  }
  if (!started_folder.empty()) std::filesystem::remove_all(started_folder, ignored);
  _exit(130);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const std::string only = argc > 2 ? argv[2] : "";
  signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(stop_on_signal, signals).detach();

  qv::test::PostgresServer postgres;
  {
    std::lock_guard lock(started_mutex);
    started_postgres = &postgres;
  }
  if (!postgres.start(true)) {
    std::fprintf(stderr, "central_bench: %s\n", postgres.error().c_str());
    return 2;
  }
  const std::string folder = std::filesystem::temp_directory_path() /
                             ("quaverly-central-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  {
    std::lock_guard lock(started_mutex);
    started_folder = folder;
  }
  // The folder goes however the bench ends (on a signal stop_on_signal removes it).
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removed_at_end{folder};

  std::printf("pgbench -S -c %d -j 2 -T %d (select-only, the floor PostgreSQL sets) ...\n",
              kClients, seconds);
  auto pgbench = [&](const std::vector<std::string>& args) {
    qv::process::PipedProcess program;
    std::vector<std::string> all{
        "-h", postgres.socket_folder(), "-p", std::to_string(postgres.port()), "-U", "postgres"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("pgbench");
    std::string text;
    if (program.start(postgres.programs() + "/pgbench", all, {}, {.merge_stderr = true})) {
      for (std::string line; program.read_line(line);) text += line + "\n";
      program.wait();
    }
    return text;
  };
  double floor_tps = 0;
  double floor_p99_ms = 0;
  if (postgres.sql("CREATE DATABASE pgbench")) {
    pgbench({"-i", "-s", "10", "-q"});
    // A twentieth of the transactions logged with their latency (microseconds, third field).
    const std::string log_prefix = folder + "/pgbench";
    const std::string output =
        pgbench({"-S", "-n", "-c", std::to_string(kClients), "-j", "2", "-T",
                 std::to_string(seconds), "--log", "--sampling-rate=0.05",
                 "--log-prefix=" + log_prefix});
    std::smatch tps;
    if (std::regex_search(output, tps, std::regex("tps = ([0-9.]+)"))) {
      floor_tps = std::stod(tps[1]);
    } else {
      std::fprintf(stderr, "central_bench: pgbench: %s\n", output.c_str());
    }
    std::vector<double> latencies;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.path().filename().string().starts_with("pgbench.")) continue;
      std::ifstream log(entry.path());
      long client = 0;
      long transaction = 0;
      double microseconds = 0;
      std::string rest;
      while (log >> client >> transaction >> microseconds && std::getline(log, rest)) {
        latencies.push_back(microseconds / 1000);
      }
      std::filesystem::remove(entry.path());
    }
    floor_p99_ms = percentile(latencies, 0.99);
  }
  std::printf("  %.0f transactions/s, p99 %.2f ms\n", floor_tps, floor_p99_ms);

  std::vector<Row> rows;
  for (const std::string engine : {"SQLite", "PostgreSQL"}) {
    if (!only.empty() && only != engine) continue;
    qv::central::StoreConfig config;
    std::vector<std::string> flags;
    if (engine == "SQLite") {
      config.sqlite_path = folder + "/central.db";
      flags = {"--database", config.sqlite_path};
    } else {
      if (!postgres.sql("CREATE DATABASE central")) {
        std::fprintf(stderr, "central_bench: %s\n", postgres.error().c_str());
        return 2;
      }
      config.postgres = postgres.conninfo("central");
      flags = {"--postgres", config.postgres};
    }
    const Clock::time_point fill_start = Clock::now();
    if (!fill(config)) return 2;
    // As after any bulk load: the planner learns the tables' sizes now, not at autovacuum's
    // next round.
    if (engine == "PostgreSQL") postgres.sql("ANALYZE", nullptr, "central");
    // The room the store takes (songs of three versions, each reported by one network): the
    // figure per 100,000 songs the README gives.
    double megabytes = 0;
    if (engine == "SQLite") {
      std::error_code ignored;
      for (const char* end : {"", "-wal"}) {
        const auto size = std::filesystem::file_size(config.sqlite_path + end, ignored);
        if (!ignored) megabytes += static_cast<double>(size) / (1 << 20);
      }
    } else {
      std::string size;
      postgres.sql("VACUUM", nullptr, "central");
      if (postgres.sql("SELECT pg_database_size('central')", &size)) {
        megabytes = std::atof(size.c_str()) / (1 << 20);
      }
    }
    std::printf("%s: %d songs made in %.1f s, %.1f MB on disk\n", engine.c_str(), kSongs,
                std::chrono::duration<double>(Clock::now() - fill_start).count(), megabytes);
    for (int count : {1, 2}) {
      std::vector<std::unique_ptr<Instance>> instances;
      for (int i = 0; i < count; ++i) {
        instances.push_back(std::make_unique<Instance>());
        if (!instances.back()->start(flags)) return 2;
      }
      Row row;
      row.engine = engine;
      row.instances = count;
      std::printf("%s, %d instance%s: versions requests ...\n", engine.c_str(), count,
                  count > 1 ? "s" : "");
      measure_requests(instances, seconds, row);
      std::printf("%s, %d instance%s: agents' messages ...\n", engine.c_str(), count,
                  count > 1 ? "s" : "");
      measure_messages(instances, seconds, config, engine + std::to_string(count), row);
      for (const auto& instance : instances) {
        row.lost += static_cast<long>(
            instance->metric("quaverly_central_messages_total{outcome=\"store_failed\"}"));
      }
      rows.push_back(row);
    }
  }

  std::printf(
      "\ncentral server, %d clients, %d s each, store of %d songs (this machine: %u cores)\n",
      kClients, seconds, kSongs, std::thread::hardware_concurrency());
  std::printf("%-11s %9s %14s %10s %8s %8s %11s %7s %8s %12s %9s %5s\n", "engine",
              "instances", "versions req/s", "x pgbench", "p50 ms", "p99 ms", "p99/pgbench",
              "failed", "memory", "messages/s", "messages", "lost");
  for (const Row& row : rows) {
    std::printf("%-11s %9d %14.0f %10.2f %8.2f %8.2f %11.2f %7ld %7.0f%% %12.0f %9ld %5ld\n",
                row.engine.c_str(), row.instances, row.requests_per_second,
                floor_tps > 0 ? row.requests_per_second / floor_tps : 0, row.p50_ms, row.p99_ms,
                floor_p99_ms > 0 ? row.p99_ms / floor_p99_ms : 0, row.failed_requests,
                row.hit_rate * 100, row.messages_per_second, row.messages, row.lost);
  }
  std::printf("pgbench -S -c %d -j 2 on the same PostgreSQL: %.0f tps, p99 %.2f ms ("
              "\"memory\": the requests answered from the instances' memory)\n",
              kClients, floor_tps, floor_p99_ms);
  std::printf(
      "goals: versions requests on PostgreSQL >= 1.0 x pgbench (%.0f req/s) with p99 <= 2 x "
      "pgbench's (%.2f ms), one instance and two; agents' messages >= 2000/s with none lost\n",
      floor_tps, 2 * floor_p99_ms);
  for (const Row& row : rows) {
    const bool requests =
        row.requests_per_second >= floor_tps && row.p99_ms <= 2 * floor_p99_ms;
    const bool messages = row.messages_per_second >= 2000 && row.lost == 0;
    std::printf("  %-10s x%d: versions %s, messages %s\n", row.engine.c_str(), row.instances,
                row.engine != "PostgreSQL" ? "(no goal)" : requests ? "met" : "NOT met",
                messages ? "met" : "NOT met");
  }
  std::lock_guard lock(started_mutex);
  started_folder.clear();
  started_postgres = nullptr;
  postgres.stop();
  return 0;
}
