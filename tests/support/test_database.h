#pragma once
// A fresh database per test, made from the scripts under db/ and the tests'
// own under tests/support/schema (the stand-ins of the customer's procedures,
// recording their calls in TEST_CALLS): a template is built once per run of
// the suite (rebuilt when a script changes) and copied.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace zyn::test {

class TestDatabase {
 public:
  // productOnly: db/ alone, as the starter installation gets it.
  enum class Schema { withTestStandIns, productOnly };

  explicit TestDatabase(Schema schema = Schema::withTestStandIns);

  // A database name usable in-process and by child programs (isql-fb): the
  // embedded engine under the project's engine root.
  const std::string& connectionString() const { return name_; }
  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Runs SQL text through isql-fb on this database and answers its output;
  // throws when isql reports an error or, with `bound`, has not ended
  // within it (killed then).
  std::string isql(const std::string& sql,
                   std::optional<std::chrono::milliseconds> bound = std::nullopt) const;

 private:
  TempDir dir_;
  std::filesystem::path file_;
  std::string name_;
};

// The engine root tests run against (the FIREBIRD variable, else the build's).
std::string engineRoot();

// The embedded engine's lock folder of the test process and its children:
// FIREBIRD_LOCK, else a folder of this process's own in the folder "lock" of
// engineRoot() (the server's rule, database/fb/engine_lock.h, names that
// folder itself), removed when the process ends. A program started with an
// environment of its own gets it too, or the two would lock one file apart.
std::string engineLockFolder();

// Names engineRoot() and engineLockFolder() in this process's environment
// where they are unset, before the engine's first use.
void settleEngineEnvironment();

// Watches engineLockFolder() from a thread of its own. When one of the
// engine's tables there stays locked by a thread that has ended (a process
// killed or crashed while it held the table), every attach and detach on
// the folder would wait for it for good: the watch then writes a line naming
// the table and the thread, kills this process's children (they wait too)
// and ends the process with status 1, so that its test fails within seconds
// instead of hanging. The test programs' main starts it.
void failOnAbandonedEngineTables();

}  // namespace zyn::test
