#include "common/diagnostics/text_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "common/core/unique_fd.h"
#include "common/files/file_stream.h"
#include "common/text/br_format.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr std::string_view kMsgPastaNaoDefinida =
    "TGravaLogArquivoTXT.setLog: Pasta padrão para o log não definida!";
constexpr std::string_view kMsgDiretorio = "TGravaLogArquivoTXT.setLog: Não foi possível criar o diretório: ";

// A cached stream this old is closed and the file opened again, so that no
// file stays open for long against other tools.
constexpr seconds kValidadeStream{2};
// A log file that has lived this long is moved to its "Old" file.
constexpr int kDiasVirada = 2;
constexpr int kDiasPadrao = 7;

std::string systemMessage(int error) { return std::system_category().message(error); }

// Whole periods between two moments, whichever comes first.
template <typename Period>
int64_t wholeBetween(LocalDateTime a, LocalDateTime b) {
  const auto diff = a > b ? a - b : b - a;
  return duration_cast<Period>(diff).count();
}

LocalDateTime localOf(const struct timespec& ts) {
  return toLocal(system_clock::time_point{
      duration_cast<system_clock::duration>(seconds{ts.tv_sec} + nanoseconds{ts.tv_nsec})});
}

void writeAllOrThrow(int fd, std::string_view bytes) {
  if (const int error = writeAll(fd, bytes); error != 0)
    throw EWriteError("Stream write error: " + systemMessage(error));
}

// The folder that holds the files named `prefix` + name, and the part of the
// prefix that their names begin with.
std::pair<fs::path, std::string> splitPrefix(const std::string& prefix) {
  const auto slash = prefix.rfind('/');
  if (slash == std::string::npos) return {fs::path("."), prefix};
  return {fs::path(slash == 0 ? "/" : prefix.substr(0, slash)), prefix.substr(slash + 1)};
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether an upper-cased file name is one of the log's own files: the log
// name, its suffix, anything, then ".TXT" or ".ZIP", optionally after the log
// name and "OLD" of an aged file. The name must begin right there, so the
// files of a log whose name merely ends with this one are not taken.
bool isOwnFile(std::string_view name, std::string_view head, std::string_view log, std::string_view suffix) {
  if (!startsWith(name, head)) return false;
  name.remove_prefix(head.size());
  const auto ownName = [&](std::string_view rest) {
    if (!startsWith(rest, log)) return false;
    rest.remove_prefix(log.size());
    if (!startsWith(rest, suffix)) return false;
    rest.remove_prefix(suffix.size());
    return endsWith(rest, ".TXT") || endsWith(rest, ".ZIP");
  };
  if (ownName(name)) return true;
  const std::string old = std::string(log) + "OLD";
  return startsWith(name, old) && ownName(name.substr(old.size()));
}

// Linux has no archive, system or temporary marks: a plain file that is not
// hidden and that its owner may write stands for "only the archive mark".
bool isPurgeable(const std::string& name, const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0 && !name.starts_with('.');
}

}  // namespace

TFileStreamPorTempo::TFileStreamPorTempo(const fs::path& AFileName, LocalDateTime openedAt)
    : openedAt_(openedAt) {
  fd_ = openRetrying(AFileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) {
    throw EFOpenError("Cannot open file \"" + AFileName.string() + "\". " + systemMessage(errno));
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

TFileStreamPorTempo::~TFileStreamPorTempo() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStreamPorTempo::append(std::string_view bytes) { writeAllOrThrow(fd_, bytes); }

bool TFileStreamPorTempo::isFile(const struct stat& st) const {
  return st.st_dev == dev_ && st.st_ino == ino_;
}

TGravaLogArquivoTXT::TGravaLogArquivoTXT(const fs::path& pastaPadrao, std::string nomeExecutavel,
                                         const Clock& clock)
    : executableName_(std::move(nomeExecutavel)), clock_(clock) {
  defaultFolder_ = pastaPadrao.string();
  if (!defaultFolder_.empty() && !defaultFolder_.ends_with('/')) defaultFolder_ += '/';
}

TGravaLogArquivoTXT::~TGravaLogArquivoTXT() = default;

std::string TGravaLogArquivoTXT::PastaPadrao() const {
  std::lock_guard lock(FLocksFiles_);
  return defaultFolder_;
}

void TGravaLogArquivoTXT::finalizar() {
  std::lock_guard lock(FLocksFiles_);
  FFileStreams_.clear();
  defaultFolder_.clear();
}

std::string TGravaLogArquivoTXT::getFinalNameArq(bool GravarPIDnoNomeArq, bool prMascara) const {
  return finalName(GravarPIDnoNomeArq, prMascara, clock_.now());
}

std::string TGravaLogArquivoTXT::finalName(bool GravarPIDnoNomeArq, bool prMascara, LocalDateTime now) const {
  std::string name = GravarPIDnoNomeArq ? "_PID" : "_Data";
  if (prMascara) return name + "*";
  return name + (GravarPIDnoNomeArq ? std::to_string(::getpid()) : br::formatDateTime(now, "ddmmyyyy"));
}

void TGravaLogArquivoTXT::setLog(std::string_view Value, bool GravarThreadID, bool GravarDataHora,
                                 bool GravarPIDnoNomeArq) {
  TGravaLogArquivoTXT::setLog(executableName_, Value, GravarThreadID, GravarDataHora, false,
                              GravarPIDnoNomeArq, "", kDiasPadrao);
}

void TGravaLogArquivoTXT::setLog(std::string_view ArquivoLog, std::string_view Value, bool GravarThreadID,
                                 bool GravarDataHora, bool prSobreporArquivo, bool GravarPIDnoNomeArq,
                                 std::string_view prDiretorioSalvar, int prTotalDiasExcluir) {
  const std::string padrao = PastaPadrao();
  if (padrao.empty()) throw EPastaLogTXTNaoDefinida(std::string(kMsgPastaNaoDefinida));
  const std::string pasta = prDiretorioSalvar.empty() ? padrao : std::string(prDiretorioSalvar);
  // A day count below one would purge the file just written.
  const int dias = std::max(prTotalDiasExcluir, 1);

  // A failed attempt is repeated whole; it may have left part of the entry,
  // which the next attempt writes again complete.
  for (int tentativa = 1;; ++tentativa) {
    try {
      gravar(pasta, ArquivoLog, Value, GravarThreadID, GravarDataHora, prSobreporArquivo, GravarPIDnoNomeArq,
             dias);
      return;
    } catch (const Exception&) {
      if (tentativa >= kTentativasGravacao) throw;
    }
  }
}

void TGravaLogArquivoTXT::gravar(const std::string& pasta, std::string_view ArquivoLog,
                                 std::string_view Value, bool GravarThreadID, bool GravarDataHora,
                                 bool prSobreporArquivo, bool GravarPIDnoNomeArq, int prTotalDiasExcluir) {
  std::error_code ec;
  fs::create_directories(fs::path(pasta), ec);
  if (!fs::is_directory(fs::path(pasta), ec))
    throw EPastaLogTXTNaoDefinida(std::string(kMsgDiretorio) + pasta);

  const LocalDateTime now = clock_.now();
  const std::string nomeLog(ArquivoLog);
  const std::string final = finalName(GravarPIDnoNomeArq, false, now);
  const std::string arquivo = pasta + nomeLog + final + ".txt";
  const std::string stamp = br::formatDateTime(now, "dd/mm/yyyy hh:nn:ss");

  if (prSobreporArquivo) {
    const UniqueFd out(openRetrying(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) throw EFCreateError("Cannot create file \"" + arquivo + "\". " + systemMessage(errno));
    writeAllOrThrow(out.get(), toWin1252(stamp + "\r\n " + std::string(Value) + "\r\n"));
    purgarUmaVez(pasta, ArquivoLog, GravarPIDnoNomeArq, prTotalDiasExcluir);
    return;
  }

  // Exclusive creation: when two threads find the file missing, the second
  // must not empty what the first has already appended.
  struct stat st {};
  if (::stat(arquivo.c_str(), &st) != 0) {
    const UniqueFd created(openRetrying(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (created.valid()) {
      purgarUmaVez(pasta, ArquivoLog, GravarPIDnoNomeArq, prTotalDiasExcluir);
    } else if (errno != EEXIST) {
      throw EFCreateError("Cannot create file \"" + arquivo + "\". " + systemMessage(errno));
    }
  }

  std::string entry;
  if (GravarThreadID) entry += "\r\nThread " + std::to_string(::gettid()) + "\r\n";
  if (GravarDataHora) {
    if (!GravarThreadID) entry += "\r\n";
    entry += stamp + "\r\n";
  }
  entry += Value;
  entry += "\r\n";
  getFileStream(arquivo)->append(entry);

  // Only a file named by process id lives across days.
  struct statx sx {};
  if (::statx(AT_FDCWD, arquivo.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    const struct timespec birth { sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec };
    if (wholeBetween<days>(now, localOf(birth)) >= kDiasVirada)
      virarArquivo(arquivo, pasta + nomeLog + "Old" + nomeLog + final + ".txt");
  }
}

void TGravaLogArquivoTXT::virarArquivo(const std::string& arquivo, const std::string& arquivoOld) {
  std::lock_guard lock(FLocksFiles_);
  // The rename replaces the previous "Old" file; the next entry creates the
  // log file anew, with a new birth time.
  std::error_code ec;
  fs::rename(arquivo, arquivoOld, ec);
  if (!ec) FFileStreams_.erase(arquivo);
}

void TGravaLogArquivoTXT::purgarUmaVez(const std::string& pasta, std::string_view ArquivoLog,
                                       bool GravarPIDnoNomeArq, int prTotalDiasExcluir) {
  std::lock_guard lock(purgeMutex_);
  const std::string log = upperLatin(ArquivoLog);
  if (!SLDesempenho_.insert(log).second) return;

  const auto [folder, head] = splitPrefix(pasta);
  const std::string upperHead = upperLatin(head);
  const std::string suffix = upperLatin(GravarPIDnoNomeArq ? "_PID" : "_Data");
  const LocalDateTime now = clock_.now();

  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isOwnFile(upperLatin(name), upperHead, log, suffix)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !isPurgeable(name, st)) continue;
    if (wholeBetween<days>(now, localOf(st.st_mtim)) < prTotalDiasExcluir) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::shared_ptr<TFileStreamPorTempo> TGravaLogArquivoTXT::getFileStream(const fs::path& prNomeArq) {
  std::lock_guard lock(FLocksFiles_);
  const std::string key = prNomeArq.string();
  const LocalDateTime now = clock_.now();

  if (const auto it = FFileStreams_.find(key); it != FFileStreams_.end()) {
    // Linux lets other programs delete or rename an open file; writing on
    // into it would lose the entries.
    struct stat st {};
    const bool sameFile = ::stat(key.c_str(), &st) == 0 && it->second->isFile(st);
    if (sameFile && wholeBetween<seconds>(now, it->second->FDateTimeDesdeCriacao()) < kValidadeStream.count())
      return it->second;
    // A writer still holding the old stream keeps it alive until it is done.
    FFileStreams_.erase(it);
  }

  for (int tentativa = 1;; ++tentativa) {
    try {
      auto stream = std::make_shared<TFileStreamPorTempo>(prNomeArq, now);
      FFileStreams_.emplace(key, stream);
      return stream;
    } catch (const EFOpenError&) {
      if (tentativa >= kTentativasAbertura) throw;
    }
  }
}

}  // namespace zyn
