// Import session numbers, the session registry and the staging consoles,
// over TCP against a fresh database.

#include <gtest/gtest.h>

#include "importacao_fixture.h"

namespace zyn::tax_books::test {
namespace {

using Sessoes = ImportacaoFixture;

// With only session 0 staged, the first number is 0 + 1 = 1. The counter is then kept in memory,
// so the second call answers 2 despite the staged 40. The products class has nothing staged and
// starts its own counter at 1.
TEST_F(Sessoes, CountersSeedFromTheStagingTablesOnceAndAreIndependent) {
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER) values (0, 5, 5)");
  EXPECT_EQ(chamada("TImportacaoParticipanteMetodos", "GetSessao").toJson(), "1");
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER) values (40, 6, 6)");  // not read again
  EXPECT_EQ(chamada("TImportacaoParticipanteMetodos", "GetSessao").toJson(), "2");
  EXPECT_EQ(chamada("TImportacaoProdutosMetodos", "GetSessao").toJson(), "1");
}

// A highest staged session of 7 makes the first number 7 + 1 = 8.
TEST_F(Sessoes, FreshCountersContinueAfterTheHighestStagedSessionAndAFailedReadRaises) {
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER) values (7, 5, 5)");
  EXPECT_EQ(chamada("TImportacaoParticipanteMetodos", "GetSessao").toJson(), "8");

  // The table's loader and the product procedures refer to it; emptied
  // first so the table can go.
  exec("CREATE OR ALTER PROCEDURE SP_CARREGAR_TMP_TCADPRO (PRCARGA VARCHAR(10)) AS BEGIN END");
  exec(
      "CREATE OR ALTER PROCEDURE SP_ATUALIZAR_TMP_TCADPRO (A VARCHAR(20), B VARCHAR(10), C VARCHAR(10), "
      "D VARCHAR(20), E VARCHAR(20), F VARCHAR(20), G VARCHAR(10), H VARCHAR(10), I VARCHAR(10), "
      "J VARCHAR(10)) AS BEGIN END");
  exec("CREATE OR ALTER PROCEDURE SP_GERACODIGOS_CADPROD (A VARCHAR(20), B VARCHAR(20)) AS BEGIN END");
  exec("DROP TABLE TMP_TCADPRO");
  // The products counter has not been seeded in this test, so it must read TMP_TCADPRO, and the
  // missing table surfaces as an EDatabaseError naming it.
  const auto [classe, mensagem] = falha("TImportacaoProdutosMetodos", "GetSessao", {});
  EXPECT_EQ(classe, "EDatabaseError");
  EXPECT_NE(mensagem.find("TMP_TCADPRO"), std::string::npos) << mensagem;
  // Not seeded by the failure: the next call reads again, and fails again.
  EXPECT_EQ(falha("TImportacaoProdutosMetodos", "GetSessao", {}).first, "EDatabaseError");
}

// Terminal 5 starts with sessions 1, 2 and 3, and terminal 6 with session 9. The call for terminal
// 5 must leave only its two new rows and not touch terminal 6.
TEST_F(Sessoes, TheRegistryReplacesTheTerminalsRowsWithTheCallersSession) {
  for (int s : {1, 2, 3})
    exec("insert into TMP_TSESSAO_IMP (BDID_TERMINAL, BDSESSAO) values (5, " + std::to_string(s) + ")");
  exec("insert into TMP_TSESSAO_IMP (BDID_TERMINAL, BDSESSAO) values (6, 9)");

  // Terminal and session are accepted both as JSON numbers and as numeric strings.
  chamada("TImportacaoEF", "CarregaSessaoImp",
          {j(R"([{"ID_Terminal": 5, "Sessao": 11, "TableName": "TMP_TTERCEIRO"},
                 {"ID_Terminal": "5", "Sessao": "12", "TableName": "TMP_TCADPRO"}])")});
  EXPECT_EQ(sql("select list(BDSESSAO || ':' || BDTABLE, ',') from (select * from TMP_TSESSAO_IMP "
                "where BDID_TERMINAL = 5 order by BDSESSAO)"),
            "11:TMP_TTERCEIRO,12:TMP_TCADPRO");
  // User, computer, IP, process and login come from the calling connection, not from the array,
  // and the quote in the login is stored intact.
  EXPECT_EQ(sql("select list(BDUSER || '|' || BDCOMPUTER || '|' || BDIP || '|' || BDPROCESSO || '|' || "
                "BDNIVRALOGIN) "
                "from TMP_TSESSAO_IMP where BDSESSAO = 11"),
            "maria|PC-01|10.0.0.7|nivra.exe;4321|O'Neil");
  EXPECT_GT(std::stoll(sql("select BDTHREADID from TMP_TSESSAO_IMP where BDSESSAO = 12")), 0);
  EXPECT_EQ(sql("select count(*) from TMP_TSESSAO_IMP where BDID_TERMINAL = 6"), "1");

  // Numbers enter the statements unquoted: anything else changes nothing.
  const auto [classe, mensagem] =
      falha("TImportacaoEF", "CarregaSessaoImp",
            {j(R"([{"ID_Terminal": "5) or (1=1", "Sessao": 1, "TableName": "T"}])")});
  // A terminal that is not a number fails an assertion. The count of 3 (two rows for terminal 5,
  // one for terminal 6) shows that no statement changed the table.
  EXPECT_EQ(classe, "EAssertionFailed");
  EXPECT_TRUE(mensagem.starts_with("Argumento enviado ao servidor está inválido!")) << mensagem;
  EXPECT_EQ(sql("select count(*) from TMP_TSESSAO_IMP"), "3");
}

TEST_F(Sessoes, ConsolesSaveQueriesAsFilesAndAnswerExecutionsAlike) {
  exec("insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP) values (0, 1, 1)");
  for (const char* classe : {"TImportacaoParticipanteMetodos", "TImportacaoProdutosMetodos"}) {
    SCOPED_TRACE(classe);
    // A select's result goes to a file whose path is the answer. The file holds the column header
    // and each value quoted, with lines ended by CRLF.
    const std::string caminho = texto(classe, "ExecutarSql", {s("  SELECT count(*) FROM TMP_TCADPRO ")});
    ASSERT_TRUE(std::filesystem::exists(caminho)) << caminho;
    EXPECT_EQ(remote_methods::test::lerArquivo(caminho), "COUNT\r\n'1'\r\n");
  }

  struct Caso {
    const char* sql;
    bool falha;
  };
  // A malformed select and an update on a missing table fail, while blank text runs nothing and
  // fails nothing.
  const Caso casos[] = {{"select", true}, {"update TMP_NAO_EXISTE set X = 1", true}, {"   ", false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.sql);
    const size_t antes = logErr().size();
    EXPECT_EQ(texto("TImportacaoParticipanteMetodos", "ExecutarSql", {s(c.sql)}), "");
    EXPECT_EQ(texto("TImportacaoProdutosMetodos", "ExecutarSql", {s(c.sql)}), "0");
    // Neither class raises on failure: participants answer empty text, products answer "0", and
    // each logs the failure once, so a failing case adds two entries.
    EXPECT_EQ(logErr().size(), antes + (c.falha ? 2 : 0));
  }
  // The failing statement still reaches the query log, and the last error names the missing table.
  EXPECT_NE(queryLog().find("update TMP_NAO_EXISTE set X = 1"), std::string::npos);
  EXPECT_NE(logErr().back().find("TMP_NAO_EXISTE"), std::string::npos) << logErr().back();

  // ExecutarSqlInfComp runs the statement as given, and reading the row back shows the insert took
  // effect.
  chamada("TImportacaoEF", "ExecutarSqlInfComp",
          {s("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER) values (3, 0, 77)")});
  EXPECT_EQ(sql("select BDCODTER from TMP_TTERCEIRO where BDSESSAO = 3"), "77");
}

}  // namespace
}  // namespace zyn::tax_books::test
