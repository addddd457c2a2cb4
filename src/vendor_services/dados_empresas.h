#pragma once
// The office's company data for the portal call: once every six whole
// months, on days 11 to 24 of the month (or at once when a client asked for
// it), each company's monthly revenue, tax regime, eSocial and DCTFWeb
// state, and an index of all companies; in every pass, the count of the
// companies marked inactive. Runs inside the pass's transaction on its
// connection; every read raises on failure (a failed read is never "no
// rows").
//
// The revenue rows read are marked sent ('False') only once the portal
// answered the call that carried them with the comment "Ok"
// (marcaDadosEmpresasEnviados): a pass whose call fails still commits what
// it wrote, and rows marked before the call would never reach the portal.
// Each row is marked only while it still holds what was read: the call may
// take minutes, and the billing worker may rewrite a row meanwhile, which
// then stays pending for the next send. The rows are not held during the
// call, which would block that worker for as long.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/money.h"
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
  // The TDADOS_EMPRESAS rows read, to be marked sent: the key and the
  // months BD01 to BD12 as they were read (none: null).
  struct LinhaLida {
    int32_t empresa = 0;
    int32_t ano = 0;
    std::array<std::optional<Money>, 12> meses;
  };
  std::vector<LinhaLida> linhasLidas;
};

// `HabilitadoEnvioRecursosZYNManual`: a client's request, cleared here.
// On a test database nothing but the count is collected.
DadosEmpresasPasso coletaDadosEmpresas(TSQLConnectionZYN& conexao, const Clock& clock,
                                       std::atomic<bool>& HabilitadoEnvioRecursosZYNManual, bool baseTeste);

// Marks the revenue rows the pass read as sent (BDPROCESSADO 'False'), in
// the pass's transaction; for after the portal took the call that carried
// them. A row whose months changed since it was read (compared null-safe)
// is left pending.
void marcaDadosEmpresasEnviados(TSQLConnectionZYN& conexao, const DadosEmpresasPasso& passo);

// The portal's code of the federal tax regime: 1 -> 1, 2 -> 2, 3 -> 0,
// 4 -> 3; none for any other (the entry keeps what it had).
std::optional<int32_t> enquadramentoPortal(std::optional<int64_t> bdCODENQFED);

}  // namespace zyn::vendor_services
