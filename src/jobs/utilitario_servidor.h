#pragma once
// The starters of the server's in-process background threads
// (TUtilitarioServidorZYN.Iniciar_*) and the start pack that the first
// general provider module of the process runs. One object per server, made
// by the start-up.
//
// Each starter has a slot that the thread's own library fills at start-up
// with what makes (or, for a singleton, answers) its thread, registered
// with the thread registry; an empty slot starts nothing and logs nothing.
// A starter that starts a thread writes its text and the new thread's
// kernel id to the service's message log. While "thread.disable" lies in
// the base folder (looked at on every call) the starters start nothing,
// except that the billing starter still answers its singleton through the
// accessor.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/thread_registry.h"

namespace zyn::jobs {

using platform::WorkerThread;

// Makes a starter's thread, or answers its singleton.
using FabricaThread = std::function<std::shared_ptr<WorkerThread>()>;

struct SlotsThreads {
  FabricaThread ThreadMenu;                    // TThreadMenu
  FabricaThread ThreadVeltra;                  // TThreadVeltra.Instancia: made suspended on its first call
  FabricaThread ThreadFinanceiro;              // TThreadFinanceiro
  FabricaThread ThreadExportaProrrExpESocial;  // TThreadExportaProrrExpESocial
  // ThreadEnvioCalculoFaturamento: makes and starts the singleton on its
  // first call.
  FabricaThread ThreadEnvioCalculoFaturamento;
  FabricaThread ThreadAuditoriaFolha;          // TThreadAuditoriaFolha
  FabricaThread ThreadProcessoAuditoreSocial;  // TThreadProcessoAuditoreSocial.instancia: made suspended
  FabricaThread ThreadBridgeZYN;               // TThreadBridgeZYN
  FabricaThread ThreadAtualizacaoeSocial;      // TThreadAtualizacaoeSocial
  FabricaThread ThreadEnvioSaldosMorvex;       // TThreadEnvioSaldosMorvex
  FabricaThread ThreadRecebimentoAutomatico;   // TThreadRecebimentoAutomatico: a new one per call
  FabricaThread ThreadVendrix;                 // TThreadVendrix
  FabricaThread ThreadDownloadGuiasDCTFWeb;    // TThreadDownloadGuiasDCTFWeb
};

// How a starter treats the thread its slot makes.
enum class ModoPartida {
  // Kept in the starter's "once" variable: a later call answers it. The
  // line goes out when the call starts it.
  kUmaVez,
  // The slot answers a singleton that may still be suspended: started then,
  // with the line when this call started it.
  kSeSuspensa,
};

// What the "thread.disable" marker does to a starter.
enum class ComMarcador {
  kNaoInicia,           // starts nothing and answers none
  kRespondeSemIniciar,  // answers the slot's thread without starting it
  kIgnora,              // starts as without the marker
};

// One background thread the starters start: every starter is a row, and the
// start pack walks the rows it marks, in table order (partidasThreads).
struct PartidaThread {
  std::string_view nome;              // the starter, as the system names it
  FabricaThread SlotsThreads::*slot;  // null: the starter has nothing to start
  ModoPartida modo;
  // The message-log text before the kernel id; empty: no line.
  std::string_view linha;
  ComMarcador comMarcador;
  bool naMatilha;  // the start pack starts it
  // Also deletes the modules' leftover search files, with the slot empty too.
  bool apagaPesquisas;
  // What else decides whether it runs, for the reader; the slot's maker checks it.
  std::string_view condicao;
};

// The starters' table, the start pack's rows first in their order.
std::span<const PartidaThread> partidasThreads();

class TUtilitarioServidorZYN {
 public:
  static constexpr std::string_view kArquivoDesabilita = "thread.disable";
  // The longest a starter waits for its new thread's kernel id.
  static constexpr std::chrono::milliseconds kEsperaId{5000};

  struct Dependencias {
    std::filesystem::path baseDir;
    std::filesystem::path modulesDir;
    // The service's message log, as an information (event type 4).
    std::function<void(std::string_view)> logInformacao;
  };

  explicit TUtilitarioServidorZYN(Dependencias d);
  TUtilitarioServidorZYN(const TUtilitarioServidorZYN&) = delete;
  TUtilitarioServidorZYN& operator=(const TUtilitarioServidorZYN&) = delete;

  // Filled by the threads' libraries before the first session.
  SlotsThreads& slots() { return slots_; }

  // The start pack, in its order: menu catalogue, vendor portal, tasks,
  // office finance, eSocial contract-change export, billing calculation,
  // the eSocial payroll auditor (started when it has not been, without the
  // marker test and without a line), payroll audit and the DCTFWeb
  // payment guides (whose slot makes a thread only when the office turned
  // it on).
  void iniciaMatilha();

  // "Once": nothing when the starter's thread exists already.
  void Iniciar_ThreadMenus();
  // Starts the portal singleton when it has not been started, then deletes
  // the modules' leftover search files (also with the slot empty); the line
  // only when it started it.
  void Iniciar_ThreadVeltra();
  void Iniciar_ThreadTarefas();
  void Iniciar_ThreadFinanceiro();
  void Iniciar_TThreadExportaProrrExpESocial();
  // Starts (and logs) the singleton only when the accessor left it
  // suspended; answers it in every case, also with the marker.
  std::shared_ptr<WorkerThread> Iniciar_Thread_CalculoFaturamentoEmpresas();
  void Iniciar_TThreadAuditoriaFolha();
  void Iniciar_ThreadBridgeZYN();
  void Iniciar_TThreadAtualizacaoEventoseSocial();
  std::shared_ptr<WorkerThread> Iniciar_TThreadEnvioSaldosMorvex();
  // A new thread on every call, without a line.
  std::shared_ptr<WorkerThread> Iniciar_TThreadRecebimentoAutomatico();
  void Iniciar_ThreadVendrix();
  void Iniciar_TThreadDownloadGuiasDCTFWeb();

 private:
  bool desabilitado() const;
  // The row's starter: the marker's rule, then the row's way of starting.
  std::shared_ptr<WorkerThread> inicia(std::string_view nome);
  std::shared_ptr<WorkerThread> inicia(size_t linha);
  std::shared_ptr<WorkerThread> iniciaUmaVez(std::shared_ptr<WorkerThread>& variavel,
                                             const FabricaThread& slot, std::string_view texto);
  // The slot's thread, started unless it runs already; empty when none.
  // `iniciou` tells whether this call started it.
  std::shared_ptr<WorkerThread> iniciaSeSuspensa(const FabricaThread& slot, bool& iniciou);
  void logaId(std::string_view texto, const WorkerThread& thread);
  void apagaPesquisasTemporarias();

  Dependencias d_;
  SlotsThreads slots_;
  // Makes each "once" test and its start one step: two callers of a
  // starter at once start one thread.
  std::mutex mutex_;
  // The "once" variable (wp...) of each row of the table, by row.
  std::vector<std::shared_ptr<WorkerThread>> umaVez_;
};

}  // namespace zyn::jobs
