#include "common/core/ranked_mutex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zyn::lock_order {

namespace {

struct Held {
  const void* lock;
  int level;
  std::string_view name;
};

std::vector<Held>& heldByThisThread() {
  thread_local std::vector<Held> held;
  return held;
}

// The handler, and the lock that makes its calls one at a time. A plain
// mutex, outside the lock order: it is taken only on a violation, and the
// handler takes no ranked lock.
struct Handler {
  std::mutex mutex;
  ViolationHandler handler;
};

Handler& installed() {
  static Handler h;  // the one process-wide setting this check has
  return h;
}

}  // namespace

void printAndAbort(const Violation& violation) {
  std::fprintf(stderr, "%s\n", violation.message.c_str());
  std::fflush(stderr);
  std::abort();
}

ViolationHandler setViolationHandler(ViolationHandler handler) {
  Handler& h = installed();
  std::lock_guard lock(h.mutex);
  return std::exchange(h.handler, std::move(handler));
}

void report(const Violation& violation) {
  Handler& h = installed();
  std::lock_guard lock(h.mutex);
  if (!h.handler) printAndAbort(violation);
  h.handler(violation);
}

void entering(const void* lock, int level, std::string_view name, bool check) {
  std::vector<Held>& held = heldByThisThread();
  // Entering a re-entrant lock again cannot wait, whatever was taken since.
  const bool reentered = std::ranges::any_of(held, [&](const Held& h) { return h.lock == lock; });
  if (check && !reentered) {
    const auto above = std::ranges::find_if(held, [&](const Held& h) { return h.level >= level; });
    if (above != held.end())
      report({name, above->name,
              "Ordem de travas violada: \"" + std::string(name) + "\" (nível " + std::to_string(level) +
                  ") tomada com \"" + std::string(above->name) + "\" (nível " + std::to_string(above->level) +
                  ") já tomada."});
  }
  held.push_back({lock, level, name});
}

void left(const void* lock) noexcept {
  std::vector<Held>& held = heldByThisThread();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->lock != lock) continue;
    held.erase(std::next(it).base());
    return;
  }
}

int heldCount() noexcept { return static_cast<int>(heldByThisThread().size()); }

}  // namespace zyn::lock_order
