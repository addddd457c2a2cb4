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
#include "remote_methods/reinicio_tabelas.h"

namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::server_host {

class MessageLog;

using remote_methods::ReinicioTabelasTemporarias;

// Empties TEXPORTACAO_SPED with the statements of
// TZYNMetodos.RefazTabelaTExportacao_Sped, on a connection of its own and
// without the method's locks (the start holds the key section, ranked above
// them, and nothing else runs yet); a failing statement is logged as the
// method's, a failed connection is recorded in the message log, and the
// start goes on.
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
