#pragma once
// The HR and payroll library: it owns TRHMetodos, the remote-method class
// of the HR, payroll, time-clock and workplace-safety clients, and the
// eSocial contract-change export thread (thread_exporta_prorr_exp.h).

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::hr_payroll {

class AmbienteTalvo;

// Registers TRHMetodos with the base's operations and the HR services, then
// TMetodosJSON and TMetodosCalculo with theirs (methods/metodos_json.h). Runs
// after registerMetodosPadrao and before rpc::registerServerClasses
// (TServidorZYNServico::setRegistrosBibliotecas), so it takes the class
// name's place. `portal` is the HR web portal's environment the start-up
// made, which must outlive the registry; without one the portal's methods
// are published but fail.
void registerHrPayroll(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais,
                       AmbienteTalvo* portal = nullptr);

}  // namespace zyn::hr_payroll
