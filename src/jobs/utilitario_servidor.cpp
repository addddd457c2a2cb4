#include "jobs/utilitario_servidor.h"

#include <string>

#include "common/text/text.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

bool TUtilitarioServidorZYN::desabilitado() const {
  std::error_code ec;
  return fs::exists(d_.baseDir / std::string(kArquivoDesabilita), ec);
}

void TUtilitarioServidorZYN::logaId(std::string_view texto, const WorkerThread& thread) {
  d_.logInformacao(std::string(texto) + std::to_string(thread.idSistema(kEsperaId)));
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::iniciaUmaVez(std::shared_ptr<WorkerThread>& variavel,
                                                                   const FabricaThread& slot,
                                                                   std::string_view texto) {
  if (desabilitado() || !slot) return nullptr;
  std::shared_ptr<WorkerThread> thread;
  {
    std::lock_guard lock(mutex_);
    if (variavel) return variavel;
    thread = slot();
    if (!thread) return nullptr;
    variavel = thread;
    if (!thread->started()) thread->start();
  }
  logaId(texto, *thread);
  return thread;
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::iniciaSeSuspensa(const FabricaThread& slot,
                                                                       bool& iniciou) {
  iniciou = false;
  if (!slot) return nullptr;
  std::lock_guard lock(mutex_);
  std::shared_ptr<WorkerThread> thread = slot();
  if (thread && !thread->started()) {
    thread->start();
    iniciou = true;
  }
  return thread;
}

void TUtilitarioServidorZYN::iniciaMatilha() {
  Iniciar_ThreadMenus();
  Iniciar_ThreadVeltra();
  Iniciar_ThreadTarefas();
  Iniciar_ThreadFinanceiro();
  Iniciar_TThreadExportaProrrExpESocial();
  Iniciar_Thread_CalculoFaturamentoEmpresas();
  bool iniciou = false;
  iniciaSeSuspensa(slots_.ThreadProcessoAuditoreSocial, iniciou);
  Iniciar_TThreadAuditoriaFolha();
  Iniciar_TThreadDownloadGuiasDCTFWeb();
}

void TUtilitarioServidorZYN::Iniciar_ThreadMenus() {
  iniciaUmaVez(v_.wpThreadMenu, slots_.ThreadMenu, "TThreadMenu ID: ");
}

void TUtilitarioServidorZYN::Iniciar_ThreadVeltra() {
  if (desabilitado()) return;
  bool iniciou = false;
  const std::shared_ptr<WorkerThread> thread = iniciaSeSuspensa(slots_.ThreadVeltra, iniciou);
  apagaPesquisasTemporarias();
  if (iniciou) logaId("TThreadVeltra ID: ", *thread);
}

// The modules' delimited search files left by sessions that did not
// collect them.
void TUtilitarioServidorZYN::apagaPesquisasTemporarias() {
  std::error_code ec;
  for (fs::directory_iterator it(d_.modulesDir / "temp", ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    if (!startsWithIgnoreCase(nome, "DAOSearch") || !endsWithIgnoreCase(nome, ".tmp")) continue;
    std::error_code tipo;
    if (!it->is_symlink(tipo) && it->is_regular_file(tipo)) fs::remove(it->path(), tipo);
  }
}

void TUtilitarioServidorZYN::Iniciar_ThreadFinanceiro() {
  iniciaUmaVez(v_.wpTThreadFinanceiro, slots_.ThreadFinanceiro, "TThreadFinanceiro ID: ");
}

void TUtilitarioServidorZYN::Iniciar_TThreadExportaProrrExpESocial() {
  iniciaUmaVez(v_.wpTThreadExportaProrrExpESocial, slots_.ThreadExportaProrrExpESocial,
               "TThreadExportaProrrExpESocial ID: ");
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::Iniciar_Thread_CalculoFaturamentoEmpresas() {
  if (desabilitado())
    return slots_.ThreadEnvioCalculoFaturamento ? slots_.ThreadEnvioCalculoFaturamento() : nullptr;
  bool iniciou = false;
  std::shared_ptr<WorkerThread> thread = iniciaSeSuspensa(slots_.ThreadEnvioCalculoFaturamento, iniciou);
  if (iniciou) logaId("ThreadEnvioCalculoFaturamento ID: ", *thread);
  return thread;
}

void TUtilitarioServidorZYN::Iniciar_TThreadAuditoriaFolha() {
  iniciaUmaVez(v_.wpTThreadAuditoriaFolha, slots_.ThreadAuditoriaFolha, "TThreadAuditoriaFolha ID: ");
}

void TUtilitarioServidorZYN::Iniciar_ThreadBridgeZYN() {
  iniciaUmaVez(v_.wpTThreadBridgeZYN, slots_.ThreadBridgeZYN, "TThreadBridgeZYN ID: ");
}

void TUtilitarioServidorZYN::Iniciar_TThreadAtualizacaoEventoseSocial() {
  iniciaUmaVez(v_.wpTThreadAtualizacaoeSocial, slots_.ThreadAtualizacaoeSocial,
               "TThreadAtualizacaoeSocial ID: ");
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::Iniciar_TThreadEnvioSaldosMorvex() {
  return iniciaUmaVez(v_.wpTThreadEnvioSaldosMorvex, slots_.ThreadEnvioSaldosMorvex,
                      "TThreadEnvioSaldosMorvex ID: ");
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::Iniciar_TThreadRecebimentoAutomatico() {
  if (desabilitado()) return nullptr;
  bool iniciou = false;
  return iniciaSeSuspensa(slots_.ThreadRecebimentoAutomatico, iniciou);
}

void TUtilitarioServidorZYN::Iniciar_ThreadVendrix() {
  iniciaUmaVez(v_.wpTThreadVendrix, slots_.ThreadVendrix, "TThreadVendrix ID: ");
}

void TUtilitarioServidorZYN::Iniciar_TThreadDownloadGuiasDCTFWeb() {
  iniciaUmaVez(v_.wpTThreadDownloadGuiasDCTFWeb, slots_.ThreadDownloadGuiasDCTFWeb,
               "ThreadDownloadGuiasDCTFWeb ID: ");
}

}  // namespace zyn::jobs
