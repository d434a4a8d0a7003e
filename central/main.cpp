// central [FLAGS]: the central server (central --help lists the flags and bounds).
// central migrate [FLAGS]: creates or upgrades the database's schema, then ends.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "central/command_line.h"
#include "central/log_writer.h"
#include "central/operations.h"
#include "central/service_notify.h"
#include "central/store/schema.h"

namespace {

using namespace qv::central;

std::string version_line() {
  return "central (Quaverly) " + std::string(program_version()) + ", schema version " +
         std::to_string(kSchemaVersion);
}

std::string address_port(const std::string& address, uint16_t port) {
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

int migrate(const CentralSettings& settings) {
  std::unique_ptr<Database> database = store_database(settings.store);
  std::string done;
  std::string error;
  if (!migrate_database(*database, {settings.server.source_prefixes, settings.store.quorum}, done,
                        error)) {
    std::fprintf(stderr, "central migrate: %s: %s\n", database->describe().c_str(),
                 error.c_str());
    return 1;
  }
  std::printf("central migrate: %s: schema %s\n", database->describe().c_str(), done.c_str());
  return 0;
}

// SIGHUP: the settings read again (the same flags and environment, the file as it is now);
// what may change while running changes, the rest is named for the next start. The log file
// is opened again either way (a rotated log goes on in a new file).
void reload(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            CentralSettings& current, Log& log, LogWriter& writer, SongStore& store,
            CentralServer& server) {
  notify_reloading();
  std::string error;
  const std::optional<CentralSettings> next = read_settings(args, environment, error);
  if (!next) {
    log.write(LogLevel::kError, "reload_failed",
              {{"reason", error}, {"kept", "the settings in use"}});
  } else {
    std::string changed;
    std::string at_next_start;
    std::map<std::string, std::string> names = current.given;
    names.insert(next->given.begin(), next->given.end());
    for (const auto& [name, value] : names) {
      const auto was = current.given.find(name);
      const auto now = next->given.find(name);
      const bool same = was != current.given.end() && now != next->given.end() &&
                        was->second == now->second;
      if (same) continue;
      std::string& list = reloadable_setting(name) ? changed : at_next_start;
      list += (list.empty() ? "" : ",") + name;
    }
    log.set_level(next->log_level);
    log.set_format(next->log_format);
    store.set_quorum(next->store.quorum);
    store.set_replica_max_lag(next->store.replica_max_lag);
    store.set_forget_after(next->store.forget_after_days);
    server.set_rate(next->server.rate);
    server.set_site_hosts(next->server.site_hosts);
    current.log_level = next->log_level;
    current.log_format = next->log_format;
    current.log_file = next->log_file;
    current.store.quorum = next->store.quorum;
    current.server.rate = next->server.rate;
    current.given = next->given;
    if (!writer.reopen(current.log_file, error)) {
      log.write(LogLevel::kError, "log_file_not_opened", {{"reason", error}});
    }
    log.write(LogLevel::kInfo, "reloaded",
              {{"config", next->config_file.empty() ? "(none)" : next->config_file},
               {"changed", changed.empty() ? "(nothing)" : changed},
               {"at_next_start", at_next_start.empty() ? "(nothing)" : at_next_start}});
  }
  if (!next && !writer.reopen(current.log_file, error)) {
    log.write(LogLevel::kError, "log_file_not_opened", {{"reason", error}});
  }
  notify_ready("serving; configuration reloaded");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::string error;
  std::optional<CentralSettings> settings = read_settings(args, environment, error);
  if (!settings) {
    std::fprintf(stderr, "central: %s (central --help lists the flags)\n", error.c_str());
    return 2;
  }
  if (settings->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (settings->version) {
    std::puts(version_line().c_str());
    return 0;
  }
  if (settings->command == CentralSettings::Command::kMigrate) return migrate(*settings);

  // Few malloc arenas: the worker threads' memory stays within the server's bound.
  mallopt(M_ARENA_MAX, 2);
  // A reader's room for a large message is mapped on its own and goes back to the system when
  // it is given back (a fixed threshold: it does not rise after the first such block).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Both ports' connections need descriptors: as many as the system lets this process have.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  sigset_t signals;
  sigemptyset(&signals);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<LogWriter> writer;
  if (settings->log_file.empty()) {
    writer = std::make_unique<LogWriter>(stdout);
  } else {
    writer = LogWriter::to_file(settings->log_file, error);
    if (!writer) {
      std::fprintf(stderr, "central: cannot open the log file %s\n", error.c_str());
      return 1;
    }
  }
  Log log([&writer](const std::string& line) { writer->line(line); }, settings->log_level,
          settings->log_format);
  settings->store.log = &log;

  SongStore store(settings->store);
  if (store.state() == StoreState::kFailed) {
    log.write(LogLevel::kError, "cannot_start",
              {{"database", store.describe()}, {"reason", store.error()}});
    writer.reset();
    std::fprintf(stderr, "central: cannot use the database (%s): %s\n", store.describe().c_str(),
                 store.error().c_str());
    return 1;
  }
  CentralServer server(store, log, settings->server);
  if (!server.listen(settings->agent_port, settings->versions_port)) {
    log.write(LogLevel::kError, "cannot_start", {{"reason", "cannot listen: " + server.error()}});
    writer.reset();
    std::fprintf(stderr, "central: cannot listen: %s\n", server.error().c_str());
    return 1;
  }
  // Its first line on standard output: where the desktop program and the agent find it (the
  // demo and the tests read it); the JSON log carries it in the start-up line.
  if (settings->log_format == LogFormat::kText) {
    const std::string line = "QUAVERLY_CONNECT_TO=" + server.connect_to();
    if (settings->log_file.empty()) {
      writer->now(line);
    } else {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
  const std::string& listen = settings->server.listen;
  const std::string admin =
      settings->server.admin_listen.empty()
          ? "(on the versions port)"
          : address_port(settings->server.admin_listen, server.admin_port());
  log.write(LogLevel::kInfo, "started",
            {{"version", program_version()},
             {"engine", store.dialect() == Dialect::kSqlite ? "sqlite" : "postgresql"},
             {"database", store.describe()},
             {"agents", address_port(listen, server.agent_port())},
             {"versions", address_port(listen, server.versions_port())},
             {"admin", admin},
             {"config", settings->config_file.empty() ? "(none)" : settings->config_file},
             {"log_level", log_level_name(settings->log_level)},
             {"connect_to", server.connect_to()}});
  for (const std::string& warning : settings->warnings) {
    log.write(LogLevel::kWarn, "setting_warning", {{"reason", warning}});
  }
  server.serve();
  notify_ready("serving agents on " + address_port(listen, server.agent_port()) +
               " and versions requests on " + address_port(listen, server.versions_port()));

  for (;;) {
    int number = 0;
    sigwait(&signals, &number);
    if (number != SIGHUP) break;
    reload(args, environment, *settings, log, *writer, store, server);
  }
  notify_stopping();
  // A load balancer takes the instance out first; another stop signal cuts the wait short.
  if (settings->stop_drain.count() > 0) {
    server.drain();
    log.write(LogLevel::kInfo, "draining",
              {{"seconds", static_cast<int64_t>(settings->stop_drain.count())}});
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    const timespec wait{static_cast<time_t>(settings->stop_drain.count()), 0};
    sigtimedwait(&stops, nullptr, &wait);
  }
  // What was read is stored and answered first; store work that outlasts the stop's time is
  // left to end with the process.
  const StopSummary stopped = server.stop(/*abandon_late_work=*/true);
  log.write(LogLevel::kInfo, "stopped");
  if (!stopped.work_finished) {
    writer->flush();
    _exit(0);
  }
  return 0;
}
