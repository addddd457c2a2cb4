// The budget-versus-actual texts as the controls client gets them over the
// protocol and runs them on its own connection, and the budget keys.

#include <gmock/gmock.h>

#include "accounting_finance/controls/orcamentos.h"
#include "common/text/text.h"
#include "textos_sql_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The thirteen budget-versus-actual builders of TControlesMetodos; several tests run each of them
// in a loop.
constexpr const char* kConstrutores[] = {
    "Orcamento_Bens",
    "Orcamento_Contabil",
    "Orcamento_Enquadramento",
    "Orcamento_Faturamento",
    "Orcamento_Fiscal_Emitido",
    "Orcamento_Fiscal_Entradas",
    "Orcamento_Fiscal_Recebido",
    "Orcamento_Fiscal_Saidas",
    "Orcamento_Fiscal_Servico",
    "Orcamento_Folha",
    "Orcamento_Honorario",
    "Orcamento_Lalur_A",
    "Orcamento_Lalur_B",
};

// Companies 12, 15 and 20 share budget 1 (reference 202401); company 12 also
// has budget 2 (202402). Company 12's latest reference row names it.
constexpr const char* kOrcamentos = R"(
insert into TEMPRESAS (BDCODEMP, BDCODCLI) values (12, 112);
insert into TEMPRESAS (BDCODEMP, BDCODCLI) values (15, 115);
insert into TEMPRESAS (BDCODEMP, BDCODCLI) values (20, 120);
insert into TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDNOMEMP) values (12, 202301, 'Antiga Doze');
insert into TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDNOMEMP) values (12, 202401, 'Empresa Doze');
insert into TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDNOMEMP) values (15, 202401, 'Empresa Quinze');
insert into TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDNOMEMP) values (20, 202401, 'Empresa Vinte');
insert into VCT_BASE_ORCADO (BDCHAVEORC, BDREFORC, BDDASTRELQTD, BDDASTRELMAX, BDLANCTAQTD, BDLANENTQTD,
  BDLANSAIQTD, BDSERENTQTD, BDSERSAIQTD, BDSERENTMAX, BDSERSAIMAX, BDVALFAT, BDVALFATMAX, BDHONORARIO,
  BDQTDCALCCOL, BDQTDCALCPROLAB, BDQTDCALCESTAG, BDQTDCALCRESC, BDQTDCALCAUT, BDQTDCALCFERCOL,
  BDQTDCALCFERIND, BDQTDCALCADISAL, BDQTDCALCFOLCOMP, BDQTDCALCPLR, BDQTDCALCADI13, BDQTDCALC13,
  BDQTDCALCCOMP13, BDCALCCOLMAX, BDCALCCOMP13MAX)
  values (1, 202401, 50, 70, 5, 3, 4, 6, 8, 10, 20, 1500, 1800, 900,
          1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 100, 200);
insert into VCT_BASE_ORCADO (BDCHAVEORC, BDREFORC, BDDASTRELQTD) values (2, 202402, 10);
insert into VCT_BASE_ORCADO_EMP (BDCODEMP, BDCHAVEORC) values (12, 1);
insert into VCT_BASE_ORCADO_EMP (BDCODEMP, BDCHAVEORC) values (12, 2);
insert into VCT_BASE_ORCADO_EMP (BDCODEMP, BDCHAVEORC) values (15, 1);
insert into VCT_BASE_ORCADO_EMP (BDCODEMP, BDCHAVEORC) values (20, 1);
insert into VCT_EMPRESA_AVISOORCAMENTO (BDCODEMP, BDCODSIS, BDDATA) values (12, 6, '2024-05-10');
insert into VCT_EMPRESA_AVISOORCAMENTO (BDCODEMP, BDCODSIS, BDDATA) values (15, 4, '2024-05-11');
commit;
)";

// Gets the SQL text a builder returns over the protocol and runs it on the fixture's own
// connection.
class OrcamentosTest : public TextosSqlFixture {
 protected:
  // The company list goes over as a string, the two ends of the period as date values; the result
  // is the SQL text, not its rows.
  std::string orcamento(std::string_view metodo, const std::string& empresas, zyn::JsonValue ini,
                        zyn::JsonValue fin) {
    return texto("TControlesMetodos", metodo, {s(empresas), std::move(ini), std::move(fin)});
  }
  // Runs the built text and keeps the given columns of each row, pipe-joined; by default company,
  // budget reference, budgeted and realised figure.
  std::vector<std::string> linhasOrcamento(std::string_view metodo, const std::string& empresas,
                                           zyn::JsonValue ini, zyn::JsonValue fin,
                                           std::initializer_list<std::string_view> colunas = {
                                               "BDCODEMP", "BDREFORC", "BD_ORC", "BD_REAL"}) {
    return linhas(orcamento(metodo, empresas, std::move(ini), std::move(fin)), colunas);
  }
};

// LTrim strips only the space character: a tab stops it, and an all-space string gives an empty
// one.
TEST(LTrimTest, StripsOnlyLeadingSpaces) {
  EXPECT_EQ(LTrim("  as bdnomsis, "), "as bdnomsis, ");
  EXPECT_EQ(LTrim("\t x"), "\t x");
  EXPECT_EQ(LTrim("   "), "");
  EXPECT_EQ(LTrim(""), "");
}

// Every builder's text prepares, for an empty list, a list of blanks (no
// filter either), and lists that stand unchanged between the parentheses.
TEST_F(OrcamentosTest, EveryTextPreparesWithEachFormOfCompanyList) {
  for (const char* metodo : kConstrutores) {
    // Empty, blank-only, tight and spaced lists; empresas is a std::string copy built from each C
    // string in the braces.
    for (const std::string empresas : {"", "   ", "12,15", "7, 9"}) {
      const std::string sql = orcamento(metodo, empresas, data(2024, 1, 1), data(2024, 12, 31));
      // An empty result from prepara means the text prepared; otherwise the text is printed beside
      // it.
      EXPECT_EQ(prepara(sql), "") << metodo << " [" << empresas << "]\n" << sql;
      // A list that trims to nothing drops the filter; any other goes in verbatim, so 7, 9 keeps
      // its space inside in (7, 9).
      if (trim(empresas).empty())
        EXPECT_THAT(sql, Not(HasSubstr("in ("))) << metodo;
      else
        EXPECT_THAT(sql, HasSubstr("in (" + empresas + ")")) << metodo;
    }
  }
}

// The member told in full, byte for byte: the fixed fragments lose their
// leading blanks, the computed pieces (factor, dates, code, list) do not.
TEST_F(OrcamentosTest, TheAssetsTextIsItsFragmentsInOrder) {
  // 12 is the number of months in the period; the dates become quoted yyyy-mm-dd literals and 6 is
  // the code this builder reports as BDCODSIS.
  EXPECT_EQ(orcamento("Orcamento_Bens", "12,15", data(2024, 1, 1), data(2024, 12, 31)),
            "select orcemp.bdcodemp, tref.bdnomemp, orc.bdreforc, 'PATRIMÔNIO'as bdnomsis,"
            "coalesce(orc.bddastrelmax,0) as bdmax,(12* coalesce(orc.bddastrelqtd, 0))  as BD_ORC,"
            "( select count(tlan.bdcodbem) as bdtotlan from empresas_tbem tlan "
            "where (tlan.bdcodemp = orcemp.bdcodemp) "
            "and (tlan.bddatoriaquibem between '2024-01-01' and '2024-12-31') ) as bd_real "
            ", avi.bddata, 6as bdcodsis "
            "from (select * from VCT_BASE_ORCADO_EMP where BDCODEMP in (12,15)) ORCEMP "
            "inner join VCT_BASE_ORCADO ORC on (ORC.BDCHAVEORC = ORCEMP.BDCHAVEORC) "
            "left outer join vct_empresa_avisoorcamento avi on (avi.bdcodemp = orcemp.bdcodemp and "
            "avi.bdcodsis = 6)"
            "left outer join tempresas_ref tref on (tref.bdcodemp = orcemp.bdcodemp and tref.bdrefemp = "
            "(select first 1 bdrefemp from tempresas_ref where bdcodemp = orcemp.bdcodemp order by BDREFEMP "
            "desc ))");
}

TEST_F(OrcamentosTest, AssetsBudgetMultipliesByTheMonthsAndCountsThePeriodsAcquisitions) {
  // Company 12 has acquisitions on each side of both period ends; only the three inside it, both
  // ends inclusive, count, and company 15's lies before it.
  inst.db().isql(std::string(kOrcamentos) + R"(
insert into EMPRESAS_TBEM (BDCODEMP, BDCODBEM, BDDATORIAQUIBEM) values (12, 1, '2023-12-31');
insert into EMPRESAS_TBEM (BDCODEMP, BDCODBEM, BDDATORIAQUIBEM) values (12, 2, '2024-01-01');
insert into EMPRESAS_TBEM (BDCODEMP, BDCODBEM, BDDATORIAQUIBEM) values (12, 3, '2024-06-15');
insert into EMPRESAS_TBEM (BDCODEMP, BDCODBEM, BDDATORIAQUIBEM) values (12, 4, '2024-12-31');
insert into EMPRESAS_TBEM (BDCODEMP, BDCODBEM, BDDATORIAQUIBEM) values (12, 5, '2025-01-01');
insert into EMPRESAS_TBEM (BDCODEMP, BDCODBEM, BDDATORIAQUIBEM) values (15, 1, '2023-02-01');
commit;
)");
  // The end's time of day does not move its date.
  const std::string ano = orcamento("Orcamento_Bens", "", data(2024, 1, 1), data(2024, 12, 31, 18, 30));
  EXPECT_THAT(ano, HasSubstr("'2024-01-01'"));
  EXPECT_THAT(ano, HasSubstr("'2024-12-31'"));
  // BD_ORC is 12 × BDDASTRELQTD: 12 × 50 = 600 for budget 1, 12 × 10 = 120 for budget 2, whose
  // missing maximum shows as 0. The name comes from company 12's latest reference row; the notice
  // date appears only where the notice's system code is 6, so 15's is null. BD_REAL counts per
  // company, so both of 12's budgets show 3.
  EXPECT_THAT(linhas(ano, {"BDCODEMP", "BDNOMEMP", "BDREFORC", "BDNOMSIS", "BDMAX", "BD_ORC", "BD_REAL",
                           "BDDATA", "BDCODSIS"}),
              ElementsAre("12|Empresa Doze|202401|PATRIMÔNIO|70|600|3|2024-05-10|6",
                          "12|Empresa Doze|202402|PATRIMÔNIO|0|120|3|2024-05-10|6",
                          "15|Empresa Quinze|202401|PATRIMÔNIO|70|600|0|null|6",
                          "20|Empresa Vinte|202401|PATRIMÔNIO|70|600|0|null|6"));

  struct Caso {
    zyn::JsonValue ini, fin;
    std::vector<std::string> esperado;
  };
  // The last day of one month to the last day of the next counts two months, giving 2 × 50 = 100
  // and 2 × 10 = 20, and company 15's acquisition falls inside.
  const Caso casos[] = {
      {data(2023, 1, 31),
       data(2023, 2, 28),
       {"12|202401|100|0", "12|202402|20|0", "15|202401|100|1", "20|202401|100|0"}},
      // An end before the start: one month, and no date lies between them.
      {data(2024, 12, 31),
       data(2024, 1, 1),
       {"12|202401|50|0", "12|202402|10|0", "15|202401|50|0", "20|202401|50|0"}},
  };
  for (const Caso& c : casos)
    EXPECT_THAT(linhasOrcamento("Orcamento_Bens", "", c.ini, c.fin), ElementsAreArray(c.esperado))
        << c.ini.text();
}

// Issued (launch kind null or 0), received (1) and all service documents;
// a received document the payroll generated counts only when the budget
// says so.
TEST_F(OrcamentosTest, ServiceMembersSplitTheDocumentsByLaunchKind) {
  // Company 12 has two issued (null and 0) and two received documents in March, one more in April,
  // and key 4 listed as payroll-generated.
  inst.db().isql(std::string(kOrcamentos) + R"(
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (12, 1, null, '2024-03-01');
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (12, 2, 0, '2024-03-10');
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (12, 3, 1, '2024-03-20');
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (12, 4, 1, '2024-03-31');
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (12, 5, 1, '2024-04-01');
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (15, 1, 1, '2024-03-05');
insert into TOL_VEF_EMP_TSERAUTOFOLHA (BDCODEMP, BDCHAVEEF) values (12, 4);
commit;
)");
  auto rodar = [&](const char* metodo) {
    return linhasOrcamento(metodo, "", data(2024, 3, 1), data(2024, 3, 31));
  };
  // Issued: keys 1 and 2 for company 12, against BDSERSAIQTD 8 for one month; budget 2 has no
  // quantity, so 0.
  EXPECT_THAT(rodar("Orcamento_Fiscal_Emitido"),
              ElementsAre("12|202401|8|2", "12|202402|0|2", "15|202401|8|0", "20|202401|8|0"));
  // All kinds: company 12's four March documents; the April one is outside the period.
  EXPECT_THAT(rodar("Orcamento_Fiscal_Servico"),
              ElementsAre("12|202401|7|4", "12|202402|0|4", "15|202401|7|1", "20|202401|7|0"));
  // Company 20 has no received document: no row here, while every member
  // of the common shape gives it one.
  EXPECT_THAT(rodar("Orcamento_Fiscal_Recebido"),
              ElementsAre("12|202401|6|1", "12|202402|0|1", "15|202401|6|1"));
  // With the flag set on budget 1 only, the payroll-generated key 4 joins that budget's count;
  // budget 2 still shows 1.
  inst.db().isql("update VCT_BASE_ORCADO set BDSERRECAUTRH = 'TRUE' where BDCHAVEORC = 1;\ncommit;\n");
  EXPECT_THAT(rodar("Orcamento_Fiscal_Recebido"),
              ElementsAre("12|202401|6|2", "12|202402|0|1", "15|202401|6|1"));
  // Orcamento_Enquadramento is skipped too: this data seeds no VCT_EMPRESA_ORCADO rows, and the
  // classification tests take its rows from that table.
  for (const char* metodo : kConstrutores) {
    if (std::string_view(metodo) == "Orcamento_Fiscal_Recebido" ||
        std::string_view(metodo) == "Orcamento_Enquadramento")
      continue;
    EXPECT_THAT(rodar(metodo), testing::Contains(testing::StartsWith("20|202401|"))) << metodo;
  }
}

// Billing has nothing recorded to compare; fees and payroll compare the
// budget's reference, so only the budgeted volume follows the period.
TEST_F(OrcamentosTest, BillingFeesAndPayrollRealisedValuesDoNotFollowThePeriod) {
  // Company 12 is client 112 with three invoices, company 15 client 115 with one of an earlier
  // reference; one record in each of nine payroll tables for 202401, and activity rows for three
  // employees.
  inst.db().isql(std::string(kOrcamentos) + R"(
insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDREFFAT, BDVALORFATURA) values (1, 112, 202401, 100.50);
insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDREFFAT, BDVALORFATURA) values (2, 112, 202401, 200);
insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDREFFAT, BDVALORFATURA) values (3, 112, 202402, 50);
insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDREFFAT, BDVALORFATURA) values (4, 115, 202312, 70);
insert into VRHF_EMP_TA13SAL (BDCODEMP, BDCODCOL, BDREFA13) values (12, 1, 202401);
insert into VRHF_EMP_T13SAL (BDCODEMP, BDCODCOL, BDREF13) values (12, 1, 202401);
insert into VRHF_EMP_TC13SAL (BDCODEMP, BDCODCOL, BDREFC13) values (12, 1, 202401);
insert into VRHF_EMP_TADSAL (BDCODEMP, BDCODCOL, BDREFAD) values (12, 1, 202401);
insert into VRHF_EMP_TFOLHACOMP (BDCODEMP, BDCODCOL, BDREFCOMP) values (12, 1, 202401);
insert into VRHF_EMP_TFOLHAAVULSA (BDCODEMP, BDCODCOL, BDREF) values (12, 1, 202401);
insert into VRHF_EMP_TFOLTOMCOMP (BDCODEMP, BDCODCOL, BDREFCOMP) values (12, 1, 202401);
insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDREFINIFE) values (12, 1, 202401);
insert into VRHF_BASE_CALC_TERC (BDCODEMP, BDCODTER, BDREFINSSSERV) values (12, 9, 202401);
insert into VRHF_BASE_CALC_TERC (BDCODEMP, BDCODTER, BDREFINSSSERV) values (15, 9, 202312);
insert into TESTE_ATIVOS (BDCODEMP, BDCODCOL, BDDATA) values (12, 1, '2024-01-01');
insert into TESTE_ATIVOS (BDCODEMP, BDCODCOL, BDDATA) values (12, 1, '2024-01-31');
insert into TESTE_ATIVOS (BDCODEMP, BDCODCOL, BDDATA) values (12, 2, '2024-01-15');
insert into TESTE_ATIVOS (BDCODEMP, BDCODCOL, BDDATA) values (12, 3, '2024-02-01');
commit;
)");
  struct Caso {
    const char* metodo;
    zyn::JsonValue ini, fin;
    std::vector<std::string> esperado;
  };
  // Faturamento: 1500 × 3 months = 4500. Honorario: 900 × months, and the realised value sums the
  // client's invoices of the budget's own reference: 100.50 + 200 = 300.50 for 202401, 50.00 for
  // 202402; 15's only invoice has another reference, so null. Folha: quantities 1 to 13 sum to 91
  // a month, 546 over six.
  const Caso casos[] = {
      {"Orcamento_Faturamento",
       data(2024, 1, 1),
       data(2024, 3, 31),
       {"12|202401|4500.00|0", "12|202402|0.00|0", "15|202401|4500.00|0", "20|202401|4500.00|0"}},
      {"Orcamento_Honorario",
       data(2024, 1, 1),
       data(2024, 1, 31),
       {"12|202401|900.00|300.50", "12|202402|0.00|50.00", "15|202401|900.00|null", "20|202401|900.00|null"}},
      {"Orcamento_Honorario",
       data(2024, 1, 1),
       data(2024, 6, 30),
       {"12|202401|5400.00|300.50", "12|202402|0.00|50.00", "15|202401|5400.00|null",
        "20|202401|5400.00|null"}},
      // nine payroll sources of 202401 and two employees active in January
      {"Orcamento_Folha",
       data(2024, 1, 1),
       data(2024, 1, 31),
       {"12|202401|91|11", "12|202402|0|1", "15|202401|91|0", "20|202401|91|0"}},
      {"Orcamento_Folha",
       data(2024, 1, 1),
       data(2024, 6, 30),
       {"12|202401|546|11", "12|202402|0|1", "15|202401|546|0", "20|202401|546|0"}},
  };
  // Folha's realised 11 is the nine sources plus employees 1 and 2, employee 1 counted once for
  // its two rows; for 202402 only employee 3 is active. Below, BDMAX 377 is 100 + (2 + … + 12 =
  // 77) + 200, the two maxima standing in for the first and last quantity.
  for (const Caso& c : casos)
    EXPECT_THAT(linhasOrcamento(c.metodo, "", c.ini, c.fin), ElementsAreArray(c.esperado))
        << c.metodo << " " << c.fin.text();
  // The payroll maximum adds the quantities between its two maxima.
  EXPECT_THAT(linhas(orcamento("Orcamento_Folha", "15", data(2024, 1, 1), data(2024, 1, 31)),
                     {"BDMAX", "BDNOMSIS", "BDCODSIS"}),
              ElementsAre("377|FOLHA|2"));
}

TEST_F(OrcamentosTest, ACompanyListKeepsEachTextToThoseCompanies) {
  // Company 20 gets a received document and a classification row, so it can appear in each
  // builder's unfiltered result.
  inst.db().isql(std::string(kOrcamentos) + R"(
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (12, 1, 1, '2024-03-01');
insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDDATAEMISSAO) values (20, 1, 1, '2024-03-01');
insert into VCT_EMPRESA_ORCADO (BDCODEMP, BDREFEMP, BDCODENQFED) values (12, 202301, 1);
insert into VCT_EMPRESA_ORCADO (BDCODEMP, BDREFEMP, BDCODENQFED) values (15, 202301, 1);
insert into VCT_EMPRESA_ORCADO (BDCODEMP, BDREFEMP, BDCODENQFED) values (20, 202301, 1);
commit;
)");
  for (const char* metodo : kConstrutores) {
    const auto empresas = [&](const std::string& lista) {
      return linhasOrcamento(metodo, lista, data(2024, 1, 1), data(2024, 12, 31), {"BDCODEMP"});
    };
    // Unfiltered, company 20 appears; with 12,15 it must vanish while 12 stays.
    EXPECT_THAT(empresas(""), testing::Contains("20")) << metodo;
    const std::vector<std::string> filtradas = empresas("12,15");
    EXPECT_THAT(filtradas, Not(testing::Contains("20"))) << metodo;
    EXPECT_THAT(filtradas, testing::Contains("12")) << metodo;
  }
  const auto texto = [&](const char* metodo) {
    return orcamento(metodo, "12,15", data(2024, 1, 1), data(2024, 12, 31));
  };
  // The builders put the list in different places: a subquery over the budget-company links, a
  // where beside the date range, or a trailing where.
  EXPECT_THAT(texto("Orcamento_Bens"), HasSubstr("from (select * from VCT_BASE_ORCADO_EMP where BDCODEMP in "
                                                 "(12,15)) ORCEMP "));
  EXPECT_THAT(texto("Orcamento_Fiscal_Recebido"),
              HasSubstr("where ORCEMP.BDCODEMP in (12,15) and TLAN.BDDATAEMISSAO between '2024-01-01' and "
                        "'2024-12-31'"));
  EXPECT_THAT(texto("Orcamento_Enquadramento"), EndsWith(" where orc.bdcodemp in (12,15) "));
}

// The budgeted classification in force at the end of the period beside the
// actual one of the reference row at or before the connection's working
// reference.
TEST_F(OrcamentosTest, ClassificationTakesTheWorkingReferenceAndTheBudgetInForceAtTheEnd) {
  // Classification rows budgeted at three references and actual ones at two, with codes named ME,
  // EPP and Demais.
  inst.db().isql(std::string(kOrcamentos) + R"(
insert into TCADENQFED (BDCODENQFED, BDDESCENQFED) values (1, 'ME');
insert into TCADENQFED (BDCODENQFED, BDDESCENQFED) values (2, 'EPP');
insert into TCADENQFED (BDCODENQFED, BDDESCENQFED) values (3, 'Demais');
insert into VCT_EMPRESA_ORCADO (BDCODEMP, BDREFEMP, BDCODENQFED) values (12, 202301, 1);
insert into VCT_EMPRESA_ORCADO (BDCODEMP, BDREFEMP, BDCODENQFED) values (12, 202406, 2);
insert into VCT_EMPRESA_ORCADO (BDCODEMP, BDREFEMP, BDCODENQFED) values (12, 202501, 3);
insert into TENQFED (BDCODEMP, BDREFEMP, BDCODENQFED, BDFORMATRIBUTACAO) values (12, 202301, 1, 1);
insert into TENQFED (BDCODEMP, BDREFEMP, BDCODENQFED, BDFORMATRIBUTACAO) values (12, 202401, 2, 2);
commit;
)");
  // The start stays fixed; only the end and the working reference vary.
  const auto rodar = [&](zyn::JsonValue fin) {
    return linhas(orcamento("Orcamento_Enquadramento", "12", data(2023, 1, 1), std::move(fin)),
                  {"BDCODEMP", "BDNOMEMP", "BDREFEMP", "BDDESCENQFED_ORC", "BDDESCENQFED_REAL", "BDCODSIS"});
  };
  // Working reference 202312: the actual classification is the TENQFED row at or before it,
  // 202301's ME, and the name is 202301's, Antiga Doze.
  contexto("W_ANOMES", "202312");
  // Budget in force at the end: 202406's EPP; 202501 lies after it.
  EXPECT_THAT(rodar(data(2024, 12, 31)), ElementsAre("12|Antiga Doze|202406|EPP|ME|0"));
  // An end inside 202406 still takes that month's row.
  EXPECT_THAT(rodar(data(2024, 6, 1)), ElementsAre("12|Antiga Doze|202406|EPP|ME|0"));
  contexto("W_ANOMES", "202403");
  // Now the budget is 202301's ME, as 202406 lies after the end, and the actual is 202401's EPP,
  // named Empresa Doze.
  EXPECT_THAT(rodar(data(2024, 5, 31)), ElementsAre("12|Empresa Doze|202301|ME|EPP|0"));
  // The end becomes a year-month bound, 202405 here.
  EXPECT_THAT(orcamento("Orcamento_Enquadramento", "", data(2023, 1, 1), data(2024, 5, 31)),
              HasSubstr("(tx.bdrefemp <= 202405)"));
}

// The tax-book entries add the budgeted and actual taxation of the company
// (the engine pads the CASE texts to the longest).
TEST_F(OrcamentosTest, EntriesShowTheBudgetedAndActualTaxation) {
  // Budget 1 gets taxation form 2 and code 2; company 12's actual row has form 4, and the company
  // has one entry in February.
  inst.db().isql(std::string(kOrcamentos) + R"(
insert into TCADENQFED (BDCODENQFED, BDDESCENQFED) values (2, 'EPP');
update VCT_BASE_ORCADO set BDFORMATRIBUTACAOEMP = 2, BDCODENQFED = 2 where BDCHAVEORC = 1;
insert into TENQFED (BDCODEMP, BDREFEMP, BDCODENQFED, BDFORMATRIBUTACAO) values (12, 202401, 2, 4);
insert into VEF_EMP_TMOVENT (BDCODEMP, BDCHAVE, BDDATAENTRADAENT) values (12, 1, '2024-02-02');
commit;
)");
  // Forms read as text: 2 Lucro Real, 4 Isento do IRPJ, none Nenhum; budget 2's missing code shows
  // ME. BD_ORC is BDLANENTQTD 3 for one month; BD_REAL is 12's one entry for both budgets.
  EXPECT_THAT(linhasOrcamento("Orcamento_Fiscal_Entradas", "12,15", data(2024, 2, 1), data(2024, 2, 29),
                              {"BDCODEMP", "BDREFORC", "BDCODENQFED_ORC", "BDFORMATRIBUTA_ORC",
                               "BDFORMATRIBUTA_REAL", "BDCODENQFED_REAL", "BD_ORC", "BD_REAL"}),
              ElementsAre("12|202401|EPP|Lucro Real     |Isento do IRPJ |EPP|3|1",
                          "12|202402|ME|Nenhum         |Isento do IRPJ |EPP|0|1",
                          "15|202401|EPP|Lucro Real     |Nenhum         |null|3|0"));
}

TEST_F(OrcamentosTest, BudgetKeysFollowTheStoredHighestAndRequestedKeys) {
  // Highest stored key 40.
  inst.db().isql("insert into VCT_BASE_ORCADO (BDCHAVEORC) values (40);\ncommit;\n");
  struct Caso {
    int32_t chave, quantidade, esperado;
  };
  // 0 continues from the highest: 40 + 3 = 43, then 44. A requested 10 below it comes back
  // unchanged; 50 above it comes back and becomes the new highest, so the next 0 gives 51.
  const Caso casos[] = {{0, 3, 43}, {0, 1, 44}, {10, 1, 10}, {50, 1, 50}, {0, 1, 51}};
  for (const Caso& c : casos)
    EXPECT_EQ(chamar("TControlesMetodos", "GetChaveOrcamento", {n(c.chave), n(c.quantidade)}), c.esperado)
        << c.chave << "," << c.quantidade;
}

TEST_F(OrcamentosTest, TheListingShowsTheBuildersAndTheKeyButNoHelper) {
  // The admin listing is taken as JSON text and searched for qualified method names.
  const std::string lista = chamada("DSAdmin", "ListMethods", {s("TControlesMetodos")}).back().toJson();
  EXPECT_THAT(lista, HasSubstr("\"TControlesMetodos.GetChaveOrcamento\""));
  for (const char* metodo : kConstrutores)
    EXPECT_THAT(lista, HasSubstr("\"TControlesMetodos." + std::string(metodo) + "\"")) << metodo;
  // LTrim and getAbrvModulo do not appear among the listed remote methods.
  EXPECT_THAT(lista, Not(HasSubstr("LTrim")));
  EXPECT_THAT(lista, Not(HasSubstr("getAbrvModulo")));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
