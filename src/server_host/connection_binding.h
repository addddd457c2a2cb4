#pragma once
// The sessions' database connections: the slot registry and its lock, the
// binding of provider modules to their session's one connection, the pool
// mode ("pool.zyn") and the growing stack of the asynchronous queries.
//
// Lock order: the connect lock of the sessions, then the registry lock
// (TControlaConexoesBanco), then FCSConexoes of the globals, then the pool's
// own lock. The live-session rows are written only after the registry lock
// is left.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/critical_section.h"
#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "remote_methods/session_database.h"

namespace zyn {

class TSQLConnectionZYN;
namespace remote_methods {
class TServidorMetodosGlobais;
}
using remote_methods::TServidorMetodosGlobais;
class TUtilitarioServidorZYN_ServidorInterface_Update;

// The reconciliation-centre locks a session holds; the accounting side
// supplies the real one.
class RemocaoBloqueiosConciliacao {
 public:
  virtual ~RemocaoBloqueiosConciliacao() = default;
  virtual void RemovePorID(int32_t prId) = 0;
};

// What a session carries for the code below its remote methods: the state
// the connect handler puts on the session (rpc::SessionContext::state), with
// the database binding the remote methods read. One per session, whatever
// thread serves its calls.
struct ContextoSessao : remote_methods::VinculoBancoSessao {
  int32_t numeroSessao = 0;  // slot key, BDCODSESSAO, reconciliation locks
  int32_t FAttachmentIdSessao = 0;
  int32_t FThreadIdFirebirdSessao = 0;
  int32_t FIdCanalSessao = 0;  // 0 for HTTP
  std::string FUsuarioCliente;
  std::string FComputadorCliente;
  std::string FIPCliente;  // what the client says ("client_ip"); cdsactive.xml shows this one
  // The socket's peer address, which the client cannot choose; only for the
  // context and the connection log.
  std::string FEnderecoConexao;
  std::string FProcessoRemoto;
  bool FSessaoNaoEhConsole = false;
  std::string FUsuarioNivra;
  bool FUsuarioNivraZYN = false;
};

// The live-session rows (cdsactive.xml); never raises.
class SessoesAtivasSink {
 public:
  virtual ~SessoesAtivasSink() = default;
  virtual void insereOuAtualiza(const ContextoSessao& sessao, std::string_view dadosProcessoRemoto) = 0;
  virtual void exclui(int32_t id) = 0;
};

struct TObjNumeroLargeInt {
  int32_t numero = 0;
};

// One entry of ListConns: the session number in decimal, or "0" on standby.
struct SlotSessao {
  std::string chave;
  TObjNumeroLargeInt numero;
};

struct TBindConn {
  std::unique_ptr<TSQLConnectionZYN> wConn;
  int32_t wDSCount = 0;
  int32_t wAttachmentID = 0;
  int32_t wThreadIDFirebird = 0;
  bool wActive = false;
};

class TControlaConexoesBanco {
 public:
  TControlaConexoesBanco();
  ~TControlaConexoesBanco();
  TControlaConexoesBanco(const TControlaConexoesBanco&) = delete;
  TControlaConexoesBanco& operator=(const TControlaConexoesBanco&) = delete;

  void travaControleAcessoBanco(std::string_view prRotina);
  bool tryTravaControleAcessoBanco(std::string_view prRotina);
  void destravaControleAcessoBanco(std::string_view prRotina);
  // Some thread holds the lock (a nested leave clears it while the outer
  // hold still stands).
  bool FTravado() const { return travado_.load(); }

  // Only for the thread holding the lock; anyone else gets the error the
  // program always raised for that mistake.
  std::vector<SlotSessao>& ListConns();
  std::map<int32_t, std::unique_ptr<TBindConn>>& ConnsBanco();

  // Under the lock: the slot of the key, -1 when none.
  int indiceSlot(std::string_view chave);

 private:
  bool seguradoPorEstaThread() const;

  TCriticalSectionZYN FCriticalSection;
  std::atomic<bool> travado_{false};
  std::vector<SlotSessao> FListConns;
  std::map<int32_t, std::unique_ptr<TBindConn>> FConnsBanco;
};

// Holds the registry lock for a scope.
class TravaRegistro {
 public:
  TravaRegistro(TControlaConexoesBanco& registro, std::string_view rotina);
  ~TravaRegistro();
  TravaRegistro(const TravaRegistro&) = delete;
  TravaRegistro& operator=(const TravaRegistro&) = delete;

 private:
  TControlaConexoesBanco& registro_;
  std::string rotina_;
};

// The context of the running call's session; none outside a call, or for a
// session the connect handler gave none (refused, or a wallpaper connection).
ContextoSessao* contextoSessaoAtual();

// A module that takes its session's connection while it lives.
class ModuloProvedor {
 public:
  virtual ~ModuloProvedor() = default;
  virtual std::string nomeComponente() const = 0;
  // Points the module's SQL datasets at the session's connection.
  virtual void apontaConexao(TSQLConnectionZYN* conexao) { (void)conexao; }
};

// Ends the attachment by a normal detach. The engine may run inside this
// process, so no process is ever ended for it: only when the detach does not
// finish within `limite` is the attachment deleted from the monitoring
// tables through a connection of its own. Never raises.
void CloseFBConnection(TSQLConnectionZYN& prConn, TUtilitarioServidorZYN_ServidorInterface_Update& fabrica,
                       int32_t attachmentId, std::chrono::milliseconds limite);

class BindingSessoes {
 public:
  struct Dependencies {
    TServidorMetodosGlobais& globais;  // connection factory, FCSConexoes, the importer mark
    SessoesAtivasSink* sessoesAtivas = nullptr;
    RemocaoBloqueiosConciliacao* bloqueios = nullptr;
    std::function<void(std::string_view)> logMensagemErro{};  // the service's message log
    std::function<void(std::string_view)> logEventos{};       // the event log
    std::function<void()> iniciaLimpezaImportacao{};          // TThreadDropTablesImport
    std::chrono::milliseconds limiteDesconexao{10'000};
  };

  explicit BindingSessoes(Dependencies dependencies);
  ~BindingSessoes();  // the pooled connections and any binding still held
  BindingSessoes(const BindingSessoes&) = delete;
  BindingSessoes& operator=(const BindingSessoes&) = delete;

  TControlaConexoesBanco& registro() { return registro_; }
  bool WP_USE_POOL_CONEXOES_BANCO() const { return usaPool_; }
  bool BaseTeste() const { return baseTeste_.load(); }
  size_t conexoesNoPool();

  void BindConnection(int32_t prId, ModuloProvedor& prDS, bool prCreate);
  void bindConnectionConnect(int32_t prId, ModuloProvedor& prDS);
  void bindConnectionDisconnect(int32_t prId, ModuloProvedor& prDS);

  // The stop's last resort for calls that outlived its wait: cancels the
  // statement every session's connection runs now.
  void cancelaOperacoes();

  // For the connect handler: probes an existing binding's connection
  // (reopening it when the probe fails) and clears its global temporary
  // tables; answers its attachment id, 0 when the slot has no binding. The
  // caller holds no session lock: the registry lock and FCSConexoes are
  // held only to take the connection out of the binding and to put it back,
  // never while it waits on the engine. A failed reopen raises, the
  // connection back in the binding.
  int32_t preparaConexaoExistente(int32_t numeroSlot);

 private:
  struct SlotDoBind {
    int indice = -1;     // in ListConns
    int32_t numero = 0;  // the key of ConnsBanco
  };
  // Under the registry lock: the slot of the session, or none (and a line in
  // the connection log) when the session holds no slot.
  std::optional<SlotDoBind> slotDoBind(const std::string& id);
  void concluiBind(TSQLConnectionZYN* conexao, TBindConn* bind, ModuloProvedor& prDS);
  void logConexao(std::string_view texto, bool conexao);
  void sondaELimpa(TSQLConnectionZYN& conexao);
  void devolveConexaoExistente(int32_t numeroSlot, std::unique_ptr<TSQLConnectionZYN> conexao);
  void excluiTravasDaSessao(TSQLConnectionZYN& conexao, int32_t prId);

  Dependencies deps_;
  TControlaConexoesBanco registro_;
  bool usaPool_ = false;
  std::atomic<bool> baseTeste_{false};
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<TSQLConnectionZYN>> wPoolConexoes;
};

class TExpansiveConnectionPool;

// A connection borrowed from the pool for a scope: the destructor gives it
// back through devolveConnection (its cursors closed), so every way out of
// the borrower returns it exactly once. Empty when default-made, moved from,
// given back or detached.
class ConnectionLease {
 public:
  ConnectionLease() = default;
  ConnectionLease(TExpansiveConnectionPool& pool, TSQLConnectionZYN* connection)
      : pool_(&pool), connection_(connection) {}
  ConnectionLease(ConnectionLease&& other) noexcept;
  ConnectionLease& operator=(ConnectionLease&& other) noexcept;
  ~ConnectionLease() { giveBack(); }
  ConnectionLease(const ConnectionLease&) = delete;
  ConnectionLease& operator=(const ConnectionLease&) = delete;

  TSQLConnectionZYN* get() const { return connection_; }
  TSQLConnectionZYN* operator->() const { return connection_; }
  TSQLConnectionZYN& operator*() const { return *connection_; }
  explicit operator bool() const { return connection_ != nullptr; }

  // Returns the connection to the pool now; never raises.
  void giveBack() noexcept;
  // Hands the connection over to a caller that gives it back itself (the
  // pool's own getConnection); the lease is empty afterwards.
  TSQLConnectionZYN* detach() noexcept;

 private:
  TExpansiveConnectionPool* pool_ = nullptr;
  TSQLConnectionZYN* connection_ = nullptr;
};

// The growing stack of connections of the asynchronous queries.
class TExpansiveConnectionPool {
 public:
  TExpansiveConnectionPool(TUtilitarioServidorZYN_ServidorInterface_Update& fabrica,
                           std::function<void(std::string_view)> logTexto, Sleeper& sleeper);
  ~TExpansiveConnectionPool();
  TExpansiveConnectionPool(const TExpansiveConnectionPool&) = delete;
  TExpansiveConnectionPool& operator=(const TExpansiveConnectionPool&) = delete;

  // A stacked connection, else a new one; an unreachable database is tried
  // once a second, at most `tentativas` times, after which its error passes on.
  TSQLConnectionZYN* getConnection(int tentativas = 60);
  // The same, held by a lease that gives it back.
  ConnectionLease lease(int tentativas = 60);
  // Gives a connection back (its open datasets closed) and sets the pointer
  // to null. The server's own code holds a ConnectionLease, which calls it.
  void devolveConnection(TSQLConnectionZYN*& prConnection);
  int Count();
  // Cancels the statement each connection of the pool runs now.
  void cancelaOperacoes();

 private:
  TUtilitarioServidorZYN_ServidorInterface_Update& fabrica_;
  std::function<void(std::string_view)> logTexto_;
  Sleeper& sleeper_;
  std::mutex FMutex;
  std::vector<TSQLConnectionZYN*> FConnections;
  std::vector<std::unique_ptr<TSQLConnectionZYN>> proprias_;
};

}  // namespace zyn
