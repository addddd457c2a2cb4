#pragma once
// What clients get of the server before they have a session. Key checks
// take turns by client address, so guessers behind one address share one
// check at a time however many they are; and connections without a session
// are capped, in all and per address, so idle sockets cannot take every
// descriptor. Neither refuses or delays an attempt for its address: an
// address waits only for its own checks. Within an address a name that
// already opened a session from it goes ahead of the others, so an office
// behind the address of a guessing flood still logs on; and the caps spare
// the connections whose check runs or is of such a name. The cap of all
// takes from the address that holds the most, so a flood from a few
// addresses closes its own connections, not an uninvolved address's.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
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

  // Address and name pairs remembered as having opened a session.
  static constexpr size_t kMaxKnown = 4096;

  explicit KeyCheckTurns(size_t slots) : slots_(slots == 0 ? 1 : slots) {}

  // Queues a check of `address` for `user` under `id` (unique, never 0;
  // 0: a check no one takes back); the checks that may start now (this one
  // or none) are appended to `start`, to be started outside any lock. A
  // known name (remember()) goes ahead of the address's other checks, one
  // check of each such name ahead at a time. False once closed: the check
  // will not run.
  bool add(const std::string& address, std::string_view user, uint64_t id, Job job, std::vector<Job>& start);
  bool add(const std::string& address, Job job, std::vector<Job>& start) {
    return add(address, {}, 0, std::move(job), start);
  }
  // Takes the check `id` out of its address's line (its client has gone):
  // true with it in `job`, to be run with `started` false outside any lock;
  // false when it is not waiting (started, or never queued).
  bool cancel(const std::string& address, uint64_t id, Job& job);
  // A started check of `address` has ended: its slot goes to the next
  // address in turn, whose check is appended to `start`. Nothing once closed.
  void finish(const std::string& address, std::vector<Job>& start);
  // No check starts any more; the checks still waiting for a slot are
  // handed back, to be run with `started` false.
  std::vector<Job> close();

  // `user` opened a session from `address`: from now on its checks from
  // there go ahead. The least recent of kMaxKnown pairs is forgotten.
  void remember(const std::string& address, std::string_view user);
  bool known(const std::string& address, std::string_view user) const;

  size_t running() const;
  size_t waiting() const;

 private:
  struct Waiting {
    uint64_t id = 0;
    std::string name;  // folded as the secrets file folds it; empty: none
    Job job;
  };
  struct Address {
    std::deque<Waiting> ahead;  // known names, one check of each
    std::deque<Waiting> waiting;
    bool running = false;
  };
  // With mutex_ held: hands free slots to the addresses in turn.
  void fill(std::vector<Job>& start);
  bool knownLocked(const std::string& pair) const { return known_.contains(pair); }

  const size_t slots_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  size_t running_ = 0;
  std::unordered_map<std::string, Address> addresses_;
  // Addresses with a check waiting and none running, in the order they
  // are served: one that got a slot goes to the back when it has more.
  std::deque<std::string> turn_;
  // Address and folded name pairs, the most recent first.
  std::list<std::string> recent_;
  std::unordered_map<std::string, std::list<std::string>::iterator> known_;
};

class UnsessionedConnections {
 public:
  using Closer = std::function<void()>;

  // `maxAll` 0: a quarter of the process's descriptor limit.
  UnsessionedConnections(size_t maxAll, size_t maxPerAddress);

  // The cap of all when none is set: as many connections as `memory` holds
  // at `perConnection` bytes each (at least one), and never more than a
  // quarter of the process's descriptor limit.
  static size_t defaultMaxAll(size_t memory, size_t perConnection);

  // Registers a new connection; answers its ticket (never 0). The
  // connections the caps push out leave the register and their closers are
  // appended to `close`, to be run outside any lock: at the cap of the
  // address its oldest connection that is not spared (spare()), or the new
  // one when every older one is; then at the cap of all the oldest not
  // spared of the address with the most connections not spared (the new
  // one among them).
  uint64_t add(const std::string& address, Closer closer, std::vector<Closer>& close);
  // The connection's key check runs, or names a user who opened a session
  // from its address: the caps never close it.
  void spare(uint64_t ticket);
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
  struct Address {
    size_t count = 0;
    std::set<uint64_t> unspared;  // oldest first
  };
  // With mutex_ held. The ticket's connection leaves the register; its
  // closer goes to `close` when given.
  void drop(uint64_t ticket, std::vector<Closer>* close);
  // `ticket` of `address` leaves the connections the caps may close.
  void unspare(const std::string& address, Address& a, uint64_t ticket);
  // The address's place in byUnspared_: the most connections not spared
  // last, and of those the oldest such connection.
  using Rank = std::tuple<size_t, uint64_t, std::string>;
  static Rank rank(const std::string& address, const Address& a) {
    return {a.unspared.size(), ~*a.unspared.begin(), address};
  }

  const size_t maxAll_;
  const size_t maxPerAddress_;
  mutable std::mutex mutex_;
  uint64_t last_ = 0;
  std::map<uint64_t, Entry> entries_;
  std::unordered_map<std::string, Address> addresses_;
  // The addresses with a connection not spared; the last is the one the
  // cap of all takes from.
  std::set<Rank> byUnspared_;
};

}  // namespace zyn::rpc
