/*
 * Two admission registers that share one rule: every job and closer they produce is handed back to
 * the caller in a vector, to be run after the lock is released. KeyCheckTurns keeps each address's
 * checks in two lines and a round-robin deque of addresses, and gives out at most `slots_` running
 * checks. Each started job needs a matching finish(), which frees the slot and hands it to the
 * next address. UnsessionedConnections gives each connection a rising ticket and counts the
 * tickets per address. It keeps the addresses in an ordered set, so the cap on all connections
 * finds the address to close from in logarithmic time.
 */
#include "rpc/admission.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "common/text/win1252.h"

namespace zyn::rpc {

// The CPUs in the affinity mask are counted first, and the hardware count is used when that fails.
// For example, 8 CPUs give 4 slots, and 1 CPU gives 1.
size_t KeyCheckTurns::defaultSlots() {
  size_t cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<size_t>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max<size_t>(1, cores / 2);
}

namespace {

// Names fold as the secrets file folds them, so "JOAO" and "joao", which
// reach the same key, are one name here too.
std::string pairKey(const std::string& address, std::string_view user) {
  // The newline keeps the address and the folded name apart inside one string key.
  return address + '\n' + upperLatin(user);
}

}  // namespace

bool KeyCheckTurns::add(const std::string& address, std::string_view user, uint64_t id, Job job,
                        std::vector<Job>& start) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  Address& a = addresses_[address];
  // An address joins turn_ only from idle. Otherwise it is either already in turn_ or running, and
  // finish() puts it back.
  const bool wasIdle = !a.running && a.ahead.empty() && a.waiting.empty();
  Waiting w{id, user.empty() ? std::string() : upperLatin(user), std::move(job)};
  // Only a named pair that is already remembered goes ahead, and only when no check of the same
  // name is already in the ahead line. A second check of that name waits in the ordinary line.
  const bool goesAhead =
      !w.name.empty() && knownLocked(pairKey(address, user)) &&
      std::none_of(a.ahead.begin(), a.ahead.end(), [&](const Waiting& o) { return o.name == w.name; });
  (goesAhead ? a.ahead : a.waiting).push_back(std::move(w));
  if (wasIdle) turn_.push_back(address);
  fill(start);
  return true;
}

bool KeyCheckTurns::cancel(const std::string& address, uint64_t id, Job& job) {
  // An id of 0 marks a check that cannot be taken back, so it is never searched for.
  if (id == 0) return false;
  std::lock_guard lock(mutex_);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) return false;
  Address& a = it->second;
  for (std::deque<Waiting>* line : {&a.ahead, &a.waiting}) {
    auto found = std::find_if(line->begin(), line->end(), [&](const Waiting& w) { return w.id == id; });
    if (found == line->end()) continue;
    job = std::move(found->job);
    line->erase(found);
    // An address that is waiting and not running is always in turn_, so this find succeeds before
    // the erase.
    if (!a.running && a.ahead.empty() && a.waiting.empty()) {
      turn_.erase(std::find(turn_.begin(), turn_.end(), address));
      addresses_.erase(it);
    }
    return true;
  }
  return false;
}

void KeyCheckTurns::finish(const std::string& address, std::vector<Job>& start) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  auto it = addresses_.find(address);
  if (it == addresses_.end() || !it->second.running) return;
  it->second.running = false;
  --running_;
  // Example: A and B are waiting with one slot. A finishes and B starts, while A, if it has more
  // checks, goes behind B.
  if (it->second.ahead.empty() && it->second.waiting.empty()) {
    addresses_.erase(it);
  } else {
    turn_.push_back(address);  // behind the addresses already waiting
  }
  fill(start);
}

void KeyCheckTurns::fill(std::vector<Job>& start) {
  while (running_ < slots_ && !turn_.empty()) {
    Address& a = addresses_[turn_.front()];
    turn_.pop_front();
    a.running = true;
    ++running_;
    // Known names in the ahead line are served before the ordinary line.
    std::deque<Waiting>& line = a.ahead.empty() ? a.waiting : a.ahead;
    start.push_back(std::move(line.front().job));
    line.pop_front();
  }
}

void KeyCheckTurns::remember(const std::string& address, std::string_view user) {
  if (user.empty()) return;
  std::string pair = pairKey(address, user);
  std::lock_guard lock(mutex_);
  if (auto it = known_.find(pair); it != known_.end()) {
    // splice moves the node to the front without invalidating the iterator stored in known_.
    recent_.splice(recent_.begin(), recent_, it->second);
    return;
  }
  recent_.push_front(std::move(pair));
  known_.emplace(recent_.front(), recent_.begin());
  // Least-recently-used eviction: the back of recent_ is the pair touched longest ago.
  if (recent_.size() > kMaxKnown) {
    known_.erase(recent_.back());
    recent_.pop_back();
  }
}

bool KeyCheckTurns::known(const std::string& address, std::string_view user) const {
  if (user.empty()) return false;
  const std::string pair = pairKey(address, user);
  std::lock_guard lock(mutex_);
  return knownLocked(pair);
}

std::vector<KeyCheckTurns::Job> KeyCheckTurns::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  std::vector<Job> dropped;
  for (auto& [address, a] : addresses_)
    for (std::deque<Waiting>* line : {&a.ahead, &a.waiting})
      for (Waiting& w : *line) dropped.push_back(std::move(w.job));
  addresses_.clear();
  turn_.clear();
  return dropped;
}

size_t KeyCheckTurns::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

size_t KeyCheckTurns::waiting() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& [address, a] : addresses_) n += a.ahead.size() + a.waiting.size();
  return n;
}

namespace {

size_t quarterOfDescriptors() {
  rlimit limit{};
  // When the limit cannot be read or is unlimited, 65536 is used.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 16;
  return std::max<size_t>(1, static_cast<size_t>(limit.rlim_cur / 4));
}

}  // namespace

UnsessionedConnections::UnsessionedConnections(size_t maxAll, size_t maxPerAddress)
    : maxAll_(maxAll == 0 ? quarterOfDescriptors() : maxAll),
      maxPerAddress_(std::max<size_t>(1, maxPerAddress)) {}

size_t UnsessionedConnections::defaultMaxAll(size_t memory, size_t perConnection) {
  // Example: 1 GiB at 64 KiB each gives 16384, then clamped to 256 when the descriptor limit is
  // 1024.
  const size_t fits = perConnection == 0 ? memory : memory / perConnection;
  return std::clamp<size_t>(fits, 1, quarterOfDescriptors());
}

uint64_t UnsessionedConnections::add(const std::string& address, Closer closer, std::vector<Closer>& close) {
  std::lock_guard lock(mutex_);
  // Tickets start at 1 and only rise, so the oldest ticket sorts first in both entries_ and
  // unspared.
  const uint64_t ticket = ++last_;
  entries_.emplace(ticket, Entry{address, std::move(closer)});
  Address& a = addresses_[address];
  ++a.count;
  // The rank includes the size of the unspared set, so the old rank must leave byUnspared_ before
  // the set changes.
  if (!a.unspared.empty()) byUnspared_.erase(rank(address, a));
  a.unspared.insert(ticket);
  // Rank example: A holds {3,7} and B holds {5,6}. The sizes tie, ~3 is greater than ~5, so A
  // sorts last and ticket 3 is dropped first.
  byUnspared_.insert(rank(address, a));
  // The oldest not spared; the new one when every older one is. A cap of
  // at least one leaves the address in place.
  if (a.count > maxPerAddress_) drop(*a.unspared.begin(), &close);
  // The new connection is never spared, so some address has one to close.
  while (entries_.size() > maxAll_ && !byUnspared_.empty())
    drop(*addresses_.at(std::get<std::string>(*byUnspared_.rbegin())).unspared.begin(), &close);
  return ticket;
}

void UnsessionedConnections::spare(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(ticket);
  if (it == entries_.end()) return;
  unspare(it->second.address, addresses_.at(it->second.address), ticket);
}

void UnsessionedConnections::unspare(const std::string& address, Address& a, uint64_t ticket) {
  // A ticket that is already spared leaves the rank unchanged.
  if (!a.unspared.contains(ticket)) return;
  byUnspared_.erase(rank(address, a));
  a.unspared.erase(ticket);
  if (!a.unspared.empty()) byUnspared_.insert(rank(address, a));
}

void UnsessionedConnections::drop(uint64_t ticket, std::vector<Closer>* close) {
  auto it = entries_.find(ticket);
  if (it == entries_.end()) return;
  auto ofAddress = addresses_.find(it->second.address);
  unspare(ofAddress->first, ofAddress->second, ticket);
  // count is never below the number of unspared tickets, so when it reaches zero the address is no
  // longer in byUnspared_.
  if (--ofAddress->second.count == 0) addresses_.erase(ofAddress);
  if (close != nullptr) close->push_back(std::move(it->second.closer));
  entries_.erase(it);
}

void UnsessionedConnections::remove(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  drop(ticket, nullptr);
}

size_t UnsessionedConnections::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zyn::rpc
