#include "support/free_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

namespace zyn::test {

namespace {

// Whether nothing holds the port now (a listener, or a connection in
// TIME_WAIT).
bool bindable(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The first port the kernel gives to outgoing connections and to binds of
// port 0.
unsigned ephemeralFloor() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  unsigned high = 0;
  if (in >> low >> high) return low;
  return 32768;
}

// The port, for this process alone among the test processes of this user:
// the lock stays until the process ends.
bool reserve(uint16_t port) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zyn-test-ports-" + std::to_string(::getuid()));
  ::mkdir(folder.c_str(), 0700);
  const std::string file = (folder / std::to_string(port)).string();
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no folder to share: the range alone keeps clear of the kernel's ports
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // fd kept: the lock lasts as long as the process
}

}  // namespace

// Below the kernel's ephemeral range: a port from it, released and bound
// again by a server a moment later, could meanwhile be taken by any
// outgoing connection of the tests running beside this one (the suite
// opens thousands), and the server's start then failed with "Address
// already in use". Below it only binds take ports, and the lock keeps two
// test processes from picking the same one.
uint16_t freeLoopbackPort() {
  static std::mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  const unsigned floor = ephemeralFloor();
  constexpr unsigned kFirst = 20000;
  if (floor > kFirst + 1000) {
    std::uniform_int_distribution<unsigned> pick(kFirst, floor - 1);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const auto port = static_cast<uint16_t>(pick(random));
      if (reserve(port) && bindable(port)) return port;
    }
  }
  // A machine whose ephemeral range leaves no room below it: a port the
  // kernel gives, as before.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free port");
  return ntohs(address.sin_port);
}

}  // namespace zyn::test
