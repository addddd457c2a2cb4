#include "database/connection_factory.h"

#include <filesystem>
#include <optional>
#include <utility>

#include <pugixml.hpp>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/files/bounded_read.h"
#include "common/text/text.h"

namespace zyn {
namespace fs = std::filesystem;

TUtilitarioServidorZYN_ServidorInterface_Update::TUtilitarioServidorZYN_ServidorInterface_Update(
    Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

std::string TUtilitarioServidorZYN_ServidorInterface_Update::senhaAdministrador() const {
  return deps_.secrets.getOr(kSenhaSecret, kSenhaPadrao);
}

std::string TUtilitarioServidorZYN_ServidorInterface_Update::getCaminhoBanco() const {
  return deps_.config.readNow(settings::kDatabase);
}

int32_t TUtilitarioServidorZYN_ServidorInterface_Update::getPortaGerenciador() const {
  return deps_.config.read(settings::kGerenciadorPort);
}

namespace {

// The server folder of the installation whose folder `pasta` is: an update
// folder reads its server sibling's files.
fs::path pastaServidor(const fs::path& pasta) {
  fs::path resultado;
  for (const fs::path& parte : pasta)
    resultado /= upperAscii(parte.string()) == "UPDATE" ? fs::path("servidor") : parte;
  return resultado;
}

// The value of the field in the data packet's first row; none when the file
// cannot be read as one or the packet has no such field.
std::optional<std::optional<std::string>> campoDoPacote(const fs::path& arquivo, const char* campo) {
  pugi::xml_document doc;
  if (!doc.load_file(arquivo.c_str(), pugi::parse_default, pugi::encoding_latin1)) return std::nullopt;
  const pugi::xml_node pacote = doc.child("DATAPACKET");
  if (!pacote) return std::nullopt;
  std::optional<std::string> valor;
  if (!pacote.child("METADATA").child("FIELDS").find_child_by_attribute("FIELD", "attrname", campo))
    return valor;
  if (const pugi::xml_attribute a = pacote.child("ROWDATA").child("ROW").attribute(campo)) valor = a.value();
  return valor;
}

}  // namespace

bool TUtilitarioServidorZYN_ServidorInterface_Update::getCarregandoTabelasTemporarias() const {
  try {
    const fs::path infos = pastaServidor(deps_.config.sARQUIVO_INI().parent_path()) / "infos.xml";
    for (int tentativa = 0; tentativa < kTentativasInfos; ++tentativa) {
      if (tentativa > 0) deps_.sleeper.sleepFor(kIntervaloInfos);
      const auto campo = campoDoPacote(infos, "bdLoadingTempTables");
      if (!campo) continue;
      if (!*campo || !deps_.servicoEmExecucao || !deps_.servicoEmExecucao()) return false;
      return trim(**campo) == "1";
    }
  } catch (...) {
    // It cannot tell: not loading.
  }
  return false;
}

void TUtilitarioServidorZYN_ServidorInterface_Update::logParaServidorInterface(
    std::string_view prMensagem) const {
  if (deps_.logServidor) deps_.logServidor(prMensagem);
}

TGetDatabaseName TUtilitarioServidorZYN_ServidorInterface_Update::getDataBaseName() const {
  const std::string arquivo = getCaminhoBanco();
  const std::string host(trim(deps_.config.readNow(settings::kIpDns)));
  const std::string modo = upperAscii(trim(deps_.config.read(settings::kFirebirdMode)));

  bool embutido;
  if (modo == "EMBEDDED")
    embutido = true;
  else if (modo == "SERVER")
    embutido = false;
  else
    embutido = host.empty() || (deps_.maquina.ehMaquinaLocal && deps_.maquina.ehMaquinaLocal(host));
  if (embutido) return {arquivo};

  const int32_t porta = deps_.config.read(settings::kFirebirdPort);
  return {(host.empty() ? std::string("127.0.0.1") : host) + "/" + std::to_string(porta) + ":" + arquivo};
}

void TUtilitarioServidorZYN_ServidorInterface_Update::CloseConnectionDB(TSQLConnectionZYN* prSQLConnection) {
  if (prSQLConnection && prSQLConnection->Connected()) prSQLConnection->Close();
}

void TUtilitarioServidorZYN_ServidorInterface_Update::CloseFBConnection(TSQLConnectionZYN& prSQLConnection) {
  prSQLConnection.Close();
}

namespace {

void aplicaConfiguracao(TSQLConnectionParams& params, std::string database, std::string senha) {
  params.connectionName = std::string(TUtilitarioServidorZYN_ServidorInterface_Update::kConnectionName);
  params.driverName = "Firebird";
  params.database = std::move(database);
  params.userName = std::string(TUtilitarioServidorZYN_ServidorInterface_Update::kUsuario);
  params.password = std::move(senha);
  params.serverCharSet = "WIN1252";
  params.sqlDialect = 3;
}

}  // namespace

void TUtilitarioServidorZYN_ServidorInterface_Update::configuraSQLConnection(
    TSQLConnectionZYN& prSQLConnection, std::string_view prCaminhoBanco) {
  aplicaConfiguracao(prSQLConnection.Params(),
                     prCaminhoBanco.empty() ? getDataBaseName().DatabaseName : std::string(prCaminhoBanco),
                     senhaAdministrador());
  prSQLConnection.Open();
}

std::unique_ptr<TSQLConnectionZYN>
TUtilitarioServidorZYN_ServidorInterface_Update::criaeRetornaSQLConnectionBanco(
    std::string_view prCaminhoBanco) {
  auto connection = std::make_unique<TSQLConnectionZYN>(deps_.logs);
  configuraSQLConnection(*connection, prCaminhoBanco);
  return connection;
}

void TUtilitarioServidorZYN_ServidorInterface_Update::abreComEsperaShutdown(TSQLConnectionZYN& connection) {
  for (int tentativa = 1;; ++tentativa) {
    try {
      connection.Open();
      return;
    } catch (const TDBXError_ZYN& error) {
      // The database (or the server's access to it) is shut down: it comes
      // back once the maintenance that shut it ends.
      if (!fb::isShutdown(error) || tentativa >= kTentativasShutdown) throw;
    }
    deps_.sleeper.sleepFor(kIntervaloShutdown);
  }
}

bool TUtilitarioServidorZYN_ServidorInterface_Update::ConnectDB(TSQLConnectionZYN& prSQLConnection,
                                                                bool prCharSetNone, bool prCopyFiles,
                                                                std::string_view prBanco) {
  CloseFBConnection(prSQLConnection);
  if (prCopyFiles) {
    try {
      corrigeEnderecoLocal();
    } catch (...) {
      // The connect goes on with the settings as they are.
    }
    // The client libraries come with the system's engine packages: nothing to copy.
  }
  aplicaConfiguracao(prSQLConnection.Params(),
                     prBanco.empty() ? getDataBaseName().DatabaseName : std::string(prBanco),
                     senhaAdministrador());
  abreComEsperaShutdown(prSQLConnection);
  if (prCharSetNone) prSQLConnection.Params().serverCharSet = "NONE";
  return true;
}

// The second way the server opened its database: the driver of the table
// loads and the timer processes. Its rules were the same database, user and
// character set with a role of its own; the transport rule of the
// installation's engine (local protocol or TCP) is the factory's rule for
// embedded or server here.
bool TUtilitarioServidorZYN_ServidorInterface_Update::ConnectDB_Firedac(TSQLConnectionZYN& prConnection) {
  prConnection.Close();
  TSQLConnectionParams& params = prConnection.Params();
  aplicaConfiguracao(params, getDataBaseName().DatabaseName, senhaAdministrador());
  params.connectionName = "FDConnection";
  params.roleName = std::string(kRoleFiredac);
  prConnection.Open();
  return true;
}

void TUtilitarioServidorZYN_ServidorInterface_Update::corrigeEnderecoLocal() {
  if (!fs::exists(deps_.config.sARQUIVO_INI())) return;
  const std::string ip = deps_.config.readNow(settings::kIpDns);
  const bool permiteReconfigurar = deps_.config.read(settings::kPermiteReconfigurar);
  if (!permiteReconfigurar || !deps_.maquina.ehMaquinaLocal || !deps_.maquina.ehMaquinaLocal(ip)) return;
  deps_.config.WriteParametro(settings::kIpDns.section, settings::kIpDns.key, std::string_view("127.0.0.1"));
  const fs::path& conFile = deps_.paths.serverConfigurationFile();
  if (!fs::exists(conFile)) return;
  try {
    writeServerConfigurationHost(conFile, deps_.maquina.nomeComputador ? deps_.maquina.nomeComputador() : "");
  } catch (const EArquivoGrandeDemais& e) {
    // Gone now, as if it had never been there: nothing to correct.
    logParaServidorInterface(e.what());
  }
}

}  // namespace zyn
