/*
 * Fills the external-resource links from the server configuration and secrets: the config pointer,
 * the error-log callback, a file-sending callback and the certificates object.
 */
#include "server_host/recursos_externos_servidor.h"

#include "client_proxies/gerenciador_zyn.h"
#include "client_proxies/sign_zyn.h"

namespace zyn::server_host {

remote_methods::RecursosExternos::Ligacoes ligacoesRecursosExternos(
    ServerConfig& config, const SecretsFile& secrets, std::function<void(std::string_view)> logMensagemErro) {
  remote_methods::RecursosExternos::Ligacoes l;
  l.config = &config;
  l.logMensagemErro = std::move(logMensagemErro);
  // The lambda holds references to config and secrets, so both must outlive the returned Ligacoes.
  l.enviaArquivoBancoZYN = [&config, &secrets](const std::string& arquivo) {
    proxies::enviaArquivoBancoZYN(config, secrets, arquivo);
  };
  l.certificadosSign = std::make_shared<proxies::CertificadosSignZYN>(config, secrets);
  return l;
}

}  // namespace zyn::server_host
