#pragma once
// The controls module's budgets: keys of new budgets and the texts of the
// budget-versus-actual selects, published on TControlesMetodos. The server
// only builds the texts; the controls client runs them on its own
// connection, with its own rights, so a company list reaches the text as
// the client sent it.

#include <string>
#include <string_view>

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

// The text without its leading blanks (U+0020 only: tabs stay).
std::string LTrim(std::string_view Value);

// Publishes GetChaveOrcamento and the thirteen Orcamento_* builders.
void registraControles(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
