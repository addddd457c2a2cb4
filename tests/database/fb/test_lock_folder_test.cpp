// The engine's lock folder of a test process: one of its own, shared with its
// children. The engine guards the tables of that folder with process-shared
// mutexes that are not robust: one held by a process that dies stays held,
// and every process on the folder that needs it waits for good (SIGTERM does
// not end them). A test process that crashes inside the engine must fail its
// own test, not stop every other test process of the run.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>

#include "database/fb/fb.h"
#include "support/child_process.h"
#include "support/isql.h"
#include "support/isql_anexado.h"
#include "support/test_database.h"
#include "support/wait.h"

namespace zyn::fb {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kDyingRole = "ZYN_TEST_DIES_IN_THE_ENGINE";
constexpr const char* kAbandoningRole = "ZYN_TEST_ABANDONS_AN_ENGINE_TABLE";
// The engine's trace table, one for all databases of a lock folder, which
// every attach reads under its mutex. The mutex follows the header's three
// 16-bit fields and its 8-byte time stamp.
constexpr const char* kTraceTable = "fb12_trace";
constexpr size_t kMutexOffset = 16;
constexpr size_t kMutexKindOffset = kMutexOffset + 16;  // glibc's pthread_mutex_t.__kind
constexpr int kProcessShared = 128;

ConnectionOptions sysdbaOn(const std::string& database) {
  ConnectionOptions options;
  options.database = database;
  options.user = "SYSDBA";
  return options;
}

// Takes the mutex of the trace table of this process's lock folder and
// keeps it; a table laid out otherwise ends the process with status 2.
void lockTheTraceTable() {
  const fs::path table = fs::path(zyn::test::engineLockFolder()) / kTraceTable;
  const int fd = ::open(table.c_str(), O_RDWR | O_CLOEXEC);
  void* head = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (head == MAP_FAILED ||
      (*reinterpret_cast<const int*>(static_cast<char*>(head) + kMutexKindOffset) & kProcessShared) == 0) {
    std::cout << "no process-shared mutex at the head of " << table.string() << std::endl;
    ::_exit(2);
  }
  ::pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(head) + kMutexOffset));
}

// The value after `label` on a line of `text`, empty when no line has it.
std::string after(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(label)) return line.substr(label.size());
  return {};
}

// This program started again with a role set and FIREBIRD_LOCK unset, as
// CTest starts a test process: it attaches a database of its own and prints
// its lock folder and the database's folder, which it leaves behind. Then
// kDyingRole takes the trace table's mutex and ends without giving it back,
// as a process that crashes inside the engine does; kAbandoningRole has one
// of its threads do so, watches its lock folder as the test programs do, and
// has isql attach.
[[noreturn]] void playTheRole(bool dies) {
  zyn::test::settleEngineEnvironment();
  const auto* db = new zyn::test::TestDatabase;
  new Attachment(sysdbaOn(db->connectionString()));
  std::cout << "lock folder " << zyn::test::engineLockFolder() << "\ndatabase folder "
            << db->folder().string() << std::endl;
  if (dies) {
    lockTheTraceTable();
    std::cout << "held" << std::endl;
    ::_exit(0);
  }
  zyn::test::failOnAbandonedEngineTables();
  std::thread(lockTheTraceTable).join();
  std::cout << "abandoned" << std::endl;
  // A child's attach takes the table's mutex, as this process's own detach
  // at its end would.
  zyn::test::runIsql({"-q", "-user", "SYSDBA", db->connectionString()}, "select 1 from rdb$database;\n");
  std::cout << "attached again" << std::endl;
  ::_exit(0);
}

[[maybe_unused]] const bool kRole = [] {
  if (std::getenv(kDyingRole) != nullptr) playTheRole(true);
  if (std::getenv(kAbandoningRole) != nullptr) playTheRole(false);
  return false;
}();

// Runs this program in `role` as CTest starts a test process, within a
// bound, and removes what it leaves behind. Answers its result and lock folder.
std::pair<zyn::test::ChildResult, fs::path> playedBy(const char* role) {
  auto played = zyn::test::runChild(
      {"env", "-u", "FIREBIRD_LOCK", std::string(role) + "=1", fs::read_symlink("/proc/self/exe").string()},
      {}, std::chrono::minutes(2));
  const fs::path itsFolder = after(played.output, "lock folder ");
  const fs::path itsDatabase = after(played.output, "database folder ");
  std::error_code ignored;
  if (!itsDatabase.empty()) fs::remove_all(itsDatabase, ignored);
  if (!itsFolder.empty() && itsFolder != zyn::test::engineLockFolder()) fs::remove_all(itsFolder, ignored);
  return {played, itsFolder};
}

TEST(TestLockFolder, ATestProcessThatDiesHoldingTheEnginesTraceTableStopsNoOther) {
  const zyn::test::TestDatabase db;
  // A process that keeps the folder's tables mapped, as the run's other test
  // processes do: while one does, no attach lays the tables out afresh.
  zyn::test::IsqlAnexado live(db.folder(), db.connectionString());
  ASSERT_TRUE(
      zyn::test::waitUntil([] { return fs::exists(fs::path(zyn::test::engineLockFolder()) / kTraceTable); },
                           "the trace table of this process's lock folder"));

  const auto [dying, itsFolder] = playedBy(kDyingRole);
  if (dying.exitCode == 2)
    GTEST_SKIP() << "the engine's trace table is not laid out as this test knows: " << dying.output;
  ASSERT_EQ(dying.exitCode, 0) << dying.output;
  ASSERT_THAT(dying.output, HasSubstr("held"));
  EXPECT_NE(itsFolder, fs::path(zyn::test::engineLockFolder()));

  // An attach in this process's folder, bounded: in a shared folder it would
  // wait for good for the dead process's mutex.
  const auto attach =
      zyn::test::runIsql({"-q", "-user", "SYSDBA", db.connectionString()},
                         "select 'attached' from rdb$database;\n", {}, std::chrono::seconds(60));
  EXPECT_FALSE(attach.timedOut) << "an attach waited 60 s for the trace table's mutex";
  EXPECT_THAT(attach.output, HasSubstr("attached"));
}

// Within its own folder, a test process whose table a dead thread holds
// ends with a line that names the table, instead of waiting for good.
TEST(TestLockFolder, ATestProcessWhoseEngineTableADeadThreadHoldsFailsSayingSo) {
  const auto [abandoning, itsFolder] = playedBy(kAbandoningRole);
  if (abandoning.exitCode == 2)
    GTEST_SKIP() << "the engine's trace table is not laid out as this test knows: " << abandoning.output;
  EXPECT_FALSE(abandoning.timedOut) << "the process waited for the dead thread's table: "
                                    << abandoning.output;
  EXPECT_EQ(abandoning.exitCode, 1) << abandoning.output;
  EXPECT_THAT(abandoning.output, HasSubstr("abandoned"));
  EXPECT_THAT(abandoning.output, Not(HasSubstr("attached again")));
  EXPECT_THAT(abandoning.output, HasSubstr("The engine's table fb12_trace in the lock folder " +
                                           itsFolder.string() + " stays locked by thread "));
}

}  // namespace
}  // namespace zyn::fb
