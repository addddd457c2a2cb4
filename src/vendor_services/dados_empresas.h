#pragma once
// The office's company data for the portal call: once every six whole
// months, on days 11 to 24 of the month (or at once when a client asked for
// it), each company's monthly revenue, tax regime, eSocial and DCTFWeb
// state, and an index of all companies; in every pass, the count of the
// companies marked inactive. Runs inside the pass's transaction on its
// connection; every read raises on failure (a failed read is never "no
// rows").
//
// The revenue rows read are marked sent ('False') only once the portal call
// that carried them succeeded (marcaDadosEmpresasEnviados): a pass whose call
// fails still commits what it wrote, and rows marked before the call would
// never reach the portal.

#include <atomic>
#include <cstdint>
#include <utility>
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
  // The TDADOS_EMPRESAS rows read (BDEMPRESA, BDANO), to be marked sent.
  std::vector<std::pair<int32_t, int32_t>> linhasLidas;
};

// `HabilitadoEnvioRecursosZYNManual`: a client's request, cleared here.
// On a test database nothing but the count is collected.
DadosEmpresasPasso coletaDadosEmpresas(TSQLConnectionZYN& conexao, const Clock& clock,
                                       std::atomic<bool>& HabilitadoEnvioRecursosZYNManual, bool baseTeste);

// Marks the revenue rows the pass read as sent (BDPROCESSADO 'False'), in
// the pass's transaction; for after the call that carried them succeeded.
void marcaDadosEmpresasEnviados(TSQLConnectionZYN& conexao, const DadosEmpresasPasso& passo);

// The portal's code of the federal tax regime: 1 -> 1, 2 -> 2, 3 -> 0,
// 4 -> 3; none for any other (the entry keeps what it had).
std::optional<int32_t> enquadramentoPortal(std::optional<int64_t> bdCODENQFED);

}  // namespace zyn::vendor_services
