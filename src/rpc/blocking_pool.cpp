#include "rpc/blocking_pool.h"

#include <algorithm>
#include <system_error>

namespace zyn::rpc {
namespace {

// Runs the job with the lock released. A job's exception stops neither the
// thread nor the queue, and whatever the job held goes before the lock is
// retaken.
void runUnlocked(std::unique_lock<std::mutex>& lock, std::function<void()>& job) {
  lock.unlock();
  try {
    job();
  } catch (...) {
  }
  job = nullptr;
  lock.lock();
}

}  // namespace

BlockingPool::BlockingPool(size_t initialThreads, size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : maxThreads_(std::max<size_t>({maxThreads, initialThreads, 1})), idleTimeout_(idleTimeout) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < std::max<size_t>(initialThreads, 1); ++i) {
    std::function<void()> none;
    addWorker(none, true);
  }
}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::addWorker(std::function<void()>& job, bool permanent) {
  auto worker = std::make_shared<Worker>();
  worker->permanent = permanent;
  // The thread waits for mutex_, held here, before it reads its job and its
  // handle; the job is taken only once the thread exists.
  worker->thread = std::jthread([this, worker] { run(worker); });
  worker->job = std::move(job);
  ++live_;
}

bool BlockingPool::submit(std::function<void()> job) {
  std::shared_ptr<Worker> woken;
  {
    std::lock_guard lock(mutex_);
    // While the pool drains, work that a job hands on (the end of a session
    // after its last call) still runs; once the last thread left it cannot.
    if (stopping_ && live_ == 0) return false;
    if (!idle_.empty()) {
      woken = std::move(idle_.back());
      idle_.pop_back();
      woken->job = std::move(job);
    } else if (!stopping_ && live_ < maxThreads_) {
      try {
        addWorker(job, false);
        return true;
      } catch (const std::system_error&) {
        // No thread to be had: the job waits for a busy one, or the caller
        // learns that nothing will run it.
        if (live_ == 0) throw;
      }
      jobs_.push_back(std::move(job));
    } else {
      jobs_.push_back(std::move(job));
    }
  }
  // Outside the lock, so the woken thread does not wait for it; the worker
  // is kept alive by `woken` even if it already found its job.
  if (woken) woken->wake.notify_one();
  return true;
}

void BlockingPool::run(const std::shared_ptr<Worker>& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::function<void()> job = std::move(self->job);
    self->job = nullptr;
    if (!job && !jobs_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (!job) {
      if (stopping_) break;
      idle_.push_back(self);
      const auto handed = [&] { return self->job != nullptr || stopping_; };
      bool woke = true;
      if (self->permanent) {
        self->wake.wait(lock, handed);
      } else {
        woke = self->wake.wait_for(lock, idleTimeout_, handed);
      }
      if (self->job) continue;  // submit took it off the idle list
      std::erase(idle_, self);
      if (!woke) break;  // idle for too long
      continue;          // stopping: what is queued still runs
    }
    runUnlocked(lock, job);
  }
  // The thread that left before this one is joined here, so at most one
  // thread that left waits for its join.
  std::vector<std::jthread> earlier = std::move(finished_);
  finished_.clear();
  finished_.push_back(std::move(self->thread));
  if (--live_ == 0) allLeft_.notify_all();
  lock.unlock();
  for (std::jthread& t : earlier) t.join();
}

bool BlockingPool::shutdown(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (const auto& worker : idle_) worker->wake.notify_one();
  // Workers finish the queued jobs first, including what those jobs submit.
  const auto allGone = [&] { return live_ == 0; };
  if (deadline) {
    if (!allLeft_.wait_until(lock, *deadline, allGone)) return false;
  } else {
    allLeft_.wait(lock, allGone);
  }
  std::vector<std::jthread> left = std::move(finished_);
  finished_.clear();
  lock.unlock();
  for (std::jthread& t : left) t.join();  // each has left its loop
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
    if (running_) return;
    running_ = true;
  }
  if (!pool_.submit([self = shared_from_this()] { self->drain(); })) drain();
}

void SerialQueue::afterInline() {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) {
      running_ = false;
      return;
    }
  }
  // Posted while the inline job ran: they go on in order, on the pool.
  if (!pool_.submit([self = shared_from_this()] { self->drain(); })) drain();
}

void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  while (!jobs_.empty()) {
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    runUnlocked(lock, job);
  }
  running_ = false;
}

}  // namespace zyn::rpc
