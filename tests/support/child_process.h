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

}  // namespace zyn::test
