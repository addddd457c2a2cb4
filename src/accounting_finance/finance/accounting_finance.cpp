#include "accounting_finance/finance/accounting_finance.h"

#include "accounting_finance/accounting/chaves_modulos.h"
#include "accounting_finance/accounting/grade_contas_online.h"
#include "accounting_finance/accounting/lotes_contabeis.h"
#include "accounting_finance/controls/orcamentos.h"
#include "accounting_finance/finance/chaves_financeiro.h"
#include "accounting_finance/finance/nota_servico.h"
#include "accounting_finance/finance/volumes_folha.h"

namespace zyn::accounting_finance {

void registerAccountingFinance(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& /*globais*/) {
  registraChavesModulos(registry);
  registraGradeContasOnline(registry);
  registraLotesContabeis(registry);
  registraChavesFinanceiro(registry);
  registraNotaServicoETarefas(registry);
  registraControles(registry);
  registraVolumesFolha(registry);
}

}  // namespace zyn::accounting_finance
