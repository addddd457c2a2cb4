#pragma once
// A web peer on 127.0.0.1 that answers each request as its path's script
// says, at the pace the script sets: a head sent whole or a byte at a time,
// then a body sent whole, at a rate, a byte now and then, or without end.
// What libcurl-based clients meet from a peer that is slow, stuck or
// hostile. Every connection has a thread of its own; the peer's end closes
// them all, which ends any transfer still under way. Header-only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zyn::test {

struct PacedReply {
  // The status line and the headers, with the blank line that ends them.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  // Between the head's bytes; zero sends it whole.
  std::chrono::milliseconds headBytePause{0};
  // What the body sends again and again, `piecePause` apart, until
  // `bodyBytes` have gone (none: without end) or the client leaves.
  std::string piece;
  std::chrono::milliseconds piecePause{0};
  std::optional<std::uint64_t> bodyBytes = 0;
};

// A head of `status` announcing `length` body bytes (none: chunked, and the
// pieces should then be chunks) and `extra` header lines.
inline std::string pacedHead(const std::string& status, std::optional<std::uint64_t> length,
                             const std::string& extra = {}) {
  std::string head = "HTTP/1.1 " + status + "\r\n" + extra;
  head += length ? "Content-Length: " + std::to_string(*length) + "\r\n" : "Transfer-Encoding: chunked\r\n";
  return head + "\r\n";
}

// A chunk of chunked transfer coding holding `bytes` bytes.
inline std::string chunkOf(std::size_t bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes);
  return size + std::string(bytes, 'z') + "\r\n";
}

class PacedWebPeer {
 public:
  explicit PacedWebPeer(std::map<std::string, PacedReply> replies) : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0) {
      ::close(listener_);
      throw std::runtime_error("paced web peer: no port");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept(); });
  }
  ~PacedWebPeer() { stop(); }
  PacedWebPeer(const PacedWebPeer&) = delete;
  PacedWebPeer& operator=(const PacedWebPeer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Body bytes sent on all connections so far.
  std::uint64_t bodyBytesSent() const { return sent_.load(); }
  int requests() const { return requests_.load(); }

  // Closes every connection and waits for their threads.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listener_);
  }

 private:
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }
  // False when the peer stops first.
  bool pause(std::chrono::milliseconds length) {
    if (length.count() == 0) return !stopping();
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, length, [this] { return stopping_; });
  }
  bool sendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
      const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void accept() {
    pollfd p{listener_, POLLIN, 0};
    while (!stopping()) {
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      connections_.emplace_back([this, fd] {
        serve(fd);
        std::lock_guard closing(mutex_);
        std::erase(open_, fd);
        ::close(fd);
      });
    }
  }

  void serve(int fd) {
    for (std::string request; !stopping();) {
      const size_t end = request.find("\r\n\r\n");
      if (end == std::string::npos) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      ++requests_;
      const size_t pathStart = request.find(' ') + 1;
      std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
      path = path.substr(0, path.find('?'));
      request.erase(0, end + 4);
      const auto found = replies_.find(path);
      PacedReply reply;
      if (found != replies_.end())
        reply = found->second;
      else
        reply.head = pacedHead("404 Not Found", 0);
      if (!answer(fd, reply)) return;
    }
  }

  bool answer(int fd, const PacedReply& reply) {
    if (reply.headBytePause.count() == 0) {
      if (!sendAll(fd, reply.head.data(), reply.head.size())) return false;
    } else {
      for (const char c : reply.head)
        if (!sendAll(fd, &c, 1) || !pause(reply.headBytePause)) return false;
    }
    std::uint64_t left = reply.bodyBytes.value_or(UINT64_MAX);
    while (left > 0 && !reply.piece.empty()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, reply.piece.size()));
      if (!sendAll(fd, reply.piece.data(), n)) return false;
      sent_ += n;
      if (reply.bodyBytes) left -= n;
      if (!pause(reply.piecePause)) return false;
    }
    return true;
  }

  std::map<std::string, PacedReply> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<int> requests_{0};
};

}  // namespace zyn::test
