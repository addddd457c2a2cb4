#include "common/core/byte_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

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
  EXPECT_TRUE(test::waitUntil([&] { return budget.othersWait(); }, "the second tree to wait in line"));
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

// Trees of many threads at once, as the network threads build one at every
// call: small ones that find no line, and large ones of which two pass the
// budget, so that a line forms again and again. Each is built in its turn,
// the budget is passed by one tree at most, and the counts come back to
// nothing (with the budget full of frames the next tree then builds at
// once, being alone).
TEST(ByteBudget, TreesOfManyThreadsAtOnceKeepTheLine) {
  constexpr size_t kLimit = 600;
  constexpr size_t kLargest = 400;
  ByteBudget budget(kLimit);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < 300; ++i) {
        const size_t bytes = t % 2 == 0 ? 10 : kLargest - (i * 37 + t * 101) % 150;
        ByteHold hold(&budget);
        ByteBudget::LiveTree tree = budget.inTurn([&](bool force) { return build(hold, bytes, force); }, 30s);
        if (!tree) ++refused;
        std::this_thread::sleep_for(50us);  // the call runs
        hold.release();                     // its bytes go back before its tree ends
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused, 0);
  EXPECT_LE(budget.peak(), kLimit + kLargest) << "the limit and one tree";
  EXPECT_EQ(budget.used(), 0u);

  ByteHold frames(&budget);
  frames.force(kLimit);
  ByteHold alone(&budget);
  EXPECT_TRUE(budget.inTurn([&](bool force) { return build(alone, 10, force); }, 5s))
      << "a tree still counted live, or a place in line kept";
}

// A reader that finds the budget full waits, and is woken in order once
// bytes come back. One reader at a time, whose message has begun, holds the
// overdraft; once free it is handed to the first waiting reader whose
// message has begun, past the readers between messages, which wait for
// room only.
TEST(ByteBudget, ReadersWaitForRoomInOrderAndOneMessageBegunMayReadPastTheLimit) {
  ByteBudget budget(100);
  EXPECT_EQ(budget.waitForRoom(10, 1, false, [] {}), 0u) << "room: no wait";
  ByteHold held(&budget);
  held.force(120);
  EXPECT_TRUE(budget.full());
  EXPECT_FALSE(budget.othersWait());

  std::vector<int> woken;
  const auto note = [&woken](int who) { return [&woken, who] { woken.push_back(who); }; };
  const uint64_t between = budget.waitForRoom(10, 2, false, note(2));
  EXPECT_NE(between, 0u) << "a reader between messages waits, though the overdraft is free";
  EXPECT_TRUE(budget.othersWait());
  EXPECT_EQ(budget.waitForRoom(10, 1, true, note(1)), 0u) << "a message begun takes the free overdraft";
  EXPECT_TRUE(budget.takeOverdraft(1)) << "its holder keeps it";
  EXPECT_FALSE(budget.takeOverdraft(9));
  const uint64_t begun = budget.waitForRoom(10, 3, true, note(3));
  const uint64_t cancelled = budget.waitForRoom(10, 4, true, note(4));
  EXPECT_NE(begun, 0u);
  EXPECT_TRUE(budget.cancelWait(cancelled));
  EXPECT_FALSE(budget.cancelWait(cancelled));

  budget.giveOverdraft(1);
  EXPECT_EQ(woken, std::vector<int>{3}) << "the first message begun, past the reader between messages";
  EXPECT_FALSE(budget.takeOverdraft(9)) << "handed to it before its turn comes";
  EXPECT_TRUE(budget.takeOverdraft(3));
  budget.giveOverdraft(3);
  held.shrink(5);
  EXPECT_EQ(woken, std::vector<int>{3}) << "still full: the reader between messages waits for room";
  held.shrink(20);
  EXPECT_EQ(woken, (std::vector<int>{3, 2}));
  EXPECT_FALSE(budget.othersWait());
  EXPECT_EQ(budget.peak(), 120u);
}

}  // namespace
}  // namespace zyn
