#pragma once
// The server's text logs: one file per log name and day (or per process) in
// the log folder. Entries go through a short-lived cache of open files so that
// bursts do not reopen the file for each entry, and the old files of a log are
// purged the first time the process creates one of its files.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"

namespace zyn {

// No default log folder (the writer was finished), or a log folder that
// cannot be created.
ZYN_DECLARE_EXCEPTION(EPastaLogTXTNaoDefinida, Exception);

// An open log file, writing at its end, and the moment it was opened.
class TFileStreamPorTempo {
 public:
  // Opens an existing file; EFOpenError when it cannot.
  TFileStreamPorTempo(const std::filesystem::path& AFileName, LocalDateTime openedAt);
  ~TFileStreamPorTempo();
  TFileStreamPorTempo(const TFileStreamPorTempo&) = delete;
  TFileStreamPorTempo& operator=(const TFileStreamPorTempo&) = delete;

  // Appends the bytes in one write, so entries of other threads and processes
  // never land inside them; EWriteError on failure.
  void append(std::string_view bytes);

  LocalDateTime FDateTimeDesdeCriacao() const { return openedAt_; }
  // Whether this stream still writes to the file that `st` describes.
  bool isFile(const struct stat& st) const;

 private:
  int fd_ = -1;
  LocalDateTime openedAt_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// The process's text log writer, created by the start-up with the default
// folder (the base folder's "log") and shared by every thread.
class TGravaLogArquivoTXT {
 public:
  // Bounds of the immediate retries of a write and of an open.
  static constexpr int kTentativasGravacao = 5;
  static constexpr int kTentativasAbertura = 3;

  // `nomeExecutavel` names the short form's log: the running program's file
  // name, extension included.
  TGravaLogArquivoTXT(const std::filesystem::path& pastaPadrao, std::string nomeExecutavel,
                      const Clock& clock);
  virtual ~TGravaLogArquivoTXT();
  TGravaLogArquivoTXT(const TGravaLogArquivoTXT&) = delete;
  TGravaLogArquivoTXT& operator=(const TGravaLogArquivoTXT&) = delete;

  // Writes one entry of the log `ArquivoLog` into `prDiretorioSalvar` (empty:
  // the default folder; otherwise a prefix used as it stands, so it ends with
  // "/"). Appends in UTF-8 the optional thread line, the optional
  // "dd/mm/yyyy hh:nn:ss" line and the text; with `prSobreporArquivo` the
  // file instead holds only the stamp, a blank and the text, in Windows-1252.
  // Files of the log older than `prTotalDiasExcluir` days are deleted once
  // per process. Returns once the entry is in the file.
  virtual void setLog(std::string_view ArquivoLog, std::string_view Value, bool GravarThreadID,
                      bool GravarDataHora, bool prSobreporArquivo, bool GravarPIDnoNomeArq,
                      std::string_view prDiretorioSalvar, int prTotalDiasExcluir);
  // The running program's log in the default folder, appending, 7 days kept.
  // Always this class's writer, never an override.
  void setLog(std::string_view Value, bool GravarThreadID, bool GravarDataHora, bool GravarPIDnoNomeArq);

  // The cached open stream of a log file, renewed once it is 2 s old or no
  // longer the file at that path. The file must exist.
  std::shared_ptr<TFileStreamPorTempo> getFileStream(const std::filesystem::path& prNomeArq);

  // "_PID<pid>" or "_Data<ddmmyyyy>", or "_PID*" / "_Data*" for a mask.
  std::string getFinalNameArq(bool GravarPIDnoNomeArq, bool prMascara) const;

  // The stop's end of the writer: closes every cached file; from then on
  // setLog raises EPastaLogTXTNaoDefinida.
  void finalizar();

  std::string PastaPadrao() const;

 private:
  void gravar(const std::string& pasta, std::string_view ArquivoLog, std::string_view Value,
              bool GravarThreadID, bool GravarDataHora, bool prSobreporArquivo, bool GravarPIDnoNomeArq,
              int prTotalDiasExcluir);
  void purgarUmaVez(const std::string& pasta, std::string_view ArquivoLog, bool GravarPIDnoNomeArq,
                    int prTotalDiasExcluir);
  void virarArquivo(const std::string& arquivo, const std::string& arquivoOld);
  std::string finalName(bool GravarPIDnoNomeArq, bool prMascara, LocalDateTime now) const;

  const std::string executableName_;
  const Clock& clock_;

  mutable std::mutex FLocksFiles_;  // guards defaultFolder_ and FFileStreams_
  std::string defaultFolder_;
  std::map<std::string, std::shared_ptr<TFileStreamPorTempo>> FFileStreams_;

  // Held over a purge so that concurrent first writes of a log purge once.
  std::mutex purgeMutex_;
  std::set<std::string> SLDesempenho_;  // upper-cased names of purged logs
};

}  // namespace zyn
