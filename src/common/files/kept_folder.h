#pragma once
// A folder this process and the programs it starts must share (the embedded
// engine's lock folder), held open from the start. Its path may later lead
// elsewhere: the folder removed or renamed, another made in its place, a
// file system mounted over it or taken from under it. What opens the path
// from then on works in another folder than the process does, so the
// process refuses to start it. The descriptor held keeps the folder's inode
// from being reused, so its device and inode tell it from any folder made
// later: one stat of the path per look.
//
// Its users may also need room in it: a program that maps files there and
// touches their pages later is killed (SIGBUS) when the file system has no
// page to give. A room rule, when given, judges the folder's room at each
// look, and a folder short of room is refused as one that leads elsewhere.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/unique_fd.h"

namespace zyn {

// What the folder's file system can still give the folder: the bytes free
// to an unprivileged process, and the files already in it with the bytes
// each holds there (its allocated blocks, not its length: a mapped file
// takes a page only once the page is touched).
struct FolderRoom {
  struct File {
    std::string name;
    uint64_t heldBytes = 0;
  };
  uint64_t freeBytes = 0;
  std::vector<File> files;  // the ordinary files directly in the folder
};

class KeptFolder {
 public:
  using Report = std::function<void(const std::string& line)>;
  // None when the room is enough for the folder's users; else what is
  // missing, as the lines name it after the folder ("tem 1,0 MiB livres
  // ...").
  using RoomRule = std::function<std::optional<std::string>(const FolderRoom& room)>;

  // Makes `path` when it is missing (mode 0700; its parent must exist) and
  // opens it. Raises EInOutError, naming it, when it cannot be made, is not
  // a folder, or this process cannot make files in it. `description` opens
  // every message ("A pasta de travas do motor de banco"); `report`, when
  // given, gets the line of every refusal; `roomRule`, when given, judges
  // the folder's room at every look.
  KeptFolder(std::filesystem::path path, std::string description, Report report = {}, RoomRule roomRule = {});
  KeptFolder(const KeptFolder&) = delete;
  KeptFolder& operator=(const KeptFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether the folder held lies on a memory file system (tmpfs).
  bool onTmpfs() const;
  // The room of the folder held, read now. Raises EInOutError, naming the
  // folder, when its file system cannot be asked; a folder this process
  // cannot list answers no files.
  FolderRoom room() const;
  // The room rule's verdict on room(), naming the folder ("A pasta ...
  // \"/x\" tem ..."); none without a rule or when the room is enough. A
  // room that cannot be read is short too.
  std::optional<std::string> shortfall() const;
  // One stat of the path against the folder held, then the room rule: none
  // while the path leads to it and its room is enough; else the line that
  // refuses `what` ("nenhum programa é iniciado"), naming the folder, which
  // the report gets too.
  std::optional<std::string> refusal(std::string_view what) const;

 private:
  std::filesystem::path path_;
  std::string description_;
  Report report_;
  RoomRule roomRule_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace zyn
