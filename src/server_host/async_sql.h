#pragma once
// The asynchronous queries: a client starts a long query under an id, polls
// until it has finished and then reads its rows through the provider named
// after the id. Each query runs in a worker of its own on a connection of
// the growing pool, never on the session's connection, and can be cancelled
// in the engine through the monitoring tables.
//
// The module's list of queries is touched only by its session's calls; a
// worker shares with them only its flags and its attachment id (atomics) and
// its error text, which is written before Terminou is set and read after.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "database/transaction_scope.h"
#include "platform/thread_registry.h"
#include "rpc/registry.h"
#include "server_host/connection_binding.h"
#include "server_host/provider_module.h"

namespace zyn {
class TDBXTransaction;
class TGravaLogArquivoTXT;
class TUtilitarioServidorZYN_ServidorInterface_Update;
}  // namespace zyn

namespace zyn::server_host {

using platform::ThreadRegistry;
using platform::WorkerThread;

class TDMClientDatasetAsync;

// What the asynchronous queries share in the process: their connection pool,
// made on first use, and the counters the status snapshot shows. The
// start-up makes one before the server listens and frees it after the
// sessions have ended.
class TClientDatasetAsyncGlobais {
 public:
  struct Dependencies {
    TUtilitarioServidorZYN_ServidorInterface_Update& fabrica;
    const Clock& clock;
    Sleeper& sleeper;
    // The pool's "Nova conexão" lines; none: not logged.
    TGravaLogArquivoTXT* textLog = nullptr;
  };

  // A pooled connection that cannot be opened is tried once a second, this
  // many times, before its error ends the query.
  static constexpr int kTentativasConexao = 60;
  // The cancel's own connection: fewer tries, the session's call waits.
  static constexpr int kTentativasConexaoCancelamento = 5;
  // How long FreeThread waits for a cancelled worker, repeating the cancel
  // every kIntervaloCancelamento meanwhile (a statement that reached the
  // engine just after a cancel is caught by the next one).
  static constexpr std::chrono::milliseconds kEsperaFimConsulta{30000};
  static constexpr std::chrono::milliseconds kIntervaloCancelamento{200};
  // How long the destructor waits for workers left to end on their own.
  static constexpr std::chrono::milliseconds kEsperaThreadsRestantes{30000};

  explicit TClientDatasetAsyncGlobais(Dependencies dependencies);
  ~TClientDatasetAsyncGlobais();
  TClientDatasetAsyncGlobais(const TClientDatasetAsyncGlobais&) = delete;
  TClientDatasetAsyncGlobais& operator=(const TClientDatasetAsyncGlobais&) = delete;

  // Created under FCSConnectionPool at the first call.
  TExpansiveConnectionPool& ConnectionPool();
  bool temConnectionPool();
  // The stop's cancel of every query still running.
  void cancelaOperacoes();

  // A connection of the pool; a database that cannot be reached is tried
  // once a second up to `tentativas` times, and a stop request ends the wait
  // with none (the last error passes on when the tries run out).
  ConnectionLease obtemConexao(int tentativas, std::stop_token stop = {});

  int32_t FAsyncNow() const { return FAsyncNow_.load(); }
  int32_t FAsyncPico() const { return FAsyncPico_.load(); }
  int32_t FAsyncCancelados() const { return FAsyncCancelados_.load(); }

  const Clock& clock() const { return deps_.clock; }
  Sleeper& sleeper() { return deps_.sleeper; }

 private:
  friend class TDMClientDatasetAsync;
  friend class TThreadSql;
  void consultaRegistrada();
  void consultaLiberada();
  void consultaCancelada() { FAsyncCancelados_.fetch_add(1); }
  void threadCriada();
  void threadDestruida();

  Dependencies deps_;
  std::mutex FCSConnectionPool;
  std::unique_ptr<TExpansiveConnectionPool> FConnectionPool;
  std::atomic<int32_t> FAsyncNow_{0};
  std::atomic<int32_t> FAsyncPico_{0};
  std::atomic<int32_t> FAsyncCancelados_{0};
  // Workers not yet destroyed: one left to end on its own after a bounded
  // wait still returns its connection to the pool.
  std::mutex threadsMutex_;
  std::condition_variable_any threadsCv_;
  int threadsVivas_ = 0;
};

// One asynchronous query: its worker, its pooled connection and its provider.
class TThreadSql : public WorkerThread {
 public:
  // The query's text is "--" + id, a line break and `prSQL`.
  TThreadSql(TClientDatasetAsyncGlobais& globais, TDMClientDatasetAsync& module, TControla_Provider& controla,
             std::string id, std::string_view prSQL, int32_t sistemaConnectionId);
  // The provider is named after the id, with no dataset until the first
  // SQLTerminado after the finish; reads through it count as the client's
  // data access (`controla`).
  // Frees the provider with its query, ends the query's transaction and
  // returns the connection to the pool.
  ~TThreadSql() override;

  std::string className() const override { return "TThreadSql"; }

  const std::string& id() const { return id_; }
  int32_t SistemaConnectionId() const { return SistemaConnectionId_; }
  int32_t MeuConnctionId() const { return MeuConnctionId_.load(); }
  bool Comecou() const { return Comecou_.load(); }
  bool Terminou() const { return Terminou_.load(); }
  // Only after Terminou.
  const std::string& Erro() const { return Erro_; }
  TDataSetProvider& Provider() { return *Provider_; }
  TSQLQueryZYN& Query() { return *Query_; }

 protected:
  void execute(std::stop_token stop) override;

 private:
  void SetContextVariables();
  void Fim(const std::stop_token& stop);

  TClientDatasetAsyncGlobais& globais_;
  int32_t SistemaConnectionId_;
  ConnectionLease Connection_;
  std::optional<TransactionScope> transacao_;  // the context variables and the query share it
  std::atomic<int32_t> MeuConnctionId_{0};
  // The provider goes first: the query is its dataset once attached.
  std::unique_ptr<TSQLQueryZYN> Query_;
  std::unique_ptr<TDataSetProvider> Provider_;
  TDMClientDatasetAsync* Module_;
  std::atomic<bool> Comecou_{false};
  std::atomic<bool> Terminou_{false};
  bool concluida_ = false;  // the query opened: its transaction commits at the end
  std::string id_;
  std::string Erro_;
};

// The EXECUTE BLOCK that empties the current attachment's context variables
// and copies those of `sistemaConnectionId` (0: none) in their namespaces.
// Only the integer goes into the text: names and values travel inside the
// engine, never through SQL literals.
std::string sqlCopiaVariaveisContexto(int32_t sistemaConnectionId);

// The server class TClientDatasetAsyncSrv: one per session. Its providers
// are its queries', read through the dataset methods of every provider
// module.
class TDMClientDatasetAsync : public TProviderModule {
 public:
  // Ids are the client's own, but one goes into the SQL text as a comment
  // line: it may hold no line break and at most this many characters.
  static constexpr size_t kTamanhoMaximoId = 255;

  TDMClientDatasetAsync(ServicosModulos servicos, TClientDatasetAsyncGlobais& globais);
  // Frees every query of the session.
  ~TDMClientDatasetAsync() override;
  TDMClientDatasetAsync(const TDMClientDatasetAsync&) = delete;
  TDMClientDatasetAsync& operator=(const TDMClientDatasetAsync&) = delete;

  void ExecutaSQL(const std::string& id, const std::string& prSQL);
  void ExecutaSQLConnection(const std::string& id, const std::string& prSQL, int32_t prSistemaConnectionId);
  // False while the query runs or for an unknown id; true once finished,
  // its dataset attached to provider `id`. A failed query raises
  // EDatabaseError with the engine's text, on every call.
  bool SQLTerminado(const std::string& id);
  std::string GetUniqueid();
  void FreeThread(const std::string& id);

  // Not remote.
  void StopThread(TThreadSql& prThread);
  size_t quantidadeConsultas() const { return ListaThreads.size(); }
  int32_t IdsThreads() const { return IdsThreads_; }

 private:
  int cancelaNoBanco(int32_t attachmentId);
  void removeDaLista(std::map<std::string, std::shared_ptr<TThreadSql>, MenorSemCaixa>::iterator entrada);

  TClientDatasetAsyncGlobais& globais_;
  TControla_Provider& controla_;
  // Ids compare as the sorted string list did, without letter case.
  std::map<std::string, std::shared_ptr<TThreadSql>, MenorSemCaixa> ListaThreads;
  int32_t IdsThreads_ = 0;
};

// Registers TClientDatasetAsyncSrv with its five remote methods and the
// dataset methods of the provider modules.
void registerClientDatasetAsync(rpc::ClassRegistry& registry, ServicosModulos servicos,
                                TClientDatasetAsyncGlobais& globais);

}  // namespace zyn::server_host
