#include "rpc/socket_progress.h"

// The kernel's struct, which has the acknowledged byte count that the C
// library's lacks; this file includes no other TCP header.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace zyn::rpc {

uint64_t bytesTakenByPeer(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return 0;
  return info.tcpi_bytes_acked;
}

std::optional<WriteBound::Clock::time_point> WriteBound::rang(int socket, Clock::time_point now,
                                                              Clock::duration bound) {
  if (pieceStarted_ + bound <= now) {
    if (bytesTakenByPeer(socket) <= takenAtWatch_) return std::nullopt;
    pieceStarted_ = now;
  }
  return pieceStarted_ + bound;
}

}  // namespace zyn::rpc
