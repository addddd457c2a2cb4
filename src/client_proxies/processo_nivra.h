#pragma once
// The context of module code running unattended in a process of its own (a
// console worker, a service): the run's parameters, the link to this
// application server and the link to the push server, and the reports of
// the run (plan status, inconsistencies, messages) turned into remote calls
// on those links.
//
// A registry (ClientesConectados) maps the current caller to its context:
// the session number of the call running on the thread, else the session
// of a synchronized worker (IDSessionSynchronizedThread), else the thread's
// kernel id. Code that would show a message asks IsServiceNivra first. This
// server's start-up makes the registry and leaves it empty; hosts that run
// module code register their contexts in it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client_proxies/datasnap_connection.h"
#include "common/text/json_helper.h"
#include "common/text/types_unificado.h"

namespace zyn {
class InstallationLayout;
class InstallationPaths;
class SecretsFile;
class ServerConfig;
class TControleNomeSistema;
}  // namespace zyn

namespace zyn::proxies {

class TProcessoNivra;

// The registry of contexts, one per key. Its own lock is a leaf.
class ClientesConectados {
 public:
  // The session number of the remote call running on this thread; 0
  // outside a call. The start-up gives the server host's; none means 0.
  using NumeroSessaoAtual = std::function<int32_t()>;

  explicit ClientesConectados(NumeroSessaoAtual numeroSessao = {}) : numeroSessao_(std::move(numeroSessao)) {}

  int32_t numeroSessaoAtual() const { return numeroSessao_ ? numeroSessao_() : 0; }
  // The current caller's key: the session number, else
  // IDSessionSynchronizedThread, else the thread's kernel id.
  int32_t chaveAtual() const;

  // Registers the context under the key, replacing one there.
  void registrar(int32_t chave, std::shared_ptr<TProcessoNivra> contexto);
  void retirar(int32_t chave);
  std::shared_ptr<TProcessoNivra> find(int32_t chave) const;

  // The session of a synchronized worker thread; 0 for none.
  std::atomic<int32_t> IDSessionSynchronizedThread{0};

 private:
  NumeroSessaoAtual numeroSessao_;
  mutable std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<TProcessoNivra>> contextos_;
};

// A remote dataset provider connection: the server class whose providers
// it reaches (docs/protocol.md, section 9) over the context's server link.
struct TDSProviderConnection {
  std::string ServerClassName;
  DataSnapConnection* SQLConnection = nullptr;
};

// What a context takes from its host. The machine's name and address are
// seams tests can empty.
struct DependenciasProcessoNivra {
  ClientesConectados& clientes;
  const InstallationLayout& layout;  // the base and modules folders
  const InstallationPaths& paths;    // QUELT_INI, QUELT_SQL
  ServerConfig& config;              // [PUSH] PORT
  const SecretsFile& secrets;        // SERVICONIVRA_CHAVE, the siblings' identity
  const TControleNomeSistema& nomes;
  std::function<std::string()> nomeComputador;  // none: the host name
  std::function<std::string()> enderecoIp;      // none: the machine's address
};

class TProcessoNivra {
 public:
  // The run's parameters as "name=value" lines (names ignore letter case).
  using ListaParametros = std::vector<std::string>;

  static constexpr std::string_view kUsuarioServico = "ServicoNIVRA";
  // The clear-text key of the ServicoNIVRA user, which the server checks as
  // AccessKey.ServicoNIVRA.
  static constexpr std::string_view kSecretChaveServicoNivra = "SERVICONIVRA_CHAVE";
  static constexpr std::string_view kArquivoPush = "ServerConfigurationPushZYN.con";
  static constexpr std::string_view kArquivoConfiguracao = "ServerConfiguration.con";
  static constexpr std::string_view kMensagemConcluidoComInconsistencia =
      "Processo realizado com inconsistência.";
  static constexpr std::string_view kPrefixoInconsistencia = "Processo realizado com inconsistência...";

  // The parameter objects are borrowed: they stay the caller's and must
  // outlive the context (none: no parameters).
  TProcessoNivra(const DependenciasProcessoNivra& deps, ListaParametros* parametros);
  TProcessoNivra(const DependenciasProcessoNivra& deps, zyn::JsonValue* parametrosJSON);
  // Closes both links, ignoring any error.
  ~TProcessoNivra();
  TProcessoNivra(const TProcessoNivra&) = delete;
  TProcessoNivra& operator=(const TProcessoNivra&) = delete;

  // The registry's side, for the current caller.
  static std::shared_ptr<TProcessoNivra> Get(const ClientesConectados& clientes);
  static bool IsServiceNivra(const ClientesConectados& clientes);
  static bool DispararInformativo(const ClientesConectados& clientes);
  static bool DispararAtencao(const ClientesConectados& clientes);
  static bool DispararErro(const ClientesConectados& clientes);
  static void SetDisparoInconsistencias(const ClientesConectados& clientes, bool informativo, bool atencao,
                                        bool erro);
  // To the push process when the context has one, else to the server's log
  // as a Windows-log message. Nothing without a context.
  static void AdicionarMensagemServiceNivra(const ClientesConectados& clientes, const std::string& mensagem);
  static void AdicionarMensagemLogServidor(const ClientesConectados& clientes, const std::string& mensagem);
  // A new, configured, closed push link. Raises the file error when
  // ServerConfigurationPushZYN.con gives no host and ServerConfiguration.con
  // is missing.
  static std::unique_ptr<DataSnapConnection> ConfigurarConexaoPush(const DependenciasProcessoNivra& deps);

  // Never raises: 0 for anything it cannot read.
  int32_t GetParametroInt(std::string_view nome) const;
  // These read and write only while the current caller has a registered
  // context; otherwise "" / false, and the setters change nothing.
  std::string GetParametroStr(std::string_view nome) const;
  bool GetParametroBool(std::string_view nome) const;
  void setParametroStr(std::string_view nome, std::string_view valor);
  void setParametroInt(std::string_view nome, int32_t valor);
  void setParametroBool(std::string_view nome, bool valor);
  void setParametrosJSON(zyn::JsonValue* parametros) { FParametrosJSON = parametros; }

  // Opens the server link from the modules folder's ServerConfiguration.con
  // (Host, Port) as the ServicoNIVRA user and configures the push link. The
  // file is read as readServerConfigurationHost reads it: one past its
  // bound is removed and raises EArquivoGrandeDemais, as a missing one
  // raises EFOpenError.
  void IniciaConexao();
  // Configures only the push link.
  void IniciaConexaoConsole();

  // The provider connection of the server class (letter case counts), made
  // on first request and owned by the context.
  TDSProviderConnection& GetProvider(const std::string& nomeClasseServidor);

  // Reports a plan's status: "concluded" after an inconsistency, or any
  // status while MensagemInconsistencia holds text, becomes status 11 with
  // the inconsistency message.
  void AlterarStatusProcesso(int32_t empresa, int32_t codAgendamento, int32_t codPlano,
                             int32_t ordemAgendamento, std::string mensagem,
                             TStatusProcessoListaQuelt status);
  // Records "INSERT INTO <table>(<fields>) VALUES (<values>);" on the server;
  // the values are SQL literals as the caller wrote them.
  void AddInconsistenciaQuelt(const std::string& tabela, const std::vector<std::string>& campos,
                              const std::vector<std::string>& valores);
  // A blank message sends nothing.
  void AddMensagemLogServidor(const std::string& mensagem);
  void AddMensagemLogWindows(const std::string& mensagem);
  // Adds the message to the push process (nothing without one).
  void AddMensagemPush(const std::string& mensagem);

  void CloseConnection() noexcept;
  void CloseConnectionPush() noexcept;

  int32_t CodigoSessao() const { return FCodigoSessao; }
  DataSnapConnection* ConexaoServidor() const { return FConexaoServidor.get(); }
  DataSnapConnection* ConexaoPush() const { return FConexaoPush.get(); }
  void setConexaoPush(std::unique_ptr<DataSnapConnection> conexao) { FConexaoPush = std::move(conexao); }
  int32_t CodigoProcessoPush() const { return GetParametroInt("cod_push"); }
  int32_t CodigoProcessoQuelt() const { return GetParametroInt("cod_quelt"); }
  // Through the push server; tsNenhum and "" without a push process, whose
  // writes change nothing.
  TStatusProcessoLista StatusProcessoPush();
  void setStatusProcessoPush(TStatusProcessoLista status);
  std::string MensagemProcessoPush();
  void setMensagemProcessoPush(const std::string& mensagem);
  TStatusProcessoListaQuelt StatusProcessoQuelt() const { return FStatusProcessoQuelt; }
  void setStatusProcessoQuelt(TStatusProcessoListaQuelt status) { FStatusProcessoQuelt = status; }
  const std::string& MensagemInconsistencia() const { return FMensagemInconsistencia; }
  void setMensagemInconsistencia(std::string mensagem) { FMensagemInconsistencia = std::move(mensagem); }
  zyn::JsonValue& RetornoServidor() { return FRetornoServidor; }

 private:
  TProcessoNivra(const DependenciasProcessoNivra& deps, ListaParametros* parametros, zyn::JsonValue* json);
  bool registrado() const { return Get(deps_.clientes) != nullptr; }
  void defineParametro(std::string_view nome, std::string_view texto, zyn::JsonValue valorJSON);
  // Opens the push link around one call of the push proxy.
  template <class F>
  auto naConexaoPush(F&& chamada);

  DependenciasProcessoNivra deps_;
  std::unique_ptr<DataSnapConnection> FConexaoServidor;
  std::unique_ptr<DataSnapConnection> FConexaoPush;
  int32_t FCodigoSessao = 0;
  ListaParametros* FParametros = nullptr;
  zyn::JsonValue* FParametrosJSON = nullptr;
  std::vector<std::unique_ptr<TDSProviderConnection>> FProviders;
  TStatusProcessoListaQuelt FStatusProcessoQuelt = TStatusProcessoListaQuelt::tspNenhum;
  std::string FMensagemInconsistencia;
  zyn::JsonValue FRetornoServidor = zyn::JsonValue::object();
};

}  // namespace zyn::proxies
