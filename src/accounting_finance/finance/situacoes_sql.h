#pragma once
// The statements of the automatic financial-situation rules, published on
// TFinanceiroMetodos: the connection's competence, the fourteen builders
// (the clients' current situations and last prorogations, the plans and
// the conditions of a plan, one measuring query per condition, the four
// writing statements). Each only answers text: values are written into it
// (integers as decimal text, texts quoted with apostrophes doubled), never
// bound.
//
// `prClientes` (L) is a comma-separated list of client codes placed as it
// came inside each client filter "in (L)"; an empty L drops the filter. The
// automatic run checks it before it builds anything; a client calling a
// builder gets the text, whatever it sent.

#include <cstdint>
#include <string>

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

// "EXECUTE PROCEDURE SP_SETA_COMPETENCIA(<yyyymm>,Null, Null);".
std::string SetaCompetenciaSql(int32_t prReferencia);

// One row per client with a situation record dated today or earlier: that
// with the highest key, its end when temporary, the situation to return to
// when it ends, the plan, and the item that set it (condition, thresholds,
// parameter situation and its description), with the descriptions of the
// current and the returning situation; ordered by client.
std::string GetSqlSituacaoAtualClientes(const std::string& prClientes);
// Each client's prorogation with the highest order, with the situation and
// the days of its item and its end (BDFIMDATAEXECITEM); ordered by client.
std::string GetSqlProrrogacaoClientes(const std::string& prClientes);
// The distinct plans of the clients.
std::string GetSqlPlanos(const std::string& prClientes);
// The distinct conditions of plan `prCodPlaSitFin`; the client list is not used.
std::string GetSqlItensPlano(const std::string& prClientes, int32_t prCodPlaSitFin);

// Conditions 1 to 6: one row per client of the plan that meets an item of
// the condition, with the item that applies (the greatest threshold not
// above the client's measure, then the highest item code; for 6 the highest
// item code), its situation and description, block flag and prorogation.
std::string GetSqlQtdFaturasVencidas(const std::string& prClientes, int32_t prCodPlaSitFin);
std::string GetSqlQtdDiasSemFaturamento(const std::string& prClientes, int32_t prCodPlaSitFin);
std::string GetSqlQtdDiasEmInadimplencia(const std::string& prClientes, int32_t prCodPlaSitFin);
std::string GetSqlQtdDiasNaSituacao(const std::string& prClientes, int32_t prCodPlaSitFin);
std::string GetSqlValorTotalInadimplencia(const std::string& prClientes, int32_t prCodPlaSitFin);
std::string GetSqlFinalizacaoContrato(const std::string& prClientes, int32_t prCodPlaSitFin);
// The builder of condition `codigo`; empty outside 1 to 6.
std::string GetSqlCondicao(int32_t codigo, const std::string& prClientes, int32_t prCodPlaSitFin);

// A situation record dated today, not temporary; plan and item of 0 or
// less are written Null.
std::string GetSqlGerarSituacaoFinanceira(int32_t prCodCli, int32_t prChaveSitCli, int32_t prCodSitCli,
                                          int32_t prCodPlaSitFin, int32_t prCodItemSitFin, bool prBloqCli);
// The remark "Alteração automática de situação financeira" on a record.
std::string GetSqlGerarObsSituacaoFinanceira(int32_t prCodCli, int32_t prChaveSitCli,
                                             const std::string& prObsSit);
// A pending prorogation first due today.
std::string GetSqlGerarProrrogacao(int32_t prCodCli, int32_t prCodPlaSitFin, int32_t prCodItemSitFin);
// Marks a prorogation executed today.
std::string GetSqlConcluirProrrogacao(int32_t prCodCli, int32_t prOrdemProrrog);

// Publishes SetaCompetenciaSql and the fourteen builders.
void registraSituacoesSql(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance
