#pragma once
// The finance jobs' requests as the finance methods place them: the run-now
// flags of the finance thread's billing pass and of the bank-return pickup,
// and the one pending billing-by-volume request. The jobs' state implements
// it and the start-up connects it (ServicosHost::Ligacoes); none connected,
// the requests go nowhere. None of them fails.

#include <cstdint>
#include <string>

namespace zyn::remote_methods {

class PedidosTarefasFinanceiro {
 public:
  virtual ~PedidosTarefasFinanceiro() = default;
  virtual void ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso() = 0;
  virtual void ExecuteThreadRecebimentoAutomatico() = 0;
  // Replaces a request still pending; one a run has taken is not touched.
  virtual void InicarCobrarSobre(const std::string& prListaClientes, const std::string& prListaEmpAdm,
                                 int32_t prCodSer, int32_t prRefInicial, int32_t prRefFinal) = 0;
};

}  // namespace zyn::remote_methods
