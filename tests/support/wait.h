#pragma once
// The one bounded wait of the tests: polls a condition until it holds or the
// bound passes. A lapse is a failed assertion that says what was awaited, so
// a test never goes on silently after its wait ran out.
//
//   ASSERT_TRUE(waitUntil([&] { return t->finished(); }, "the thread to finish"));

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

namespace zyn::test {

// Long enough for a loaded two-core machine; a test that shows a timeout
// sets a short one of its own.
inline constexpr std::chrono::milliseconds kWaitBound{60'000};

template <class Condition>
[[nodiscard]] ::testing::AssertionResult waitUntil(Condition&& condition, std::string_view what,
                                                   std::chrono::milliseconds bound = kWaitBound) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + bound;
  // Short pauses first: most conditions hold within a few milliseconds.
  for (auto pause = 1ms;; pause = std::min<std::chrono::milliseconds>(pause * 2, 20ms)) {
    if (condition()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(pause);
  }
  return ::testing::AssertionFailure() << "waited " << bound.count() << " ms for " << what;
}

}  // namespace zyn::test
