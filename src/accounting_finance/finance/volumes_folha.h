#pragma once
// The texts that count payroll work per company and reference month
// (admissions, terminations, each kind of calculation), each row tagged
// with the billable kind, and the collaborator lists the finance client
// works out active collaborators from; published on TFinanceiroMetodos.
// The server only builds the texts; the client runs them on its own
// connection, so a company list reaches the text as the client sent it.

#include <cstdint>
#include <string>

#include "remote_methods/metodos_padrao.h"

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

using remote_methods::TFinanceiroMetodos;

// Answers "" whatever it is given. Published with any JSON value (null
// included) in place of the connection, which no client can send.
std::string GetSqlCalcQtdSerFix(TFinanceiroMetodos& m, const std::string& prListaClientes,
                                const std::string& prListaEmpAdm, TSQLConnectionZYN* prConnection,
                                int32_t prCodSer);

// Publishes the nineteen text methods.
void registraVolumesFolha(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
