#pragma once
// The run lock of the office finance's automatic processes (the situation
// rules, the write-off of gateway-paid invoices, the billing e-mails): one
// run at a time in the process, whether a client's call or the finance
// thread starts it. A run holds it from before its connection opens to its
// end, so a run that waited sees what the one before it committed.
//
// The wait is bounded by [SERVER] FINANCEIRO_ESPERA_SEGUNDOS (default 600,
// read at each run); at the bound the run gives up with
// kTempoEsgotado and changes nothing. In the lock order it comes before the
// command lock and the key generator's lock (nivel::kExecucaoFinanceiro).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "common/core/exceptions.h"
#include "common/core/ranked_mutex.h"

namespace zyn::remote_methods {
class RecursosExternos;
}

namespace zyn::accounting_finance {

// Another run kept the lock past the bound.
ZYN_DECLARE_EXCEPTION(EProcessoFinanceiroOcupado, Exception);

class TravaProcessosFinanceiros {
 public:
  static constexpr std::string_view kTempoEsgotado =
      "Outro processo financeiro automático está em execução e não terminou no tempo de espera.";

  using Trava = RankedMutex<std::timed_mutex>;
  using Posse = std::unique_lock<Trava>;

  explicit TravaProcessosFinanceiros(const remote_methods::RecursosExternos& recursos);
  TravaProcessosFinanceiros(const TravaProcessosFinanceiros&) = delete;
  TravaProcessosFinanceiros& operator=(const TravaProcessosFinanceiros&) = delete;

  // The lock, held until the answer ends; EProcessoFinanceiroOcupado with
  // kTempoEsgotado when it is not free within the bound.
  Posse segura();
  // The bound of the next wait (a negative setting counts as 0).
  std::chrono::seconds espera() const;

 private:
  const remote_methods::RecursosExternos& recursos_;
  Trava trava_;
};

}  // namespace zyn::accounting_finance
