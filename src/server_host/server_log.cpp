/*
 * Two log pieces for the server. TGravaLogArquivoTXT_Servidor passes each setLog through
 * podeLogar, which caches each log's switch in FListaPodeLogar_ and reads it again from the
 * configuration when the name is new or the shared timestamp is older than kIntervaloReleitura.
 * LogOrdemTravas installs a handler for lock-order violations for its own lifetime and writes each
 * distinct pair of lock names once.
 */
#include "server_host/server_log.h"

#include "common/config/server_config.h"

namespace zyn::server_host {

LogOrdemTravas::LogOrdemTravas(TGravaLogArquivoTXT& log)
    : log_(log), instalado_([this](const lock_order::Violation& v) { registra(v); }) {}

void LogOrdemTravas::registra(const lock_order::Violation& violacao) {
  // The key is a copy of the (taken, held) names. emplace fails for a pair already logged, so a
  // violation that repeats on every take writes a single line.
  if (!vistos_.emplace(std::string(violacao.taken), std::string(violacao.held)).second) return;
  try {
    log_.setLog(violacao.message, true, true, true);
  } catch (...) {
    // A log that cannot be written must not stop the take that was reported.
  }
}

TGravaLogArquivoTXT_Servidor::TGravaLogArquivoTXT_Servidor(const std::filesystem::path& pastaPadrao,
                                                           std::string nomeExecutavel, const Clock& clock,
                                                           ServerConfig& config)
    : TGravaLogArquivoTXT(pastaPadrao, nomeExecutavel, clock),
      nomeExecutavel_(std::move(nomeExecutavel)),
      clock_(clock),
      config_(config) {}

bool TGravaLogArquivoTXT_Servidor::podeLogar(std::string_view ArquivoLog) {
  // The program's own log has no switch and is never written through here.
  if (ArquivoLog == nomeExecutavel_) return false;
  std::lock_guard lock(FCSLastExec_);
  const LocalDateTime now = clock_.now();
  auto it = FListaPodeLogar_.find(ArquivoLog);
  // One timestamp serves all names. Example: A is read at t=0, then a new name B is read at t=3,
  // which moves the stamp to 3. A's value from t=0 is then reused until t passes 8.
  if (it == FListaPodeLogar_.end() || !FLastExecTGravaArquivoTXT_Servidor_ ||
      now - *FLastExecTGravaArquivoTXT_Servidor_ > kIntervaloReleitura) {
    const int valor = config_.read(settings::kLogLigado.member(ArquivoLog));
    it = FListaPodeLogar_.insert_or_assign(std::string(ArquivoLog), valor).first;
    FLastExecTGravaArquivoTXT_Servidor_ = now;
  }
  // A switch of 0 or below turns the log off, and so does a missing key if its default is 0.
  return it->second > 0;
}

void TGravaLogArquivoTXT_Servidor::setLog(std::string_view ArquivoLog, std::string_view Value,
                                          bool GravarThreadID, bool GravarDataHora, bool prSobreporArquivo,
                                          bool GravarPIDnoNomeArq, std::string_view prDiretorioSalvar,
                                          int prTotalDiasExcluir) {
  if (!podeLogar(ArquivoLog)) return;
  TGravaLogArquivoTXT::setLog(ArquivoLog, Value, GravarThreadID, GravarDataHora, prSobreporArquivo,
                              GravarPIDnoNomeArq, prDiretorioSalvar, prTotalDiasExcluir);
}

}  // namespace zyn::server_host
