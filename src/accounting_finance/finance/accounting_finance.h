#pragma once
// The accounting, finance and controls library: its services are published
// on the method classes the remote-method layer defines (TLalurMetodos,
// TDastrelMetodos, TQueltMetodos, TContabilidadeMetodos, TControlesMetodos,
// TFinanceiroMetodos).
// This folder is the highest of the library, so its register function
// publishes them all.

#include <memory>

#include "accounting_finance/finance/ambiente_financeiro.h"

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::accounting_finance {

// Runs after registerMetodosPadrao and before the derived classes take
// their bases' methods (TServidorZYNServico::setRegistrosBibliotecas).
// Makes the finance processes' state (the run lock, what `ligacoes`
// connects), kept by the published methods and the finance thread's
// operations, which it registers on `ligacoes.tarefas`; answers it.
std::shared_ptr<AmbienteFinanceiro> registerAccountingFinance(
    rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais,
    LigacoesFinanceiro ligacoes);
// The same with nothing connected.
void registerAccountingFinance(rpc::ClassRegistry& registry,
                               remote_methods::TServidorMetodosGlobais& globais);

}  // namespace zyn::accounting_finance
