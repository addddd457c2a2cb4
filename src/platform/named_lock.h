#pragma once
// Named locks between the processes of one machine, in place of the Windows
// programs' named mutexes ("Global\" + a job name, the restart notice, the
// migration mark). Each name is a lock file in the installation's run folder,
// held with flock on a descriptor that child programs never inherit; the lock
// vanishes with its holder, however the holder ends.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/files/file_lock.h"

namespace zyn {
class Clock;
class Sleeper;
}  // namespace zyn

namespace zyn::platform {

// Holds one named lock until released or destroyed.
class NamedLock {
 public:
  NamedLock(NamedLock&&) noexcept = default;
  NamedLock& operator=(NamedLock&&) noexcept = default;

  const std::string& name() const { return name_; }
  bool held() const { return lock_.held(); }
  void release() noexcept { lock_.release(); }

 private:
  friend class NamedLocks;
  NamedLock(std::string name, FileLock lock) : name_(std::move(name)), lock_(std::move(lock)) {}

  std::string name_;
  FileLock lock_;
};

// The named locks of one run folder (the base folder's "run").
class NamedLocks {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{100};

  NamedLocks(std::filesystem::path runDir, const Clock& clock, Sleeper& sleeper);

  // Takes the lock, trying again every kPollInterval for at most `timeout`;
  // empty when another holder kept it the whole time. A lock is not
  // re-entrant: a second holder in this process waits like any other.
  // Raises EInOutError when the lock file cannot be created.
  std::optional<NamedLock> acquire(std::string_view name,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

  // One attempt at a shared hold, never waiting: any number of shared
  // holders, here or in other processes, coexist and none excludes another;
  // an exclusive holder refuses it (empty). Releasing a shared hold leaves
  // the file, so the other holders keep the name alive. Raises EInOutError
  // when the lock file cannot be created.
  std::optional<NamedLock> acquireShared(std::string_view name);

  // True while any holder, shared or exclusive, this process included, holds
  // the lock. The probe holds the lock exclusively for an instant; a taker
  // without a wait that meets it answers empty, one with a wait tries again.
  bool exists(std::string_view name) const;

  std::filesystem::path fileFor(std::string_view name) const { return runDir_ / fileNameFor(name); }

  // The lock file of a name. The Windows namespaces "Global\" and "Local\"
  // name one object for a service, so the prefix is dropped. Every byte other
  // than a letter, a digit, "-", "_" or a "." past the first character is
  // written as "%" and two hexadecimal digits, so a name can neither leave the
  // folder nor meet another name. Raises zyn::Exception for an empty or an
  // overlong name.
  static std::string fileNameFor(std::string_view name);

 private:
  // acquire and acquireShared: `shared` chooses the kind of hold.
  std::optional<NamedLock> take(std::string_view name, std::chrono::milliseconds timeout, bool shared);

  std::filesystem::path runDir_;
  const Clock& clock_;
  Sleeper& sleeper_;
};

}  // namespace zyn::platform
