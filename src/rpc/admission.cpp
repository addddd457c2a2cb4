#include "rpc/admission.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace zyn::rpc {

size_t KeyCheckTurns::defaultSlots() {
  size_t cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<size_t>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max<size_t>(1, cores / 2);
}

bool KeyCheckTurns::add(const std::string& address, Job job, std::vector<Job>& start) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  Address& a = addresses_[address];
  a.waiting.push_back(std::move(job));
  if (!a.running && a.waiting.size() == 1) turn_.push_back(address);
  fill(start);
  return true;
}

void KeyCheckTurns::finish(const std::string& address, std::vector<Job>& start) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  auto it = addresses_.find(address);
  if (it == addresses_.end() || !it->second.running) return;
  it->second.running = false;
  --running_;
  if (it->second.waiting.empty()) {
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
    start.push_back(std::move(a.waiting.front()));
    a.waiting.pop_front();
  }
}

std::vector<KeyCheckTurns::Job> KeyCheckTurns::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  std::vector<Job> dropped;
  for (auto& [address, a] : addresses_)
    for (Job& job : a.waiting) dropped.push_back(std::move(job));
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
  for (const auto& [address, a] : addresses_) n += a.waiting.size();
  return n;
}

namespace {

size_t quarterOfDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 16;
  return std::max<size_t>(1, static_cast<size_t>(limit.rlim_cur / 4));
}

}  // namespace

UnsessionedConnections::UnsessionedConnections(size_t maxAll, size_t maxPerAddress)
    : maxAll_(maxAll == 0 ? quarterOfDescriptors() : maxAll),
      maxPerAddress_(std::max<size_t>(1, maxPerAddress)) {}

uint64_t UnsessionedConnections::add(const std::string& address, Closer closer, std::vector<Closer>& close) {
  std::lock_guard lock(mutex_);
  const uint64_t ticket = ++last_;
  entries_.emplace(ticket, Entry{address, std::move(closer)});
  std::set<uint64_t>& ofAddress = byAddress_[address];
  ofAddress.insert(ticket);
  while (ofAddress.size() > maxPerAddress_) evict(entries_.find(*ofAddress.begin()), close);
  while (entries_.size() > maxAll_) evict(entries_.begin(), close);
  return ticket;
}

void UnsessionedConnections::evict(std::map<uint64_t, Entry>::iterator it, std::vector<Closer>& close) {
  auto ofAddress = byAddress_.find(it->second.address);
  ofAddress->second.erase(it->first);
  if (ofAddress->second.empty()) byAddress_.erase(ofAddress);
  close.push_back(std::move(it->second.closer));
  entries_.erase(it);
}

void UnsessionedConnections::remove(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(ticket);
  if (it == entries_.end()) return;
  auto ofAddress = byAddress_.find(it->second.address);
  ofAddress->second.erase(ticket);
  if (ofAddress->second.empty()) byAddress_.erase(ofAddress);
  entries_.erase(it);
}

size_t UnsessionedConnections::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zyn::rpc
