#include "common/files/kept_folder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/core/exceptions.h"

namespace zyn {
namespace {

std::string errorText(int error) { return std::system_category().message(error); }

}  // namespace

KeptFolder::KeptFolder(std::filesystem::path path, std::string description, Report report)
    : path_(std::move(path)), description_(std::move(description)), report_(std::move(report)) {
  const std::string named = description_ + " \"" + path_.string() + "\"";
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

std::optional<std::string> KeptFolder::refusal(std::string_view what) const {
  struct stat now {};
  if (::stat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) return std::nullopt;
  std::string line = description_ + " \"" + path_.string() +
                     "\" foi removida ou trocada depois do início do servidor: " + std::string(what) +
                     "; reinicie o servidor";
  if (report_) report_(line);
  return line;
}

}  // namespace zyn
