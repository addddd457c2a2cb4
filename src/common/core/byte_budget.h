#pragma once
// One limit of bytes that many holders take from at once: the memory the
// server gives to what its clients send (frames waiting for their turn,
// HTTP bodies being read, the value trees of running calls). Each holder
// keeps a ByteHold, which gives its bytes back when it goes, so nothing is
// paired by hand.
//
// A lone holder is never refused: when the bytes it holds are all the
// budget has given, it may take more than the limit. Its own bounds (the
// frame size, the tree budget) then hold it, so a single message within
// them always gets through on an idle server, whatever the limit.

#include <atomic>
#include <cstddef>

namespace zyn {

class ByteBudget {
 public:
  explicit ByteBudget(size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  size_t limit() const { return limit_; }
  size_t used() const { return used_.load(); }

  // Takes `bytes` when they fit the limit, or when the taker's own `held`
  // bytes are all that is taken. False, and nothing taken, otherwise.
  bool take(size_t bytes, size_t held = 0);
  void give(size_t bytes);

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

// Bytes held from a budget; given back when the hold goes. A hold without a
// budget counts its bytes and is never refused. Used by one thread at a
// time.
class ByteHold {
 public:
  ByteHold() = default;
  explicit ByteHold(ByteBudget* budget) : budget_(budget) {}
  ByteHold(ByteHold&& other) noexcept;
  ByteHold& operator=(ByteHold&& other) noexcept;
  ByteHold(const ByteHold&) = delete;
  ByteHold& operator=(const ByteHold&) = delete;
  ~ByteHold() { release(); }

  // False, and nothing more held, when the budget refuses.
  bool grow(size_t bytes);
  // Gives back part of what is held (at most all of it).
  void shrink(size_t bytes);
  void release() { shrink(bytes_); }

  size_t bytes() const { return bytes_; }
  ByteBudget* budget() const { return budget_; }

 private:
  ByteBudget* budget_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace zyn
