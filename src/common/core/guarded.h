#pragma once
// A value and the ranked lock that guards it, declared together: the value
// is reached only through a view that holds the lock, so which lock guards
// which value is written in the type, not in a comment.
//
//   Guarded<Contadores, std::recursive_mutex> sessao{nivel::kMutexSessao, "FMutexSessao"};
//
//   auto v = sessao.lock();          // holds the lock until `v` goes
//   v->FSessaoSaida = 1;
//   const int32_t n = sessao.read()->FSessaoSaida;  // shared when the lock has readers
//   sessao.with([](Contadores& c) { ++c.FID_Terminal; });
//
// `Mutex` is any lock the owners use (std::mutex, std::recursive_mutex,
// TCriticalSectionZYN, std::shared_mutex); it is wrapped in RankedMutex, so
// every take is checked against the lock order. A view must not outlive the
// statement or scope that needs it: what it points to is guarded only while
// it lives.

#include <concepts>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/core/ranked_mutex.h"

namespace zyn {

template <class T, class Mutex>
class Guarded {
 public:
  using Lock = RankedMutex<Mutex>;

  // The value reached through a held lock; movable, not copyable.
  template <class Value, class Hold>
  class View {
   public:
    View(Hold hold, Value& value) : hold_(std::move(hold)), value_(&value) {}
    Value* operator->() const { return value_; }
    Value& operator*() const { return *value_; }

   private:
    Hold hold_;
    Value* value_;
  };

  static constexpr bool kReaders = requires(Mutex & m) { m.lock_shared(); };
  using Locked = View<T, std::unique_lock<Lock>>;
  using ReadLocked =
      View<const T, std::conditional_t<kReaders, std::shared_lock<Lock>, std::unique_lock<Lock>>>;

  template <class... Args>
  Guarded(int level, std::string_view name, Args&&... args)
      : lock_(level, name), value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(std::unique_lock<Lock>(lock_), value_); }
  // Read-only; other readers share the lock when `Mutex` allows it.
  ReadLocked read() const {
    if constexpr (kReaders)
      return ReadLocked(std::shared_lock<Lock>(lock_), value_);
    else
      return ReadLocked(std::unique_lock<Lock>(lock_), value_);
  }

  // Runs `f` on the value under the lock and answers its result by value
  // (a reference into the value would outlive the lock).
  template <class F>
  auto with(F&& f) {
    auto v = lock();
    return std::invoke(std::forward<F>(f), *v);
  }
  template <class F>
  auto with(F&& f) const {
    auto v = read();
    return std::invoke(std::forward<F>(f), *v);
  }

  // The lock alone, for a holder whose hold spans more than this value (the
  // paired enter and leave calls of a section, a probe with try_lock). The
  // value stays reachable only through lock(), read() and with(); a view
  // taken while the holder holds a re-entrant lock enters it again.
  Lock& mutex() const { return lock_; }

 private:
  mutable Lock lock_;
  T value_;
};

}  // namespace zyn
