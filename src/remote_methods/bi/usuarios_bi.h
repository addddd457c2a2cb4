#pragma once
// Database users for outside BI and integration tools, kept in the security
// database of the Firebird server those tools use: the integration user
// "integracoes" (its password from the maker's service) and one user per
// partner the maker lists, each with a fixed set of grants, and the maker's
// descriptions of the integration objects written as the database's own
// comments.
//
// Only the maker's users are touched: the security database serves every
// database of the server, so the listed partners, "integracoes" and, in the
// removal, the users whose names start with [BI] PREFIXO_USUARIOS are the
// only ones created, revoked or dropped. Names reach DDL only as plain
// identifiers, and a comment only names objects the catalogue holds.
//
// Settings, [BI] of ServidorZYN.ini: PROVISIONAMENTO (0 never, the default;
// 1 create; 2 remove; one run after the start-up listens), BANCO (the
// database as "host/port:path"; default the server's own connection when it
// names a server) and PREFIXO_USUARIOS (no default). The connection logs in
// as SYSDBA with the secret FIREBIRD_SYSDBA_PASSWORD. The embedded engine
// checks no password, so a database it opens gets no users: the run is
// refused with one log line.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/http_client.h"
#include "common/text/datetime.h"

namespace zyn {
class DatabaseLogs;
class ServerConfig;
class TGravaLogArquivoTXT;
class TSettings;
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TUtilitarioServidorZYN_ServidorInterface_Update;
struct WebSqlSettings;
namespace platform {
class ThreadRegistry;
class WorkerThread;
}  // namespace platform
}  // namespace zyn

namespace zyn::gov_portals {

// The integration user's password at the maker's service. The vendor
// services register theirs at start-up (this library sits below them).
class FonteSenhaBI {
 public:
  virtual ~FonteSenhaBI() = default;
  // The password for the installation; empty when the service fails or
  // answers without a text "senha". Raises nothing.
  virtual std::string getPwdBIProc(int32_t codigoInstalacao, const RProxy& proxy) = 0;
};

struct TUsuarioParceiro {
  std::string Username;
  std::string Senha;
  std::string Descricao;
};

// What the provisioning runs with; the start-up fills it.
struct AmbienteBI {
  // The connection settings and ConnectDB (SYSDBA, the engine's secret).
  TUtilitarioServidorZYN_ServidorInterface_Update& fabrica;
  ServerConfig& config;  // [BI]
  platform::ThreadRegistry& threads;
  HttpClient& http;  // the web-SQL queries
  const WebSqlSettings& webSql;
  TSettings& settings;  // EmProcessoBI of update.unx
  Sleeper& sleeper;
  // The run's text log ("GerenciadorZYN", see logGerenciadorZYN).
  std::function<void(std::string_view)> log;
  DatabaseLogs* databaseLogs = nullptr;
};

// Entries with the thread id and the time stamp in the running process's
// "GerenciadorZYN" log of the default folder, kept 7 days.
std::function<void(std::string_view)> logGerenciadorZYN(TGravaLogArquivoTXT& textLog);

class TUtilZAZozazavezi;

// Creates one user with its grants, on the run's query.
class TUsuariosParceirosManager {
 public:
  TUsuariosParceirosManager(TUtilZAZozazavezi& util, TSQLQueryZYN& query) : util_(util), FSQLQuery_(query) {}

  void criarUsuario(const TUsuarioParceiro& prUsuario);
  // The grants of the table below for the user named as it stands.
  void setPermissoes(std::string_view prUsuario);
  bool UsuarioExiste(std::string_view prUsuario);

  // The EXECUTE BLOCK that grants `privilegio` on every object of the
  // catalogue table that is not a system object.
  static std::string getSQLPermissoes(std::string_view prPrivilegio, std::string_view prTipoObjeto,
                                      std::string_view prTabelaCatalogo, std::string_view prCampoNome,
                                      std::string_view prCondicaoExtra, std::string_view prUsuario);
  // The nine grant statements, in order.
  static std::vector<std::string> comandosPermissoes(std::string_view prUsuario);

 private:
  void internalCriarUsuario();
  void definirPermissoes();
  void AddQuery(std::string prComando);
  void ExecutaListaQuery();

  TUtilZAZozazavezi& util_;
  TSQLQueryZYN& FSQLQuery_;
  std::vector<std::string> FListaSQL_;
  TUsuarioParceiro FUsuario_;
};

// One provisioning on the calling thread, over the run's own connection.
class TUtilZAZozazavezi {
 public:
  static constexpr std::string_view kIntegracoes = "integracoes";
  static constexpr std::string_view kSelectParceiros =
      "SELECT usuarioNivra,  senhaNivra,  nome  FROM parceiro WHERE integraBIParceiros <> 0";
  static constexpr std::string_view kSelectTabelas =
      "select BDRELATION_NAME, BDSELECT, BDUPDATE, BDINSERT, BDDELETE, BDCOMENTARIO, BDEXEMPLOSQL, "
      "BDDESCRICAOTELA FROM ws_tabelas_integracao_nivra";
  static constexpr std::string_view kSelectCampos =
      "select BDRELATION_NAME, BDFIELD_NAME, BDCOMENTARIO FROM ws_campos_tabelas_integracao_nivra";
  // A failing update of TDESC_TABLE_BANCO is tried again this many times,
  // this far apart, then logged and left.
  static constexpr int kNovasTentativas = 5;
  static constexpr std::chrono::milliseconds kIntervaloTentativas{1000};

  struct Execucao {
    TSQLConnectionZYN& conexao;  // SYSDBA on the BI database
    FonteSenhaBI* senha = nullptr;
    RProxy proxy;                 // empty host: none
    std::string prefixoUsuarios;  // [BI] PREFIXO_USUARIOS
    std::stop_token stop;
  };

  TUtilZAZozazavezi(const AmbienteBI& ambiente, Execucao execucao);
  ~TUtilZAZozazavezi();
  TUtilZAZozazavezi(const TUtilZAZozazavezi&) = delete;
  TUtilZAZozazavezi& operator=(const TUtilZAZozazavezi&) = delete;

  void CriaOuRemoveUsrBI(bool prCriar);
  // The partners' names as the maker gave them.
  std::vector<std::string> criaUsuariosParceiros();
  std::vector<TUsuarioParceiro> getListaUsuariosParceiros();
  void createUsuarioBI(const std::string& prSenha);
  // On a connection of its own, opened and closed here.
  bool consegueLogarUsuario(std::string_view prUsuario, std::string_view prSenha);
  void removeUsuario(std::string_view prUsuario);
  void removeUsuarioNaoAutorizados(const std::vector<std::string>& prAutorizados, bool prManterIntegracao);
  // The reply of the maker's web database; a failed request or an "ERRO"
  // reply raises.
  std::string internalWebGetSQL(std::string_view prSelect);
  std::string getPwdBIProc();

  // The comment phase.
  void aplicaPermissoesTabelasDaWeb();
  void aplicaDescricaoCamposDaWeb();
  void setDescricaoTabela(std::string_view prNome, std::string_view prComentario);
  void setDescricaoCampo(TSQLQueryZYN& prQuery, std::string_view prObjeto, std::string_view prCampo,
                         std::string_view prComentario);
  void setExemploSQLeDescricaoTela(std::string_view prTabela, std::string_view prExemploSQL,
                                   std::string_view prDescricaoTela);
  bool isSP(std::string_view prNome);
  bool isView(std::string_view prNome);

  // A new query on the run's connection.
  std::unique_ptr<TSQLQueryZYN> getSQLQueryProc();
  void log(std::string_view texto) const;
  // Raises when the run was asked to end.
  void verificaParada() const;
  // A user name that may reach DDL; logs the others.
  bool nomeUsuarioAceito(std::string_view prNome) const;

 private:
  // Names of the catalogue, upper case, each set read once per run.
  struct Catalogo {
    std::optional<std::set<std::string>> procedures;
    std::optional<std::set<std::string>> views;
    std::optional<std::set<std::string>> relacoes;
    std::optional<std::set<std::string>> colunas;     // "RELATION.FIELD"
    std::optional<std::set<std::string>> parametros;  // "PROCEDURE.PARAMETER"
  };
  Catalogo& catalogo();
  const std::set<std::string>& nomesCatalogo(std::optional<std::set<std::string>>& cache,
                                             std::string_view sql);
  bool existeNoCatalogo(std::optional<std::set<std::string>>& cache, std::string_view sql,
                        std::string_view nome);

  const AmbienteBI& ambiente_;
  Execucao execucao_;
  std::unique_ptr<Catalogo> catalogo_;  // made on first use, dropped when createUsuarioBI ends
};

// Starts the provisionings: one run at a time, on a registered thread.
class TPersonalizacaoAutomatica {
 public:
  static constexpr std::string_view kMensagemEmbutido =
      "Usuários de BI não provisionados: o banco de dados não está em um servidor Firebird "
      "([BI] BANCO), e o motor embutido não confere senhas.";
  static constexpr std::string_view kMensagemNaoIniciado = "Provisionamento de usuários de BI não iniciado: ";

  TPersonalizacaoAutomatica(AmbienteBI ambiente, std::unique_ptr<FonteSenhaBI> senha);
  // Asks a run still going to end and waits for it within the registry's
  // bound.
  ~TPersonalizacaoAutomatica();
  TPersonalizacaoAutomatica(const TPersonalizacaoAutomatica&) = delete;
  TPersonalizacaoAutomatica& operator=(const TPersonalizacaoAutomatica&) = delete;

  // [BI] PROVISIONAMENTO 1 creates, 2 removes, anything else does nothing.
  // Never raises: a setting that cannot be read or a run that cannot start
  // is one log line.
  void iniciaConformeConfiguracao();
  // Starts a run and returns at once with its thread; none when a run is
  // going or the database is not on a server (one log line).
  std::shared_ptr<platform::WorkerThread> internalCriaUsuarioBINaPersonalizacaoAutomatica(bool prCriar);
  // [BI] BANCO, else the server's connection; empty when it names no server.
  std::string bancoBI() const;

 private:
  class Thread;
  void executa(bool prCriar, const std::string& banco, std::stop_token stop);

  AmbienteBI ambiente_;
  std::unique_ptr<FonteSenhaBI> senha_;
  std::mutex mutex_;
  std::shared_ptr<platform::WorkerThread> thread_;  // the last run, under mutex_
};

}  // namespace zyn::gov_portals
