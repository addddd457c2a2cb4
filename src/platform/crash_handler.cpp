/*
 * Installs handlers for five fatal signals that write a text crash file and then re-raise the
 * signal; the next start reads those files back and reports them. The handler can reach only
 * globals: gCrashPath, which the constructor fills; gPrevious and gPreviousStack, which are
 * restored later; gInstalled, which allows one handler per process; and gCrashing, which lets a
 * single thread write. The file holds keyed header lines (signal, address, pc, thread, time), a
 * "frames" section of hex return addresses and a "maps" section copied from /proc/self/maps.
 * fileCrashReports parses each file into a Crash, turns every frame into module plus file offset
 * using the saved maps, passes an EAccessViolation to the hook and deletes the file.
 */
#include "platform/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/core/exceptions.h"
#include "common/diagnostics/exception_hook.h"
#include "common/text/br_format.h"
#include "common/text/datetime.h"

namespace fs = std::filesystem;

namespace zyn::platform {

namespace {

// gPrevious is indexed in this same order, so the destructor gives each signal back its own
// earlier action.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Bounds the frames array, which lives on the handler's stack.
constexpr int kMaxFrames = 64;

// What the signal handler reaches: it can be handed nothing else.
char gCrashPath[PATH_MAX];
struct sigaction gPrevious[kSignalCount];
stack_t gPreviousStack;
std::atomic<bool> gInstalled{false};
// 0 until a thread claims the crash; the constructor resets it to 0.
std::atomic<int> gCrashing{0};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

// Formats into a fixed buffer and writes with write(2): nothing here may
// allocate or take a lock.
class SignalWriter {
 public:
  explicit SignalWriter(int fd) : fd_(fd) {}
  // Flushing on destruction writes the last buffered bytes when the scope ends, before
  // writeCrashFile closes the descriptor.
  ~SignalWriter() { flush(); }

  // Flushing when the 512 bytes are full means the buffer never overflows, whatever the amount of
  // text.
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  void text(const char* s) {
    while (*s != '\0') put(*s++);
  }
  // Negates through unsigned arithmetic, so even the most negative value has a magnitude; 24
  // digits covers the 20 that it can need. Example: -305 collects '5','0','3', writes '-', then
  // "305".
  void decimal(long long value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (negative) put('-');
    while (n > 0) put(digits[--n]);
  }
  // Always writes every nibble with leading zeros, e.g. 0x1f on 64 bits gives "000000000000001f";
  // parseCrash reads it back with base 16.
  void hex(uintptr_t value) {
    for (int shift = static_cast<int>(sizeof value * 8) - 4; shift >= 0; shift -= 4)
      put("0123456789abcdef"[(value >> shift) & 0xF]);
  }
  void raw(const char* bytes, size_t count) {
    // Flushing first keeps the buffered text ahead of the raw bytes in the file.
    flush();
    writeAll(bytes, count);
  }
  void flush() {
    writeAll(buffer_, used_);
    used_ = 0;
  }

 private:
  // Retries on EINTR and continues after partial writes; any other error, or a zero-byte write,
  // stops quietly.
  void writeAll(const char* bytes, size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(fd_, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes += n;
      count -= static_cast<size_t>(n);
    }
  }

  int fd_;
  char buffer_[512];
  size_t used_ = 0;
};

// Where the signal struck: the first frame of interest in the stack.
uintptr_t programCounter(const void* context) {
  // Zero means no pc. parseCrash then leaves the frames untrimmed; architectures not listed here
  // also give 0.
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void writeCrashFile(int signal, const siginfo_t* info, const void* context) {
  // O_TRUNC empties any earlier content, and 0600 keeps the file private. When open fails, nothing
  // is written, but the caller still re-raises the signal.
  const int fd = ::open(gCrashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  {
    SignalWriter out(fd);
    // The keys and the "frames" and "maps" markers must match what parseCrash looks for.
    out.text("signal ");
    out.decimal(signal);
    out.put(' ');
    out.text(signalName(signal));
    out.text("\naddress ");
    out.hex(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr));
    out.text("\npc ");
    out.hex(programCounter(context));
    out.text("\nthread ");
    out.decimal(static_cast<long long>(::syscall(SYS_gettid)));
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    out.text("\ntime ");
    out.decimal(static_cast<long long>(now.tv_sec));
    out.text("\nframes\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
      out.hex(reinterpret_cast<uintptr_t>(frames[i]));
      out.put('\n');
    }
    out.text("maps\n");
    out.flush();
    // The maps are copied in 4 KiB chunks straight to the file, bypassing the buffer.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(maps, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.raw(chunk, static_cast<size_t>(n));
      }
      ::close(maps);
    }
  }
  ::close(fd);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  int expected = 0;
  // The first thread switches 0 to 1 and writes the file; every later thread waits in pause()
  // until the process ends.
  if (!gCrashing.compare_exchange_strong(expected, 1)) {
    // Another thread is writing the crash file and will end the process.
    for (;;) ::pause();
  }
  writeCrashFile(signal, info, context);
  // SA_RESETHAND restored the default action: the pending signal ends the
  // process when this returns (a fault repeats and ends it as well).
  ::raise(signal);
}

// --- reading a crash file at the next start --------------------------------

struct Mapping {
  uintptr_t start = 0, end = 0, offset = 0;
  std::string module;
};

struct Crash {
  int signal = 0;
  std::string signalName = "?";
  uintptr_t address = 0;
  uintptr_t pc = 0;
  long long thread = 0;
  long long time = 0;
  std::vector<uintptr_t> frames;
  std::vector<Mapping> maps;
};

// Header lines are keyed by their first word, and unknown keys are ignored; a file that cannot be
// opened yields a Crash with its defaults.
Crash parseCrash(const fs::path& file) {
  Crash crash;
  std::ifstream in(file);
  std::string line;
  enum class Section { kHeader, kFrames, kMaps } section = Section::kHeader;
  while (std::getline(in, line)) {
    if (line == "frames") {
      section = Section::kFrames;
      continue;
    }
    if (line == "maps") {
      section = Section::kMaps;
      continue;
    }
    if (section == Section::kFrames) {
      crash.frames.push_back(static_cast<uintptr_t>(std::strtoull(line.c_str(), nullptr, 16)));
    } else if (section == Section::kMaps) {
      Mapping mapping;
      unsigned long long start = 0, end = 0, offset = 0;
      int pathAt = 0;
      // Parses "start-end perms offset dev inode path"; %n gives the column where the path starts.
      // Example: "7f00-7f80 r-xp 00001000 08:01 1234 /usr/lib/libc.so.6" gives start 0x7f00, end
      // 0x7f80, offset 0x1000 and module "libc.so.6".
      if (std::sscanf(line.c_str(), "%llx-%llx %*s %llx %*s %*s %n", &start, &end, &offset, &pathAt) < 3 ||
          pathAt <= 0)
        continue;
      const std::string path = line.substr(static_cast<size_t>(pathAt));
      // Anonymous mappings (no path) and pseudo ones such as "[stack]" cannot be named by
      // addr2line, so they are skipped.
      if (path.empty() || path.front() == '[') continue;
      mapping.start = static_cast<uintptr_t>(start);
      mapping.end = static_cast<uintptr_t>(end);
      mapping.offset = static_cast<uintptr_t>(offset);
      mapping.module = fs::path(path).filename().string();
      crash.maps.push_back(std::move(mapping));
    } else {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "signal") {
        fields >> crash.signal >> crash.signalName;
      } else if (key == "address") {
        std::string hex;
        fields >> hex;
        crash.address = static_cast<uintptr_t>(std::strtoull(hex.c_str(), nullptr, 16));
      } else if (key == "pc") {
        std::string hex;
        fields >> hex;
        crash.pc = static_cast<uintptr_t>(std::strtoull(hex.c_str(), nullptr, 16));
      } else if (key == "thread") {
        fields >> crash.thread;
      } else if (key == "time") {
        fields >> crash.time;
      }
    }
  }
  // The frames before the one that faulted are this handler's and the
  // signal trampoline's.
  if (const auto faulted = std::find(crash.frames.begin(), crash.frames.end(), crash.pc);
      crash.pc != 0 && faulted != crash.frames.end())
    crash.frames.erase(crash.frames.begin(), faulted);
  return crash;
}

// Uppercase hex, zero-padded to width; width 1 means no padding. Example: hexText(0x1f, 16) gives
// "000000000000001F".
std::string hexText(uintptr_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*" PRIXPTR, width, value);
  return text;
}

// "module +0xoffset" for an address inside a mapped file.
std::vector<std::string> frameLines(const Crash& crash) {
  std::vector<std::string> lines;
  for (const uintptr_t address : crash.frames) {
    // The first mapping holding the address wins; end is exclusive.
    const auto mapping = std::find_if(crash.maps.begin(), crash.maps.end(), [&](const Mapping& m) {
      return address >= m.start && address < m.end;
    });
    if (mapping == crash.maps.end()) {
      lines.push_back("? 0x" + hexText(address, 1));
      continue;
    }
    // Converts to a file offset. Example: address 0x7f10 in a mapping that starts at 0x7f00 with
    // offset 0x1000 gives "libc.so.6 +0x1010".
    lines.push_back(mapping->module + " +0x" + hexText(address - mapping->start + mapping->offset, 1));
  }
  return lines;
}

std::string crashMessage(const Crash& crash) {
  using namespace std::chrono;
  // time holds whole seconds since the epoch, as the handler wrote it from CLOCK_REALTIME.
  const LocalDateTime moment = toLocal(system_clock::time_point(seconds(crash.time)));
  return "Access violation: sinal " + crash.signalName + " (" + std::to_string(crash.signal) +
         ") no endereço " + hexText(crash.address, 16) + ", thread " + std::to_string(crash.thread) +
         ", em " + br::formatDateTime(moment) + ".";
}

}  // namespace

CrashHandler::CrashHandler(const fs::path& pasta, std::string_view executableName) {
  fs::create_directories(pasta);
  const auto started =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // The pid and start second give each run its own file, so a crash never overwrites one left by
  // an earlier run.
  crashFile_ = pasta / (std::string(executableName) + "." + std::to_string(::getpid()) + "." +
                        std::to_string(started.count()) + std::string(kExtension));
  const std::string path = crashFile_.string();
  // Both checks run before gCrashPath is written, so a refused second handler leaves the installed
  // handler's path untouched; memcpy copies the terminating null too.
  if (path.size() >= sizeof gCrashPath) throw Exception("Caminho do arquivo de falha longo demais: " + path);
  bool expected = false;
  if (!gInstalled.compare_exchange_strong(expected, true))
    throw Exception("Já existe um tratamento de falhas instalado neste processo.");
  std::memcpy(gCrashPath, path.c_str(), path.size() + 1);
  gCrashing.store(0);

  // The unwinder allocates on its first use; that must not happen in the handler.
  void* warmUp[2];
  ::backtrace(warmUp, 2);

  const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
  // At least 64 KiB, or four times the system minimum if larger. Example: a minimum of 2048 gives
  // 8192, so 64 KiB is used.
  const size_t size = std::max<size_t>(64 * 1024, minimum > 0 ? 4 * static_cast<size_t>(minimum) : 0);
  alternateStack_ = std::make_unique<char[]>(size);
  stack_t stack{};
  stack.ss_sp = alternateStack_.get();
  stack.ss_size = size;
  alternateStackSet_ = ::sigaltstack(&stack, &gPreviousStack) == 0;

  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_SIGINFO gives the handler siginfo and the context; SA_ONSTACK uses the alternate stack;
  // SA_RESETHAND restores the default action, which the re-raise relies on.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

CrashHandler::~CrashHandler() {
  // The alternate stack is restored before alternateStack_ is freed; member destruction runs after
  // this body.
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  if (alternateStackSet_) ::sigaltstack(&gPreviousStack, nullptr);
  // Cleared last, once the old actions are back, so a new CrashHandler can be built.
  gInstalled.store(false);
}

int fileCrashReports(ExceptionHook& hook, const fs::path& pasta, std::string_view executableName) {
  const std::string prefix = std::string(executableName) + ".";
  std::vector<fs::path> files;
  std::error_code ec;
  // An iteration error ends the scan without raising.
  for (fs::directory_iterator it(pasta, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(CrashHandler::kExtension) && it->is_regular_file(ec))
      files.push_back(it->path());
  }
  // Path order here is string order, so pids are compared digit by digit, not numerically.
  std::sort(files.begin(), files.end());
  int filed = 0;
  for (const auto& file : files) {
    const Crash crash = parseCrash(file);
    const EAccessViolation violation(crashMessage(crash));
    hook.notificar(violation, frameLines(crash));
    // A failed removal is ignored; the file still counts as filed and will be reported again at
    // the next start.
    fs::remove(file, ec);
    ++filed;
  }
  return filed;
}

}  // namespace zyn::platform
