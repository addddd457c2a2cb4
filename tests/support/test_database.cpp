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

namespace fs = std::filesystem;

namespace zyn::test {
namespace {

// Path and contents of every script decide whether the template is current.
std::string scriptsFingerprint() {
  std::vector<fs::path> scripts;
  for (const auto& entry : fs::recursive_directory_iterator(ZYN_DB_SCRIPTS))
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

fs::path templateFile() {
  const fs::path work = ZYN_TEST_WORK;
  fs::create_directories(work);
  const fs::path file = work / ("template-" + scriptsFingerprint() + ".fdb");
  FileLock lock(work / "template.lock");
  if (fs::exists(file)) return file;
  const fs::path building = work / "building-template.fdb";
  fs::remove(building);
  const auto result =
      runChild({fs::path(ZYN_DB_SCRIPTS).parent_path() / "scripts/create-database", building.string()});
  if (result.exitCode != 0) throw std::runtime_error("test database template failed: " + result.output);
  for (const auto& old : fs::directory_iterator(work))
    if (old.path().filename().string().starts_with("template-") && old.path().extension() == ".fdb")
      fs::remove(old.path());
  fs::rename(building, file);
  return file;
}

}  // namespace

std::string engineRoot() {
  const char* env = std::getenv("FIREBIRD");
  return env && *env ? env : ZYN_ENGINE_ROOT;
}

TestDatabase::TestDatabase() {
  // The client library reads FIREBIRD once, at its first use.
  ::setenv("FIREBIRD", engineRoot().c_str(), 0);
  static const fs::path kTemplate = templateFile();
  file_ = dir_.path() / "test.fdb";
  fs::copy_file(kTemplate, file_);
  name_ = file_.string();
}

std::string TestDatabase::isql(const std::string& sql) const {
  const auto result = runChild({"isql-fb", "-q", "-bail", "-ch", "UTF8", name_}, sql);
  if (result.exitCode != 0 || result.output.find("Statement failed") != std::string::npos)
    throw std::runtime_error("isql failed: " + result.output);
  return result.output;
}

}  // namespace zyn::test
