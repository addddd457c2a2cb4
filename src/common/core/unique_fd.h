#pragma once
// A file descriptor with one owner, and the two system calls every file
// writer here wraps the same way. Errors come back as errno values so that
// each caller raises its own exception with its own message.

#include <sys/types.h>

#include <string_view>

namespace zyn {

// Closes the descriptor it holds when it goes; -1 holds nothing.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Hands the descriptor over; a caller that wrote closes it and checks the
  // result, since a failed close can be the first sign of a lost write.
  int release() noexcept;
  // Closes the held descriptor (without checking) and takes `fd`.
  void reset(int fd = -1) noexcept;

 private:
  int fd_;
};

// open(2), tried again while a signal interrupts it: the descriptor, or -1
// with errno set.
int openRetrying(const char* path, int flags, mode_t mode = 0);

// Writes every byte, going on after short writes and interruptions: 0, or
// the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace zyn
