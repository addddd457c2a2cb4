/*
 * Implements file streams and text helpers over POSIX calls. TFileStreamSemCache turns the
 * Windows-style mode bits into open(2) flags, holds one descriptor for its lifetime and fsyncs it
 * in the destructor. The string-list helpers build CR LF text, with a UTF-8 mark or as
 * Windows-1252 bytes, through encodedText, which both savers share. They read files back through
 * linesOf, either from a plain descriptor or through PastaSemLinks with a size bound.
 * SaveToFile_Imediato writes through a TFileStreamSemCache on a temporary name, so the flush
 * happens before the rename. The registry helpers convert between UTF-8 lists and zero-separated
 * UTF-16LE bytes, and leCarimboDoCompartilhamento turns read failures into an absent date.
 */
#include "common/files/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include "common/core/unique_fd.h"
#include "common/files/bounded_read.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

// The three-byte UTF-8 byte-order mark; encodedText prepends it and linesOf strips it when
// present.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string systemMessage(int error) { return std::system_category().message(error); }

[[noreturn]] void throwCreateError(const fs::path& file, const std::string& reason) {
  throw EFCreateError("Cannot create file \"" + file.string() + "\". " + reason);
}

[[noreturn]] void throwOpenError(const fs::path& file, int error) {
  throw EFOpenError("Cannot open file \"" + file.string() + "\". " + systemMessage(error));
}

// writeAll answers 0 on success or an errno; any nonzero value becomes EWriteError with the
// system's text for it.
void writeAllOrThrow(int fd, std::string_view bytes) {
  if (const int error = writeAll(fd, bytes); error != 0)
    throw EWriteError("Stream write error: " + systemMessage(error));
}

// Reads to end of file in 64 KiB chunks. A read interrupted by a signal (EINTR) is retried, and
// any other failure throws EReadError naming the file. The descriptor stays open either way; the
// caller closes it.
std::string readAll(int fd, const fs::path& file) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Stream read error: " + file.string() + ": " + systemMessage(errno));
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// A text file's lines: UTF-8 with or without its mark, or Windows-1252.
std::vector<std::string> linesOf(std::string_view text, TextEncoding encoding) {
  // UTF-8 text is split as is once the mark is dropped. Any other encoding is taken as
  // Windows-1252 and converted to UTF-8 first, so callers always get UTF-8 lines.
  if (encoding == TextEncoding::kUtf8) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    return splitLines(text);
  }
  return splitLines(fromWin1252(text));
}

// Answers the text before the first '=', so "a=1=2" gives "a". A line without '=' yields an empty
// name, so in eliminaDuplicados all such lines share one name.
std::string_view nameOf(std::string_view line) {
  const size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(0, equals);
}

// Appends one code point as UTF-16 units, each written low byte first. Points at or above 0x10000
// become a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and
// 0xDC00+0x200 = 0xDE00.
void appendUtf16(std::string& out, char32_t cp) {
  const auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  if (cp >= 0x10000) {
    cp -= 0x10000;
    unit(0xD800 + (cp >> 10));
    unit(0xDC00 + (cp & 0x3FF));
  } else {
    unit(cp);
  }
}

}  // namespace

TFileStreamSemCache::TFileStreamSemCache(const fs::path& AFileName, uint16_t Mode, uint32_t)
    : fileName_(AFileName) {
  // Unless every fmCreate bit is set, only the two low bits choose access: 1 is write-only, 2 is
  // read-write, and 0 or 3 is read-only. Share and fmExclusive bits are not looked at on this
  // path.
  if ((Mode & fmCreate) != fmCreate) {
    const int access = (Mode & 0x03) == fmOpenWrite       ? O_WRONLY
                       : (Mode & 0x03) == fmOpenReadWrite ? O_RDWR
                                                          : O_RDONLY;
    fd_ = openRetrying(AFileName.c_str(), access | O_CLOEXEC);
    if (fd_ < 0) throwOpenError(AFileName, errno);
    return;
  }
  // The share nibble is compared as a whole, so 0x00 to 0x40 pass and 0x50 and above throw before
  // anything is opened.
  if ((Mode & 0xF0) > fmShareDenyNone) throwCreateError(AFileName, "Invalid share mode");
  // fmExclusive makes creation fail on an existing file (O_EXCL); otherwise an existing file is
  // emptied (O_TRUNC).
  const int replace = (Mode & fmExclusive) != 0 ? O_EXCL : O_TRUNC;
  fd_ = openRetrying(AFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | replace, 0666);
  if (fd_ < 0) throwCreateError(AFileName, systemMessage(errno));
}

TFileStreamSemCache::~TFileStreamSemCache() {
  // fsync pushes the written data to disk before close, so an object going out of scope leaves its
  // writes flushed; neither result is checked.
  if (fd_ < 0) return;
  ::fsync(fd_);
  ::close(fd_);
}

// Retries only on EINTR. A return of 0 means end of file, not an error, and a short count is
// passed through as is.
size_t TFileStreamSemCache::read(char* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw EReadError("Stream read error: " + systemMessage(errno));
  }
}

void TFileStreamSemCache::write(std::string_view bytes) { writeAllOrThrow(fd_, bytes); }

// origin goes straight to lseek, so SEEK_END with a negative offset counts back from the end. A
// position lseek refuses throws EStreamError.
int64_t TFileStreamSemCache::seek(int64_t offset, int origin) {
  const off_t position = ::lseek(fd_, offset, origin);
  if (position < 0) throw EStreamError("Stream seek error: " + systemMessage(errno));
  return position;
}

// Asks the open descriptor rather than the path, so the size is that of the file this stream
// holds, even if the name has since changed.
int64_t TFileStreamSemCache::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw EStreamError("Stream size error: " + systemMessage(errno));
  return info.st_size;
}

// After truncating, a position past the new end is pulled back to it: at 100, setSize(40) makes
// the next write start at 40. A position inside the new size is kept.
void TFileStreamSemCache::setSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EWriteError("Stream write error: " + systemMessage(errno));
  if (::lseek(fd_, 0, SEEK_CUR) > size) ::lseek(fd_, size, SEEK_SET);
}

// The views in seen point into strings stored in kept. Reserving list.size() up front means kept
// never reallocates, so those views stay valid. Each name is searched linearly, so the pass is
// quadratic in the number of lines.
void TStringListHelper::eliminaDuplicados(std::vector<std::string>& list) {
  std::vector<std::string_view> seen;
  std::vector<std::string> kept;
  kept.reserve(list.size());
  for (auto& line : list) {
    const std::string_view name = nameOf(line);
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    kept.push_back(std::move(line));
    seen.push_back(nameOf(kept.back()));
  }
  list = std::move(kept);
}

void TStringListHelper::add_Dup_Ignore_Nao_Sorted(std::vector<std::string>& list, std::string_view text,
                                                  Duplicates rule, bool caseSensitive) {
  if (rule == Duplicates::kIgnore) {
    // Without case sensitivity, both the text and every line are uppercased with upperLatin before
    // comparing, and the lines are converted anew on each call. Any rule other than kIgnore,
    // kError included, appends without checking.
    const std::string key = caseSensitive ? std::string(text) : upperLatin(text);
    const bool present = std::any_of(list.begin(), list.end(), [&](const std::string& line) {
      return (caseSensitive ? line : upperLatin(line)) == key;
    });
    if (present) return;
  }
  list.emplace_back(text);
}

// Every line, the last included, ends in CR LF: {"a","b"} gives a, CR LF, b, CR LF. kAnsi converts
// that text to Windows-1252 with no mark. kUtf8 prepends the mark, so an empty list saves as the
// three mark bytes alone.
std::string TStringListHelper::encodedText(const std::vector<std::string>& list, TextEncoding Encoding) {
  std::string text;
  for (const auto& line : list) {
    text += line;
    text += "\r\n";
  }
  if (Encoding == TextEncoding::kAnsi) return toWin1252(text);
  return std::string(kUtf8Bom) + text;
}

void TStringListHelper::loadFromFile_Compartilhado(std::vector<std::string>& list, const fs::path& FileName,
                                                   TextEncoding Encoding) {
  const int fd = openRetrying(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwOpenError(FileName, errno);
  // The list is replaced only after the whole file has been read and decoded; on any failure it
  // keeps its old content.
  std::string bytes;
  // The descriptor is closed on the throwing path as well as the normal one before the exception
  // leaves.
  try {
    bytes = readAll(fd, FileName);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  list = linesOf(bytes, Encoding);
}

void TStringListHelper::loadFromFile_Limitado(std::vector<std::string>& list, const fs::path& FileName,
                                              TextEncoding Encoding, size_t limite) {
  const PastaSemLinks folder = PastaSemLinks::abre(FileName.parent_path());
  const std::optional<std::string> bytes = folder.leOuRemove(FileName.filename().string(), limite);
  // No value from leOuRemove is reported as a missing file (ENOENT).
  if (!bytes) throwOpenError(FileName, ENOENT);
  list = linesOf(*bytes, Encoding);
}

void TStringListHelper::saveToFile_Compartilhado(const std::vector<std::string>& list,
                                                 const fs::path& FileName, TextEncoding Encoding) {
  // The text is encoded before the file is touched, so an encoding failure leaves the file
  // unchanged. Opening without O_TRUNC keeps the old bytes readable until the new ones overwrite
  // them; only a missing file (ENOENT) is created.
  const std::string bytes = encodedText(list, Encoding);
  int fd = openRetrying(FileName.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = openRetrying(FileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throwCreateError(FileName, systemMessage(errno));
  } else if (fd < 0) {
    throwOpenError(FileName, errno);
  }
  try {
    writeAllOrThrow(fd, bytes);
    // Cut the old content's tail only after the new text is written, as the
    // Windows programs do: readers never meet an empty file.
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
      throw EWriteError("Stream write error: " + systemMessage(errno));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

void TStringsHelper::SaveToFile_Imediato(const std::vector<std::string>& list, const fs::path& FileName,
                                         TextEncoding Encoding) {
  const fs::path folder = FileName.has_parent_path() ? FileName.parent_path() : fs::path(".");
  std::random_device random;
  const uint64_t tag = (static_cast<uint64_t>(random()) << 32) ^ random();
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(tag));
  const fs::path temporary = folder / ("." + FileName.filename().string() + "." + suffix);
  // fmExclusive makes the open fail rather than reuse a file that already has this name;
  // fmShareExclusive only has to pass the share check.
  auto stream = std::make_unique<TFileStreamSemCache>(temporary, fmCreate | fmExclusive | fmShareExclusive);
  try {
    // A file that is replaced keeps its mode; a new one gets the umask's.
    struct stat existing {};
    if (::stat(FileName.c_str(), &existing) == 0) ::chmod(temporary.c_str(), existing.st_mode & 07777);
    stream->write(TStringListHelper::encodedText(list, Encoding));
    stream.reset();  // flushed to disk here
    // rename replaces the target in one step, so readers see either the old file or the whole new
    // one. On any failure the catch below removes the temporary.
    if (::rename(temporary.c_str(), FileName.c_str()) != 0) throwCreateError(FileName, systemMessage(errno));
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The new name must reach the disk as well.
  const int folderFd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped without error; the content itself was already
  // flushed.
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

bool TRegistryHelper::ReadMultiSz(std::string_view value, std::vector<std::string>& Strings) {
  // Fewer than two bytes cannot hold one UTF-16 unit, so such a value reads as empty. Strings is
  // appended to, not cleared.
  if (value.size() < 2) return false;
  // A zero unit decodes to a zero byte, which UTF-8 holds nowhere else.
  const std::string text = utf16ToUtf8(value, false);
  // Each zero ends one text. Empty runs from consecutive zeros are skipped, and bytes after the
  // last zero are dropped: "a", zero, zero, "b", zero, zero gives "a" and "b".
  for (size_t begin = 0, end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1)
    if (end > begin) Strings.emplace_back(text, begin, end - begin);
  return true;
}

std::string TRegistryHelper::WriteMultiSz(const std::vector<std::string>& value) {
  std::string bytes;
  for (const auto& text : value) {
    // decodeUtf8 advances pos by one code point per call. Each text is ended by a zero unit and
    // one more closes the value, so {"ab"} gives bytes 61 00 62 00 00 00 00 00 and an empty list
    // gives 00 00.
    for (size_t pos = 0; pos < text.size();) appendUtf16(bytes, decodeUtf8(text, pos));
    appendUtf16(bytes, 0);
  }
  appendUtf16(bytes, 0);
  return bytes;
}

std::optional<LocalDateTime> leCarimboDoCompartilhamento(
    const fs::path& arquivo, const std::function<void(std::string_view)>& registra) {
  try {
    std::vector<std::string> linhas;
    TStringListHelper::loadFromFile_Limitado(linhas, arquivo, TextEncoding::kAnsi, kLimiteArquivoPequeno);
    // An empty stamp has no first line and so no date.
    if (linhas.empty()) return std::nullopt;
    return br::parseDate(trim(linhas.front()));
  } catch (const EArquivoGrandeDemais& e) {
    if (registra) registra(e.what());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace zyn
