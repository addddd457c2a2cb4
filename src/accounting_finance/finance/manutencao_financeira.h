#pragma once
// The finance's two housekeeping jobs, both published on TFinanceiroMetodos
// and run by the finance thread on its regular pass:
// - ExcluirPDFsExpirados deletes the documents prepared as PDFs for e-mail
//   from the 31st day after they were issued (a document without its invoice
//   stays) and lists what it deleted in the system's activity log;
// - GerarCobrancaServicoProcesso runs the database's billing of services by
//   volume (sp_vfin_cobrar_sobre) and logs how long it took.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "remote_methods/metodos_padrao.h"

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

using remote_methods::TFinanceiroMetodos;

inline constexpr std::string_view kErroCobrancaServicos =
    "Erro no processo de cálculo de cobrança de serviços: ";

// The log-line prefix of a document kind (1 to 4); none for another.
std::string_view prefixoDocumento(int32_t prCodRel);

// Each statement on a connection of its own, committing by itself. A delete
// that fails is logged and left out of the list; no delete done: no
// activity-log row. A failure of the connection or of the select raises.
void ExcluirPDFsExpirados(TFinanceiroMetodos& m);

// Lists as the procedure takes them: null when empty, else one quoted text
// (companies first, then clients). A failure of the procedure is logged by
// ExecuteSql and the run committed; one of the connection or its
// transaction is logged with kErroCobrancaServicos. Raises nothing.
void GerarCobrancaServicoProcesso(TFinanceiroMetodos& m, const std::string& prListaClientes,
                                  const std::string& prListaEmpAdm, int32_t prCodSer, int32_t prRefInicial,
                                  int32_t prRefFinal);

// Publishes both on TFinanceiroMetodos.
void registraManutencaoFinanceira(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
