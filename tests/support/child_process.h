#pragma once
#include <string>
#include <vector>

namespace zyn::test {

struct ChildResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error, interleaved
};

// Runs a program with an argument vector (no shell), feeding `input` to its
// standard input, and waits for it.
ChildResult runChild(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace zyn::test
