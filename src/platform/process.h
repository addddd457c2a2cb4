#pragma once
// The one way the server starts, waits for and ends other programs.
//
// Programs start through posix_spawn with an argument vector and an explicit
// environment; no shell ever reads a command line. Every program started here
// is tracked by pid in a ProcessRegistry, which is the only code that reaps
// it. Ending a process is allowed only for processes this registry started, or
// for processes that run as the server's user from an executable under the
// installation's base folder; everything else on the machine is left alone.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn {
class KeptFolder;
}

namespace zyn::platform {

// An operating-system call failed; the message carries errno and its text.
ZYN_DECLARE_EXCEPTION(EOSError, Exception);
// A program could not be started (not found, not executable, no resources).
class EProcessStartError : public Exception {
 public:
  EProcessStartError(const std::string& message, int error) : Exception(message), error_(error) {}
  std::string_view className() const override { return "EProcessStartError"; }
  int error() const { return error_; }  // the errno that stopped the start

 private:
  int error_;
};

// "System Error.  Code: N." and the system's text, the message of EOSError.
std::string osErrorMessage(int error);
[[noreturn]] void raiseOSError(int error);

struct ExitStatus {
  int code = 0;    // the exit code; 128 + the signal's number when a signal ended it
  int signal = 0;  // the signal that ended the process, 0 when it exited
};

// The environment of this process, as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// A program name with a '/' is used as it stands; a bare name is looked up in
// the PATH of `environment` (the system's default path when it has none).
std::optional<std::filesystem::path> findProgram(std::string_view program,
                                                 const std::vector<std::string>& environment);

struct ProcessOptions {
  std::vector<std::string> arguments;  // [0] is the program (see findProgram)
  std::vector<std::string> environment = currentEnvironment();
  std::filesystem::path workingDirectory;  // empty: the server's own
  std::filesystem::path errorFile;         // when set, standard error replaces this file
};

struct RunResult {
  ExitStatus exit;
  std::string output;     // standard output and standard error, as the program wrote them
  bool timedOut = false;  // the bound passed; the program was killed
};

namespace detail {
struct ChildEntry;
}

// A program started by a ProcessRegistry. Copies share the same process.
class ChildProcess {
 public:
  int pid() const;
  // Waits until the program ends or the bound passes (no bound: without
  // limit); nullopt when it still runs.
  std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> bound = std::nullopt) const;
  std::optional<ExitStatus> exitStatus() const { return wait(std::chrono::milliseconds{0}); }

 private:
  friend class ProcessRegistry;
  explicit ChildProcess(std::shared_ptr<detail::ChildEntry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<detail::ChildEntry> entry_;
};

// A process as /proc shows it. Zombies are not listed.
struct ProcessInfo {
  int pid = 0;
  int parentPid = 0;
  uid_t effectiveUid = 0;
  // The running executable, symlinks resolved; empty when it cannot be read
  // (another user's process, a kernel thread).
  std::filesystem::path executable;
  // The executable's file name. The kernel's own name ("comm") is cut at 15
  // characters, so it is used only when the executable cannot be read, and a
  // 15-character one only when the process's first argument confirms it;
  // otherwise "".
  std::string name;
};

std::vector<ProcessInfo> listProcesses();  // ascending pid
std::optional<ProcessInfo> readProcessInfo(int pid);
// The arguments the process was started with, joined by blanks; "" when unreadable.
std::string readCommandLine(int pid);
// True while the process exists and has not ended (a zombie has ended).
bool processAlive(int pid);

// An open reference to a process that may be ended (a pidfd), so that a pid
// reused in the meantime is never hit.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  bool valid() const { return fd_ >= 0; }
  int pid() const { return pid_; }
  int error() const { return error_; }  // errno of the failed open; EPERM when refused
  // Kills the process at once (SIGKILL); false with errno set when it failed.
  bool terminate() const;

 private:
  friend class ProcessRegistry;
  int fd_ = -1;
  int pid_ = 0;
  int error_ = 0;
};

// The programs this server started. The start-up creates one and hands it to
// all code that starts or ends programs.
class ProcessRegistry {
 public:
  // `baseDir`: the installation's base folder; processes of executables under
  // it that run as this user may be ended even when another process started them.
  // `sharedFolder`: a folder the programs share with this process (the
  // engine's lock folder; null: none), which outlives the registry: once its
  // path leads to another folder, every start is refused.
  explicit ProcessRegistry(std::filesystem::path baseDir, const KeptFolder* sharedFolder = nullptr);
  ~ProcessRegistry();
  ProcessRegistry(const ProcessRegistry&) = delete;
  ProcessRegistry& operator=(const ProcessRegistry&) = delete;

  const std::filesystem::path& baseDir() const { return baseDir_; }

  // Standard input is /dev/null; standard output and error are this process's.
  // Throws EProcessStartError (error ESTALE: the shared folder was replaced).
  ChildProcess start(const ProcessOptions& options);
  // Starts, captures standard output and error, and waits for the end or the
  // bound. Throws EProcessStartError.
  RunResult run(const ProcessOptions& options, std::optional<std::chrono::milliseconds> bound = std::nullopt);

  // True for a process started here that has not ended.
  bool started(int pid);
  bool mayEnd(const ProcessInfo& process);
  // Opens a process for ending; a process this installation may not end gives
  // an invalid handle with error EPERM.
  ProcessHandle open(int pid);
  // open() and terminate(); nothing waits for the end.
  bool end(int pid);

  // Collects the ended programs nobody waits for; called by the other operations.
  void reap();

 private:
  ChildProcess spawn(const ProcessOptions& options, int outputFd);

  std::filesystem::path baseDir_;
  std::filesystem::path canonicalBase_;
  const KeptFolder* sharedFolder_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<detail::ChildEntry>> children_;
};

}  // namespace zyn::platform
