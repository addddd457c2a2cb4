/*
 * Maps lock names to escaped file names in the run folder and takes flock holds on them; both
 * kinds of hold share one loop that polls against the injected clock and sleeper until a deadline.
 */
#include "platform/named_lock.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"

namespace zyn::platform {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Only the first matching prefix is stripped, so "Global\Local\x" keeps "Local\" and escapes its
// backslash.
constexpr std::string_view kNamespaces[] = {"Global\\", "Local\\"};
constexpr std::string_view kSuffix = ".lock";
// Checked against the escaped name plus suffix, so each escaped byte counts as three characters.
constexpr size_t kMaxFileName = 255;

bool isPlain(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // A leading "." is escaped, so no file name is ".", ".." or hidden.
  return c == '-' || c == '_' || (c == '.' && !first);
}

}  // namespace

NamedLocks::NamedLocks(fs::path runDir, const Clock& clock, Sleeper& sleeper)
    : runDir_(std::move(runDir)), clock_(clock), sleeper_(sleeper) {}

std::string NamedLocks::fileNameFor(std::string_view name) {
  for (const auto prefix : kNamespaces) {
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  if (name.empty()) throw Exception("Nome de trava vazio");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string file;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (isPlain(c, i == 0)) {
      file += c;
    } else {
      // Unsigned, so bytes above 0x7F still give two digits; "/" becomes "%2F".
      const auto byte = static_cast<unsigned char>(c);
      file += '%';
      file += kHex[byte >> 4];
      file += kHex[byte & 0x0F];
    }
  }
  file += kSuffix;
  if (file.size() > kMaxFileName) throw Exception("Nome de trava longo demais: " + std::string(name));
  return file;
}

std::optional<NamedLock> NamedLocks::acquire(std::string_view name, milliseconds timeout) {
  return take(name, timeout, false);
}

std::optional<NamedLock> NamedLocks::acquireShared(std::string_view name) { return take(name, {}, true); }

std::optional<NamedLock> NamedLocks::take(std::string_view name, milliseconds timeout, bool shared) {
  const fs::path file = fileFor(name);
  std::error_code ec;
  fs::create_directories(runDir_, ec);
  // A zero timeout makes the deadline now, so a busy lock gets exactly one attempt; acquireShared
  // always passes zero.
  const auto deadline = clock_.steadyNow() + timeout;
  for (;;) {
    int error = 0;
    FileLock lock = shared ? FileLock::tryAcquireShared(file, error) : FileLock::tryAcquire(file, error);
    if (lock) return NamedLock(std::string(name), std::move(lock));
    // Only EWOULDBLOCK means another holder; any other error is raised at once without retrying.
    if (error != EWOULDBLOCK)
      throw EInOutError("Não foi possível criar a trava \"" + file.string() +
                        "\": " + std::generic_category().message(error));
    const auto now = clock_.steadyNow();
    if (now >= deadline) return std::nullopt;
    // Sleeps at most the time left: 250 ms left sleeps 100, 30 ms left sleeps 30, so the last try
    // falls at the deadline.
    sleeper_.sleepFor(std::min(kPollInterval, std::chrono::ceil<milliseconds>(deadline - now)));
  }
}

bool NamedLocks::exists(std::string_view name) const { return isFileLockHeld(fileFor(name), true); }

}  // namespace zyn::platform
