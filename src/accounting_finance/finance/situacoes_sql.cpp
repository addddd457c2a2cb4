// The texts are the ones the finance module's rules were written against,
// kept as they are: the desktop client reads some of them through the
// published builders.

#include "accounting_finance/finance/situacoes_sql.h"

#include <functional>
#include <string_view>

#include "common/text/text.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

using remote_methods::TFinanceiroMetodos;

std::string d(int32_t v) { return std::to_string(v); }

// "<prefix>in (L) ", or nothing for an empty L.
std::string filtro(std::string_view prefixo, const std::string& prClientes) {
  // An empty list means every client, so the filter disappears. Otherwise the list goes between
  // the parentheses as given: prefix "and fat.bdcodcli " with "3, 7" gives "and fat.bdcodcli in
  // (3, 7) ". The trailing blank lets the next fragment follow directly.
  if (prClientes.empty()) return {};
  return std::string(prefixo) + "in (" + prClientes + ") ";
}

// A measuring condition: its code, the subquery that measures each client
// (the client filter inside it), the measure and threshold columns.
struct Medida {
  // The condition code, 1 to 5; 4 turns on the situation-parameter clauses in sqlCondicaoMedida.
  int32_t codigo;
  // Must yield a bdcodcli column and the measure column; it is joined under the alias cli.
  std::string subconsulta;
  // Read as cli.<medida>, and selected under that same name.
  std::string_view medida;
  // The item column the measure is compared with: bdqtdcond for counts and days, bdvlrcond for
  // condition 5. Selected as pla.<limite>, so a row's BDQTDCOND or BDVLRCOND is the item's
  // threshold, not the client's measure.
  std::string_view limite;
};

// Conditions 1 to 5: the clients of plan P whose measure reaches an item of
// the condition, with the item of the greatest threshold not above the
// measure (the highest item code among equal thresholds). Condition 4 only
// counts items whose parameter situation is the client's measured one.
std::string sqlCondicaoMedida(const Medida& m, int32_t prCodPlaSitFin) {
  // For condition 4 this adds pla.bdcodsitcliparam to the selected columns. It also requires the
  // client's measured situation to equal the item's parameter, and it limits both the threshold
  // and item subqueries to that parameter situation.
  const bool situacao = m.codigo == 4;
  // std::string has no operator+ taking a string_view, so both columns are copied once here.
  const std::string limite(m.limite);
  const std::string medida(m.medida);
  // Example for plan 3 with condition-1 items 10 (threshold 2), 11 (threshold 5) and 12 (threshold
  // 5). A client with 6 overdue invoices gets greatest threshold 5 and then the highest item among
  // those, which is 12. A client with 1 has no threshold at or below it, so the inner max is null
  // and yields no row. The join with VW_VFIN_CLIENTES_REF keeps only clients whose plan is P.
  // Clients missing from the subquery never appear.
  return "select cliref.bdcodplasitfin, pla.bdcoditemsitfin, pla.bddiasprorrog, cli.bdcodcli, cli." + medida +
         ", pla.bdcodsitcli, tabsit.bddescsitcli, pla.bdbloqcli, pla." + limite +
         (situacao ? ", pla.bdcodsitcliparam " : " ") + "from (" + m.subconsulta + ") cli " +
         "inner join VW_VFIN_CLIENTES_REF cliref on (cliref.bdcodcli = cli.bdcodcli) " +
         "inner join VFIN_BASE_TPLANOSITFIN_ITENS pla on (pla.bdcodplasitfin = cliref.bdcodplasitfin) " +
         "inner join VFIN_BASE_TTABSITCLI tabsit on (tabsit.bdcodsitcli = pla.bdcodsitcli) " +
         "where cliref.bdcodplasitfin = " + d(prCodPlaSitFin) + " " +
         (situacao ? "and cli.bdcodsitcli = pla.bdcodsitcliparam " : "") + "and pla.bdcoditemsitfin = (" +
         "select max(it.bdcoditemsitfin) from VFIN_BASE_TPLANOSITFIN_ITENS it " + "where it." + limite +
         " = (" + "select max(" + limite + ") from VFIN_BASE_TPLANOSITFIN_ITENS " +
         "where bdcodplasitfin = it.bdcodplasitfin " + "and bdcodcondsitfin = it.bdcodcondsitfin " + "and " +
         limite + " <= cli." + medida + (situacao ? " and bdcodsitcliparam = it.bdcodsitcliparam" : "") +
         ") " + "and it.bdcodplasitfin = pla.bdcodplasitfin " + "and it.bdcodcondsitfin = " + d(m.codigo) +
         (situacao ? " and it.bdcodsitcliparam = cli.bdcodsitcli" : "") + ")";
}

// Publishes a builder that needs nothing of the method object.
template <class... A>
std::function<std::string(TFinanceiroMetodos&, A...)> semObjeto(std::string (*builder)(A...)) {
  // The registry hands the method object first; the lambda drops it, and its other parameters keep
  // the builder's own types.
  return [builder](TFinanceiroMetodos&, A... a) { return builder(a...); };
}

}  // namespace

// The run passes the current year and month as a yyyymm number; the two other arguments go as
// Null.
std::string SetaCompetenciaSql(int32_t prReferencia) {
  return "EXECUTE PROCEDURE SP_SETA_COMPETENCIA(" + d(prReferencia) + "," + "Null, Null);";
}

// One row per client: its greatest key among records dated today or earlier. The left joins keep
// clients with no plan or item, whose columns come back null and read as 0 in the run. In
// BDCODSITANTERIOR each candidate key falls back to 0, so a client with only one kind of record
// still gets the other. The second candidate leaves out the client's newest record, which is the
// running temporary one itself.
std::string GetSqlSituacaoAtualClientes(const std::string& prClientes) {
  // The situation a temporary one returns to: the newer of the client's
  // latest non-temporary record and its latest other temporary record
  // still running today.
  const std::string anterior =
      "case when Upper(sit.bdsittemp) = 'TRUE' then (" +
      std::string("select sitant.bdcodsitcli from VFIN_BASE_TSITCLIENTE sitant ") +
      "where sitant.bdcodcli = sit.bdcodcli " + "and sitant.bdchavesitcli = maxvalue(" +
      "coalesce((select max(sita.bdchavesitcli) from VFIN_BASE_TSITCLIENTE sita " +
      "where sita.bdcodcli = sit.bdcodcli " +
      "and ((Upper(sita.bdsittemp) = 'FALSE') or (sita.bdsittemp is null))), 0), " +
      "coalesce((select max(sitb.bdchavesitcli) from VFIN_BASE_TSITCLIENTE sitb " +
      "where sitb.bdcodcli = sit.bdcodcli " + "and Upper(sitb.bdsittemp) = 'TRUE' " +
      "and current_date - sitb.BDDIASSITTEMP < sitb.BDDATASITCLI " +
      "and sitb.bdchavesitcli <> (select max(sitc.bdchavesitcli) from VFIN_BASE_TSITCLIENTE sitc " +
      "where sitc.bdcodcli = sit.bdcodcli)), 0))" + ") else null end BDCODSITANTERIOR, ";
  // BDFIMSITTEMP is the record's date plus its days only when days are set. Otherwise it is null,
  // which the run counts as already ended.
  const std::string interna =
      "select sit.bdcodcli, sit.bdcodsitcli bdcodsitatual, sit.bddatasitcli, sit.bdsittemp, "
      "sit.bddiassittemp, " +
      std::string("case when sit.bddiassittemp is not null then sit.bddatasitcli + sit.bddiassittemp ") +
      "else null end BDFIMSITTEMP, " + anterior +
      "cli.bdcodplasitfin, sit.bdcoditemsitfin, pla.bdcodcondsitfin, pla.bdcodsitcliparam, " +
      "tabsitparam.bddescsitcli, pla.bdqtdcond, pla.bdvlrcond " + "from (" +
      "select BDCODCLI, max(BDCHAVESITCLI) BDCHAVESITCLI from VFIN_BASE_TSITCLIENTE " +
      "where BDDATASITCLI <= current_date " + "group by BDCODCLI) SITx " +
      "inner join VFIN_BASE_TSITCLIENTE SIT on (SIT.BDCODCLI = SITx.BDCODCLI) " +
      "and (SIT.BDCHAVESITCLI = SITx.BDCHAVESITCLI) " +
      "left outer join VW_VFIN_CLIENTES_REF cli on (cli.bdcodcli = sit.bdcodcli) " +
      "left outer join vfin_base_tplanositfin_itens pla on (pla.bdcodplasitfin = sit.bdcodplasitfin) " +
      "and (pla.bdcoditemsitfin = sit.bdcoditemsitfin) " +
      "left outer join vfin_base_ttabsitcli tabsitparam on (tabsitparam.bdcodsitcli = "
      "pla.bdcodsitcliparam) " +
      filtro("where sit.bdcodcli ", prClientes) + "order by bdcodcli ";
  // The outer select adds the current and previous descriptions through left joins, so a code
  // missing from the situation table gives a null description. It has no order by of its own, and
  // the inner order by bdcodcli may not survive it.
  return "select sitcli.*, (tabsitatual.bddescsitcli) bddescsitatual, (tabsitant.bddescsitcli) "
         "bddescsitanterior from (" +
         interna + ") sitcli " +
         "left outer join vfin_base_ttabsitcli tabsitatual on (tabsitatual.bdcodsitcli = "
         "sitcli.bdcodsitatual) " +
         "left outer join vfin_base_ttabsitcli tabsitant on (tabsitant.bdcodsitcli = "
         "sitcli.bdcodsitanterior) ";
}

// The last prorogation per client is the one with the greatest order. Its end is its start date
// plus the item's prorogation days, so a start with a 5-day item ends 5 days later. A null
// BDDATAEXECITEM means it is still pending. The inner join drops prorogations whose plan item no
// longer exists.
std::string GetSqlProrrogacaoClientes(const std::string& prClientes) {
  return "select prorrog.*, pla.bdcodsitcli, pla.bddiasprorrog, (prorrog.bddataprevia + pla.bddiasprorrog) "
         "BDFIMDATAEXECITEM " +
         std::string("from VFIN_ESC_TREGPRORROGSITCLI prorrog ") +
         "inner join vfin_base_tplanositfin_itens pla on (pla.bdcodplasitfin = prorrog.bdcodplasitfin) " +
         "and (pla.bdcoditemsitfin = prorrog.bdcoditemsitfin) " +
         "where prorrog.bdordemprorrog = (select max(bdordemprorrog) from VFIN_ESC_TREGPRORROGSITCLI "
         "where bdcodcli = prorrog.bdcodcli) " +
         filtro("and prorrog.bdcodcli ", prClientes) + "order by bdcodcli ";
}

// Only clients with a plan count, so clients without one are never evaluated by the condition
// pass.
std::string GetSqlPlanos(const std::string& prClientes) {
  std::string sql =
      "select distinct cli.bdcodplasitfin from VW_VFIN_CLIENTES_REF cli "
      "where cli.bdcodplasitfin is not null ";
  // The one filter written without its closing blank.
  if (!prClientes.empty()) sql += "and bdcodcli in (" + prClientes + ")";
  return sql;
}

// The client list is not used. Grouping gives one row per condition code of the plan even when
// several items share a condition, so each condition is queried once per plan.
std::string GetSqlItensPlano(const std::string& /*prClientes*/, int32_t prCodPlaSitFin) {
  return "select pla.bdcodplasitfin, pla.bdcodcondsitfin " +
         std::string("from VFIN_BASE_TPLANOSITFIN_ITENS pla ") +
         "where pla.bdcodplasitfin = " + d(prCodPlaSitFin) + " " +
         "group by pla.bdcodplasitfin, pla.bdcodcondsitfin";
}

// Counts invoices past due with a pending balance. A client with none has no row and cannot meet
// condition 1.
std::string GetSqlQtdFaturasVencidas(const std::string& prClientes, int32_t prCodPlaSitFin) {
  return sqlCondicaoMedida(
      {1,
       "select bdcodcli, count(bdchavefatura) BDQTDFATVENC " + std::string("from vfin_esc_tfatura fat ") +
           "where fat.bddatavenc < current_date " + "and fat.bdtotpendente > 0 " +
           filtro("and fat.bdcodcli ", prClientes) + "group by bdcodcli",
       "BDQTDFATVENC", "bdqtdcond"},
      prCodPlaSitFin);
}

// Days since the client's latest invoice date; an invoice 40 days old gives 40. The coalesce gives
// 0 only when every invoice date is null. A client with no invoices at all has no row.
std::string GetSqlQtdDiasSemFaturamento(const std::string& prClientes, int32_t prCodPlaSitFin) {
  return sqlCondicaoMedida({2,
                            "select bdcodcli, (current_date - coalesce(max(bddatafatura), current_date)) "
                            "BDQTDDIASULTFAT " +
                                std::string("from vfin_esc_tfatura fat ") +
                                filtro("where fat.bdcodcli ", prClientes) + "group by fat.bdcodcli  ",
                            "BDQTDDIASULTFAT", "bdqtdcond"},
                           prCodPlaSitFin);
}

// Days since the oldest due date among the client's invoices still pending, kept only when that
// date is before today.
std::string GetSqlQtdDiasEmInadimplencia(const std::string& prClientes, int32_t prCodPlaSitFin) {
  return sqlCondicaoMedida({3,
                            "select bdcodcli, bddatavenc, (current_date - bddatavenc) BDQTDDIASINADIM from" +
                                std::string("(select fat.bdcodcli,  min(fat.bddatavenc) bddatavenc ") +
                                "from vfin_esc_tfatura fat " + "where fat.bdtotpendente > 0 " +
                                filtro("and fat.bdcodcli ", prClientes) + "group by fat.bdcodcli ) fatmin " +
                                "where bddatavenc < current_date ",
                            "BDQTDDIASINADIM", "bdqtdcond"},
                           prCodPlaSitFin);
}

// Uses the record that holds both the client's latest date and its greatest key. A client whose
// latest-dated record is not its highest key gets no row. Its bdcodsitcli is what condition 4
// matches against the item's parameter.
std::string GetSqlQtdDiasNaSituacao(const std::string& prClientes, int32_t prCodPlaSitFin) {
  return sqlCondicaoMedida(
      {4,
       "select bdcodcli, bdcodsitcli, (current_date - bddatasitcli) BDQTDDIASSIT from " +
           std::string("(select sit.bdcodcli, sit.bdcodsitcli, sit.bddatasitcli ") +
           "from vfin_base_tsitcliente sit " +
           "where sit.bddatasitcli = (select max(bddatasitcli) from vfin_base_tsitcliente " +
           "where bdcodcli = sit.bdcodcli) " +
           "and sit.bdchavesitcli = (select max(bdchavesitcli) from vfin_base_tsitcliente " +
           "where bdcodcli = sit.bdcodcli) " + filtro("and sit.bdcodcli ", prClientes) + ") sitmed ",
       "BDQTDDIASSIT", "bdqtdcond"},
      prCodPlaSitFin);
}

// The sum of pending amounts on overdue invoices, compared with the items' bdvlrcond.
std::string GetSqlValorTotalInadimplencia(const std::string& prClientes, int32_t prCodPlaSitFin) {
  return sqlCondicaoMedida(
      {5,
       "select fat.bdcodcli, sum(fat.bdtotpendente) bdvalordevido " +
           std::string("from vfin_esc_tfatura fat ") + "where fat.bddatavenc < current_date " +
           "and fat.bdtotpendente > 0 " + filtro("and fat.bdcodcli ", prClientes) + "group by bdcodcli ",
       "bdvalordevido", "bdvlrcond"},
      prCodPlaSitFin);
}

// Has no measure or threshold, so it is written apart from sqlCondicaoMedida. A client qualifies
// when it has a contract and none still running (null end or end after today). The item is the
// plan's highest condition-6 item, and the group by folds one row per contract into one per
// client.
std::string GetSqlFinalizacaoContrato(const std::string& prClientes, int32_t prCodPlaSitFin) {
  return "select cliref.bdcodplasitfin, pla.bdcoditemsitfin, pla.bddiasprorrog, cliref.bdcodcli, "
         "pla.bdcodsitcli, tabsit.bddescsitcli, pla.bdbloqcli " +
         std::string("from VW_VFIN_CLIENTES_REF cliref  ") +
         "inner join vfin_esc_tcontrato contr on (contr.bdcodcli = cliref.bdcodcli) " +
         "inner join VFIN_BASE_TPLANOSITFIN_ITENS pla on (pla.bdcodplasitfin = cliref.bdcodplasitfin) " +
         "inner join VFIN_BASE_TTABSITCLI tabsit on (tabsit.bdcodsitcli = pla.bdcodsitcli) " +
         "where not exists " + "(select contraux.bdcodcli from vfin_esc_tcontrato contraux " +
         "where (contraux.bddatafin is null or contraux.bddatafin > current_date) " +
         "and contraux.bdcodcli = contr.bdcodcli ) " + "and cliref.bdcodplasitfin = " + d(prCodPlaSitFin) +
         " " + filtro("and cliref.bdcodcli ", prClientes) + "and pla.bdcoditemsitfin = (" +
         "select max(it.bdcoditemsitfin) from VFIN_BASE_TPLANOSITFIN_ITENS it " +
         "where it.bdcodplasitfin = pla.bdcodplasitfin " + "and it.bdcodcondsitfin = 6" + ") " +
         "group by bdcodplasitfin, bdcoditemsitfin, bddiasprorrog, bdcodcli, bdcodsitcli, bddescsitcli, "
         "bdbloqcli ";
}

// A code outside 1 to 6 gives an empty text; the run skips such codes before calling here.
std::string GetSqlCondicao(int32_t codigo, const std::string& prClientes, int32_t prCodPlaSitFin) {
  switch (codigo) {
    case 1: return GetSqlQtdFaturasVencidas(prClientes, prCodPlaSitFin);
    case 2: return GetSqlQtdDiasSemFaturamento(prClientes, prCodPlaSitFin);
    case 3: return GetSqlQtdDiasEmInadimplencia(prClientes, prCodPlaSitFin);
    case 4: return GetSqlQtdDiasNaSituacao(prClientes, prCodPlaSitFin);
    case 5: return GetSqlValorTotalInadimplencia(prClientes, prCodPlaSitFin);
    case 6: return GetSqlFinalizacaoContrato(prClientes, prCodPlaSitFin);
    default: return {};
  }
}

// The record is always non-temporary, dated today, with null days. A plan or item of 0 or less
// goes in as Null, which is how the reset pass writes its returns. The blocking flag is the text
// 'TRUE' or 'FALSE', as verdadeiro reads it back.
std::string GetSqlGerarSituacaoFinanceira(int32_t prCodCli, int32_t prChaveSitCli, int32_t prCodSitCli,
                                          int32_t prCodPlaSitFin, int32_t prCodItemSitFin, bool prBloqCli) {
  return "insert into VFIN_BASE_TSITCLIENTE " +
         std::string(
             "(BDCODCLI, BDCHAVESITCLI, BDCODSITCLI, BDDATASITCLI, BDSITTEMP, BDDIASSITTEMP, BDBLOQCLI, "
             "BDCODPLASITFIN, BDCODITEMSITFIN) ") +
         "values " + "(" + d(prCodCli) + ", " + d(prChaveSitCli) + ", " + d(prCodSitCli) + ", " +
         "current_date" + ", " + quotedSql("FALSE") + ", " + "Null" + ", " +
         quotedSql(prBloqCli ? "TRUE" : "FALSE") + ", " + (prCodPlaSitFin > 0 ? d(prCodPlaSitFin) : "Null") +
         ", " + (prCodItemSitFin > 0 ? d(prCodItemSitFin) : "Null") + ")";
}

// The key must be the one just used for the situation record, so the remark attaches to it. The
// order is left Null and the remark goes through quotedSql.
std::string GetSqlGerarObsSituacaoFinanceira(int32_t prCodCli, int32_t prChaveSitCli,
                                             const std::string& prObsSit) {
  return "insert into VFIN_BASE_TSITCLIENTEOBS " +
         std::string("(BDCODCLI, BDCHAVESITCLI, BDORDEMOBS, BDASSUNTO, BDOBSSIT) ") + "values " + "(" +
         d(prCodCli) + ", " + d(prChaveSitCli) + ", " + "Null" + ", " +
         quotedSql("Alteração automática de situação financeira") + ", " + quotedSql(prObsSit) + ")";
}

// Inserts a pending prorogation that starts today, with a null execution date. The order is left
// Null for the database to fill.
std::string GetSqlGerarProrrogacao(int32_t prCodCli, int32_t prCodPlaSitFin, int32_t prCodItemSitFin) {
  return "insert into VFIN_ESC_TREGPRORROGSITCLI " +
         std::string(
             "(BDCODCLI, BDORDEMPRORROG, BDCODPLASITFIN, BDCODITEMSITFIN, BDDATAPREVIA, BDDATAEXECITEM) ") +
         "values " + "(" + d(prCodCli) + ", " + "Null, " + d(prCodPlaSitFin) + ", " + d(prCodItemSitFin) +
         ", " + "current_date, " + "Null" + ")";
}

// Setting the execution date closes this prorogation. The next change that needs prorogation days
// then finds it executed and starts a new one.
std::string GetSqlConcluirProrrogacao(int32_t prCodCli, int32_t prOrdemProrrog) {
  return "update VFIN_ESC_TREGPRORROGSITCLI set BDDATAEXECITEM = current_date " +
         std::string("where bdcodcli = ") + d(prCodCli) + " " + "and bdordemprorrog = " + d(prOrdemProrrog) +
         " ";
}

// Each builder is published under its own name, with parameter names in the order of its
// parameters. lista and plano are shared by the builders that take the same arguments.
void registraSituacoesSql(rpc::ClassRegistry& registry) {
  const std::vector<std::string> lista = {"prClientes"};
  const std::vector<std::string> plano = {"prClientes", "prCodPlaSitFin"};
  auto financeiro = registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos");
  financeiro.method("SetaCompetenciaSql", semObjeto(&SetaCompetenciaSql), {"prReferencia"})
      .method("GetSqlSituacaoAtualClientes", semObjeto(&GetSqlSituacaoAtualClientes), lista)
      .method("GetSqlProrrogacaoClientes", semObjeto(&GetSqlProrrogacaoClientes), lista)
      .method("GetSqlPlanos", semObjeto(&GetSqlPlanos), lista)
      .method("GetSqlItensPlano", semObjeto(&GetSqlItensPlano), plano)
      .method("GetSqlQtdFaturasVencidas", semObjeto(&GetSqlQtdFaturasVencidas), plano)
      .method("GetSqlQtdDiasSemFaturamento", semObjeto(&GetSqlQtdDiasSemFaturamento), plano)
      .method("GetSqlQtdDiasEmInadimplencia", semObjeto(&GetSqlQtdDiasEmInadimplencia), plano)
      .method("GetSqlQtdDiasNaSituacao", semObjeto(&GetSqlQtdDiasNaSituacao), plano)
      .method("GetSqlValorTotalInadimplencia", semObjeto(&GetSqlValorTotalInadimplencia), plano)
      .method("GetSqlFinalizacaoContrato", semObjeto(&GetSqlFinalizacaoContrato), plano)
      .method("GetSqlGerarSituacaoFinanceira", semObjeto(&GetSqlGerarSituacaoFinanceira),
              {"prCodCli", "prChaveSitCli", "prCodSitCli", "prCodPlaSitFin", "prCodItemSitFin", "prBloqCli"})
      .method("GetSqlGerarObsSituacaoFinanceira", semObjeto(&GetSqlGerarObsSituacaoFinanceira),
              {"prCodCli", "prChaveSitCli", "prObsSit"})
      .method("GetSqlGerarProrrogacao", semObjeto(&GetSqlGerarProrrogacao),
              {"prCodCli", "prCodPlaSitFin", "prCodItemSitFin"})
      .method("GetSqlConcluirProrrogacao", semObjeto(&GetSqlConcluirProrrogacao),
              {"prCodCli", "prOrdemProrrog"});
}

}  // namespace zyn::accounting_finance
