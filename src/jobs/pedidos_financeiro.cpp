/*
 * Keeps one pending billing request in a single slot and hands out finance method instances, all
 * under one mutex. InicarCobrarSobre overwrites the slot and retiraCobrarSobre empties it while
 * returning its content. criaMetodos copies the registered factory under the lock and calls it
 * outside the lock. Without a factory it returns an object whose operations do nothing, and it
 * warns only once.
 */
#include "jobs/pedidos_financeiro.h"

#include <utility>

namespace zyn::jobs {

namespace {

// Every operation returns at once without effect, so the finance thread's calls succeed and change
// nothing.
class FinanceiroAusente final : public TFinanceiroMetodosTarefas {
 public:
  void AtualizaFaturasGerenciaNet() override {}
  void EnviaEmailCobrancaAutomatica() override {}
  void ExcluirPDFsExpirados() override {}
  void GerarCobrancaServicoProcesso(const std::string&, const std::string&, int32_t, int32_t,
                                    int32_t) override {}
  void GerarSituacoesAutomaticas(const std::string&, const std::string&) override {}
};

}  // namespace

void PedidosFinanceiro::InicarCobrarSobre(TCobrarSobre prPedido) {
  std::lock_guard lock(mutex_);
  wpCobrarSobre_ = std::move(prPedido);
}

std::optional<TCobrarSobre> PedidosFinanceiro::retiraCobrarSobre() {
  std::lock_guard lock(mutex_);
  return std::exchange(wpCobrarSobre_, std::nullopt);
}

void PedidosFinanceiro::limpaCobrarSobre() {
  std::lock_guard lock(mutex_);
  wpCobrarSobre_.reset();
}

bool PedidosFinanceiro::temCobrarSobre() {
  std::lock_guard lock(mutex_);
  return wpCobrarSobre_.has_value();
}

void PedidosFinanceiro::registraMetodos(FabricaFinanceiroMetodos prFabrica) {
  std::lock_guard lock(mutex_);
  fabrica_ = std::move(prFabrica);
}

std::unique_ptr<TFinanceiroMetodosTarefas> PedidosFinanceiro::criaMetodos(
    const std::function<void(std::string_view)>& avisoAusente) {
  FabricaFinanceiroMetodos fabrica;
  bool avisar = false;
  {
    std::lock_guard lock(mutex_);
    fabrica = fabrica_;
    // std::exchange returns the old flag and leaves it true, so only the first call without a
    // factory warns; later calls without one stay silent.
    if (!fabrica) avisar = !std::exchange(avisou_, true);
  }
  // The factory copy is called outside the lock, so a slow factory does not hold up requests
  // arriving through the same mutex.
  if (fabrica) return fabrica();
  if (avisar && avisoAusente) avisoAusente(kFinanceiroAusente);
  return std::make_unique<FinanceiroAusente>();
}

}  // namespace zyn::jobs
