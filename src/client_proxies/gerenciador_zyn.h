#pragma once
// Calls of this server to the local update manager (TGerenciadorZYNMetodos)
// on the connection CriarConexaoGerenciador makes.

#include <string>
#include <string_view>

#include "client_proxies/datasnap_connection.h"

namespace zyn {
class SecretsFile;
}

namespace zyn::proxies {

// The identity this server presents to the sibling servers of the
// installation (the update manager and the others): the secrets
// SERVIDOR_USUARIO and SERVIDOR_CHAVE. Both must be there; without them the
// connection goes unauthenticated, which a sibling that checks refuses.
inline constexpr std::string_view kSecretUsuarioServidor = "SERVIDOR_USUARIO";
inline constexpr std::string_view kSecretChaveServidor = "SERVIDOR_CHAVE";
void aplicaCredenciaisServidor(DataSnapParams& params, const SecretsFile& secrets);

// Hands the file to the manager for upload when it publishes
// "TGerenciadorZYNMetodos.enviaArquivoBancoZYN"; a manager without the
// method gets no call. Failures (none listening, refused, the call's error)
// raise.
void enviaArquivoBancoZYN(ServerConfig& config, const SecretsFile& secrets, const std::string& prArquivo);

}  // namespace zyn::proxies
