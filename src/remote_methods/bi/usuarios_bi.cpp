// The BI users: the partners' and the integration user's creation, the
// removal of the maker's users no longer listed, and the registered thread
// that runs one provisioning.

#include "remote_methods/bi/usuarios_bi.h"

#include <chrono>
#include <thread>

#include "common/config/server_config.h"
#include "common/config/update_state.h"
#include "common/diagnostics/text_log.h"
#include "common/net/web_sql.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/fb/fb_services.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "platform/thread_registry.h"
#include "remote_methods/conexao_http.h"
#include "remote_methods/keys/gera_chaves_servidor.h"

namespace zyn::gov_portals {

namespace {

// verificaParada raises this outside every per-statement try. A stop request therefore unwinds the
// whole run and is never swallowed as one failed statement.
ZYN_DECLARE_EXCEPTION(EProvisionamentoInterrompido, Exception);

// A statement run as it stands: line breaks inside quoted values reach the
// engine unchanged.
void executaDireto(TSQLQueryZYN& query, const std::string& sql) {
  query.Close();
  // The statement goes in as one line, so a quoted value holding line breaks stays one statement.
  query.setSQLLines({sql});
  query.ExecSQL(true);
}

}  // namespace

std::function<void(std::string_view)> logGerenciadorZYN(TGravaLogArquivoTXT& textLog) {
  // The lambda keeps `textLog` by reference, so the log object must outlive every copy of the
  // returned function. A write that throws is dropped.
  return [&textLog](std::string_view texto) {
    try {
      textLog.setLog("GerenciadorZYN", texto, true, true, false, true, "", 7);
    } catch (const std::exception&) {
      // a log that cannot be written stops no provisioning
    }
  };
}

// ---------------------------------------------------------------------------
// TUsuariosParceirosManager

void TUsuariosParceirosManager::criarUsuario(const TUsuarioParceiro& prUsuario) {
  FUsuario_ = prUsuario;
  // Only the name is upper-cased; the password and description are kept as listed. SEC$USERS
  // stores unquoted names in upper case, which is how UsuarioExiste and the DDL find the same
  // user.
  FUsuario_.Username = upperAscii(prUsuario.Username);
  // Clearing first keeps a batch left over by an interrupted run from executing again.
  FListaSQL_.clear();
  // The user batch runs before the grants, so the user exists by the time its grants are added.
  internalCriarUsuario();
  definirPermissoes();
}

void TUsuariosParceirosManager::setPermissoes(std::string_view prUsuario) {
  // Unlike criarUsuario, the name is not upper-cased here.
  FUsuario_.Username = std::string(prUsuario);
  FListaSQL_.clear();
  definirPermissoes();
}

bool TUsuariosParceirosManager::UsuarioExiste(std::string_view prUsuario) {
  FSQLQuery_.Close();
  FSQLQuery_.setSQL("SELECT FIRST 1 SEC$USER_NAME FROM SEC$USERS WHERE SEC$USER_NAME = " +
                    quotedSql(prUsuario));
  FSQLQuery_.openOrRaise();
  const bool existe = !FSQLQuery_.IsEmpty();
  FSQLQuery_.Close();
  return existe;
}

void TUsuariosParceirosManager::internalCriarUsuario() {
  const std::string& nome = FUsuario_.Username;
  bool existe = UsuarioExiste(nome);
  // An existing user whose listed password fails the test log-on is revoked, dropped and
  // recreated. For example, PARC1 with an old password gets REVOKE, DROP and CREATE with the new
  // password. A user whose password works is kept as it is.
  if (existe && !util_.consegueLogarUsuario(nome, FUsuario_.Senha)) {
    AddQuery("REVOKE ALL ON ALL FROM USER " + nome);
    AddQuery("DROP USER " + nome);
    existe = false;
  }
  if (!existe) AddQuery("CREATE USER " + nome + " PASSWORD " + quotedSql(FUsuario_.Senha));
  // The description is rewritten on every run, even for a user that stays.
  AddQuery("COMMENT ON USER " + nome + " IS " + quotedSql(FUsuario_.Descricao));
  ExecutaListaQuery();
}

std::string TUsuariosParceirosManager::getSQLPermissoes(
    std::string_view prPrivilegio, std::string_view prTipoObjeto, std::string_view prTabelaCatalogo,
    std::string_view prCampoNome, std::string_view prCondicaoExtra, std::string_view prUsuario) {
  // `prCondicaoExtra` follows the system-flag test directly, so it must start with AND. For
  // example, ("EXECUTE","PROCEDURE","RDB$PROCEDURES","RDB$PROCEDURE_NAME","","U") gives a block
  // that loops over the non-system procedure names into WITEM and runs 'GRANT EXECUTE ON PROCEDURE
  // '||WITEM||' TO USER U' for each. Names longer than WITEM's 100 characters do not fit.
  std::string sql = " EXECUTE BLOCK AS DECLARE VARIABLE WITEM VARCHAR(100); BEGIN FOR SELECT ";
  sql.append(prCampoNome).append(" FROM ").append(prTabelaCatalogo).append(" WHERE RDB$SYSTEM_FLAG = 0 ");
  sql.append(prCondicaoExtra).append(" INTO :WITEM").append(" DO").append(" BEGIN");
  sql.append(" EXECUTE statement 'GRANT ").append(prPrivilegio).append(" ON ").append(prTipoObjeto);
  sql.append(" '||WITEM||' TO USER ").append(prUsuario).append("';").append(" END").append(" END;");
  return sql;
}

std::vector<std::string> TUsuariosParceirosManager::comandosPermissoes(std::string_view u) {
  const std::string usuario(u);
  // The order is: SELECT on all non-system relations; ALL on persistent TMP tables, on global
  // temporary tables (types 4 and 5) and on TPEDIDOS_BI tables; USAGE on exceptions; ALL on
  // TPARAMETRO and TPARCEIRO; EXECUTE on procedures and functions.
  return {
      getSQLPermissoes("SELECT", "TABLE", "RDB$RELATIONS", "RDB$RELATION_NAME", "", u),
      getSQLPermissoes("ALL", "TABLE", "RDB$RELATIONS", "RDB$RELATION_NAME",
                       " AND RDB$RELATION_TYPE = 0 AND RDB$RELATION_NAME starting with " + quotedSql("TMP"),
                       u),
      getSQLPermissoes("ALL", "TABLE", "RDB$RELATIONS", "RDB$RELATION_NAME",
                       "AND RDB$RELATION_TYPE in (4, 5)", u),
      getSQLPermissoes("ALL", "TABLE", "RDB$RELATIONS", "RDB$RELATION_NAME",
                       "AND RDB$RELATION_NAME starting with " + quotedSql("TPEDIDOS_BI"), u),
      getSQLPermissoes("USAGE", "EXCEPTION", "RDB$EXCEPTIONS", "RDB$EXCEPTION_NAME", "", u),
      "GRANT ALL ON TPARAMETRO TO USER " + usuario,
      "GRANT ALL ON TPARCEIRO TO USER " + usuario,
      getSQLPermissoes("EXECUTE", "PROCEDURE", "RDB$PROCEDURES", "RDB$PROCEDURE_NAME", "", u),
      getSQLPermissoes("EXECUTE", "FUNCTION", "RDB$FUNCTIONS", "RDB$FUNCTION_NAME", "", u),
  };
}

void TUsuariosParceirosManager::definirPermissoes() {
  for (std::string& comando : comandosPermissoes(FUsuario_.Username)) AddQuery(std::move(comando));
  ExecutaListaQuery();
}

void TUsuariosParceirosManager::AddQuery(std::string prComando) {
  // The EXECUTE BLOCKs already end with ';', so only the two plain GRANTs gain one.
  if (!prComando.ends_with(';')) prComando += ';';
  FListaSQL_.push_back(std::move(prComando));
}

void TUsuariosParceirosManager::ExecutaListaQuery() {
  for (const std::string& comando : FListaSQL_) {
    // The stop check sits outside the try, so a stop ends the batch. A failing statement, such as
    // a GRANT on an object it cannot reach, is dropped and the next one runs.
    util_.verificaParada();
    try {
      executaDireto(FSQLQuery_, comando);
    } catch (const std::exception&) {
      // each statement stands alone: the next one runs
    }
  }
  FListaSQL_.clear();
}

// ---------------------------------------------------------------------------
// TUtilZAZozazavezi

TUtilZAZozazavezi::TUtilZAZozazavezi(const AmbienteBI& ambiente, Execucao execucao)
    : ambiente_(ambiente), execucao_(std::move(execucao)) {}

TUtilZAZozazavezi::~TUtilZAZozazavezi() = default;

std::unique_ptr<TSQLQueryZYN> TUtilZAZozazavezi::getSQLQueryProc() {
  // Each query borrows the run's connection, so it must not outlive `execucao_.conexao`.
  return std::make_unique<TSQLQueryZYN>(&execucao_.conexao);
}

void TUtilZAZozazavezi::log(std::string_view texto) const {
  if (ambiente_.log) ambiente_.log(texto);
}

void TUtilZAZozazavezi::verificaParada() const {
  if (execucao_.stop.stop_requested())
    throw EProvisionamentoInterrompido("Provisionamento de BI interrompido.");
}

bool TUtilZAZozazavezi::nomeUsuarioAceito(std::string_view prNome) const {
  // A rejected name is logged and skipped, so it never reaches a CREATE, REVOKE or DROP.
  if (remote_methods::TGeraChavesServidor::identificadorValido(prNome)) return true;
  log("Usuário de BI ignorado, nome inválido: \"" + std::string(prNome) + "\"");
  return false;
}

void TUtilZAZozazavezi::CriaOuRemoveUsrBI(bool prCriar) {
  // The partners are created even when `prCriar` is false (mode 2), and their list decides who
  // stays. Mode 2 therefore keeps and refreshes the partners but drops "integracoes".
  const std::vector<std::string> parceiros = criaUsuariosParceiros();
  if (prCriar) createUsuarioBI(getPwdBIProc());
  removeUsuarioNaoAutorizados(parceiros, prCriar);
}

std::string TUtilZAZozazavezi::internalWebGetSQL(std::string_view prSelect) {
  const RProxy& proxy = execucao_.proxy;
  const TWebGetSql r = WebGetSql(prSelect, proxy.User, proxy.Pass, proxy.Host, proxy.Port, TSiteZYN::ssZYN,
                                 true, ambiente_.http, ambiente_.webSql);
  // An error reply is no list: read as one, it would drop every partner.
  if (!r.Ok) throw Exception("Falha na consulta ao banco web: " + r.Result);
  return r.Result;
}

std::vector<TUsuarioParceiro> TUtilZAZozazavezi::getListaUsuariosParceiros() {
  const std::string lista = internalWebGetSQL(kSelectParceiros);
  WebReplyCache cache;
  std::vector<TUsuarioParceiro> parceiros;
  // Columns 0, 1 and 2 follow kSelectParceiros: user, password, name. A reply with no records
  // gives an empty list, and the cache serves every read of the same reply.
  const int total = WebGetRecordCount(lista);
  for (int i = 0; i < total; ++i) {
    TUsuarioParceiro p;
    p.Username = util_global::WebGetAsString(cache, lista, i, 0);
    p.Senha = util_global::WebGetAsString(cache, lista, i, 1);
    p.Descricao = util_global::WebGetAsString(cache, lista, i, 2);
    parceiros.push_back(std::move(p));
  }
  return parceiros;
}

std::vector<std::string> TUtilZAZozazavezi::criaUsuariosParceiros() {
  const std::vector<TUsuarioParceiro> parceiros = getListaUsuariosParceiros();
  auto query = getSQLQueryProc();
  TUsuariosParceirosManager manager(*this, *query);
  std::vector<std::string> nomes;
  for (const TUsuarioParceiro& parceiro : parceiros) {
    verificaParada();
    // The name is recorded before the validity check, so a rejected partner still counts as
    // authorized in the removal.
    nomes.push_back(parceiro.Username);
    if (nomeUsuarioAceito(parceiro.Username)) manager.criarUsuario(parceiro);
  }
  return nomes;
}

std::string TUtilZAZozazavezi::getPwdBIProc() {
  auto query = getSQLQueryProc();
  query->setSQL("select bdcodigo from tpersonalizacao");
  query->openOrRaise();
  // No row or a null code reads as 0. Without a password source the result is empty, and
  // createUsuarioBI then does nothing.
  const auto codigo = query->IsEmpty() ? 0 : static_cast<int32_t>(query->Fields(0).asInt64().value_or(0));
  query->Close();
  return execucao_.senha != nullptr ? execucao_.senha->getPwdBIProc(codigo, execucao_.proxy) : std::string();
}

bool TUtilZAZozazavezi::consegueLogarUsuario(std::string_view prUsuario, std::string_view prSenha) {
  // The run's own connection stays as it is: the test log-on has one of its
  // own, made from its settings.
  TSQLConnectionZYN teste(ambiente_.databaseLogs);
  // The test copies every setting of the run's connection, so only the user and password differ.
  // Any exception from Open counts as a failed log-on, whatever its cause.
  teste.Params() = execucao_.conexao.Params();
  teste.Params().userName = upperAscii(prUsuario);
  teste.Params().password = std::string(prSenha);
  teste.SetNaoLogar(true);
  try {
    teste.Open();
  } catch (const std::exception&) {
    return false;
  }
  teste.Close();
  return true;
}

void TUtilZAZozazavezi::removeUsuario(std::string_view prUsuario) {
  auto query = getSQLQueryProc();
  try {
    executaDireto(*query, "drop user " + std::string(prUsuario));
  } catch (const std::exception&) {
    // no such user
  }
}

void TUtilZAZozazavezi::createUsuarioBI(const std::string& prSenha) {
  // An empty password skips the integration user and the comment phase.
  if (prSenha.empty()) return;
  const std::string usuario(kIntegracoes);
  auto query = getSQLQueryProc();
  const auto criaUsuario = [&] {
    try {
      executaDireto(*query, "create user " + usuario + " password " + quotedSql(prSenha) + ";");
    } catch (const std::exception&) {
      // the log-on test below tells whether it is there
    }
  };
  const auto conta = [&](std::string_view sql, const std::optional<std::string>& senha) {
    query->Close();
    query->setSQL(sql);
    if (senha) query->ParamByName("SENHA").setString(*senha);
    query->openOrRaise();
    // A null count reads as 0.
    const int64_t n = query->Fields(0).asInt64().value_or(0);
    query->Close();
    return n;
  };

  // The user is created only when no user of that name exists in any letter case.
  if (conta("select count(SEC$USER_NAME) from SEC$USERS where (UPPER(SEC$USER_NAME) = " +
                quotedSql(upperAscii(usuario)) + ")",
            std::nullopt) == 0)
    criaUsuario();
  const bool logou = consegueLogarUsuario(usuario, prSenha);
  // The password travels as a parameter, so it never stands in a logged
  // statement.
  if (conta("select count(bdcodigo) existe from tpersonalizacao where bdsbi = :SENHA", prSenha) == 0 ||
      !logou) {
    removeUsuario(usuario);
    criaUsuario();
  }
  query->Close();
  // Without a WHERE clause the password goes into every tpersonalizacao row, so the next run's
  // count sees it.
  query->setSQL("update tpersonalizacao set bdsbi = :SENHA");
  query->ParamByName("SENHA").setString(prSenha);
  query->ExecSQL();

  try {
    log("TUtilZAZozazavezi.aplicaPermissoesTabelasDaWeb");
    aplicaPermissoesTabelasDaWeb();
    log("TUtilZAZozazavezi.aplicaDescricaoCamposDaWeb");
    aplicaDescricaoCamposDaWeb();
  } catch (...) {
    // The catalogue cache is dropped on both paths, so the next run reads the catalogue afresh.
    catalogo_.reset();
    throw;
  }
  catalogo_.reset();
}

void TUtilZAZozazavezi::removeUsuarioNaoAutorizados(const std::vector<std::string>& prAutorizados,
                                                    bool prManterIntegracao) {
  std::vector<std::string> autorizados = prAutorizados;
  // For example, with `prAutorizados` {"parc1"} and `prManterIntegracao` true, the select excludes
  // PARC1, SYSDBA, PUBLIC and INTEGRACOES.
  autorizados.emplace_back("sysdba");
  autorizados.emplace_back("PUBLIC");
  if (prManterIntegracao) autorizados.emplace_back(kIntegracoes);
  std::vector<std::string> condicoes;
  for (const std::string& nome : autorizados)
    condicoes.push_back("(UPPER(SEC$USER_NAME) <> " + quotedSql(upperAscii(nome)) + ")");
  const std::string select = "select SEC$USER_NAME from SEC$USERS where " + join(condicoes, " AND ");

  // The security database serves every database of the server: of the
  // users the select finds, only the maker's own go.
  const std::string prefixo(trim(execucao_.prefixoUsuarios));
  const auto doFabricante = [&](const std::string& nome) {
    return (!prManterIntegracao && equalsIgnoreCase(nome, kIntegracoes)) ||
           (!prefixo.empty() && startsWithIgnoreCase(nome, prefixo));
  };
  const auto aRemover = [&] {
    // The select runs again for each pass, so the drop pass sees the users as they stand after the
    // revokes. Names are trimmed before they are compared.
    auto query = getSQLQueryProc();
    query->setSQL(select);
    query->openOrRaise();
    std::vector<std::string> nomes;
    for (; !query->Eof(); query->Next()) {
      std::string nome(trim(query->Fields(0).asString().value_or("")));
      if (doFabricante(nome) && nomeUsuarioAceito(nome)) nomes.push_back(std::move(nome));
    }
    query->Close();
    return nomes;
  };
  const auto executaCada = [&](const std::vector<std::string>& nomes, std::string_view comando) {
    for (const std::string& nome : nomes) {
      verificaParada();
      // Each statement gets its own query. A failure is dropped and the next user follows.
      auto query = getSQLQueryProc();
      try {
        executaDireto(*query, std::string(comando) + nome + ";");
      } catch (const std::exception&) {
        // the next user follows
      }
    }
  };
  // Every user's grants are revoked before any user is dropped.
  executaCada(aRemover(), "REVOKE ALL ON ALL FROM ");
  executaCada(aRemover(), "drop user ");
}

// ---------------------------------------------------------------------------
// TPersonalizacaoAutomatica

class TPersonalizacaoAutomatica::Thread final : public platform::WorkerThread {
 public:
  Thread(TPersonalizacaoAutomatica& dono, bool criar, std::string banco)
      : dono_(dono), criar_(criar), banco_(std::move(banco)) {}
  std::string className() const override { return "TPersonalizacaoAutomatica"; }

 protected:
  // The owner's destructor waits for this, because the thread holds a reference to its owner.
  void execute(std::stop_token stop) override { dono_.executa(criar_, banco_, stop); }

 private:
  TPersonalizacaoAutomatica& dono_;
  bool criar_;
  std::string banco_;
};

TPersonalizacaoAutomatica::TPersonalizacaoAutomatica(AmbienteBI ambiente, std::unique_ptr<FonteSenhaBI> senha)
    : ambiente_(std::move(ambiente)), senha_(std::move(senha)) {}

TPersonalizacaoAutomatica::~TPersonalizacaoAutomatica() {
  std::shared_ptr<platform::WorkerThread> thread;
  {
    std::lock_guard lock(mutex_);
    thread = thread_;
  }
  // The pointer is copied under the lock and the wait happens outside it. The loop polls every 10
  // ms and stops when the thread finishes or the registry's bound passes.
  if (!thread || !thread->started()) return;
  thread->terminate();
  const auto limite = std::chrono::steady_clock::now() + platform::ThreadRegistry::kEsperaLiberar;
  while (!thread->finished() && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string TPersonalizacaoAutomatica::bancoBI() const {
  std::string banco(trim(ambiente_.config.read(settings::kBiBanco)));
  if (banco.empty()) banco = ambiente_.fabrica.getDataBaseName().DatabaseName;
  // For example, "srv/3050:C:\dados\base.fdb" names server "srv" and is kept, while a bare path
  // names no server and gives the empty text that refuses the run.
  return fb::splitDatabaseName(banco).server.empty() ? std::string() : banco;
}

void TPersonalizacaoAutomatica::iniciaConformeConfiguracao() {
  try {
    const int32_t modo = ambiente_.config.read(settings::kBiProvisionamento);
    if (modo == 1 || modo == 2) internalCriaUsuarioBINaPersonalizacaoAutomatica(modo == 1);
  } catch (const std::exception& e) {
    // The server serves without it; the next start tries again.
    if (ambiente_.log) ambiente_.log(std::string(kMensagemNaoIniciado) + e.what());
  }
}

std::shared_ptr<platform::WorkerThread>
TPersonalizacaoAutomatica::internalCriaUsuarioBINaPersonalizacaoAutomatica(bool prCriar) {
  std::string banco = bancoBI();
  if (banco.empty()) {
    if (ambiente_.log) ambiente_.log(kMensagemEmbutido);
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  // A run still going gives no thread and no log line. A thread made but never started does not
  // block a new run.
  if (thread_ && thread_->started() && !thread_->finished()) return nullptr;
  thread_ = std::make_shared<Thread>(*this, prCriar, std::move(banco));
  // The thread is registered before it starts, so the registry knows of it from the first moment.
  ambiente_.threads.adicionarThread(thread_);
  thread_->start();
  return thread_;
}

void TPersonalizacaoAutomatica::executa(bool prCriar, const std::string& banco, std::stop_token stop) {
  try {
    // If the mark cannot be set, nothing runs and the mark is left untouched.
    ambiente_.settings.SetEmProcessoBI(true);
  } catch (const std::exception&) {
    return;  // the mark cannot be set: no run
  }
  try {
    TSQLConnectionZYN conexao(ambiente_.databaseLogs);
    ambiente_.fabrica.ConnectDB(conexao, false, false, banco);
    // The stop ends a statement still running rather than wait for it.
    std::stop_callback cancela(stop, [&conexao] { conexao.cancelaOperacao(); });
    TUtilZAZozazavezi util(
        ambiente_, {conexao, senha_.get(), CriaConexaoHTTP(ambiente_.http, true, conexao)->ProxyParams,
                    ambiente_.config.read(settings::kBiPrefixoUsuarios), stop});
    util.CriaOuRemoveUsrBI(prCriar);
  } catch (const std::exception&) {
    // The run ends here; what it changed so far stays.
  }
  try {
    // The mark is cleared even after a failed or stopped run.
    ambiente_.settings.SetEmProcessoBI(false);
  } catch (const std::exception&) {
  }
}

}  // namespace zyn::gov_portals
