#pragma once
// What the server connects to the method unit's outside resources
// (remote_methods/recursos_externos.h): its settings, its message log, and
// the update manager and the signing service reached with the server's own
// identity. The start-up adds the bridge client of its vendor services; the
// legal-table importer is not part of this server yet: the methods that
// need it answer that it is not available.

#include <functional>
#include <string_view>

#include "remote_methods/recursos_externos.h"

namespace zyn {
class SecretsFile;
class ServerConfig;
}  // namespace zyn

namespace zyn::server_host {

// `config` and `secrets` must outlive the unit's globals.
remote_methods::RecursosExternos::Ligacoes ligacoesRecursosExternos(
    ServerConfig& config, const SecretsFile& secrets, std::function<void(std::string_view)> logMensagemErro);

}  // namespace zyn::server_host
