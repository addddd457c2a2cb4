#pragma once
// The scheduler of the office's own finance: once a day after 10:00 the
// write-off of gateway-paid invoices, every four hours (at each change of
// date, and on request) the clients' financial situations and the service
// billing, once a day the billing e-mails, and the on-demand billing
// requests the finance methods leave. The work is the finance operations';
// this thread only decides when. Errors are logged and the thread goes on.

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "platform/thread_registry.h"

namespace zyn::jobs {

class AmbienteTarefas;
class TFinanceiroMetodosTarefas;

// The date written "dd/mm/yyyy" differs.
bool mudouDia(LocalDateTime anterior, LocalDateTime agora);
// The write-off is due: not done today yet and the time written
// "hh:mm:ss" compares as text greater than "10:00:00".
bool baixaBancariaDevida(LocalDateTime ultimaBaixa, LocalDateTime agora);

class TThreadFinanceiro final : public platform::WorkerThread {
 public:
  static constexpr std::chrono::minutes kIntervaloCobranca{240};
  static constexpr std::chrono::milliseconds kPasso{1000};

  explicit TThreadFinanceiro(AmbienteTarefas& ambiente)
      : WorkerThread(OnEnd::LeaveRegistry), ambiente_(ambiente) {}
  // Made and registered with the thread registry; the starter starts it.
  static std::shared_ptr<TThreadFinanceiro> Create(AmbienteTarefas& ambiente);

  std::string className() const override { return "TThreadFinanceiro"; }

 protected:
  void execute(std::stop_token stop) override;

 private:
  std::unique_ptr<TFinanceiroMetodosTarefas> metodos();
  void BaixasBancoDigital();
  void SituacaoFinanceira();
  void CobrancaServicoProcesso(const std::string& prListaClientes, const std::string& prListaEmpAdm,
                               int32_t prCodSer, int32_t prRefInicial, int32_t prRefFinal);
  void ExcluirPDFsEmail();
  void EnviaEmailCobrancaAutomatica();
  void logErro(std::string_view prPrefixo, const std::exception& e);

  AmbienteTarefas& ambiente_;
};

}  // namespace zyn::jobs
