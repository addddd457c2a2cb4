#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "common/files/kept_folder.h"
#include "common/text/text.h"

extern char** environ;

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

namespace zyn::platform {

namespace {
// Debian 12's C library declares these without C linkage; the system calls are plain.
int pidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int pidfdSendSignal(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0u));
}
}  // namespace

std::string osErrorMessage(int error) {
  return "System Error.  Code: " + std::to_string(error) + ".\r\n" + std::system_category().message(error);
}

void raiseOSError(int error) { throw EOSError(osErrorMessage(error)); }

namespace detail {

struct ChildEntry {
  int pid = 0;
  int pidfd = -1;  // becomes readable when the process ends
  std::mutex mutex;
  std::optional<ExitStatus> status;

  ~ChildEntry() {
    if (pidfd >= 0) ::close(pidfd);
  }

  // With `mutex` held. Every wait for a child of the registry goes through
  // here, so exactly one caller collects its status and the others read it.
  bool tryReap() {
    if (status) return true;
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      // Someone else reaped it (SIGCHLD ignored): ended, status unknown.
      if (errno == ECHILD) status = ExitStatus{-1, 0};
      return status.has_value();
    }
    if (info.si_pid == 0) return false;
    if (info.si_code == CLD_EXITED)
      status = ExitStatus{info.si_status, 0};
    else
      status = ExitStatus{128 + info.si_status, info.si_status};
    return true;
  }
};

}  // namespace detail

namespace {

std::optional<std::string> readSmallFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

int toInt(std::string_view text) {
  int value = 0;
  text = trim(text);
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct StatusFields {
  char state = '?';
  int parentPid = 0;
  uid_t effectiveUid = 0;
};

std::optional<StatusFields> readStatus(int pid) {
  const auto text = readSmallFile("/proc/" + std::to_string(pid) + "/status");
  if (!text) return std::nullopt;
  StatusFields fields;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view key(line.data(), colon);
    const std::string_view value = trim(std::string_view(line).substr(colon + 1));
    if (key == "State" && !value.empty()) {
      fields.state = value[0];
    } else if (key == "PPid") {
      fields.parentPid = toInt(value);
    } else if (key == "Uid") {
      // Real, effective, saved and file-system ids; the effective one decides.
      std::istringstream ids{std::string(value)};
      unsigned real = 0, effective = 0;
      ids >> real >> effective;
      fields.effectiveUid = effective;
    }
  }
  return fields;
}

bool ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

std::vector<std::string> commandLineArguments(int pid) {
  std::vector<std::string> arguments;
  const auto text = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text || text->empty()) return arguments;
  std::string_view rest = *text;
  if (rest.back() == '\0') rest.remove_suffix(1);
  for (;;) {
    const auto nul = rest.find('\0');
    arguments.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return arguments;
}

// The kernel keeps at most 15 characters of a program's name.
constexpr size_t kCommLength = 15;

bool isUnder(const fs::path& file, const fs::path& folder) {
  const auto relative = file.lexically_relative(folder);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

int pollTimeout(std::optional<SteadyClock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<milliseconds>(*deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

void drain(int fd, std::string& output) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // end of output, or nothing more for now
  }
}

}  // namespace

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  return environment;
}

std::optional<fs::path> findProgram(std::string_view program, const std::vector<std::string>& environment) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) return fs::path(program);
  std::string_view searchPath = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& entry : environment) {
    if (entry.starts_with("PATH=")) {
      searchPath = std::string_view(entry).substr(5);
      break;
    }
  }
  for (const auto& folder : splitAll(searchPath, ':')) {
    // An empty entry would mean the current folder; a server never wants that.
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / program;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

int ChildProcess::pid() const { return entry_->pid; }

std::optional<ExitStatus> ChildProcess::wait(std::optional<milliseconds> bound) const {
  auto& entry = *entry_;
  std::optional<SteadyClock::time_point> deadline;
  if (bound) deadline = SteadyClock::now() + *bound;
  for (;;) {
    {
      std::lock_guard lock(entry.mutex);
      if (entry.tryReap()) return entry.status;
    }
    const int timeout = pollTimeout(deadline);
    if (deadline && timeout == 0) return std::nullopt;
    if (entry.pidfd >= 0) {
      pollfd ready{entry.pidfd, POLLIN, 0};
      ::poll(&ready, 1, timeout);
    } else {
      std::this_thread::sleep_for(milliseconds(timeout < 0 ? 10 : std::min(timeout, 10)));
    }
  }
}

std::optional<ProcessInfo> readProcessInfo(int pid) {
  const auto status = readStatus(pid);
  if (!status || ended(status->state)) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.parentPid = status->parentPid;
  info.effectiveUid = status->effectiveUid;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::error_code ec;
  const auto link = fs::read_symlink(dir + "/exe", ec);
  if (!ec) {
    // A program replaced on disk while it runs (an update) shows this mark.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string text = link.string();
    if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    info.executable = text;
    info.name = info.executable.filename().string();
    return info;
  }
  auto comm = readSmallFile(dir + "/comm").value_or("");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (comm.size() < kCommLength) {
    info.name = comm;
    return info;
  }
  // Possibly cut: the file name the program was started with, when it begins
  // with the kernel's name, is the whole name. Without it (a process on its
  // way out has neither executable nor arguments) the name stays unknown
  // rather than matching a shorter one.
  const auto arguments = commandLineArguments(pid);
  if (!arguments.empty()) {
    const auto started = fs::path(arguments[0]).filename().string();
    if (started.starts_with(comm)) info.name = started;
  }
  return info;
}

std::vector<ProcessInfo> listProcesses() {
  std::vector<ProcessInfo> processes;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (auto info = readProcessInfo(toInt(name))) processes.push_back(std::move(*info));
  }
  std::sort(processes.begin(), processes.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return processes;
}

std::string readCommandLine(int pid) {
  std::string line;
  for (const auto& argument : commandLineArguments(pid)) {
    if (!line.empty()) line += ' ';
    line += argument;
  }
  return line;
}

bool processAlive(int pid) {
  if (pid <= 0) return false;
  const auto status = readStatus(pid);
  return status && !ended(status->state);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_), error_(other.error_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pid_ = other.pid_;
    error_ = other.error_;
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProcessHandle::terminate() const {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return pidfdSendSignal(fd_, SIGKILL) == 0;
}

ProcessRegistry::ProcessRegistry(fs::path baseDir, const KeptFolder* sharedFolder)
    : baseDir_(std::move(baseDir)), sharedFolder_(sharedFolder) {
  std::error_code ec;
  canonicalBase_ = fs::weakly_canonical(fs::absolute(baseDir_), ec);
  if (ec) canonicalBase_ = fs::absolute(baseDir_).lexically_normal();
}

ProcessRegistry::~ProcessRegistry() { reap(); }

ChildProcess ProcessRegistry::spawn(const ProcessOptions& options, int outputFd) {
  if (options.arguments.empty()) throw EProcessStartError("no program to start", ENOENT);
  const auto program = findProgram(options.arguments[0], options.environment);
  if (!program) throw EProcessStartError("program not found: " + options.arguments[0], ENOENT);
  // A program that opened the shared folder's path now would work in
  // another folder than this process (the engine's: a second lock table).
  if (sharedFolder_ != nullptr)
    if (auto refusal = sharedFolder_->refusal("nenhum programa é iniciado (" + options.arguments[0] + ")"))
      throw EProcessStartError(*refusal, ESTALE);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  }
  if (!options.errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  // Lock files and sockets opened without O_CLOEXEC must not leak into children.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // A server thread may block signals or ignore SIGPIPE; children start clean.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv, envp;
  for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const auto& entry : options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  reap();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0)
    throw EProcessStartError(
        "cannot start " + options.arguments[0] + ": " + std::system_category().message(rc), rc);

  // The kernel lets the spawner go on a moment before the new program's
  // arguments show in /proc; lookups by command line right after a start must
  // find it, so wait out that moment (bounded, for a program that clears them).
  for (int i = 0; i < 100 && readCommandLine(pid).empty() && processAlive(pid); ++i)
    std::this_thread::sleep_for(milliseconds(1));

  auto entry = std::make_shared<detail::ChildEntry>();
  entry->pid = pid;
  entry->pidfd = pidfdOpen(pid);
  std::lock_guard lock(mutex_);
  children_[pid] = entry;
  return ChildProcess(std::move(entry));
}

ChildProcess ProcessRegistry::start(const ProcessOptions& options) { return spawn(options, -1); }

RunResult ProcessRegistry::run(const ProcessOptions& options, std::optional<milliseconds> bound) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    const int error = errno;
    throw EProcessStartError("cannot create the output pipe: " + std::system_category().message(error),
                             error);
  }
  std::optional<ChildProcess> child;
  try {
    child.emplace(spawn(options, pipeFds[1]));
  } catch (...) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    throw;
  }
  ::close(pipeFds[1]);
  const int output = pipeFds[0];
  ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);

  std::optional<SteadyClock::time_point> deadline;
  if (bound) deadline = SteadyClock::now() + *bound;
  RunResult result;
  bool outputOpen = true;
  const int pidfd = child->entry_->pidfd;
  for (;;) {
    if (const auto status = child->exitStatus()) {
      // Whatever the program wrote before it ended is in the pipe now; a
      // grandchild that kept the pipe open does not hold the caller.
      if (outputOpen) drain(output, result.output);
      result.exit = *status;
      break;
    }
    int timeout = pollTimeout(deadline);
    if (deadline && timeout == 0) {
      ::kill(child->pid(), SIGKILL);  // still unreaped, so the pid is still ours
      const auto status = child->wait(milliseconds(5000));
      if (outputOpen) drain(output, result.output);
      result.exit = status.value_or(ExitStatus{128 + SIGKILL, SIGKILL});
      result.timedOut = true;
      break;
    }
    if (pidfd < 0) timeout = (timeout < 0 || timeout > 10) ? 10 : timeout;
    pollfd ready[2] = {{outputOpen ? output : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (::poll(ready, 2, timeout) < 0 && errno != EINTR) break;
    if (outputOpen && (ready[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[16384];
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n > 0)
        result.output.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        outputOpen = false;
    }
  }
  ::close(output);
  return result;
}

bool ProcessRegistry::started(int pid) {
  std::lock_guard lock(mutex_);
  const auto found = children_.find(pid);
  if (found == children_.end()) return false;
  std::lock_guard entryLock(found->second->mutex);
  return !found->second->tryReap();
}

bool ProcessRegistry::mayEnd(const ProcessInfo& process) {
  if (process.pid <= 1 || process.pid == ::getpid()) return false;
  if (started(process.pid)) return true;
  return process.effectiveUid == ::geteuid() && !process.executable.empty() &&
         isUnder(process.executable, canonicalBase_);
}

ProcessHandle ProcessRegistry::open(int pid) {
  ProcessHandle handle;
  handle.pid_ = pid;
  if (pid <= 1 || pid == ::getpid()) {
    handle.error_ = EPERM;
    return handle;
  }
  const int fd = pidfdOpen(pid);
  if (fd < 0) {
    handle.error_ = errno;
    return handle;
  }
  // The descriptor pins the process found at open time; the checks below read
  // /proc by pid, so the last step confirms that process is still the one there.
  const auto info = readProcessInfo(pid);
  int refusal = 0;
  if (!info)
    refusal = ESRCH;
  else if (!mayEnd(*info))
    refusal = EPERM;
  else if (pidfdSendSignal(fd, 0) != 0)
    refusal = errno;
  if (refusal != 0) {
    ::close(fd);
    handle.error_ = refusal;
    return handle;
  }
  handle.fd_ = fd;
  return handle;
}

bool ProcessRegistry::end(int pid) {
  const auto handle = open(pid);
  if (!handle.valid()) {
    errno = handle.error();
    return false;
  }
  return handle.terminate();
}

void ProcessRegistry::reap() {
  std::lock_guard lock(mutex_);
  for (auto it = children_.begin(); it != children_.end();) {
    bool done;
    {
      std::lock_guard entryLock(it->second->mutex);
      done = it->second->tryReap();
    }
    it = done ? children_.erase(it) : std::next(it);
  }
}

}  // namespace zyn::platform
