#pragma once
// Threads for method bodies that may block (the database, an outside peer,
// a callback), which must never run on the network threads. The pool starts
// with a few threads and adds one whenever a job finds none idle, up to a
// cap; threads beyond the initial ones leave after a while without work.
//
// A job goes straight to one parked thread, which is woken alone on its own
// condition: no thread is woken to find nothing, and the woken one takes
// the pool's lock only after the submitter let it go. The thread parked last
// is woken first, so the busy ones stay warm and the others time out. Only
// when every thread up to the cap is busy does a job wait in the pool's
// queue. A thread that left is joined by the next submit (or the shutdown),
// never looked for.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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

  // Threads alive, parked or running a job; never more than the cap.
  size_t threadCount() const;

 private:
  struct Worker {
    std::condition_variable wake;
    std::function<void()> job;  // handed over by submit, under mutex_
    std::jthread thread;        // set under mutex_ before the thread takes it
    bool permanent = false;
  };
  // With mutex_ held: a thread that starts with `job` (taken only when the
  // thread could be made).
  void addWorker(std::function<void()>& job, bool permanent);
  void run(const std::shared_ptr<Worker>& self);

  const size_t maxThreads_;
  const std::chrono::milliseconds idleTimeout_;
  mutable std::mutex mutex_;
  std::condition_variable allLeft_;            // live_ reached 0 while stopping
  std::deque<std::function<void()>> jobs_;     // only while every thread is busy at the cap
  std::vector<std::shared_ptr<Worker>> idle_;  // parked, the last parked at the back
  std::vector<std::jthread> finished_;         // left their loop, not joined yet
  size_t live_ = 0;
  bool stopping_ = false;
};

// Runs its jobs one at a time, in order: the calls of one session, then the
// end of the session. A job posted runs on the pool; runIfIdle runs one on
// the calling thread when nothing of the queue runs or waits. Once the pool
// has shut down, a posted job runs on the thread that posts it, so the end
// of a session is never lost.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(BlockingPool& pool) : pool_(pool) {}
  void post(std::function<void()> job);
  // Runs `job` here and answers true when the queue is idle; jobs posted
  // meanwhile wait for it. False, and nothing run, when the queue is busy.
  template <class Job>
  bool runIfIdle(Job&& job) {
    {
      std::lock_guard lock(mutex_);
      if (running_) return false;
      running_ = true;
    }
    try {
      job();
    } catch (...) {
    }
    afterInline();
    return true;
  }

 private:
  void afterInline();
  void drain();

  BlockingPool& pool_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;  // a job runs, or a drain is on its way
};

}  // namespace zyn::rpc
