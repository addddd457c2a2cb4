#pragma once
// Failed log-ons cost the one who guesses, not the server. Per user name
// (letter case ignored, as the secrets file's names): each consecutive
// failure answers the refusal later, 100 ms doubling up to 4 s; once a name
// has failed, its keys are checked one at a time, and not at all while its
// last failure's delay runs (such an attempt is refused unchecked, after the
// delay). A success forgets the name's failures. Addresses play no part, so
// no office behind one address is ever locked out.
//
// The state is bounded (kMaxNames names); it holds no keys. Times come in
// as arguments, so the rules are tested without waiting.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zyn::rpc {

class LoginThrottle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  static constexpr std::chrono::milliseconds kFirstDelay{100};
  static constexpr std::chrono::milliseconds kMaxDelay{4000};
  static constexpr size_t kMaxNames = 4096;
  // Attempts of one name waiting for its running check; more are refused.
  static constexpr size_t kMaxWaiting = 16;

  enum class Verdict {
    Check,   // check the key now, then call finish()
    Wait,    // another check of the name runs: `retry` runs when it ends
    Refuse,  // refused unchecked; answer no earlier than `answerAt`
  };
  struct Admission {
    Verdict verdict = Verdict::Check;
    TimePoint answerAt{};
    // Whether this check counts as the name's running one (finish() takes it).
    bool counted = false;
  };

  // What to do with one attempt of `user`. A Wait keeps `retry`, which
  // finish() hands back to run once the running check has ended.
  Admission admit(std::string_view user, TimePoint now, std::function<void()> retry);

  // After a check that admit() allowed: when its answer may go (at once for
  // an accepted key), and the attempts that waited for it, to run again
  // outside any lock.
  TimePoint finish(std::string_view user, bool accepted, bool counted, TimePoint now,
                   std::vector<std::function<void()>>& waiting);

  // After an attempt that admit() allowed but whose key was never checked
  // (its client left, or the server stops): no outcome is recorded, and the
  // attempts that waited for it are handed back as finish() does.
  void release(std::string_view user, bool counted, std::vector<std::function<void()>>& waiting);

  // The delay that follows the given number of consecutive failures.
  static std::chrono::milliseconds delayAfter(int failures);

  size_t trackedNames() const;

 private:
  struct Entry {
    int failures = 0;
    TimePoint lockedUntil{};
    bool checking = false;
    std::vector<std::function<void()>> waiting;
  };

  // Frees room for one more name: the entry whose last failure is oldest,
  // among those without a running check. False when there is none.
  bool evictOne();

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace zyn::rpc
