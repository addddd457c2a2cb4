#pragma once
// The payroll and tax-books dashboards: the two publishers of
// dashboard_online.h, and what the tax dashboard reads back from the report
// service (the revenue documents and the taxes it holds per company).

#include <string>
#include <string_view>

#include "remote_methods/bi/dashboard_online.h"

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::gov_portals {

// Publishes the dashboard methods on TZYNMetodos (part of registerGovPortals).
void registerDashboards(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais);

class TDashboard_Online_Folha final : public TDashboard_Online {
 public:
  // The access hash, a secret defaulting to the value the modules carry.
  static constexpr std::string_view kSegredoHash = "DASHBOARD_HASH_FOLHA";
  static constexpr std::string_view kHashPadrao = "Np3Vh8KwZs5QeT2mLc9RbX6uGj4YdF7a";

  using TDashboard_Online::TDashboard_Online;

 protected:
  std::string GetSQLTransmissao() const override;
  std::string GetTableArquivo() const override { return "VRH_DASHBOARD_TARQUIVO"; }
  std::string GetHashDashboard() const override;
  std::string GetURLPrincipal() const override;
  std::string GetURLValores() const override;
};

class TDashboard_Online_Fiscal final : public TDashboard_Online {
 public:
  static constexpr std::string_view kSegredoHash = "DASHBOARD_HASH_FISCAL";
  static constexpr std::string_view kHashPadrao = "Wb6Jr3NtPk8ZmE5sHc2VyL9QfD4gXu7T";

  using TDashboard_Online::TDashboard_Online;

  // The revenue documents the service holds for the companies (a JSON array
  // of company identifiers, texts or numbers), per company and month; the
  // empty text for an empty reply, "[]" for one that is no JSON array.
  // EConvertError for a "referencia" that is no date.
  std::string GetFaturamentosEnviadosPorEmpresaERef(const JsonValue& empresas);
  // The taxes the service holds, per company; the same rules.
  std::string GetImpostosEnviadosPorEmpresa();

 protected:
  std::string GetSQLTransmissao() const override;
  std::string GetTableArquivo() const override { return "VEF_DASHBOARD_TARQUIVO"; }
  std::string GetTableIncosistency() const override { return "VEF_DASHBOARD_TINCONSISTENCIA"; }
  std::string GetHashDashboard() const override;
  std::string GetURLPrincipal() const override;
  std::string GetURLValores() const override;
};

}  // namespace zyn::gov_portals
