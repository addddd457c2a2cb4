/*
 * Tests NamedLocks, which maps Windows-style lock names to lock files in a run folder. When this
 * binary is started with ZYN_TEST_LOCK_DIR or ZYN_TEST_LIST_FDS, the static initializer
 * kRunsAsChild turns it into a child. That child either holds a lock until its input closes or
 * lists its open descriptors. The tests use such children to check that another process's lock is
 * seen, that it frees when that process is killed, and that it is not inherited by started
 * programs. Other tests cover bounded waits on a FakeSleeper, file-name escaping and a run folder
 * that cannot be made.
 */
#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/core/exceptions.h"
#include "common/running_child.h"
#include "common/text/datetime.h"
#include "support/temp_dir.h"

namespace zyn::platform {
namespace {

namespace fs = std::filesystem;
using zyn::test::RunningChild;
using zyn::test::TempDir;
using namespace std::chrono_literals;

// Started again by these tests with ZYN_TEST_LOCK_DIR set, this program takes
// the lock ZYN_TEST_LOCK_NAME, writes "held" and keeps it until its input
// closes; with ZYN_TEST_LIST_FDS set it writes where each of its open
// descriptors leads.
int actAsChild() {
  if (std::getenv("ZYN_TEST_LIST_FDS") != nullptr) {
    // Each entry of /proc/self/fd is a symlink to what the descriptor refers to. The error_code
    // overload does not throw when a link cannot be read; it prints an empty line instead.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      std::printf("%s\n", fs::read_symlink(entry.path(), ec).c_str());
    }
    // The flush is needed because the caller ends the process with _Exit, which does not flush
    // stdio buffers.
    std::fflush(stdout);
    return 0;
  }
  SystemClock clock;
  SystemSleeper sleeper;
  NamedLocks locks(std::getenv("ZYN_TEST_LOCK_DIR"), clock, sleeper);
  const auto lock = locks.acquire(std::getenv("ZYN_TEST_LOCK_NAME"));
  std::printf("%s\n", lock ? "held" : "busy");
  std::fflush(stdout);
  char byte;
  // Reading until end of input keeps the lock held until the parent closes the pipe or kills the
  // child.
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}

// Runs before gtest's main. A child started with either variable does its work and leaves through
// _Exit, skipping the tests and static destructors.
[[maybe_unused]] const bool kRunsAsChild = [] {
  if (std::getenv("ZYN_TEST_LOCK_DIR") != nullptr || std::getenv("ZYN_TEST_LIST_FDS") != nullptr)
    std::_Exit(actAsChild());
  return false;
}();

class NamedLockTest : public ::testing::Test {
 protected:
  TempDir base;
  fs::path runDir = base / "run";
  FakeClock clock{makeDateTime(2024, 6, 3, 9)};
  // The sleeper is given the clock and records how long and how often it was asked to sleep, which
  // the wait test checks.
  FakeSleeper sleeper{&clock};
  // Members initialise in declaration order, so locks is built after the run folder path, clock
  // and sleeper it uses.
  NamedLocks locks{runDir, clock, sleeper};
};

TEST_F(NamedLockTest, ALockHeldByAChildExistsUntilTheChildDies) {
  RunningChild child({"/proc/self/exe"},
                     {"ZYN_TEST_LOCK_DIR=" + runDir.string(), "ZYN_TEST_LOCK_NAME=Global\\ZynJobTeste"});
  ASSERT_EQ(child.readLine(), "held");
  // The Windows namespaces name one lock for a service.
  EXPECT_TRUE(locks.exists("Global\\ZynJobTeste"));
  EXPECT_TRUE(locks.exists("ZynJobTeste"));
  EXPECT_TRUE(locks.exists("Local\\ZynJobTeste"));
  // Names are case-sensitive: the lower-case variant is a different lock.
  EXPECT_FALSE(locks.exists("Global\\zynjobteste"));
  // Without a wait bound, acquire fails at once while the child holds the lock.
  EXPECT_FALSE(locks.acquire("Global\\ZynJobTeste").has_value());

  child.kill();  // no chance to clean up
  // Killing the holder frees the lock even though its file may remain, so exists goes by whether
  // the lock is held, not by the file.
  EXPECT_FALSE(locks.exists("Global\\ZynJobTeste"));
  EXPECT_TRUE(locks.acquire("Global\\ZynJobTeste").has_value());
}

TEST_F(NamedLockTest, ThisProcessHoldingCountsAndAWaitForItEndsAtItsBound) {
  EXPECT_FALSE(locks.exists("Global\\NotificarReinicio"));
  auto held = locks.acquire("Global\\NotificarReinicio");
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(locks.exists("Global\\NotificarReinicio"));

  // A 2 s bound is tried in 20 sleeps of 100 ms each before acquire gives up.
  EXPECT_FALSE(locks.acquire("Global\\NotificarReinicio", 2s).has_value());
  EXPECT_EQ(sleeper.slept(), 2s);
  EXPECT_EQ(sleeper.sleeps(), 20);

  held->release();
  EXPECT_FALSE(locks.exists("Global\\NotificarReinicio"));
  // An explicit release removes the file, unlike a killed holder.
  EXPECT_FALSE(fs::exists(locks.fileFor("Global\\NotificarReinicio")));
  EXPECT_TRUE(locks.acquire("Global\\NotificarReinicio", 2s).has_value());
  // The lock is free, so acquire succeeds on its first try and the sleep count stays at 20.
  EXPECT_EQ(sleeper.sleeps(), 20);
}

TEST_F(NamedLockTest, ChildProgramsDoNotInheritTheDescriptor) {
  const auto held = locks.acquire("Global\\SrvZYNInterfThreads");
  ASSERT_TRUE(held.has_value());
  // The child only lists its descriptors, so any lock file in its list could only have come by
  // inheritance.
  RunningChild child({"/proc/self/exe"}, {"ZYN_TEST_LIST_FDS=1"});
  const std::string descriptors = child.readAll();
  EXPECT_EQ(child.finish(), 0);
  EXPECT_NE(descriptors.find("pipe:"), std::string::npos);  // the listing itself works
  EXPECT_EQ(descriptors.find(locks.fileFor("Global\\SrvZYNInterfThreads").string()), std::string::npos)
      << descriptors;
}

TEST(NamedLocksFileNames, NamesStayPlainFileNamesOfTheRunFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Global\\NotificarReinicio", "NotificarReinicio.lock"},
      {"Local\\EmMigracao_Mutex", "EmMigracao_Mutex.lock"},
      {"ZedaRID", "ZedaRID.lock"},
      {"Global\\a/b", "a%2Fb.lock"},
      {"x\\y", "x%5Cy.lock"},
      {"..", "%2E..lock"},
      {"a%2Fb", "a%252Fb.lock"},
      {"ação v1.2", "a%C3%A7%C3%A3o%20v1.2.lock"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(NamedLocks::fileNameFor(name), file) << name;
  // An empty name, a prefix with nothing after it, and a 300-character name all throw.
  EXPECT_THROW(NamedLocks::fileNameFor(""), Exception);
  EXPECT_THROW(NamedLocks::fileNameFor("Global\\"), Exception);
  EXPECT_THROW(NamedLocks::fileNameFor(std::string(300, 'x')), Exception);
}

TEST_F(NamedLockTest, ARunFolderThatCannotBeMadeRaises) {
  // A plain file named "blocked" makes the run folder under it impossible to create, so acquire
  // throws EInOutError while exists simply answers false.
  base.write("blocked", "");
  NamedLocks blocked(base / "blocked" / "run", clock, sleeper);
  EXPECT_THROW(blocked.acquire("x"), EInOutError);
  EXPECT_FALSE(blocked.exists("x"));
}

}  // namespace
}  // namespace zyn::platform
