/*
 * Checks on Linux that the main thread's id equals the process id, that another thread's id
 * differs, and that the executable path names this test binary.
 */
#include "platform/current_process.h"

#include <gtest/gtest.h>

#include <thread>

namespace zyn::platform {
namespace {

TEST(CurrentProcess, ThreadIdsDifferBetweenThreadsAndTheMainThreadIsThePid) {
  EXPECT_EQ(currentThreadId(), currentProcessId());
  int64_t other = 0;
  std::thread([&] { other = currentThreadId(); }).join();
  EXPECT_NE(other, currentThreadId());
  EXPECT_EQ(executablePath().filename(), "platform_tests");
}

}  // namespace
}  // namespace zyn::platform
