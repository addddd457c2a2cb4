#pragma once
// firebird.conf as the engine reads it: "Name = Value" lines, "#" comments
// (whole lines or the end of a key line) and blank lines. Keys are edited in
// place; every other line keeps its bytes, so the file's own documentation
// survives the server's changes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/fb/engine_lock.h"

namespace zyn {

class FirebirdConfFile {
 public:
  // Raises EInOutError when the file cannot be read.
  static FirebirdConfFile load(const std::filesystem::path& file);
  static FirebirdConfFile parse(std::string_view bytes);

  // The value of the first line of the key (names ignore ASCII letter case;
  // blanks around "=" and an end-of-line comment are not part of the
  // value); nullopt when no line sets it.
  std::optional<std::string> value(std::string_view key) const;

  // Sets the first line of the key to "Key = value" (an end-of-line comment
  // stays), or appends that line; answers whether the text changed.
  bool set(std::string_view key, std::string_view value);
  // Removes every line of the key; answers whether there was one.
  bool erase(std::string_view key);
  // Removes key lines whose name repeats an earlier key line's, keeping the
  // first, which is the one this class reads and edits. Comments and blank
  // lines are never duplicates.
  bool removeDuplicateKeys();

  std::string text() const;

 private:
  struct Line {
    std::string text;    // without the line end
    std::string ending;  // "\n", "\r\n" or "" (a last line without one)
  };
  struct KeyLine {
    std::string name;
    std::string value;
    std::string comment;  // "# ..." after the value, with the blanks before it
  };
  static std::optional<KeyLine> parseKey(std::string_view text);
  std::optional<size_t> find(std::string_view key) const;
  std::string newLineEnding() const;

  std::vector<Line> lines_;
};

// A size as the engine reads one in firebird.conf: digits, then at most
// one K, M or G (either case) for KiB, MiB or GiB ("5M", "65536");
// nullopt for anything else.
std::optional<uint64_t> parseEngineSize(std::string_view text);

// The sizes of the engine's tables in its lock folder that `conf` sets
// (LockMemSize, EventMemSize): where it sets none or one that is not a
// size, the engine's default, which is above what the engine makes of such
// a value.
fb::EngineTableSizes engineTableSizes(const FirebirdConfFile& conf);
// The same of the firebird.conf of an engine root; the defaults when the
// file is missing or cannot be read, as the engine takes them then.
fb::EngineTableSizes engineTableSizes(const std::filesystem::path& engineRoot);

// Replaces the file's content atomically: a temporary file beside it (0600
// while written), flushed, given the old file's owner and mode, renamed over
// it, the folder flushed (a new file gets 0644). A symbolic link stays a
// link: its target is replaced. Raises EInOutError with the system's text, leaving the file as
// it was.
void replaceFileContent(const std::filesystem::path& file, std::string_view bytes);

}  // namespace zyn
