/*
 * Implements the two shared services declared with TScriptsGlobais: the reconciliation-centre lock
 * registry, and the cross-session script state. The script state covers the hooks, the per-prefix
 * block-script locks, the eight statement-worker slots and the list of script workers. Each group
 * has its own mutex, and no method takes a second one while holding the first. A statement worker
 * gets its slot from reservaSlot, runs on conexaoSlot and gives the slot back through liberaSlot.
 * paraWorkers, called by the destructor and at the service's stop, asks the listed workers to end
 * and waits for them within one shared deadline.
 */
#include "remote_methods/scripts_globais.h"

#include <thread>

#include "common/core/exceptions.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "platform/thread_registry.h"
#include "remote_methods/unit_globals.h"

namespace zyn::remote_methods {

// --- TBloqueioCentralConciliacoesServidor ---

bool TBloqueioCentralConciliacoesServidor::TBloqueio::igual(int32_t prEmpresa, int32_t prConta,
                                                            LocalDateTime prData,
                                                            int32_t prParticipante) const {
  // The date is compared only against the lock's end date, so any earlier date matches. A
  // participant of 0 on either side matches every participant: a lock on participant 0 covers the
  // whole account, and a query for participant 0 finds any lock of the account.
  return FEmpresa == prEmpresa && FConta == prConta && prData <= FDataFim &&
         (FParticipante == prParticipante || prParticipante == 0 || FParticipante == 0);
}

// A linear scan in insertion order that takes no lock: the caller must already hold FCS_. The
// public methods lock and then call it, because std::mutex is not recursive.
int TBloqueioCentralConciliacoesServidor::indiceSemTrava(int32_t prEmpresa, int32_t prConta,
                                                         LocalDateTime prData, int32_t prParticipante) const {
  for (size_t i = 0; i < Bloqueio_CentralConciliacoes_.size(); ++i)
    if (Bloqueio_CentralConciliacoes_[i].igual(prEmpresa, prConta, prData, prParticipante))
      return static_cast<int>(i);
  return -1;
}

int TBloqueioCentralConciliacoesServidor::GetBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta,
                                                                          LocalDateTime prData,
                                                                          int32_t prParticipante) const {
  std::lock_guard lock(FCS_);
  return indiceSemTrava(prEmpresa, prConta, prData, prParticipante);
}

int32_t TBloqueioCentralConciliacoesServidor::VerifyBloqueio_CentralConciliacoes(
    int32_t prEmpresa, int32_t prConta, LocalDateTime prDataIni, int32_t prParticipante) const {
  std::lock_guard lock(FCS_);
  const int i = indiceSemTrava(prEmpresa, prConta, prDataIni, prParticipante);
  return i < 0 ? 0 : Bloqueio_CentralConciliacoes_[static_cast<size_t>(i)].FCodUsu;
}

bool TBloqueioCentralConciliacoesServidor::AddBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta,
                                                                           LocalDateTime prDataFim,
                                                                           int32_t prCodUsu,
                                                                           int32_t prParticipante,
                                                                           int32_t prSessionId) {
  std::lock_guard lock(FCS_);
  // The duplicate check uses the new end date as the date to match. With a lock ending on day 20,
  // adding one that ends on day 15 is refused, while adding one that ends on day 25 is appended.
  if (indiceSemTrava(prEmpresa, prConta, prDataFim, prParticipante) >= 0) return false;
  TBloqueio b = TBloqueio::init();
  b.FEmpresa = prEmpresa;
  b.FConta = prConta;
  b.FDataFim = prDataFim;
  b.FCodUsu = prCodUsu;
  b.FParticipante = prParticipante;
  b.FIDSessao = prSessionId;
  Bloqueio_CentralConciliacoes_.push_back(b);
  return true;
}

void TBloqueioCentralConciliacoesServidor::RemoveBloqueio_CentralConciliacoes(int32_t prEmpresa,
                                                                              int32_t prConta,
                                                                              LocalDateTime prDataFim,
                                                                              int32_t prParticipante) {
  std::lock_guard lock(FCS_);
  // Searches again from the start after each erase, because erasing shifts the later positions;
  // the loop ends when nothing matches.
  for (int i = indiceSemTrava(prEmpresa, prConta, prDataFim, prParticipante); i >= 0;
       i = indiceSemTrava(prEmpresa, prConta, prDataFim, prParticipante))
    Bloqueio_CentralConciliacoes_.erase(Bloqueio_CentralConciliacoes_.begin() + i);
}

void TBloqueioCentralConciliacoesServidor::RemovePorID(int32_t prIDSessao) {
  std::lock_guard lock(FCS_);
  // Drops every lock taken by the session, whatever its company, account or date.
  std::erase_if(Bloqueio_CentralConciliacoes_, [&](const TBloqueio& b) { return b.FIDSessao == prIDSessao; });
}

std::vector<TBloqueioCentralConciliacoesServidor::TBloqueio> TBloqueioCentralConciliacoesServidor::bloqueios()
    const {
  std::lock_guard lock(FCS_);
  // A copy made under the lock, so the caller reads a snapshot that later changes cannot alter.
  return Bloqueio_CentralConciliacoes_;
}

// --- TScriptsGlobais ---

TScriptsGlobais::TScriptsGlobais(TServidorMetodosGlobais& globais) : globais_(globais) {}

TScriptsGlobais::~TScriptsGlobais() { paraWorkers(); }

void TScriptsGlobais::adicionaWorker(std::shared_ptr<platform::WorkerThread> worker) {
  std::lock_guard lock(workersMutex_);
  // Each addition prunes the workers that started and finished; a worker that has not started yet
  // stays listed.
  std::erase_if(workers_, [](const auto& w) { return w->started() && w->finished(); });
  workers_.push_back(std::move(worker));
}

void TScriptsGlobais::paraWorkers() {
  std::vector<std::shared_ptr<platform::WorkerThread>> workers;
  {
    std::lock_guard lock(workersMutex_);
    // The list is swapped out so that terminate and the waits run without workersMutex_. A worker
    // added meanwhile lands in the fresh list and is not stopped by this call.
    workers.swap(workers_);
  }
  for (const auto& w : workers) w->terminate();
  // One deadline for all the workers together: kEsperaParada is the total wait, not the wait per
  // worker.
  const auto limite = std::chrono::steady_clock::now() + kEsperaParada;
  for (const auto& w : workers)
    while (w->started() && !w->finished() && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One still running keeps itself alive until its work ends.
}

size_t TScriptsGlobais::workersAtivos() const {
  std::lock_guard lock(workersMutex_);
  size_t n = 0;
  for (const auto& w : workers_)
    if (!w->finished()) ++n;
  return n;
}

void TScriptsGlobais::setGanchos(GanchosSessoes ganchos) {
  std::lock_guard lock(ganchosMutex_);
  ganchos_ = std::move(ganchos);
}

GanchosSessoes TScriptsGlobais::ganchos() const {
  std::lock_guard lock(ganchosMutex_);
  // Answers a copy, so callers invoke the hooks without holding ganchosMutex_.
  return ganchos_;
}

void TScriptsGlobais::setAposVerificarArquivo(AposVerificarArquivo gancho) {
  std::lock_guard lock(ganchosMutex_);
  aposVerificarArquivo_ = std::move(gancho);
}

TScriptsGlobais::AposVerificarArquivo TScriptsGlobais::aposVerificarArquivo() const {
  std::lock_guard lock(ganchosMutex_);
  return aposVerificarArquivo_;
}

std::mutex& TScriptsGlobais::travaExecuteBlock(const std::string& prefixo) {
  std::lock_guard lock(blocosMutex_);
  // operator[] inserts an empty entry on a prefix's first use. The mutex lives on the heap and is
  // never removed, so the returned reference stays valid after blocosMutex_ is released.
  auto& trava = FCriticalSectionExecuteBlock_[prefixo];
  if (!trava) trava = std::make_unique<std::mutex>();
  return *trava;
}

int TScriptsGlobais::reservaSlot() {
  int slot = 0;
  {
    std::unique_lock lock(FCS_Script_Async_);
    const auto limite = std::chrono::steady_clock::now() + kEsperaSlot;
    // Waits in 20 ms steps, so the 10-minute deadline is checked even when no release notifies.
    // Past the deadline it throws without having taken a slot.
    while (wThreadExecCount_ >= kSlots) {
      if (std::chrono::steady_clock::now() >= limite)
        throw Exception("Nenhuma conexão livre para executar o script assíncrono.");
      slotLivre_.wait_for(lock, kIntervaloSlot);
    }
    // The count rises before the search. The loop exits only with the count below kSlots, so a
    // slot marked free should exist, and its number is 1-based (index 0 gives slot 1).
    ++wThreadExecCount_;
    for (int i = 0; i < kSlots; ++i) {
      if (!wArrayThreadConns_[static_cast<size_t>(i)].Livre) continue;
      wArrayThreadConns_[static_cast<size_t>(i)].Livre = false;
      slot = i + 1;
      break;
    }
  }
  // The slot is ours: its connection opens outside the lock, so a slow open
  // keeps no other caller waiting.
  try {
    auto& conn = wArrayThreadConns_[static_cast<size_t>(slot - 1)].Conn;
    // The connection object is made on the slot's first use and is kept for later reservations.
    if (!conn) conn = std::make_unique<TSQLConnectionZYN>(globais_.deps().databaseLogs);
    if (!conn->Connected()) globais_.deps().connectDb.ConnectDB(*conn, false, false, {});
  } catch (...) {
    // An open that fails gives the slot back before the error passes on, so the count and the flag
    // stay balanced.
    liberaSlot(slot);
    throw;
  }
  return slot;
}

TSQLConnectionZYN& TScriptsGlobais::conexaoSlot(int slot) {
  // at() throws for a slot outside 1 to 8; the slot number minus one is the array index.
  return *wArrayThreadConns_.at(static_cast<size_t>(slot - 1)).Conn;
}

void TScriptsGlobais::liberaSlot(int slot) {
  {
    std::lock_guard lock(FCS_Script_Async_);
    wArrayThreadConns_.at(static_cast<size_t>(slot - 1)).Livre = true;
    --wThreadExecCount_;
    // A count below zero means more releases than reservations. The count is reset to 0 and an
    // error raised, with the slot already marked free.
    if (wThreadExecCount_ < 0) {
      wThreadExecCount_ = 0;
      throw Exception("erro interno em OnTerminateExecThread - dado free em mais do que tinha.");
    }
  }
  // Notifies after the lock is released, waking one caller that waits in reservaSlot.
  slotLivre_.notify_one();
}

int32_t TScriptsGlobais::wThreadExecCount() const {
  std::lock_guard lock(FCS_Script_Async_);
  return wThreadExecCount_;
}

}  // namespace zyn::remote_methods
