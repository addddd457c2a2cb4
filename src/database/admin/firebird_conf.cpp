/*
 * Holds firebird.conf as a list of lines, each with its own line ending, so that editing one key
 * leaves every other byte as it was. Key lines are not stored parsed: find, value, set, erase and
 * removeDuplicateKeys each run the line text through parseKey. engineTableSizes reads LockMemSize
 * and EventMemSize through parseEngineSize. replaceFileContent writes the new bytes to a temporary
 * file beside the target and renames it over the target, so a reader sees either the old content
 * or the new.
 */
#include "database/admin/firebird_conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/core/exceptions.h"
#include "common/core/scope_exit.h"
#include "common/core/unique_fd.h"
#include "common/text/text.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

// The message is the system's text followed by the path in parentheses; being noreturn, callers
// need no value after it.
[[noreturn]] void fail(const fs::path& file, int error) {
  throw EInOutError(std::string(std::strerror(error)) + " (" + file.string() + ")");
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The file the path finally names, following a chain of links.
fs::path resolveLinks(const fs::path& path) {
  fs::path current = path;
  // A relative link target is taken from the link's own folder; after 40 hops a cycle ends in
  // ELOOP instead of looping forever.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    // A path that lstat cannot read, such as a missing one, is returned as it is, so a new file is
    // created under that name.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) fail(path, error.value());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  fail(path, ELOOP);
}

}  // namespace

FirebirdConfFile FirebirdConfFile::load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The stream may fail with errno still 0; ENOENT is reported then.
  if (!in) fail(file, errno ? errno : ENOENT);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) fail(file, EIO);
  return parse(bytes.str());
}

FirebirdConfFile FirebirdConfFile::parse(std::string_view bytes) {
  FirebirdConfFile conf;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    // A last line without LF gets an empty ending, so text() gives back a file without a final
    // newline: "A=1\nB=2" becomes ("A=1", "\n") and ("B=2", "").
    if (end == std::string_view::npos) {
      conf.lines_.push_back({std::string(bytes.substr(start)), ""});
      break;
    }
    std::string_view text = bytes.substr(start, end - start);
    std::string ending = "\n";
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
      ending = "\r\n";
    }
    conf.lines_.push_back({std::string(text), ending});
    start = end + 1;
  }
  return conf;
}

std::optional<FirebirdConfFile::KeyLine> FirebirdConfFile::parseKey(std::string_view text) {
  const std::string_view content = trimBlanks(text);
  if (content.empty() || content.front() == '#') return std::nullopt;
  const size_t equals = content.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  KeyLine key;
  key.name = std::string(trimBlanks(content.substr(0, equals)));
  if (key.name.empty()) return std::nullopt;
  std::string_view rest = content.substr(equals + 1);
  // A '#' anywhere after '=' starts the comment, so a value can never hold one. The blanks before
  // it go with the comment, so set puts it back with the same spacing: "Key = 5  # note" gives
  // name "Key", value "5" and comment "  # note".
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    size_t commentStart = hash;
    while (commentStart > 0 && isBlank(rest[commentStart - 1])) --commentStart;
    key.comment = std::string(rest.substr(commentStart));
    rest = rest.substr(0, hash);
  }
  key.value = std::string(trimBlanks(rest));
  return key;
}

std::optional<size_t> FirebirdConfFile::find(std::string_view key) const {
  // The first key line whose name matches without regard to ASCII case wins; later ones are never
  // read.
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto parsed = parseKey(lines_[i].text);
    if (parsed && equalsIgnoreCase(parsed->name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> FirebirdConfFile::value(std::string_view key) const {
  const auto index = find(key);
  if (!index) return std::nullopt;
  // This cannot be empty, since find has just parsed the same line.
  return parseKey(lines_[*index].text)->value;
}

std::string FirebirdConfFile::newLineEnding() const {
  // New lines follow the file's own style (LF or CRLF); an empty file, or one with a single
  // unterminated line, gets "\n".
  for (const auto& line : lines_)
    if (!line.ending.empty()) return line.ending;
  return "\n";
}

bool FirebirdConfFile::set(std::string_view key, std::string_view value) {
  const auto index = find(key);
  if (!index) {
    // Without this, the appended key would join an unterminated last line.
    if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = newLineEnding();
    lines_.push_back({std::string(key) + " = " + std::string(value), newLineEnding()});
    return true;
  }
  const KeyLine current = *parseKey(lines_[*index].text);
  const std::string text = std::string(key) + " = " + std::string(value) + current.comment;
  // The line is rebuilt in the form "Key = value", so "key=5" set to 5 still counts as a change
  // and takes the caller's spelling of the name.
  if (text == lines_[*index].text) return false;
  lines_[*index].text = text;
  return true;
}

bool FirebirdConfFile::erase(std::string_view key) {
  bool erased = false;
  // Each erase shifts the later indices, so the search starts over until no line of the key is
  // left.
  for (auto index = find(key); index; index = find(key)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
    erased = true;
  }
  return erased;
}

bool FirebirdConfFile::removeDuplicateKeys() {
  std::vector<std::string> seen;
  bool removed = false;
  for (size_t i = 0; i < lines_.size();) {
    const auto parsed = parseKey(lines_[i].text);
    if (!parsed) {
      ++i;
      continue;
    }
    const std::string name = upperAscii(parsed->name);
    bool repeated = false;
    // Names are compared in upper case, so "LockMemSize" and "LOCKMEMSIZE" are duplicates. After
    // an erase, i stays, because the next line has moved into it.
    for (const auto& earlier : seen) repeated = repeated || earlier == name;
    if (repeated) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      continue;
    }
    seen.push_back(name);
    ++i;
  }
  return removed;
}

std::string FirebirdConfFile::text() const {
  std::string all;
  for (const auto& line : lines_) all += line.text + line.ending;
  return all;
}

std::optional<uint64_t> parseEngineSize(std::string_view text) {
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K': unit = uint64_t{1} << 10; break;
      case 'm':
      case 'M': unit = uint64_t{1} << 20; break;
      case 'g':
      case 'G': unit = uint64_t{1} << 30; break;
      default: break;
    }
    // "5M" gives unit 1<<20 and digits "5", which is 5242880; "M" alone leaves no digits and gives
    // nullopt.
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t number = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // This test is made before each step, so number*10+9 can never wrap.
    if (number > (UINT64_MAX - 9) / 10) return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(digit - '0');
  }
  if (number > UINT64_MAX / unit) return std::nullopt;
  return number * unit;
}

fb::EngineTableSizes engineTableSizes(const FirebirdConfFile& conf) {
  fb::EngineTableSizes sizes;
  // A missing key becomes "", which parses to nullopt, so the default in sizes stays.
  if (auto lock = parseEngineSize(conf.value("LockMemSize").value_or(""))) sizes.lockTable = *lock;
  if (auto event = parseEngineSize(conf.value("EventMemSize").value_or(""))) sizes.eventTable = *event;
  return sizes;
}

fb::EngineTableSizes engineTableSizes(const fs::path& engineRoot) {
  try {
    return engineTableSizes(FirebirdConfFile::load(engineRoot / "firebird.conf"));
  } catch (const EInOutError&) {
    return {};
  }
}

void replaceFileContent(const fs::path& file, std::string_view bytes) {
  const fs::path target = resolveLinks(file);
  // A bare file name gets ".", so the temporary file and the folder flush use the current
  // directory.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  // ENOENT means the file is new; any other stat error ends the call before anything is written.
  if (!existed && errno != ENOENT) fail(file, errno);
  if (existed && !S_ISREG(old.st_mode)) fail(file, EISDIR);

  std::random_device random;
  fs::path temporary;
  int created = -1;
  // O_EXCL with a random suffix never opens an existing file; a name clash is tried again, and the
  // 21st clash raises.
  for (int attempt = 0; created < 0; ++attempt) {
    temporary = folder / ("." + target.filename().string() + ".tmp" + std::to_string(random()));
    created = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created < 0 && (errno != EEXIST || attempt == 20)) fail(file, errno);
  }
  UniqueFd fd(created);
  // Every failure below removes the temporary file. The guard is released after the rename, when
  // that name no longer exists.
  auto unlinkTemporary = makeScopeExit([&temporary] { ::unlink(temporary.c_str()); });

  // Nobody else reads the new content before the file has its final owner and mode.
  if (::fchmod(fd.get(), 0600) != 0) fail(file, errno);
  if (const int error = writeAll(fd.get(), bytes); error != 0) fail(file, error);
  if (existed) {
    struct stat mine;
    if (::fstat(fd.get(), &mine) != 0) fail(file, errno);
    // fchown runs only when the owner differs, so a process replacing its own file needs no right
    // to change owners.
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
      fail(file, errno);
  }
  // After the owner: changing the owner clears the set-id bits.
  const mode_t mode = existed ? (old.st_mode & 07777) : 0644;
  if (::fchmod(fd.get(), mode) != 0) fail(file, errno);
  // The content reaches the disk before the rename, so after a crash the name never points to an
  // empty file.
  if (::fsync(fd.get()) != 0) fail(file, errno);
  if (::close(fd.release()) != 0) fail(file, errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail(file, errno);
  unlinkTemporary.release();

  // The rename itself must survive a crash.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The file is already replaced here, so a folder that cannot be opened or flushed raises
  // nothing.
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace zyn
