#pragma once
// The office finance's key, order and list services, published on
// TFinanceiroMetodos. The single-key services are rows of the key generator
// (accounting/linhas_chaves.h); those the finance jobs use are C++
// functions too. Each answers the last key of the block it reserved, or the
// requested key.

#include <cstdint>

#include "remote_methods/metodos_padrao.h"

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

using remote_methods::TFinanceiroMetodos;

int32_t GetChaveSituacaoFinanceira(TFinanceiroMetodos& m, int32_t prCodCli, int32_t prChaveSitCli);
int32_t GetChaveLancFinanceiro(TFinanceiroMetodos& m, int32_t prTotalRegistro);
int32_t GetOrdemRecebimentoFatura(TFinanceiroMetodos& m, int32_t prCodCli, int32_t prCodEsc,
                                  int32_t prChaveFatura, int32_t prOrdemRec, int32_t prTotalRegistros);

// Publishes the key and order services and the list services.
void registraChavesFinanceiro(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
