#pragma once
// Numbering of the service invoices the finance module issues, and the
// triggers of the finance jobs, published on TFinanceiroMetodos.

#include <cstdint>
#include <string>

#include "remote_methods/metodos_padrao.h"

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

using remote_methods::TFinanceiroMetodos;

// The numbering step, inside the global key-allocation section, on its
// query: the list keeps per "company-species-series" (upper-cased) the last
// number handed out, seeded from the highest final document number of the
// company's service entries (VEF_EMP_TMOVSER, launch kind 0, species and
// series without regard to case). Adds the count (below 0: 0) and answers
// the new last number. A failing read raises and keeps nothing. Takes the
// list, a server object, so it is never published.
int32_t GetNumDoc_ListaEspecieSerie(TFinanceiroMetodos& m, TStringListChave& prStringListChave,
                                    int32_t prCodEmp, const std::string& prEspecie,
                                    const std::string& prSerie, int32_t prTotalRegistro);

// Publishes GetNumDocNotaServicoEmitida and the three job triggers.
void registraNotaServicoETarefas(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
