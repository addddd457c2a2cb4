#include "common/files/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <random>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "common/core/exceptions.h"
#include "common/core/scope_exit.h"
#include "common/core/unique_fd.h"
#include "common/files/bounded_read.h"
#include "common/text/datetime.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// A failed system call inside an attempt; the retry loop decides whether to
// try again and turns the last one into EInOutError.
struct OsFailure {
  const char* action;
  int error;
};

// Failures that another program's hold on the file or a momentary shortage of
// descriptors explain; anything else will not change by waiting.
bool isTransient(int error) {
  return error == EINTR || error == EAGAIN || error == EBUSY || error == ETXTBSY || error == EMFILE ||
         error == ENFILE;
}

template <typename Attempt>
auto retrying(const IniFile::RetryPolicy& retry, const fs::path& path, Attempt attempt) {
  for (int count = 1;; ++count) {
    try {
      return attempt();
    } catch (const OsFailure& failure) {
      if (!isTransient(failure.error) || retry.sleeper == nullptr || count >= retry.attempts)
        throw EInOutError(std::string(failure.action) + " \"" + path.string() +
                          "\": " + std::system_category().message(failure.error));
      retry.sleeper->sleepFor(retry.interval);
    }
  }
}

// The whole file, or nothing when it does not exist. Settings files hold a
// few kilobytes; one past kMaxBytes (a sparse file of gigabytes left in the
// modules share as "nivra.ver") is refused before its bytes are taken.
std::optional<std::string> readWhole(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw OsFailure{"Não foi possível abrir o arquivo", errno};
  }
  return lerArquivoLimitado(fd.get(), path, IniFile::kMaxBytes);
}

// Follows a chain of symbolic links so that a save replaces the file the link
// names and the link itself stays.
fs::path resolveLinks(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (hops == 40) throw OsFailure{"Não foi possível gravar o arquivo", ELOOP};
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) throw OsFailure{"Não foi possível gravar o arquivo", error.value()};
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
}

std::string randomSuffix() {
  std::random_device device;
  const uint64_t value = (uint64_t{device()} << 32) | device();
  char text[17];
  const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

// Readers never see a half-written file: the content goes to a temporary file
// beside the target, reaches the disk, takes the old file's mode and owner,
// and is renamed over the target in one step.
void replaceFile(const fs::path& path, std::string_view bytes) {
  constexpr const char* kWrite = "Não foi possível gravar o arquivo";
  const fs::path target = resolveLinks(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) throw OsFailure{kWrite, errno};
  if (existed && !S_ISREG(old.st_mode)) throw OsFailure{kWrite, EISDIR};

  fs::path temp;
  int createdFd = -1;
  for (int tries = 0;; ++tries) {
    temp = folder / ("." + target.filename().string() + ".tmp" + randomSuffix());
    // Created 0666 so that the umask gives a new file its usual mode.
    createdFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (createdFd >= 0) break;
    if (errno != EEXIST || tries == 20) throw OsFailure{kWrite, errno};
  }
  UniqueFd fd(createdFd);
  // Removes the temporary file unless the rename consumed it.
  auto guard = makeScopeExit([&temp] { ::unlink(temp.c_str()); });

  struct stat created;
  if (::fstat(fd.get(), &created) != 0) throw OsFailure{kWrite, errno};
  const mode_t mode = (existed ? old.st_mode : created.st_mode) & 07777;
  // Nobody else reads the content before the final mode is in place.
  if (::fchmod(fd.get(), 0600) != 0) throw OsFailure{kWrite, errno};
  if (const int error = writeAll(fd.get(), bytes); error != 0) throw OsFailure{kWrite, error};
  if (existed && (old.st_uid != created.st_uid || old.st_gid != created.st_gid) &&
      ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
    throw OsFailure{kWrite, errno};
  // After the owner, since changing the owner clears the set-id bits.
  if (::fchmod(fd.get(), mode) != 0) throw OsFailure{kWrite, errno};
  if (::fsync(fd.get()) != 0) throw OsFailure{kWrite, errno};
  if (::close(fd.release()) != 0) throw OsFailure{kWrite, errno};
  if (::rename(temp.c_str(), target.c_str()) != 0) throw OsFailure{kWrite, errno};
  guard.release();

  // The rename itself must survive a crash too.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

char32_t unitAt(std::string_view bytes, size_t i) {
  return static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
}

std::string decodeUtf16Le(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t unit = unitAt(bytes, i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unitAt(bytes, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
  if (i < bytes.size()) appendUtf8(out, 0xFFFD);  // a dangling odd byte
  return out;
}

std::string encodeUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  const auto put = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = decodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string decode(std::string_view bytes, IniFile::Encoding encoding) {
  switch (encoding) {
    case IniFile::Encoding::kWin1252: return fromWin1252(bytes);
    case IniFile::Encoding::kUtf8Bom: return std::string(bytes);
    case IniFile::Encoding::kUtf16LeBom: return decodeUtf16Le(bytes);
  }
  return std::string(bytes);
}

// What a line means to the Windows INI reader: the line is trimmed; ";"
// starts a comment; "[...]" is a section (name trimmed), also when a comment
// (";" or "#") follows it; otherwise the first "=" splits a key from its
// value, both trimmed. Anything else is ignored.
struct ParsedLine {
  enum class Kind { kOther, kSection, kKey } kind = Kind::kOther;
  std::string_view name;
  std::string_view value;
};

// The "[...]" part of a trimmed line, without a trailing comment; empty when
// the line is no section header.
std::string_view sectionHeader(std::string_view line) {
  if (!line.starts_with('[')) return {};
  if (line.size() >= 2 && line.back() == ']') return line;
  // A name may hold ";" or "#" itself ("[a;b] ; note"), so the comment starts
  // at the first of them that comes right after a "]".
  for (size_t at = line.find_first_of(";#"); at != std::string_view::npos;
       at = line.find_first_of(";#", at + 1)) {
    const std::string_view header = trim(line.substr(0, at));
    if (header.size() >= 2 && header.back() == ']') return header;
  }
  return {};
}

ParsedLine parseLine(std::string_view text) {
  const std::string_view line = trim(text);
  if (line.empty() || line.front() == ';') return {};
  if (const std::string_view header = sectionHeader(line); !header.empty())
    return {ParsedLine::Kind::kSection, trim(header.substr(1, header.size() - 2)), {}};
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  return {ParsedLine::Kind::kKey, trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
}

std::string fold(std::string_view name) { return upperLatin(name); }

std::optional<int> parseInteger(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Hexadecimal takes all 32 bits, so 0xFFFFFFFF is -1 as on Windows.
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<int32_t>(value);
  }
  // from_chars takes a leading "-" but not "+".
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

void checkNames(std::string_view section, std::string_view key, std::string_view value) {
  if (trim(section).empty() || hasLineBreak(section))
    throw Exception("Nome de seção inválido para arquivo INI: \"" + std::string(section) + "\"");
  const std::string_view trimmedKey = trim(key);
  if (trimmedKey.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
      trimmedKey.front() == ';' || trimmedKey.front() == '[')
    throw Exception("Nome de chave inválido para arquivo INI: \"" + std::string(key) + "\"");
  if (hasLineBreak(value))
    throw Exception("O valor da chave \"" + std::string(key) +
                    "\" do arquivo INI não pode conter quebra de linha");
}

}  // namespace

IniFile IniFile::load(const fs::path& path) { return load(path, RetryPolicy{}); }

IniFile IniFile::load(const fs::path& path, const RetryPolicy& retry) {
  IniFile ini;
  ini.path_ = path;
  ini.retry_ = retry;
  const std::optional<std::string> data = retrying(retry, path, [&] { return readWhole(path); });
  if (!data) return ini;

  std::string_view body = *data;
  if (body.starts_with(kUtf8Bom)) {
    ini.encoding_ = Encoding::kUtf8Bom;
    body.remove_prefix(kUtf8Bom.size());
  } else if (body.starts_with(kUtf16LeBom)) {
    ini.encoding_ = Encoding::kUtf16LeBom;
    body.remove_prefix(kUtf16LeBom.size());
  }

  // Line ends are matched in code units, so "\n" in UTF-16LE is the pair 0A 00.
  const size_t unit = ini.encoding_ == Encoding::kUtf16LeBom ? 2 : 1;
  const auto isUnit = [&](size_t i, char c) { return body[i] == c && (unit == 1 || body[i + 1] == 0); };
  const auto addLine = [&](std::string_view raw, std::string ending) {
    ini.lines_.push_back(Line{decode(raw, ini.encoding_), std::string(raw), std::move(ending)});
  };
  size_t start = 0;
  for (size_t i = 0; i + unit <= body.size(); i += unit) {
    if (!isUnit(i, '\n')) continue;
    if (i >= start + unit && isUnit(i - unit, '\r'))
      addLine(body.substr(start, i - unit - start), "\r\n");
    else
      addLine(body.substr(start, i - start), "\n");
    start = i + unit;
  }
  if (start < body.size()) addLine(body.substr(start), "");
  return ini;
}

std::optional<IniFile::Range> IniFile::findSection(std::string_view section) const {
  const std::string wanted = fold(section);
  std::optional<Range> found;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine parsed = parseLine(lines_[i].text);
    if (parsed.kind != ParsedLine::Kind::kSection) continue;
    if (found) {
      found->end = i;
      return found;
    }
    if (fold(parsed.name) == wanted) found = Range{i, lines_.size()};
  }
  return found;
}

std::optional<size_t> IniFile::findKey(const Range& range, std::string_view key) const {
  const std::string wanted = fold(key);
  for (size_t i = range.header + 1; i < range.end; ++i) {
    const ParsedLine parsed = parseLine(lines_[i].text);
    if (parsed.kind == ParsedLine::Kind::kKey && fold(parsed.name) == wanted) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
  const auto range = findSection(section);
  if (!range) return std::nullopt;
  const auto index = findKey(*range, key);
  if (!index) return std::nullopt;
  return std::string(parseLine(lines_[*index].text).value);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  std::optional<std::string> value = read(section, key);
  return value ? std::move(*value) : std::string(defaultValue);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::optional<std::string> value = read(section, key);
  if (!value) return defaultValue;
  return parseInteger(*value).value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
  checkNames(section, key, value);
  const std::string entry = std::string(key) + "=" + std::string(value);
  const auto range = findSection(section);
  if (!range) {
    insertLine(lines_.size(), "[" + std::string(section) + "]");
    insertLine(lines_.size(), entry);
    return;
  }
  if (const auto index = findKey(*range, key)) {
    Line& line = lines_[*index];
    if (parseLine(line.text).value == value) return;  // keep the line's bytes
    // Keep the key as spelled and spaced in the file; only the value changes.
    size_t valueStart = line.text.find('=') + 1;
    while (valueStart < line.text.size() && static_cast<unsigned char>(line.text[valueStart]) <= ' ')
      ++valueStart;
    setText(line, line.text.substr(0, valueStart) + std::string(value));
    return;
  }
  size_t at = range->header + 1;
  for (size_t i = range->header + 1; i < range->end; ++i)
    if (!trim(lines_[i].text).empty()) at = i + 1;
  insertLine(at, entry);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int value) {
  write(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  write(section, key, value ? "1" : "0");
}

void IniFile::eraseKey(std::string_view section, std::string_view key) {
  const auto range = findSection(section);
  if (!range) return;
  if (const auto index = findKey(*range, key))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
}

void IniFile::eraseSection(std::string_view section) {
  const auto range = findSection(section);
  if (!range) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const Line& line : lines_) {
    const ParsedLine parsed = parseLine(line.text);
    if (parsed.kind == ParsedLine::Kind::kSection && seen.insert(fold(parsed.name)).second)
      names.emplace_back(parsed.name);
  }
  return names;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> names;
  const auto range = findSection(section);
  if (!range) return names;
  std::unordered_set<std::string> seen;
  for (size_t i = range->header + 1; i < range->end; ++i) {
    const ParsedLine parsed = parseLine(lines_[i].text);
    if (parsed.kind == ParsedLine::Kind::kKey && seen.insert(fold(parsed.name)).second)
      names.emplace_back(parsed.name);
  }
  return names;
}

void IniFile::setText(Line& line, std::string text) const {
  line.raw = encode(text);
  line.text = std::move(text);
}

void IniFile::insertLine(size_t at, std::string text) {
  const std::string ending = newLineEnding();
  // Only the last line can lack an end; a line after it needs one.
  if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = ending;
  Line line;
  line.ending = ending;
  setText(line, std::move(text));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// New lines follow the file's own line ends; a new file gets the Windows ones.
std::string IniFile::newLineEnding() const {
  for (const Line& line : lines_)
    if (!line.ending.empty()) return line.ending;
  return "\r\n";
}

std::string IniFile::encode(std::string_view text) const {
  switch (encoding_) {
    case Encoding::kWin1252: return toWin1252(text);
    case Encoding::kUtf8Bom: return std::string(text);
    case Encoding::kUtf16LeBom: return encodeUtf16Le(text);
  }
  return std::string(text);
}

std::string IniFile::contents() const {
  std::string out;
  if (encoding_ == Encoding::kUtf8Bom) out += kUtf8Bom;
  if (encoding_ == Encoding::kUtf16LeBom) out += kUtf16LeBom;
  for (const Line& line : lines_) {
    out += line.raw;
    out += encode(line.ending);
  }
  return out;
}

void IniFile::save() const {
  const std::string bytes = contents();
  retrying(retry_, path_, [&] { replaceFile(path_, bytes); });
}

void IniFile::saveAs(const fs::path& path) {
  const std::string bytes = contents();
  retrying(retry_, path, [&] { replaceFile(path, bytes); });
  path_ = path;
}

}  // namespace zyn
