#include "common/text/hashes.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/core/unique_fd.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;

[[noreturn]] void throwFileError(std::string_view action, const fs::path& file, int error) {
  throw EInOutError("Não foi possível " + std::string(action) + " o arquivo \"" + file.string() +
                    "\": " + std::generic_category().message(error));
}

UniqueFd openForReading(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throwFileError("abrir", file, errno);
  return fd;
}

// Calls `sink` with each chunk of the file, in order.
template <typename Sink>
void readChunks(const fs::path& file, Sink sink) {
  UniqueFd fd = openForReading(file);
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError("ler", file, errno);
    }
    if (n == 0) return;
    sink(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

std::string readWholeFile(const fs::path& file) {
  std::string bytes;
  readChunks(file, [&](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

void writeAllOrThrow(int fd, std::string_view bytes, const fs::path& file) {
  if (const int error = writeAll(fd, bytes); error != 0) throwFileError("gravar", file, error);
}

UniqueFd createTruncated(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) throwFileError("criar", file, errno);
  return fd;
}

void closeWritten(UniqueFd& fd, const fs::path& file) {
  if (::close(fd.release()) != 0) throwFileError("gravar", file, errno);
}

void writeWholeFile(const fs::path& file, std::string_view bytes) {
  UniqueFd fd = createTruncated(file);
  writeAllOrThrow(fd.get(), bytes, file);
  closeWritten(fd, file);
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1)
      throw Exception("MD5 indisponível na biblioteca de criptografia");
  }
  void update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &size);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 0x0F];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
};

// Removes a file on every way out unless told to keep it.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(fs::path file) : file_(std::move(file)) {}
  ~RemoveOnExit() {
    if (!kept_) removeNow();
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  void removeNow() noexcept {
    std::error_code ignored;
    fs::remove(file_, ignored);
  }
  void keep() { kept_ = true; }

 private:
  fs::path file_;
  bool kept_ = false;
};

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The entry's path below the output folder, or nothing when the name is
// absolute or climbs out. Archives made on Windows may use "\" as separator.
std::optional<fs::path> relativeEntryPath(std::string_view name) {
  std::string normalized(name);
  for (char& c : normalized)
    if (c == '\\') c = '/';
  if (normalized.empty() || normalized.front() == '/') return std::nullopt;
  if (normalized.size() >= 2 && std::isalpha(static_cast<unsigned char>(normalized[0])) &&
      normalized[1] == ':')
    return std::nullopt;
  fs::path relative;
  size_t start = 0;
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    const std::string_view part = std::string_view(normalized).substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") relative /= fs::path(std::string(part));
    start = end + 1;
  }
  return relative;
}

[[noreturn]] void throwArchiveError(const std::string& detail) {
  throw EArchiveError("Arquivo ZIP inválido: " + detail);
}

[[noreturn]] void throwTooLarge(size_t limit) {
  throw EArchiveError("Arquivo ZIP recusado: as entradas passam de " + std::to_string(limit) +
                      " bytes descompactadas");
}

// Writes the entry as `target`, taking its bytes from `room` (what the
// archive may still inflate to): the stream is cut one byte past it, since
// a declared size can lie.
void extractEntry(zip_t* archive, zip_uint64_t index, const fs::path& target, size_t& room, size_t limit) {
  std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, index, 0));
  if (!entry) throwArchiveError(zip_strerror(archive));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) throwFileError("criar a pasta de", target, ec.value());
  UniqueFd fd = createTruncated(target);
  // A damaged or unwritable entry is not left behind looking like a good one.
  RemoveOnExit partial(target);
  std::vector<char> buffer(kChunk);
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), std::min(buffer.size(), room + 1));
    if (n < 0) throwArchiveError(zip_file_strerror(entry.get()));
    if (n == 0) break;
    if (static_cast<size_t>(n) > room) throwTooLarge(limit);
    room -= static_cast<size_t>(n);
    writeAllOrThrow(fd.get(), std::string_view(buffer.data(), static_cast<size_t>(n)), target);
  }
  closeWritten(fd, target);
  partial.keep();
}

// The value of a character of the standard alphabet, or one of the marks
// below for the rest.
constexpr int kBase64Blank = -1;  // blanks and line breaks of wrapped texts
constexpr int kBase64Pad = -2;
constexpr int kBase64Invalid = -3;

int base64Value(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  switch (ch) {
    case '+': return 62;
    case '/': return 63;
    case '=': return kBase64Pad;
    case ' ':
    case '\t':
    case '\r':
    case '\n': return kBase64Blank;
    default: return kBase64Invalid;
  }
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  // Whole groups of 3 bytes per step keep the padding at the very end.
  constexpr size_t kStep = 3 * 256 * 1024;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::vector<unsigned char> buffer(kStep / 3 * 4 + 1);
  for (size_t pos = 0; pos < bytes.size(); pos += kStep) {
    const size_t n = std::min(kStep, bytes.size() - pos);
    const int written = EVP_EncodeBlock(
        buffer.data(), reinterpret_cast<const unsigned char*>(bytes.data() + pos), static_cast<int>(n));
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(written));
  }
  return out;
}

std::string base64Decode(std::string_view text) {
  // Written out rather than left to OpenSSL's decoder, which takes "-" for the
  // end of the data and drops whatever follows without a word.
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int count = 0;    // characters of the current group of four, "=" included
  int padding = 0;  // "=" seen; only the last group may hold them
  for (const char ch : text) {
    int value = base64Value(ch);
    if (value == kBase64Blank) continue;
    if (value == kBase64Invalid) throw EArchiveError("Texto Base64 inválido");
    if (value == kBase64Pad) {
      // "=" stands only for the third or fourth character of a group.
      if (count < 2) throw EArchiveError("Texto Base64 inválido");
      ++padding;
      value = 0;
    } else if (padding > 0) {
      throw EArchiveError("Texto Base64 inválido");  // data after the padding
    }
    group = group << 6 | static_cast<uint32_t>(value);
    if (++count < 4) continue;
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
    group = 0;
    count = 0;
  }
  if (count != 0) throw EArchiveError("Texto Base64 inválido");
  return out;
}

std::string HashMD5Str(std::string_view text) {
  Md5 md5;
  md5.update(toWin1252(text));
  return md5.hex();
}

std::string HashMD5File(const fs::path& file) {
  Md5 md5;
  readChunks(file, [&](std::string_view chunk) { md5.update(chunk); });
  return md5.hex();
}

std::string HashMD5Fd(int fd, const fs::path& file) {
  Md5 md5;
  std::vector<char> buffer(kChunk);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError("ler", file, errno);
    }
    if (n == 0) return md5.hex();
    md5.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
    at += n;
  }
}

std::string HashMD5FileIgualOrvel(const fs::path& file) { return HashMD5File(file); }

std::string MashMD5OrvelENivra(const fs::path& file) { return HashMD5FileIgualOrvel(file); }

std::string HashMD5Stream(std::istream& stream) {
  stream.clear();
  if (!stream.seekg(0, std::ios::beg)) throw EInOutError("Não foi possível posicionar o fluxo");
  Md5 md5;
  std::vector<char> buffer(kChunk);
  while (stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || stream.gcount() > 0)
    md5.update(std::string_view(buffer.data(), static_cast<size_t>(stream.gcount())));
  if (stream.bad()) throw EInOutError("Não foi possível ler o fluxo");
  stream.clear();
  stream.seekg(0, std::ios::end);
  return md5.hex();
}

std::string ArqToBase64(const fs::path& file) { return base64Encode(readWholeFile(file)); }

void Base64ToArq(std::string_view base64, const fs::path& file) {
  writeWholeFile(file, base64Decode(base64));
}

void Base64ZipToArq(std::string_view base64, const fs::path& outputFile, size_t limite) {
  const std::string bytes = base64Decode(base64);
  fs::path folder = outputFile.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temporary = outputFile;
  temporary.replace_extension(".tmp");

  RemoveOnExit cleanup(temporary);
  writeWholeFile(temporary, bytes);
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(temporary.c_str(), ZIP_RDONLY, &error));
  if (!archive) {
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    const std::string message = zip_error_strerror(&detail);
    zip_error_fini(&detail);
    throwArchiveError(message);
  }
  // libzip keeps the file open, so the name can go now; an entry that happens
  // to share it then gets a file of its own.
  cleanup.removeNow();

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  struct Entry {
    zip_uint64_t index;
    fs::path path;
    bool isFolder;
  };
  std::vector<Entry> entries;
  // Every name and the declared sizes are checked before the first byte is
  // written, so a refused archive leaves nothing half-extracted.
  zip_uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, 0);
    if (name == nullptr) throwArchiveError(zip_strerror(archive.get()));
    const std::optional<fs::path> relative = relativeEntryPath(name);
    if (!relative)
      throw EArchiveError("Arquivo ZIP recusado: a entrada \"" + std::string(name) +
                          "\" sairia da pasta de destino");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
      if (stat.size > limite - std::min<zip_uint64_t>(declared, limite)) throwTooLarge(limite);
      declared += stat.size;
    }
    const std::string_view view(name);
    const bool isFolder = !view.empty() && (view.back() == '/' || view.back() == '\\');
    entries.push_back({index, folder / *relative, isFolder});
  }
  // An archive that lied about its sizes is found out while it inflates:
  // the files this call wrote go with it.
  std::vector<std::unique_ptr<RemoveOnExit>> written;
  size_t room = limite;
  for (const Entry& entry : entries) {
    if (entry.isFolder) {
      std::error_code ec;
      fs::create_directories(entry.path, ec);
      if (ec) throwFileError("criar a pasta", entry.path, ec.value());
      continue;
    }
    extractEntry(archive.get(), entry.index, entry.path, room, limite);
    written.push_back(std::make_unique<RemoveOnExit>(entry.path));
  }
  for (auto& file : written) file->keep();
}

}  // namespace zyn
