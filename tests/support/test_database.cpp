#include "support/test_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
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
  const char* env = std::getenv("FIREBIRD_LOCK");
  return env && *env ? env : (fs::path(engineRoot()) / "lock").string();
}

void settleEngineEnvironment() {
  ::setenv("FIREBIRD", engineRoot().c_str(), 0);
  ::setenv("FIREBIRD_LOCK", engineLockFolder().c_str(), 1);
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
