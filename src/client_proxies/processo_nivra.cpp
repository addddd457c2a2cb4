/*
 * Keeps the context of module code that runs unattended, and the registry that finds the context
 * for the current caller. ClientesConectados maps a key to a shared context under its own mutex.
 * The static TProcessoNivra methods look up that key and forward to the context, or do nothing
 * when none is registered. Parameters live in borrowed "name=value" lines or in a borrowed JSON
 * object, and the lines take precedence when both are set. IniciaConexao opens the server link.
 * Reports become TZYNMetodosClient calls on that link, while each push call opens the push link
 * for that one call and closes it afterwards.
 */
#include "client_proxies/processo_nivra.h"

#include <cmath>
#include <exception>

#include "client_proxies/ds_admin_client.h"
#include "client_proxies/gerenciador_zyn.h"
#include "client_proxies/metodos_push_zyn_client.h"
#include "client_proxies/proxy_tabela.h"
#include "client_proxies/zyn_metodos_client.h"
#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/core/scope_exit.h"
#include "common/files/bounded_read.h"
#include "common/files/file_stream.h"
#include "common/files/file_system.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "platform/current_process.h"
#include "platform/windows_functions.h"
#include "remote_methods/product_names.h"

namespace zyn::proxies {

namespace {

namespace fs = std::filesystem;

// The value of the first "name=value" line whose name matches, letter case
// aside; none when no line has the name.
std::optional<std::string> valorDaLista(const std::vector<std::string>& linhas, std::string_view nome) {
  // The first line whose whole text before its first '=' matches wins, so
  // {"cod_push=7","COD_PUSH=9"} gives "7". "a=b=c" gives "b=c". A line "Host = x" does not match
  // "Host", because its name keeps the blank.
  for (const std::string& linha : linhas) {
    const size_t igual = linha.find('=');
    if (igual != std::string::npos && equalsIgnoreCase(std::string_view(linha).substr(0, igual), nome))
      return linha.substr(igual + 1);
  }
  return std::nullopt;
}

std::vector<std::string> linhasDoArquivo(const fs::path& arquivo) {
  std::vector<std::string> linhas;
  TStringListHelper::loadFromFile_Compartilhado(linhas, arquivo, TextEncoding::kAnsi);
  return linhas;
}

// Blanks around the digits are accepted, so " 42 " gives 42. Any text that parseWholeInteger
// rejects with an exception, such as "4x", gives 0 instead of raising.
int32_t inteiroOuZero(std::string_view texto) {
  try {
    return parseWholeInteger<int32_t>(texto, IntegerBlanks::Around);
  } catch (const std::exception&) {
    return 0;
  }
}

// The machine's facts the links present; the seams empty them in tests.
std::string nomeComputador(const DependenciasProcessoNivra& deps) {
  std::string nome = deps.nomeComputador ? deps.nomeComputador() : platform::getPCname();
  // A Windows computer name has at most 15 characters.
  if (nome.size() > 15) nome.resize(15);
  return trim(nome).empty() ? std::string("DEFAULT") : nome;
}

std::string nomeExecutavel() { return platform::executablePath().filename().string(); }

// Both the server link and the push link start from these two settings.
DataSnapParams parametrosBase() {
  DataSnapParams p;
  p.connectionName = "DataSnapCONNECTION";
  p.driverName = std::string(DataSnapParams::kDriverDataSnap);
  return p;
}

}  // namespace

// A value of 0 means "none" at each step. Outside a remote call, with no synchronized worker set,
// the key is the thread's kernel id.
int32_t ClientesConectados::chaveAtual() const {
  if (const int32_t sessao = numeroSessaoAtual(); sessao != 0) return sessao;
  if (const int32_t sincronizada = IDSessionSynchronizedThread.load(); sincronizada != 0) return sincronizada;
  return static_cast<int32_t>(platform::currentThreadId());
}

void ClientesConectados::registrar(int32_t chave, std::shared_ptr<TProcessoNivra> contexto) {
  std::lock_guard lock(mutex_);
  contextos_[chave] = std::move(contexto);
}

void ClientesConectados::retirar(int32_t chave) {
  // Declared before the lock so it is destroyed after the lock is released. The context's
  // destructor closes its links, and that must not run under the registry's leaf lock.
  std::shared_ptr<TProcessoNivra> saindo;  // destroyed after the lock is left
  std::lock_guard lock(mutex_);
  if (auto it = contextos_.find(chave); it != contextos_.end()) {
    saindo = std::move(it->second);
    contextos_.erase(it);
  }
}

// The caller gets its own reference, so the context stays alive even if another thread removes it
// from the registry.
std::shared_ptr<TProcessoNivra> ClientesConectados::find(int32_t chave) const {
  std::lock_guard lock(mutex_);
  auto it = contextos_.find(chave);
  return it == contextos_.end() ? nullptr : it->second;
}

TProcessoNivra::TProcessoNivra(const DependenciasProcessoNivra& deps, ListaParametros* parametros,
                               zyn::JsonValue* json)
    : deps_(deps), FParametros(parametros), FParametrosJSON(json) {
  // Unlike chaveAtual, this skips IDSessionSynchronizedThread: outside a call the code is the
  // constructing thread's id.
  const int32_t sessao = deps_.clientes.numeroSessaoAtual();
  FCodigoSessao = sessao != 0 ? sessao : static_cast<int32_t>(platform::currentThreadId());
}

TProcessoNivra::TProcessoNivra(const DependenciasProcessoNivra& deps, ListaParametros* parametros)
    : TProcessoNivra(deps, parametros, nullptr) {}

TProcessoNivra::TProcessoNivra(const DependenciasProcessoNivra& deps, zyn::JsonValue* parametrosJSON)
    : TProcessoNivra(deps, nullptr, parametrosJSON) {}

TProcessoNivra::~TProcessoNivra() {
  CloseConnection();
  CloseConnectionPush();
}

// Looks up by the current caller's key, not by this context's FCodigoSessao. A context queried
// from a thread it is not registered under is not found.
std::shared_ptr<TProcessoNivra> TProcessoNivra::Get(const ClientesConectados& clientes) {
  return clientes.find(clientes.chaveAtual());
}

bool TProcessoNivra::IsServiceNivra(const ClientesConectados& clientes) { return Get(clientes) != nullptr; }

bool TProcessoNivra::DispararInformativo(const ClientesConectados& clientes) {
  auto contexto = Get(clientes);
  return contexto && contexto->GetParametroBool("disparar_informativo");
}

bool TProcessoNivra::DispararAtencao(const ClientesConectados& clientes) {
  auto contexto = Get(clientes);
  return contexto && contexto->GetParametroBool("disparar_atencao");
}

bool TProcessoNivra::DispararErro(const ClientesConectados& clientes) {
  auto contexto = Get(clientes);
  return contexto && contexto->GetParametroBool("disparar_erro");
}

void TProcessoNivra::SetDisparoInconsistencias(const ClientesConectados& clientes, bool informativo,
                                               bool atencao, bool erro) {
  auto contexto = Get(clientes);
  if (!contexto) return;
  contexto->setParametroBool("disparar_informativo", informativo);
  contexto->setParametroBool("disparar_atencao", atencao);
  contexto->setParametroBool("disparar_erro", erro);
}

void TProcessoNivra::AdicionarMensagemServiceNivra(const ClientesConectados& clientes,
                                                   const std::string& mensagem) {
  auto contexto = Get(clientes);
  if (!contexto) return;
  // CodigoProcessoPush reads "cod_push". A missing, zero, negative or unreadable value sends the
  // message to the Windows-log path.
  if (contexto->CodigoProcessoPush() <= 0)
    contexto->AddMensagemLogWindows(mensagem);
  else
    contexto->AddMensagemPush(mensagem);
}

void TProcessoNivra::AdicionarMensagemLogServidor(const ClientesConectados& clientes,
                                                  const std::string& mensagem) {
  if (auto contexto = Get(clientes)) contexto->AddMensagemLogServidor(mensagem);
}

// Unlike the string and boolean getters, this one reads even when no context is registered.
int32_t TProcessoNivra::GetParametroInt(std::string_view nome) const {
  try {
    if (FParametros != nullptr) return inteiroOuZero(valorDaLista(*FParametros, nome).value_or(""));
    if (FParametrosJSON == nullptr) return 0;
    if (const auto inteiro = zyn::jsonIntFromText(*FParametrosJSON, nome)) return *inteiro;
    // A number written with a fraction or an exponent: its integral part.
    const zyn::JsonValue* valor = FParametrosJSON->find(nome);
    if (valor == nullptr || !valor->isNumber()) return 0;
    const double numero = std::stod(valor->text());
    // The bound keeps the cast defined, so 1e10 or NaN gives 0. The cast truncates toward zero:
    // 3.9 gives 3 and -3.9 gives -3.
    if (!std::isfinite(numero) || std::fabs(numero) > 2147483647.0) return 0;
    return static_cast<int32_t>(numero);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string TProcessoNivra::GetParametroStr(std::string_view nome) const {
  if (!registrado()) return {};
  if (FParametros != nullptr) return valorDaLista(*FParametros, nome).value_or("");
  if (FParametrosJSON == nullptr) return {};
  if (auto texto = zyn::jsonText(*FParametrosJSON, nome)) return std::move(*texto);
  // A JSON string is returned as is, and a boolean is spelled "true" or "false". Numbers and other
  // kinds give "".
  if (const auto booleano = zyn::jsonBool(*FParametrosJSON, nome)) return *booleano ? "true" : "false";
  return {};
}

bool TProcessoNivra::GetParametroBool(std::string_view nome) const {
  if (!registrado()) return false;
  if (FParametros != nullptr) {
    const std::string valor = valorDaLista(*FParametros, nome).value_or("");
    // Only the first character counts. "True", "t" and "tx" read as true; "1" or "yes" read as
    // false.
    return !valor.empty() && (valor[0] == 't' || valor[0] == 'T');
  }
  if (FParametrosJSON == nullptr) return false;
  return zyn::jsonBool(*FParametrosJSON, nome).value_or(false);
}

// In the lines, the first line with a matching name is replaced by "nome=texto" in the caller's
// spelling, otherwise the line is appended. For example, setParametroBool("disparar_erro", true)
// writes "disparar_erro=True", which GetParametroBool reads back through its 'T'. In JSON, the key
// is removed and then added again, so it holds once, in the caller's spelling.
void TProcessoNivra::defineParametro(std::string_view nome, std::string_view texto,
                                     zyn::JsonValue valorJSON) {
  if (!registrado()) return;
  if (FParametros != nullptr) {
    const std::string linha = std::string(nome) + "=" + std::string(texto);
    for (std::string& existente : *FParametros) {
      const size_t igual = existente.find('=');
      if (igual != std::string::npos &&
          equalsIgnoreCase(std::string_view(existente).substr(0, igual), nome)) {
        existente = linha;
        return;
      }
    }
    FParametros->push_back(linha);
    return;
  }
  // Parameters that are not a JSON object are left unchanged.
  if (FParametrosJSON == nullptr || !FParametrosJSON->isObject()) return;
  FParametrosJSON->remove(nome);
  FParametrosJSON->add(std::string(nome), std::move(valorJSON));
}

void TProcessoNivra::setParametroStr(std::string_view nome, std::string_view valor) {
  defineParametro(nome, valor, zyn::JsonValue::string(std::string(valor)));
}

void TProcessoNivra::setParametroInt(std::string_view nome, int32_t valor) {
  defineParametro(nome, std::to_string(valor), zyn::JsonValue::number(int64_t{valor}));
}

void TProcessoNivra::setParametroBool(std::string_view nome, bool valor) {
  defineParametro(nome, valor ? "True" : "False", zyn::JsonValue::boolean(valor));
}

void TProcessoNivra::IniciaConexao() {
  // The modules folder's copy, where the desktop programs read theirs: in
  // the share, so bounded and no link at its name followed.
  std::vector<std::string> linhas;
  TStringListHelper::loadFromFile_Limitado(linhas, deps_.paths.serverConfigurationFile(), TextEncoding::kAnsi,
                                           kLimiteArquivoPequeno);
  auto conexao = std::make_unique<DataSnapConnection>(parametrosBase());
  DataSnapParams& p = conexao->params();
  p.hostName = std::string(trim(valorDaLista(linhas, "Host").value_or("")));
  // No catch here: a missing or non-numeric Port raises before anything opens.
  p.port = parseWholeInteger<int32_t>(valorDaLista(linhas, "Port").value_or(""), IntegerBlanks::Around);
  p.setProperty(kClientComputer, nomeComputador(deps_));
  p.setProperty(kClientCurrentUser, GetParametroStr("client_currentuser"));
  std::string ip = deps_.enderecoIp ? deps_.enderecoIp() : platform::TWindowsFunctions_ZYN::getIP();
  if (trim(ip).empty()) ip = "127.0.0.1";
  p.setProperty(kClientIp, std::move(ip));
  // "<exe>;<pid>;<tid>". The push link sends the same text without the thread id.
  p.setProperty(kRemoteProcessAndPid, nomeExecutavel() + ";" + std::to_string(platform::currentProcessId()) +
                                          ";" + std::to_string(platform::currentThreadId()));
  // The platform authenticates every session: the service user presents its
  // key, which the server checks as AccessKey.ServicoNIVRA.
  p.dsAuthenticationUser = std::string(kUsuarioServico);
  // A missing secret sends an empty password.
  p.dsAuthenticationPassword = deps_.secrets.get(kSecretChaveServicoNivra).value_or("");
  conexao->open();
  // The link is stored only after open succeeds. If open raises, the previous link stays and the
  // push link is not configured.
  FConexaoServidor = std::move(conexao);
  FConexaoPush = ConfigurarConexaoPush(deps_);
}

void TProcessoNivra::IniciaConexaoConsole() { FConexaoPush = ConfigurarConexaoPush(deps_); }

std::unique_ptr<DataSnapConnection> TProcessoNivra::ConfigurarConexaoPush(
    const DependenciasProcessoNivra& deps) {
  auto conexao = std::make_unique<DataSnapConnection>(parametrosBase());
  DataSnapParams& p = conexao->params();
  // The port comes from the server settings; only the host comes from the files.
  p.port = deps.config.read(settings::kPushPort);
  std::string host;
  const fs::path arquivoPush = deps.layout.file(kArquivoPush);
  if (existsQuietly(arquivoPush)) {
    std::vector<std::string> linhas = linhasDoArquivo(arquivoPush);
    // The whole line is upper-cased, so the name match ignores case and the host comes back in
    // upper case.
    for (std::string& linha : linhas) linha = upperLatin(linha);
    host = valorDaLista(linhas, "HOST").value_or("");
  }
  if (host.empty()) {
    // Its first line reads HOST=<host>.
    const std::vector<std::string> linhas = linhasDoArquivo(deps.layout.file(kArquivoConfiguracao));
    // The first 5 characters are dropped, so "HOST=srv01" gives "srv01". A first line of 5
    // characters or fewer leaves the host empty.
    if (!linhas.empty() && linhas[0].size() > 5) host = linhas[0].substr(5);
  }
  p.hostName = host;
  p.setProperty(kClientComputer, nomeComputador(deps));
  p.setProperty(kClientCurrentUser, deps.nomes.getTextoSubstituindoSistema("Serviço #SISTEMA#"));
  // The client IP property carries the push host, not this machine's address.
  p.setProperty(kClientIp, host);
  p.setProperty(kRemoteProcessAndPid, nomeExecutavel() + ";" + std::to_string(platform::currentProcessId()));
  // The push server is a sibling of the installation: it sees the
  // installation's identity.
  aplicaCredenciaisServidor(p, deps.secrets);
  // Returned unopened; naConexaoPush opens it for each call.
  return conexao;
}

// The search is linear and compares the name exactly. The unique_ptr elements keep returned
// references valid as the vector grows.
TDSProviderConnection& TProcessoNivra::GetProvider(const std::string& nomeClasseServidor) {
  for (auto& provider : FProviders)
    if (provider->ServerClassName == nomeClasseServidor) return *provider;
  FProviders.push_back(std::make_unique<TDSProviderConnection>(
      TDSProviderConnection{nomeClasseServidor, FConexaoServidor.get()}));
  return *FProviders.back();
}

void TProcessoNivra::AlterarStatusProcesso(int32_t empresa, int32_t codAgendamento, int32_t codPlano,
                                           int32_t ordemAgendamento, std::string mensagem,
                                           TStatusProcessoListaQuelt status) {
  using enum TStatusProcessoListaQuelt;
  // AddInconsistenciaQuelt sets this flag, so a later "concluded" report carries the general
  // message. This branch is checked first, so when both cases apply, FMensagemInconsistencia is
  // not sent.
  if (status == tspConcluido && FStatusProcessoQuelt == tspConcluidoComInconsistencia) {
    status = tspConcluidoComInconsistencia;
    mensagem = std::string(kMensagemConcluidoComInconsistencia);
  } else if (!FMensagemInconsistencia.empty()) {
    status = tspConcluidoComInconsistencia;
    mensagem = std::string(kPrefixoInconsistencia) + FMensagemInconsistencia;
  }
  // The remote method takes plan and schedule before the company, which is a different order from
  // this method's own parameters.
  TZYNMetodosClient(FConexaoServidor.get())
      .SetStatusProcessoQuelt(codAgendamento, codPlano, empresa, ordemAgendamento, mensagem,
                              static_cast<int32_t>(status));
}

void TProcessoNivra::AddInconsistenciaQuelt(const std::string& tabela, const std::vector<std::string>& campos,
                                            const std::vector<std::string>& valores) {
  TZYNMetodosClient servidor(FConexaoServidor.get());
  // Set before the remote call, so even if that call raises, later "concluded" reports are marked
  // with inconsistency.
  FStatusProcessoQuelt = TStatusProcessoListaQuelt::tspConcluidoComInconsistencia;
  const std::string comando =
      "INSERT INTO " + tabela + "(" + join(campos, ", ") + ") VALUES " + "(" + join(valores, ", ") + ");";
  // A developer's machine keeps a copy of every statement.
  if (existsQuietly(deps_.paths.queltIniFile())) {
    const fs::path arquivo = deps_.paths.queltSqlFile();
    std::vector<std::string> linhas;
    if (existsQuietly(arquivo)) linhas = linhasDoArquivo(arquivo);
    linhas.push_back(comando);
    TStringsHelper::SaveToFile_Imediato(linhas, arquivo, TextEncoding::kAnsi);
  }
  servidor.AdicionarInconsistenciaQuelt(comando);
}

void TProcessoNivra::AddMensagemLogServidor(const std::string& mensagem) {
  // A message of only blanks counts as blank. The second MeuLogMessage argument is the only
  // difference from AddMensagemLogWindows.
  if (trim(mensagem).empty()) return;
  TZYNMetodosClient(FConexaoServidor.get()).MeuLogMessage(mensagem, true);
}

void TProcessoNivra::AddMensagemLogWindows(const std::string& mensagem) {
  if (trim(mensagem).empty()) return;
  TZYNMetodosClient(FConexaoServidor.get()).MeuLogMessage(mensagem, false);
}

template <class F>
auto TProcessoNivra::naConexaoPush(F&& chamada) {
  // Raises before opening when no push link has been set by IniciaConexao, IniciaConexaoConsole or
  // setConexaoPush.
  if (!FConexaoPush) throw EInvalidOperation(std::string(kConnectionCannotBeNil));
  FConexaoPush->open();
  // Closes the link even when the call raises, and returns the call's result after closing.
  const auto fecha = makeScopeExit([this] { CloseConnectionPush(); });
  TMetodosPushZYNServiceClient push(FConexaoPush.get());
  return chamada(push);
}

void TProcessoNivra::AddMensagemPush(const std::string& mensagem) {
  const int32_t codigo = CodigoProcessoPush();
  if (codigo <= 0) return;
  naConexaoPush([&](TMetodosPushZYNServiceClient& push) {
    // Skipped entirely when CodigoProcessoPush is 0 or negative, so no push link is needed then.
    push.SetInconsistenciaProcessoIntegracaoSistemaNovo(1, codigo, 0, mensagem);
  });
}

TStatusProcessoLista TProcessoNivra::StatusProcessoPush() {
  const int32_t codigo = CodigoProcessoPush();
  if (codigo <= 0) return TStatusProcessoLista::tsNenhum;
  // The status is a byte-sized ordinal; the push server may set higher bits.
  return naConexaoPush([&](TMetodosPushZYNServiceClient& push) {
    // For example, 0x105 becomes ordinal 5.
    return static_cast<TStatusProcessoLista>(push.GetStatusProcesso(codigo) & 0xFF);
  });
}

void TProcessoNivra::setStatusProcessoPush(TStatusProcessoLista status) {
  const int32_t codigo = CodigoProcessoPush();
  if (codigo <= 0) return;
  naConexaoPush([&](TMetodosPushZYNServiceClient& push) {
    push.AtualizarStatusProcesso(codigo, static_cast<int32_t>(status));
  });
}

std::string TProcessoNivra::MensagemProcessoPush() {
  const int32_t codigo = CodigoProcessoPush();
  if (codigo <= 0) return {};
  return naConexaoPush([&](TMetodosPushZYNServiceClient& push) { return push.GetMensagemProcesso(codigo); });
}

void TProcessoNivra::setMensagemProcessoPush(const std::string& mensagem) {
  const int32_t codigo = CodigoProcessoPush();
  if (codigo <= 0) return;
  naConexaoPush(
      [&](TMetodosPushZYNServiceClient& push) { push.AtualizarMensagemProcesso(codigo, mensagem); });
}

void TProcessoNivra::CloseConnection() noexcept {
  try {
    // Errors from close are swallowed so the destructor never throws.
    if (FConexaoServidor) FConexaoServidor->close();
  } catch (...) {  // closing never fails the caller
  }
}

void TProcessoNivra::CloseConnectionPush() noexcept {
  try {
    if (FConexaoPush) FConexaoPush->close();
  } catch (...) {  // closing never fails the caller
  }
}

}  // namespace zyn::proxies
