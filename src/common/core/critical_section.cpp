#include "common/core/critical_section.h"

namespace zyn {

void TCriticalSectionZYN::entered() {
  if (count_.load(std::memory_order_relaxed) == 0)
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
  count_.fetch_add(1, std::memory_order_acq_rel);
}

void TCriticalSectionZYN::lock() {
  mutex_.lock();
  entered();
}

bool TCriticalSectionZYN::try_lock() {
  if (!mutex_.try_lock()) return false;
  entered();
  return true;
}

void TCriticalSectionZYN::unlock() {
  // The count reaches 0 before the mutex is free, so the next holder never
  // sees the previous holder's depth.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    owner_.store(std::thread::id{}, std::memory_order_release);
  mutex_.unlock();
}

}  // namespace zyn
