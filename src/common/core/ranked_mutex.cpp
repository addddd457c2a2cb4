#include "common/core/ranked_mutex.h"

#include <algorithm>
#include <string>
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

}  // namespace

void entering(const void* lock, int level, std::string_view name, bool check) {
  std::vector<Held>& held = heldByThisThread();
  // Entering a re-entrant lock again cannot wait, whatever was taken since.
  const bool reentered = std::ranges::any_of(held, [&](const Held& h) { return h.lock == lock; });
  if (check && !reentered)
    for (const Held& h : held)
      if (h.level >= level)
        throw ELockOrder("Ordem de travas violada: \"" + std::string(name) + "\" (nível " +
                         std::to_string(level) + ") tomada com \"" + std::string(h.name) + "\" (nível " +
                         std::to_string(h.level) + ") já tomada.");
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
