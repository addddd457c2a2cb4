#include "remote_methods/unit_globals.h"

#include <system_error>

#include "database/connection_factory.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/command_text.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/zyn_util.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

// --- TConexaoSelectsRapidos ---

TConexaoSelectsRapidos::~TConexaoSelectsRapidos() {
  preparadas_.clear();
  Query_.reset();
  Connection_.reset();
}

void TConexaoSelectsRapidos::InicializaVariaveis() {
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
  auto it = preparadas_.find(sql);
  if (it == preparadas_.end()) {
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
      atualizacao_(std::make_unique<CoordenacaoAtualizacao>(*this)) {
  FPlanoContas = std::make_unique<TPlanoContas>();
  FDarfPadrao = std::make_unique<TDarfPadrao>();
  FBem = std::make_unique<TBem>();
}

TServidorMetodosGlobais::~TServidorMetodosGlobais() {
  pararServico();
  scripts_.reset();
  geraChaves_.reset();
  selectsRapidos_.reset();
}

TBloqueioCentralConciliacoesServidor& TServidorMetodosGlobais::conciliacoes() { return scripts_->conciliacoes(); }

int32_t TServidorMetodosGlobais::UpdateCodigoAlteracoesGlobais() {
  // Atomic arithmetic wraps; the new value is computed unsigned so that the
  // step past 2147483647 is defined here too.
  const int32_t anterior = FChaveAlteracoesGlobais.fetch_add(1);
  return static_cast<int32_t>(static_cast<uint32_t>(anterior) + 1u);
}

void TServidorMetodosGlobais::iniciarServico() {
  if (servicoIniciado()) return;
  FMutexTXT = std::make_unique<TCriticalSection>();
  FGetDiferencaMutex = std::make_unique<TCriticalSection>();
  FPIDMutex = std::make_unique<TCriticalSectionZYN>();
  _FPIDConnection = std::make_unique<TSQLConnectionZYN>(deps_.databaseLogs);
  _FPIDSQLQuery = std::make_unique<TSQLQueryZYN>();
  // No request may use the section before the start has finished.
  FPIDMutex->lock();
  try {
    deps_.connectDb.ConnectDB(*_FPIDConnection, false, true, {});
    _FPIDSQLQuery->setSQLConnection(_FPIDConnection.get());
    verificacaoPID_ = std::make_unique<TSQLQueryZYN>(_FPIDConnection.get());
    verificacaoPID_->setSQL("select * from TVERSAOFDB");
    verificacaoPID_->setLeituraMantida(true);
    CriaMutexImportacao();
    FCSZYNReportFolha = std::make_unique<TCriticalSection>();
    FCSProcessoPush = std::make_unique<TCriticalSection>();
    FCSEnvioDashboard = std::make_unique<TCriticalSection>();
  } catch (...) {
    FPIDMutex->unlock();
    pararServico();
    throw;
  }
  FPIDMutex->unlock();
}

void TServidorMetodosGlobais::CriaMutexImportacao() {
  FParticipanteMutex = std::make_unique<TCriticalSection>();
  FProdutosMutex = std::make_unique<TCriticalSection>();
  FMutexRegIncoPro = std::make_unique<TCriticalSection>();
  FMutexVincProImpMem = std::make_unique<TCriticalSection>();
  FMutexVincFatConv = std::make_unique<TCriticalSection>();
  FMutexCommandText = std::make_unique<TCriticalSection>();
  FMutexSAT = std::make_unique<TCriticalSection>();
  FMutexLogMutex = std::make_unique<TCriticalSection>();
  FMutexSessao = std::make_unique<TCriticalSection>();
  FMutexSaveLog = std::make_unique<TCriticalSection>();
  std::error_code ec;
  FLogMutexAtivo = fs::exists(deps_.baseDir / TCommandText::kSwitchLogMutex, ec);
}

void TServidorMetodosGlobais::DestroyMutexImportacao() {
  FConnectionImp.reset();
  FParticipanteMutex.reset();
  FProdutosMutex.reset();
  FMutexRegIncoPro.reset();
  FMutexVincProImpMem.reset();
  FMutexVincFatConv.reset();
  FMutexCommandText.reset();
  FMutexSAT.reset();
  FMutexLogMutex.reset();
  FMutexSessao.reset();
  FMutexSaveLog.reset();
}

void TServidorMetodosGlobais::pararServico() {
  DestroyMutexImportacao();
  FCdsLogMutex.reset();
  FCSZYNReportFolha.reset();
  FCSProcessoPush.reset();
  FCSEnvioDashboard.reset();
  FMutexTXT.reset();
  FGetDiferencaMutex.reset();
  FPIDMutex.reset();
  verificacaoPID_.reset();
  _FPIDConnection.reset();
  _FPIDSQLQuery.reset();
}

}  // namespace zyn::remote_methods
