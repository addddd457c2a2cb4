#pragma once
// The server's text log writer: a log other than the program's own is
// written only while its switch, the integer [SERVER] <log name> of
// ServidorZYN.ini, is above 0. Switches are re-read lazily, at most every
// 5 seconds for all names together, so a change takes effect within about
// 5 seconds of the next entry.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/core/ranked_mutex.h"
#include "common/diagnostics/text_log.h"

namespace zyn {
class ServerConfig;
}

namespace zyn::server_host {

class TGravaLogArquivoTXT_Servidor : public TGravaLogArquivoTXT {
 public:
  static constexpr std::chrono::seconds kIntervaloReleitura{5};

  TGravaLogArquivoTXT_Servidor(const std::filesystem::path& pastaPadrao, std::string nomeExecutavel,
                               const Clock& clock, ServerConfig& config);

  using TGravaLogArquivoTXT::setLog;
  void setLog(std::string_view ArquivoLog, std::string_view Value, bool GravarThreadID, bool GravarDataHora,
              bool prSobreporArquivo, bool GravarPIDnoNomeArq, std::string_view prDiretorioSalvar,
              int prTotalDiasExcluir) override;

  // Whether entries of the log are written now, after the refresh rule.
  bool podeLogar(std::string_view ArquivoLog);

 private:
  const std::string nomeExecutavel_;
  const Clock& clock_;
  ServerConfig& config_;
  std::mutex FCSLastExec_;
  std::map<std::string, int, std::less<>> FListaPodeLogar_;
  std::optional<LocalDateTime> FLastExecTGravaArquivoTXT_Servidor_;
};

// The server's answer to a lock taken out of order (ranked_mutex.h): each
// pair of locks is written once to the program's log, naming both, and the
// server goes on. Installed for its lifetime; the one before comes back
// after it.
class LogOrdemTravas {
 public:
  explicit LogOrdemTravas(TGravaLogArquivoTXT& log);
  LogOrdemTravas(const LogOrdemTravas&) = delete;
  LogOrdemTravas& operator=(const LogOrdemTravas&) = delete;

 private:
  void registra(const lock_order::Violation& violacao);

  TGravaLogArquivoTXT& log_;
  // Called one at a time by lock_order::report: no lock of its own.
  std::set<std::pair<std::string, std::string>, std::less<>> vistos_;
  lock_order::ScopedViolationHandler instalado_;
};

}  // namespace zyn::server_host
