#pragma once
// The government-portal library: its certificate methods are published on
// TZYNMetodos, which the remote-method layer defines.

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::platform {
class ArmazemCertificados;
}

namespace zyn::gov_portals {

// The machine's certificate stores ([CERTIFICADOS] PASTA, default
// <base>/certificados), made once and kept by the globals, so the methods
// and the portal threads share one store and its in-memory entries.
platform::ArmazemCertificados& armazemServidor(remote_methods::TServidorMetodosGlobais& globais);

// Publishes the certificate methods on TZYNMetodos, over armazemServidor,
// and the dashboard methods.
// Runs after
// registerMetodosPadrao and before the derived classes take their bases'
// methods (TServidorZYNServico::setRegistrosBibliotecas).
void registerGovPortals(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais);

}  // namespace zyn::gov_portals
