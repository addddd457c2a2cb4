#pragma once
// A folder this process and the programs it starts must share (the embedded
// engine's lock folder), held open from the start. Its path may later lead
// elsewhere: the folder removed or renamed, another made in its place, a
// file system mounted over it or taken from under it. What opens the path
// from then on works in another folder than the process does, so the
// process refuses to start it. The descriptor held keeps the folder's inode
// from being reused, so its device and inode tell it from any folder made
// later: one stat of the path per look.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/unique_fd.h"

namespace zyn {

class KeptFolder {
 public:
  using Report = std::function<void(const std::string& line)>;

  // Makes `path` when it is missing (mode 0700; its parent must exist) and
  // opens it. Raises EInOutError, naming it, when it cannot be made, is not
  // a folder, or this process cannot make files in it. `description` opens
  // every message ("A pasta de travas do motor de banco"); `report`, when
  // given, gets the line of every refusal.
  KeptFolder(std::filesystem::path path, std::string description, Report report = {});
  KeptFolder(const KeptFolder&) = delete;
  KeptFolder& operator=(const KeptFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether the folder held lies on a memory file system (tmpfs).
  bool onTmpfs() const;
  // One stat of the path against the folder held: none while the path leads
  // to it; else the line that refuses `what` ("nenhum programa é
  // iniciado"), naming the folder, which the report gets too.
  std::optional<std::string> refusal(std::string_view what) const;

 private:
  std::filesystem::path path_;
  std::string description_;
  Report report_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace zyn
