#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "support/test_database.h"

#if defined(__SANITIZE_ADDRESS__)
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <cstring>
#include <string_view>

namespace {

// LeakSanitizer cannot check a process that has loaded the Firebird client:
// it crashes at exit once the embedded engine came in, and the client and
// engine keep allocations (authentication, character-set converters) for the
// life of the process that it would report as leaks. scripts/test --sanitize
// turns the exit check off and the check runs here, after the tests, in the
// test programs that do not link the client.
bool firebirdLoaded() {
  return ::dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void*) -> int {
               const char* slash = std::strrchr(info->dlpi_name, '/');
               const std::string_view name = slash != nullptr ? slash + 1 : info->dlpi_name;
               return name.starts_with("libfbclient.so") || name == "libEngine12.so";
             },
             nullptr) != 0;
}

}  // namespace
#endif

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <pthread.h>

#include <time.h>
#include <filesystem>
#include <system_error>

// GCC 12's ThreadSanitizer does not intercept the clock-taking locks that
// std::timed_mutex and std::shared_timed_mutex use for try_lock_for, so it
// misses those locks and reports their unlock as "unlock of an unlocked
// mutex". These definitions take the place of glibc's in the test programs
// and go through the timed locks it does intercept, with the deadline moved
// to the real-time clock.
namespace {

timespec realTimeDeadline(clockid_t clock, const timespec* deadline) {
  if (clock == CLOCK_REALTIME) return *deadline;
  timespec now{};
  timespec real{};
  ::clock_gettime(clock, &now);
  ::clock_gettime(CLOCK_REALTIME, &real);
  constexpr long long kNano = 1'000'000'000;
  long long left = (deadline->tv_sec - now.tv_sec) * kNano + (deadline->tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  const long long at = real.tv_nsec + left;
  return timespec{static_cast<time_t>(real.tv_sec + at / kNano), static_cast<long>(at % kNano)};
}

}  // namespace

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                       const timespec* deadline) noexcept {
  const timespec real = realTimeDeadline(clock, deadline);
  return ::pthread_mutex_timedlock(mutex, &real);
}

extern "C" int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                          const timespec* deadline) noexcept {
  const timespec real = realTimeDeadline(clock, deadline);
  return ::pthread_rwlock_timedrdlock(lock, &real);
}

extern "C" int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                          const timespec* deadline) noexcept {
  const timespec real = realTimeDeadline(clock, deadline);
  return ::pthread_rwlock_timedwrlock(lock, &real);
}
#endif

int main(int argc, char** argv) {
  // Child programs and the client library find the project's engine root and
  // its lock folder, and every test reads local time in the server's default
  // zone.
  zyn::test::settleEngineEnvironment();
  zyn::test::failOnAbandonedEngineTables();
  ::setenv("TZ", "America/Sao_Paulo", 0);
  // A child that exits before reading all its input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer ignores the engine through a called_from_lib suppression
  // (scripts/sanitizers/tsan.supp) and stops the process if that library is
  // ever unloaded, as the client does at shutdown: loaded here once and
  // never unloaded, it stays for the whole run. The client accepts a loaded
  // module only under the real path it resolves itself.
  std::error_code noEngine;
  const auto engine =
      std::filesystem::canonical(zyn::test::engineRoot() + "/plugins/libEngine12.so", noEngine);
  if (!noEngine) ::dlopen(engine.c_str(), RTLD_LAZY | RTLD_NODELETE);
#endif
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  if (!firebirdLoaded() && __lsan_do_recoverable_leak_check() != 0) status = 1;
#endif
  return status;
}
