// Service-invoice numbers come from one process-wide list, touched only
// inside the global key-allocation section, so two sessions never issue
// the same number. Numbers stored in the table by other means after an
// entry was seeded are not seen until the server restarts.
//
// The job triggers only leave a request for the finance and bank-return
// threads (PedidosTarefasFinanceiro), which take it on their next pass.

#include "accounting_finance/finance/nota_servico.h"

#include <algorithm>
#include <climits>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

constexpr std::string_view kSecaoNumeracao = "TFinanceiroMetodos.GetNumDocNotaServicoEmitida";

// Each final number, trimmed (none: "0"), is left-filled with "0" to nine
// characters, so the greatest text is the greatest number; a number that is
// not numeric fails the cast.
std::string sqlMaiorNumero(int32_t prCodEmp, std::string_view especie, std::string_view serie) {
  return "select cast(max(bdnumdocfim) as Integer) bdmaxnumdoc from  (   select (SELECT bdretorno FROM "
         "preenche_esquerda(TRIM(COALESCE(mov.bdnumdocfim," +
         quotedSql("0") + ")),9," + quotedSql("0") +
         ")) bdnumdocfim    from VEF_EMP_TMOVSER mov    where (BDCODEMP = " + std::to_string(prCodEmp) +
         ") and (BDTIPLAN = 0) and    (upper(BDESPECIE) = " + quotedSql(especie) +
         ") and    (upper(BDSERIE) = " + quotedSql(serie) + "))";
}

int32_t GetNumDocNotaServicoEmitida(TFinanceiroMetodos& m, int32_t prCodEmp, const std::string& prEspecie,
                                    const std::string& prSerie, int32_t prTotalRegistros) {
  remote_methods::SecaoPID secao(m.util(), std::string(kSecaoNumeracao));
  return GetNumDoc_ListaEspecieSerie(m, m.globais().chaves().lock()->FListaNumDocEspecieSerie, prCodEmp,
                                     prEspecie, prSerie, prTotalRegistros);
}

remote_methods::PedidosTarefasFinanceiro* pedidos(TFinanceiroMetodos& m) {
  return m.globais().servicosHost().ligacoes().pedidosFinanceiro;
}

void ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso(TFinanceiroMetodos& m) {
  if (auto* p = pedidos(m)) p->ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso();
}

void ExecuteThreadRecebimentoAutomatico(TFinanceiroMetodos& m) {
  if (auto* p = pedidos(m)) p->ExecuteThreadRecebimentoAutomatico();
}

void InicarCobrarSobre(TFinanceiroMetodos& m, const std::string& prListaClientes,
                       const std::string& prListaEmpAdm, int32_t prCodSer, int32_t prRefInicial,
                       int32_t prRefFinal) {
  if (auto* p = pedidos(m))
    p->InicarCobrarSobre(prListaClientes, prListaEmpAdm, prCodSer, prRefInicial, prRefFinal);
}

}  // namespace

int32_t GetNumDoc_ListaEspecieSerie(TFinanceiroMetodos& m, TStringListChave& prStringListChave,
                                    int32_t prCodEmp, const std::string& prEspecie,
                                    const std::string& prSerie, int32_t prTotalRegistro) {
  TSQLQueryZYN& query = m.util().FPIDSQLQuery();
  query.Close();
  query.clearSQL();
  const std::string especie = upperLatin(prEspecie);
  const std::string serie = upperLatin(prSerie);
  const std::string chave = std::to_string(prCodEmp) + "-" + especie + "-" + serie;
  int indice = prStringListChave.IndexOf(chave);
  int64_t numero = 0;
  if (indice < 0) {
    query.setSQL(sqlMaiorNumero(prCodEmp, especie, serie));
    query.openOrRaise();
    numero = query.FieldByName("bdmaxnumdoc").asInt64().value_or(0);
    query.Close();
    indice = prStringListChave.Add(chave);
    prStringListChave.SetChave(indice, static_cast<int32_t>(numero));
  } else {
    numero = prStringListChave.GetChave(indice);
  }
  // A negative count would lower the number and hand out numbers again.
  numero += std::max(prTotalRegistro, 0);
  if (numero > INT32_MAX)
    throw EIntOverflow("O número de documento de " + chave + " ultrapassaria 2147483647.");
  prStringListChave.SetChave(indice, static_cast<int32_t>(numero));
  return static_cast<int32_t>(numero);
}

void registraNotaServicoETarefas(rpc::ClassRegistry& registry) {
  registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos")
      .method("GetNumDocNotaServicoEmitida", &GetNumDocNotaServicoEmitida,
              {"prCodEmp", "prEspecie", "prSerie", "prTotalRegistros"})
      .method("ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso",
              &ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso, {})
      .method("ExecuteThreadRecebimentoAutomatico", &ExecuteThreadRecebimentoAutomatico, {})
      .method("InicarCobrarSobre", &InicarCobrarSobre,
              {"prListaClientes", "prListaEmpAdm", "prCodSer", "prRefInicial", "prRefFinal"});
}

}  // namespace zyn::accounting_finance
