// The loopback ports the tests give their servers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "support/free_port.h"

namespace {

// Many servers start beside each other in a suite run, and each test opens
// connections: a port the kernel may give to a connection meanwhile is no
// port for a server. Ports come from below the kernel's range, and two
// test processes never get the same one.
TEST(FreeLoopbackPort, PortsComeFromBelowTheKernelsOwnAndNoTwoProcessesShareOne) {
  unsigned floor = 0;
  unsigned ceiling = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> floor >> ceiling;
  if (floor <= 21000) GTEST_SKIP() << "the kernel's range starts at " << floor << ": no room below it";
  std::set<uint16_t> mine;
  for (int i = 0; i < 20; ++i) {
    const uint16_t port = zyn::test::freeLoopbackPort();
    EXPECT_LT(port, floor) << "a port of the kernel's range";
    EXPECT_TRUE(mine.insert(port).second) << "port " << port << " given twice";
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    for (int i = 0; i < 200; ++i) {
      const uint16_t port = zyn::test::freeLoopbackPort();
      if (::write(fds[1], &port, sizeof port) != sizeof port) ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  uint16_t port = 0;
  int read = 0;
  while (::read(fds[0], &port, sizeof port) == sizeof port) {
    ++read;
    EXPECT_EQ(mine.count(port), 0u) << "port " << port << " went to another process too";
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(read, 200);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
