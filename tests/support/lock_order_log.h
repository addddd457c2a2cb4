#pragma once
// The running server reports a lock taken out of order with one line in its
// log (once per pair of locks) and goes on, so a fault of the order would
// pass unseen: the tests that run the real program fail on any such line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zyn::test {

// The lines of the logs in `logDir` (the "log" folder of the program's base)
// that report a lock taken out of order.
inline std::vector<std::string> lockOrderFaults(const std::filesystem::path& logDir) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(logDir, ec)) {
    std::ifstream in(file.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.find("Ordem de travas violada") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

inline void expectNoLockOrderFaults(const std::filesystem::path& logDir) {
  for (const std::string& line : lockOrderFaults(logDir)) ADD_FAILURE() << "the server's log: " << line;
}

}  // namespace zyn::test
