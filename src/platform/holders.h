#pragma once
// Who holds a lock file or a listening port, for the messages that tell an
// administrator which process stands in the way. Only what /proc shows this
// user: another user's process may be found by its pid alone, or not at all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zyn::platform {

// The process holding an flock lock on the file; empty when none holds it or
// the kernel does not say who does.
std::optional<int> lockHolderPid(const std::filesystem::path& lockFile);

// A process with a socket listening on the TCP port (any address, IPv4 or
// IPv6). `listening` tells whether anything listens there at all, even when
// the process cannot be seen.
struct PortHolder {
  bool listening = false;
  std::optional<int> pid;
};
PortHolder tcpPortHolder(uint16_t port);

// "processo 1234 (ServidorZYN64)"; the name is left out when it cannot be read.
std::string describeProcess(int pid);

// "porta 8080/tcp em uso pelo processo 1234 (nginx)", "... em uso (processo
// não identificado)" or "porta 8080/tcp livre".
std::string describeTcpPort(uint16_t port);

}  // namespace zyn::platform
