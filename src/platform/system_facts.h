#pragma once
// The machine as incident reports describe it, read from Linux: the
// distribution's name from os-release, the processor's model from
// /proc/cpuinfo, the host name, the server's user and this process's
// resident memory.

#include <filesystem>
#include <vector>

#include "common/diagnostics/incident_reports.h"

namespace zyn::platform {

class LinuxSystemFacts final : public SystemFacts {
 public:
  // The first os-release file that can be read names the system (os-release(5)
  // puts it in /etc, else /usr/lib).
  explicit LinuxSystemFacts(std::vector<std::filesystem::path> osReleaseFiles = {"/etc/os-release",
                                                                                 "/usr/lib/os-release"},
                            std::filesystem::path cpuInfoFile = "/proc/cpuinfo");

  // PRETTY_NAME, else NAME and VERSION; "model name" of the first processor;
  // "Desconhecido" for what cannot be read. Never throws.
  SystemDescription describe() const override;

 private:
  std::vector<std::filesystem::path> osReleaseFiles_;
  std::filesystem::path cpuInfoFile_;
};

}  // namespace zyn::platform
