#pragma once
// How the stop ends the programs the server started. The Windows service
// killed its children outright; here each direct child first gets SIGTERM,
// so a job program can leave its files whole, and only one still running
// after the bound is killed. Processes the installation may not end (see
// platform::ProcessRegistry) are never signalled, and grandchildren are left
// to their parents, as before.

#include <chrono>
#include <functional>

#include "common/text/datetime.h"

namespace zyn::platform {
class ProcessRegistry;
}

namespace zyn::server_host {

struct ResultadoEncerramento {
  int sinalizados = 0;  // children that got SIGTERM
  int mortos = 0;       // children still running at the bound, killed
};

// Ends the direct children of this process that `processos` may end:
// SIGTERM, a wait of at most `limite` (polling every 50 ms, `aguardando` run
// on each round), then SIGKILL for those still running.
ResultadoEncerramento encerraFilhosDiretos(platform::ProcessRegistry& processos, const Clock& clock,
                                           Sleeper& sleeper, std::chrono::milliseconds limite,
                                           const std::function<void()>& aguardando = {});

}  // namespace zyn::server_host
