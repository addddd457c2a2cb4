#pragma once
// Locks that know their place in the lock order. Each lock gets a level at
// construction; a thread may take a lock only while every other lock it
// holds has a lower level (entering a re-entrant lock it already holds is
// always allowed). Debug builds check this on every take and raise
// ELockOrder on a take out of order, naming both locks; release builds keep
// the levels and skip the check.
//
// The held locks of a thread are kept in a thread_local list: the one piece
// of per-thread state here, debug builds only.

#include <chrono>
#include <string_view>
#include <utility>

#include "common/core/exceptions.h"

namespace zyn {

ZYN_DECLARE_EXCEPTION(ELockOrder, Exception);

#ifdef NDEBUG
inline constexpr bool kLockOrderChecked = false;
#else
inline constexpr bool kLockOrderChecked = true;
#endif

namespace lock_order {
// Records a take of `lock` (level `level`, name for the message) by this
// thread; with `check`, raises ELockOrder, recording nothing, when a lock of
// the same or a higher level is held and `lock` itself is not.
void entering(const void* lock, int level, std::string_view name, bool check = true);
// Records the release of the latest take of `lock` by this thread.
void left(const void* lock) noexcept;
// How many takes this thread holds now (for tests).
int heldCount() noexcept;
}  // namespace lock_order

// `Mutex` with a level; meets the Lockable requirements and keeps every other
// operation of `Mutex` (a TCriticalSectionZYN still tells its depth).
// `Checked` is the build's choice unless a test asks for the check itself.
template <class Mutex, bool Checked = kLockOrderChecked>
class BasicRankedMutex : public Mutex {
 public:
  BasicRankedMutex(int level, std::string_view name) : level_(level), name_(name) {}
  BasicRankedMutex(const BasicRankedMutex&) = delete;
  BasicRankedMutex& operator=(const BasicRankedMutex&) = delete;

  void lock() {
    if constexpr (Checked) lock_order::entering(this, level_, name_);
    try {
      Mutex::lock();
    } catch (...) {
      if constexpr (Checked) lock_order::left(this);
      throw;
    }
  }
  bool try_lock() {
    // A try never waits, so it cannot deadlock and is taken in any order;
    // it is recorded all the same, so that what is taken under it is checked.
    if constexpr (Checked) lock_order::entering(this, level_, name_, false);
    if (Mutex::try_lock()) return true;
    if constexpr (Checked) lock_order::left(this);
    return false;
  }
  // A bounded wait is a wait: checked as lock() is.
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& limit) {
    if constexpr (Checked) lock_order::entering(this, level_, name_);
    if (Mutex::try_lock_for(limit)) return true;
    if constexpr (Checked) lock_order::left(this);
    return false;
  }
  void unlock() {
    Mutex::unlock();
    if constexpr (Checked) lock_order::left(this);
  }

  int level() const { return level_; }
  std::string_view name() const { return name_; }

 private:
  int level_;
  std::string_view name_;  // a literal of the owner
};

template <class Mutex>
using RankedMutex = BasicRankedMutex<Mutex>;

}  // namespace zyn
