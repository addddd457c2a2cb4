#pragma once
// The background jobs in the server: the neighbours of the start and stop
// get the real timer-process runner and job supervisor, the method unit's
// worker starts go through the console-worker launcher, the timer processes
// are the company deletion and the certificate migration, the signing
// service is started and stopped through service control, and the rest goes
// on to the object it wraps.

#include <memory>

#include "server_host/service_start.h"

namespace zyn::platform {
class ServiceManager;
}

namespace zyn::server_host {

// `servicos`: the service control of the signing service; none: systemd.
std::unique_ptr<ServicosVizinhos> criaServicosVizinhosComTarefas(
    const PartesServico& partes, std::unique_ptr<ServicosVizinhos> base,
    platform::ServiceManager* servicos = nullptr);

}  // namespace zyn::server_host
