/*
 * Builds the shared state of the remote methods and runs the quick-select connection. The
 * constructor makes the helpers. iniciarServico creates the key section, opens its connection and
 * makes the import locks, and pararServico undoes that, also after a failed start and from the
 * destructor. Every TConexaoSelectsRapidos call holds CS_, makes any missing piece through
 * InicializaVariaveis and runs its callback through runOn.
 */
#include "remote_methods/unit_globals.h"

#include <system_error>

#include "database/connection_factory.h"
#include "platform/certificate_store.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/command_text.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/zyn_util.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

// --- TConexaoSelectsRapidos ---

TConexaoSelectsRapidos::~TConexaoSelectsRapidos() {
  // The kept queries and Query_ were created on Connection_.get(), so they are freed before the
  // connection they point to.
  preparadas_.clear();
  Query_.reset();
  Connection_.reset();
}

void TConexaoSelectsRapidos::InicializaVariaveis() {
  // Each piece is made only when missing. After runOn closes the connection on an error, the same
  // object is reconnected here and the queries made on it stay bound to it.
  if (!Connection_) Connection_ = std::make_unique<TSQLConnectionZYN>(globais_.deps().databaseLogs);
  if (!Connection_->Connected()) globais_.deps().connectDb.ConnectDB(*Connection_, false, false, {});
  if (!Query_) Query_ = std::make_unique<TSQLQueryZYN>(Connection_.get());
}

void TConexaoSelectsRapidos::exec(const TExecEmSQLConn& prProc) {
  std::lock_guard lock(CS_);
  InicializaVariaveis();
  runOn(*Query_, prProc);
}

void TConexaoSelectsRapidos::execPreparado(std::string_view sql, const TExecEmSQLConn& prProc) {
  std::lock_guard lock(CS_);
  InicializaVariaveis();
  // The map's std::less<> comparator lets the string_view look up without building a string; only
  // a miss copies the text.
  auto it = preparadas_.find(sql);
  if (it == preparadas_.end()) {
    // With 32 texts kept, the 33rd distinct one first drops all 32 and is then prepared alone.
    if (preparadas_.size() >= kMaxPreparadas) preparadas_.clear();
    auto query = std::make_unique<TSQLQueryZYN>(Connection_.get());
    query->setSQL(sql);
    query->setLeituraMantida(true);
    it = preparadas_.emplace(std::string(sql), std::move(query)).first;
  }
  runOn(*it->second, prProc);
}

void TConexaoSelectsRapidos::runOn(TSQLQueryZYN& query, const TExecEmSQLConn& prProc) {
  query.Close();
  try {
    prProc(query);
  } catch (...) {
    query.Close();
    // The connection may be the cause (its attachment ended): the next call
    // opens a fresh one rather than failing the same way for ever. Closing
    // it also drops the prepared statements and the kept transaction.
    Connection_->Close();
    throw;
  }
  query.Close();
}

std::string TConexaoSelectsRapidos::getDataBaseName() {
  std::lock_guard lock(CS_);
  InicializaVariaveis();
  return Connection_->Params().database;
}

// --- TServidorMetodosGlobais ---

TServidorMetodosGlobais::TServidorMetodosGlobais(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      FZYN_Util_(std::make_unique<TZYN_Util>(*this)),
      commandText_(std::make_unique<TCommandText>(*this)),
      selectsRapidos_(std::make_unique<TConexaoSelectsRapidos>(*this)),
      geraChaves_(std::make_unique<TGeraChavesServidor>(TGeraChavesServidor::Dependencies{
          deps_.connectDb, deps_.clock, deps_.databaseLogs, deps_.baseDir, deps_.relatorioChaves})),
      scripts_(std::make_unique<TScriptsGlobais>(*this)),
      recursosExternos_(std::make_unique<RecursosExternos>(deps_.baseDir, deps_.clock)),
      atualizacao_(std::make_unique<CoordenacaoAtualizacao>(*this)) {}

platform::ArmazemCertificados& TServidorMetodosGlobais::armazemCertificados(
    const std::function<std::unique_ptr<platform::ArmazemCertificados>()>& criar) {
  std::lock_guard lock(armazemMutex_);
  // criar runs only on the first call; later calls get the kept store and their own criar is never
  // called.
  if (!armazem_) armazem_ = criar();
  return *armazem_;
}

TServidorMetodosGlobais::~TServidorMetodosGlobais() {
  // The service part stops first, while scripts_ still exists for paraWorkers; these three then go
  // in this order.
  pararServico();
  scripts_.reset();
  geraChaves_.reset();
  selectsRapidos_.reset();
}

TBloqueioCentralConciliacoesServidor& TServidorMetodosGlobais::conciliacoes() {
  return scripts_->conciliacoes();
}

void TServidorMetodosGlobais::iniciarServico() {
  if (servicoIniciado()) return;
  secao_.cria(deps_.databaseLogs);
  // No request may use the section before the start has finished.
  std::unique_lock secao(*secao_.FPIDMutex());
  try {
    deps_.connectDb.ConnectDB(*secao_._FPIDConnection(), false, true, {});
    secao_.publicaCaminhoBanco(secao_._FPIDConnection()->Params().database);
    secao_.preparaVerificacao();
    CriaMutexImportacao();
  } catch (...) {
    // Left by hand so that pararServico runs with the section free; otherwise the guard would
    // release it only during the rethrow, after the stop.
    secao.unlock();
    pararServico();
    throw;
  }
}

void TServidorMetodosGlobais::CriaMutexImportacao() {
  std::error_code ec;
  // The error_code form answers false when the check itself fails, so an unreadable folder leaves
  // the mutex log off instead of failing the start.
  travas_.criaTravasServico(fs::exists(deps_.baseDir / TCommandText::kSwitchLogMutex, ec));
}

void TServidorMetodosGlobais::DestroyMutexImportacao() { travas_.liberaTravasServico(); }

void TServidorMetodosGlobais::pararServico() {
  scripts_->paraWorkers();
  conexoesImportacao_.libera();
  DestroyMutexImportacao();
  secao_.libera();
}

}  // namespace zyn::remote_methods
