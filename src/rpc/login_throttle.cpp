#include "rpc/login_throttle.h"

#include <algorithm>

#include "common/text/win1252.h"

namespace zyn::rpc {

namespace {

// The secrets file folds names the same way, so "JOAO" and "joao", which
// reach the same key, share their failures.
std::string nameKey(std::string_view user) { return upperLatin(user); }

}  // namespace

std::chrono::milliseconds LoginThrottle::delayAfter(int failures) {
  if (failures <= 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = kFirstDelay;
  for (int i = 1; i < failures && delay < kMaxDelay; ++i) delay *= 2;
  return std::min(delay, kMaxDelay);
}

LoginThrottle::Admission LoginThrottle::admit(std::string_view user, TimePoint now,
                                              std::function<void()> retry) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(nameKey(user));
  // A name without failures checks its keys at once, several at a time: a
  // client may open its sessions together.
  if (it == entries_.end()) return Admission{Verdict::Check, now, false};
  Entry& e = it->second;
  const TimePoint refusedAt = now + delayAfter(e.failures);
  if (now < e.lockedUntil) return Admission{Verdict::Refuse, refusedAt, false};
  if (e.checking) {
    if (e.waiting.size() >= kMaxWaiting) return Admission{Verdict::Refuse, refusedAt, false};
    e.waiting.push_back(std::move(retry));
    return Admission{Verdict::Wait, now, false};
  }
  e.checking = true;
  return Admission{Verdict::Check, now, true};
}

LoginThrottle::TimePoint LoginThrottle::finish(std::string_view user, bool accepted, bool counted,
                                               TimePoint now, std::vector<std::function<void()>>& waiting) {
  std::lock_guard lock(mutex_);
  const std::string key = nameKey(user);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    if (counted) it->second.checking = false;
    for (auto& w : it->second.waiting) waiting.push_back(std::move(w));
    it->second.waiting.clear();
  }
  if (accepted) {
    if (it != entries_.end()) entries_.erase(it);
    return now;
  }
  if (it == entries_.end()) {
    // Room is made among names without a running check; with none (every
    // name busy at once, which the pool's size rules out) the failure still
    // waits its first delay but is not remembered.
    if (entries_.size() >= kMaxNames && !evictOne()) return now + kFirstDelay;
    it = entries_.emplace(key, Entry{}).first;
  }
  Entry& e = it->second;
  // Counting stops once the delay is at its cap.
  if (delayAfter(e.failures) < kMaxDelay) ++e.failures;
  e.lockedUntil = now + delayAfter(e.failures);
  return e.lockedUntil;
}

void LoginThrottle::release(std::string_view user, bool counted,
                            std::vector<std::function<void()>>& waiting) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(nameKey(user));
  if (it == entries_.end()) return;
  if (counted) it->second.checking = false;
  for (auto& w : it->second.waiting) waiting.push_back(std::move(w));
  it->second.waiting.clear();
}

bool LoginThrottle::evictOne() {
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.checking || !it->second.waiting.empty()) continue;
    if (oldest == entries_.end() || it->second.lockedUntil < oldest->second.lockedUntil) oldest = it;
  }
  if (oldest == entries_.end()) return false;
  entries_.erase(oldest);
  return true;
}

size_t LoginThrottle::trackedNames() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zyn::rpc
