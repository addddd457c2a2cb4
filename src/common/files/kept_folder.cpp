/*
 * Holds a folder open from construction and, on each refusal() call, checks that its path still
 * leads to that same folder and that an optional room rule accepts its free space and files. The
 * constructor makes the folder if needed, opens it, checks that it can take new files and records
 * its device and inode. room() reads free space through the held descriptor and lists the regular
 * files through a second descriptor from it. shortfall() passes that room to the rule and turns a
 * failed read into a shortfall line. refusal() runs the identity check, then shortfall(), and
 * passes any line to the report callback.
 */
#include "common/files/kept_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "common/core/exceptions.h"

namespace zyn {
namespace {

std::string errorText(int error) { return std::system_category().message(error); }

}  // namespace

KeptFolder::KeptFolder(std::filesystem::path path, std::string description, Report report, RoomRule roomRule)
    : path_(std::move(path)),
      description_(std::move(description)),
      report_(std::move(report)),
      roomRule_(std::move(roomRule)) {
  const std::string named = description_ + " \"" + path_.string() + "\"";
  // EEXIST is accepted so an existing folder is reused as it is. A file already at the path also
  // gives EEXIST, and the open below then fails with ENOTDIR.
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST)
    throw EInOutError(named + " não pode ser criada: " + errorText(errno));
  fd_.reset(openRetrying(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.valid()) {
    if (errno == ENOTDIR) throw EInOutError(named + " não é uma pasta");
    throw EInOutError(named + " não pode ser aberta: " + errorText(errno));
  }
  // Checked as the programs started will use it: making files in it.
  if (::faccessat(fd_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    throw EInOutError(named + " não pode receber arquivos deste processo: " + errorText(errno));
  struct stat held {};
  if (::fstat(fd_.get(), &held) != 0) throw EInOutError(named + " não pode ser lida: " + errorText(errno));
  device_ = held.st_dev;
  inode_ = held.st_ino;
}

bool KeptFolder::onTmpfs() const {
  struct statfs facts {};
  return ::fstatfs(fd_.get(), &facts) == 0 && facts.f_type == TMPFS_MAGIC;
}

FolderRoom KeptFolder::room() const {
  FolderRoom room;
  struct statvfs facts {};
  if (::fstatvfs(fd_.get(), &facts) != 0)
    throw EInOutError(description_ + " \"" + path_.string() +
                      "\": o espaço livre dela não pode ser lido: " + errorText(errno));
  // f_bavail counts blocks free to unprivileged processes, in f_frsize units. For example, 1000
  // blocks of 4096 bytes give 4,096,000 bytes.
  room.freeBytes = static_cast<uint64_t>(facts.f_bavail) * facts.f_frsize;
  // The folder held, listed through its own descriptor: never whatever its
  // path leads to now.
  const int listed = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be listed still reports its free bytes, with an empty file list.
  if (listed < 0) return room;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed), ::closedir);
  if (!dir) {
    ::close(listed);
    return room;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat file {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(file.st_mode))
      continue;
    // st_blocks is in 512-byte units whatever the block size. A 10 MB mapped file with three 4 KiB
    // pages touched counts 24 blocks, or 12288 bytes.
    room.files.push_back({entry->d_name, static_cast<uint64_t>(file.st_blocks) * 512});
  }
  return room;
}

std::optional<std::string> KeptFolder::shortfall() const {
  if (!roomRule_) return std::nullopt;
  std::optional<std::string> missing;
  try {
    missing = roomRule_(room());
  } catch (const EInOutError& e) {
    // room()'s message already names the folder, so it is returned without the prefix below.
    return std::string(e.what());
  }
  if (!missing) return std::nullopt;
  return description_ + " \"" + path_.string() + "\" " + *missing;
}

std::optional<std::string> KeptFolder::refusal(std::string_view what) const {
  std::optional<std::string> line;
  struct stat now {};
  // stat follows links at the path, and a path that cannot be stat'ed counts as swapped. The
  // identity check comes first, so the room rule never runs for a folder that was replaced.
  if (::stat(path_.c_str(), &now) != 0 || now.st_dev != device_ || now.st_ino != inode_) {
    line = description_ + " \"" + path_.string() +
           "\" foi removida ou trocada depois do início do servidor: " + std::string(what) +
           "; reinicie o servidor";
  } else if (auto shortOfRoom = shortfall()) {
    line = *shortOfRoom + ": " + std::string(what);
  }
  if (line && report_) report_(*line);
  return line;
}

}  // namespace zyn
