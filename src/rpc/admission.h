#pragma once
// What clients get of the server before they have a session. Key checks
// take turns by client address, so guessers behind one address share one
// check at a time however many they are; and connections without a session
// are capped, in all and per address, so idle sockets cannot take every
// descriptor. Neither refuses or delays an attempt for its address: an
// address waits only for its own checks, and a cap closes the oldest
// connection, never the one that just came.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zyn::rpc {

class KeyCheckTurns {
 public:
  // Runs one key check. `started` is true when it holds a slot; false when
  // it never got one (the turns were closed), and then checks nothing.
  using Job = std::function<void(bool started)>;

  // max(1, cores / 2), the cores being those this process may run on.
  static size_t defaultSlots();

  explicit KeyCheckTurns(size_t slots) : slots_(slots == 0 ? 1 : slots) {}

  // Queues a check of `address`; the checks that may start now (this one
  // or none) are appended to `start`, to be started outside any lock.
  // False once closed: the check will not run.
  bool add(const std::string& address, Job job, std::vector<Job>& start);
  // A started check of `address` has ended: its slot goes to the next
  // address in turn, whose check is appended to `start`. Nothing once closed.
  void finish(const std::string& address, std::vector<Job>& start);
  // No check starts any more; the checks still waiting for a slot are
  // handed back, to be run with `started` false.
  std::vector<Job> close();

  size_t running() const;
  size_t waiting() const;

 private:
  struct Address {
    std::deque<Job> waiting;
    bool running = false;
  };
  // With mutex_ held: hands free slots to the addresses in turn.
  void fill(std::vector<Job>& start);

  const size_t slots_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  size_t running_ = 0;
  std::unordered_map<std::string, Address> addresses_;
  // Addresses with a check waiting and none running, in the order they
  // are served: one that got a slot goes to the back when it has more.
  std::deque<std::string> turn_;
};

class UnsessionedConnections {
 public:
  using Closer = std::function<void()>;

  // `maxAll` 0: a quarter of the process's descriptor limit.
  UnsessionedConnections(size_t maxAll, size_t maxPerAddress);

  // Registers a new connection; answers its ticket (never 0). The
  // connections the caps push out, the oldest of that address first, then
  // the oldest of all, leave the register and their closers are appended
  // to `close`, to be run outside any lock.
  uint64_t add(const std::string& address, Closer closer, std::vector<Closer>& close);
  // The connection has its session, or has closed: it counts no more.
  // Does nothing for a ticket no longer registered (or 0).
  void remove(uint64_t ticket);

  size_t count() const;
  size_t maxAll() const { return maxAll_; }
  size_t maxPerAddress() const { return maxPerAddress_; }

 private:
  struct Entry {
    std::string address;
    Closer closer;
  };
  // With mutex_ held.
  void evict(std::map<uint64_t, Entry>::iterator it, std::vector<Closer>& close);

  const size_t maxAll_;
  const size_t maxPerAddress_;
  mutable std::mutex mutex_;
  uint64_t last_ = 0;
  std::map<uint64_t, Entry> entries_;  // oldest first
  std::unordered_map<std::string, std::set<uint64_t>> byAddress_;
};

}  // namespace zyn::rpc
