/*
 * Implements the descriptor owner's hand-over and replacement, and the open and write loops that
 * retry on EINTR.
 */
#include "common/core/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zyn {

int UniqueFd::release() noexcept { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd);
  // Resetting to the number already held leaves it open; a negative old value closes nothing.
  if (old >= 0 && old != fd) ::close(old);
}

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write drops only the bytes written, and the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace zyn
