#pragma once
// The local signing service (TSignZYNMetodos): its proxy, and the
// certificate queries the server's methods answer through it. The endpoint
// is a setting ([SIGNZYN] HOST, PORT, CONTEXTO; 127.0.0.1, 19541,
// "datasnap/"); the connection presents the server's own identity
// (SERVIDOR_USUARIO, SERVIDOR_CHAVE). Each query opens its own connection
// and proxy and frees them; nothing is kept between queries.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client_proxies/datasnap_connection.h"
#include "client_proxies/ds_admin_client.h"
#include "client_proxies/proxy_tabela.h"
#include "common/text/server_shared.h"

namespace zyn {
class SecretsFile;
}

namespace zyn::proxies {

const std::vector<MetodoRemoto>& metodosSignZYN();

class TSignZYNMetodosClient : public TDSAdminClient {
 public:
  using TDSAdminClient::TDSAdminClient;
  static const ProxyClassInfo& classInfo();

  std::string GetListaCertificadosServidor();
  std::string GetInfoCertificadoPorNome(const std::string& prNome);
  std::string GetInfoPrimeiroCertificadoPorNome(const std::string& prNome);
  bool ValidarSenhaCertificado(const std::string& prSerialCertificado, const std::string& prSenhaCertificado,
                               std::string& prMensagemErro);
  std::string AssinarPDF(const std::string& prNomeTela, const std::string& prArquivo,
                         const std::string& prDadosCertificados);
};

// A new, closed connection to the signing service with the server's identity.
std::unique_ptr<DataSnapConnection> CriarConexaoSignZYN(ServerConfig& config, const SecretsFile& secrets);

// The certificate queries. A refused connection (EIdSocketError 10061: the
// service is not running) answers the empty text, or false with an empty
// message; every other failure raises. AssinarPDF raises the refusal too.
// The certificate's password goes only into the call: it is never logged.
class CertificadosSignZYN final : public ICertificadosSignZYN {
 public:
  CertificadosSignZYN(ServerConfig& config, const SecretsFile& secrets)
      : config_(config), secrets_(secrets) {}

  bool ValidarSenhaCertificado(std::string_view prSerialCertificado, std::string_view prSenhaCertificado,
                               std::string& prMensagemErro) override;
  std::string GetCertificadoSerialPorNome(std::string_view prNome) override;
  std::string GetPrimeiroCertificadoSerialPorNome(std::string_view prNome) override;
  std::string GetListaCertificadosServidor() override;
  std::string AssinarPDF(const std::string& prNomeTela, const std::string& prArquivo,
                         const std::string& prDadosCertificados) override;

 private:
  ServerConfig& config_;
  const SecretsFile& secrets_;
};

}  // namespace zyn::proxies
