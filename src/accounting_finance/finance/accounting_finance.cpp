/*
 * Builds one shared finance environment, publishes every accounting, finance and controls service
 * on the registry, and gives the finance thread a factory for its operations. The environment is
 * held by a shared_ptr that the published lambdas and the factory capture by value, so it lives as
 * long as any of them does. Each thread operation builds a fresh TFinanceiroMetodos on the
 * environment's globals and forwards to the free function of the same name.
 */
#include "accounting_finance/finance/accounting_finance.h"

#include <functional>
#include <string>

#include "accounting_finance/accounting/chaves_modulos.h"
#include "accounting_finance/accounting/grade_contas_online.h"
#include "accounting_finance/accounting/lotes_contabeis.h"
#include "accounting_finance/controls/orcamentos.h"
#include "accounting_finance/finance/baixas_gateway.h"
#include "accounting_finance/finance/chaves_financeiro.h"
#include "accounting_finance/finance/cobranca_automatica.h"
#include "accounting_finance/finance/gateway_pagamentos.h"
#include "accounting_finance/finance/manutencao_financeira.h"
#include "accounting_finance/finance/nota_servico.h"
#include "accounting_finance/finance/situacoes_automaticas.h"
#include "accounting_finance/finance/situacoes_sql.h"
#include "accounting_finance/finance/volumes_folha.h"
#include "jobs/pedidos_financeiro.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

// The finance thread's operations, each on a fresh method object.
class TarefasFinanceiro final : public jobs::TFinanceiroMetodosTarefas {
 public:
  // Shares ownership of the environment, so the operations object keeps it alive after the
  // registration returns.
  explicit TarefasFinanceiro(std::shared_ptr<AmbienteFinanceiro> ambiente) : ambiente_(std::move(ambiente)) {}

  void AtualizaFaturasGerenciaNet() override {
    // A new method object per call, so no state carries over from one run of the thread to the
    // next.
    TFinanceiroMetodos m(ambiente_->globais());
    accounting_finance::AtualizaFaturasGerenciaNet(m, *ambiente_);
  }
  void EnviaEmailCobrancaAutomatica() override {
    TFinanceiroMetodos m(ambiente_->globais());
    accounting_finance::EnviaEmailCobrancaAutomatica(m, *ambiente_);
  }
  void ExcluirPDFsExpirados() override {
    TFinanceiroMetodos m(ambiente_->globais());
    // The only operation that does not take the environment.
    accounting_finance::ExcluirPDFsExpirados(m);
  }
  void GerarCobrancaServicoProcesso(const std::string& prListaClientes, const std::string& prListaEmpAdm,
                                    int32_t prCodSer, int32_t prRefInicial, int32_t prRefFinal) override {
    TFinanceiroMetodos m(ambiente_->globais());
    accounting_finance::GerarCobrancaServicoProcesso(m, prListaClientes, prListaEmpAdm, prCodSer,
                                                     prRefInicial, prRefFinal);
  }
  void GerarSituacoesAutomaticas(const std::string& prListaClientes,
                                 const std::string& prListaCondicoes) override {
    TFinanceiroMetodos m(ambiente_->globais());
    accounting_finance::GerarSituacoesAutomaticas(m, *ambiente_, prListaClientes, prListaCondicoes);
  }

 private:
  std::shared_ptr<AmbienteFinanceiro> ambiente_;
};

// The situation rules. EmailAvisoAlteracaoFinanceira and ExecuteSql take
// server objects (a connection, a changed-client list): never published.
void registraSituacoes(rpc::ClassRegistry& registry, const std::shared_ptr<AmbienteFinanceiro>& ambiente) {
  registraSituacoesSql(registry);
  // The lambda copies the shared_ptr, so the registry keeps the environment alive while it holds
  // the method; the listed parameter names match the two strings after the method object.
  registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos")
      .method("GerarSituacoesAutomaticas",
              std::function<void(TFinanceiroMetodos&, const std::string&, const std::string&)>(
                  [ambiente](TFinanceiroMetodos& m, const std::string& prClientes,
                             const std::string& prListaCondicoes) {
                    GerarSituacoesAutomaticas(m, *ambiente, prClientes, prListaCondicoes);
                  }),
              {"prClientes", "prListaCondicoes"});
}

}  // namespace

std::shared_ptr<AmbienteFinanceiro> registerAccountingFinance(
    rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais,
    LigacoesFinanceiro ligacoes) {
  // The only environment made here: situations, gateway bookings, automatic collection and the
  // thread's operations all share its run lock.
  auto ambiente = std::make_shared<AmbienteFinanceiro>(globais, ligacoes);
  registraChavesModulos(registry);
  registraGradeContasOnline(registry);
  registraLotesContabeis(registry);
  registraChavesFinanceiro(registry);
  registraNotaServicoETarefas(registry);
  registraControles(registry);
  registraVolumesFolha(registry);
  registraGatewayPagamentos(registry);
  registraSituacoes(registry, ambiente);
  registraBaixasGateway(registry, ambiente);
  registraCobrancaAutomatica(registry, ambiente);
  registraManutencaoFinanceira(registry);
  // With no task receiver connected, no thread operations are registered.
  if (ligacoes.tarefas != nullptr)
    ligacoes.tarefas->registraMetodos([ambiente] { return std::make_unique<TarefasFinanceiro>(ambiente); });
  return ambiente;
}

void registerAccountingFinance(rpc::ClassRegistry& registry,
                               remote_methods::TServidorMetodosGlobais& globais) {
  // All links are null here: e-mail raises when used, subjects use the default product name, and
  // no thread operations are registered. The returned environment is dropped, but the registered
  // lambdas still hold it.
  registerAccountingFinance(registry, globais, LigacoesFinanceiro{});
}

}  // namespace zyn::accounting_finance
