/*
 * Drives the Executa_Delete remote method, which deletes the rows of a table that match a filter
 * written over alias x1. It answers a JSON array naming the tables that blocked the delete, or an
 * empty array when nothing was blocked. For ordinary tables, a blocked delete commits nothing, and
 * cascading children go with their parents. For TEMPRESAS, the company removal sweeps the
 * company's rows across tables, nulls optional references, keeps some tables, wraps the work in
 * stored-procedure calls, and commits entry by entry up to a failure.
 */
#include "recursos_fixture.h"

namespace zyn::remote_methods::test {
namespace {

using rpc::test::json;

class ExclusaoCascataTest : public RecursosRpcFixture {
 protected:
  // Both the table and the filter travel packed in a single JSON array argument.
  zyn::JsonValue excluir(const std::string& tabela, const std::string& filtro) {
    zyn::JsonValue p = zyn::JsonValue::array();
    p.append(str(tabela));
    p.append(str(filtro));
    return chamar("TZYNMetodos", "Executa_Delete", {p});
  }
  // The default condition 1=1 counts every row of the table.
  std::string contar(const std::string& tabela, const std::string& condicao = "1=1") {
    return inst.escalar("select count(*) from " + tabela + " where " + condicao);
  }
};

TEST_F(ExclusaoCascataTest, DeletesUnreferencedRowsAndCascadingChildren) {
  inst.db().isql(
      "create table P (ID integer not null primary key, EMP integer);"
      "create table C (ID integer not null primary key, EMP integer, PID integer references P(ID) on delete "
      "cascade);"
      "create table SOLTA (ID integer, EMP integer);"
      "insert into P values (1, 7); insert into P values (2, 8);"
      "insert into C values (10, 7, 1); insert into C values (11, 7, 1);"
      "insert into SOLTA values (1, 7); insert into SOLTA values (2, 8);");
  EXPECT_EQ(excluir("SOLTA", "(x1.EMP = 7)").toJson(), "[]");
  EXPECT_EQ(contar("SOLTA"), "1");
  // Deleting P row 1 removes its two C rows through the cascade, and P row 2 stays.
  EXPECT_EQ(excluir("P", "(x1.EMP = 7)").toJson(), "[]");
  EXPECT_EQ(contar("P"), "1");
  EXPECT_EQ(contar("C"), "0");
}

TEST_F(ExclusaoCascataTest, BlockedDeletesNameTheBlockingTableAndCommitNothing) {
  // P row 1 is held by R, which restricts. P row 2 has the cascading child C row 20, which G holds
  // and restricts.
  inst.db().isql(
      "create table P (ID integer not null primary key, EMP integer, SO_PAI integer);"
      "create table R (ID integer not null primary key, PID integer references P(ID));"
      "create table C (ID integer not null primary key, PID integer references P(ID) on delete cascade);"
      "create table G (ID integer not null primary key, CID integer references C(ID));"
      "insert into P values (1, 7, 1); insert into P values (2, 7, 2); insert into P values (3, 9, 3);"
      "insert into R values (1, 1);"
      "insert into C values (20, 2); insert into G values (1, 20);");
  // A restricting child keeps its parent.
  EXPECT_EQ(excluir("P", "(x1.ID = 1)").toJson(), "[\"R\"]");
  // A cascading child whose rows a restricting grandchild holds: the filter
  // names a column the child lacks, so the precise pass tries it through
  // its join, and names it.
  EXPECT_EQ(excluir("P", "(x1.SO_PAI = 2)").toJson(), "[\"C\"]");
  // After either blocked attempt, no row of any of these tables is gone.
  EXPECT_EQ(contar("P"), "3");
  EXPECT_EQ(contar("C"), "1");
  EXPECT_EQ(contar("R"), "1");
}

TEST_F(ExclusaoCascataTest, AnErrorReadingTheCatalogueReachesTheClientInsteadOfABlockedTable) {
  // A name longer than the catalogue's names: its read of the cascading
  // children fails in the engine.
  const std::string longa = "TABELA_DE_NOME_MAIS_LONGO_QUE_O_CATALOGO";
  zyn::JsonValue p = zyn::JsonValue::array();
  p.append(str(longa));
  p.append(str("(x1.ID = 1)"));
  const std::string erro = falha("TZYNMetodos", "Executa_Delete", {p});
  // The engine's own error text reaches the client as the failure message.
  EXPECT_NE(erro.find("truncation"), std::string::npos) << erro;
}

TEST_F(ExclusaoCascataTest, ACycleOfCascadingKeysEndsBlockedInsteadOfRecursingForEver) {
  // A and B cascade into each other, and H restricts B, so following the cascades alone would
  // loop.
  inst.db().isql(
      "create table A (ID integer not null primary key, EMP integer, BID integer);"
      "create table B (ID integer not null primary key, AID integer references A(ID) on delete cascade);"
      "alter table A add constraint FK_A_B foreign key (BID) references B(ID) on delete cascade;"
      "create table H (ID integer not null primary key, BID integer references B(ID));"
      "insert into A values (1, 7, null); insert into B values (1, 1); update A set BID = 1 where ID = 1;"
      "insert into H values (1, 1);");
  // The test requires only a non-empty list, not which table it names.
  const zyn::JsonValue r = excluir("A", "(x1.EMP = 7)");
  ASSERT_TRUE(r.isArray());
  EXPECT_FALSE(r.elements().empty());
  EXPECT_EQ(contar("A"), "1");
  EXPECT_EQ(contar("B"), "1");
}

class ExclusaoEmpresaTest : public ExclusaoCascataTest {
 protected:
  ExclusaoEmpresaTest() {
    // The clock is pinned, so the SP_SETA_COMPETENCIA argument is fixed by its year and month.
    ligar([this](RecursosExternos::Ligacoes& l) { l.clock = &relogio; });
  }
  // TEST_CALLS in order, as the stand-ins recorded them (committed only).
  std::string chamadas() {
    // A fresh connection sees only committed rows of TEST_CALLS.
    auto c = inst.conexao();
    TSQLQueryZYN q(c.get());
    q.setSQL("select NAME || ':' || coalesce(ARGS, '') from TEST_CALLS order by ID");
    q.openOrRaise();
    std::string texto;
    // Each call becomes NAME:ARGS followed by "|". A null ARGS becomes an empty text.
    for (; !q.Eof(); q.Next()) texto += q.Fields(0).asString().value_or("") + "|";
    return texto;
  }
  FakeClock relogio{makeDateTime(2024, 3, 2, 10, 15, 30)};
};

TEST_F(ExclusaoEmpresaTest, RemovesTheCompanysRowsEverywhereButTheKeptTables) {
  inst.db().isql(
      "create table TOL_TESTE (BDCODEMP integer);"
      "create table ZZ_SO_VARREDURA (BDCODEMP integer);"
      "create table TMP_TESTE (BDCODEMP integer);"
      "create table REF_OBRIGATORIA (ID integer, BDEMPRESA integer not null references TEMPRESAS(BDCODEMP));"
      "create table REF_OPCIONAL (ID integer, BDEMPRESA integer references TEMPRESAS(BDCODEMP));"
      "insert into TEMPRESAS (BDCODEMP, BDCODCLI) values (12, 500);"
      "insert into TEMPRESAS (BDCODEMP, BDCODCLI) values (13, 501);"
      "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI) values (1, 500);"
      "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI) values (2, 501);"
      "insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL) values (12, 1);"
      "insert into VEF_BASE_TOBSERVACAO (BDCODOBS, BDCODEMP) values (1, 12);"
      "insert into VEF_EMP_TCADTANQUE (BDCODEMP, BDCODTANQUE) values (12, 1);"
      "insert into TOL_TESTE values (12); insert into ZZ_SO_VARREDURA values (12); insert into "
      "ZZ_SO_VARREDURA values (13);"
      "insert into TMP_TESTE values (12); insert into TLOG (BDCODEMP, BDTEXTO) values (12, 'registro');"
      "insert into REF_OBRIGATORIA values (1, 12); insert into REF_OPCIONAL values (1, 12);");
  EXPECT_EQ(excluir("TEMPRESAS", "(x1.BDCODEMP = 12)").toJson(), "[]");

  EXPECT_EQ(contar("TEMPRESAS"), "1");
  // VFIN_ESC_TFATURA is matched by BDCODCLI: client 500 of company 12 loses its row, while client
  // 501 of company 13 keeps its own.
  EXPECT_EQ(contar("VFIN_ESC_TFATURA"), "1");
  EXPECT_EQ(contar("VRH_EMP_TFERIAS"), "0");
  // An optional reference is set to null, and the row stays.
  EXPECT_EQ(contar("VEF_BASE_TOBSERVACAO", "BDCODEMP is null"), "1");
  EXPECT_EQ(contar("VEF_EMP_TCADTANQUE"), "0");
  EXPECT_EQ(contar("TOL_TESTE"), "0");
  // Only company 13's row remains, so company 12's row went from this table too.
  EXPECT_EQ(contar("ZZ_SO_VARREDURA"), "1");
  EXPECT_EQ(contar("REF_OBRIGATORIA"), "0");
  EXPECT_EQ(contar("REF_OPCIONAL", "BDEMPRESA is null"), "1");
  // TLOG and TMP_TESTE keep company 12's rows.
  EXPECT_EQ(contar("TLOG"), "1");
  EXPECT_EQ(contar("TMP_TESTE"), "1");
  // The exclusion flag is set to TRUE before the removal and back to FALSE after it.
  EXPECT_EQ(chamadas(),
            "SP_SETA_EXCLUIREMPRESAS:TRUE|SP_SETA_USUARIO:1|SP_SETA_COMPETENCIA:202403|"
            "SP_SETA_PROCESSO:EXCLUSAO_EMPRESAS_SERVIDOR,ServidorZYN.exe|SP_SET_MICRO:servidor,127.0.0.1|"
            "SP_SETA_EXCLUIREMPRESAS:FALSE|");
}

TEST_F(ExclusaoEmpresaTest, AFilterWithoutTheClosingParenthesisIsRefused) {
  std::string classe;
  // The last argument receives the class name of the raised exception.
  EXPECT_EQ(falha("TZYNMetodos", "Executa_Delete", {json(R"(["TEMPRESAS","(x1.BDCODEMP = 12"])")}, &classe),
            "TZYNMetodos.Executa_Delete: parâmetro de filtro da exclusão da empresa não veio no formato "
            "\"x1.BDCODEMP = xxxxx\"");
  EXPECT_EQ(classe, "EInvalidArgument");
}

TEST_F(ExclusaoEmpresaTest, AFailingStatementKeepsTheCompanyAndCommitsWhatRanBefore) {
  // The trigger raises on every delete from VRH_EMP_TFERIAS, which makes that table's entry fail.
  inst.db().isql(
      "create exception E_TESTE 'ferias bloqueadas';"
      "set term ^; create trigger T_TESTE_FERIAS for VRH_EMP_TFERIAS before delete as begin exception "
      "E_TESTE; end^"
      "set term ;^"
      "insert into TEMPRESAS (BDCODEMP, BDCODCLI) values (0, 400);"
      "insert into TEMPRESAS (BDCODEMP, BDCODCLI) values (12, 500);"
      "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI) values (1, 500);"
      "insert into VEF_EMP_DARF_RET (BDCODEMP, BDCHAVE) values (12, 1);"
      "insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL) values (12, 1);"
      "insert into VQT_EMP_TCONFERENCIA_IMPOSTO (BDCODEMP, BDCHAVE) values (12, 1);"
      "insert into VEF_EMP_TMOVSAI (BDCODEMP, BDCHAVE) values (0, 1);");
  EXPECT_EQ(excluir("TEMPRESAS", "(x1.BDCODEMP = 12)").toJson(), "[\"VRH_EMP_TFERIAS\"]");
  EXPECT_EQ(contar("TEMPRESAS"), "2");
  EXPECT_EQ(contar("VFIN_ESC_TFATURA"), "0") << "entry 1 committed";
  EXPECT_EQ(contar("VEF_EMP_DARF_RET"), "0") << "entry 6 committed";
  EXPECT_EQ(contar("VRH_EMP_TFERIAS"), "1");
  EXPECT_EQ(contar("VQT_EMP_TCONFERENCIA_IMPOSTO"), "1") << "nothing after the failure";
  // Company 0's rows are untouched, so the failure does not fall back to another company.
  EXPECT_EQ(contar("VEF_EMP_TMOVSAI"), "1") << "company 0 is not removed in its place";
  // The flag is set back to FALSE even after the failed entry.
  EXPECT_EQ(inst.escalar("select first 1 ARGS from TEST_CALLS order by ID desc"), "FALSE");
}

}  // namespace
}  // namespace zyn::remote_methods::test
