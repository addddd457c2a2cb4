#pragma once
// What the method unit's scripts, locks and session counts need of the server
// host, handed over at start-up: the calling session's number, its live row
// and product user, the count of session bindings and the thread registry;
// and the reconciliation-centre registry, whose session locks the binding
// removes when a session's last module goes.

#include <cstdint>

#include "server_host/connection_binding.h"

namespace zyn::platform {
class ThreadRegistry;
}

namespace zyn::server_host {

class LiveSessions;

// The binding's view of the unit's reconciliation-centre registry.
class RemocaoConciliacoesGlobais final : public RemocaoBloqueiosConciliacao {
 public:
  explicit RemocaoConciliacoesGlobais(TServidorMetodosGlobais& globais) : globais_(globais) {}
  void RemovePorID(int32_t prId) override;

 private:
  TServidorMetodosGlobais& globais_;
};

// Installs the hooks; the objects must outlive the sessions.
void ligaServicosScripts(TServidorMetodosGlobais& globais, LiveSessions& vivas, BindingSessoes& binding,
                         platform::ThreadRegistry& threads);

}  // namespace zyn::server_host
