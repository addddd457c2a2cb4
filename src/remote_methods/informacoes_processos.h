#pragma once
// The server and database information methods and the plan-process, usage
// counter and worker-start methods of TZYNMetodos (informacoes_servidor.cpp,
// processos_quelt.cpp); what they reach outside the unit is ServicosHost.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/settings.h"
#include "platform/disk_facts.h"
#include "rpc/registry.h"

namespace zyn::remote_methods {

class TZYNMetodos;

// A whole MB.
inline constexpr int64_t kMB = 1'048'576;

// The database file of a database name: the path after a "host:" or
// "host/port:" prefix, the name itself when it has none.
std::string caminhoArquivoBanco(std::string_view databaseName);

// EhDiretorioAcessivelNoServidorMsg on the given storage facts: empty when
// the folder is usable (or the text blank), else the notice.
std::string mensagemDiretorioAcessivel(const platform::FatosDisco& disco, std::string_view prDiretorio);

// Whether the company's product list holds no item "50" (split strictly at
// ",", blanks kept).
bool semItem50(std::string_view bdsistemas);

// The console worker's executable when [SERVER] EXECUTAVEL_WORKER is not set.
inline constexpr std::string_view kExecutavelWorkerPadrao = settings::kExecutavelWorker.defaultValue;

void registrarInformacoesServidor(rpc::ClassDefinition<TZYNMetodos>& zyn);
void registrarProcessosQuelt(rpc::ClassDefinition<TZYNMetodos>& zyn);

}  // namespace zyn::remote_methods
