#include "common/core/byte_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zyn {

bool ByteBudget::take(size_t bytes, size_t held) {
  size_t used = used_.load();
  for (;;) {
    const bool fits = used <= limit_ && bytes <= limit_ - used;
    if (!fits && used != held) return false;
    if (used_.compare_exchange_weak(used, used + bytes)) {
      noteUsed(used + bytes);
      return true;
    }
  }
}

void ByteBudget::force(size_t bytes) { noteUsed(used_.fetch_add(bytes) + bytes); }

void ByteBudget::noteUsed(size_t used) {
  size_t peak = peak_.load();
  while (used > peak && !peak_.compare_exchange_weak(peak, used)) {
  }
}

void ByteBudget::give(size_t bytes) {
  used_.fetch_sub(bytes);
  // A reader counts itself before it looks at the budget: either it sees
  // these bytes gone, or this sees it waiting.
  if (readerCount_.load() > 0) wakeReaders();
}

uint64_t ByteBudget::waitForRoom(size_t want, uintptr_t owner, bool begun, std::function<void()> wake) {
  std::lock_guard lock(readersMutex_);
  ++readerCount_;
  if (!full() || (begun && takeOverdraft(owner))) {
    --readerCount_;
    return 0;
  }
  readers_.push_back(Reader{++lastTicket_, want, owner, begun, std::move(wake)});
  return lastTicket_;
}

bool ByteBudget::cancelWait(uint64_t ticket) {
  if (ticket == 0) return false;
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard lock(readersMutex_);
  auto it =
      std::find_if(readers_.begin(), readers_.end(), [&](const Reader& r) { return r.ticket == ticket; });
  if (it == readers_.end()) return false;
  dropped = std::move(it->wake);
  readers_.erase(it);
  --readerCount_;
  return true;
}

void ByteBudget::wakeReaders() {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(readersMutex_);
    // A reader reads whenever the budget is not full; each one woken is
    // counted as if it had read already.
    size_t used = used_.load();
    while (!readers_.empty() && used < limit_) {
      used += readers_.front().want;
      woken.push_back(std::move(readers_.front().wake));
      readers_.pop_front();
      --readerCount_;
    }
    // Still full: a free overdraft goes to the first message begun, handed
    // to its reader now so that its turn is its own. Woken, a reader
    // between messages would find no room and wait again, and the message
    // behind it would never end.
    if (!readers_.empty() && overdraft_.load() == 0) {
      const auto begun =
          std::find_if(readers_.begin(), readers_.end(), [](const Reader& r) { return r.begun; });
      uintptr_t expected = 0;
      if (begun != readers_.end() && overdraft_.compare_exchange_strong(expected, begun->owner)) {
        woken.push_back(std::move(begun->wake));
        readers_.erase(begun);
        --readerCount_;
      }
    }
  }
  for (auto& wake : woken) wake();
}

bool ByteBudget::takeOverdraft(uintptr_t owner) {
  uintptr_t expected = 0;
  return overdraft_.compare_exchange_strong(expected, owner) || expected == owner;
}

void ByteBudget::giveOverdraft(uintptr_t owner) {
  // Every read that ends a frame asks: a plain load keeps the shared line
  // unwritten when the overdraft is not this owner's, as it almost never is.
  if (overdraft_.load(std::memory_order_relaxed) != owner) return;
  uintptr_t expected = owner;
  if (overdraft_.compare_exchange_strong(expected, 0) && readerCount_.load() > 0) wakeReaders();
}

ByteBudget::LiveTree& ByteBudget::LiveTree::operator=(LiveTree&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = std::exchange(other.budget_, nullptr);
  }
  return *this;
}

void ByteBudget::LiveTree::reset() {
  if (auto* budget = std::exchange(budget_, nullptr)) budget->treeEnded();
}

void ByteBudget::treeEnded() {
  --liveTrees_;
  ++treesEnded_;
  // A waiter counts itself in line before it looks at the counts: either
  // it sees this end, or this sees it in line and wakes it under the lock
  // (which it holds until it waits).
  if (treesWaiting_.load() == 0) return;
  std::lock_guard lock(treesMutex_);
  treesChanged_.notify_all();
}

ByteBudget::LiveTree ByteBudget::inTurn(const std::function<bool(bool force)>& attempt,
                                        std::chrono::milliseconds wait, const std::function<bool()>& gone) {
  // The tree counts as live while it is built, outside the lock (counted
  // before the lock is let go, so that the next in line does not take the
  // line for empty of trees); one whose building throws has ended.
  std::unique_lock lock(treesMutex_, std::defer_lock);
  const auto build = [&](bool force) {
    ++liveTrees_;
    if (lock.owns_lock()) lock.unlock();
    try {
      return attempt(force);
    } catch (...) {
      treeEnded();
      throw;
    }
  };
  // A call that finds no line tries at once; one that finds a line waits
  // behind it.
  const bool first = treesWaiting_.load() == 0;
  if (first && build(false)) return LiveTree(this);
  lock.lock();
  if (first) {
    --liveTrees_;
    treesChanged_.notify_all();
  }
  const uint64_t me = ++lastTreeTicket_;
  treeLine_.push_back(me);
  treesWaiting_ = treeLine_.size();
  uint64_t seen = treesEnded_;
  // The wait runs while the line stands still: each tree that ends moves
  // it, and starts the wait again, so a line that a loaded server works
  // through slowly refuses no one; only trees that hold the budget and do
  // not end (calls that run long) make a waiting call give up.
  uint64_t moved = seen;
  auto deadline = std::chrono::steady_clock::now() + wait;
  const auto leave = [&] {
    treeLine_.erase(std::find(treeLine_.begin(), treeLine_.end(), me));
    treesWaiting_ = treeLine_.size();
    treesChanged_.notify_all();
  };
  for (;;) {
    if (treeLine_.front() == me && (liveTrees_ == 0 || treesEnded_ != seen)) {
      const bool force = liveTrees_ == 0;
      seen = treesEnded_;
      treeLine_.pop_front();
      treesWaiting_ = treeLine_.size();
      const bool built = build(force);
      lock.lock();
      if (built) {
        treesChanged_.notify_all();
        return LiveTree(this);
      }
      --liveTrees_;
      treeLine_.push_front(me);  // keeps its place
      treesWaiting_ = treeLine_.size();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (treesEnded_ != moved) {
      moved = treesEnded_;
      deadline = now + wait;
    }
    if (now >= deadline || (gone && gone())) {
      leave();
      return LiveTree();
    }
    // `gone` is looked at now and then: nothing wakes the line for it.
    treesChanged_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(250)));
  }
}

ByteHold::ByteHold(ByteHold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      forced_(std::exchange(other.forced_, false)) {}

ByteHold& ByteHold::operator=(ByteHold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    forced_ = std::exchange(other.forced_, false);
  }
  return *this;
}

bool ByteHold::grow(size_t bytes) {
  if (forced_) {
    force(bytes);
    return true;
  }
  if (budget_ != nullptr && !budget_->take(bytes, bytes_)) return false;
  bytes_ += bytes;
  return true;
}

void ByteHold::force(size_t bytes) {
  if (bytes == 0) return;
  if (budget_ != nullptr) budget_->force(bytes);
  bytes_ += bytes;
}

void ByteHold::shrink(size_t bytes) {
  bytes = std::min(bytes, bytes_);
  if (bytes == 0) return;
  bytes_ -= bytes;
  if (budget_ != nullptr) budget_->give(bytes);
}

}  // namespace zyn
