#pragma once
// The peak resident memory of a process (VmHWM), and its reset: what a row
// of hostile input may cost is read as the peak's growth over the row.

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace zyn::test {

// Peak resident memory since the last reset, KiB; -1 when unreadable.
inline long peakMemoryKiB(pid_t pid = ::getpid()) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.starts_with("VmHWM:")) return std::stol(l.substr(6));
  return -1;
}

// The peak becomes the memory resident now.
inline void resetPeakMemory(pid_t pid = ::getpid()) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

}  // namespace zyn::test
