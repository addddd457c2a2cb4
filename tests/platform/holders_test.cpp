/*
 * Tests the lookups that name who holds a resource. lockHolderPid and describeProcess are checked
 * against a named-lock file held by a child copy of this binary. tcpPortHolder and describeTcpPort
 * are checked against a loopback port opened by this process. Each is checked while the resource
 * is held and again after the holder lets go.
 */
#include "platform/holders.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/running_child.h"
#include "platform/named_lock.h"
#include "support/temp_dir.h"

namespace zyn::platform {
namespace {

namespace fs = std::filesystem;

// The lock holder is this test program started again as the named-lock
// tests' child (ZYN_TEST_LOCK_DIR, ZYN_TEST_LOCK_NAME).
TEST(Holders, TheProcessHoldingALockFileIsNamed) {
  zyn::test::TempDir base;
  const fs::path lock = base / "run" / NamedLocks::fileNameFor("ServidorZYNServico");
  zyn::test::RunningChild child({"/proc/self/exe"}, {"ZYN_TEST_LOCK_DIR=" + (base / "run").string(),
                                                     "ZYN_TEST_LOCK_NAME=ServidorZYNServico"});
  // The child prints "held" only after taking the lock, so the lookups below see it held.
  ASSERT_EQ(child.readLine(), "held");
  EXPECT_EQ(lockHolderPid(lock), child.pid());
  EXPECT_EQ(describeProcess(child.pid()), "processo " + std::to_string(child.pid()) + " (platform_tests)");

  child.kill();
  EXPECT_EQ(lockHolderPid(lock), std::nullopt);  // the file is left, unheld
  // A lock file that does not exist also gives nullopt rather than an error.
  EXPECT_EQ(lockHolderPid(base / "nao-existe.lock"), std::nullopt);
}

TEST(Holders, TheProcessListeningOnAPortIsNamed) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is zero from the value initialisation, so the kernel picks a free port; getsockname
  // reads back which one.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t port = ntohs(address.sin_port);
  // Bound but not listening yet: nothing listens there.
  EXPECT_FALSE(tcpPortHolder(port).listening);

  ASSERT_EQ(::listen(fd, 1), 0);
  // Once listen is called, the holder is reported as listening and as this process.
  const PortHolder holder = tcpPortHolder(port);
  EXPECT_TRUE(holder.listening);
  EXPECT_EQ(holder.pid, ::getpid());
  EXPECT_EQ(describeTcpPort(port), "porta " + std::to_string(port) + "/tcp em uso pelo processo " +
                                       std::to_string(::getpid()) + " (platform_tests)");
  ::close(fd);
  // After the socket closes, the port is described as free.
  EXPECT_EQ(describeTcpPort(port), "porta " + std::to_string(port) + "/tcp livre");
}

}  // namespace
}  // namespace zyn::platform
