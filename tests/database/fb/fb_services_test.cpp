/*
 * Checks two parts of the services layer: how a database name splits into server and path, and
 * maintenance requests run through ServiceConnection on a fresh test database. Each request's
 * effect is read back by scalar through a separate attachment that queries mon$database, and
 * shutdown state is also read from the file. A request naming a file that does not exist must
 * raise an FbError whose message names that file.
 */
#include "database/fb/fb_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/admin/engine_admin.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn::fb {
namespace {

using ::testing::HasSubstr;

std::string scalar(const std::string& database, const std::string& sql) {
  Attachment attachment({.database = database, .user = "SYSDBA"});
  Transaction transaction(attachment);
  Statement statement(attachment, transaction, sql);
  ResultSet rows = statement.openCursor(transaction);
  return rows.fetch() ? rows.getString(size_t{0}).value_or("<null>") : "<none>";
}

// The cases show a name that starts with a path keeping its colons in the path, and an empty name
// giving both parts empty.
TEST(FbServicesTest, DatabaseNamesSplitIntoServerAndPath) {
  const struct {
    const char* name;
    const char* server;
    const char* path;
  } cases[] = {
      {"/dados/ZYN.FDB", "", "/dados/ZYN.FDB"},
      {"10.0.0.5/3050:/dados/ZYN.FDB", "10.0.0.5/3050", "/dados/ZYN.FDB"},
      {"servidor:/dados/ZYN.FDB", "servidor", "/dados/ZYN.FDB"},
      {"/dados/com:dois-pontos.fdb", "", "/dados/com:dois-pontos.fdb"},
      {"ZYN.FDB", "", "ZYN.FDB"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const DatabaseLocation location = splitDatabaseName(c.name);
    EXPECT_EQ(location.server, c.server) << c.name;
    EXPECT_EQ(location.path, c.path) << c.name;
  }
}

// The embedded engine's services manager runs the same requests a Firebird
// server does; a fresh attachment then reads what the engine wrote.
TEST(FbServicesTest, MaintenanceRequestsChangeTheDatabaseHeader) {
  zyn::test::TestDatabase db;
  const std::string path = db.file().string();
  SystemClock clock;
  // Bound given to each run; the real system clock measures it.
  const auto bound = std::chrono::seconds(60);
  {
    // Scoped so this service connection is closed before scalar attaches to read the header back.
    ServiceConnection service({.user = "SYSDBA"});
    for (const ServiceRequest& request :
         {services::pageBuffers(path, 4000), services::sweepInterval(path, 1234),
          services::forcedWrites(path, false), services::reserveSpace(path, true), services::sweep(path)}) {
      const ServiceOutcome outcome = service.run(request, bound, clock);
      EXPECT_TRUE(outcome.finished);
    }
  }
  EXPECT_EQ(scalar(path, "select mon$page_buffers from mon$database"), "4000");
  EXPECT_EQ(scalar(path, "select mon$sweep_interval from mon$database"), "1234");
  // forcedWrites(path, false) reads back as 0.
  EXPECT_EQ(scalar(path, "select mon$forced_writes from mon$database"), "0");
  EXPECT_EQ(scalar(path, "select mon$reserve_space from mon$database"), "0");

  ServiceConnection service({.user = "SYSDBA"});
  // A full shutdown with 0 as its last argument; getDatabaseIsFullShutdown reads the state from
  // the file itself.
  EXPECT_TRUE(service.run(services::shutdown(path, services::ShutdownMode::kFull, 0), bound, clock).finished);
  EXPECT_TRUE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(db.file()));
  EXPECT_TRUE(service.run(services::online(path), bound, clock).finished);
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(db.file()));
  // A single-user shutdown, unlike a full one, is not reported as a full shutdown.
  EXPECT_TRUE(
      service.run(services::shutdown(path, services::ShutdownMode::kSingle, 0), bound, clock).finished);
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(db.file()));
  EXPECT_TRUE(service.run(services::online(path), bound, clock).finished);
  // After online, the shutdown mode reads 0 again.
  EXPECT_EQ(scalar(path, "select mon$shutdown_mode from mon$database"), "0");

  // The engine's failure reaches the caller with its message.
  zyn::test::TempDir dir;
  try {
    // A path in an empty temporary folder, so the engine fails to open it.
    service.run(services::pageBuffers((dir / "nao-existe.fdb").string(), 4000), bound, clock);
    FAIL() << "no exception";
  } catch (const FbError& error) {
    EXPECT_THAT(error.what(), HasSubstr("nao-existe.fdb"));
  }
}

}  // namespace
}  // namespace zyn::fb
