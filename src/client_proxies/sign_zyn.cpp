/*
 * Calls the local signing service. One method table feeds both the proxy's type information and
 * its stubs. Each stub fills its IN values by ordinal through executa and reads its OUT value and
 * result back by ordinal. CertificadosSignZYN wraps each query in consulta, which builds a fresh
 * connection and proxy per call and turns a refused connection into a fallback answer. AssinarPDF
 * builds the same pair without that fallback.
 */
#include "client_proxies/sign_zyn.h"

#include "client_proxies/datasnap_util.h"
#include "client_proxies/gerenciador_zyn.h"
#include "common/config/server_config.h"
#include "common/core/exceptions.h"

namespace zyn::proxies {

using detalhe::executa;

namespace {

// The socket error code that consulta treats as a refused connection; an EIdSocketError with any
// other code is rethrown.
constexpr int kConexaoRecusada = 10061;

// One request: a connection and a proxy of its own, freed afterwards (the
// proxy first). A refused connection answers `recusada`.
template <class R, class Fn>
R consulta(ServerConfig& config, const SecretsFile& secrets, R recusada, Fn&& chamada) {
  try {
    // Creation and open sit inside the try, so a refusal raised while opening is caught as well as
    // one raised during the call.
    auto conexao = CriarConexaoSignZYN(config, secrets);
    conexao->open();
    // Declared after the connection, so when the block is left the proxy, which holds the raw
    // connection pointer, is destroyed first.
    auto proxy = TDataSnapUtil::CriaMetodosClient<TSignZYNMetodosClient>(conexao.get(), true);
    return chamada(*proxy);
  } catch (const EIdSocketError& e) {
    if (e.code() != kConexaoRecusada) throw;
    return recusada;
  }
}

}  // namespace

const std::vector<MetodoRemoto>& metodosSignZYN() {
  using rpc::ValueType;
  // Built once, on the first call; the result of ValidarSenhaCertificado follows its three
  // parameters, so it sits at ordinal 3.
  static const std::vector<MetodoRemoto> metodos = {
      {"GetListaCertificadosServidor", {}, ValueType::String},
      {"GetInfoCertificadoPorNome", {{"prNome", ValueType::String}}, ValueType::String},
      {"GetInfoPrimeiroCertificadoPorNome", {{"prNome", ValueType::String}}, ValueType::String},
      {"ValidarSenhaCertificado",
       {{"prSerialCertificado", ValueType::String},
        {"prSenhaCertificado", ValueType::String},
        {"prMensagemErro", ValueType::String, rpc::Direction::Out}},
       ValueType::Boolean},
      {"AssinarPDF",
       {{"prNomeTela", ValueType::String},
        {"prArquivo", ValueType::String},
        {"prDadosCertificados", ValueType::String}},
       ValueType::String},
  };
  return metodos;
}

const ProxyClassInfo& TSignZYNMetodosClient::classInfo() {
  // Derived from the same table on first use, so the type names sent for validation follow the
  // table's kinds.
  static const ProxyClassInfo info = infoDaTabela("TSignZYNMetodosClient", metodosSignZYN());
  return info;
}

std::string TSignZYNMetodosClient::GetListaCertificadosServidor() {
  ServerMethodCommand& c = command("TSignZYNMetodos.GetListaCertificadosServidor");
  executa(c);
  // There are no parameters, so the return value is the only entry and sits at ordinal 0.
  return c.parameter(0).getWideString();
}

std::string TSignZYNMetodosClient::GetInfoCertificadoPorNome(const std::string& prNome) {
  ServerMethodCommand& c = command("TSignZYNMetodos.GetInfoCertificadoPorNome");
  executa(c, prNome);
  return c.parameter(1).getWideString();
}

std::string TSignZYNMetodosClient::GetInfoPrimeiroCertificadoPorNome(const std::string& prNome) {
  ServerMethodCommand& c = command("TSignZYNMetodos.GetInfoPrimeiroCertificadoPorNome");
  executa(c, prNome);
  return c.parameter(1).getWideString();
}

bool TSignZYNMetodosClient::ValidarSenhaCertificado(const std::string& prSerialCertificado,
                                                    const std::string& prSenhaCertificado,
                                                    std::string& prMensagemErro) {
  ServerMethodCommand& c = command("TSignZYNMetodos.ValidarSenhaCertificado");
  // Cleared first, so a call that raises leaves no stale message in the caller's string.
  prMensagemErro.clear();
  // Only the two IN values are set, at ordinals 0 and 1; the OUT message at ordinal 2 is filled by
  // the answer.
  executa(c, prSerialCertificado, prSenhaCertificado);
  prMensagemErro = c.parameter(2).getWideString();
  return c.parameter(3).getBoolean();
}

std::string TSignZYNMetodosClient::AssinarPDF(const std::string& prNomeTela, const std::string& prArquivo,
                                              const std::string& prDadosCertificados) {
  ServerMethodCommand& c = command("TSignZYNMetodos.AssinarPDF");
  executa(c, prNomeTela, prArquivo, prDadosCertificados);
  // Three IN parameters put the result at ordinal 3.
  return c.parameter(3).getWideString();
}

std::unique_ptr<DataSnapConnection> CriarConexaoSignZYN(ServerConfig& config, const SecretsFile& secrets) {
  auto conexao = std::make_unique<DataSnapConnection>();
  DataSnapParams& p = conexao->params();
  // Host, port and context come from settings; the connection is returned without being opened, so
  // the caller must open it.
  p.hostName = config.read(settings::kSignZynHost);
  p.port = config.read(settings::kSignZynPort);
  p.dataSnapContext = config.read(settings::kSignZynContexto);
  aplicaCredenciaisServidor(p, secrets);
  return conexao;
}

bool CertificadosSignZYN::ValidarSenhaCertificado(std::string_view prSerialCertificado,
                                                  std::string_view prSenhaCertificado,
                                                  std::string& prMensagemErro) {
  prMensagemErro.clear();
  std::string mensagem;
  // The proxy writes into a local string, and the caller's message is assigned only once consulta
  // returns; on a refusal the message stays empty and the answer is false.
  const bool valida = consulta(config_, secrets_, false, [&](TSignZYNMetodosClient& proxy) {
    return proxy.ValidarSenhaCertificado(std::string(prSerialCertificado), std::string(prSenhaCertificado),
                                         mensagem);
  });
  prMensagemErro = mensagem;
  return valida;
}

std::string CertificadosSignZYN::GetCertificadoSerialPorNome(std::string_view prNome) {
  // A refusal yields the empty text; otherwise the text is whatever GetInfoCertificadoPorNome
  // answers.
  return consulta(config_, secrets_, std::string(), [&](TSignZYNMetodosClient& proxy) {
    return proxy.GetInfoCertificadoPorNome(std::string(prNome));
  });
}

std::string CertificadosSignZYN::GetPrimeiroCertificadoSerialPorNome(std::string_view prNome) {
  return consulta(config_, secrets_, std::string(), [&](TSignZYNMetodosClient& proxy) {
    return proxy.GetInfoPrimeiroCertificadoPorNome(std::string(prNome));
  });
}

std::string CertificadosSignZYN::GetListaCertificadosServidor() {
  return consulta(config_, secrets_, std::string(),
                  [](TSignZYNMetodosClient& proxy) { return proxy.GetListaCertificadosServidor(); });
}

std::string CertificadosSignZYN::AssinarPDF(const std::string& prNomeTela, const std::string& prArquivo,
                                            const std::string& prDadosCertificados) {
  // The same steps as consulta but outside it, so a refused connection raises to the caller
  // instead of answering with empty text.
  auto conexao = CriarConexaoSignZYN(config_, secrets_);
  conexao->open();
  auto proxy = TDataSnapUtil::CriaMetodosClient<TSignZYNMetodosClient>(conexao.get(), true);
  return proxy->AssinarPDF(prNomeTela, prArquivo, prDadosCertificados);
}

}  // namespace zyn::proxies
