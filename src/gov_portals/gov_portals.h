#pragma once
// The government-portal library: its certificate methods are published on
// TZYNMetodos, which the remote-method layer defines.

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::gov_portals {

// Publishes the certificate methods on TZYNMetodos, with the machine's
// certificate stores ([CERTIFICADOS] PASTA, default <base>/certificados)
// made here and kept as long as the registration. Runs after
// registerMetodosPadrao and before the derived classes take their bases'
// methods (TServidorZYNServico::setRegistrosBibliotecas).
void registerGovPortals(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais);

}  // namespace zyn::gov_portals
