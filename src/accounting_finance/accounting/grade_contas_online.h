#pragma once
// The remote methods of the online account-configuration grid on
// TZYNMetodos: a client saves one edited line, whose changed fields the rule
// engine (contas_online.h) judges and turns into statements; with the
// after-update statements they run as one script (Executa_Script, mode 0)
// on the session's connection. The answer is empty when the line was saved,
// otherwise the message to show.

#include <string>
#include <vector>

#include "common/text/json_helper.h"

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TZYNMetodos;
}

namespace zyn::accounting_finance {

// The request object of one line (see Executa_UpdateContaLineVariosCampos):
// "Plano", "Chave", "Referencia", "Inserindo", "CopyChildrens",
// "Classificacoes", "ClassificacaoNatPrazo", "Provisao", "Pagamento" and
// "Alteracoes".
std::string Executa_UpdateContaLineVariosCampos(remote_methods::TZYNMetodos& metodos,
                                                const JsonValue& prParametros);

// The statements after the line's fields: with "Inserindo", either the
// copies of the linked configurations' rows at the new reference
// ("CopyChildrens") or the re-pointing of their entries through
// SP_ATU_LANCAMENTOS_CONTABIL. Always answers empty.
std::string AfterExecuta_UpdateContaLineVariosCampos(remote_methods::TZYNMetodos& metodos,
                                                     const JsonValue& prParametros,
                                                     std::vector<std::string>& prListaSQL);

// Publishes the three grid methods on TZYNMetodos.
void registraGradeContasOnline(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
