#pragma once
// The accounting, finance and controls library: its services are published
// on the method classes the remote-method layer defines (TLalurMetodos,
// TDastrelMetodos, TQueltMetodos, TContabilidadeMetodos, TControlesMetodos,
// TFinanceiroMetodos).
// This folder is the highest of the library, so its register function
// publishes them all.

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::accounting_finance {

// Runs after registerMetodosPadrao and before the derived classes take
// their bases' methods (TServidorZYNServico::setRegistrosBibliotecas).
void registerAccountingFinance(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais);

}  // namespace zyn::accounting_finance
