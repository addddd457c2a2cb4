#pragma once
// The HR and payroll library: it owns TRHMetodos, the remote-method class
// of the HR, payroll, time-clock and workplace-safety clients.

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::hr_payroll {

// Registers TRHMetodos with the base's operations and the HR services. Runs
// after registerMetodosPadrao and before rpc::registerServerClasses
// (TServidorZYNServico::setRegistrosBibliotecas), so it takes the class
// name's place.
void registerHrPayroll(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais);

}  // namespace zyn::hr_payroll
