// The rules of the log-on throttle, with time passed in, and of what the
// server gives clients before log-on: the turns of key checks by address
// and the cap on connections without a session (the server's own paths are
// in tcp_test.cpp).

#include "rpc/login_throttle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "rpc/admission.h"

namespace zyn::rpc::test {
namespace {

using Verdict = LoginThrottle::Verdict;
using std::chrono::milliseconds;

const LoginThrottle::TimePoint t0 = LoginThrottle::TimePoint{} + std::chrono::hours(1);

TEST(LoginThrottle, TheDelayDoublesFromTheFirstUpToTheCap) {
  const std::pair<int, int> cases[] = {{0, 0},    {1, 100},  {2, 200},  {3, 400},
                                       {6, 3200}, {7, 4000}, {8, 4000}, {1000, 4000}};
  for (const auto& [failures, ms] : cases)
    EXPECT_EQ(LoginThrottle::delayAfter(failures), milliseconds(ms)) << failures;
}

// A check the throttle allowed, ended with the given outcome; the answer's time.
LoginThrottle::TimePoint checked(LoginThrottle& throttle, std::string_view user, bool accepted,
                                 LoginThrottle::TimePoint now) {
  const auto a = throttle.admit(user, now, [] {});
  EXPECT_EQ(a.verdict, Verdict::Check) << user;
  std::vector<std::function<void()>> waiting;
  return throttle.finish(user, accepted, a.counted, now, waiting);
}

TEST(LoginThrottle, FailuresOfANameDelayItsAnswersAndItsChecks) {
  LoginThrottle throttle;
  EXPECT_EQ(checked(throttle, "joao", false, t0), t0 + milliseconds(100));

  // While the delay runs the name's keys are not checked at all; other
  // names are not concerned.
  const auto locked = throttle.admit("JOAO", t0 + milliseconds(50), [] {});
  EXPECT_EQ(locked.verdict, Verdict::Refuse) << "letter case does not make another name";
  EXPECT_EQ(locked.answerAt, t0 + milliseconds(150));
  EXPECT_EQ(throttle.admit("maria", t0 + milliseconds(50), [] {}).verdict, Verdict::Check);

  // After it, one check at a time: the others wait for its outcome.
  const auto next = throttle.admit("joao", t0 + milliseconds(100), [] {});
  ASSERT_EQ(next.verdict, Verdict::Check);
  EXPECT_TRUE(next.counted);
  int retried = 0;
  for (size_t i = 0; i < LoginThrottle::kMaxWaiting; ++i)
    EXPECT_EQ(throttle.admit("joao", t0 + milliseconds(101), [&] { ++retried; }).verdict, Verdict::Wait);
  EXPECT_EQ(throttle.admit("joao", t0 + milliseconds(101), [] {}).verdict, Verdict::Refuse)
      << "waiting is bounded";
  std::vector<std::function<void()>> waiting;
  EXPECT_EQ(throttle.finish("joao", false, true, t0 + milliseconds(110), waiting), t0 + milliseconds(310));
  ASSERT_EQ(waiting.size(), LoginThrottle::kMaxWaiting);
  for (auto& w : waiting) w();
  EXPECT_EQ(retried, static_cast<int>(LoginThrottle::kMaxWaiting));

  // A success forgets the failures: the next failure starts again at 100 ms.
  EXPECT_EQ(checked(throttle, "joao", true, t0 + milliseconds(400)), t0 + milliseconds(400));
  EXPECT_EQ(throttle.trackedNames(), 0u);
  EXPECT_FALSE(throttle.admit("joao", t0 + milliseconds(400), [] {}).counted)
      << "a name without failures checks several keys at once";
  EXPECT_EQ(checked(throttle, "joao", false, t0 + milliseconds(500)), t0 + milliseconds(600));
}

TEST(LoginThrottle, AttemptsWaitingForASuccessAreCheckedInTurn) {
  LoginThrottle throttle;
  checked(throttle, "joao", false, t0);
  const auto first = throttle.admit("joao", t0 + milliseconds(200), [] {});
  ASSERT_EQ(first.verdict, Verdict::Check);
  LoginThrottle::Admission again;
  ASSERT_EQ(throttle.admit("joao", t0 + milliseconds(201), [&] { again = throttle.admit("joao", t0, [] {}); })
                .verdict,
            Verdict::Wait);
  std::vector<std::function<void()>> waiting;
  throttle.finish("joao", true, first.counted, t0 + milliseconds(202), waiting);
  ASSERT_EQ(waiting.size(), 1u);
  waiting.front()();
  EXPECT_EQ(again.verdict, Verdict::Check);
}

TEST(LoginThrottle, TheDelayStopsAtItsCapAndTheStateIsBounded) {
  LoginThrottle throttle;
  LoginThrottle::TimePoint now = t0;
  for (int i = 0; i < 40; ++i) {
    const auto answerAt = checked(throttle, "joao", false, now);
    EXPECT_LE(answerAt - now, LoginThrottle::kMaxDelay);
    now = answerAt;
  }
  EXPECT_EQ(checked(throttle, "joao", false, now) - now, LoginThrottle::kMaxDelay);

  // Guessing many names keeps the newest failures, at most kMaxNames of them.
  for (size_t i = 0; i < LoginThrottle::kMaxNames + 50; ++i)
    checked(throttle, "nome" + std::to_string(i), false, now + milliseconds(i));
  EXPECT_EQ(throttle.trackedNames(), LoginThrottle::kMaxNames);
  const auto last = "nome" + std::to_string(LoginThrottle::kMaxNames + 49);
  EXPECT_EQ(throttle.admit(last, now + milliseconds(LoginThrottle::kMaxNames + 50), [] {}).verdict,
            Verdict::Refuse);
}

// Checks start in the order of the turns: one at a time per address, the
// free slots going round the addresses waiting, an address served again
// only behind the others.
TEST(KeyCheckTurns, OneCheckPerAddressAndTheAddressesServedInTurn) {
  KeyCheckTurns turns(2);
  std::vector<std::string> ran;
  std::vector<KeyCheckTurns::Job> start;
  const auto add = [&](const std::string& address, const std::string& name) {
    EXPECT_TRUE(turns.add(
        address, [&ran, name](bool started) { ran.push_back(name + (started ? "" : "!")); }, start));
  };
  const auto run = [&] {
    std::vector<KeyCheckTurns::Job> now = std::move(start);
    start.clear();
    for (auto& job : now) job(true);
  };
  add("A", "a1");
  add("A", "a2");
  add("A", "a3");
  add("B", "b1");
  add("C", "c1");
  run();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(turns.running(), 2u);
  turns.finish("A", start);  // C waited before A's next
  run();
  turns.finish("B", start);  // B has no more: A's next
  run();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "c1", "a2"}));
  EXPECT_EQ(turns.waiting(), 1u);

  // Closed: what waits is handed back to be refused unchecked; nothing
  // more starts or is taken.
  const std::vector<KeyCheckTurns::Job> dropped = turns.close();
  ASSERT_EQ(dropped.size(), 1u);
  dropped[0](false);
  EXPECT_EQ(ran.back(), "a3!");
  turns.finish("A", start);
  EXPECT_TRUE(start.empty());
  EXPECT_FALSE(turns.add(
      "D", [](bool) {}, start));
  EXPECT_GE(KeyCheckTurns::defaultSlots(), 1u);
}

// Within an address a name that opened a session from it goes ahead of the
// checks queued before it, one check of each such name at a time; a check
// taken back leaves its line, and its address's turn when it was the last.
TEST(KeyCheckTurns, AKnownNameGoesAheadAndACancelledCheckLeavesTheLine) {
  KeyCheckTurns turns(1);
  std::vector<std::string> ran;
  std::vector<KeyCheckTurns::Job> start;
  uint64_t id = 0;
  const auto add = [&](const std::string& address, const std::string& user) {
    EXPECT_TRUE(turns.add(
        address, user, ++id, [&ran, user](bool started) { ran.push_back(user + (started ? "" : "!")); },
        start));
    return id;
  };
  const auto next = [&](const std::string& address) {
    for (auto& job : std::exchange(start, {})) job(true);
    turns.finish(address, start);
  };
  turns.remember("A", "Joao");
  EXPECT_TRUE(turns.known("A", "JOAO")) << "names fold as the secrets file folds them";
  EXPECT_FALSE(turns.known("B", "joao")) << "known from its own address only";
  add("A", "g1");
  add("A", "g2");
  const uint64_t g3 = add("A", "g3");
  add("A", "joao");
  add("A", "joao");  // a second one waits in the common line
  add("A", "g4");
  KeyCheckTurns::Job taken;
  ASSERT_TRUE(turns.cancel("A", g3, taken));
  taken(false);
  EXPECT_FALSE(turns.cancel("A", g3, taken)) << "once only";
  EXPECT_EQ(turns.waiting(), 4u);
  for (int i = 0; i < 6; ++i) next("A");
  EXPECT_EQ(ran, (std::vector<std::string>{"g3!", "g1", "joao", "g2", "joao", "g4"}));

  // The last check of an address taken back: the address leaves the turns.
  const uint64_t b1 = add("B", "b1");  // runs
  const uint64_t c1 = add("C", "c1");
  ASSERT_TRUE(turns.cancel("C", c1, taken));
  EXPECT_FALSE(turns.cancel("B", b1, taken)) << "a running check is not taken back";
  add("C", "c2");
  next("B");
  for (auto& job : std::exchange(start, {})) job(true);
  EXPECT_EQ(ran.back(), "c2");

  // At most kMaxKnown pairs; the least recently opened goes first.
  for (size_t i = 0; i < KeyCheckTurns::kMaxKnown; ++i) turns.remember("D", "nome" + std::to_string(i));
  turns.remember("D", "nome0");
  turns.remember("D", "outro");
  EXPECT_TRUE(turns.known("D", "nome0"));
  EXPECT_FALSE(turns.known("D", "nome1"));
  EXPECT_FALSE(turns.known("A", "joao"));
}

// Connections added to caps by name: what the caps close lands in `closed`.
struct Abertas {
  UnsessionedConnections& caps;
  std::vector<std::string> closed;

  uint64_t add(const std::string& address, const std::string& name) {
    std::vector<UnsessionedConnections::Closer> close;
    const uint64_t ticket = caps.add(
        address, [this, name] { closed.push_back(name); }, close);
    for (auto& c : close) c();
    return ticket;
  }
};

// The cap of an address spares the connections marked so: the oldest other
// goes, and the new one when every older one is spared.
TEST(UnsessionedConnections, TheAddressCapSparesMarkedConnections) {
  UnsessionedConnections caps(100, 2);
  Abertas abertas{caps, {}};
  const auto add = [&](const std::string& name) { return abertas.add("A", name); };
  const auto& closed = abertas.closed;
  caps.spare(add("a1"));
  add("a2");
  caps.spare(add("a3"));
  EXPECT_EQ(closed, std::vector<std::string>{"a2"}) << "the oldest not spared";
  add("a4");
  EXPECT_EQ(closed, (std::vector<std::string>{"a2", "a4"})) << "every older one spared: the new one";
  EXPECT_EQ(caps.count(), 2u);
}

// At the cap of its address the oldest of the address goes; at the cap of
// all the oldest of the address that holds the most (of two that hold as
// many, the one with the older connection).
TEST(UnsessionedConnections, TheOldestGoesAtTheCapOfItsAddressOrOfTheAddressHoldingMost) {
  UnsessionedConnections caps(4, 2);
  Abertas abertas{caps, {}};
  const auto add = [&](const std::string& address, const std::string& name) {
    return abertas.add(address, name);
  };
  const auto& closed = abertas.closed;
  add("A", "a1");
  const uint64_t a2 = add("A", "a2");
  add("A", "a3");
  EXPECT_EQ(closed, std::vector<std::string>{"a1"}) << "the oldest of the address";
  add("B", "b1");
  const uint64_t b2 = add("B", "b2");
  caps.remove(a2);  // logged on: counts no more
  add("C", "c1");
  EXPECT_EQ(caps.count(), 4u);
  add("C", "c2");
  EXPECT_EQ(closed, (std::vector<std::string>{"a1", "b1"})) << "B and C hold two, b1 is older than c1";
  caps.remove(b2);
  caps.remove(b2);
  caps.remove(0);
  EXPECT_EQ(caps.count(), 3u);
  EXPECT_EQ(UnsessionedConnections(0, 0).maxPerAddress(), 1u);
  const size_t quarter = UnsessionedConnections(0, 1).maxAll();
  EXPECT_GE(quarter, 64u) << "a quarter of the descriptor limit";
  EXPECT_EQ(UnsessionedConnections::defaultMaxAll(16u << 20, 256u << 10), 64u) << "16 MiB at 256 KiB each";
  EXPECT_EQ(UnsessionedConnections::defaultMaxAll(100u << 10, 256u << 10), 1u) << "at least one";
  EXPECT_EQ(UnsessionedConnections::defaultMaxAll(SIZE_MAX, 1), quarter) << "never past the descriptors";
}

// A flood from two addresses at the cap of all closes its own connections:
// a connection of a third address, and one whose key check runs, stay.
TEST(UnsessionedConnections, AFloodAtTheCapOfAllLeavesAnUninvolvedAddressIn) {
  UnsessionedConnections caps(6, 100);
  Abertas abertas{caps, {}};
  const auto add = [&](const std::string& address, const std::string& name) {
    return abertas.add(address, name);
  };
  const auto& closed = abertas.closed;
  caps.spare(add("A", "a0"));  // its check runs
  for (int i = 1; i <= 3; ++i) add("A", "a" + std::to_string(i));
  add("B", "b1");
  add("B", "b2");
  add("C", "c");
  EXPECT_EQ(closed, std::vector<std::string>{"a1"});
  for (int i = 4; i <= 23; ++i) add(i % 2 == 0 ? "A" : "B", (i % 2 == 0 ? "a" : "b") + std::to_string(i));
  EXPECT_EQ(caps.count(), 6u);
  EXPECT_EQ(std::count(closed.begin(), closed.end(), "c"), 0) << "the uninvolved address";
  EXPECT_EQ(std::count(closed.begin(), closed.end(), "a0"), 0) << "the running check";
  EXPECT_EQ(closed.size(), 21u);
}

}  // namespace
}  // namespace zyn::rpc::test
