#pragma once
// The accounting batch methods of TContabilidadeMetodos: consolidation of
// an imported batch of entries, restore from the recycle bin, linking of
// staged entries to participants, replacement of marked history
// complements, and a company's debit/credit difference.

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

// Publishes them on TContabilidadeMetodos, which the method unit registered.
void registraLotesContabeis(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
