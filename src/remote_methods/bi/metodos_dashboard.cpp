// The dashboard methods of TZYNMetodos: publishing the payroll or tax queue,
// a deletion at the report service, and what the tax dashboard holds there.
// One dashboard operation at a time in the whole server (FCSEnvioDashboard).

#include <functional>
#include <mutex>
#include <string>

#include "common/config/layout.h"
#include "database/connection_factory.h"
#include "remote_methods/bi/dashboards.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/unit_globals.h"
#include "rpc/registry.h"

namespace zyn::gov_portals {

namespace {

using remote_methods::TServidorMetodosGlobais;
using remote_methods::TZYNMetodos;

// Builds a new environment for each publisher from the server globals: the database connection and
// its secrets, the HTTP client and clock, the dashboard host read at each call, and the modules
// folder under the base directory. It also gets two error loggers that capture the external
// resources by reference, so the environment must not outlive the globals.
AmbienteDashboard ambienteDashboard(TServidorMetodosGlobais& g) {
  remote_methods::RecursosExternos& r = g.recursosExternos();
  return AmbienteDashboard{g.deps().connectDb,
                           g.deps().databaseLogs,
                           r.http(),
                           g.deps().connectDb.secrets(),
                           r.clock(),
                           r.ler(settings::kDashboardHost),
                           InstallationLayout(g.deps().baseDir).modulesDir(),
                           [&r](std::string_view m) { r.logEventoErro(m); },
                           [&r](std::string_view m) { r.logMensagemErro(m); }};
}

// Runs `operacao` on the publisher of the kind under the dashboard lock; an
// unknown kind goes to the event log.
void comDashboard(TServidorMetodosGlobais& g, int32_t tipo,
                  const std::function<void(TDashboard_Online&)>& operacao) {
  remote_methods::TCriticalSection* trava = g.travas().FCSEnvioDashboard();
  // A null lock means the globals have not built their locks yet, so the call raises rather than
  // publish without the lock.
  if (trava == nullptr) throw Exception("Os bloqueios do serviço ainda não foram criados.");
  // The guard is held until `operacao` returns or throws, so a second call of any of the four
  // methods waits here.
  std::lock_guard umPorVez(*trava);
  // Kind 1 builds the payroll publisher and kind 2 the tax one. Each publisher lives only for this
  // call, so nothing carries over between calls. Any other kind writes one event line and the
  // method returns normally.
  if (tipo == 1) {
    TDashboard_Online_Folha d(ambienteDashboard(g));
    operacao(d);
  } else if (tipo == 2) {
    TDashboard_Online_Fiscal d(ambienteDashboard(g));
    operacao(d);
  } else {
    g.recursosExternos().logEventoErro("Classe de envio para o dashboard não encontrada.");
  }
}

// The tax dashboard's answer as the method returns it: none for the empty
// text.
rpc::JsonArray leituraFiscal(TServidorMetodosGlobais& g,
                             const std::function<std::string(TDashboard_Online_Fiscal&)>& leitura) {
  std::string texto;
  comDashboard(g, 2,
               [&](TDashboard_Online& d) { texto = leitura(static_cast<TDashboard_Online_Fiscal&>(d)); });
  std::optional<JsonValue> json = JsonValue::parse(texto);
  // Anything that does not parse as a JSON array becomes a default JsonValue, so the caller can
  // tell no answer from an empty "[]" list, which passes through as an array.
  if (!json || !json->isArray()) return rpc::JsonArray{JsonValue()};
  return rpc::JsonArray{std::move(*json)};
}

}  // namespace

// Each of the four methods captures the globals by pointer, so `globais` must outlive the
// registry. The TZYNMetodos instance is ignored because all shared state lives in the globals.
void registerDashboards(rpc::ClassRegistry& registry, TServidorMetodosGlobais& globais) {
  auto definicao = registry.extend<TZYNMetodos>("TZYNMetodos");
  TServidorMetodosGlobais* g = &globais;

  definicao.method(
      "ExecuteEnvioDashBoard",
      std::function<void(TZYNMetodos&, int32_t)>([g](TZYNMetodos&, int32_t prTipoEnvioDashboard) {
        comDashboard(*g, prTipoEnvioDashboard, [](TDashboard_Online& d) { d.SendJsonDashboard(); });
      }),
      {"prTipoEnvioDashboard"});

  definicao.method("ExecuteEnvioExclusaoDashBoard",
                   std::function<void(TZYNMetodos&, int32_t, const std::string&)>(
                       [g](TZYNMetodos&, int32_t prTipoEnvioDashboard, const std::string& prDados) {
                         // `prDados` is captured by reference, which holds because comDashboard
                         // runs `operacao` before it returns.
                         comDashboard(*g, prTipoEnvioDashboard,
                                      [&](TDashboard_Online& d) { d.SendJsonExclusaoDashboard(prDados); });
                       }),
                   {"prTipoEnvioDashboard", "prDados"});

  definicao.method("GetFaturamentosEnviadosDashboard",
                   std::function<rpc::JsonArray(TZYNMetodos&, const rpc::JsonArray&)>(
                       [g](TZYNMetodos&, const rpc::JsonArray& prEmpresas) {
                         return leituraFiscal(*g, [&](TDashboard_Online_Fiscal& d) {
                           // The companies' JSON goes to the service as it came.
                           return d.GetFaturamentosEnviadosPorEmpresaERef(prEmpresas.value);
                         });
                       }),
                   {"prEmpresas"});

  definicao.method("GetImpostosEnviadosDashboard",
                   std::function<rpc::JsonArray(TZYNMetodos&)>([g](TZYNMetodos&) {
                     return leituraFiscal(
                         *g, [](TDashboard_Online_Fiscal& d) { return d.GetImpostosEnviadosPorEmpresa(); });
                   }),
                   {});
}

}  // namespace zyn::gov_portals
