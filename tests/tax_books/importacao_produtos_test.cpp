// The product import over TCP: the validating procedure's arguments, the
// layout participants, the code block, the refused and failing steps and
// the delete of a staged product.

#include <gtest/gtest.h>

#include "importacao_fixture.h"
#include "remote_methods/reinicio_tabelas.h"

namespace zyn::tax_books::test {
namespace {

// Adds the products connection, observed so its statements reach sqls().
class Produtos : public ImportacaoFixture {
 protected:
  void SetUp() override {
    ImportacaoFixture::SetUp();
    // The products connection must be set up before the next line dereferences it.
    remote_methods::initConnectionProdutos(globais);
    observar(*globais.conexoesImportacao().FProdutosConnection());
  }

  // An argument with every key; `extra` adds keys (JSON text of members,
  // after a comma).
  static zyn::JsonValue dados(int sessao, bool manual, bool importar, const std::string& extra = "") {
    // Every call carries ID_TERMINAL 7, "Gerar inconsistencias" true and "Sempre atualizar dados"
    // false.
    return j(R"({"Sessao": )" + std::to_string(sessao) + R"(, "Lançamento manual": )" +
             (manual ? "true" : "false") +
             R"(, "Gerar inconsistencias": true, "Sempre atualizar dados": false, "IMPORTAR_CADASTROS": )" +
             (importar ? "true" : "false") + R"(, "ID_TERMINAL": 7)" + extra + "}");
  }
  zyn::JsonValue atualizar(const zyn::JsonValue& d, bool segregado = false) {
    // The boolean is the segregated flag, passed through as the ninth procedure argument.
    return chamada("TImportacaoProdutosMetodos", "AtualizarDados", {d, zyn::JsonValue::boolean(segregado)});
  }
  void estagia(int sessao, const std::string& colunas, const std::string& valores) {
    // `colunas` and `valores` are raw SQL, and the session is always the first column.
    exec("insert into TMP_TCADPRO_TEMP (BDSESSAO, " + colunas + ") values (" + std::to_string(sessao) + ", " +
         valores + ")");
  }
};

TEST_F(Produtos, AuxiliaryDataAndTheDebugSwitchReachTheValidatingProcedure) {
  struct Caso {
    const char* nome;
    std::string extra;
    bool debug;
    const char* argumentos;  // session, manual, inconsistencies, reference, company, terminal,
                             // change situation, change CST, segregated, debug
  };
  // Without auxiliary data, reference and company go as 0 and both change flags as True.
  const Caso casos[] = {
      {"quatro membros", R"(, "DADOS_AUXILIARES": {"ref": 202401, "emp": "5", "sit": "True", "cst": "True"})",
       false, "1,False,True,202401,5,7,False,True,False,FALSE"},
      {"ausentes", "", false, "2,False,True,0,0,7,True,True,False,FALSE"},
      {"depuracao", "", true, "3,False,True,0,0,7,True,True,False,TRUE"},
  };
  // Each case gets its own session, 1 to 3.
  int sessao = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The debug file stays in place for the rest of the test, so the debug case has to come last.
    if (c.debug) std::ofstream(inst.pasta() / "importacaodebug.zyn").put('\n');
    // Clearing the recorded calls leaves only this case's call in `chamadas`.
    exec("delete from TEST_CALLS");
    EXPECT_EQ(atualizar(dados(++sessao, false, false, c.extra)).toJson(), "{}");
    EXPECT_EQ(chamadas("SP_ATUALIZAR_TMP_TCADPRO"), c.argumentos);
  }
}

TEST_F(Produtos, ManualEntryWorksOnSessionZeroAndANullDescriptionIsValidatedAsEmpty) {
  // Session 0 holds a product whose short name and description are both null.
  estagia(0, "BDCODEMP, BDCODSAIDA, BDAPEPROD, BDDESCPROD", "5, 'A1', null, null");
  estagia(77, "BDCODEMP, BDCODSAIDA, BDDESCPROD", "5, 'B1', 'OUTRA'");
  // Manual entry with session 77 requested.
  atualizar(dados(77, true, true, R"(, "DADOS_AUXILIARES": {"a": 1, "b": 5, "c": false, "d": true})"));

  const auto statements = sqls();
  ASSERT_FALSE(statements.empty());
  // Session 77 never reaches a statement; the step works on session 0.
  for (const auto& s : statements) EXPECT_EQ(s.find("77"), std::string::npos) << s;
  EXPECT_TRUE(chamadas("SP_ATUALIZAR_TMP_TCADPRO").starts_with("0,True,"))
      << chamadas("SP_ATUALIZAR_TMP_TCADPRO");
  EXPECT_TRUE(chamadas("SP_GERACODIGOS_CADPROD").starts_with("0,")) << chamadas("SP_GERACODIGOS_CADPROD");
  // In SQL, || with a null operand yields null. So "A1::" shows that both fields were stored as
  // empty strings, and that B1 of session 77 was not copied.
  EXPECT_EQ(
      sql("select list(BDCODSAIDA || ':' || BDAPEPROD || ':' || BDDESCPROD) from TMP_TCADPRO_A_VALIDAR"),
      "A1::");
}

TEST_F(Produtos, TheLayoutParticipantFollowsTheLinkByStateRegistration) {
  // Key 101 has CNPJ 111 and IE 999; key 102 has the same CNPJ and no IE.
  exec(
      "insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER, BDCGCTER, BDIETER) values (3, 101, 1, "
      "'111', "
      "'999')");
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER, BDCGCTER) values (3, 102, 2, '111')");
  // Product A's layout has CNPJ 111 and IE 123, which match no row's IE. B's CNPJ 222 matches no
  // row at all.
  estagia(4, "BDCODEMP, BDCODSAIDA, BDCNPJTERLAYOUT, BDIETERLAYOUT", "5, 'A', '111', '123'");
  estagia(4, "BDCODEMP, BDCODSAIDA, BDCNPJTERLAYOUT", "5, 'B', '222'");
  const auto layout = [&] {
    return sql(
        "select list(BDCODSAIDA || '=' || coalesce(BDCODTERLAYOUT, 'null')) from (select * from "
        "TMP_TCADPRO_TEMP "
        "order by BDCODSAIDA)");
  };

  // BDVINCULOPART 1 selects the link by state registration.
  exec("insert into TEST_ACOES_INCONSISTENCIA (BDVINCULOPART) values (1)");
  // The first two auxiliary members arrive as reference 202401 and company 5.
  atualizar(dados(4, false, false, R"(, "DADOS_AUXILIARES": {"a": 202401, "b": 5, "c": false, "d": true})"));
  // Under that link, A takes 102, the row with no IE; B stays null.
  EXPECT_EQ(layout(), "A=102,B=null");
  EXPECT_EQ(chamadas("SP_GET_ACOES_INCONSISTENCIA"), "5,202401");

  exec("update TEST_ACOES_INCONSISTENCIA set BDVINCULOPART = 0");
  atualizar(dados(4, false, false));
  // With BDVINCULOPART 0, A takes 101 instead.
  EXPECT_EQ(layout(), "A=101,B=null");
}

TEST_F(Produtos, NewProductsOfTheCompanyReceiveOneBlockStartingAfterTheRegister) {
  // The register's highest code is 500.
  exec("insert into TCADPRO (BDCODPROD) values (500)");
  for (const char* codigo : {"'C'", "'A'", "'B'"})
    estagia(6, "BDCODEMP, BDCODSAIDA", "5, " + std::string(codigo));
  // A product of another company, so it is outside the block for company 5.
  estagia(6, "BDCODEMP, BDCODSAIDA", "9, 'OUTRA'");
  const std::string auxiliares = R"(, "DADOS_AUXILIARES": {"a": 0, "b": 5, "c": false, "d": true})";
  atualizar(dados(6, false, true, auxiliares));
  // The procedure receives the session and the first code of the block, 501.
  EXPECT_EQ(chamadas("SP_GERACODIGOS_CADPROD"), "6,501");
  // Codes follow BDCODSAIDA order, not insertion order.
  EXPECT_EQ(
      sql("select list(BDCODSAIDA || '=' || BDEDITCHAVE) from (select * from TMP_TCADPRO where BDCODEMP = "
          "5 order by BDCODSAIDA)"),
      "A=501,B=502,C=503");

  // A step without new products still reserves, and passes the next code.
  atualizar(dados(8, false, true, auxiliares));
  // Session 8 has nothing staged, yet it still calls the procedure, passing 504, the code after
  // the block 501..503.
  EXPECT_EQ(chamadas("SP_GERACODIGOS_CADPROD"), "6,501|8,504");
}

TEST_F(Produtos, ARefusedStepIsLoggedAndReachesTheClientAndTheNextStepRuns) {
  // Lacks ID_TERMINAL.
  const zyn::JsonValue semTerminal =
      j(R"({"Sessao": 1, "Lançamento manual": false, "Gerar inconsistencias": true,
      "Sempre atualizar dados": false, "IMPORTAR_CADASTROS": true})");
  // DADOS_AUXILIARES with three members is refused, unlike the four-member form.
  const zyn::JsonValue tresMembros =
      dados(1, false, true, R"(, "DADOS_AUXILIARES": {"a": 1, "b": 5, "c": "True"})");
  for (const auto& argumento : {semTerminal, tresMembros}) {
    const auto [classe, mensagem] =
        falha("TImportacaoProdutosMetodos", "AtualizarDados", {argumento, zyn::JsonValue::boolean(false)});
    EXPECT_EQ(classe, "EAssertionFailed");
    EXPECT_TRUE(mensagem.starts_with("Argumento enviado ao servidor está inválido!")) << mensagem;
  }
  // The log line names the method and FParticipanteMutex.
  EXPECT_TRUE(textoNoLog("Metodo: TImportacaoProdutosMetodos.AtualizarDados - FParticipanteMutex "));
  // Neither procedure ran for a refused argument.
  EXPECT_EQ(chamadas("SP_ATUALIZAR_TMP_TCADPRO"), "<null>");
  EXPECT_EQ(chamadas("SP_GET_ACOES_INCONSISTENCIA"), "<null>");

  // The lock was released: another client's step runs.
  ImportacaoFixture::client_.reset();
  // A new client's step succeeds, so the refused step released the lock.
  EXPECT_EQ(atualizar(dados(2, false, false)).toJson(), "{}");
  EXPECT_TRUE(chamadas("SP_ATUALIZAR_TMP_TCADPRO").starts_with("2,")) << chamadas("SP_ATUALIZAR_TMP_TCADPRO");
}

TEST_F(Produtos, AFailingValidationIsLoggedAndTheStepGoesOn) {
  // A staged product without company makes the validating procedure fail.
  estagia(3, "BDCODSAIDA", "'X'");
  // The step still answers an empty object.
  EXPECT_EQ(atualizar(dados(3, false, true)).toJson(), "{}");
  EXPECT_NE(queryLog().find("SP_ATUALIZAR_TMP_TCADPRO"), std::string::npos);
  ASSERT_FALSE(logErr().empty());
  // The latest error log entry names the failing procedure.
  EXPECT_NE(logErr().back().find("SP_ATUALIZAR_TMP_TCADPRO"), std::string::npos) << logErr().back();
  // Code generation still runs for session 3 after the validation failure.
  EXPECT_TRUE(chamadas("SP_GERACODIGOS_CADPROD").starts_with("3,")) << chamadas("SP_GERACODIGOS_CADPROD");
}

TEST_F(Produtos, DeletingAStagedProductAnswersTheEmptyText) {
  exec("insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODPROD) values (1, 7, 5, '7')");
  exec("insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODPROD) values (1, 8, 5, '8')");
  exec("insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODPROD) values (1, 7, 6, '7')");
  // Company 5, key 7: only the 5:7 row is deleted, while 6:7 with the same key stays. The answer
  // is empty text.
  EXPECT_EQ(texto("TImportacaoProdutosMetodos", "DeleteProdutoInativo_TCADPRO_TMP", {n(5), n(7)}), "");
  EXPECT_EQ(sql("select list(BDCODEMP || ':' || BDCODPROD) from TMP_TCADPRO"), "5:8,6:7");
  // Nothing staged: nothing deleted, the same answer.
  EXPECT_EQ(texto("TImportacaoProdutosMetodos", "DeleteProdutoInativo_TCADPRO_TMP", {n(5), n(70)}), "");
  // A key with nothing staged deletes nothing and gives the same empty answer.
  EXPECT_EQ(sql("select count(*) from TMP_TCADPRO"), "2");
}

}  // namespace
}  // namespace zyn::tax_books::test
