// The situation rules' statements as clients fetch them over TCP, prepared on
// the test database, and the finance statement runner on a connection of
// the test's own.

#include <gmock/gmock.h>

#include "accounting_finance/finance/execute_sql.h"
#include "situacoes_fixture.h"
#include "support/linhas_consulta.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fetches the situation rules' statement texts through TFinanceiroMetodos and checks them against
// the test database.
class SituacoesSql : public SituacoesFixture {
 protected:
  std::string texto(std::string_view metodo, std::vector<zyn::JsonValue> args) {
    // The text is the last element of the call's result.
    return chamada("TFinanceiroMetodos", metodo, std::move(args)).back().text();
  }
  // The engine's error when the text does not prepare, else "".
  std::string prepara(const std::string& sql) { return zyn::test::erroAoPreparar(inst.conexao().get(), sql); }
  // Counts occurrences that may overlap, because each search restarts one character past the
  // previous hit. For example, "aa" occurs 3 times in "aaaa".
  static size_t ocorrencias(const std::string& texto, const std::string& parte) {
    size_t n = 0;
    for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
  }
};

// With an empty list, GetSqlPlanos ends right after "not null ", trailing space included.
// GetSqlItensPlano uses only the plan. Plan and item 0 become Null, the boolean picks 'TRUE' or
// 'FALSE' for the block, and quotes in an observation are doubled.
TEST_F(SituacoesSql, FixedTextsAreByteForByte) {
  EXPECT_EQ(texto("SetaCompetenciaSql", {n(202405)}),
            "EXECUTE PROCEDURE SP_SETA_COMPETENCIA(202405,Null, Null);");
  EXPECT_EQ(
      texto("GetSqlPlanos", {s("")}),
      "select distinct cli.bdcodplasitfin from VW_VFIN_CLIENTES_REF cli where cli.bdcodplasitfin is not "
      "null ");
  EXPECT_EQ(
      texto("GetSqlPlanos", {s("7")}),
      "select distinct cli.bdcodplasitfin from VW_VFIN_CLIENTES_REF cli where cli.bdcodplasitfin is not "
      "null and bdcodcli in (7)");
  EXPECT_EQ(texto("GetSqlItensPlano", {s("7"), n(3)}),
            "select pla.bdcodplasitfin, pla.bdcodcondsitfin from VFIN_BASE_TPLANOSITFIN_ITENS pla where "
            "pla.bdcodplasitfin = 3 group by pla.bdcodplasitfin, pla.bdcodcondsitfin");
  const std::string insercao =
      "insert into VFIN_BASE_TSITCLIENTE (BDCODCLI, BDCHAVESITCLI, BDCODSITCLI, BDDATASITCLI, BDSITTEMP, "
      "BDDIASSITTEMP, BDBLOQCLI, BDCODPLASITFIN, BDCODITEMSITFIN) values ";
  EXPECT_EQ(
      texto("GetSqlGerarSituacaoFinanceira", {n(7), n(12), n(5), n(0), n(0), zyn::JsonValue::boolean(true)}),
      insercao + "(7, 12, 5, current_date, 'FALSE', Null, 'TRUE', Null, Null)");
  EXPECT_EQ(
      texto("GetSqlGerarSituacaoFinanceira", {n(7), n(12), n(2), n(3), n(4), zyn::JsonValue::boolean(false)}),
      insercao + "(7, 12, 2, current_date, 'FALSE', Null, 'FALSE', 3, 4)");
  EXPECT_EQ(texto("GetSqlGerarObsSituacaoFinanceira", {n(7), n(12), s("O 'x' saiu")}),
            "insert into VFIN_BASE_TSITCLIENTEOBS (BDCODCLI, BDCHAVESITCLI, BDORDEMOBS, BDASSUNTO, BDOBSSIT) "
            "values (7, 12, Null, 'Alteração automática de situação financeira', 'O ''x'' saiu')");
  EXPECT_EQ(
      texto("GetSqlGerarProrrogacao", {n(7), n(3), n(4)}),
      "insert into VFIN_ESC_TREGPRORROGSITCLI (BDCODCLI, BDORDEMPRORROG, BDCODPLASITFIN, BDCODITEMSITFIN, "
      "BDDATAPREVIA, BDDATAEXECITEM) values (7, Null, 3, 4, current_date, Null)");
  EXPECT_EQ(texto("GetSqlConcluirProrrogacao", {n(7), n(2)}),
            "update VFIN_ESC_TREGPRORROGSITCLI set BDDATAEXECITEM = current_date where bdcodcli = 7 and "
            "bdordemprorrog = 2 ");
}

// semPlano methods take only the list, while comPlano methods take the list and plan 3. An empty
// list must leave no " in (" anywhere, and a list of 7 must add exactly one "in (7)".
TEST_F(SituacoesSql, EveryTextPreparesAndAnEmptyListDropsEveryClientFilter) {
  const std::vector<std::string> comPlano = {"GetSqlItensPlano",
                                             "GetSqlQtdFaturasVencidas",
                                             "GetSqlQtdDiasSemFaturamento",
                                             "GetSqlQtdDiasEmInadimplencia",
                                             "GetSqlQtdDiasNaSituacao",
                                             "GetSqlValorTotalInadimplencia",
                                             "GetSqlFinalizacaoContrato"};
  const std::vector<std::string> semPlano = {"GetSqlSituacaoAtualClientes", "GetSqlProrrogacaoClientes",
                                             "GetSqlPlanos"};
  const auto confere = [&](const std::string& metodo, std::vector<zyn::JsonValue> comSete,
                           std::vector<zyn::JsonValue> semLista) {
    SCOPED_TRACE(metodo);
    const std::string filtrado = texto(metodo, std::move(comSete));
    const std::string livre = texto(metodo, std::move(semLista));
    EXPECT_EQ(prepara(filtrado), "");
    EXPECT_EQ(prepara(livre), "");
    EXPECT_EQ(ocorrencias(livre, " in ("), 0u);
    // GetSqlItensPlano ignores its list, so its filtered and unfiltered texts must be identical.
    if (metodo == "GetSqlItensPlano") {
      EXPECT_EQ(filtrado, livre) << "its list is not used";
      return;
    }
    EXPECT_EQ(ocorrencias(filtrado, " in ("), 1u);
    EXPECT_EQ(ocorrencias(filtrado, "in (7)"), 1u);
  };
  for (const auto& metodo : semPlano) confere(metodo, {s("7")}, {s("")});
  for (const auto& metodo : comPlano) confere(metodo, {s("7"), n(3)}, {s(""), n(3)});
  // The competence and the writing statements run.
  for (const auto& sql : {texto("SetaCompetenciaSql", {n(202405)}),
                          texto("GetSqlGerarSituacaoFinanceira",
                                {n(7), n(1), n(2), n(0), n(0), zyn::JsonValue::boolean(false)}),
                          texto("GetSqlGerarObsSituacaoFinanceira", {n(7), n(1), s("a'b")}),
                          texto("GetSqlGerarProrrogacao", {n(7), n(3), n(4)}),
                          texto("GetSqlConcluirProrrogacao", {n(7), n(1)})})
    EXPECT_NO_THROW(inst.executar(sql)) << sql;
  // The observation is stored with its single quote restored and with order 1.
  EXPECT_THAT(linhas("select BDCODCLI, BDORDEMOBS, BDOBSSIT from VFIN_BASE_TSITCLIENTEOBS"),
              ElementsAre("7|1|a'b"));
  EXPECT_THAT(prorrogacoes(7), ElementsAre("1|3|4|0|0"));
}

// Neither a blank nor a successful statement returns anything. A failure returns an inactive query
// that carries the engine's error and is logged, but no exception is thrown.
TEST_F(SituacoesSql, TheRunnerLogsAFailureWithItsStatementAndNeverRaises) {
  TFinanceiroMetodos m(globais);
  const auto conexao = inst.conexao();
  EXPECT_EQ(ExecuteSql(m, "  ", true, conexao.get()), nullptr);
  EXPECT_EQ(ExecuteSql(m, "", false, conexao.get()), nullptr);
  EXPECT_THAT(mensagensLog(), IsEmpty()) << "a blank statement runs nothing and logs nothing";

  // Row 9 is written first, so the identical key below breaks the table's primary key.
  EXPECT_EQ(ExecuteSql(m, "insert into VFIN_BASE_TTABSITCLI values (9, 'Nova')", true, conexao.get()),
            nullptr);
  const std::string duplicada = "insert into VFIN_BASE_TTABSITCLI values (9, 'De novo')";
  std::unique_ptr<TSQLQueryZYN> falha;
  ASSERT_NO_THROW(falha = ExecuteSql(m, duplicada, true, conexao.get()));
  ASSERT_NE(falha, nullptr);
  EXPECT_FALSE(falha->Active());
  EXPECT_THAT(falha->LastActiveError(), HasSubstr("PK_VFIN_BASE_TTABSITCLI"));

  const std::string consulta = "select BDNADA from VFIN_BASE_TTABSITCLI";
  // A select on an unknown column still returns an object, but it is closed, and raiseIfClosed
  // turns that state into an EDatabaseError.
  const auto fechada = ExecuteSql(m, consulta, false, conexao.get());
  ASSERT_NE(fechada, nullptr);
  EXPECT_FALSE(fechada->Active());
  EXPECT_THROW(fechada->raiseIfClosed(), EDatabaseError);

  // With the flag false, a valid select comes back open, positioned on its first row.
  const auto aberta = ExecuteSql(m, "select BDDESCSITCLI from VFIN_BASE_TTABSITCLI where BDCODSITCLI = 9",
                                 false, conexao.get());
  ASSERT_TRUE(aberta->Active());
  EXPECT_EQ(aberta->Fields(0).asString(), "Nova");

  // Only the two failures are logged, and the blank and successful calls add nothing. Each entry
  // is the prefix, then the engine's error, then the statement, with no separator between them.
  const auto log = mensagensLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Erro ao executar sql em uServidorMetodos: " + falha->LastActiveError() + duplicada);
  EXPECT_EQ(log[1], "Erro ao executar sql em uServidorMetodos: " + fechada->LastActiveError() + consulta);
  EXPECT_THAT(log[1], HasSubstr("BDNADA"));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
