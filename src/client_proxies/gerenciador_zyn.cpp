#include "client_proxies/gerenciador_zyn.h"

#include "client_proxies/datasnap_util.h"
#include "common/config/secrets.h"

namespace zyn::proxies {

void aplicaCredenciaisServidor(DataSnapParams& params, const SecretsFile& secrets) {
  const auto usuario = secrets.get(kSecretUsuarioServidor);
  const auto chave = secrets.get(kSecretChaveServidor);
  if (!usuario || !chave) return;
  params.dsAuthenticationUser = *usuario;
  params.dsAuthenticationPassword = *chave;
}

void enviaArquivoBancoZYN(ServerConfig& config, const SecretsFile& secrets, const std::string& prArquivo) {
  auto conexao = CriarConexaoGerenciador(config);
  aplicaCredenciaisServidor(conexao->params(), secrets);
  conexao->open();
  if (!TDataSnapUtil::TemMetodoRemoto(conexao.get(), "TGerenciadorZYNMetodos.enviaArquivoBancoZYN")) return;
  conexao->call("TGerenciadorZYNMetodos", "enviaArquivoBancoZYN", {zyn::JsonValue::string(prArquivo)});
}

}  // namespace zyn::proxies
