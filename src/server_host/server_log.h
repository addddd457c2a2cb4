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
#include <string>
#include <string_view>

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

}  // namespace zyn::server_host
