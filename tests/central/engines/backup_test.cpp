// Backup and restore as the README writes them, against each engine: SQLite's online backup
// (sqlite3 FILE ".backup COPY") taken while the server runs, PostgreSQL's pg_dump -Fc and
// pg_restore into a new database; the server on the restored database answers every song and
// is ready.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/program_run.h"
#include "tests/central/engines/engine_fixture.h"
#include "tests/central/link_bytes.h"

namespace qv::central::test {
namespace {

namespace fs = std::filesystem;

using qv::test::run_program;

std::string page(int n) {
  return "http://www.osprel.example/watch/b" + std::to_string(n) + "/";
}

using BackupTest = EngineTest;

TEST_P(BackupTest, ABackupTakenWhileServingIsRestoredWithEverySong) {
  StoreConfig settings = config(1);
  std::string restored_name;
  const std::string copy = ::testing::TempDir() + "/central-backup-" + std::to_string(getpid());
  {
    ServerUnderTest central(settings);
    ASSERT_TRUE(central.started());
    for (int n = 1; n <= 20; ++n) {
      const std::string title = "Song " + std::to_string(n);
      central.send_from("127.0.0." + std::to_string(n + 1),
                        info_message("1", "m\n" + page(n) + "\n") +
                            song_message("1", song_payload("The Lanterns", title,
                                                           {{title + " (Official)", page(n)}})));
    }
    // The backup, while the server runs.
    qv::test::ProgramRun backup;
    if (GetParam() == Engine::kSqlite) {
      backup = run_program("/usr/bin/sqlite3", {database_, ".backup '" + copy + "'"});
    } else {
      qv::test::PostgresServer* server = postgres();
      ASSERT_NE(server, nullptr);
      backup = run_program(server->programs() + "/pg_dump",
                   {"-Fc", "-h", server->socket_folder(), "-p", std::to_string(server->port()),
                    "-U", "postgres", "-d", database_, "-f", copy});
    }
    ASSERT_EQ(backup.code, 0) << backup.output;
  }
  // The restore: SQLite's copy put in the database's place (the server stopped); PostgreSQL's
  // dump into a new database.
  if (GetParam() == Engine::kSqlite) {
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(database_ + end);
    fs::copy_file(copy, database_);
  } else {
    qv::test::PostgresServer* server = postgres();
    restored_name = database_ + "_restored";
    ASSERT_TRUE(server->sql("CREATE DATABASE " + restored_name)) << server->error();
    const qv::test::ProgramRun restore =
        run_program(server->programs() + "/pg_restore",
            {"-h", server->socket_folder(), "-p", std::to_string(server->port()), "-U",
             "postgres", "-d", restored_name, "--no-owner", copy});
    ASSERT_EQ(restore.code, 0) << restore.output;
    settings.postgres = server->conninfo(restored_name);
  }
  fs::remove(copy);
  ServerUnderTest restored(settings);
  ASSERT_TRUE(restored.started());
  EXPECT_EQ(restored.get("/readyz").status, 200);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(restored.ask("The Lanterns", "Song " + std::to_string(n)).pages,
              std::vector<std::string>{page(n)})
        << n;
  }
  EXPECT_EQ(restored.store().song_count(), 20);
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         engine_name);

}  // namespace
}  // namespace qv::central::test
