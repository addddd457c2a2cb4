#pragma once
// The base of the server's database worker threads: each job's own lazily
// opened connection and query, its identity (process code, name, log
// description), logging into the service's message log and the per-thread
// text logs, registration with the thread registry so the stop ends it,
// the start gate that waits for the customer record and loads the proxy
// settings, and the hand-off of work to console workers (servico_nivra.h).

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/config/object_helpers.h"
#include "common/net/http_client.h"
#include "common/text/json_helper.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/processos_servidor.h"
#include "platform/thread_registry.h"

namespace zyn {
class TSQLConnectionZYN;
class TSQLQueryZYN;
}  // namespace zyn

namespace zyn::jobs {

class AmbienteTarefas;
class TServicoNivra_Helper;

// The result of the start gate: the customer code (0 when none was read)
// and its personalization text.
struct TPersonalizacao {
  int32_t wCodigo = 0;
  std::string wNome;
};

// The TPROXY row the query stands on; none when it is empty.
std::optional<TProxyRow> linhaTProxy(const TSQLQueryZYN& query);

class TThreadAcessoBancoBase : public platform::WorkerThread {
 public:
  static constexpr std::chrono::milliseconds kIntervaloPersonalizacao{5000};

  ~TThreadAcessoBancoBase() override;

  // The thread's connection, created on first use and opened again
  // whenever found closed (ConnectDB); its errors reach the caller.
  virtual TSQLConnectionZYN& Connection();
  TSQLQueryZYN& Query();

  // Hooks of the jobs.
  virtual void AddParametros(JsonValue& prJson) { (void)prJson; }
  virtual void AddParamsOnTheConnection(TSQLConnectionZYN*& prConnection) { (void)prConnection; }
  virtual std::string GetDescricaoLogProcesso() = 0;
  virtual TTipoProcessoServicoNivra GetCodigoProcesso() = 0;
  virtual std::string GetNomeProcesso() = 0;

  // The service's message log, as an error or an information.
  void logMessage(std::string_view prMensagem, bool prErro);
  // The thread's text log (LogThreadZYN), and with debug.zyn also the
  // default log folder's log of the class, by process id, 7 days kept.
  void gravaLogArquivoTXT(std::string_view prMensagem);

  // The start gate of a job's Execute: loads the proxy settings once, then
  // polls the customer record every 5 s until it names a customer (and,
  // with `prValidaBaseTeste`, the database is not a test one) or the stop
  // test answers true. `prSender` names the caller in the diagnostics.
  static TPersonalizacao aguardaPersonalizacaoEProxy(AmbienteTarefas& ambiente,
                                                     const platform::WorkerThread* prSender,
                                                     const TRetornoAbortarProcesso& prAbortar,
                                                     TProxy& prProxy, bool prValidaBaseTeste);

  // The gate as a thread's Execute passes it: a failure to read the
  // database is retried after the gate's own pause, and written to the
  // message log and the thread's log once per distinct message, and once
  // more when the gate passes after it. False when the thread was stopped
  // first.
  static bool passaPortao(AmbienteTarefas& ambiente, const platform::WorkerThread* prSender,
                          std::stop_token stop, Sleeper& sleeper, bool prValidaBaseTeste);

  // Hand-offs to console workers (servico_nivra.h): a worker for the
  // thread's own job with its reply (its mailbox row written before it
  // starts); the reply of an already started worker; and the hand-off
  // without reply to an already started worker. Empty answers when no
  // worker could be started; the hand-off without reply answers false when
  // the stop ended its wait.
  std::string IniciarServiceNivraConsole(std::string_view prDescricao, std::string_view prCmd);
  // The last IniciarServiceNivraConsole started a worker (its reply may
  // still be empty).
  bool workerIniciado() const { return workerIniciado_; }
  std::string IniciarServiceNivra(int32_t prPID, std::string_view prDescricao);
  static bool iniciarServiceNivraConsole(AmbienteTarefas& ambiente, TTipoProcessoServicoNivra prProcesso,
                                         const JsonValue& prParametros, int32_t prPID,
                                         std::string_view prDescricao, std::stop_token stop = {});

  AmbienteTarefas& ambiente() { return ambiente_; }
  bool FLogNoServidorZYN = false;
  bool FLogPorID = false;

  // A thread registered with the registry (the Create of the jobs): made
  // suspended; the owner starts it.
  template <class T, class... A>
  static std::shared_ptr<T> Create(AmbienteTarefas& ambiente, A&&... args);

 protected:
  // The plain construction: not registered.
  explicit TThreadAcessoBancoBase(AmbienteTarefas& ambiente);
  // The job's work.
  virtual void Execute(std::stop_token stop) = 0;

 private:
  void execute(std::stop_token stop) final;
  void registra();

  AmbienteTarefas& ambiente_;
  std::stop_token stop_;
  ConexaoDaThread banco_;
  std::unique_ptr<TServicoNivra_Helper> FServicos_;
  bool workerIniciado_ = false;
};

template <class T, class... A>
std::shared_ptr<T> TThreadAcessoBancoBase::Create(AmbienteTarefas& ambiente, A&&... args) {
  auto t = std::make_shared<T>(ambiente, std::forward<A>(args)...);
  t->registra();
  return t;
}

}  // namespace zyn::jobs
