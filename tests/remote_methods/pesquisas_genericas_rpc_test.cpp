/*
 * Exercises the generic search and lookup methods over RPC against TPESQ, a small table the
 * fixture creates in each test's database. pesquisar calls GetDAOSearch, whose answer holds a file
 * name and a header; the helper reads that file from the modules' temp folder and returns its
 * bytes together with the answer. Tests that search bind a session connection first with
 * usarConexaoSessao, since without one the search fails.
 */
#include "recursos_fixture.h"

namespace zyn::remote_methods::test {
namespace {

using rpc::test::json;

class PesquisasTest : public RecursosRpcFixture {
 protected:
  PesquisasTest() {
    // Row 2's text holds both ';' and '^', and its date and timestamp are null.
    inst.db().isql(
        "create table TPESQ (ID integer, TXT varchar(40), VALOR numeric(15,2), DIA date, MOMENTO timestamp);"
        "insert into TPESQ values (1, 'abc', 1234.50, '2024-03-02', '2024-03-02 10:15:30');"
        "insert into TPESQ values (2, 'a;b^c', 7.00, null, null);");
  }
  // The search file's bytes and the answer.
  std::pair<std::string, zyn::JsonValue> pesquisar(const std::string& sql) {
    const zyn::JsonValue r = chamar("TZYNMetodos", "GetDAOSearch", {str(sql)});
    // Element 0 of the answer is the file name, relative to modulesDir()/temp.
    return {lerArquivo(inst.layout().modulesDir() / "temp" / r.elements().at(0).text()), r};
  }
};

TEST_F(PesquisasTest, SearchFileLinesTakeTheFirstFreeSeparatorAndDisplayTexts) {
  usarConexaoSessao();
  auto [bytes, resposta] = pesquisar("select ID, TXT from TPESQ where ID = 1");
  // The line starts and ends with the separator and ends in CR only; the column names come in
  // element 1 joined by ';'.
  EXPECT_EQ(bytes, ";1;abc;\r");
  EXPECT_EQ(resposta.elements().at(1).text(), "ID;TXT");
  EXPECT_TRUE(resposta.elements().at(0).text().starts_with("DAOSearch_"));

  std::tie(bytes, resposta) = pesquisar("select ID, TXT, VALOR, DIA, MOMENTO from TPESQ order by ID");
  // Row 1 uses ';' with display forms: a decimal comma with no trailing zero and dd/mm/yyyy dates.
  // Row 2's text holds ';' and '^', so its line uses another separator byte throughout, and nulls
  // are written as the text null.
  EXPECT_EQ(bytes,
            ";1;abc;1234,5;02/03/2024;02/03/2024 10:15:30;\r"
            "\xEC"
            "2\xEC"
            "a;b^c\xEC"
            "7\xEC"
            "null\xEC"
            "null\xEC\r");

  std::tie(bytes, resposta) = pesquisar("select ID, TXT from TPESQ where ID < 0");
  // No rows gives an empty file, yet the answer still carries both elements.
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(resposta.elements().size(), 2u);
}

TEST_F(PesquisasTest, ALargeResultIsWrittenWhole) {
  usarConexaoSessao();
  inst.db().isql(
      "create table TGRANDE (ID integer, TXT varchar(60));"
      "set term ^; execute block as declare i integer = 0; begin while (i < 20000) do begin "
      "insert into TGRANDE values (:i, lpad('', 50, 'x') || :i); i = i + 1; end end^ set term ;^");
  std::string esperado;
  for (int i = 0; i < 20000; ++i)
    esperado += ";" + std::to_string(i) + ";" + std::string(50, 'x') + std::to_string(i) + ";\r";
  // 20000 lines make more than 1 MiB (1u << 20), so the test covers a large output written in full
  // and in order.
  ASSERT_GT(esperado.size(), 1u << 20);
  EXPECT_EQ(pesquisar("select ID, TXT from TGRANDE order by ID").first, esperado);
}

TEST_F(PesquisasTest, WithoutASessionConnectionTheSearchFails) {
  // No usarConexaoSessao here, so the method has no connection and the error says Connection=nil.
  EXPECT_EQ(falha("TZYNMetodos", "GetDAOSearch", {str("select 1 from rdb$database")}),
            "Erro interno em function TZYNMetodos.GetDAOSearch. Connection=nil");
}

TEST_F(PesquisasTest, FieldListsMovementAndConversionFactors) {
  // With no matching row the answer is JSON null, not an empty array; the arguments are table,
  // where clause and field list.
  EXPECT_TRUE(chamar("TZYNMetodos", "GetDadosCadastrais", {str("TEMPRESAS"), str(""), json("[]")}).isNull());
  inst.executar("insert into TEMPRESAS (BDCODEMP, BDRAZAOEMP) values (12, 'Empresa Doze')");
  // Values come back as JSON strings even for the integer column.
  EXPECT_EQ(chamar("TZYNMetodos", "GetDadosCadastrais",
                   {str("TEMPRESAS"), str("where BDCODEMP = 12"), json(R"(["BDCODEMP","BDRAZAOEMP"])")})
                .toJson(),
            R"([{"BDCODEMP":"12","BDRAZAOEMP":"Empresa Doze"}])");

  EXPECT_EQ(chamar("TZYNMetodos", "getEmpresaPossuiMovimento", {num(12)}).toJson(), "false");
  // One VFIN_ESC_TFATURA row with BDCODCLI 12 is enough for company 12 to count as having
  // movement.
  inst.executar("insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI) values (1, 12)");
  EXPECT_EQ(chamar("TZYNMetodos", "getEmpresaPossuiMovimento", {num(12)}).toJson(), "true");

  inst.db().isql(
      "insert into TCADPRO_VINC values (1, 10); insert into TCADPRO_VINC values (1, 11);"
      "insert into TFATCONV values (1, 10, 1); insert into TFATCONV values (1, 10, 2);"
      "insert into TFATCONV values (1, 10, 3);");
  // Three TFATCONV rows share the first two values (1, 10) and must yield one entry, while the
  // pair (1, 11), which has no TFATCONV row, yields none.
  EXPECT_EQ(chamar("TZYNMetodos", "GetListaFatConv").toJson(), R"(["1-10-4"])");
}

}  // namespace
}  // namespace zyn::remote_methods::test
