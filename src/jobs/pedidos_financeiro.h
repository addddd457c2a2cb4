#pragma once
// The office finance's side of the background jobs: the operations of the
// finance method class that the finance thread calls (registered by the
// finance library; until then a stand-in that does nothing) and the
// requests the finance remote methods leave for the finance and receipt
// threads. One object per server, inside the jobs' state.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "remote_methods/pedidos_tarefas_financeiro.h"

namespace zyn::jobs {

// One billing-by-volume request.
struct TCobrarSobre {
  std::string FListaClientes;
  std::string FListaEmpAdm;
  int32_t FCodSer = 0;
  int32_t FRefInicial = 0;
  int32_t prRefFinal = 0;
};

// The five operations of TFinanceiroMetodos the finance thread runs; each
// raises its failure to the caller.
class TFinanceiroMetodosTarefas {
 public:
  virtual ~TFinanceiroMetodosTarefas() = default;
  virtual void AtualizaFaturasGerenciaNet() = 0;
  virtual void EnviaEmailCobrancaAutomatica() = 0;
  virtual void ExcluirPDFsExpirados() = 0;
  virtual void GerarCobrancaServicoProcesso(const std::string& prListaClientes,
                                            const std::string& prListaEmpAdm, int32_t prCodSer,
                                            int32_t prRefInicial, int32_t prRefFinal) = 0;
  virtual void GerarSituacoesAutomaticas(const std::string& prListaClientes,
                                         const std::string& prListaCondicoes) = 0;
};

// Makes a fresh instance for one call.
using FabricaFinanceiroMetodos = std::function<std::unique_ptr<TFinanceiroMetodosTarefas>()>;

// The finance methods reach it as their PedidosTarefasFinanceiro.
class PedidosFinanceiro final : public remote_methods::PedidosTarefasFinanceiro {
 public:
  static constexpr std::string_view kFinanceiroAusente =
      "Financeiro do escritório não disponível neste servidor: as rotinas da thread financeira não fazem "
      "nada.";

  // What the finance remote methods set.
  void ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso() override {
    wpTThreadFinanceiro_GerarCobrancaServicoProcesso = true;
  }
  void ExecuteThreadRecebimentoAutomatico() override { wpTThreadRecebimentoAutomatico_Executar = true; }
  // Replaces a request still pending; one already taken is not touched.
  void InicarCobrarSobre(TCobrarSobre prPedido);
  void InicarCobrarSobre(const std::string& prListaClientes, const std::string& prListaEmpAdm,
                         int32_t prCodSer, int32_t prRefInicial, int32_t prRefFinal) override {
    InicarCobrarSobre(TCobrarSobre{prListaClientes, prListaEmpAdm, prCodSer, prRefInicial, prRefFinal});
  }

  // The pending request, taken out of its slot: one placed while it runs
  // waits for the next pass.
  std::optional<TCobrarSobre> retiraCobrarSobre();
  void limpaCobrarSobre();
  bool temCobrarSobre();

  std::atomic<bool> wpTThreadFinanceiro_GerarCobrancaServicoProcesso{false};
  std::atomic<bool> wpTThreadRecebimentoAutomatico_Executar{false};

  // The finance library's factory, set at start-up.
  void registraMetodos(FabricaFinanceiroMetodos prFabrica);
  // A fresh instance; without a factory a stand-in that does nothing, and
  // `avisoAusente` is called the first time only.
  std::unique_ptr<TFinanceiroMetodosTarefas> criaMetodos(
      const std::function<void(std::string_view)>& avisoAusente);

 private:
  std::mutex mutex_;
  std::optional<TCobrarSobre> wpCobrarSobre_;
  FabricaFinanceiroMetodos fabrica_;
  bool avisou_ = false;
};

}  // namespace zyn::jobs
