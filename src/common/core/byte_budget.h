#pragma once
// One limit of bytes that many holders take from at once: the memory the
// server gives to what its clients send (frames and HTTP bodies as they
// arrive and while they wait for their turn, the value trees of running
// calls). Each holder keeps a ByteHold, which gives its bytes back when it
// goes, so nothing is paired by hand.
//
// A full budget makes its takers wait, never fail for good:
// - bytes already read are taken with force (counted past the limit); the
//   reader of a frame or a body then waits for room (waitForRoom), woken in
//   order as bytes are given back. One reader at a time, whose message has
//   begun, may read on past the limit until that message is whole (the
//   overdraft), so messages that together pass the limit cannot hold each
//   other up for good. A reader between messages never takes it: it could
//   keep it while its client sends nothing, and no message would end;
// - a tree whose bytes are refused gives them back and waits in line
//   (inTurn); the first in line builds with force when no other tree is
//   live, so one call always goes on, and the budget is passed by one tree
//   at most.
// A lone holder is never refused: when the bytes it holds are all the
// budget has given, it may take more than the limit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace zyn {

class ByteBudget {
 public:
  explicit ByteBudget(size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  size_t limit() const { return limit_; }
  size_t used() const { return used_.load(); }
  // The most ever taken at once.
  size_t peak() const { return peak_.load(); }
  bool full() const { return used_.load() >= limit_; }

  // Takes `bytes` when they fit the limit, or when the taker's own `held`
  // bytes are all that is taken. False, and nothing taken, otherwise.
  bool take(size_t bytes, size_t held = 0);
  // Takes `bytes` whatever the limit: bytes already in memory.
  void force(size_t bytes);
  // Gives bytes back and wakes the readers waiting for room, in order.
  void give(size_t bytes);

  // A reader that found the budget full: `wake` runs (on the thread that
  // gives bytes back) once it is not full, the readers woken in order, each
  // counted as `want` bytes more. While it stays full, the overdraft, once
  // free, goes to the first reader whose message has `begun`, handed to its
  // `owner` before `wake` runs; a reader between messages waits for room
  // only. 0, and `wake` dropped, when the reader may read now (room, or an
  // overdraft it may take); otherwise a ticket for cancelWait.
  uint64_t waitForRoom(size_t want, uintptr_t owner, bool begun, std::function<void()> wake);
  // True when the reader was still waiting (its `wake` will never run).
  bool cancelWait(uint64_t ticket);
  // The one reader that may read on past the limit, until its message
  // (begun) is whole: true when `owner` has it (now or already).
  bool takeOverdraft(uintptr_t owner);
  void giveOverdraft(uintptr_t owner);
  // Readers wait for room, or trees in line: a holder that keeps bytes
  // while it gets little keeps them out.
  bool othersWait() const { return readerCount_.load() > 0 || treesWaiting_.load() > 0; }

  // A tree counted live until it goes (the call ends).
  class LiveTree {
   public:
    LiveTree() = default;
    explicit LiveTree(ByteBudget* budget) : budget_(budget) {}
    LiveTree(LiveTree&& other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
    LiveTree& operator=(LiveTree&& other) noexcept;
    LiveTree(const LiveTree&) = delete;
    LiveTree& operator=(const LiveTree&) = delete;
    ~LiveTree() { reset(); }
    void reset();
    explicit operator bool() const { return budget_ != nullptr; }

   private:
    ByteBudget* budget_ = nullptr;
  };

  // Builds a tree in its turn: `attempt(force)` builds it, taking its bytes
  // (with force when `force`), and returns false, having given back what it
  // took, when the budget refused them. A refused attempt waits in line and
  // is tried again when a tree ends (with force once no other tree is
  // live), until `wait` passes with no tree ending; `gone` ends the wait
  // early. The tree, live until the result goes; an empty one when it was
  // refused past the wait.
  LiveTree inTurn(const std::function<bool(bool force)>& attempt, std::chrono::milliseconds wait,
                  const std::function<bool()>& gone = {});

 private:
  struct Reader {
    uint64_t ticket = 0;
    size_t want = 0;
    uintptr_t owner = 0;
    bool begun = false;
    std::function<void()> wake;
  };
  void noteUsed(size_t used);
  // Wakes the readers in order while the room allows; past that, hands a
  // free overdraft to the first reader whose message has begun.
  void wakeReaders();
  void treeEnded();

  const size_t limit_;
  std::atomic<size_t> used_{0};
  std::atomic<size_t> peak_{0};

  std::mutex readersMutex_;
  std::deque<Reader> readers_;
  std::atomic<size_t> readerCount_{0};
  uint64_t lastTicket_ = 0;
  std::atomic<uintptr_t> overdraft_{0};

  // The tree line. A call that finds no line builds and ends its tree
  // without the lock (every call of every session does, so a lock here
  // would be taken by all the network threads at every call): the counts
  // are atomics, and the lock is taken only to wake a line that waits.
  std::mutex treesMutex_;
  std::condition_variable treesChanged_;
  std::deque<uint64_t> treeLine_;
  std::atomic<size_t> treesWaiting_{0};  // the line's length, read without its lock
  uint64_t lastTreeTicket_ = 0;
  std::atomic<size_t> liveTrees_{0};
  std::atomic<uint64_t> treesEnded_{0};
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

  // False, and nothing more held, when the budget refuses (never while
  // forced).
  bool grow(size_t bytes);
  // Takes bytes already in memory, whatever the limit.
  void force(size_t bytes);
  // While forced, grow takes with force: what must go on (a callback's
  // answer, the tree whose turn it is).
  void setForced(bool forced) { forced_ = forced; }
  // Gives back part of what is held (at most all of it).
  void shrink(size_t bytes);
  void release() { shrink(bytes_); }

  size_t bytes() const { return bytes_; }
  ByteBudget* budget() const { return budget_; }

 private:
  ByteBudget* budget_ = nullptr;
  size_t bytes_ = 0;
  bool forced_ = false;
};

}  // namespace zyn
