#include "common/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zyn {
namespace fs = std::filesystem;

namespace {

// A holder that releases deletes the file; a taker racing with it may lock
// the deleted file and has to open the path again. Each round needs another
// holder to come and go, so a few rounds settle it; endless churn counts as busy.
constexpr int kRounds = 64;

int openLockFile(const fs::path& file, FileLock::Open open) {
  const int create = open == FileLock::Open::kCreateIfMissing ? O_CREAT : 0;
  int fd;
  do {
    // Nothing is ever written to a lock file and flock needs no write access,
    // so a file another user of the installation created can be locked too.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | create, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int lockFile(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Whether the descriptor still is the file the path names.
bool isSameFile(int fd, const fs::path& file) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::lstat(file.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), shared_(other.shared_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    shared_ = other.shared_;
  }
  return *this;
}

FileLock FileLock::tryAcquire(const fs::path& file, int& error, Open open) {
  return tryAcquireAs(file, error, open, LOCK_EX);
}

FileLock FileLock::tryAcquireShared(const fs::path& file, int& error) {
  return tryAcquireAs(file, error, Open::kCreateIfMissing, LOCK_SH);
}

FileLock FileLock::tryAcquireAs(const fs::path& file, int& error, Open open, int operation) {
  for (int round = 0; round < kRounds; ++round) {
    const int fd = openLockFile(file, open);
    if (fd < 0) {
      error = errno;
      return {};
    }
    const int lockError = lockFile(fd, operation);
    if (lockError != 0) {
      ::close(fd);
      error = lockError == EAGAIN ? EWOULDBLOCK : lockError;
      return {};
    }
    if (isSameFile(fd, file)) {
      error = 0;
      return FileLock(fd, file, operation == LOCK_SH);
    }
    ::close(fd);
    if (open == Open::kExistingOnly && !fs::exists(fs::symlink_status(file))) {
      error = ENOENT;
      return {};
    }
  }
  error = EWOULDBLOCK;
  return {};
}

void FileLock::release() noexcept {
  if (fd_ < 0) return;
  // Only the file this descriptor holds is deleted: a path that names another
  // file by now belongs to someone else.
  if (!shared_ && isSameFile(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

bool isFileLockHeld(const fs::path& file, bool sharedHoldersToo) {
  for (int round = 0; round < kRounds; ++round) {
    const int fd = openLockFile(file, FileLock::Open::kExistingOnly);
    if (fd < 0) {
      // A file that exists but cannot be opened stands in the way as a held
      // one does: nobody here could take it.
      return errno != ENOENT && errno != ENOTDIR;
    }
    // A shared probe fails only against an exclusive holder.
    const int lockError = lockFile(fd, sharedHoldersToo ? LOCK_EX : LOCK_SH);
    const bool same = isSameFile(fd, file);
    ::close(fd);
    if (lockError != 0) return lockError == EWOULDBLOCK || lockError == EAGAIN;
    if (same) return false;
  }
  return true;
}

bool removeUnheldLockFile(const fs::path& file) {
  int error = 0;
  FileLock lock = FileLock::tryAcquire(file, error, FileLock::Open::kExistingOnly);
  if (lock) {
    lock.release();
    return true;
  }
  return error == ENOENT;
}

}  // namespace zyn
