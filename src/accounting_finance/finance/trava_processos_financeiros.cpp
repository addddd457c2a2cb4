/*
 * Gives finance runs their shared timed lock: segura waits up to the seconds setting, read anew
 * each call, and returns the held lock.
 */
#include "accounting_finance/finance/trava_processos_financeiros.h"

#include <algorithm>
#include <string>

#include "remote_methods/recursos_externos.h"
#include "remote_methods/unit_state.h"

namespace zyn::accounting_finance {

TravaProcessosFinanceiros::TravaProcessosFinanceiros(const remote_methods::RecursosExternos& recursos)
    : recursos_(recursos), trava_(remote_methods::nivel::kExecucaoFinanceiro, "TravaProcessosFinanceiros") {}

std::chrono::seconds TravaProcessosFinanceiros::espera() const {
  return std::chrono::seconds(recursos_.ler(settings::kFinanceiroEsperaSegundos));
}

TravaProcessosFinanceiros::Posse TravaProcessosFinanceiros::segura() {
  // Deferred so the bounded try_lock_for does the wait; on timeout nothing is held when the
  // exception leaves.
  Posse posse(trava_, std::defer_lock);
  if (!posse.try_lock_for(espera())) throw EProcessoFinanceiroOcupado(std::string(kTempoEsgotado));
  return posse;
}

}  // namespace zyn::accounting_finance
