/*
 * Checks that a scope-exit guard runs its step exactly once when its scope ends, whether normally
 * or by an exception, and that release() stops the step from running.
 */
#include "common/core/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zyn {
namespace {

TEST(ScopeExit, RunsOnceWhetherTheScopeEndsNormallyOrThroughAnException) {
  int normal = 0;
  {
    auto guard = makeScopeExit([&normal] { ++normal; });
    EXPECT_EQ(normal, 0) << "ran before the scope ended";
  }
  EXPECT_EQ(normal, 1);

  int unwound = 0;
  EXPECT_THROW(
      {
        const auto guard = makeScopeExit([&unwound] { ++unwound; });
        throw std::runtime_error("leaves the scope");
      },
      std::runtime_error);
  EXPECT_EQ(unwound, 1);
}

TEST(ScopeExit, AReleasedStepNeverRuns) {
  int runs = 0;
  {
    ScopeExit guard([&runs] { ++runs; });
    // After release the destructor skips the step, so the count stays zero.
    guard.release();
  }
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace zyn
