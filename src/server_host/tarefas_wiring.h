#pragma once
// The background jobs in the server: the neighbours of the start and stop
// get the real timer-process runner and job supervisor, the method unit's
// worker starts go through the console-worker launcher, and the rest goes
// on to the object it wraps. The company deletion and the certificate
// migration are still recording stand-ins among the timer processes.

#include <memory>

#include "server_host/service_start.h"

namespace zyn::server_host {

std::unique_ptr<ServicosVizinhos> criaServicosVizinhosComTarefas(const PartesServico& partes,
                                                                 std::unique_ptr<ServicosVizinhos> base);

}  // namespace zyn::server_host
