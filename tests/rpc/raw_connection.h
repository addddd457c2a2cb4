#pragma once
// A TCP connection to the server that sends and reads raw bytes: frames the
// client never sends, and answers exactly as they went over the wire.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/protocol.h"

namespace zyn::rpc::test {

// A connection that sends raw bytes, for what the client never sends.
class RawConnection {
 public:
  // `from`: the loopback address the connection comes from (127.0.0.1 to
  // 127.255.255.254 all reach the server). `receiveBuffer`: the socket's
  // receive buffer, when not the system's (the kernel takes a few KiB at
  // least): a client that does not read then soon holds the server's
  // writes back.
  explicit RawConnection(uint16_t port, const char* from = nullptr, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &source.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
        throw std::runtime_error("bind");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect");
    timeval tv{30, 0};  // a failing test must end
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { ::close(fd_); }
  int fd() const { return fd_; }
  // How long one read waits before it ends in an error (30 s unless set).
  void setReadBound(int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // What the socket takes of `bytes` now, without waiting: 0 when its
  // buffers are full (the server does not read) or it has closed.
  size_t sendNow(std::string_view bytes) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // The next `count` frames the server sends (fewer if it closes); frames
  // that arrived beyond them wait for the next read.
  std::vector<std::string> readFrames(size_t count) {
    char buffer[4096];
    while (pending_.size() < count) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      decoder_.feed(std::string_view(buffer, static_cast<size_t>(n)), pending_);
    }
    const size_t taken = std::min(count, pending_.size());
    std::vector<std::string> frames(
        std::make_move_iterator(pending_.begin()),
        std::make_move_iterator(pending_.begin() + static_cast<ptrdiff_t>(taken)));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(taken));
    return frames;
  }
  // True once the server has sent something not read yet, within `ms`.
  bool readable(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return !pending_.empty() || ::poll(&p, 1, ms) > 0;
  }
  // What one read gets, at most `most` bytes; empty once the server closed.
  std::string readSome(size_t most) {
    std::string bytes(most, '\0');
    const ssize_t n = ::recv(fd_, bytes.data(), most, 0);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  // True once at least `bytes` wait unread in the socket, within `ms`.
  bool unreadAtLeast(size_t bytes, int ms) {
    for (int waited = 0;; waited += 10) {
      int unread = 0;
      if (::ioctl(fd_, FIONREAD, &unread) == 0 && static_cast<size_t>(unread) >= bytes) return true;
      if (waited >= ms) return false;
      ::usleep(10'000);
    }
  }
  // True once the connection was reset or its reading side closed, within
  // `ms`, whatever waits unread.
  bool endedWithin(int ms) {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  // True when the server sent nothing and kept the connection open for
  // `ms` milliseconds.
  bool quietFor(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return pending_.empty() && ::poll(&p, 1, ms) == 0;
  }
  // Everything the server sends until it closes the connection.
  std::string readUntilClosed() {
    std::string all;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return n == 0 ? all : all + "<no close>";
      all.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  FrameDecoder decoder_;
  std::vector<std::string> pending_;
};

// What the server sends on `fd` until it closes or `most` bytes came, read by a child
// process of its own, 64 KiB every 5 ms, that stops this process (and the
// server in it) `stops` times while it reads, each for `stopFor`, every
// 4 MiB it read: it reads on what the kernel holds while this process does
// not run. The child makes only system calls.
inline std::string readWhileThisProcessStops(int fd, int stops, std::chrono::milliseconds stopFor,
                                             size_t most = SIZE_MAX) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile");
  const int out = ::fileno(file);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    static char buffer[64 << 10];
    const auto pause = [] {
      timespec t{0, 5'000'000};
      ::nanosleep(&t, nullptr);
    };
    const auto now = [] {
      timespec t{};
      ::clock_gettime(CLOCK_MONOTONIC, &t);
      return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto keep = [&](ssize_t n) { return n <= 0 || ::write(out, buffer, static_cast<size_t>(n)) == n; };
    size_t read = 0;
    size_t nextStop = 4 << 20;
    for (int stopped = 0;;) {
      ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, most - read), 0);
      if (n <= 0 || !keep(n)) break;
      read += static_cast<size_t>(n);
      if (stopped < stops && read >= nextStop) {
        ::kill(parent, SIGSTOP);
        bool closed = false;
        for (const auto end = now() + stopFor; now() < end && !closed;) {
          n = ::recv(fd, buffer, std::min(sizeof buffer, most - read), MSG_DONTWAIT);
          if (n > 0) read += static_cast<size_t>(n);
          closed = n == 0 || !keep(n) || read == most;
          pause();
        }
        ::kill(parent, SIGCONT);
        if (closed) break;
        ++stopped;
        nextStop = read + (4 << 20);
      }
      if (read == most) break;
      pause();
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::string all;
  std::rewind(file);
  char buffer[64 << 10];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) all.append(buffer, n);
  std::fclose(file);
  return all;
}

}  // namespace zyn::rpc::test
