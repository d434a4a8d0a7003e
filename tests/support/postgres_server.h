// A PostgreSQL server from Debian's packages for the tests and benches: a cluster made by
// initdb in a temporary folder, run as the `postgres` user on a Unix socket in that folder and
// a free loopback port, stopped and removed at the end. A missing server is an error that says
// what to install, never a reason to skip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

class PostgresServer {
 public:
  PostgresServer() = default;
  // Stops the server and removes its folder.
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Makes the cluster and starts it. durable: with the usual fsync and synchronous commit (for
  // benches); otherwise both off, as fits throw-away data. False with error() saying why.
  bool start(bool durable = false);
  // A streaming replica of a running primary (pg_basebackup), started on its own port.
  bool start_replica_of(const PostgresServer& primary);
  // Stops the server (fast shutdown) and starts it again on the same port and data.
  bool stop();
  bool start_again();

  // A libpq connection string for one of its databases.
  std::string conninfo(const std::string& database = "postgres") const;
  // Runs SQL with psql; its output (unaligned, tuples only) in output.
  bool sql(const std::string& statement, std::string* output = nullptr,
           const std::string& database = "postgres");
  // The folder of the server's programs (pgbench among them).
  const std::string& programs() const { return bin_; }
  const std::string& socket_folder() const { return folder_; }
  uint16_t port() const { return port_; }
  const std::string& error() const { return error_; }

 private:
  bool find_programs();
  bool make_folder();
  bool append_settings(const std::vector<std::string>& lines);
  // Runs a server program as the postgres user; its exit code and output.
  int run_as_postgres(const std::string& program, const std::vector<std::string>& args,
                      std::string* output = nullptr);

  std::string bin_;
  std::string folder_;  // socket folder; the data is in data/
  uint16_t port_ = 0;
  bool running_ = false;
  std::string error_;
};

}  // namespace qv::test
