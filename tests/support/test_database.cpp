#include "support/test_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/isql.h"

namespace fs = std::filesystem;

namespace zyn::test {
namespace {

// The folders of scripts, in the order create-database applies them after db/.
std::vector<std::string> schemaFolders(TestDatabase::Schema schema) {
  if (schema == TestDatabase::Schema::productOnly) return {};
  return {ZYN_TEST_SCHEMA};
}

// Path and contents of every script decide whether the template is current.
std::string scriptsFingerprint(const std::vector<std::string>& folders) {
  std::vector<fs::path> scripts;
  for (const std::string& folder : folders)
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().extension() == ".sql") scripts.push_back(entry.path());
  std::sort(scripts.begin(), scripts.end());
  std::string all;
  for (const auto& s : scripts) all += s.string() + '\n' + readFile(s) + '\n';
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(all));
  return hex;
}

class FileLock {
 public:
  explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + file.string());
  }
  ~FileLock() { ::close(fd_); }

 private:
  int fd_;
};

// A folder of this process's own below `base`, removed with its contents when
// the process ends (not when a forked copy of it does). Its file
// "<folder>.owner" beside it stays locked while the process lives, so that a
// later process removes the folder of one that was killed.
class ProcessLockFolder {
 public:
  explicit ProcessLockFolder(const fs::path& base) : pid_(::getpid()) {
    fs::create_directories(base);
    removeAbandoned(base);
    std::string owner = (base / ("test-XXXXXX" + std::string(kOwnerSuffix))).string();
    ownerFd_ = ::mkostemps(owner.data(), static_cast<int>(std::strlen(kOwnerSuffix)), O_CLOEXEC);
    if (ownerFd_ < 0 || ::flock(ownerFd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + owner);
    owner_ = owner;
    path_ = fs::path(owner).replace_extension();
    if (::mkdir(path_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path_.string());
  }
  ~ProcessLockFolder() { remove(); }
  ProcessLockFolder(const ProcessLockFolder&) = delete;
  ProcessLockFolder& operator=(const ProcessLockFolder&) = delete;

  const fs::path& path() const { return path_; }
  void remove() const {
    if (::getpid() != pid_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::remove(owner_, ec);
  }

 private:
  static constexpr const char* kOwnerSuffix = ".owner";

  // The folders whose process has ended: nothing holds their owner file.
  static void removeAbandoned(const fs::path& base) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
      const fs::path owner = entry.path();
      if (owner.extension() != kOwnerSuffix) continue;
      const int fd = ::open(owner.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fs::remove_all(fs::path(owner).replace_extension(), ec);
        fs::remove(owner, ec);
      }
      ::close(fd);
    }
  }

  pid_t pid_;
  int ownerFd_ = -1;
  fs::path owner_;
  fs::path path_;
};

// This process's own lock folder, made at the first call when the
// environment names none (as CTest starts a test process); null when it does.
const ProcessLockFolder* ownLockFolder() {
  static const std::unique_ptr<ProcessLockFolder> own = []() -> std::unique_ptr<ProcessLockFolder> {
    const char* env = std::getenv("FIREBIRD_LOCK");
    if (env && *env) return nullptr;
    return std::make_unique<ProcessLockFolder>(fs::path(engineRoot()) / "lock");
  }();
  return own.get();
}

// The head of one of the engine's shared tables (fb_lock_*, fb12_trace,
// fb12_monitor_* ...): its type (248 to 255 in this engine), the header's
// version (1), the table's version and time stamp, then a process-shared
// glibc mutex (x86-64: lock word, count, owning thread, users, kind).
struct TableHead {
  uint16_t type;
  uint16_t headerVersion;
  uint16_t version;
  uint16_t padding;
  int32_t stampDate;
  uint32_t stampTime;
  int lock;
  unsigned count;
  int owner;
  unsigned users;
  int kind;
};
static_assert(offsetof(TableHead, lock) == 16);
constexpr int kProcessSharedMutex = 128;
constexpr int kHighestThreadId = 1 << 22;  // the kernel's highest pid_max

struct AbandonedTable {
  std::string file;
  int owner = 0;
  bool operator==(const AbandonedTable&) const = default;
};

// Whether the thread has ended: gone, or the main thread of a process that
// ended and waits for its parent (/proc names every thread by its id, listed
// or not).
bool ended(int thread) {
  std::ifstream stat("/proc/" + std::to_string(thread) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

// A table of `folder` whose mutex is held by a thread that has ended.
std::optional<AbandonedTable> abandonedTable(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec) || entry.file_size(ec) < 4096) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    TableHead head{};
    const bool read = ::pread(fd, &head, sizeof head, 0) == sizeof head;
    ::close(fd);
    if (read && head.type >= 248 && head.headerVersion == 1 && (head.kind & kProcessSharedMutex) != 0 &&
        head.lock != 0 && head.owner > 0 && head.owner <= kHighestThreadId && ended(head.owner))
      return AbandonedTable{entry.path().filename().string(), head.owner};
  }
  return std::nullopt;
}

fs::path templateFile(TestDatabase::Schema schema) {
  const fs::path work = ZYN_TEST_WORK;
  fs::create_directories(work);
  const std::vector<std::string> extra = schemaFolders(schema);
  std::vector<std::string> all{ZYN_DB_SCRIPTS};
  all.insert(all.end(), extra.begin(), extra.end());
  const std::string prefix = schema == TestDatabase::Schema::productOnly ? "product-template-" : "template-";
  const fs::path file = work / (prefix + scriptsFingerprint(all) + ".fdb");
  FileLock lock(work / "template.lock");
  if (fs::exists(file)) return file;
  const fs::path building = work / ("building-" + prefix + "new.fdb");
  fs::remove(building);
  std::vector<std::string> argv{fs::path(ZYN_DB_SCRIPTS).parent_path() / "scripts/create-database",
                                building.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const auto result = runChild(argv);
  if (result.exitCode != 0) throw std::runtime_error("test database template failed: " + result.output);
  for (const auto& old : fs::directory_iterator(work))
    if (old.path().filename().string().starts_with(prefix) && old.path().extension() == ".fdb")
      fs::remove(old.path());
  fs::rename(building, file);
  return file;
}

}  // namespace

std::string engineRoot() {
  const char* env = std::getenv("FIREBIRD");
  return env && *env ? env : ZYN_ENGINE_ROOT;
}

std::string engineLockFolder() {
  // The engine guards its tables in the lock folder's shared memory with
  // mutexes that stay locked when a process dies holding one: every other
  // process on that folder then waits for it for good, and no signal but
  // SIGKILL ends them. A test process that CTest starts (FIREBIRD_LOCK unset)
  // gets a folder of its own, shared with its children alone, so that one
  // that crashes inside the engine fails its own test and stops no other.
  static const std::string folder = [] {
    if (const ProcessLockFolder* own = ownLockFolder()) return own->path().string();
    return std::string(std::getenv("FIREBIRD_LOCK"));
  }();
  return folder;
}

void settleEngineEnvironment() {
  ::setenv("FIREBIRD", engineRoot().c_str(), 0);
  ::setenv("FIREBIRD_LOCK", engineLockFolder().c_str(), 1);
}

void failOnAbandonedEngineTables() {
  std::thread([folder = fs::path(engineLockFolder())] {
    // Seen three times a second apart: a holder that has ended stays one.
    std::optional<AbandonedTable> seen;
    for (int times = 0; times < 3;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const auto now = abandonedTable(folder);
      times = now && now == seen ? times + 1 : now ? 1 : 0;
      seen = now;
    }
    std::fprintf(
        stderr,
        "The engine's table %s in the lock folder %s stays locked by thread %d, which has ended: a "
        "process died inside the engine (killed or crashed) while it held the table, and every attach "
        "and detach on this folder would wait for it for good. This test process ends here.\n",
        seen->file.c_str(), folder.c_str(), seen->owner);
    std::fflush(stderr);
    endChildProcesses(std::chrono::milliseconds(0));
    if (const ProcessLockFolder* own = ownLockFolder()) own->remove();
    ::_exit(1);
  }).detach();
}

TestDatabase::TestDatabase(Schema schema) {
  // The client library reads FIREBIRD and FIREBIRD_LOCK once, at its first use.
  settleEngineEnvironment();
  file_ = dir_.path() / "test.fdb";
  if (schema == Schema::productOnly) {
    fs::copy_file(templateFile(schema), file_);
  } else {
    static const fs::path kTemplate = templateFile(schema);
    fs::copy_file(kTemplate, file_);
  }
  name_ = file_.string();
}

std::string TestDatabase::isql(const std::string& sql, std::optional<std::chrono::milliseconds> bound) const {
  // As SYSDBA, who made the tables: the OS user may not write them.
  const auto result = runIsql({"-q", "-bail", "-ch", "UTF8", "-user", "SYSDBA", name_}, sql, {}, bound);
  if (result.timedOut)
    throw std::runtime_error("isql did not end within " + std::to_string(bound->count()) +
                             " ms: " + result.output);
  if (result.exitCode != 0 || result.output.find("Statement failed") != std::string::npos)
    throw std::runtime_error("isql failed: " + result.output);
  return result.output;
}

}  // namespace zyn::test
