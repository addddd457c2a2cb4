#include "common/core/byte_budget.h"

#include <algorithm>
#include <utility>

namespace zyn {

bool ByteBudget::take(size_t bytes, size_t held) {
  size_t used = used_.load();
  for (;;) {
    const bool fits = used <= limit_ && bytes <= limit_ - used;
    if (!fits && used != held) return false;
    if (used_.compare_exchange_weak(used, used + bytes)) return true;
  }
}

void ByteBudget::give(size_t bytes) { used_.fetch_sub(bytes); }

ByteHold::ByteHold(ByteHold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ByteHold& ByteHold::operator=(ByteHold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool ByteHold::grow(size_t bytes) {
  if (budget_ != nullptr && !budget_->take(bytes, bytes_)) return false;
  bytes_ += bytes;
  return true;
}

void ByteHold::shrink(size_t bytes) {
  bytes = std::min(bytes, bytes_);
  if (bytes == 0) return;
  bytes_ -= bytes;
  if (budget_ != nullptr) budget_->give(bytes);
}

}  // namespace zyn
