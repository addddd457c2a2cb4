/*
 * Implements file-system helpers over POSIX calls: case-insensitive lookup, a rename that never
 * replaces, folder listing and mask matching, bulk deletion, size reports and a write probe. Each
 * of the four waitFor operations wraps one attempt in retryUntil: copyOnce, moveOnce,
 * renameNoReplace or an unlink. retryUntil logs each refusal, waits a minute and tries again until
 * a deadline read from the injected Clock. Copies go to a TemporarySibling in the destination
 * folder, take the source's mode and times, are fsynced and then renamed, so the target never
 * shows a partial copy. Moves rename and fall back to such a copy plus unlink only across devices,
 * and the deletion walks use listFolder's lstat data so they do not follow symbolic links.
 */
#include "common/files/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "common/core/exceptions.h"
#include "common/core/unique_fd.h"
#include "common/files/file_stream.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"

namespace zyn {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Copies move 1 MiB per read, and progress is reported once per chunk.
constexpr size_t kCopyChunk = 1 << 20;

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string systemMessage(int error) { return std::system_category().message(error); }

// Names the exception's class for retry logs. The project's own exceptions report their className,
// allocation failures are named EOutOfMemory and any other standard exception just Exception.
std::string classNameOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return std::string(own->className());
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "EOutOfMemory";
  return "Exception";
}

void send(const TOnLogProc& log, const std::string& text) {
  if (log) log(text);
}

}  // namespace

// Any error, permission denied included, reads as absent.
bool existsQuietly(const fs::path& file) {
  std::error_code error;
  return fs::exists(file, error);
}

// Failure, a missing file included, is ignored.
void removeQuietly(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

// The exact name is tried first, so a matching file skips the scan. Otherwise the first regular
// file whose name matches ignoring case, in the folder's iteration order, is taken. An unreadable
// folder or an iteration error answers none.
std::optional<fs::path> arquivoIgnorandoCaixa(const fs::path& pasta, std::string_view nome) {
  std::error_code ec;
  if (const fs::path exato = pasta / std::string(nome); fs::is_regular_file(exato, ec)) return exato;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
    if (equalsIgnoreCase(it->path().filename().string(), nome) && it->is_regular_file(ec)) return it->path();
  return std::nullopt;
}

fs::path caminhoIgnorandoCaixa(const fs::path& caminho) {
  // When nothing matches, the path comes back unchanged, so callers can use the result either way.
  return arquivoIgnorandoCaixa(caminho.parent_path(), caminho.filename().string()).value_or(caminho);
}

// Answers 0 or an errno. With RENAME_NOREPLACE, renameat2 fails with EEXIST instead of replacing.
// EINVAL or ENOSYS mean the flag is not supported, and only then are the fallbacks tried.
int renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link cannot replace anything.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  // link reports EEXIST when the name is taken. After any other link failure, the target is
  // checked with symlink_status, so even a dangling link counts as present, before a plain rename
  // is tried.
  if (errno == EEXIST) return EEXIST;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {

// A temporary file beside the target, deleted unless it was renamed into place.
class TemporarySibling {
 public:
  // mkostemp replaces the six X's with a unique suffix and creates the file exclusively. path_ is
  // set only when that worked, so the destructor removes nothing after a failure, and fd() answers
  // a negative value.
  explicit TemporarySibling(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd_.get() >= 0) path_ = pattern;
  }
  // Closes first, then removes the file unless keep() cleared the path once it was renamed into
  // place.
  ~TemporarySibling() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_.get(); }
  // Answers the errno of a failed close (0 when it went well).
  int close() { return ::close(fd_.release()) == 0 ? 0 : errno; }
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  UniqueFd fd_;
  fs::path path_;
};

using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

// One copy attempt: 0, or the errno that refused it.
int copyOnce(const fs::path& from, const fs::path& to, bool failIfExists, const ProgressFn& progress) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat source {};
  if (::fstat(in.get(), &source) != 0) return errno;
  // A folder can be opened read-only but has no data to copy, so it is refused with EISDIR.
  if (S_ISDIR(source.st_mode)) return EISDIR;
  std::error_code ec;
  // Refuses an existing target before any data is copied; the binding guard is renameNoReplace
  // below.
  if (failIfExists && fs::exists(fs::symlink_status(to, ec))) return EEXIST;

  TemporarySibling temporary(to);
  if (temporary.fd() < 0) return errno;
  std::vector<char> buffer(kCopyChunk);
  // total is the size at open time, so a file that grows meanwhile can report done above total.
  const auto total = static_cast<uint64_t>(source.st_size);
  uint64_t done = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    // write may take fewer bytes than asked; the loop submits the rest and retries after EINTR.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(temporary.fd(), buffer.data() + written, n - written);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      written += w;
    }
    done += static_cast<uint64_t>(n);
    if (progress) progress(done, total);
  }
  // Mode and access and modify times are set before fsync, so they reach the disk with the data;
  // ownership is not copied.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::fchmod(temporary.fd(), source.st_mode & 07777) != 0) return errno;
  if (::futimens(temporary.fd(), times) != 0) return errno;
  if (::fsync(temporary.fd()) != 0) return errno;
  // close is checked because write errors can be reported there.
  if (const int error = temporary.close(); error != 0) return error;
  // With failIfExists the rename must not replace; otherwise a plain rename replaces the target in
  // one step.
  const int renamed = failIfExists ? renameNoReplace(temporary.path(), to)
                                   : (::rename(temporary.path().c_str(), to.c_str()) == 0 ? 0 : errno);
  if (renamed != 0) return renamed;
  // From here the destructor leaves the renamed file alone; every earlier return deletes the
  // temporary.
  temporary.keep();
  return 0;
}

int moveOnce(const fs::path& from, const fs::path& to, const ProgressFn& progress) {
  const int renamed = renameNoReplace(from, to);
  // Any result other than a cross-device refusal, success included, is final; only EXDEV falls
  // back to copy and delete.
  if (renamed != EXDEV) return renamed;
  // The copy refuses an existing target just as the rename does, so a move never overwrites.
  if (const int copied = copyOnce(from, to, true, progress); copied != 0) return copied;
  if (::unlink(from.c_str()) != 0) {
    // Keep one file, not two: the move did not happen.
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

bool isNetworkFolder(const fs::path& file) {
  // The named statfs file-system type constants for the network file systems checked; any other
  // type, or a failing statfs, counts as local.
  constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  // Only the low 32 bits are compared, so an f_type that arrives sign-extended in a wider signed
  // field still equals the 32-bit constants.
  const long type = static_cast<long>(info.f_type) & 0xFFFFFFFFL;
  return type == kNfs || type == kSmb || type == kCifs || type == kSmb2;
}

// Comparing the absolute, normalized forms catches equal paths spelled differently without
// touching the disk. fs::equivalent then catches hard links and symbolic links to one file. Errors
// count as different.
bool isSamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path left = fs::absolute(a, ec).lexically_normal();
  const fs::path right = fs::absolute(b, ec).lexically_normal();
  if (left == right) return true;
  return fs::equivalent(a, b, ec);
}

// The two log prefixes of one operation: refused comes before an errno refusal's text, failed
// before an exception's.
struct RetryTexts {
  std::string refused;  // "Não foi possível ... o arquivo ..."
  std::string failed;   // "Erro tentando ... arquivo ..."
};

// The retry loop shared by the four operations. `attempt` answers 0 or the
// errno of a refusal; `onRefused` may add texts after the refusal's own.
template <typename Attempt, typename OnRefused>
bool retryUntil(LocalDateTime deadline, const TOnLogProc& log, const Clock& clock, Sleeper& sleeper,
                const RetryTexts& texts, Attempt attempt, OnRefused onRefused) {
  for (;;) {
    // The deadline is checked only before an attempt. With a deadline 30 seconds away, a refusal
    // waits 60 seconds and the next pass returns false without trying again. A deadline already
    // passed gives false with no attempt at all.
    if (!(clock.now() < deadline)) return false;
    int error = 0;
    try {
      error = attempt();
    } catch (const std::exception& e) {
      send(log, texts.failed + ": " + classNameOf(e) + " - " + e.what());
      sleeper.sleepFor(1s);
      continue;
    }
    if (error == 0) return true;
    send(log, texts.refused + ": " + std::to_string(error) + " - " + systemMessage(error) +
                  ". Aguardando 1 minuto para tentar novamente...");
    onRefused(error);
    // The minute is slept as sixty one-second calls on the injected Sleeper.
    for (int second = 0; second < 60; ++second) sleeper.sleepFor(1s);
  }
}

// The onRefused for operations that add nothing to a refusal's log.
void noExtraText(int) {}

// Builds a system_clock point from the modification time's seconds and nanoseconds, then converts
// it to local time to compare with LocalDateTime limits.
LocalDateTime lastWriteOf(const struct stat& info) {
  const auto since =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return toLocal(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since)));
}

struct Entry {
  std::string name;
  fs::path path;
  struct stat info;  // of the entry itself, links not followed
};

// Entries whose lstat fails, such as one removed meanwhile, are skipped, and an iteration error
// quietly ends the list early. Sorting by name byte-wise makes the walks and findFirstArquivo's
// choice independent of directory order.
std::vector<Entry> listFolder(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    Entry entry{it->path().filename().string(), it->path(), {}};
    if (::lstat(entry.path.c_str(), &entry.info) == 0) entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// Looks at the entry itself, so a symbolic link to a folder is not a folder and the deletion walks
// do not enter it.
bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace

// The match is case-sensitive, and '?' stands for any one character. "*.*" and "*" accept every
// name, names without a dot included.
bool TFileSystemUtils_ZYN::matchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  // Classic wildcard walk: remember the last "*" and retry from it.
  size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  // Example with "a.txt" and "*.txt": '*' is recorded, then '.' fails against 'a'. The walk
  // retries the mask after '*' from the name's second character, where ".txt" matches through to
  // the end.
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Trailing stars match the empty rest of the name; any other mask character left over means no
  // match.
  return m == mask.size();
}

// Matching entries that are not folders are unlinked, failures ignored, and a symbolic link is
// removed itself, not its target. Subfolders are entered only when prRecursive, and each one
// removes itself with rmdir.
void TFileSystemUtils_ZYN::DeleteAllDir(const fs::path& prPath, std::string_view prMask, bool prRecursive) {
  if (!isFolder(prPath)) return;
  const auto entries = listFolder(prPath);
  for (const auto& entry : entries) {
    if (!S_ISDIR(entry.info.st_mode) && matchesMask(entry.name, prMask)) ::unlink(entry.path.c_str());
  }
  if (prRecursive) {
    for (const auto& entry : entries) {
      if (S_ISDIR(entry.info.st_mode)) DeleteAllDir(entry.path, prMask, true);
    }
  }
  // rmdir fails on a folder that still holds entries, such as non-matching files, or subfolders
  // when not recursive; that becomes EInOutError. A subfolder that fails throws from inside the
  // recursion and stops the whole walk.
  if (::rmdir(prPath.c_str()) != 0) {
    const int error = errno;
    throw EInOutError("Não foi possível remover a pasta " + quoted(prPath) + ": " + std::to_string(error) +
                      " - " + systemMessage(error));
  }
}

// Never removes prPath itself. Files are removed when their modification time is before
// prOlderThan. A subfolder is removed whenever its own walk leaves it empty, whatever its age. All
// failures are ignored.
void TFileSystemUtils_ZYN::DeleteAllDirOlderThan(const fs::path& prPath, LocalDateTime prOlderThan,
                                                 std::string_view prMask, bool prRecursive) {
  if (!isFolder(prPath)) return;
  for (const auto& entry : listFolder(prPath)) {
    if (S_ISDIR(entry.info.st_mode)) {
      if (!prRecursive) continue;
      DeleteAllDirOlderThan(entry.path, prOlderThan, prMask, true);
      ::rmdir(entry.path.c_str());  // only succeeds when nothing is left
    } else if (matchesMask(entry.name, prMask) && lastWriteOf(entry.info) < prOlderThan) {
      ::unlink(entry.path.c_str());
    }
  }
}

// Splits the argument into folder and mask and answers the first matching name in byte-wise order,
// or an empty string. Names starting with '.' count as hidden; only faHidden and faDirectory in
// prAttr are looked at.
std::string TFileSystemUtils_ZYN::findFirstArquivo(const fs::path& prCaminhoEMascara, int prAttr) {
  const fs::path folder =
      prCaminhoEMascara.has_parent_path() ? prCaminhoEMascara.parent_path() : fs::path(".");
  const std::string mask = prCaminhoEMascara.filename().string();
  for (const auto& entry : listFolder(folder)) {
    if (!matchesMask(entry.name, mask)) continue;
    if (entry.name.starts_with('.') && (prAttr & faHidden) == 0) continue;
    std::error_code ec;
    // is_directory follows links here, unlike the lstat data, so a link to a folder counts as a
    // folder.
    if (fs::is_directory(entry.path, ec) && (prAttr & faDirectory) == 0) continue;
    return entry.name;
  }
  return {};
}

// A stat showing a positive size is trusted; otherwise the file is opened and its descriptor
// asked. Only the open throws, and an fstat failure answers 0.
int64_t TFileSystemUtils_ZYN::fRetornaTamanhoArquivo(const fs::path& prCaminhoArquivo) {
  struct stat info {};
  if (::stat(prCaminhoArquivo.c_str(), &info) == 0 && info.st_size > 0) return info.st_size;
  // Some files report 0 in their entry while they hold data: ask the open file.
  UniqueFd fd(::open(prCaminhoArquivo.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    throw EFOpenError("Cannot open file " + quoted(prCaminhoArquivo) + ". " + systemMessage(error));
  }
  if (::fstat(fd.get(), &info) != 0) return 0;
  return info.st_size;
}

fs::path TFileSystemUtils_ZYN::getCurrentDirectory() { return fs::current_path(); }

// Probes by creating a uniquely named file and removing it at once; any creation failure, a
// missing folder included, answers false.
bool TFileSystemUtils_ZYN::PossuiDireitosEscrita(const fs::path& prDiretorio) {
  std::string pattern = (prDiretorio / ".zyn-escrita-XXXXXX").string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::unlink(pattern.c_str());
  ::close(fd);
  return true;
}

// Divides by the largest unit the size reaches and formats two decimals, so 1536 gives 1536/1024 =
// 1.5 with KB. Below 1024, "bytes" follows the count with no space, so 512 gives "512bytes". -1
// gives "0 bytes", and other negative sizes take the bytes branch.
std::string TFileSystemUtils_ZYN::RetornaTamanhoFormatado(int64_t size) {
  constexpr int64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
  if (size == -1) return "0 bytes";
  const auto inUnit = [size](int64_t unit, const char* name) {
    return br::formatNumber(static_cast<double>(size) / static_cast<double>(unit), 2, false) + name;
  };
  if (size >= kGb) return inUnit(kGb, "GB");
  if (size >= kMb) return inUnit(kMb, "MB");
  if (size < kKb) return std::to_string(size) + "bytes";
  return inUnit(kKb, "KB");
}

bool TFileSystemUtils_ZYN::waitForCopyFile(const fs::path& prArquivoAntigo, const fs::path& prArquivoNovo,
                                           bool prFailIfExists, LocalDateTime prDateTimeTimeout,
                                           const TOnLogProc& prLogProc, const Clock& clock,
                                           Sleeper& sleeper) {
  const std::string names = quoted(prArquivoAntigo) + " para " + quoted(prArquivoNovo);
  const RetryTexts texts{"Não foi possível copiar o arquivo " + names,
                         "Erro tentando copiar arquivo " + names};
  // No progress is reported for copies.
  return retryUntil(
      prDateTimeTimeout, prLogProc, clock, sleeper, texts,
      [&] { return copyOnce(prArquivoAntigo, prArquivoNovo, prFailIfExists, {}); }, noExtraText);
}

bool TFileSystemUtils_ZYN::waitForDeleteFile(const fs::path& prArquivo, LocalDateTime prDateTimeTimeout,
                                             const TOnLogProc& prLogProc, const Clock& clock,
                                             Sleeper& sleeper) {
  std::error_code ec;
  // A file already absent succeeds at once, even past the deadline.
  if (!fs::exists(fs::symlink_status(prArquivo, ec))) return true;
  const RetryTexts texts{"Não foi possível excluir o arquivo " + quoted(prArquivo),
                         "Erro tentando deletar arquivo " + quoted(prArquivo)};
  return retryUntil(
      prDateTimeTimeout, prLogProc, clock, sleeper, texts,
      [&] {
        // Gone meanwhile, whoever removed it, is what the caller wanted.
        if (::unlink(prArquivo.c_str()) == 0 || errno == ENOENT) return 0;
        return errno;
      },
      noExtraText);
}

bool TFileSystemUtils_ZYN::waitForMoveFile(const fs::path& prArquivoAntigo, const fs::path& prArquivoNovo,
                                           LocalDateTime prDateTimeTimeout, const TOnLogProc& prLogProc,
                                           const Clock& clock, Sleeper& sleeper, const TOnLogProc& progress) {
  // Moving a file onto itself is logged and refused without an attempt.
  if (isSamePath(prArquivoAntigo, prArquivoNovo)) {
    const fs::path folder = prArquivoNovo.parent_path();
    send(prLogProc, "O arquivo não será movido pois é o mesmo de destino: \"" +
                        (folder.empty() ? std::string() : fDirBarra(folder.string())) + "\"");
    return false;
  }
  const std::string names = quoted(prArquivoAntigo) + " para " + quoted(prArquivoNovo);
  const RetryTexts texts{"Não foi possível mover o arquivo " + names, "Erro tentando mover arquivo " + names};
  return retryUntil(
      prDateTimeTimeout, prLogProc, clock, sleeper, texts,
      [&] {
        // Reset on each attempt, so a retried cross-device copy reports its percentages again from
        // the start. Only a changed percentage is logged: 512 of 2048 bytes reports 25%.
        int lastPercent = 0;  // per attempt
        const ProgressFn report = [&](uint64_t done, uint64_t total) {
          if (!progress || total == 0) return;
          const int percent = static_cast<int>(done * 100 / total);
          if (percent == lastPercent) return;
          lastPercent = percent;
          progress("Movendo... " + std::to_string(percent) + "%");
        };
        return moveOnce(prArquivoAntigo, prArquivoNovo, report);
      },
      [&](int error) {
        // Adds a logon hint only for permission refusals whose destination folder is on a network
        // file system.
        if ((error == EACCES || error == EPERM) && isNetworkFolder(prArquivoNovo))
          send(prLogProc,
               "Para mover arquivos para caminhos na rede, será necessário efetuar o logon do "
               "serviço/aplicação caso o caminho exiga autenticação");
      });
}

bool TFileSystemUtils_ZYN::waitForRenameFile(const fs::path& prArquivoAntigo, const fs::path& prArquivoNovo,
                                             LocalDateTime prDateTimeTimeout, const TOnLogProc& prLogProc,
                                             const Clock& clock, Sleeper& sleeper) {
  const std::string names = quoted(prArquivoAntigo) + " para " + quoted(prArquivoNovo);
  const RetryTexts texts{"Não foi possível renomear o arquivo " + names,
                         "Erro tentando renomear arquivo " + names};
  // renameNoReplace never replaces, so an existing target is refused with EEXIST and retried each
  // minute until the deadline.
  return retryUntil(
      prDateTimeTimeout, prLogProc, clock, sleeper, texts,
      [&] { return renameNoReplace(prArquivoAntigo, prArquivoNovo); }, noExtraText);
}

}  // namespace zyn
