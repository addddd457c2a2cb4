#pragma once
// The vendor's central remote-method server (TMetodosRemotos): its proxy
// and the connection the monitoring upload opens. The host, port, user and
// password are settings ([CENTRAL] HOST, empty by default: nothing
// connects; PORT 15371; USUARIO "Nivra"; the password the secret
// CENTRAL_SENHA, empty by default).

#include <memory>
#include <string>
#include <vector>

#include "client_proxies/datasnap_connection.h"
#include "client_proxies/ds_admin_client.h"
#include "client_proxies/proxy_tabela.h"

namespace zyn {
class SecretsFile;
class TSQLConnectionZYN;
}  // namespace zyn

namespace zyn::proxies {

const std::vector<MetodoRemoto>& metodosRemotosCentral();

class TMetodosRemotosClient : public TDSAdminClient {
 public:
  using TDSAdminClient::TDSAdminClient;
  static const ProxyClassInfo& classInfo();

  std::string EchoString(const std::string& Value);
  std::string ReverseString(const std::string& Value);
  bool TemNovaVersaoZYNPrint(const std::string& prVersao);
  std::string BaixaNovaVersaoZYNPrint();
  std::string AddRelatorioZYNReport(const std::string& prPDF64, const std::string& prNomeArq,
                                    int32_t prNivraOrvel, int32_t prEmpresa, int32_t prPersonalizacao);
  void EnviaMonitoramento(int32_t prPersonalizacao, const std::string& prNomeArq,
                          const std::string& prArqBase64);
  std::string RecebeMonitoramentoBase64();
  JsonResult GetNoticias();
  JsonResult ListaArqCRC(const std::string& prDir, const std::string& prFiltro, bool prCRC);
  std::string DownloadArc(const std::string& prArq);
  std::string GetMensagem();
};

inline constexpr std::string_view kSecretSenhaCentral = "CENTRAL_SENHA";

// The central server's link, open, with its proxy checked for the upload's
// method: the connection from the settings, the outbound proxy of the TPROXY
// row whose Upper(BDUSAPROXY) is 'TRUE' (BDHOST without blanks), then the
// open, the proxy and validarMetodoRemotoParaClasse of
// "EnviaMonitoramento". None when no central host is configured. Every
// failure raises; a failed check raises the general message.
struct LigacaoCentral {
  std::unique_ptr<DataSnapConnection> conexao;
  std::unique_ptr<TMetodosRemotosClient> proxy;  // freed before the connection
  ~LigacaoCentral() { proxy.reset(); }
};
std::unique_ptr<LigacaoCentral> abreLigacaoCentral(ServerConfig& config, const SecretsFile& secrets,
                                                   TSQLConnectionZYN& banco);

}  // namespace zyn::proxies
