#include "common/core/byte_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/wait.h"

namespace zyn {
namespace {

using namespace std::chrono_literals;

// A tree of `bytes` built into `hold`: refused as the server's trees are,
// everything it took given back.
bool build(ByteHold& hold, size_t bytes, bool force) {
  hold.setForced(force);
  const bool built = hold.grow(bytes);
  hold.setForced(false);
  return built;
}

// Trees that do not fit wait in line: the first in line goes when a tree
// ends, and builds whatever the budget once no other tree is live, so the
// budget is passed by one tree at most; past its wait a tree is refused.
TEST(ByteBudget, TreesThatDoNotFitWaitInLineAndOneAlwaysGoesOn) {
  ByteBudget budget(100);
  ByteHold frames(&budget);
  frames.force(30);  // bytes of frames, which no tree's end gives back
  ByteHold first(&budget);
  ByteBudget::LiveTree firstTree = budget.inTurn([&](bool force) { return build(first, 60, force); }, 0ms);
  ASSERT_TRUE(firstTree);

  ByteHold second(&budget);
  ByteHold third(&budget);
  std::atomic<int> order{0};
  std::atomic<int> secondTries{0};
  int secondAt = 0;
  int thirdAt = 0;
  // Each notes its place in the order when its tree is built.
  const auto inOrder = [&](ByteHold& hold, size_t bytes, bool force, int& at) {
    if (!build(hold, bytes, force)) return false;
    at = ++order;
    return true;
  };
  auto secondCall = std::async(std::launch::async, [&] {
    return static_cast<bool>(budget.inTurn(
        [&](bool force) {
          ++secondTries;
          return inOrder(second, 50, force, secondAt);
        },
        30s));
  });
  ASSERT_TRUE(test::waitUntil([&] { return secondTries == 1; }, "the second tree to be refused"));
  std::this_thread::sleep_for(100ms);  // it takes its place in line
  auto thirdCall = std::async(std::launch::async, [&] {
    return static_cast<bool>(
        budget.inTurn([&](bool force) { return inOrder(third, 5, force, thirdAt); }, 30s));
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(order, 0) << "the third would fit, but waits behind the second";

  firstTree.reset();
  first.release();
  EXPECT_TRUE(secondCall.get());
  EXPECT_TRUE(thirdCall.get());
  EXPECT_EQ(secondAt, 1);
  EXPECT_EQ(thirdAt, 2);
  EXPECT_LE(budget.peak(), 100u + 50u) << "the limit and one tree";

  // Frames fill the budget and no tree is live: the first in line builds.
  second.release();
  third.release();
  frames.force(100);
  ByteHold alone(&budget);
  EXPECT_TRUE(budget.inTurn([&](bool force) { return build(alone, 40, force); }, 30s));

  // A live tree that never ends: the next is refused past its wait, and
  // has given back what it took.
  ByteHold refused(&budget);
  const size_t before = budget.used();
  ByteBudget::LiveTree liveOne(budget.inTurn([&](bool force) { return build(alone, 1, force); }, 0ms));
  EXPECT_FALSE(budget.inTurn([&](bool force) { return build(refused, 40, force); }, 100ms));
  EXPECT_EQ(refused.bytes(), 0u);
  EXPECT_EQ(budget.used(), before + 1);
}

// A reader that finds the budget full waits, and is woken in order once
// bytes come back; one reader at a time holds the overdraft, and the first
// waiting one is woken when it comes free.
TEST(ByteBudget, ReadersWaitForRoomInOrderAndOneMayReadPastTheLimit) {
  ByteBudget budget(100);
  EXPECT_EQ(budget.waitForRoom(10, [] {}), 0u) << "room: no wait";
  ByteHold held(&budget);
  held.force(120);
  EXPECT_TRUE(budget.full());
  EXPECT_TRUE(budget.takeOverdraft(1));
  EXPECT_TRUE(budget.takeOverdraft(1)) << "its holder keeps it";
  EXPECT_FALSE(budget.takeOverdraft(2));

  std::vector<int> woken;
  const uint64_t a = budget.waitForRoom(10, [&] { woken.push_back(2); });
  const uint64_t b = budget.waitForRoom(10, [&] { woken.push_back(3); });
  const uint64_t c = budget.waitForRoom(10, [&] { woken.push_back(4); });
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_TRUE(budget.cancelWait(c));
  EXPECT_FALSE(budget.cancelWait(c));

  budget.giveOverdraft(1);
  EXPECT_EQ(woken, std::vector<int>{2}) << "the overdraft came free: the first reader";
  EXPECT_TRUE(budget.takeOverdraft(2));
  held.shrink(5);
  EXPECT_EQ(woken, std::vector<int>{2}) << "still full";
  held.shrink(20);
  EXPECT_EQ(woken, (std::vector<int>{2, 3}));
  EXPECT_EQ(budget.peak(), 120u);
}

}  // namespace
}  // namespace zyn
