/*
 * Drives Debian's PostgreSQL programs to build a throw-away cluster. find_programs picks a bin
 * folder, make_folder makes a temporary folder, initdb fills its data/ folder, settings are
 * appended to postgresql.conf, and start_again starts pg_ctl and waits for it. Server programs run
 * through runuser as postgres when the process is root, and directly otherwise. start_replica_of
 * reuses the primary's programs and copies its data over the primary's socket. error_ keeps the
 * reason for the last failure, and the destructor stops a running server and removes the folder.
 */
#include "tests/support/postgres_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/process/process.h"
#include "tests/support/program_run.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Runs a program to its end: its exit code, its output and error lines in output.
int run(const std::string& path, const std::vector<std::string>& args, std::string* output) {
  const ProgramRun ran = run_program(path, args);
  // A negative code means the program never started, so the output names the path instead of being
  // empty.
  if (output) *output = ran.code < 0 ? path + ": cannot start" : ran.output;
  return ran.code;
}

}  // namespace

PostgresServer::~PostgresServer() {
  if (running_) stop();
  // folder_ is set only after mkdtemp succeeded, so an object that never made its folder removes
  // nothing; errors from remove_all are dropped.
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

bool PostgresServer::find_programs() {
  std::error_code ignored;
  std::string newest;
  // Each entry is a version folder, and the greatest path string that holds both programs wins,
  // e.g. ".../16/bin" over ".../15/bin"; a missing /usr/lib/postgresql gives no entries rather
  // than an exception.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = entry.path().string() + "/bin";
    if (fs::exists(bin + "/initdb") && fs::exists(bin + "/pg_ctl") && bin > newest) newest = bin;
  }
  if (newest.empty()) {
    error_ =
        "no PostgreSQL server (initdb, pg_ctl) under /usr/lib/postgresql/*/bin: install the "
        "Debian package postgresql (scripts/setup-deps.sh does)";
    return false;
  }
  bin_ = newest;
  return true;
}

bool PostgresServer::make_folder() {
  // mkdtemp overwrites the XXXXXX in place, so name holds the real path afterwards.
  char name[] = "/tmp/quaverly-pg.XXXXXX";
  if (!mkdtemp(name)) {
    error_ = "cannot make a temporary folder";
    return false;
  }
  folder_ = name;
  // As root the server programs run as postgres (see run_as_postgres), so that user must own the
  // folder to create data/ and server.log in it.
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (!user || chown(name, user->pw_uid, user->pw_gid) != 0) {
      error_ = "no postgres user to own " + folder_ + " (the postgresql package makes it)";
      return false;
    }
  }
  return true;
}

int PostgresServer::run_as_postgres(const std::string& program,
                                    const std::vector<std::string>& args, std::string* output) {
  const std::string path = bin_ + "/" + program;
  // Not root: the program runs as the current user; root: "runuser -u postgres -- path args...".
  if (geteuid() != 0) return run(path, args, output);
  std::vector<std::string> all{"-u", "postgres", "--", path};
  all.insert(all.end(), args.begin(), args.end());
  return run("/usr/sbin/runuser", all, output);
}

bool PostgresServer::append_settings(const std::vector<std::string>& lines) {
  // Opened for appending; a later line in postgresql.conf overrides an earlier one of the same
  // name. The stream is false if the file could not be opened or a write failed.
  std::ofstream conf(folder_ + "/data/postgresql.conf", std::ios::app);
  for (const std::string& line : lines) conf << line << "\n";
  return static_cast<bool>(conf);
}

bool PostgresServer::start(bool durable) {
  std::string output;
  if (!find_programs() || !make_folder()) return false;
  // trust lets psql and the tests connect as postgres without a password; --no-sync skips flushing
  // initdb's files.
  if (run_as_postgres("initdb",
                      {"-D", folder_ + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8",
                       "--locale=C", "--no-sync"},
                      &output) != 0) {
    error_ = "initdb failed: " + output;
    return false;
  }
  port_ = free_port();
  std::vector<std::string> settings{"listen_addresses = '127.0.0.1'",
                                    "port = " + std::to_string(port_),
                                    "unix_socket_directories = '" + folder_ + "'",
                                    "max_connections = 200", "shared_buffers = 64MB"};
  // Throw-away data gives up crash safety for speed.
  if (!durable) {
    settings.insert(settings.end(),
                    {"fsync = off", "synchronous_commit = off", "full_page_writes = off"});
  }
  if (!append_settings(settings)) {
    error_ = "cannot write the server's settings";
    return false;
  }
  return start_again();
}

bool PostgresServer::start_replica_of(const PostgresServer& primary) {
  std::string output;
  bin_ = primary.bin_;
  if (!make_folder()) return false;
  // -h with the primary's folder reaches it over its Unix socket; -R writes the settings that
  // start the copy as a standby; -X stream copies the WAL during the backup.
  if (run_as_postgres("pg_basebackup",
                      {"-h", primary.folder_, "-p", std::to_string(primary.port_), "-U", "postgres",
                       "-D", folder_ + "/data", "-R", "-c", "fast", "-X", "stream", "--no-sync"},
                      &output) != 0) {
    error_ = "pg_basebackup failed: " + output;
    return false;
  }
  port_ = free_port();
  // The copied postgresql.conf carries the primary's port and socket folder; the appended lines
  // override them, so the replica listens on its own.
  if (!append_settings(
          {"port = " + std::to_string(port_), "unix_socket_directories = '" + folder_ + "'"})) {
    error_ = "cannot write the replica's settings";
    return false;
  }
  return start_again();
}

bool PostgresServer::start_again() {
  std::string output;
  if (run_as_postgres(
          "pg_ctl",
          {"-D", folder_ + "/data", "-l", folder_ + "/server.log", "-w", "-t", "60", "start"},
          &output) != 0) {
    // On failure the server log is appended to pg_ctl's output, since that is where startup errors
    // land.
    std::ifstream log(folder_ + "/server.log");
    error_ = "the server did not start: " + output +
             std::string(std::istreambuf_iterator<char>(log), {});
    return false;
  }
  running_ = true;
  return true;
}

bool PostgresServer::stop() {
  std::string output;
  // Cleared before the result is known, so the destructor never retries a stop that failed.
  running_ = false;
  if (run_as_postgres("pg_ctl", {"-D", folder_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"},
                      &output) != 0) {
    error_ = "the server did not stop: " + output;
    return false;
  }
  return true;
}

std::string PostgresServer::conninfo(const std::string& database) const {
  // A host that is a folder path makes libpq use the Unix socket in it, and port picks the
  // socket's file name.
  return "host=" + folder_ + " port=" + std::to_string(port_) + " user=postgres dbname=" + database;
}

bool PostgresServer::sql(const std::string& statement, std::string* output,
                         const std::string& database) {
  std::string out;
  // -X skips psqlrc, -A -t give unaligned tuples-only output, ON_ERROR_STOP turns a failing
  // statement into a nonzero exit. psql runs as the calling user, not through runuser.
  const int code = run(bin_ + "/psql",
                       {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", folder_, "-p",
                        std::to_string(port_), "-U", "postgres", "-d", database, "-c", statement},
                       &out);
  if (output) *output = out;
  if (code != 0) error_ = "psql: " + out;
  return code == 0;
}

}  // namespace qv::test
