/*
 * Defines the client for the central server's TMetodosRemotos methods and the function that opens
 * a connection to that server. metodosRemotosCentral lists eleven methods with their parameter
 * names and types, and classInfo turns that list into class metadata once. Each client method
 * looks up its command by qualified name, sends its inputs with executa and reads the result from
 * the parameter slot right after them. abreLigacaoCentral takes the host, port and credentials
 * from configuration and secrets, adds proxy settings from the TPROXY table, opens the connection,
 * builds the client on it and validates EnviaMonitoramento.
 */
#include "client_proxies/metodos_remotos.h"

#include "client_proxies/datasnap_util.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "database/sql_query.h"

namespace zyn::proxies {

using detalhe::executa;

const std::vector<MetodoRemoto>& metodosRemotosCentral() {
  using rpc::ValueType;
  // A function-local static, built once on first call (thread-safely under C++11 rules) and
  // returned by reference for the rest of the program; a result of std::nullopt marks a method
  // with no result.
  static const std::vector<MetodoRemoto> metodos = {
      {"EchoString", {{"Value", ValueType::String}}, ValueType::String},
      {"ReverseString", {{"Value", ValueType::String}}, ValueType::String},
      {"TemNovaVersaoZYNPrint", {{"prVersao", ValueType::String}}, ValueType::Boolean},
      {"BaixaNovaVersaoZYNPrint", {}, ValueType::String},
      {"AddRelatorioZYNReport",
       {{"prPDF64", ValueType::String},
        {"prNomeArq", ValueType::String},
        {"prNivraOrvel", ValueType::Integer},
        {"prEmpresa", ValueType::Integer},
        {"prPersonalizacao", ValueType::Integer}},
       ValueType::String},
      {"EnviaMonitoramento",
       {{"prPersonalizacao", ValueType::Integer},
        {"prNomeArq", ValueType::String},
        {"prArqBase64", ValueType::String}},
       std::nullopt},
      {"RecebeMonitoramentoBase64", {}, ValueType::String},
      {"GetNoticias", {}, ValueType::JsonArray},
      {"ListaArqCRC",
       {{"prDir", ValueType::String}, {"prFiltro", ValueType::String}, {"prCRC", ValueType::Boolean}},
       ValueType::JsonArray},
      {"DownloadArc", {{"prArq", ValueType::String}}, ValueType::String},
      {"GetMensagem", {}, ValueType::String},
  };
  return metodos;
}

const ProxyClassInfo& TMetodosRemotosClient::classInfo() {
  // Built once from the table, so a change to metodosRemotosCentral changes this metadata with no
  // edit here.
  static const ProxyClassInfo info = infoDaTabela("TMetodosRemotosClient", metodosRemotosCentral());
  return info;
}

// Inputs fill slots 0 to n-1 and the result takes the next slot: one input here, so the result is
// read from slot 1.
std::string TMetodosRemotosClient::EchoString(const std::string& Value) {
  ServerMethodCommand& c = command("TMetodosRemotos.EchoString");
  executa(c, Value);
  return c.parameter(1).getWideString();
}

std::string TMetodosRemotosClient::ReverseString(const std::string& Value) {
  ServerMethodCommand& c = command("TMetodosRemotos.ReverseString");
  executa(c, Value);
  return c.parameter(1).getWideString();
}

bool TMetodosRemotosClient::TemNovaVersaoZYNPrint(const std::string& prVersao) {
  ServerMethodCommand& c = command("TMetodosRemotos.TemNovaVersaoZYNPrint");
  executa(c, prVersao);
  return c.parameter(1).getBoolean();
}

// No inputs, so the result sits in slot 0.
std::string TMetodosRemotosClient::BaixaNovaVersaoZYNPrint() {
  ServerMethodCommand& c = command("TMetodosRemotos.BaixaNovaVersaoZYNPrint");
  executa(c);
  return c.parameter(0).getWideString();
}

std::string TMetodosRemotosClient::AddRelatorioZYNReport(const std::string& prPDF64,
                                                         const std::string& prNomeArq, int32_t prNivraOrvel,
                                                         int32_t prEmpresa, int32_t prPersonalizacao) {
  ServerMethodCommand& c = command("TMetodosRemotos.AddRelatorioZYNReport");
  executa(c, prPDF64, prNomeArq, prNivraOrvel, prEmpresa, prPersonalizacao);
  // Five inputs fill slots 0 to 4, so the result is slot 5.
  return c.parameter(5).getWideString();
}

void TMetodosRemotosClient::EnviaMonitoramento(int32_t prPersonalizacao, const std::string& prNomeArq,
                                               const std::string& prArqBase64) {
  ServerMethodCommand& c = command("TMetodosRemotos.EnviaMonitoramento");
  // The table gives no result type, so nothing is read back after executa.
  executa(c, prPersonalizacao, prNomeArq, prArqBase64);
}

std::string TMetodosRemotosClient::RecebeMonitoramentoBase64() {
  ServerMethodCommand& c = command("TMetodosRemotos.RecebeMonitoramentoBase64");
  executa(c);
  return c.parameter(0).getWideString();
}

JsonResult TMetodosRemotosClient::GetNoticias() {
  ServerMethodCommand& c = command("TMetodosRemotos.GetNoticias");
  executa(c);
  return c.parameter(0).getJSONValue(instanceOwner());
}

JsonResult TMetodosRemotosClient::ListaArqCRC(const std::string& prDir, const std::string& prFiltro,
                                              bool prCRC) {
  ServerMethodCommand& c = command("TMetodosRemotos.ListaArqCRC");
  executa(c, prDir, prFiltro, prCRC);
  // Three inputs in slots 0 to 2 put the JSON result in slot 3.
  return c.parameter(3).getJSONValue(instanceOwner());
}

std::string TMetodosRemotosClient::DownloadArc(const std::string& prArq) {
  ServerMethodCommand& c = command("TMetodosRemotos.DownloadArc");
  executa(c, prArq);
  return c.parameter(1).getWideString();
}

std::string TMetodosRemotosClient::GetMensagem() {
  ServerMethodCommand& c = command("TMetodosRemotos.GetMensagem");
  executa(c);
  return c.parameter(0).getWideString();
}

namespace {

// Removes only space characters, not tabs or line breaks: " srv central " becomes "srvcentral".
std::string semBrancos(std::string texto) {
  std::erase(texto, ' ');
  return texto;
}

}  // namespace

std::unique_ptr<LigacaoCentral> abreLigacaoCentral(ServerConfig& config, const SecretsFile& secrets,
                                                   TSQLConnectionZYN& banco) {
  // A host made only of spaces becomes empty here, counts as not configured and yields nullptr,
  // which callers must handle.
  const std::string host = semBrancos(config.read(settings::kCentralHost));
  if (host.empty()) return nullptr;
  auto ligacao = std::make_unique<LigacaoCentral>();
  ligacao->conexao = std::make_unique<DataSnapConnection>();
  DataSnapParams& p = ligacao->conexao->params();
  p.hostName = host;
  p.port = config.read(settings::kCentralPort);
  p.dsAuthenticationUser = config.read(settings::kCentralUsuario);
  // A missing secret gives an empty password instead of an error.
  p.dsAuthenticationPassword = secrets.getOr(kSecretSenhaCentral, "");

  TSQLQueryZYN query(&banco);
  // Upper lets the flag match in any case, so 'true' or 'True' also enables the proxy; with no
  // matching row the proxy fields stay as DataSnapParams set them.
  query.setSQL("select * from TPROXY where Upper(BDUSAPROXY) = 'TRUE'");
  query.Open();
  if (!query.IsEmpty()) {
    // Read from the query's current row; null columns become an empty string or port 0.
    p.dsProxyHost = semBrancos(query.FieldByName("BDHOST").asString().value_or(""));
    p.dsProxyPort = static_cast<int32_t>(query.FieldByName("BDPORTA").asInt64().value_or(0));
    p.dsProxyUsername = query.FieldByName("BDUSERNAME").asString().value_or("");
    p.dsProxyPassword = query.FieldByName("BDPASSWORD").asString().value_or("");
  }
  query.Close();

  // Every parameter, proxy settings included, has to be set before this call, because the
  // connection is opened only here.
  ligacao->conexao->open();
  // The connection stays owned by ligacao->conexao, and the client gets only its raw pointer.
  ligacao->proxy = std::make_unique<TMetodosRemotosClient>(ligacao->conexao.get());
  TDataSnapUtil::validarMetodoRemotoParaClasse<TMetodosRemotosClient>(ligacao->conexao.get(),
                                                                      "EnviaMonitoramento");
  return ligacao;
}

}  // namespace zyn::proxies
