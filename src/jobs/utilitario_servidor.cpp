/*
 * Holds the starters' table and runs its rows. Each public Iniciar_* wrapper finds its row by
 * name. inicia(linha) applies the "thread.disable" marker rule and then one of two paths. The
 * "once" path (iniciaUmaVez) keeps the thread in umaVez_ at the row's index. The singleton path
 * (iniciaSeSuspensa) asks the slot on every call, then may clean up the search files. Both paths
 * run their test and start under mutex_, and the log line goes out after the lock is released.
 * iniciaMatilha runs the rows marked naMatilha in table order.
 */
#include "jobs/utilitario_servidor.h"

#include <iterator>
#include <stdexcept>
#include <string>

#include "common/files/pasta_sem_links.h"
#include "common/text/text.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

namespace {

using M = ModoPartida;
using C = ComMarcador;

// clang-format off
constexpr PartidaThread kPartidas[] = {
    // The start pack, in its order.
    {"Iniciar_ThreadMenus", &SlotsThreads::ThreadMenu, M::kUmaVez, "TThreadMenu ID: ", C::kNaoInicia, true, false, ""},
    {"Iniciar_ThreadVeltra", &SlotsThreads::ThreadVeltra, M::kSeSuspensa, "TThreadVeltra ID: ", C::kNaoInicia, true, true, ""},
    {"Iniciar_ThreadTarefas", nullptr, M::kUmaVez, "", C::kNaoInicia, true, false,
     "as tarefas são programas filhos, que o supervisor de processos inicia"},
    {"Iniciar_ThreadFinanceiro", &SlotsThreads::ThreadFinanceiro, M::kUmaVez, "TThreadFinanceiro ID: ", C::kNaoInicia, true, false, ""},
    {"Iniciar_TThreadExportaProrrExpESocial", &SlotsThreads::ThreadExportaProrrExpESocial, M::kUmaVez,
     "TThreadExportaProrrExpESocial ID: ", C::kNaoInicia, true, false, ""},
    {"Iniciar_Thread_CalculoFaturamentoEmpresas", &SlotsThreads::ThreadEnvioCalculoFaturamento, M::kSeSuspensa,
     "ThreadEnvioCalculoFaturamento ID: ", C::kRespondeSemIniciar, true, false, ""},
    {"TThreadProcessoAuditoreSocial.instancia", &SlotsThreads::ThreadProcessoAuditoreSocial, M::kSeSuspensa, "",
     C::kIgnora, true, false, ""},
    {"Iniciar_TThreadAuditoriaFolha", &SlotsThreads::ThreadAuditoriaFolha, M::kUmaVez, "TThreadAuditoriaFolha ID: ",
     C::kNaoInicia, true, false, ""},
    {"Iniciar_TThreadDownloadGuiasDCTFWeb", &SlotsThreads::ThreadDownloadGuiasDCTFWeb, M::kUmaVez,
     "ThreadDownloadGuiasDCTFWeb ID: ", C::kNaoInicia, true, false,
     "[DCTFWEB] ATIVO=1 e HOST_ECAC, HOST_DCTFWEB e WEBSOCKET_ASSINADOR configurados"},
    // Started when asked.
    {"Iniciar_ThreadBridgeZYN", &SlotsThreads::ThreadBridgeZYN, M::kUmaVez, "TThreadBridgeZYN ID: ", C::kNaoInicia, false, false,
     "pedida pelo portal do fornecedor e pelas notícias do Bridge"},
    {"Iniciar_TThreadAtualizacaoEventoseSocial", &SlotsThreads::ThreadAtualizacaoeSocial, M::kUmaVez,
     "TThreadAtualizacaoeSocial ID: ", C::kNaoInicia, false, false, ""},
    {"Iniciar_TThreadEnvioSaldosMorvex", &SlotsThreads::ThreadEnvioSaldosMorvex, M::kUmaVez,
     "TThreadEnvioSaldosMorvex ID: ", C::kNaoInicia, false, false, ""},
    {"Iniciar_TThreadRecebimentoAutomatico", &SlotsThreads::ThreadRecebimentoAutomatico, M::kSeSuspensa, "",
     C::kNaoInicia, false, false, "uma nova a cada chamada"},
    {"Iniciar_ThreadVendrix", &SlotsThreads::ThreadVendrix, M::kUmaVez, "TThreadVendrix ID: ", C::kNaoInicia, false, false, ""},
};
// clang-format on

}  // namespace

// The span views the static table, so its rows stay valid for the whole program.
std::span<const PartidaThread> partidasThreads() { return kPartidas; }

TUtilitarioServidorZYN::TUtilitarioServidorZYN(Dependencias d)
    : d_(std::move(d)), umaVez_(std::size(kPartidas)) {}

bool TUtilitarioServidorZYN::desabilitado() const {
  std::error_code ec;
  // Checked on every call. The error_code overload returns false when the check itself fails, so a
  // folder that cannot be read counts as having no marker.
  return fs::exists(d_.baseDir / std::string(kArquivoDesabilita), ec);
}

void TUtilitarioServidorZYN::logaId(std::string_view texto, const WorkerThread& thread) {
  // The id is appended straight after the row's text, e.g. "TThreadMenu ID: " becomes "TThreadMenu
  // ID: 4711".
  d_.logInformacao(std::string(texto) + std::to_string(thread.idSistema(kEsperaId)));
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::iniciaUmaVez(std::shared_ptr<WorkerThread>& variavel,
                                                                   const FabricaThread& slot,
                                                                   std::string_view texto) {
  // An empty slot returns before the variable is touched, so a slot filled later can still start
  // the thread.
  if (!slot) return nullptr;
  std::shared_ptr<WorkerThread> thread;
  {
    std::lock_guard lock(mutex_);
    // Already made by an earlier call: it is answered without a new log line. This is the "once"
    // rule.
    if (variavel) return variavel;
    thread = slot();
    // A factory that answers nothing leaves the variable empty, so the next call tries again.
    if (!thread) return nullptr;
    variavel = thread;
    // The thread is stored before it is started. A slot that answers a thread already running is
    // kept but not started again.
    if (!thread->started()) thread->start();
  }
  // Logged outside the lock, so waiting for the kernel id does not hold up other starters.
  logaId(texto, *thread);
  return thread;
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::iniciaSeSuspensa(const FabricaThread& slot,
                                                                       bool& iniciou) {
  // Cleared first, so every return path reports correctly, including an empty slot.
  iniciou = false;
  if (!slot) return nullptr;
  // The lock spans the slot call, the started() test and start(). Two callers therefore cannot
  // both see the thread unstarted and start it twice.
  std::lock_guard lock(mutex_);
  std::shared_ptr<WorkerThread> thread = slot();
  if (thread && !thread->started()) {
    thread->start();
    iniciou = true;
  }
  return thread;
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::inicia(size_t linha) {
  const PartidaThread& partida = kPartidas[linha];
  const FabricaThread semSlot;
  // The member pointer picks the row's slot in slots_. A row with no slot (the tasks row) gets an
  // empty function and starts nothing.
  const FabricaThread& slot = partida.slot != nullptr ? slots_.*partida.slot : semSlot;
  // kIgnora rows never look for the marker. With the marker, kRespondeSemIniciar still calls the
  // slot to answer its thread, and kNaoInicia answers nothing.
  if (partida.comMarcador != ComMarcador::kIgnora && desabilitado())
    return partida.comMarcador == ComMarcador::kRespondeSemIniciar && slot ? slot() : nullptr;
  if (partida.modo == ModoPartida::kUmaVez) return iniciaUmaVez(umaVez_[linha], slot, partida.linha);
  bool iniciou = false;
  std::shared_ptr<WorkerThread> thread = iniciaSeSuspensa(slot, iniciou);
  // Runs after the start attempt whatever its outcome, also when the slot was empty.
  if (partida.apagaPesquisas) apagaPesquisasTemporarias();
  // No line when the thread was already running or the row has no text.
  if (iniciou && !partida.linha.empty()) logaId(partida.linha, *thread);
  return thread;
}

std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::inicia(std::string_view nome) {
  // Linear search by name. The wrappers' strings must match the table's names exactly, or the call
  // throws logic_error.
  for (size_t linha = 0; linha < std::size(kPartidas); ++linha)
    if (kPartidas[linha].nome == nome) return inicia(linha);
  throw std::logic_error("Sem partida de thread " + std::string(nome));
}

void TUtilitarioServidorZYN::iniciaMatilha() {
  // The threads started are not kept here. "Once" rows keep theirs in umaVez_.
  for (size_t linha = 0; linha < std::size(kPartidas); ++linha)
    if (kPartidas[linha].naMatilha) inicia(linha);
}

// The modules' delimited search files left by sessions that did not
// collect them.
void TUtilitarioServidorZYN::apagaPesquisasTemporarias() {
  // Walked without following a link: a folder link would lead the clean-up
  // to another folder's files.
  try {
    // The clean-up looks only at the "temp" subfolder of the modules folder.
    const PastaSemLinks temp = PastaSemLinks::abre(d_.modulesDir).subpasta("temp");
    for (const PastaSemLinks::Entrada& e : temp.lista()) {
      // Only regular files whose name starts with "DAOSearch" and ends with ".tmp", ignoring case.
      // So "daosearch17.TMP" is deleted and "DAOSearch17.log" is kept.
      if (e.tipo != PastaSemLinks::Tipo::kArquivo || !startsWithIgnoreCase(e.nome, "DAOSearch") ||
          !endsWithIgnoreCase(e.nome, ".tmp"))
        continue;
      // The removal receives the identity recorded at listing along with the name.
      temp.remove(e.nome, e.identidade);
    }
  } catch (const ELinkRecusado& e) {
    // A refused link ends the whole clean-up. It is logged only when a log function was given.
    if (d_.logInformacao) d_.logInformacao(e.what());
  } catch (const EInOutError&) {
    // no temporary folder: nothing left to delete
  }
}

// Each wrapper passes its own row's name. The void ones drop the thread that inicia answers.
void TUtilitarioServidorZYN::Iniciar_ThreadMenus() { inicia("Iniciar_ThreadMenus"); }
void TUtilitarioServidorZYN::Iniciar_ThreadVeltra() { inicia("Iniciar_ThreadVeltra"); }
void TUtilitarioServidorZYN::Iniciar_ThreadTarefas() { inicia("Iniciar_ThreadTarefas"); }
void TUtilitarioServidorZYN::Iniciar_ThreadFinanceiro() { inicia("Iniciar_ThreadFinanceiro"); }
void TUtilitarioServidorZYN::Iniciar_TThreadExportaProrrExpESocial() {
  inicia("Iniciar_TThreadExportaProrrExpESocial");
}
std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::Iniciar_Thread_CalculoFaturamentoEmpresas() {
  return inicia("Iniciar_Thread_CalculoFaturamentoEmpresas");
}
void TUtilitarioServidorZYN::Iniciar_TThreadAuditoriaFolha() { inicia("Iniciar_TThreadAuditoriaFolha"); }
void TUtilitarioServidorZYN::Iniciar_ThreadBridgeZYN() { inicia("Iniciar_ThreadBridgeZYN"); }
void TUtilitarioServidorZYN::Iniciar_TThreadAtualizacaoEventoseSocial() {
  inicia("Iniciar_TThreadAtualizacaoEventoseSocial");
}
std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::Iniciar_TThreadEnvioSaldosMorvex() {
  return inicia("Iniciar_TThreadEnvioSaldosMorvex");
}
std::shared_ptr<WorkerThread> TUtilitarioServidorZYN::Iniciar_TThreadRecebimentoAutomatico() {
  return inicia("Iniciar_TThreadRecebimentoAutomatico");
}
void TUtilitarioServidorZYN::Iniciar_ThreadVendrix() { inicia("Iniciar_ThreadVendrix"); }
void TUtilitarioServidorZYN::Iniciar_TThreadDownloadGuiasDCTFWeb() {
  inicia("Iniciar_TThreadDownloadGuiasDCTFWeb");
}

}  // namespace zyn::jobs
