#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zyn::test {

struct ChildResult {
  int exitCode = -1;
  std::string output;     // standard output and standard error, interleaved
  bool timedOut = false;  // killed at the bound
};

// Runs a program with an argument vector (no shell), feeding `input` to its
// standard input, and waits for it; past `bound`, when given, it is killed
// (SIGKILL) and answers timedOut.
ChildResult runChild(const std::vector<std::string>& argv, const std::string& input = {},
                     std::optional<std::chrono::milliseconds> bound = std::nullopt);

// Ends every child process of this process that still runs: SIGTERM first,
// and SIGKILL for those still running past `bound`. The children are left
// to their owner to reap. A child that uses the engine ends its attachments
// in order on SIGTERM; one killed while it holds one of the engine's shared
// tables leaves that table locked for every process of its lock folder
// (engineLockFolder, support/test_database.h).
void endChildProcesses(std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace zyn::test
