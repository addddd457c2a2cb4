#pragma once
// What the method unit's information, plan-process and worker-start methods
// need of the server: the installed engine, the restart notice (through the
// thread registry's named locks), network time and the process log.

#include "remote_methods/servicos_host.h"

namespace zyn {
class TGravaLogArquivoTXT;
class TUtilFirebird_ZYN;
namespace platform {
class ThreadRegistry;
}
namespace jobs {
class TDataHoraUTC;
}
}  // namespace zyn

namespace zyn::server_host {

// The objects must outlive the unit's globals' use of them.
remote_methods::ServicosHost::Ligacoes ligacoesServicosHost(TUtilFirebird_ZYN& firebird,
                                                            platform::ThreadRegistry& threads,
                                                            jobs::TDataHoraUTC& horaRede,
                                                            TGravaLogArquivoTXT& log);

}  // namespace zyn::server_host
