#pragma once
// Locks between the processes of one installation, held as flock(2) locks on
// small files. The descriptor is opened with O_CLOEXEC, so a program this
// process starts never inherits a lock, and the kernel drops the lock when its
// holder ends, however it ends. A file left behind by a holder that ended
// means nothing: the next taker locks it again.
//
// These are advisory locks of this machine's kernel: Windows programs reading
// the same folder over a network share do not see them.

#include <filesystem>

namespace zyn {

class FileLock {
 public:
  enum class Open { kCreateIfMissing, kExistingOnly };

  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // One attempt that never waits. On failure answers a lock that is not held
  // and sets `error`: EWOULDBLOCK when another descriptor (of any process,
  // this one included) holds the file, otherwise the errno of the failed open.
  // Symbolic links are not followed.
  static FileLock tryAcquire(const std::filesystem::path& file, int& error,
                             Open open = Open::kCreateIfMissing);
  // The same as a shared holder: any number of shared holders coexist, an
  // exclusive one excludes them all. A shared holder never deletes the file
  // (the others still hold it), so its release only closes.
  static FileLock tryAcquireShared(const std::filesystem::path& file, int& error);

  bool held() const { return fd_ >= 0; }
  explicit operator bool() const { return held(); }
  const std::filesystem::path& path() const { return path_; }

  // Deletes the file while still holding it, then closes it. A taker that
  // opened the old file in between notices that its file is gone and starts
  // over, so two holders never meet.
  void release() noexcept;

 private:
  FileLock(int fd, std::filesystem::path path, bool shared = false)
      : fd_(fd), path_(std::move(path)), shared_(shared) {}
  static FileLock tryAcquireAs(const std::filesystem::path& file, int& error, Open open, int operation);

  int fd_ = -1;
  std::filesystem::path path_;
  bool shared_ = false;
};

// True while a descriptor of any process, this one included, holds the lock
// of the file. A missing file is not held. The default probe is shared, so it
// sees exclusive holders only and never stands in a shared taker's way; with
// `sharedHoldersToo` it probes exclusively and sees shared holders as well
// (a taker that meets the probe at that instant is refused once).
bool isFileLockHeld(const std::filesystem::path& file, bool sharedHoldersToo = false);

// Deletes a lock file that nobody holds; a held one stays. Answers whether
// the file is gone.
bool removeUnheldLockFile(const std::filesystem::path& file);

}  // namespace zyn
