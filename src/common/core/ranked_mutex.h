#pragma once
// Locks that know their place in the lock order. Each lock gets a level at
// construction; a thread may take a lock only while every other lock it
// holds has a lower level (entering a re-entrant lock it already holds is
// always allowed). Builds configured with ZYN_LOCK_ORDER_CHECKS (the
// default, whatever the build type) check this on every take; a take out of
// order goes to the process-wide violation handler, naming both locks. The
// default handler prints the message on stderr and aborts, so a test program
// stops at the faulty take; the server installs one that logs each pair once
// and lets the take go on (a lock order fault is a deadlock that may never
// come, and stopping the whole server for it would be worse).
//
// The held locks of a thread are kept in a thread_local list: the one piece
// of per-thread state here, checking builds only.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/core/exceptions.h"

namespace zyn {

// The CMake option ZYN_LOCK_ORDER_CHECKS defines it to 1 or 0 for every
// target; a build that does not define it checks.
#if defined(ZYN_LOCK_ORDER_CHECKS) && !ZYN_LOCK_ORDER_CHECKS
inline constexpr bool kLockOrderChecked = false;
#else
inline constexpr bool kLockOrderChecked = true;
#endif

namespace lock_order {

// A take out of order: `taken` was asked for while `held` was held (or, for
// checks that are not about levels, the change refused and what it broke).
struct Violation {
  std::string_view taken;
  std::string_view held;
  std::string message;  // names both, for a log line or stderr
};

// Called on every violation, from the thread that made it, one call at a
// time; it must not install handlers nor take a ranked lock. When it
// returns, the take goes on; when it throws, the take is refused with that
// exception and nothing is recorded (how a test looks at a violation
// without stopping).
using ViolationHandler = std::function<void(const Violation&)>;

// The default: the message on stderr, then abort().
[[noreturn]] void printAndAbort(const Violation& violation);

// Installs `handler` for the process (empty: the default) and answers the
// one it replaces.
ViolationHandler setViolationHandler(ViolationHandler handler);

// Installs a handler for its lifetime and puts the previous one back.
class ScopedViolationHandler {
 public:
  explicit ScopedViolationHandler(ViolationHandler handler)
      : previous_(setViolationHandler(std::move(handler))) {}
  ~ScopedViolationHandler() { setViolationHandler(std::move(previous_)); }
  ScopedViolationHandler(const ScopedViolationHandler&) = delete;
  ScopedViolationHandler& operator=(const ScopedViolationHandler&) = delete;

 private:
  ViolationHandler previous_;
};

// Hands `violation` to the installed handler.
void report(const Violation& violation);

// Records a take of `lock` (level `level`, name for the message) by this
// thread; with `check`, reports a violation first when a lock of the same or
// a higher level is held and `lock` itself is not.
void entering(const void* lock, int level, std::string_view name, bool check = true);
// Records the release of the latest take of `lock` by this thread.
void left(const void* lock) noexcept;
// How many takes this thread holds now (for tests).
int heldCount() noexcept;
}  // namespace lock_order

// `Mutex` with a level; meets the Lockable requirements (and the shared ones
// when `Mutex` does) and keeps every other operation of `Mutex` (a
// TCriticalSectionZYN still tells its depth). `Checked` is the build's
// choice unless a test asks for the check itself.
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

  // A reader waits for the writer as a writer does: checked as lock() is.
  void lock_shared() requires requires(Mutex& m) { m.lock_shared(); }
  {
    if constexpr (Checked) lock_order::entering(this, level_, name_);
    try {
      Mutex::lock_shared();
    } catch (...) {
      if constexpr (Checked) lock_order::left(this);
      throw;
    }
  }
  void unlock_shared() requires requires(Mutex& m) { m.unlock_shared(); }
  {
    Mutex::unlock_shared();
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
