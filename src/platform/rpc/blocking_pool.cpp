/*
 * A thread pool that grows on demand. Permanent workers wait without limit; extra workers, up to
 * maxThreads, are added when queued jobs outnumber idle workers and leave after idleTimeout
 * without work. The queue, the idle and live counts, the worker list and the stopping flag are all
 * guarded by one mutex, and finished workers are joined on the next submit or by shutdown.
 * SerialQueue runs its jobs one at a time, in order, by handing a single drain job to the pool
 * whenever it goes from idle to busy.
 */
#include "platform/rpc/blocking_pool.h"

#include <algorithm>

namespace zyn::rpc {

BlockingPool::BlockingPool(size_t initialThreads, size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : maxThreads_(std::max<size_t>({maxThreads, initialThreads, 1})), idleTimeout_(idleTimeout) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < std::max<size_t>(initialThreads, 1); ++i) {
    // workers_ is a std::list, so the Worker address handed to the thread stays valid while others
    // are added or erased.
    Worker& w = workers_.emplace_back();
    // live_ is raised under the lock before the thread exists, so shutdown already waits for it.
    ++live_;
    w.thread = std::thread([this, self = &w] { run(self, true); });
  }
}

BlockingPool::~BlockingPool() { shutdown(); }

bool BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    // While the pool drains, work that a job hands on (the end of a session
    // after its last call) still runs; once the last thread left it cannot.
    if (live_ == 0) return false;
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
  }
  // Threads that have left their loop are joined here before more are added.
  reapFinished();
  jobs_.push_back(std::move(job));
  // A worker is added only when the queue is longer than the idle count, e.g. 3 jobs with 2 idle
  // and 2 of 4 live adds one.
  if (jobs_.size() > idle_ && live_ < maxThreads_) {
    Worker& w = workers_.emplace_back();
    ++live_;
    w.thread = std::thread([this, self = &w] { run(self, false); });
  }
  wake_.notify_one();
  return true;
}

void BlockingPool::run(Worker* self, bool permanent) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Counted as idle only while waiting, which is what submit compares the queue with.
    ++idle_;
    bool timedOut = false;
    if (permanent) {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    } else {
      timedOut = !wake_.wait_for(lock, idleTimeout_, [&] { return stopping_ || !jobs_.empty(); });
    }
    --idle_;
    // Queued jobs are still taken while stopping; a worker leaves only with the queue empty.
    if (jobs_.empty() && (stopping_ || timedOut)) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      // Exceptions are swallowed so a throwing job does not end the worker.
      job();
    } catch (...) {
    }
    job = nullptr;  // whatever the job held goes before the lock is retaken
    lock.lock();
  }
  --live_;
  self->finished = true;
  if (live_ == 0) allLeft_.notify_all();
}

void BlockingPool::reapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool BlockingPool::shutdown(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  // A second call after a completed shutdown answers true at once.
  if (stopping_ && workers_.empty()) return true;
  stopping_ = true;
  wake_.notify_all();
  // Workers finish the queued jobs first, including what those jobs submit.
  const auto allGone = [&] { return live_ == 0; };
  if (deadline) {
    // On the deadline this answers false and leaves the workers running and listed, so a later
    // call can wait again.
    if (!allLeft_.wait_until(lock, *deadline, allGone)) return false;
  } else {
    allLeft_.wait(lock, allGone);
  }
  std::list<Worker> workers = std::move(workers_);
  workers_.clear();
  lock.unlock();
  for (Worker& w : workers) w.thread.join();  // each has left its loop
  return true;
}

size_t BlockingPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return live_;
}

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ++inFlight_;
    if (running_) return;
    running_ = true;
  }
  // The drain job holds a shared pointer, keeping the queue alive until it ends; when the pool
  // refuses it, drain runs on the caller's thread.
  if (!pool_.submit([self = shared_from_this()] { self->drain(); })) drain();
}

void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  while (!jobs_.empty()) {
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    lock.lock();
    // Lowered only after the job ends, so pending() includes the running job.
    --inFlight_;
  }
  // Cleared under the lock with the queue empty, so a concurrent post either finds its job drained
  // here or schedules a new drain.
  running_ = false;
}

size_t SerialQueue::pending() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

}  // namespace zyn::rpc
