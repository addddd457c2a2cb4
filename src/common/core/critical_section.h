#pragma once
// A re-entrant lock that can tell how deep its owner has entered it, as the
// global key-allocation section is asked before its shared connection is
// handed out.

#include <atomic>
#include <mutex>
#include <thread>

namespace zyn {

// Meets the standard Lockable requirements, so std::lock_guard,
// std::unique_lock and std::scoped_lock hold it.
class TCriticalSectionZYN {
 public:
  TCriticalSectionZYN() = default;
  TCriticalSectionZYN(const TCriticalSectionZYN&) = delete;
  TCriticalSectionZYN& operator=(const TCriticalSectionZYN&) = delete;

  void lock();
  bool try_lock();
  void unlock();  // only by the thread that holds it

  // How many times the owning thread has entered without leaving; 0 while the
  // section is free. Any thread may ask; another thread's answer may be stale
  // by the time it is read, never torn.
  int GetRecursionCount() const { return count_.load(std::memory_order_acquire); }
  // Whether the calling thread is the one holding the section.
  bool heldByCurrentThread() const {
    return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

 private:
  void entered();

  std::recursive_mutex mutex_;
  // Written only by the holder while it holds the mutex; atomic so that other
  // threads may read them at any time.
  std::atomic<int> count_{0};
  std::atomic<std::thread::id> owner_{};
};

}  // namespace zyn
