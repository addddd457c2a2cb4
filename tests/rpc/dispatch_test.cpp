// Which thread runs a call: a call declared non-blocking answers on its
// connection's own thread when nothing of its session runs or waits, a call
// that may block holds a pool thread of its own, and the pool never grows
// past its cap.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "rpc/blocking_pool.h"
#include "rpc_fixture.h"
#include "support/wait.h"

namespace zyn::rpc::test {
namespace {

// Counts the entries of /proc/self/task, one per thread of this process, so tests can bound how
// many threads the pool added on top of those already running.
size_t processThreads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A gate the test opens; every wait on it is bounded, so a failing test ends.
class Gate {
 public:
  // Marks the caller inside and wakes waitInside before waiting for open. After 30 seconds it
  // returns even while closed. inside_ is never lowered, so it counts every entry made.
  void enter() {
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
  }
  // The gate stays open, so every later enter returns at once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True once at least count callers have entered; false if that takes more than 30 seconds.
  bool waitInside(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ >= count; });
  }
  int inside() const {
    std::lock_guard lock(mutex_);
    return inside_;
  }

 private:
  // Mutable so that the const inside() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

using DispatchTest = RpcFixture;

// Conta and Soma are declared nonBlocking in registerEcho, so they answer on their connection's
// thread. This holds even while 64 Bloqueia calls hold all 64 pool threads, for 16 TCP sessions
// and one HTTP session.
TEST_F(DispatchTest, SixtyFourBlockedCallsStallNoOtherSession) {
  constexpr int kBlocked = 64;
  constexpr int kOthers = 16;
  ServerOptions options = localOptions();
  options.poolMaxThreads = kBlocked;  // the blocked calls end up holding every pool thread
  start(options);

  // The other sessions are open and have their TEcho before the pool fills.
  std::vector<std::unique_ptr<RpcClient>> others;
  // Each first Conta creates that session's TEcho, so it answers 1. The later rounds 2 to 4 then
  // prove each session kept its own instance.
  for (int i = 0; i < kOthers; ++i) {
    others.push_back(connect());
    ASSERT_EQ(text(others.back()->call("TEcho", "Conta", {})), "[1]");
  }
  const HttpReply web = curl({"-u", kCredentials, url("TEcho/Conta")});
  ASSERT_EQ(web.body, R"({"result":[1]})");

  std::vector<std::unique_ptr<RpcClient>> blockedClients;
  for (int i = 0; i < kBlocked; ++i) blockedClients.push_back(connect());
  std::vector<std::string> answers(kBlocked);
  std::atomic<int> returned{0};
  std::vector<std::thread> blocked;
  for (int i = 0; i < kBlocked; ++i) {
    blocked.emplace_back([&, i] {
      try {
        answers[i] = text(blockedClients[i]->call("TEcho", "Bloqueia", {}));
      } catch (const std::exception& e) {
        answers[i] = e.what();
      }
      ++returned;
    });
  }
  // All 64 calls are inside EchoProbe::block, so every pool thread is held from here on.
  ASSERT_TRUE(probe_.waitBlocked(kBlocked));

  for (int round = 2; round <= 4; ++round) {
    for (auto& other : others)
      EXPECT_EQ(text(other->call("TEcho", "Conta", {})), "[" + std::to_string(round) + "]");
  }
  for (auto& other : others) EXPECT_EQ(text(other->call("TEcho", "Soma", {json("40"), json("2")})), "[42]");
  const HttpReply again = curl({"-H", "Pragma: dssession=" + web.token(), url("TEcho/Conta")});
  EXPECT_EQ(again.body, R"({"result":[2]})");
  // returned is still 0, so none of the blocked calls ended before the other sessions answered.
  EXPECT_EQ(returned, 0) << "the other sessions answered while every blocked call held its thread";

  // block returns blocked_, which is 64 by now, so every released call answers "[64]".
  probe_.release();
  for (auto& t : blocked) t.join();
  for (const std::string& a : answers) EXPECT_EQ(a, "[64]");
}

TEST_F(DispatchTest, TheStopEndsEverySessionWhereverItsCallsRan) {
  constexpr int kBusy = 8;
  ServerOptions options = localOptions();
  // Stopping calls cancelRunningCalls, which releases the probe so the held Bloqueia can return
  // within the 100 ms grace.
  options.stopGrace = std::chrono::milliseconds(100);
  options.cancelRunningCalls = [&] { probe_.release(); };
  start(options);

  auto blockedClient = connect();
  std::thread blocked([&] {
    try {
      blockedClient->call("TEcho", "Bloqueia", {});
    } catch (const std::exception&) {
      // the connection closes with the stop
    }
  });
  std::vector<std::unique_ptr<RpcClient>> busy;
  for (int i = 0; i < kBusy; ++i) {
    busy.push_back(connect());
    // With this first call the instance exists, so with the blocked client's instance there are
    // kBusy + 1 instances to destroy at the stop.
    ASSERT_EQ(text(busy.back()->call("TEcho", "Conta", {})), "[1]");  // its instance exists
  }
  std::mutex mutex;
  std::condition_variable changed;
  int answered = 0;
  std::vector<std::thread> callers;
  for (auto& client : busy) {
    callers.emplace_back([&, c = client.get()] {
      try {
        // Each caller loops until the stop closes its connection and the call throws.
        for (;;) {
          c->call("TEcho", "Conta", {});
          std::lock_guard lock(mutex);
          ++answered;
          changed.notify_all();
        }
      } catch (const std::exception&) {
        // the connection closes with the stop
      }
    });
  }
  ASSERT_TRUE(probe_.waitBlocked(1));
  {
    std::unique_lock lock(mutex);
    // Waiting for 80 answers makes sure the stop arrives while calls are running on every
    // connection.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return answered >= 10 * kBusy; }));
  }
  server_->stop();
  blocked.join();
  for (auto& t : callers) t.join();
  // Eight busy sessions plus the blocked one give 9 session ends, and 9 instances each created and
  // destroyed once.
  EXPECT_EQ(hooks_.disconnects, kBusy + 1) << "every session's end ran after its last call";
  EXPECT_EQ(probe_.createdCount(), kBusy + 1);
  EXPECT_EQ(probe_.destroyedCount(), kBusy + 1);
}

TEST_F(DispatchTest, TwoHundredSessionsClosingAtOnceStayWithinThePoolsCap) {
  constexpr int kSessions = 200;
  constexpr int kCap = 8;
  // The ends wait until the pool is full of them; each counts the threads.
  Gate gate;
  std::atomic<size_t> mostThreads{0};
  // Records the highest thread count seen: compare_exchange_weak reloads seen when it fails, and
  // the loop ends once the stored peak is at least now. Each end then waits at the gate, holding
  // its thread.
  hooks_.disconnect = [&](SessionContext&) {
    size_t now = processThreads();
    for (size_t seen = mostThreads; now > seen && !mostThreads.compare_exchange_weak(seen, now);) {
    }
    gate.enter();
  };
  ServerOptions options = localOptions();
  options.poolMaxThreads = kCap;
  start(options);
  std::vector<std::unique_ptr<RpcClient>> clients;
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(connect());
    ASSERT_EQ(text(clients.back()->call("TEcho", "Conta", {})), "[1]");
  }
  // The baseline counts the 200 connections' threads too, so the check below bounds only the
  // threads the pool added.
  const size_t before = processThreads();
  for (auto& c : clients) c->close();
  // Eight ends inside the gate hold every pool thread; the other 192 wait until the gate opens.
  ASSERT_TRUE(gate.waitInside(kCap));
  gate.open();
  ASSERT_TRUE(probe_.waitDestroyed(kSessions));
  // Every one of the 200 ends entered the gate once, after the first eight were let through.
  EXPECT_EQ(gate.inside(), kSessions);
  EXPECT_LE(mostThreads.load(), before + kCap)
      << "the pool had at most its cap of threads before the ends too";
  server_->stop();
  EXPECT_EQ(hooks_.disconnects, kSessions);
}

TEST(NonBlockingRegistration, RefusesWhatCouldBlockOrNothingToMark) {
  EchoProbe probe;
  ClassRegistry registry;
  registerEcho(registry, probe);
  EXPECT_TRUE(registry.findMethod("TEcho.Soma")->nonBlocking);
  EXPECT_FALSE(registry.findMethod("TEcho.Bloqueia")->nonBlocking) << "a method may block unless declared";
  EXPECT_TRUE(registry.findMethod("TEchoDerivado.Soma")->nonBlocking) << "inherited with its declaration";
  EXPECT_TRUE(registry.findMethod("DSAdmin.DescribeMethod")->nonBlocking);

  ClassRegistry other;
  auto definition = other.add<TEcho>("TEcho", [&probe] { return std::make_unique<TEcho>(probe); });
  // nonBlocking marks the last method added, so with no method yet it throws logic_error.
  EXPECT_THROW(definition.nonBlocking(), std::logic_error) << "no method to mark yet";
  definition.method("Pergunta", &TEcho::Pergunta, {"resposta", "texto"});
  // Pergunta takes a Callback, and a method that calls back into the client may not be marked.
  EXPECT_THROW(definition.nonBlocking(), std::logic_error) << "a callback waits for the client";
}

// The pool on its own: what runs in the server's sessions, without sockets.
TEST(BlockingPool, ManyQueuesWaitingTogetherKeepTheCapAndTheirOrder) {
  constexpr int kQueues = 200;
  constexpr size_t kCap = 8;
  // Each of the 200 queues posts a job that waits at the gate, then three steps. The pool may grow
  // to 8 threads only.
  BlockingPool pool(2, kCap);
  // Threads not owned by the pool, so that the bound below counts only the pool's threads.
  const size_t others = processThreads() - pool.threadCount();
  Gate gate;
  std::mutex mutex;
  std::vector<std::vector<int>> ran(kQueues);
  std::vector<std::shared_ptr<SerialQueue>> queues;
  for (int q = 0; q < kQueues; ++q) {
    queues.push_back(std::make_shared<SerialQueue>(pool));
    queues.back()->post([&] { gate.enter(); });
    for (int step = 0; step < 3; ++step)
      queues.back()->post([&, q, step] {
        std::lock_guard lock(mutex);
        ran[q].push_back(step);
      });
  }
  // Eight gate jobs running means the pool is at its cap; the other queues' first jobs are
  // waiting.
  ASSERT_TRUE(gate.waitInside(static_cast<int>(kCap)));
  EXPECT_EQ(pool.threadCount(), kCap);
  EXPECT_LE(processThreads(), others + kCap);
  // runIfIdle refuses while the queue has work waiting and runs nothing.
  EXPECT_FALSE(queues[0]->runIfIdle([] {})) << "a queue with work waiting runs nothing inline";
  gate.open();
  // shutdown answers true when all jobs have ended before the deadline.
  EXPECT_TRUE(pool.shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(gate.inside(), kQueues);
  // Each queue ran its three steps in posting order, after its own gate job.
  for (const auto& steps : ran) EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
}

// runIfIdle runs the job on the caller's thread. A job posted meanwhile waits for the inline job
// to end before it runs, and shutdown waits for it.
TEST(BlockingPool, AnInlineJobKeepsItsPlaceInTheQueue) {
  BlockingPool pool(1, 4);
  auto queue = std::make_shared<SerialQueue>(pool);
  std::mutex mutex;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  };
  EXPECT_TRUE(queue->runIfIdle([&] {
    note("inline");
    queue->post([&] { note("posted meanwhile"); });
    note("inline ends");
  }));
  EXPECT_TRUE(pool.shutdown());
  EXPECT_EQ(order, (std::vector<std::string>{"inline", "inline ends", "posted meanwhile"}));
}

TEST(BlockingPool, TheStopWaitsNoLongerThanItsDeadline) {
  BlockingPool pool(1, 4);
  Gate gate;
  // Four jobs held at the gate grow the pool to its cap of four threads.
  for (int i = 0; i < 4; ++i) pool.submit([&] { gate.enter(); });
  ASSERT_TRUE(gate.waitInside(4));
  EXPECT_EQ(pool.threadCount(), 4u);
  // The 10 ms deadline passes while the gate is shut, so shutdown answers false.
  EXPECT_FALSE(pool.shutdown(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)))
      << "jobs still run at the deadline";
  gate.open();
  // With no deadline, shutdown waits for every job to end, and then no thread is left.
  EXPECT_TRUE(pool.shutdown());
  EXPECT_EQ(pool.threadCount(), 0u);
  EXPECT_FALSE(pool.submit([] {})) << "nothing runs once the last thread left";
}

TEST(BlockingPool, ThreadsBeyondTheFirstLeaveAfterTheirIdleTime) {
  // With an idle time of 1 ms, the threads beyond the first leave soon after the gate opens.
  BlockingPool pool(1, 4, std::chrono::milliseconds(1));
  Gate gate;
  for (int i = 0; i < 4; ++i) pool.submit([&] { gate.enter(); });
  ASSERT_TRUE(gate.waitInside(4));
  gate.open();
  ASSERT_TRUE(
      zyn::test::waitUntil([&] { return pool.threadCount() <= 1; }, "the three extra threads to time out"));
  EXPECT_EQ(pool.threadCount(), 1u) << "the first thread stays";
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) pool.submit([&] { ++ran; });
  EXPECT_TRUE(pool.shutdown());
  EXPECT_EQ(ran, 4) << "the pool grows again when work comes";
}

}  // namespace
}  // namespace zyn::rpc::test
