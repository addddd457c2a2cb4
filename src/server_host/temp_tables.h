#pragma once
// Two start-up jobs that prepare data the sessions rely on: the rebuild of the
// SPED export table, and the loading of the import work's temporary tables on
// a background thread, whose end clears the loading flag that keeps clients
// out while a full load runs (EstadoCarga::FLoadingTempTables of the globals).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "common/text/datetime.h"

namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::server_host {

class MessageLog;

// The restart of the temporary tables that the loader thread runs
// (ReiniciarTabelasTemporarias). It sets FTipoExecucaoTemporarias as its
// first step, runs to its end on the calling thread, raises on failure, and
// gives up soon after `stop` is requested.
class ReinicioTabelasTemporarias {
 public:
  virtual ~ReinicioTabelasTemporarias() = default;
  virtual void ReiniciarTabelasTemporarias(bool prManual, std::stop_token stop) = 0;
};

// Until the tables have their real restart: chooses the mode the way it will
// (a full load, 0, by hand or outside office hours; differences, 1,
// otherwise) and loads nothing.
class ReinicioTabelasTemporariasProvisorio : public ReinicioTabelasTemporarias {
 public:
  ReinicioTabelasTemporariasProvisorio(remote_methods::TServidorMetodosGlobais& globais, const Clock& clock)
      : globais_(globais), clock_(clock) {}
  void ReiniciarTabelasTemporarias(bool prManual, std::stop_token stop) override;

 private:
  remote_methods::TServidorMetodosGlobais& globais_;
  const Clock& clock_;
};

// Empties TEXPORTACAO_SPED through TZYNMetodos.RefazTabelaTExportacao_Sped; a
// failure is recorded in the message log and the start goes on.
void pCarregarTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais, MessageLog& log);

// The loader thread. It is not one of the registered worker threads: the
// object owns it, and destroying the object asks it to stop and joins it,
// which the restart's stop rule keeps short.
class TThreadCarregaTabelasTemporarias {
 public:
  TThreadCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais,
                                   ReinicioTabelasTemporarias& reinicio, MessageLog& log);
  ~TThreadCarregaTabelasTemporarias();
  TThreadCarregaTabelasTemporarias(const TThreadCarregaTabelasTemporarias&) = delete;
  TThreadCarregaTabelasTemporarias& operator=(const TThreadCarregaTabelasTemporarias&) = delete;

  // Starts the thread (once; a second call does nothing).
  void iniciar();
  // The thread's work: the restart, then the loading flag cleared whether it
  // succeeded or not; a failure is recorded in the message log.
  void Execute(std::stop_token stop);
  // Waits at most `limite` for the thread's work to end; true when it has.
  bool aguardar(std::chrono::milliseconds limite);

 private:
  remote_methods::TServidorMetodosGlobais& globais_;
  ReinicioTabelasTemporarias& reinicio_;
  MessageLog& log_;
  std::mutex mutex_;
  std::condition_variable terminou_;
  bool encerrado_ = false;
  std::jthread thread_;
};

}  // namespace zyn::server_host
