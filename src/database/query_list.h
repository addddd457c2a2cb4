#pragma once
// The queries bound to a connection. The connection walks the list when it
// commits, rolls back or closes (each query lets go of what it holds), and a
// query joins the list when it is made and leaves it when it is freed. A
// connection shared between threads (the global key-allocation section's)
// is guarded by that section alone, so a query made or freed outside it
// changes the list under a walk of another thread: a reallocation there
// reads freed memory.
//
// Wherever lock-order checks are on (kLockOrderChecked, or `Checked` for a
// test), the list records who walks it and a change from any other thread
// during a walk is reported as a lock-order violation naming the change and
// the walk (lock_order::report: a test program stops there; the server logs
// it and the change goes on). A change from the walking thread itself is not
// this check's concern.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/core/ranked_mutex.h"

namespace zyn {

template <class T, bool Checked = kLockOrderChecked>
class BasicQueryList {
 public:
  // `change` and `walk` name the call for the check's message; literals.
  void add(T* item, std::string_view change) {
    if constexpr (Checked) checkChange(change);
    items_.push_back(item);
  }
  void remove(T* item, std::string_view change) {
    if constexpr (Checked) checkChange(change);
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  }
  template <class F>
  void forEach(std::string_view walk, F&& f) {
    Walk recorded(*this, walk);
    for (T* item : items_) f(item);
  }
  size_t size() const { return items_.size(); }

 private:
  class Walk {
   public:
    Walk(BasicQueryList& list, std::string_view call) : list_(list) {
      if constexpr (Checked) {
        std::lock_guard lock(list_.mutex_);
        list_.walks_.emplace_back(std::this_thread::get_id(), call);
      }
    }
    ~Walk() {
      if constexpr (Checked) {
        std::lock_guard lock(list_.mutex_);
        const auto mine = std::find_if(list_.walks_.rbegin(), list_.walks_.rend(),
                                       [](const auto& w) { return w.first == std::this_thread::get_id(); });
        if (mine != list_.walks_.rend()) list_.walks_.erase(std::next(mine).base());
      }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

   private:
    BasicQueryList& list_;
  };

  void checkChange(std::string_view change) {
    std::lock_guard lock(mutex_);
    for (const auto& [thread, walk] : walks_) {
      if (thread == std::this_thread::get_id()) continue;
      lock_order::report({change, walk,
                          "Ordem de travas violada: a lista de consultas da conexão mudou (" +
                              std::string(change) + ") em outra thread durante " + std::string(walk) + "."});
      return;
    }
  }

  std::vector<T*> items_;
  // The walks under way, with their threads; Checked only.
  std::mutex mutex_;
  std::vector<std::pair<std::thread::id, std::string_view>> walks_;
};

}  // namespace zyn
