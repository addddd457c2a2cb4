#include "server_host/async_sql.h"

#include <algorithm>

#include "common/diagnostics/text_log.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "platform/current_process.h"
#include "rpc/errors.h"
#include "rpc/server_classes.h"
#include "server_host/connection_binding.h"

namespace zyn::server_host {
namespace {

constexpr std::string_view kOperacaoCancelada = "operation was cancelled";

bool foiCancelada(std::string_view mensagem) {
  return mensagem.find(kOperacaoCancelada) != std::string_view::npos;
}

size_t pontosDeCodigo(std::string_view texto) {
  size_t n = 0;
  for (size_t pos = 0; pos < texto.size(); ++n) decodeUtf8(texto, pos);
  return n;
}

// The id is written into the SQL as a "--" comment line: a line break would
// end the comment and make the rest of the id a statement.
void validaId(std::string_view id) {
  if (id.find_first_of("\r\n") != std::string_view::npos)
    throw rpc::EInvalidParameters("O identificador da consulta não pode conter quebras de linha.");
  if (pontosDeCodigo(id) > TDMClientDatasetAsync::kTamanhoMaximoId)
    throw rpc::EInvalidParameters("O identificador da consulta tem mais de " +
                                  std::to_string(TDMClientDatasetAsync::kTamanhoMaximoId) + " caracteres.");
}

// Waits `total` in slices so that a stop request ends the wait early;
// answers false when stopped.
bool esperaInterrompivel(Sleeper& sleeper, std::chrono::milliseconds total, const std::stop_token& stop) {
  constexpr std::chrono::milliseconds kFatia{100};
  for (std::chrono::milliseconds esperado{0}; esperado < total; esperado += kFatia) {
    if (stop.stop_requested()) return false;
    sleeper.sleepFor(std::min(kFatia, total - esperado));
  }
  return !stop.stop_requested();
}

}  // namespace

// --- TClientDatasetAsyncGlobais ---

TClientDatasetAsyncGlobais::TClientDatasetAsyncGlobais(Dependencies dependencies) : deps_(dependencies) {}

TClientDatasetAsyncGlobais::~TClientDatasetAsyncGlobais() {
  // A worker that outlived its wait gives its connection back when it ends;
  // the pool must still be there.
  std::unique_lock lock(threadsMutex_);
  threadsCv_.wait_for(lock, kEsperaThreadsRestantes, [&] { return threadsVivas_ == 0; });
}

TExpansiveConnectionPool& TClientDatasetAsyncGlobais::ConnectionPool() {
  std::lock_guard lock(FCSConnectionPool);
  if (!FConnectionPool) {
    TGravaLogArquivoTXT* log = deps_.textLog;
    FConnectionPool = std::make_unique<TExpansiveConnectionPool>(
        deps_.fabrica,
        [log](std::string_view texto) {
          if (log == nullptr) return;
          try {
            log->setLog(texto, true, true, true);
          } catch (...) {
            // a log that cannot be written never stops a query
          }
        },
        deps_.sleeper);
  }
  return *FConnectionPool;
}

void TClientDatasetAsyncGlobais::cancelaOperacoes() {
  std::lock_guard lock(FCSConnectionPool);
  if (FConnectionPool) FConnectionPool->cancelaOperacoes();
}

bool TClientDatasetAsyncGlobais::temConnectionPool() {
  std::lock_guard lock(FCSConnectionPool);
  return FConnectionPool != nullptr;
}

ConnectionLease TClientDatasetAsyncGlobais::obtemConexao(int tentativas, std::stop_token stop) {
  TExpansiveConnectionPool& pool = ConnectionPool();
  for (int tentativa = 1;; ++tentativa) {
    if (stop.stop_requested()) return {};
    try {
      return pool.lease(1);
    } catch (...) {
      if (tentativa >= tentativas) throw;
    }
    if (!esperaInterrompivel(deps_.sleeper, std::chrono::milliseconds(1000), stop)) return {};
  }
}

void TClientDatasetAsyncGlobais::consultaRegistrada() {
  const int32_t agora = FAsyncNow_.fetch_add(1) + 1;
  int32_t pico = FAsyncPico_.load();
  while (pico < agora && !FAsyncPico_.compare_exchange_weak(pico, agora)) {
  }
}

void TClientDatasetAsyncGlobais::consultaLiberada() { FAsyncNow_.fetch_sub(1); }

void TClientDatasetAsyncGlobais::threadCriada() {
  std::lock_guard lock(threadsMutex_);
  ++threadsVivas_;
}

void TClientDatasetAsyncGlobais::threadDestruida() {
  {
    std::lock_guard lock(threadsMutex_);
    --threadsVivas_;
  }
  threadsCv_.notify_all();
}

// --- TThreadSql ---

std::string sqlCopiaVariaveisContexto(int32_t sistemaConnectionId) {
  const std::string origem = std::to_string(sistemaConnectionId);
  // The namespace goes through a variable: an IIF of the two literals would
  // be a CHAR padded with blanks, which RDB$SET_CONTEXT refuses.
  return "execute block as\n"
         "  declare variable nome type of column mon$context_variables.mon$variable_name;\n"
         "  declare variable valor type of column mon$context_variables.mon$variable_value;\n"
         "  declare variable transacao type of column mon$context_variables.mon$transaction_id;\n"
         "  declare variable espaco varchar(16);\n"
         "  declare variable r integer;\n"
         "begin\n"
         "  for select mon$variable_name, mon$transaction_id from mon$context_variables\n"
         "      where mon$attachment_id = current_connection or mon$transaction_id = current_transaction\n"
         "      into :nome, :transacao do\n"
         "  begin\n"
         "    if (transacao is null) then espaco = 'USER_SESSION'; else espaco = 'USER_TRANSACTION';\n"
         "    r = rdb$set_context(espaco, nome, null);\n"
         "  end\n"
         "  for select v.mon$variable_name, v.mon$variable_value, v.mon$transaction_id\n"
         "      from mon$context_variables v\n"
         "      where v.mon$attachment_id = " +
         origem +
         "\n"
         "         or v.mon$transaction_id in (select t.mon$transaction_id from mon$transactions t\n"
         "                                     where t.mon$attachment_id = " +
         origem +
         ")\n"
         "      into :nome, :valor, :transacao do\n"
         "  begin\n"
         "    if (transacao is null) then espaco = 'USER_SESSION'; else espaco = 'USER_TRANSACTION';\n"
         "    r = rdb$set_context(espaco, nome, valor);\n"
         "  end\n"
         "end";
}

TThreadSql::TThreadSql(TClientDatasetAsyncGlobais& globais, TDMClientDatasetAsync& module,
                       TControla_Provider& controla, std::string id, std::string_view prSQL,
                       int32_t sistemaConnectionId)
    : globais_(globais), SistemaConnectionId_(sistemaConnectionId), Module_(&module), id_(std::move(id)) {
  globais_.threadCriada();
  Query_ = std::make_unique<TSQLQueryZYN>(nullptr, std::string(rpc::kAsyncQueryClass));
  // The id as a comment line ahead of the client's statement: the engine's
  // monitoring tables then show whose query it is.
  Query_->setSQL("--" + id_ + "\r\n" + std::string(prSQL));
  Provider_ = std::make_unique<TDataSetProvider>(id_);
  Provider_->AfterExecute = [&controla](TDataSetProvider& sender) { controla.AfterExecute(sender); };
  Provider_->keyColumns = [&controla](std::string_view tabela) { return controla.chavesPrimarias(tabela); };
}

TThreadSql::~TThreadSql() {
  Provider_.reset();
  Query_.reset();
  if (transacao_) {
    try {
      if (concluida_) transacao_->commit();
    } catch (...) {
      // the attachment is gone; the pool reconnects it on its next use
    }
    transacao_.reset();  // rolls back what was not committed
  }
  Connection_.giveBack();
  globais_.threadDestruida();
}

void TThreadSql::SetContextVariables() {
  TSQLQueryZYN bloco(Connection_.get(), std::string("TThreadSql"));
  bloco.setSQL(sqlCopiaVariaveisContexto(SistemaConnectionId_));
  bloco.ExecSQL(true);
}

void TThreadSql::execute(std::stop_token stop) {
  Comecou_ = false;
  try {
    if (!stop.stop_requested()) {
      Connection_ = globais_.obtemConexao(TClientDatasetAsyncGlobais::kTentativasConexao, stop);
      if (Connection_) {
        Query_->setSQLConnection(Connection_.get());
        try {
          // One transaction for the copied variables and the query, so that
          // the transaction-wide ones are seen too.
          transacao_.emplace(*Connection_);
          SetContextVariables();
          {
            TSQLQueryZYN atual(Connection_.get(), std::string("TThreadSql"));
            atual.setSQL("select current_connection from rdb$database");
            atual.Open();
            if (!atual.Active()) throw EDatabaseError("A conexão da consulta não respondeu.");
            MeuConnctionId_ = static_cast<int32_t>(atual.Fields(0).asInt64().value_or(0));
          }
          if (!stop.stop_requested()) {
            Comecou_ = true;
            // Preparing first raises the engine's text for a statement it
            // refuses; a failure of the open itself (the first rows) is
            // swallowed by the query, which keeps its text.
            Query_->Prepare();
            Query_->Open();
            if (!Query_->Active() && !stop.stop_requested())
              throw EDatabaseError(Query_->LastActiveError().empty() ? "Não foi possível abrir a consulta."
                                                                     : Query_->LastActiveError());
            concluida_ = Query_->Active();
          }
        } catch (const std::exception& e) {
          Query_->Close();
          if (!foiCancelada(e.what())) throw;
        }
      }
    }
  } catch (const std::exception& e) {
    Erro_ = e.what();
    if (Erro_.empty()) Erro_ = "Erro na consulta";
  } catch (...) {
    Erro_ = "Erro na consulta";
  }
  Fim(stop);
}

void TThreadSql::Fim(const std::stop_token& stop) {
  if (stop.stop_requested()) Query_->Close();
  Terminou_ = true;
}

// --- TDMClientDatasetAsync ---

TDMClientDatasetAsync::TDMClientDatasetAsync(ServicosModulos servicos, TClientDatasetAsyncGlobais& globais)
    : TProviderModule(servicos, std::string(rpc::kAsyncQueryClass), nullptr, false, Vinculo::nenhum),
      globais_(globais),
      controla_(servicos.controla) {}

TDMClientDatasetAsync::~TDMClientDatasetAsync() {
  while (!ListaThreads.empty()) {
    auto primeira = ListaThreads.begin();
    try {
      FreeThread(primeira->first);
    } catch (...) {
      // The cancel could not be sent: the worker is still asked to end, and
      // frees itself when it does.
      primeira->second->terminate();
      removeDaLista(primeira);
    }
  }
}

void TDMClientDatasetAsync::removeDaLista(
    std::map<std::string, std::shared_ptr<TThreadSql>, MenorSemCaixa>::iterator entrada) {
  UnregisterProvider(entrada->second->Provider());
  ListaThreads.erase(entrada);
  globais_.consultaLiberada();
}

void TDMClientDatasetAsync::ExecutaSQL(const std::string& id, const std::string& prSQL) {
  ExecutaSQLConnection(id, prSQL, 0);
}

void TDMClientDatasetAsync::ExecutaSQLConnection(const std::string& id, const std::string& prSQL,
                                                 int32_t prSistemaConnectionId) {
  validaId(id);
  rpc::refuseNulInSql(prSQL, "prSQL");
  FreeThread(id);
  auto thread = std::make_shared<TThreadSql>(globais_, *this, controla_, id, prSQL, prSistemaConnectionId);
  RegisterProvider(thread->Provider());
  ListaThreads[id] = thread;
  globais_.consultaRegistrada();
  thread->start();
}

bool TDMClientDatasetAsync::SQLTerminado(const std::string& id) {
  auto it = ListaThreads.find(id);
  if (it == ListaThreads.end() || !it->second->Terminou()) return false;
  TThreadSql& thread = *it->second;
  if (thread.Provider().DataSet() == nullptr) thread.Provider().setDataSet(&thread.Query());
  if (!thread.Erro().empty()) throw EDatabaseError(thread.Erro());
  return true;
}

std::string TDMClientDatasetAsync::GetUniqueid() {
  std::string id =
      "ASP_T" + std::to_string(platform::currentThreadId()) + "_ID" + std::to_string(IdsThreads_);
  ++IdsThreads_;
  return id;
}

void TDMClientDatasetAsync::FreeThread(const std::string& id) {
  auto it = ListaThreads.find(id);
  if (it == ListaThreads.end()) return;
  std::shared_ptr<TThreadSql> thread = it->second;
  StopThread(*thread);
  removeDaLista(it);
  thread.reset();  // frees the provider and returns the connection, once the worker has ended
}

int TDMClientDatasetAsync::cancelaNoBanco(int32_t attachmentId) {
  ConnectionLease conexao = globais_.obtemConexao(TClientDatasetAsyncGlobais::kTentativasConexaoCancelamento);
  int apagadas = 0;
  try {
    TSQLQueryZYN q(conexao.get(), std::string("TDMClientDatasetAsync"));
    q.setSQL("delete from mon$statements where MON$ATTACHMENT_ID = " + std::to_string(attachmentId));
    apagadas = static_cast<int>(q.ExecSQL());
  } catch (const std::exception& e) {
    if (!foiCancelada(e.what())) throw;
  }
  return apagadas;
}

void TDMClientDatasetAsync::StopThread(TThreadSql& prThread) {
  prThread.terminate();
  const Clock& clock = globais_.clock();
  const auto inicio = clock.steadyNow();
  std::optional<std::chrono::steady_clock::time_point> ultimoCancelamento;
  bool cancelou = false;
  while (!prThread.Terminou()) {
    const auto agora = clock.steadyNow();
    if (agora - inicio >= TClientDatasetAsyncGlobais::kEsperaFimConsulta) break;
    // The worker may check its stop request just before we make it and
    // reach the engine just after a cancel: the cancel is repeated while
    // it runs.
    if (prThread.Comecou() && prThread.MeuConnctionId() > 0 &&
        (!ultimoCancelamento ||
         agora - *ultimoCancelamento >= TClientDatasetAsyncGlobais::kIntervaloCancelamento)) {
      ultimoCancelamento = agora;
      if (cancelaNoBanco(prThread.MeuConnctionId()) > 0) cancelou = true;
    }
    globais_.sleeper().sleepFor(std::chrono::milliseconds(1));
  }
  if (cancelou) globais_.consultaCancelada();
}

void registerClientDatasetAsync(rpc::ClassRegistry& registry, ServicosModulos servicos,
                                TClientDatasetAsyncGlobais& globais) {
  auto definicao = registry.add<TDMClientDatasetAsync>(
      std::string(rpc::kAsyncQueryServerClass),
      [servicos, &globais] { return std::make_unique<TDMClientDatasetAsync>(servicos, globais); });
  definicao.method("ExecutaSQL", &TDMClientDatasetAsync::ExecutaSQL, {"id", "prSQL"})
      .method("ExecutaSQLConnection", &TDMClientDatasetAsync::ExecutaSQLConnection,
              {"id", "prSQL", "prSistemaConnectionId"})
      .method("SQLTerminado", &TDMClientDatasetAsync::SQLTerminado, {"id"})
      .method("GetUniqueid", &TDMClientDatasetAsync::GetUniqueid, {})
      .method("FreeThread", &TDMClientDatasetAsync::FreeThread, {"id"});
  // Clients read the queries' providers through the dataset methods; the
  // module makes no run-time providers of its own.
  publicaMetodosDataset(definicao);
}

}  // namespace zyn::server_host
