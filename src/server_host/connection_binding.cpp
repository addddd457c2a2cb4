/*
 * Keeps each client session's database connection bound to the modules it opens, and lends pooled
 * connections to server-side work. TControlaConexoesBanco is a recursive lock over two tables: the
 * session slots, keyed by session id text, and the bindings, keyed by slot number. The tables can
 * be reached only by the thread that holds the lock. BindingSessoes counts the modules bound to
 * each slot: the first module opens or reuses a connection and the last one releases it, either
 * back to a pool or by closing it. Lock order is always the registry, then FCSConexoes, then the
 * pool mutex. Slow database work runs after these locks are dropped. TExpansiveConnectionPool
 * grows on demand and hands out connections through ConnectionLease, which gives each one back
 * when it goes out of scope.
 */
#include "server_host/connection_binding.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include "common/diagnostics/query_log.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "remote_methods/unit_globals.h"
#include "rpc/session.h"

namespace zyn {

namespace {

// Routine names passed to the lock calls; the lock methods in this file ignore them.
constexpr std::string_view kRotinaBind = "procedure BindConnection";
constexpr std::string_view kRotinaConexaoExistente = "TServerContainerZYN.DSServidorZYNConnect";

// Runs f and swallows any exception, for best-effort steps such as logging, cleanup and optional
// reads.
template <class F>
void semFalhas(F&& f) {
  try {
    f();
  } catch (...) {
    // The caller goes on whatever happened.
  }
}

// Formats the address, cast to unsigned, as upper-case hex padded to eight digits; 17 bytes covers
// the widest 64-bit value plus the terminator.
std::string hex8(const void* endereco) {
  char texto[17];
  std::snprintf(texto, sizeof texto, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(endereco)));
  return texto;
}

// A failed open raises here: the callers must not read it as no row.
std::optional<int64_t> leInteiro(TSQLConnectionZYN& conexao, std::string_view sql) {
  // Returns the first column of the first row, or nullopt when the statement yields no row.
  TSQLQueryZYN query(&conexao);
  query.setSQL(sql);
  query.openOrRaise();
  if (query.IsEmpty()) return std::nullopt;
  return query.Fields(0).asInt64();
}

// The probe of a connection taken over from an earlier session: its
// attachment may have ended meanwhile (engine restarted, attachment deleted
// from the monitoring tables), which only a statement finds out.
bool conexaoResponde(TSQLConnectionZYN& conexao) {
  // Uses Open rather than openOrRaise, so a dead attachment reads as false instead of throwing.
  if (!conexao.Connected()) return false;
  TSQLQueryZYN sonda(&conexao);
  sonda.setSQL("select * from TVERSAOFDB");
  sonda.Open();
  const bool ativa = sonda.Active();
  sonda.Close();
  return ativa;
}

}  // namespace

// --- TControlaConexoesBanco ---

TControlaConexoesBanco::TControlaConexoesBanco() = default;
TControlaConexoesBanco::~TControlaConexoesBanco() = default;

void TControlaConexoesBanco::travaControleAcessoBanco(std::string_view) {
  // A thread that already holds the lock can lock it again; every lock needs a matching destrava.
  FCriticalSection.lock();
  travado_.store(true);
}

bool TControlaConexoesBanco::tryTravaControleAcessoBanco(std::string_view) {
  // Returns false without blocking when another thread holds the lock.
  if (!FCriticalSection.try_lock()) return false;
  travado_.store(true);
  return true;
}

void TControlaConexoesBanco::destravaControleAcessoBanco(std::string_view) {
  // Clears the flag before unlocking, so it is never true while no thread holds the lock.
  travado_.store(false);
  FCriticalSection.unlock();
}

bool TControlaConexoesBanco::seguradoPorEstaThread() const {
  // The flag alone says only that some thread holds the lock, and a nested
  // leave clears it early; the owner and the depth say whether it is us.
  return FCriticalSection.heldByCurrentThread() && FCriticalSection.GetRecursionCount() > 0;
}

std::vector<SlotSessao>& TControlaConexoesBanco::ListConns() {
  // Touching the slot list without owning the lock throws instead of racing.
  if (!seguradoPorEstaThread())
    throw Exception("Tentativa de acessar a variável ListConns sem travar o acesso!");
  return FListConns;
}

std::map<int32_t, std::unique_ptr<TBindConn>>& TControlaConexoesBanco::ConnsBanco() {
  if (!seguradoPorEstaThread())
    throw Exception("Tentativa de acessar a variável ConnsBanco sem travar o acesso!");
  return FConnsBanco;
}

// Linear search by key; returns -1 when absent. It needs the lock, because ListConns checks for
// it.
int TControlaConexoesBanco::indiceSlot(std::string_view chave) {
  auto& lista = ListConns();
  for (size_t i = 0; i < lista.size(); ++i)
    if (lista[i].chave == chave) return static_cast<int>(i);
  return -1;
}

// Holds the registry lock for the scope of this object, so an exception still releases it.
TravaRegistro::TravaRegistro(TControlaConexoesBanco& registro, std::string_view rotina)
    : registro_(registro), rotina_(rotina) {
  registro_.travaControleAcessoBanco(rotina_);
}

TravaRegistro::~TravaRegistro() { registro_.destravaControleAcessoBanco(rotina_); }

ContextoSessao* contextoSessaoAtual() {
  // Returns null outside an RPC call, and each caller skips the context updates in that case.
  rpc::SessionContext* sessao = rpc::SessionContext::current();
  return sessao == nullptr ? nullptr : sessao->state<ContextoSessao>();
}

// --- CloseFBConnection ---

void CloseFBConnection(TSQLConnectionZYN& prConn, TUtilitarioServidorZYN_ServidorInterface_Update& fabrica,
                       int32_t attachmentId, std::chrono::milliseconds limite) {
  try {
    // A closed connection returns at once, so the async close and the attachment delete only run
    // for live links.
    if (!prConn.Connected()) return;
    // The close runs on its own thread so that a hung detach can be bounded by limite.
    auto desconexao = std::async(std::launch::async, [&prConn] { prConn.Close(); });
    if (desconexao.wait_for(limite) == std::future_status::ready) return;
    // The detach hangs: ending the attachment from outside lets it return.
    if (attachmentId > 0) {
      semFalhas([&] {
        // A separate connection is needed because prConn is stuck in its detach; attachment 0
        // skips this step.
        auto auxiliar = fabrica.criaeRetornaSQLConnectionBanco();
        auxiliar->SetNaoLogar(true);
        auxiliar->ExecuteDirect("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " +
                                std::to_string(attachmentId));
        auxiliar->Close();
      });
    }
    desconexao.wait_for(limite);
    // The future's end still waits for the detach: the connection object
    // must outlive the thread that uses it.
  } catch (...) {
    // Closing never fails the caller.
  }
}

// --- BindingSessoes ---

BindingSessoes::BindingSessoes(Dependencies dependencies) : deps_(std::move(dependencies)) {
  std::error_code ec;
  // The pool is used only when pool.zyn exists in the base folder; an error while checking counts
  // as absent.
  usaPool_ = std::filesystem::exists(deps_.globais.deps().baseDir / "pool.zyn", ec);
}

BindingSessoes::~BindingSessoes() {
  auto& fabrica = deps_.globais.deps().connectDb;
  {
    std::lock_guard lock(poolMutex_);
    // Pooled connections carry no attachment id, so a hung close there is only waited out.
    for (auto& conexao : wPoolConexoes) CloseFBConnection(*conexao, fabrica, 0, deps_.limiteDesconexao);
    wPoolConexoes.clear();
  }
  TravaRegistro trava(registro_, "BindingSessoes");
  // Bound connections pass their attachment id, so a hung detach can be ended from outside.
  for (auto& [numero, bind] : registro_.ConnsBanco())
    if (bind->wConn) CloseFBConnection(*bind->wConn, fabrica, bind->wAttachmentID, deps_.limiteDesconexao);
  registro_.ConnsBanco().clear();
}

size_t BindingSessoes::conexoesNoPool() {
  std::lock_guard lock(poolMutex_);
  return wPoolConexoes.size();
}

void BindingSessoes::logConexao(std::string_view texto, bool conexao) {
  if (QueryLog* log = deps_.globais.deps().queryLog)
    semFalhas([&] {
      // Both the event log and the missing-log case are silent for the caller: a failed log write
      // never stops a bind.
      log->LogConexaoServidorServico(
          texto, conexao ? TTipoEventoServidor::tepConexao : TTipoEventoServidor::tepDesconexao);
    });
}

void BindingSessoes::sondaELimpa(TSQLConnectionZYN& conexao) {
  // A dead connection is reopened first, because clearing the temporary tables needs a live
  // attachment.
  if (!conexaoResponde(conexao)) {
    // ConnectDB closes first; a failed reopen reaches the caller.
    deps_.globais.deps().connectDb.ConnectDB(conexao);
  }
  // Clears global temporary tables left by an earlier user; a failure here is ignored.
  semFalhas([&] { conexao.ExecuteDirect("execute procedure CLEARALLGLOBALTEMPORARYTABLE"); });
}

void BindingSessoes::excluiTravasDaSessao(TSQLConnectionZYN& conexao, int32_t prId) {
  // One transaction for both, committed before the connection is let go.
  TransactionScope transacao(conexao);
  // Removes the session's lock rows, keyed by session id, from both tables; the two deletes commit
  // together.
  conexao.ExecuteDirect("DELETE FROM TBLOQ_INICIO_CONTABILIZACAO WHERE BDCODSESSAO = " +
                        std::to_string(prId));
  conexao.ExecuteDirect("DELETE FROM VLAL_TBLOQ_INICIO_APURACAO WHERE BDCODSESSAO = " + std::to_string(prId));
  transacao.commit();
}

void BindingSessoes::cancelaOperacoes() {
  // The binding cannot go while both locks are held: the unbind takes its
  // connection out under them.
  TravaRegistro trava(registro_, "cancelaOperacoes");
  // Cancels whatever is running on every bound connection; connections sitting idle in the pool
  // are not touched.
  std::lock_guard conexoes(deps_.globais.travas().FCSConexoes());
  for (auto& [numero, bind] : registro_.ConnsBanco())
    if (bind->wConn) bind->wConn->cancelaOperacao();
}

// Returns 0 when the slot has no binding; otherwise returns the binding's attachment id after its
// connection has been opened, probed and put back.
int32_t BindingSessoes::preparaConexaoExistente(int32_t numeroSlot) {
  std::unique_ptr<TSQLConnectionZYN> conexao;
  int32_t attachment = 0;
  {
    TravaRegistro trava(registro_, kRotinaConexaoExistente);
    std::lock_guard lock(deps_.globais.travas().FCSConexoes());
    auto& bindings = registro_.ConnsBanco();
    const auto it = bindings.find(numeroSlot);
    if (it == bindings.end()) return 0;
    // Out of the binding while it is probed: no lock is held meanwhile, and
    // only the session that now holds the slot, which has no module yet,
    // could bind to it.
    conexao = std::move(it->second->wConn);
    attachment = it->second->wAttachmentID;
  }
  // A binding with no connection gets a new one, which is then handed back into the binding.
  if (!conexao) conexao = std::make_unique<TSQLConnectionZYN>(deps_.globais.deps().databaseLogs);
  try {
    if (!conexao->Connected()) deps_.globais.deps().connectDb.ConnectDB(*conexao);
    sondaELimpa(*conexao);
  } catch (...) {
    // The connection goes back even when the probe fails, so the binding is never left without one
    // because of an error here.
    devolveConexaoExistente(numeroSlot, std::move(conexao));
    throw;
  }
  devolveConexaoExistente(numeroSlot, std::move(conexao));
  return attachment;
}

void BindingSessoes::devolveConexaoExistente(int32_t numeroSlot, std::unique_ptr<TSQLConnectionZYN> conexao) {
  {
    TravaRegistro trava(registro_, kRotinaConexaoExistente);
    std::lock_guard lock(deps_.globais.travas().FCSConexoes());
    auto& bindings = registro_.ConnsBanco();
    const auto it = bindings.find(numeroSlot);
    // Puts the connection back only if the binding still exists and has not got a connection
    // meanwhile.
    if (it != bindings.end() && !it->second->wConn) {
      it->second->wConn = std::move(conexao);
      return;
    }
  }
  // The binding went meanwhile: the connection has no owner left.
  CloseFBConnection(*conexao, deps_.globais.deps().connectDb, 0, deps_.limiteDesconexao);
}

void BindingSessoes::BindConnection(int32_t prId, ModuloProvedor& prDS, bool prCreate) {
  // Session id 0 is ignored, so a slot whose key has been reset to "0" can never be matched by a
  // bind.
  if (prId == 0) return;
  if (prCreate)
    bindConnectionConnect(prId, prDS);
  else
    bindConnectionDisconnect(prId, prDS);
}

// Needs the registry lock held, since indiceSlot and ListConns check for it. Returns the slot's
// position and number, or logs and returns nullopt when the session has no slot.
std::optional<BindingSessoes::SlotDoBind> BindingSessoes::slotDoBind(const std::string& id) {
  const int indice = registro_.indiceSlot(id);
  if (indice < 0) {
    logConexao("Método: BindConnection, ThreadSession: " + id + ", wIdxSL = -1, exit...", false);
    return std::nullopt;
  }
  return SlotDoBind{indice, registro_.ListConns()[indice].numero.numero};
}

void BindingSessoes::bindConnectionConnect(int32_t prId, ModuloProvedor& prDS) {
  const std::string id = std::to_string(prId);
  TSQLConnectionZYN* conexao = nullptr;
  TBindConn* bind = nullptr;
  {
    TravaRegistro trava(registro_, kRotinaBind);
    const std::optional<SlotDoBind> slot = slotDoBind(id);
    if (!slot) return;
    const int32_t numero = slot->numero;
    logConexao("Método: BindConnection, ThreadSession: " + id + ", prDS: " + prDS.nomeComponente(), true);
    std::lock_guard conexoes(deps_.globais.travas().FCSConexoes());
    auto& bindings = registro_.ConnsBanco();
    auto it = bindings.find(numero);
    // The first module of a slot creates the binding with count 1. For example, a second module on
    // slot 5 only raises that count to 2 and shares the connection.
    if (it == bindings.end()) {
      auto novo = std::make_unique<TBindConn>();
      // Reuses the most recently returned pooled connection when one is free, and makes a new one
      // otherwise.
      if (usaPool_) {
        std::lock_guard pool(poolMutex_);
        if (!wPoolConexoes.empty()) {
          novo->wConn = std::move(wPoolConexoes.back());
          wPoolConexoes.pop_back();
        }
      }
      if (!novo->wConn) novo->wConn = std::make_unique<TSQLConnectionZYN>(deps_.globais.deps().databaseLogs);
      novo->wDSCount = 1;
      novo->wActive = true;
      it = bindings.emplace(numero, std::move(novo)).first;
    } else {
      ++it->second->wDSCount;
      it->second->wActive = true;
    }
    bind = it->second.get();
    conexao = bind->wConn.get();
  }
  // Opening and querying run outside both locks; the binding lives while
  // this module is bound to it, so the pointers hold. A module that fails
  // here is never freed by the framework, so its count is given back now.
  try {
    // The binding already counts this module before the connection is open, so a concurrent unbind
    // cannot remove it.
    concluiBind(conexao, bind, prDS);
  } catch (...) {
    // The session keeps its slot for its next module.
    std::unique_ptr<TSQLConnectionZYN> aFechar;
    {
      TravaRegistro trava(registro_, kRotinaBind);
      std::lock_guard conexoes(deps_.globais.travas().FCSConexoes());
      auto& bindings = registro_.ConnsBanco();
      // The binding is looked up by pointer because the number may have been reused; it is erased
      // only when no module is left.
      for (auto it = bindings.begin(); it != bindings.end(); ++it) {
        if (it->second.get() != bind) continue;
        if (--bind->wDSCount < 1) {
          aFechar = std::move(bind->wConn);
          bindings.erase(it);
        }
        break;
      }
    }
    // The close runs after both locks are dropped, because it can wait up to the disconnect limit.
    if (aFechar) CloseFBConnection(*aFechar, deps_.globais.deps().connectDb, 0, deps_.limiteDesconexao);
    throw;
  }
}

void BindingSessoes::concluiBind(TSQLConnectionZYN* conexao, TBindConn* bind, ModuloProvedor& prDS) {
  // Opens the connection if needed and makes it the calling session's connection before any query
  // runs on it.
  if (!conexao->Connected()) deps_.globais.deps().connectDb.ConnectDB(*conexao);
  ContextoSessao* contexto = contextoSessaoAtual();
  if (contexto != nullptr) contexto->setConexaoSessao(conexao);
  if (usaPool_) sondaELimpa(*conexao);

  const int32_t attachment =
      static_cast<int32_t>(leInteiro(*conexao, "select current_connection from rdb$database").value_or(0));
  bind->wAttachmentID = attachment;
  if (contexto != nullptr) contexto->FAttachmentIdSessao = attachment;

  // Reset before the read, so a missing table or row leaves the flag false.
  baseTeste_.store(false);
  semFalhas([&] {
    TSQLQueryZYN query(conexao);
    query.setSQL("select BDBASETESTE from TUPDATE");
    query.Open();
    if (query.Active() && !query.IsEmpty()) baseTeste_.store(query.Fields(0).asBool().value_or(false));
  });
  // Engines without CURRENT_INSTANCE() (Firebird 3 among them) refuse the
  // statement and the value stays 0. The server process id is not kept:
  // closing a connection never ends a process here.
  bind->wThreadIDFirebird = 0;
  semFalhas([&] {
    TSQLQueryZYN query(conexao);
    query.setSQL(
        "select mon$server_pid as PID, CURRENT_INSTANCE() as TID from MON$ATTACHMENTS where "
        "mon$attachment_id=current_connection");
    query.Open();
    if (query.Active() && !query.IsEmpty())
      bind->wThreadIDFirebird = static_cast<int32_t>(query.FieldByName("TID").asInt64().value_or(0));
  });
  if (contexto != nullptr) contexto->FThreadIdFirebirdSessao = bind->wThreadIDFirebird;

  // The module is pointed at the connection only after every query above has run.
  prDS.apontaConexao(conexao);
  // Sessions with channel id 0 are not recorded in the live-session list.
  if (contexto != nullptr && deps_.sessoesAtivas != nullptr && contexto->FIdCanalSessao != 0)
    deps_.sessoesAtivas->insereOuAtualiza(*contexto, {});
}

void BindingSessoes::bindConnectionDisconnect(int32_t prId, ModuloProvedor& prDS) {
  const std::string id = std::to_string(prId);
  std::unique_ptr<TSQLConnectionZYN> aFechar;
  int32_t attachmentAFechar = 0;
  {
    TravaRegistro trava(registro_, kRotinaBind);
    const std::optional<SlotDoBind> slot = slotDoBind(id);
    if (!slot) return;
    const auto [indice, numero] = *slot;
    std::lock_guard conexoes(deps_.globais.travas().FCSConexoes());
    auto& bindings = registro_.ConnsBanco();
    auto it = bindings.find(numero);
    if (it != bindings.end()) {
      TBindConn& bind = *it->second;
      // Each unbind drops the count by one. The binding and its slot are released only when the
      // count falls below 1, for example when the second of two modules goes.
      --bind.wDSCount;
      logConexao("Método: BindConnection, ThreadSession: " + id +
                     ", DSCount: " + std::to_string(bind.wDSCount) + ", prDS: " + prDS.nomeComponente() +
                     "(" + hex8(&prDS) + ")",
                 false);
      if (bind.wDSCount < 1) {
        logConexao("Método: BindConnection, ThreadSession: " + id + ", Liberando posição da lista...", false);
        auto& lista = registro_.ListConns();
        // Resets the slot key so that no session id lookup finds it, while its position in the
        // list is kept.
        lista[indice].chave = "0";
        attachmentAFechar = bind.wAttachmentID;
        aFechar = std::move(bind.wConn);
        bindings.erase(it);
        int32_t esperado = numero;
        // If this slot ran the import, for example slot 7 while FIdSessao_IntegracaoOrvel is 7,
        // the id becomes -1 and cleanup starts. The compare-exchange ensures only one unbind
        // reports it.
        if (deps_.globais.carga().FIdSessao_IntegracaoOrvel().compare_exchange_strong(esperado, -1)) {
          if (deps_.logMensagemErro)
            deps_.logMensagemErro(
                "O servidor finalizou a conexão que executou uma importação dos sistemas orvel.");
          if (deps_.iniciaLimpezaImportacao) deps_.iniciaLimpezaImportacao();
          // Only this case removes the slot entry itself, which shifts the positions of later
          // slots.
          lista.erase(lista.begin() + indice);
        }
      }
      // Session lock removal runs on every unbind that finds a binding, not only the last one, and
      // its errors are ignored.
      if (deps_.bloqueios != nullptr) semFalhas([&] { deps_.bloqueios->RemovePorID(prId); });
    }
  }
  if (!aFechar) return;

  ContextoSessao* contexto = contextoSessaoAtual();
  // Clears the session's pointer only if it still refers to the connection being released, so it
  // never dangles.
  if (contexto != nullptr && contexto->FConexaoSessao() == aFechar.get()) contexto->setConexaoSessao(nullptr);
  auto& fabrica = deps_.globais.deps().connectDb;
  try {
    if (usaPool_) {
      // The session's lock rows go before another session can get the
      // attachment, committed on it.
      if (aFechar->Connected()) excluiTravasDaSessao(*aFechar, prId);
      std::lock_guard pool(poolMutex_);
      wPoolConexoes.push_back(std::move(aFechar));
      return;
    }
    // Without the pool, the old attachment is ended first, then a fresh one deletes the lock rows
    // and is closed in turn.
    CloseFBConnection(*aFechar, fabrica, attachmentAFechar, deps_.limiteDesconexao);
    fabrica.ConnectDB(*aFechar);
    excluiTravasDaSessao(*aFechar, prId);
    CloseFBConnection(*aFechar, fabrica, 0, deps_.limiteDesconexao);
  } catch (const std::exception& e) {
    // The log names the framework exception class when e is one, and falls back to "Exception"
    // otherwise.
    const auto* erro = dynamic_cast<const Exception*>(&e);
    if (deps_.logEventos)
      deps_.logEventos("Erro ao desconectar o cliente do servidor de aplicação: " +
                       std::string(erro != nullptr ? erro->className() : "Exception") + " - " + e.what());
    if (aFechar) semFalhas([&] { CloseFBConnection(*aFechar, fabrica, 0, deps_.limiteDesconexao); });
    throw;
  }
}

// --- ConnectionLease ---

ConnectionLease::ConnectionLease(ConnectionLease&& other) noexcept
    : pool_(other.pool_), connection_(std::exchange(other.connection_, nullptr)) {}

// Gives back the connection this lease already holds before taking over the other lease's one.
ConnectionLease& ConnectionLease::operator=(ConnectionLease&& other) noexcept {
  if (this != &other) {
    giveBack();
    pool_ = other.pool_;
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

void ConnectionLease::giveBack() noexcept {
  // A moved-from or detached lease has nothing to return.
  if (connection_ == nullptr || pool_ == nullptr) return;
  try {
    pool_->devolveConnection(connection_);
  } catch (...) {
    // Only the pool's lock could fail; the connection stays with the pool's
    // own list and is closed with it.
    connection_ = nullptr;
  }
}

// Hands the connection to the caller, who must later return it with devolveConnection; the lease
// no longer returns it.
TSQLConnectionZYN* ConnectionLease::detach() noexcept { return std::exchange(connection_, nullptr); }

// --- TExpansiveConnectionPool ---

TExpansiveConnectionPool::TExpansiveConnectionPool(TUtilitarioServidorZYN_ServidorInterface_Update& fabrica,
                                                   std::function<void(std::string_view)> logTexto,
                                                   Sleeper& sleeper)
    : fabrica_(fabrica), logTexto_(std::move(logTexto)), sleeper_(sleeper) {}

TExpansiveConnectionPool::~TExpansiveConnectionPool() {
  // Closes every connection this pool made, including ones still lent out, with each failure
  // ignored.
  for (auto& conexao : proprias_) semFalhas([&] { conexao->Close(); });
}

TSQLConnectionZYN* TExpansiveConnectionPool::getConnection(int tentativas) {
  // Detaches the lease, so the caller owns the returned connection until it calls
  // devolveConnection.
  return lease(tentativas).detach();
}

ConnectionLease TExpansiveConnectionPool::lease(int tentativas) {
  TSQLConnectionZYN* conexao = nullptr;
  {
    std::lock_guard lock(FMutex);
    // The free list is used last-in, first-out, so the most recently returned connection is reused
    // first.
    if (!FConnections.empty()) {
      conexao = FConnections.back();
      FConnections.pop_back();
    }
  }
  if (conexao == nullptr) {
    auto nova = std::make_unique<TSQLConnectionZYN>();
    conexao = nova.get();
    {
      std::lock_guard lock(FMutex);
      // The pool keeps ownership of every connection it creates; borrowers only hold raw pointers.
      proprias_.push_back(std::move(nova));
    }
    if (logTexto_) logTexto_("Nova conexão na TExpansiveConnectionPool");
  }
  // The lease exists before connecting, so a final failure returns the connection to the free
  // list.
  ConnectionLease emprestimo(*this, conexao);
  // Retries once a second. With tentativas 3, attempts 1 and 2 sleep and attempt 3 rethrows; with
  // 1 or less, the first failure rethrows.
  for (int tentativa = 1; !conexao->Connected(); ++tentativa) {
    try {
      fabrica_.ConnectDB(*conexao);
    } catch (...) {
      if (tentativa >= tentativas) throw;  // the lease gives the connection back
      sleeper_.sleepFor(std::chrono::milliseconds(1000));
    }
  }
  return emprestimo;
}

// A null pointer is ignored. On return the caller's pointer is set to null, so it cannot be handed
// back twice.
void TExpansiveConnectionPool::devolveConnection(TSQLConnectionZYN*& prConnection) {
  if (prConnection == nullptr) return;
  // The next borrower must not find the last one's cursors still open.
  try {
    prConnection->CloseDataSets();
  } catch (...) {
    // A cursor the engine no longer knows; the connection itself is still good.
  }
  std::lock_guard lock(FMutex);
  FConnections.push_back(prConnection);
  prConnection = nullptr;
}

void TExpansiveConnectionPool::cancelaOperacoes() {
  std::lock_guard lock(FMutex);
  // Cancels on all owned connections, both lent and free.
  for (auto& conexao : proprias_) conexao->cancelaOperacao();
}

// Counts only the free connections, not those currently lent out.
int TExpansiveConnectionPool::Count() {
  std::lock_guard lock(FMutex);
  return static_cast<int>(FConnections.size());
}

}  // namespace zyn
