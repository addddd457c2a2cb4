/*
 * Answers the running service's parameter queries by forwarding them to the service helper, and
 * writes error entries to its event log. It also manages the sibling services: their install
 * programs are started and then service control is polled until the service appears or disappears.
 * Install and uninstall check existence first, so a service that is already in the wanted state
 * runs no program.
 */
#include "platform/service_auxiliar.h"

#include "common/text/text.h"
#include "platform/event_log.h"
#include "platform/process.h"
#include "platform/service_control.h"

namespace zyn::platform {

// Without a helper there are no parameters: count 0, text "" and index -1.
int TServiceAuxiliarZYN::getParametroCount() const { return servico_ ? servico_->ParamCount() : 0; }

std::string TServiceAuxiliarZYN::getParametro(int indice) const {
  return servico_ ? servico_->Param(indice) : std::string();
}

int TServiceAuxiliarZYN::getIdxParametro(std::string_view texto) const {
  return servico_ ? servico_->ParamIndex(texto) : -1;
}

// A linear prefix search; each parameter is fetched through the helper, and letter case counts.
int TServiceAuxiliarZYN::getIdxInicioParametro(std::string_view texto) const {
  for (int i = 0; i < getParametroCount(); ++i)
    if (getParametro(i).starts_with(texto)) return i;
  return -1;
}

// Writes nothing unless both the helper and the event log were given.
void TServiceAuxiliarZYN::Log(std::string_view mensagem) const {
  if (servico_ != nullptr && log_ != nullptr)
    log_->escreve("ServidorZYNServico", TipoEventoLog::Erro, mensagem);
}

void ServicosIrmaos::executaEAguarda(const std::filesystem::path& programa, std::string_view chave,
                                     std::string_view servico, bool existir) {
  // The sibling programs are Windows programs, normally absent here: that
  // is no failure worth a line at every start.
  std::error_code ec;
  // An error while checking the path counts as absent, so it is skipped silently too.
  if (!std::filesystem::exists(programa, ec)) return;
  ProcessOptions opcoes;
  opcoes.arguments = {programa.string(), std::string(chave), "/silent"};
  try {
    processos.start(opcoes);
  } catch (const EProcessStartError& e) {
    // Nothing would make the service appear or go: no point in waiting.
    if (log) log("Não foi possível executar " + programa.string() + ": " + e.what());
    return;
  }
  // The sleep comes before each check, which gives the program time to act. After 15 failed checks
  // this returns without logging.
  for (int i = 0; i < kVerificacoes; ++i) {
    sleeper.sleepFor(kIntervaloVerificacao);
    if (servicos.ServiceExists("", servico) == existir) return;
  }
}

void TServiceSignZYNAux::instalarServiceSignZYN(const std::filesystem::path& pastaServidor) {
  // ServiceExists also answers true when service control cannot be reached, so no install runs
  // then.
  if (irmaos_.servicos.ServiceExists("", kServico)) return;
  irmaos_.executaEAguarda(pastaServidor / programa_, "/install", kServico, true);
}

void TServiceSignZYNAux::desinstalarServiceSignZYN(const std::filesystem::path& pastaServidor) {
  if (!irmaos_.servicos.ServiceExists("", kServico)) return;
  irmaos_.executaEAguarda(pastaServidor / programa_, "/uninstall", kServico, false);
}

bool TServiceSignZYNAux::iniciarServiceSignZYN(const std::filesystem::path& pastaServidor) {
  instalarServiceSignZYN(pastaServidor);
  // The start's own result is ignored; the answer is the status read afterwards.
  if (irmaos_.servicos.ServiceExists("", kServico)) irmaos_.servicos.ServiceStart("", kServico, false);
  return irmaos_.servicos.ServiceGetStatus("", kServico) == ServiceState::Running;
}

void TServiceSignZYNAux::pararServiceSignZYN() {
  if (irmaos_.servicos.ServiceExists("", kServico)) irmaos_.servicos.ServiceStop("", kServico);
}

// Rewrites every component that matches, not only the last one. For example, "/app/Servidor/bin"
// becomes "/app/modulos/bin", and the root stays as it is.
std::filesystem::path TServiceNivraAux::pastaModulos(const std::filesystem::path& pastaExecutavel) {
  std::filesystem::path resultado;
  for (const auto& parte : pastaExecutavel) {
    const std::string nome = parte.string();
    resultado /= (equalsIgnoreCase(nome, "servidor") || equalsIgnoreCase(nome, "update"))
                     ? std::string("modulos")
                     : nome;
  }
  return resultado;
}

void TServiceNivraAux::desinstalarServiceNivra(const std::filesystem::path& pastaExecutavel) {
  if (!irmaos_.servicos.ServiceExists("", kServico)) return;
  irmaos_.executaEAguarda(pastaModulos(pastaExecutavel) / programa_, "/uninstall", kServico, false);
}

}  // namespace zyn::platform
