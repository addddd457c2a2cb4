#pragma once
// The peak resident memory of a process (VmHWM), and its reset: what a row
// of hostile input may cost is read as the peak's growth over the row.
//
// Under AddressSanitizer a process holds far more than its code keeps:
// freed blocks wait in quarantine (256 MiB, and 1 MiB per thread, unless
// its ASAN_OPTIONS say otherwise), every block carries a header and
// redzones, and the shadow adds an eighth of it all. A bound of 4 MiB then
// reads 5 MiB, one of 64 MiB reads 340 MiB. So there the readings are of
// what the bounds bound, and the tests' bounds stand as they are:
// - this process: the peak of its live heap (the bytes malloc has handed
//   out and not taken back), followed through the sanitizer's allocation
//   hooks from the first reset on;
// - another process (a server started by the test): the growth of its
//   VmHWM since the reset less the sanitizer's share of it: the shadow's
//   ninth, then the quarantine it may fill (its own ASAN_OPTIONS, read
//   from /proc, and its threads), then half of the rest, what redzones
//   and size classes may add to the blocks kept. A cost far past the
//   quarantine (a multiple of the input) still shows; the plain build is
//   where a bound is held to the byte.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define ZYN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYN_TEST_ASAN 1
#endif
#endif

#ifdef ZYN_TEST_ASAN
extern "C" {
// The sanitizer runtime's allocator interface (sanitizer/allocator_interface.h,
// which GCC does not install).
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
size_t __sanitizer_get_current_allocated_bytes();
}
#endif

namespace zyn::test {

namespace peak_memory_detail {

// A field of /proc/<pid>/status, in its own unit (KiB, or a count); -1
// when unreadable.
inline long statusField(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.starts_with(name) && l.size() > name.size() && l[name.size()] == ':')
      return std::stol(l.substr(name.size() + 1));
  return -1;
}

#ifdef ZYN_TEST_ASAN

// This process's live heap, bytes: its count when the hooks went in, then
// every block allocated and freed since.
constinit inline std::atomic<long long> liveBytes{0};
constinit inline std::atomic<long long> peakBytes{0};
constinit inline std::atomic<bool> following{false};

inline void onMalloc(const volatile void*, size_t size) {
  const long long now = liveBytes.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  for (long long peak = peakBytes.load(); now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
  }
}
inline void onFree(const volatile void* p) {
  liveBytes.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}
inline void followHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    liveBytes = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
    following = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  });
}

// A number option of the sanitizer in `pid`'s environment; `otherwise` when
// it is not set there.
inline long sanitizerOption(pid_t pid, std::string_view name, long otherwise) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  for (std::string e; std::getline(in, e, '\0');) {
    if (!e.starts_with("ASAN_OPTIONS=")) continue;
    const std::string key = std::string(name) + "=";
    for (size_t at = e.find(key); at != std::string::npos; at = e.find(key, at + 1))
      if (e[at - 1] == '=' || e[at - 1] == ':' || e[at - 1] == ' ' || e[at - 1] == ',')
        return std::stol(e.substr(at + key.size()));
  }
  return otherwise;
}

// What the code of `pid` kept of `growthKiB`, its peak's growth: the rest
// is the sanitizer's own.
inline long codeGrowthKiB(pid_t pid, long growthKiB) {
  const long appKiB = growthKiB - growthKiB / 9;  // the shadow is an eighth of the rest
  long quarantineMiB = sanitizerOption(pid, "quarantine_size_mb", -1);
  if (quarantineMiB < 0) quarantineMiB = 256;
  long perThreadKiB = sanitizerOption(pid, "thread_local_quarantine_size_kb", -1);
  if (perThreadKiB < 0) perThreadKiB = quarantineMiB == 0 ? 0 : 1024;
  const long threads = std::max(1L, statusField(pid, "Threads"));
  // Quarantined blocks carry their headers and redzones too.
  const long quarantineKiB = (quarantineMiB * 1024 + threads * perThreadKiB) * 5 / 4;
  return std::max(0L, appKiB - quarantineKiB) / 2;
}

// VmHWM of other processes when their peak was last reset.
struct Resets {
  std::mutex mutex;
  std::map<pid_t, long> baseKiB;
};
inline Resets& resets() {
  static Resets r;
  return r;
}

#endif

}  // namespace peak_memory_detail

// Peak resident memory since the last reset, KiB; -1 when unreadable.
// Under AddressSanitizer, what the process's code kept at its peak (above).
inline long peakMemoryKiB(pid_t pid = ::getpid()) {
  const long hwm = peak_memory_detail::statusField(pid, "VmHWM");
#ifdef ZYN_TEST_ASAN
  namespace d = peak_memory_detail;
  if (pid == ::getpid() && d::following) return static_cast<long>(d::peakBytes.load() / 1024);
  std::lock_guard lock(d::resets().mutex);
  auto base = d::resets().baseKiB.find(pid);
  if (hwm >= 0 && base != d::resets().baseKiB.end())
    return base->second + d::codeGrowthKiB(pid, std::max(0L, hwm - base->second));
#endif
  return hwm;
}

// The peak becomes the memory resident now.
inline void resetPeakMemory(pid_t pid = ::getpid()) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
#ifdef ZYN_TEST_ASAN
  namespace d = peak_memory_detail;
  if (pid == ::getpid()) {
    d::followHeap();
    d::peakBytes = d::liveBytes.load();
    return;
  }
  const long now = d::statusField(pid, "VmHWM");
  std::lock_guard lock(d::resets().mutex);
  d::resets().baseKiB[pid] = now;
#endif
}

}  // namespace zyn::test
