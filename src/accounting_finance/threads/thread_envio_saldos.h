#pragma once
// Once per calendar day, the accounting balances of the companies
// configured for the outside accounting system on that day of the month,
// handed with the reference month to one console worker. Days are never
// skipped: after a long worker or a jump of the clock the thread catches
// up day by day. Errors are swallowed; the day counts as processed.

#include <chrono>
#include <string>

#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

// ">=" on the last day of D's month, else "=".
std::string comparacaoDiaSaldos(LocalDateTime prDia);

class TThreadEnvioSaldosMorvex final : public TThreadAcessoBancoBase {
 public:
  static constexpr std::chrono::milliseconds kPasso{500};
  static constexpr int kPassosPausa = 121;

  explicit TThreadEnvioSaldosMorvex(AmbienteTarefas& ambiente) : TThreadAcessoBancoBase(ambiente) {}

  std::string className() const override { return "TThreadEnvioSaldosMorvex"; }
  std::string GetDescricaoLogProcesso() override { return ""; }
  TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return TTipoProcessoServicoNivra::tpEnvioSaldosContabeis;
  }
  std::string GetNomeProcesso() override { return "Envio dos saldos automáticamente Morvex."; }
  void AddParametros(JsonValue& prJson) override;

  // The companies due on day D, handed to a worker when there are any.
  void processaDia(LocalDateTime prDia);

  std::string FEmpresas;
  int32_t FMes = 0;

 protected:
  void Execute(std::stop_token stop) override;
};

}  // namespace zyn::jobs
