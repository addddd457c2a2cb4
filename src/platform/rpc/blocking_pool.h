#pragma once
// Threads for method bodies, which block (database, callbacks, locks) and so
// must never run on the network threads. The pool starts with a few threads
// and adds one whenever a job would otherwise wait, up to a cap; threads
// beyond the initial ones leave after a while without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zyn::rpc {

class BlockingPool {
 public:
  BlockingPool(size_t initialThreads, size_t maxThreads,
               std::chrono::milliseconds idleTimeout = std::chrono::seconds(60));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Jobs must not throw; an exception that escapes one is dropped. False
  // when the pool has shut down and the job was not taken.
  bool submit(std::function<void()> job);
  // Runs what is queued (and what those jobs submit), then joins every
  // thread. Submits after the last thread left are dropped. With a deadline
  // it waits at most until then and answers false when jobs still run; it
  // may be called again (a later deadline, or none).
  bool shutdown(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

  size_t threadCount() const;

 private:
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  void run(Worker* self, bool permanent);
  void reapFinished();  // with mutex_ held

  const size_t maxThreads_;
  const std::chrono::milliseconds idleTimeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable allLeft_;  // live_ reached 0 while stopping
  std::deque<std::function<void()>> jobs_;
  std::list<Worker> workers_;
  size_t idle_ = 0;
  size_t live_ = 0;
  bool stopping_ = false;
};

// Runs its jobs one at a time, in order, on the pool: the calls of one
// session, then the end of the session. Once the pool has shut down, a job
// runs on the thread that posts it, so the end of a session is never lost.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(BlockingPool& pool) : pool_(pool) {}
  void post(std::function<void()> job);
  // Jobs waiting, the running one included.
  size_t pending() const;

 private:
  void drain();

  BlockingPool& pool_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
  size_t inFlight_ = 0;
};

}  // namespace zyn::rpc
