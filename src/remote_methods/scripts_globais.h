#pragma once
// What the script, background-SQL, operation-lock and session-count services
// share across sessions: the hooks through which they reach the server host,
// the per-table locks of large block scripts, the eight slots of the
// statement workers, the script workers themselves, and the
// reconciliation-centre lock registry. Owned by TServidorMetodosGlobais;
// every member is private and guarded by its own lock.
//
// Lock order: the slots' lock FCS_Script_Async has its level in the unit's
// order (nivel::kScriptAsync, unit_state.h). The others are leaves: none of
// them is held while another lock of the unit is taken, except a
// block-script table lock, which is held while its script runs on the
// session's connection (and so before nothing else of the unit).

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/ranked_mutex.h"
#include "common/text/datetime.h"
#include "remote_methods/unit_state.h"

namespace zyn {
class TSQLConnectionZYN;
namespace platform {
class ThreadRegistry;
class WorkerThread;
}  // namespace platform
}  // namespace zyn

namespace zyn::remote_methods {

class TServidorMetodosGlobais;

// One live-session row as the counting methods read it.
struct SessaoAtivaResumo {
  std::string procNamePID;
  std::string user_nivra;
};

// What the server host gives the method unit at start-up (the unit cannot
// reach the host's objects: the host links the unit, not the reverse).
struct GanchosSessoes {
  // The session number of the session the calling thread serves; 0 outside
  // a session.
  std::function<int32_t()> numeroSessao;
  // The live-session rows (TCP sessions), read in one hold of their lock.
  std::function<std::vector<SessaoAtivaResumo>()> sessoesAtivas;
  // Records the product user on the calling session and on its live row.
  std::function<void(std::string_view usuario, bool usuarioZYN)> registraUsuarioNivra;
  // The product user recorded on the calling session; empty when none.
  std::function<std::string()> usuarioNivra;
  // The number of session database bindings, read under the session
  // registry's lock.
  std::function<int32_t()> quantidadeConexoesBanco;
  // The sequential number of the calling session's slot in the session
  // registry, read under the registry's lock (named by `rotina`); none when
  // the session holds no slot.
  std::function<std::optional<int32_t>(std::string_view rotina)> sequencialSessao;
  // Where background workers are registered, so the stop ends and joins them.
  platform::ThreadRegistry* threads = nullptr;
};

// TBloqueioCentralConciliacoesServidor: the in-memory locks of the
// reconciliation centre. Every operation holds the registry's lock; adding
// checks and appends in one hold, verifying finds and reads in one hold, so
// two sessions can never both obtain the same lock.
class TBloqueioCentralConciliacoesServidor {
 public:
  struct TBloqueio {
    int32_t FEmpresa = 0;
    int32_t FConta = 0;
    LocalDateTime FDataFim{};
    int32_t FIDSessao = 0;
    int32_t FCodUsu = 0;
    int32_t FParticipante = 0;  // 0: every participant of the account

    static TBloqueio init() { return {}; }
    // Same company and account, the date on or before the end date, and the
    // participants equal or either of them 0.
    bool igual(int32_t prEmpresa, int32_t prConta, LocalDateTime prData, int32_t prParticipante) const;
  };

  // Position of the first matching lock; -1 when none.
  int GetBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prData,
                                      int32_t prParticipante) const;
  // FCodUsu of the first matching lock; 0 when none.
  int32_t VerifyBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prDataIni,
                                             int32_t prParticipante) const;
  // Appends unless a lock matches (company, account, end date, participant);
  // answers whether it appended.
  bool AddBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prDataFim,
                                       int32_t prCodUsu, int32_t prParticipante, int32_t prSessionId);
  // Removes every matching lock.
  void RemoveBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prDataFim,
                                          int32_t prParticipante);
  // Removes every lock of the session.
  void RemovePorID(int32_t prIDSessao);

  std::vector<TBloqueio> bloqueios() const;

 private:
  int indiceSemTrava(int32_t prEmpresa, int32_t prConta, LocalDateTime prData, int32_t prParticipante) const;

  mutable std::mutex FCS_;
  std::vector<TBloqueio> Bloqueio_CentralConciliacoes_;  // insertion order
};

class TScriptsGlobais {
 public:
  // Statement workers that run at once, each on its slot's connection.
  static constexpr int kSlots = 8;
  // A caller that finds every slot busy looks again this often, and gives up
  // after kEsperaSlot.
  static constexpr std::chrono::milliseconds kIntervaloSlot{20};
  static constexpr std::chrono::minutes kEsperaSlot{10};
  // The longest paraWorkers waits, in all, for the script workers to end.
  static constexpr std::chrono::seconds kEsperaParada{30};

  explicit TScriptsGlobais(TServidorMetodosGlobais& globais);
  ~TScriptsGlobais();
  TScriptsGlobais(const TScriptsGlobais&) = delete;
  TScriptsGlobais& operator=(const TScriptsGlobais&) = delete;

  void setGanchos(GanchosSessoes ganchos);
  GanchosSessoes ganchos() const;

  // Called with a script file's path once its open descriptor passed the
  // checks, before the file is read or removed: where a test changes the
  // folders in between. None outside tests.
  using AposVerificarArquivo = std::function<void(const std::filesystem::path&)>;
  void setAposVerificarArquivo(AposVerificarArquivo gancho);
  AposVerificarArquivo aposVerificarArquivo() const;

  // FCriticalSectionExecuteBlock: the lock of an "INSERT INTO <table> ("
  // prefix, made on its first use and kept for the life of the process.
  std::mutex& travaExecuteBlock(const std::string& prefixo);

  // Takes the first free slot, waiting while all are busy, and answers its
  // number (1 to 8) with the slot's connection open: opened on the slot's
  // first use and whenever found closed. A slot whose connection fails to
  // open is given back before the error passes on.
  int reservaSlot();
  TSQLConnectionZYN& conexaoSlot(int slot);
  // OnTerminateExecThread's part: the slot is free again.
  void liberaSlot(int slot);
  int32_t wThreadExecCount() const;

  // The script workers (the sessions' queues and the statement workers)
  // live here, not in the server's thread registry: the restart notice
  // drains that registry, and a script a client queued or handed over must
  // not be cut by it. They end with their session, their list, mode 5, or
  // paraWorkers at the service's stop. Workers that ended leave the list at
  // the next addition.
  void adicionaWorker(std::shared_ptr<platform::WorkerThread> worker);
  // The stop's part: asks every script worker to end (their running
  // statement is cancelled) and waits for them, at most kEsperaParada.
  void paraWorkers();
  // Script workers still running.
  size_t workersAtivos() const;

  TBloqueioCentralConciliacoesServidor& conciliacoes() { return conciliacoes_; }

 private:
  struct TConnsThread {
    bool Livre = true;
    std::unique_ptr<TSQLConnectionZYN> Conn;
  };

  TServidorMetodosGlobais& globais_;
  mutable std::mutex ganchosMutex_;
  GanchosSessoes ganchos_;
  AposVerificarArquivo aposVerificarArquivo_;

  std::mutex blocosMutex_;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> FCriticalSectionExecuteBlock_;

  mutable RankedMutex<std::mutex> FCS_Script_Async_{nivel::kScriptAsync, "FCS_Script_Async"};
  std::condition_variable_any slotLivre_;
  std::array<TConnsThread, kSlots> wArrayThreadConns_;
  int32_t wThreadExecCount_ = 0;

  mutable std::mutex workersMutex_;
  std::vector<std::shared_ptr<platform::WorkerThread>> workers_;

  TBloqueioCentralConciliacoesServidor conciliacoes_;
};

}  // namespace zyn::remote_methods
