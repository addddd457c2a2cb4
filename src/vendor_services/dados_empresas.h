#pragma once
// The office's company data for the portal call: once every six whole
// months, on days 11 to 24 of the month (or at once when a client asked for
// it), each company's monthly revenue, tax regime, eSocial and DCTFWeb
// state, and an index of all companies; in every pass, the count of the
// companies marked inactive. Runs inside the pass's transaction on its
// connection; every read raises on failure (a failed read is never "no
// rows": the rows of TDADOS_EMPRESAS read are marked 'False' at once).

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/text/datetime.h"
#include "vendor_services/veltra_soap.h"

namespace zyn {
class TSQLConnectionZYN;
}

namespace zyn::vendor_services {

struct DadosEmpresasPasso {
  // Whether the data goes out in this pass (the pass stamps BDULTRECWSZYN
  // after a call that succeeded).
  bool devido = false;
  std::vector<DadosEmpresa> empresas;
  std::vector<ZYN_Advertencia> indice;
  int32_t empresasContadas = 0;
};

// `HabilitadoEnvioRecursosZYNManual`: a client's request, cleared here.
// On a test database nothing but the count is collected.
DadosEmpresasPasso coletaDadosEmpresas(TSQLConnectionZYN& conexao, const Clock& clock,
                                       std::atomic<bool>& HabilitadoEnvioRecursosZYNManual, bool baseTeste);

// The portal's code of the federal tax regime: 1 -> 1, 2 -> 2, 3 -> 0,
// 4 -> 3; none for any other (the entry keeps what it had).
std::optional<int32_t> enquadramentoPortal(std::optional<int64_t> bdCODENQFED);

}  // namespace zyn::vendor_services
