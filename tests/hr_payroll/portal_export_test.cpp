// The portal records' export queries, prepared and run on a database made
// from db/ plus what the queries name beyond it (portal_export_schema.sql).

#include <gtest/gtest.h>

#include <vector>

#include "database/sql_query.h"
#include "hr_payroll/portal_records/registro_classes.h"
#include "hr_payroll/portal_records/registro_sindicato.h"
#include "hr_payroll/portal_records/registros_contrato.h"
#include "hr_payroll/portal_records/registros_empresa.h"
#include "hr_payroll/portal_records/registros_estagio.h"
#include "hr_payroll/portal_records/registros_ferias.h"
#include "hr_payroll/portal_records/registros_lancamento.h"
#include "hr_payroll/portal_records/registros_ponto.h"
#include "hr_payroll/portal_records/registros_sst.h"
#include "portal_export_fixture.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

// Gathers every export SQL text and expects each to prepare on the schema; prepara returns the
// engine's error text, which is empty on success.
TEST_F(JsonExportQueriesTest, EveryExportQueryPrepares) {
  std::vector<std::string> textos;
  for (const ClasseRegistrada& c : classesRegistradas())
    if (c.descricao != nullptr) textos.push_back(GetSQLDadosR(*c.descricao));
  // A filter that is always true keeps each where clause valid without narrowing it.
  const std::string filtro = "1 = 1";
  // Explicit calls cover the flag combinations and arguments that the descriptor pass does not
  // reach, including an empty filter for the internship export and a filled one for the union
  // register.
  textos.insert(textos.end(),
                {
                    Tjson_empresa_php::GetSQLDados(filtro),
                    Tjson_banco_agencia_php::GetSQLDados(filtro),
                    Tjson_vinculo_empresa_banco_php::GetSQLDados(filtro),
                    Tjson_parte_atingida_cat_php::GetSQLDados(filtro),
                    Tjson_situacao_geradora_cat_php::GetSQLDados(filtro),
                    Tjson_feriado_php::GetSQLDados(2024, "fs.BDCODEMP = 1", 3),
                    Tjson_centro_custo_php::GetSQLDados(true, filtro),
                    Tjson_centro_custo_php::GetSQLDados(false, filtro),
                    Tjson_processo_email_php::GetSQLDados("5"),
                    Tjson_estagio_instituicao_ensino_php::GetSQLDados(true, filtro),
                    Tjson_estagio_agente_integracao_php::GetSQLDados(true, filtro),
                    Tjson_estagio_php::GetSQLDados(true, true, filtro),
                    Tjson_estagio_php::GetSQLDados(false, true, filtro),
                    Tjson_estagio_php::GetSQLDados(true, false, ""),
                    Tjson_quadro_horario_php::GetSQLDados(true, "1, 2, 3", "BDCODEMP = 1", true),
                    Tjson_funcao_php::GetSQLDados(202401, filtro, 1, 2, 3),
                    Tjson_funcao_php::GetSQLDadosInativar(1, 2),
                    Tjson_sindicato_php::GetSQLDados(true, filtro),
                    Tjson_sindicato_php::GetSQLDados(false, filtro),
                    Tjson_sindicato_php::GetSQLDadosCadastro(""),
                    Tjson_sindicato_php::GetSQLDadosCadastro("SIND.BDCODEMP = 1"),
                });
  for (const std::string& sql : textos) {
    if (sql.empty()) continue;  // a class without an export
    EXPECT_EQ(prepara(sql), "") << sql;
  }
}

TEST_F(JsonExportQueriesTest, CompanyExportReadsThePortalCompaniesWithTheirDefaults) {
  // The flag is written 'TRUE', 'true' and 'True'; the output holds exactly those three companies,
  // while null and 'FALSE' drop out.
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO, BDCODWEB) values (2, 'true', 900)",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (3, null)",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (4, 'FALSE')",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (5, 'True')",
      "insert into VW_TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDNUMEMP, BDLOGREMP) values (1, 202401, null, "
      "'Beco')",
      "insert into VW_TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDNUMEMP) values (2, 202401, '  ')",
      "insert into VW_TEMPRESAS_REF (BDCODEMP, BDREFEMP) values (3, 202401)",
      "insert into VW_TEMPRESAS_REF (BDCODEMP, BDREFEMP) values (4, 202401)",
      "insert into VW_TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDNUMEMP, BDLOGREMP) values (5, 202401, '12', "
      "'Rua')",
      "insert into TLOGRADOURO (BDCODLOGR, BDDESCLOGR) values (7, 'RUA')",
      "insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDOPCAOESOCIAL) values (2, 1)",
      "insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDOPCAOESOCIAL) values (5, 0)",
  });
  // Each company gets the calculation and parameter rows, so only the flag and the fields under
  // test separate them.
  for (int emp = 1; emp <= 5; ++emp)
    executar({"insert into VW_VRHF_BASE_TEMPCALC (BDCODEMP) values (" + std::to_string(emp) + ")",
              "insert into VEF_BASE_TEMPPARFED (BDCODEMP, BDREFEMP) values (" + std::to_string(emp) +
                  ", 202401)"});
  const Colunas colunas = {"BDCODEMPTALVO", "BDCODEMP",       "BDNUMEMP",
                           "BDLOGREMP",     "BDOPCAOESOCIAL", "BDSISTEMA"};
  // BDCODEMPTALVO is BDCODWEB when set (900 for company 2), else BDCODEMP. A null or blank number
  // becomes S/N, 'Rua' matches street type 7 while 'Beco' or null give 1, and option 1 reads Sim
  // while 0 or none read Não.
  EXPECT_EQ(linhas(Tjson_empresa_php::GetSQLDadosR(), colunas),
            (Linhas{"1|1|S/N|1|Não|nivra", "5|5|12|7|Não|nivra", "900|2|S/N|1|Sim|nivra"}));
  // The filter is applied on top of the flag, keeping 2 and 5.
  EXPECT_EQ(linhas(Tjson_empresa_php::GetSQLDados("emp.BDCODEMP > 1"), {"BDCODEMP"}), (Linhas{"2", "5"}));
}

TEST_F(JsonExportQueriesTest, HolidayExportAsksForTheYearsMonthsAndTheUnion) {
  // Year 2024 becomes the months 202401 to 202412, and customization 0 becomes null.
  const std::string sql = Tjson_feriado_php::GetSQLDados(2024, "", 0);
  EXPECT_NE(sql.find("SP_TFERIADOS_TALVO(202401, 202412, null)"), std::string::npos) << sql;
  EXPECT_NE(Tjson_feriado_php::GetSQLDados(2024, "", 7).find("SP_TFERIADOS_TALVO(202401, 202412, 7)"),
            std::string::npos);
  executar({
      "insert into TESTE_FERIADOS_TALVO values (1, 1, '2024-05-01', 'Dia do Trabalho e mais texto que passa "
      "de 36')",
      "insert into TESTE_FERIADOS_TALVO values (1, 1, '2023-12-25', 'Natal')",
  });
  // The 2023 holiday falls outside the range, and the description is cut to its first 36
  // characters.
  EXPECT_EQ(linhas(sql, {"BDCODEMP", "BDDATAFER", "BDDESCFER"}),
            (Linhas{"1|2024-05-01|Dia do Trabalho e mais texto que pas"}));
}

TEST_F(JsonExportQueriesTest, CostCentresPreferANonBlankCustomName) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDCODCENTROS) values (1, 202401, 3)",
      "insert into CENTROS_TPCC (BDCODCENTRO, BDCODTPCC, BDNOMCTA) values (3, 1, 'Adm')",
      "insert into CENTROS_TPCC (BDCODCENTRO, BDCODTPCC, BDNOMCTA) values (3, 2, 'Fab')",
      "insert into CENTROS_TPCC (BDCODCENTRO, BDCODTPCC, BDNOMCTA) values (3, 3, 'Loja')",
      "insert into VRH_BASE_TCUSTOM (BDCODCENTRO, BDCODTPCC, BDNOMETOM) values (3, 1, 'Administração')",
      "insert into VRH_BASE_TCUSTOM (BDCODCENTRO, BDCODTPCC, BDNOMETOM) values (3, 2, '   ')",
      "insert into VRHF_EMP_TPREPFN (BDCODEMP, BDCODCOL, BDCODCENTRO) values (1, 1, 3)",
  });
  // The custom name wins only for centre type 1; the blank custom name of type 2 and the missing
  // one of type 3 fall back to BDNOMCTA.
  const Linhas esperado = {"1|3|1|Administração", "1|3|2|Fab", "1|3|3|Loja"};
  const Colunas colunas = {"BDCODEMP", "BDCODCENTRO", "BDCODTPCC", "BDNOMCTA"};
  EXPECT_EQ(linhas(Tjson_centro_custo_php::GetSQLDados(true, ""), colunas), esperado);
  // The flag does not change the rows for this data.
  EXPECT_EQ(linhas(Tjson_centro_custo_php::GetSQLDados(false, ""), colunas), esperado);
}

TEST_F(JsonExportQueriesTest, UnionDeletionPairsEveryUnionWithEachPortalCompanyByItsLocalCode) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO, BDCODWEB) values (2, 'true', 900)",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (3, null)",
      "insert into TCIDADE (BDCODCID, BDNOMCID) values (8, 'Sem código')",
      "insert into VRH_BASE_TSINDTRAB (BDCODSINTRAB, BDCODCID) values (10, 8)",
      "insert into VRH_BASE_TSINDTRAB (BDCODSINTRAB) values (20)",
      "insert into VRH_EMP_TCOL_VINC (BDCODEMP, BDCODCOL, BDCODSINTRAB) values (2, 1, 10)",
      "insert into VRH_EMP_TCOL_VINC (BDCODEMP, BDCODCOL, BDCODSINTRAB) values (2, 2, 10)",
      "insert into VRH_EMP_TCOL_VINC (BDCODEMP, BDCODCOL, BDCODSINTRAB) values (3, 1, 20)",
  });
  const Colunas colunas = {"BDCODEMPTALVO", "BDCODEMP", "BDCODSINTRAB", "BDCODCID"};
  // Every union (10 and 20) is paired with each portal company, 1 and 2. BDCODEMPTALVO is the
  // local code here, not 900. City 8, which has no code, and no city both give -1.
  EXPECT_EQ(linhas(Tjson_sindicato_php::GetSQLDados(true, ""), colunas),
            (Linhas{"1|1|10|-1", "1|1|20|-1", "2|2|10|-1", "2|2|20|-1"}));
  // The unions of the portal companies' workers, once each.
  EXPECT_EQ(linhas(Tjson_sindicato_php::GetSQLDadosR(), colunas), (Linhas{"900|2|10|-1"}));
  // The filter keeps union 20 for both companies, though only company 3, which is not on the
  // portal, has a worker in it.
  EXPECT_EQ(linhas(Tjson_sindicato_php::GetSQLDados(true, "SIND.BDCODSINTRAB = 20"), {"BDCODEMP"}),
            (Linhas{"1", "2"}));
}

TEST_F(JsonExportQueriesTest, InitialDataSendsNoPortalIdsOfInstitutionsAndAgents) {
  executar({
      "insert into VRH_BASE_TINST_ESTAGIO (BDCODINSTEST, BDLOGRINSTEST, BDIDTALVO) values (1, 'rua', 44)",
      "insert into VRH_BASE_TINST_ESTAGIO (BDCODINSTEST, BDLOGRINSTEST, BDIDTALVO) values (2, 'Alameda', 45)",
      "insert into TLOGRADOURO (BDCODLOGR, BDDESCBUSCALOGR) values (7, 'RUA')",
      "insert into VRH_BASE_TAGENTE_ESTAGIO (BDCODAGENTEEST, BDIDTALVO) values (3, 46)",
  });
  const Colunas colunas = {"BDCODINSTEST", "BDIDLOGR", "BDIDTALVO"};
  // Street type comes from matching the search description: 'rua' finds 7 and 'Alameda' falls back
  // to 1.
  EXPECT_EQ(linhas(Tjson_estagio_instituicao_ensino_php::GetSQLDados(false, ""), colunas),
            (Linhas{"1|7|44", "2|1|45"}));
  // With the initial-data flag, the portal ids are null for institutions and agents alike.
  EXPECT_EQ(linhas(Tjson_estagio_instituicao_ensino_php::GetSQLDados(true, ""), colunas),
            (Linhas{"1|7|null", "2|1|null"}));
  EXPECT_EQ(
      linhas(Tjson_estagio_agente_integracao_php::GetSQLDados(true, ""), {"BDCODAGENTEEST", "BDIDTALVO"}),
      (Linhas{"3|null"}));
}

TEST_F(JsonExportQueriesTest, InternshipSupervisorAndPortalIdsOfTheWorker) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDNOVOTALVOSOCIAL, BDEXPDINITALVO) values (1, 901, 'TRUE', "
      "'true')",
      "insert into TEMPRESAS (BDCODEMP, BDNOVOTALVOSOCIAL, BDEXPDINITALVO) values (2, 'TRUE', null)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO, BDCPFCOL) values (1, 1, 555, '111')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO, BDCPFCOL) values (1, 9, 999, '999')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (2, 1, 666)",
      "insert into VW_VRH_EMP_TCOLCON_CAD (BDCODEMP, BDCODCOL, BDNOMCOL) values (1, 9, 'Supervisor')",
      "insert into VW_EMPRESAS_TSOC_REF (BDCODEMP, BDCODSOC, BDNOMSOC, BDCGCCEISOC) values (1, 4, 'Sócia', "
      "'444')",
      // Company 1: a partner and a worker named; company 2: nobody.
      "insert into VRH_EMP_TCOLCON_ESTAGIO (BDCODEMP, BDCODCOL, BDCODSOCSUP, BDCODCOLSUP, BDIDTALVO) "
      "values (1, 1, 4, 9, 77)",
      "insert into VRH_EMP_TCOLCON_ESTAGIO (BDCODEMP, BDCODCOL, BDIDTALVO) values (2, 1, 78)",
  });
  const Colunas supervisor = {"BDCODEMPTALVO", "BDCODEMP", "BDCODCOLSUP", "BDNOMCOLSUP", "BDCPFSUP"};
  // Company 1 names both a partner and a worker as supervisor, and the partner's code, name and
  // CPF win. Company 2 names neither and gets nulls. Company 1 reports 901 and company 2 its local
  // code.
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDadosR(), supervisor),
            (Linhas{"2|2|null|null|null", "901|1|4|Sócia|444"}));
  // With these arguments BDCODEMPTALVO is the local code for both companies.
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(false, true, ""), {"BDCODEMPTALVO"}), (Linhas{"1", "2"}));

  executar({"update VRH_EMP_TCOLCON_ESTAGIO set BDCODSOCSUP = null where BDCODEMP = 1"});
  // Without the partner, worker 9's name and CPF are taken.
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(false, false, "ESTAGIO.BDCODEMP = 1"), supervisor),
            (Linhas{"901|1|9|Supervisor|999"}));

  const Colunas ids = {"BDCODEMP", "BDIDTALVO", "BDIDTALVOCOL", "BDIDTALVOIE", "BDIDTALVOAI"};
  // Each row gives the internship's own id and the worker's id, while the institution and agent
  // ids are null.
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(false, false, ""), ids),
            (Linhas{"1|77|555|null|null", "2|78|666|null|null"}));
  // Only a company both new on the portal and with its initial data sent.
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(true, false, ""), ids),
            (Linhas{"1|null|555|null|null", "2|null|null|null|null"}));
}

TEST_F(JsonExportQueriesTest, ScheduleAndFunctionTexts) {
  EXPECT_EQ(Tjson_quadro_horario_php::GetSQLDadosR(),
            "select * from SP_VRH_MONTAQUADROHORAS(null, null, null, 0, 0)");
  // The first and last flags become 1 and 1 after the three codes, and the filter is wrapped in
  // parentheses.
  EXPECT_EQ(Tjson_quadro_horario_php::GetSQLDados(true, "1, 2, 3", "BDCODEMP = 1", true),
            "select * from SP_VRH_MONTAQUADROHORAS(1, 2, 3, 1, 1) where (BDCODEMP = 1)");
  // The procedure takes 1, 2, the reference 202401, then the first number again and 3; the filter
  // is appended in parentheses after two spaces.
  EXPECT_EQ(Tjson_funcao_php::GetSQLDados(202401, "BDATIVO = 'sim'", 1, 2, 3),
            "select BDCODEMPTALVO, BDCODEMP, BDCODPLAFUC, BDCODTFUC, BDCODCBO, BDDESCCBO, BDDESCTFUC, "
            "BDCODCBOTSIN, "
            "BDATIVO from SP_FUNCOES_PLANO_EMP(1, 2, 202401, 1, 3)  where (BDATIVO = 'sim')");
  EXPECT_EQ(Tjson_processo_email_php::GetSQLDadosR(), "select * from SP_VRH_EMAILS_TALVOSOCIAL(null)");
}

TEST_F(JsonExportQueriesTest, FunctionsToInactivateAreThoseHeldUnderAnotherPlanOnce) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, ' true ')",
      "insert into VRH_EMP_TCOL_VINCDIA (BDCODEMP, BDCODCOL, BDCODPLAFUC, BDCODTFUC) values (1, 1, 7, 4)",
      "insert into VRH_EMP_TCOLCON_PARTIDA (BDCODEMP, BDCODCOL, BDCODPLAFUC, BDCODTFUC) values (1, 2, 7, 4)",
      "insert into VRH_EMP_TCOLCON_PARTIDA (BDCODEMP, BDCODCOL, BDCODPLAFUC, BDCODTFUC) values (1, 3, 5, 6)",
      "insert into VRH_EMP_TCOLCON_PARTIDA (BDCODEMP, BDCODCOL, BDCODPLAFUC, BDCODTFUC) values (1, 4, 7, "
      "null)",
      "insert into VRH_FUNCOES_TFUC (BDCODPLAFUC, BDCODTFUC, BDCODCBO, BDDESCTFUC) values (7, 4, '252210', "
      "'Contador')",
      "insert into VRH_BASE_TCBO (BDCODCBO, BDDESCCBO) values ('252210', 'Contador')",
  });
  // Against plan 5, function (7, 4) is listed once though two workers hold it, with BDATIVO 'nao'.
  // The worker with a null function and the one on plan 5 add nothing, and ' true ' counts as a
  // portal company.
  EXPECT_EQ(linhas(Tjson_funcao_php::GetSQLDadosInativar(1, 5),
                   {"BDCODEMPTALVO", "BDCODPLAFUC", "BDCODTFUC", "BDCODCBO", "BDDESCCBO", "BDATIVO"}),
            (Linhas{"1|7|4|252210|Contador|nao"}));
  // Company 2 is not in the database, so nothing is listed.
  EXPECT_EQ(linhas(Tjson_funcao_php::GetSQLDadosInativar(2, 5), {"BDCODEMP"}), Linhas{});
}

TEST_F(JsonExportQueriesTest, ExportVariantsOfTheWorkAndEntryRecordsPrepare) {
  // The convenant-enrolment export reads the month from this clock.
  const FakeClock relogio(makeDateTime(2024, 3, 15));
  const std::string filtro = "1 = 1";
  const std::string textos[] = {
      Tjson_Apuracao_ponto_php::GetSQLDados(1, true, true, "COL.BDCODEMP = 1"),
      Tjson_atestado_saude_php::GetSQLDados("ASO.BDCODEMP = 1"),
      Tjson_cat_php::GetSQLDados("CAT.BDCODEMP = 1"),
      Tjson_exame_toxicologico_php::GetSQLDados(true, "exame.BDCODEMP = 1"),
      Tjson_exame_toxicologico_php::GetSQLDados(false, filtro),
      Tjson_condicaoAmbientalTrabalho_php::GetSQLDados("PPP.BDCODEMP = 1"),
      Tjson_verba_php::GetSQLDados("emp.BDCODEMP = 1"),
      Tjson_dado_tomador_php::GetSQLDados(true, "PREP.BDCODEMP = 1"),
      Tjson_convenio_php::GetSQLDados("e.BDCODEMP = 1"),
      Tjson_vinculo_convenio_php::GetSQLDados("e.BDCODEMP = 1", relogio),
      Tjson_plano_saude_php::GetSQLDados(1, 2, 202403, 4, 5, 6, "A.BDREF like '2024%'", false),
      Tjson_plano_saude_php::GetSQLDados(0, 0, 0, 0, 0, 0, "", true),
      Tjson_ferias_php::GetSQLDados(true, "FERC.BDCODFE is null"),
      Tjson_ferias_php::GetSQLDados(false, "FER.BDCODEMP = 1"),
      Tjson_motivo_rescisao_php::GetSQLDados(true, "pr.BDCODPRES = 1"),
      Tjson_motivo_rescisao_php::GetSQLDados(false, "pr.BDCODPRES = 1"),
      Tjson_desligamento_php::GetSQLDados(true, "RESC.BDCODEMP = 1"),
      Tjson_reclamatoria_php::GetSQLDados("EMPREC.BDCODEMP = 1", true),
      Tjson_reclamatoria_php::GetSQLDados("EMPREC.BDCODEMP = 1", false),
      Tjson_alteracao_salarial_php::GetSQLDados(true, "CD.BDCODEMP = 1", "CD.BDCODEMP = 2"),
      Tjson_alteracao_quadro_horario_php::GetSQLDados("VD.BDCODEMP = 1"),
      Tjson_alteracao_funcao_php::GetSQLDados(true, "VD.BDCODEMP = 1", true),
      Tjson_mandato_cipa_php::GetSQLDados(true, "MC.BDCODEMP = 1"),
      Tjson_bloqueio_php::GetSQLDados("b.BDCODEMP = 1"),
  };
  for (const std::string& sql : textos) EXPECT_EQ(prepara(sql), "") << sql;

  // The numbers go in first; the filter stays as written.
  EXPECT_NE(textos[10].find("SP_VRHM_EMP_VAL_TOD_OP_ATU(1, 2, 202403, 4, 5, 6) A where "), std::string::npos);
  EXPECT_NE(textos[10].find("and (A.BDREF like '2024%') group by"), std::string::npos) << textos[10];
  // The collective vacations' alias exists only when asked for.
  EXPECT_NE(prepara(Tjson_ferias_php::GetSQLDados(false, "FERC.BDCODFE is null")), "");
}

TEST_F(JsonExportQueriesTest, HealthCertificatesAndAccidentsOfCompaniesOffThePortal) {
  // Company 1 is off the portal, yet both exports below still list it under code 901.
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO, BDCODWEB) values (1, 'FALSE', 901)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (1, 2, 55)",
      "insert into VRH_BASE_TMEDICOS (BDCODMED, BDIDTALVO) values (7, 70)",
      "insert into VRH_EMP_TCOL_ASO (BDCODEMP, BDCODCOL, BDCODASO, BDCODMED) values (1, 2, 3, 7)",
      "insert into TUF (BDCODUF, BDSIGLAUF) values (35, 'SP')",
      "insert into TCIDADE (BDCODCID, BDNOMCID, BDCODIBGE, BDCODUF) values (9, 'Campinas', 3509502, 35)",
      "insert into TLOGRADOURO (BDCODLOGR, BDDESCLOGR) values (4, 'Rua')",
      "insert into VRH_EMP_TCAT (BDCODEMP, BDCODCOL, BDCHAVE, BDCODCID, BDLOGRADLOCACID, BDTIPOCAT, "
      "BDINICIATIVA, BDLOCALACIDENTE, BDAFASTAMENTO) values (1, 2, 8, 9, 'Rua', 2, -1, 0, 'TRUE')",
      "insert into VRH_EMP_TCAT (BDCODEMP, BDCODCOL, BDCHAVE, BDTIPOCAT, BDINICIATIVA, BDLOCALACIDENTE) "
      "values (1, 2, 9, 7, 5, 4)",
  });
  // The worker's portal id 55 and the doctor's 70 are filled, and the absent PCMSO doctor gives
  // null.
  EXPECT_EQ(linhas(Tjson_atestado_saude_php::GetSQLDadosR(),
                   {"BDCODEMPTALVO", "BDCODASO", "BDIDTALVO", "BDCODMEDTALVO", "BDCODMEDRESPPCMSOTALVO"}),
            (Linhas{"901|3|55|70|null"}));
  EXPECT_EQ(linhas(Tjson_cat_php::GetSQLDadosR(),
                   {"BDCODEMPTALVO", "BDCHAVE", "BDAFASTAMENTO", "BDTIPOCAT", "BDINICIATIVA",
                    "BDLOCALACIDENTE", "BDCODCID", "BDLOGRADLOCACID", "BDPAISLOCALACID", "BDSIGLAUF"}),
            (Linhas{"901|8|2|3|0|9|3509502|4|105|SP", "901|9|1|0|3|4|null|null|105|null"}));
}

TEST_F(JsonExportQueriesTest, PayItemsOfALongClassCodeWithTheirKind) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into VRH_EMP_VERBA_TALVO (BDCODEMP, BDCODVER) values (1, 10)",
      "insert into VRH_EMP_VERBA_TALVO (BDCODEMP, BDCODVER) values (1, 11)",
      "insert into VRH_EMP_VERBA_TALVO (BDCODEMP, BDCODVER) values (1, 12)",
      "insert into VRH_BASE_TVERBAS (BDCODVER, BDCLAVER) values (10, '1234567890')",
      "insert into VRH_BASE_TVERBAS (BDCODVER, BDCLAVER) values (11, '123456789')",
      "insert into VRH_BASE_TVERBAS (BDCODVER, BDCLAVER) values (12, '12345678901')",
      "insert into VW_TVERBAS_REF (BDCODVER, BDTIPOCODVER) values (10, 1)",
      "insert into VW_TVERBAS_REF (BDCODVER, BDTIPOCODVER) values (11, 0)",
      "insert into VW_TVERBAS_REF (BDCODVER, BDTIPOCODVER) values (12, 5)",
  });
  // The 9-character class code is left out while the 10- and 11-character ones appear; kind 1
  // reads D and 5 reads O.
  EXPECT_EQ(linhas(Tjson_verba_php::GetSQLDadosR(), {"BDCODVER", "BDTIPOVER"}), (Linhas{"10|D", "12|O"}));
}

TEST_F(JsonExportQueriesTest, EnrolmentsValidInTheClocksMonth) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into VW_VRHF_BASE_TEMPVINC (BDCODEMP, BDCODPLACONVSAU) values (1, 5)",
      "insert into VRH_EMP_VINC_COL_CONV (BDCODEMP, BDCODCOL, BDCODPLACONVSAU, BDREFINI, BDREFFIM) "
      "values (1, 1, 5, 202403, null)",
      "insert into VRH_EMP_VINC_COL_CONV (BDCODEMP, BDCODCOL, BDCODPLACONVSAU, BDREFINI, BDREFFIM) "
      "values (1, 2, 5, 202403, 0)",
      "insert into VRH_EMP_VINC_COL_CONV (BDCODEMP, BDCODCOL, BDCODPLACONVSAU, BDREFINI, BDREFFIM) "
      "values (1, 3, 5, 202403, 202412)",
      "insert into VRH_EMP_VINC_COL_CONV (BDCODEMP, BDCODCOL, BDCODPLACONVSAU, BDREFINI, BDREFFIM) "
      "values (1, 4, 5, 202404, null)",
      "insert into VRH_EMP_VINC_COL_CONV (BDCODEMP, BDCODCOL, BDCODPLACONVSAU, BDREFINI, BDREFFIM) "
      "values (1, 5, 5, 202401, 202402)",
      "insert into VRH_EMP_VINC_DEP_CONV (BDCODEMP, BDCODCOL, BDCODDPN, BDCODPLACONVSAU, BDREFINI, BDREFFIM) "
      "values (1, 1, 8, 5, 202403, 202403)",
  });
  FakeClock relogio(makeDateTime(2024, 3, 15));
  const Colunas colunas = {"BDCODCOL", "BDCODDPN"};
  // March 2024 is 202403. Workers 1 to 3 are valid (open end, end 0, end 202412), worker 4 starts
  // in April, worker 5 ended in February, and dependant 8's one-month span counts.
  EXPECT_EQ(linhas(Tjson_vinculo_convenio_php::GetSQLDados("", relogio), colunas),
            (Linhas{"1|8", "1|null", "2|null", "3|null"}));
  EXPECT_EQ(linhas(Tjson_vinculo_convenio_php::GetSQLDados("vinc.BDCODCOL = 1", relogio), colunas),
            (Linhas{"1|8", "1|null"}));
  // In April, worker 4 enters and dependant 8, whose span ended in 202403, leaves.
  relogio.set(makeDateTime(2024, 4, 1));
  EXPECT_EQ(linhas(Tjson_vinculo_convenio_php::GetSQLDados("", relogio), colunas),
            (Linhas{"1|null", "2|null", "3|null", "4|null"}));
}

TEST_F(JsonExportQueriesTest, TerminationReasonsAndDismissals) {
  executar({
      "insert into VRH_BASE_TPREPRESC (BDCODPRES, BDESTPRES, BDINIPRES) values (1, 'TRUE', 1)",
      "insert into VRH_BASE_TPREPRESC (BDCODPRES, BDESTPRES, BDINIPRES) values (2, null, 2)",
      "insert into VRH_BASE_TPREPRESC (BDCODPRES, BDESTPRES, BDINIPRES) values (3, 'FALSE', null)",
      "insert into VRH_BASE_TPREPRESC (BDCODPRES) values (4)",  // not offered on the portal
      "insert into VRH_BASE_TMOTRESC_TALVO (BDCODPRES) values (1)",
      "insert into VRH_BASE_TMOTRESC_TALVO (BDCODPRES) values (2)",
      "insert into VRH_BASE_TMOTRESC_TALVO (BDCODPRES) values (3)",
  });
  // The engine types both flags as CHAR(5): 'TRUE' comes padded.
  const Linhas motivos = {"1|FALSE|0", "2|TRUE |1", "3|TRUE |1"};
  const Colunas colunas = {"BDCODPRES", "BDESTPRES", "BDINIPRES"};
  // Code 4, with no portal row, is absent. The flag comes out inverted: 'TRUE' gives FALSE, and
  // null or 'FALSE' give TRUE. BDINIPRES 1 gives 0, while 2 and null give 1.
  EXPECT_EQ(linhas(Tjson_motivo_rescisao_php::GetSQLDadosR(), colunas), motivos);
  EXPECT_EQ(linhas(Tjson_motivo_rescisao_php::GetSQLDados(true, ""), colunas), motivos);

  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO, BDZYNREPORT_COL) values (1, 'FALSE', 'true')",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO, BDZYNREPORT_COL) values (2, 'FALSE', 'FALSE')",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO, BDNOVOTALVOSOCIAL, BDEXPDINITALVO) values (3, 'TRUE', "
      "'TRUE', "
      "'TRUE')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (1, 1, 11)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (3, 1, 31)",
      "insert into VRH_EMP_TRESCISAO (BDCODEMP, BDCODCOL) values (1, 1)",
      "insert into VRH_EMP_TRESCISAO (BDCODEMP, BDCODCOL) values (2, 1)",
      "insert into VRH_EMP_TRESCISAO (BDCODEMP, BDCODCOL) values (3, 1)",
  });
  // Company 1 is off the portal but enters through BDZYNREPORT_COL, and company 2, with both flags
  // false, does not.
  EXPECT_EQ(linhas(Tjson_desligamento_php::GetSQLDadosR(), {"BDCODEMP", "BDIDTALVO"}),
            (Linhas{"1|11", "3|31"}));
  // With the initial-data flag, only company 3, new and with its initial data sent, keeps its
  // worker's portal id.
  EXPECT_EQ(linhas(Tjson_desligamento_php::GetSQLDados(true, ""), {"BDCODEMP", "BDIDTALVO"}),
            (Linhas{"1|null", "3|31"}));
}

TEST_F(JsonExportQueriesTest, VacationsFilteredOnCollectiveVacations) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDINIPERAQUISFE, BDCODFE, BDCOLETIVASFE) "
      "values (1, 1, '2023-01-01', 1, 'true')",
      "insert into VRH_EMP_TFERIAS (BDCODEMP, BDCODCOL, BDINIPERAQUISFE, BDCODFE) values (1, 2, "
      "'2023-01-01', 1)",
      "insert into VRH_EMP_TFERIAS_COLETIVAS (BDCODEMP, BDCODCOL, BDINIPERAQUISFE, BDCODFE) "
      "values (1, 1, '2023-01-01', 1)",
  });
  const Colunas colunas = {"BDCODCOL", "BDQTDGOZOFE", "BDCOLETIVASFE"};
  // 'true' reads S and no value reads N, with zero days taken for both.
  EXPECT_EQ(linhas(Tjson_ferias_php::GetSQLDadosR(), colunas), (Linhas{"1|0|S", "2|0|N"}));
  // The filter keeps only the rows with no collective-vacation match, so worker 1 drops.
  EXPECT_EQ(linhas(Tjson_ferias_php::GetSQLDados(true, "FERC.BDCODFE is null"), colunas), (Linhas{"2|0|N"}));
}

TEST_F(JsonExportQueriesTest, LawsuitDeletionsKeepLinksWithoutDatesOfAnyContractKind) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into VRH_BASE_TRECLAMATORIA (BDCODRT, BDNUMEROPROCESSO) values (5, '0001')",
      "insert into VRH_EMP_TRECLAMATORIA (BDCODEMP, BDCHAVE, BDCODRT, BDCODCOL) values (1, 1, 5, 9)",
      "insert into VRH_EMP_TRECLAMATORIA_VINC (BDCODEMP, BDCHAVE, BDCODVINC, BDCODCONTRATO) values (1, 1, 1, "
      "1)",
      "insert into VRH_EMP_TRECLAMATORIA_VINC (BDCODEMP, BDCHAVE, BDCODVINC, BDCODCONTRATO) values (1, 1, 2, "
      "2)",
      "insert into VRH_EMP_TRECLAMATORIA_VINC (BDCODEMP, BDCHAVE, BDCODVINC, BDCODCONTRATO) values (1, 1, 3, "
      "3)",
      "insert into VRH_EMP_TRECLAMATORIA_ADM (BDCODEMP, BDCHAVE, BDCODVINC, BDDATAADM) "
      "values (1, 1, 1, '2020-01-01')",
      "insert into VRH_EMP_TRECLAMATORIA_RESC (BDCODEMP, BDCHAVE, BDCODVINC, BDDATARESCISAO, BDDATAAVPREV) "
      "values (1, 1, 2, '2021-01-01', '2020-12-01')",
  });
  const Colunas colunas = {"BDCODEMP", "BDNUMEROPROCESSO", "BDDATAADM", "BDDATARESCISAO", "BDPROAVISO"};
  // The register text returns link 2 alone, with its termination date and notice date as
  // BDPROAVISO.
  EXPECT_EQ(linhas(Tjson_reclamatoria_php::GetSQLDadosR(), colunas),
            (Linhas{"1|0001|null|2021-01-01|2020-12-01"}));
  EXPECT_EQ(
      linhas(Tjson_reclamatoria_php::GetSQLDados("", true), colunas),
      (Linhas{"1|0001|2020-01-01|null|null", "1|0001|null|2021-01-01|2020-12-01", "1|0001|null|null|null"}));
}

TEST_F(JsonExportQueriesTest, ContractChangesOfEmployeesOnly) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'TRUE')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDCONTRCOL) values (1, 1, 0)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDCONTRCOL) values (1, 2, 1)",
      "insert into VRH_BASE_TMOTAUMSAL (BDCODMAS, BDDESCMAS) values (3, 'Mérito')",
      // The same change in the history and the daily rows, and a contributor's.
      "insert into VRH_EMP_THIST_AUM (BDCODEMP, BDCODCOL, BDSALBASEHAUM, BDCODMAS, BDDATAHAUM) "
      "values (1, 1, 1500, 3, '2024-01-01')",
      "insert into VRH_EMP_TCOLCON_CALCDIA (BDCODEMP, BDCODCOL, BDSALBASECOL, BDCODMAS, BDDATACOL) "
      "values (1, 1, 1500, 3, '2024-01-01')",
      "insert into VRH_EMP_TCOLCON_CALCDIA (BDCODEMP, BDCODCOL, BDSALBASECOL, BDCODMAS, BDDATACOL) "
      "values (1, 1, 1600, 3, '2024-02-01')",
      "insert into VRH_EMP_THIST_AUM (BDCODEMP, BDCODCOL, BDSALBASEHAUM, BDDATAHAUM) "
      "values (1, 2, 900, '2024-01-01')",
      // Schedules: none, journey type 4 whatever its scale, type 3 with its
      // scale; functions: none and one; the contributor has both.
      "insert into VRH_EMP_TCOL_VINCDIA (BDCODEMP, BDCODCOL, BDDATACOL, BDCODQH, BDCODTFUC, BDTIPOJORNADA, "
      "BDTIPOESCALA) values (1, 1, '2024-01-01', 0, 0, null, null)",
      "insert into VRH_EMP_TCOL_VINCDIA (BDCODEMP, BDCODCOL, BDDATACOL, BDCODQH, BDCODTFUC, BDTIPOJORNADA, "
      "BDTIPOESCALA) values (1, 1, '2024-02-01', 7, 4, 4, 5)",
      "insert into VRH_EMP_TCOL_VINCDIA (BDCODEMP, BDCODCOL, BDDATACOL, BDCODQH, BDCODTFUC, BDTIPOJORNADA, "
      "BDTIPOESCALA) values (1, 1, '2024-03-01', 8, 4, 3, 4)",
      "insert into VRH_EMP_TCOL_VINCDIA (BDCODEMP, BDCODCOL, BDDATACOL, BDCODQH, BDCODTFUC) "
      "values (1, 2, '2024-01-01', 9, 6)",
  });
  // Worker 2 (BDCONTRCOL 1) is left out. The daily rows give 1500.00 and 1600.00 with two
  // decimals, and the history row of the same date adds no third row.
  EXPECT_EQ(linhas(Tjson_alteracao_salarial_php::GetSQLDadosR(),
                   {"BDCODCOL", "BDSALBASECOL", "BDDESCMAS", "BDDATACOL"}),
            (Linhas{"1|1500.00|Mérito|2024-01-01", "1|1600.00|Mérito|2024-02-01"}));
  // The row with schedule 0 is skipped. The type-4 row's scale 5 comes out as 3, and the type-3
  // row's scale 4 as 5. Only 2024-02-01 has a reason, taken from the daily salary row of that
  // date.
  EXPECT_EQ(linhas(Tjson_alteracao_quadro_horario_php::GetSQLDadosR(),
                   {"BDCODCOL", "BDCODQH", "BDTIPOJORNADA", "BDTIPOESCALA", "BDDESCMAS"}),
            (Linhas{"1|7|4|3|Mérito", "1|8|3|5|null"}));
  // Function 0 is skipped, and here worker 2's function 6 is listed too.
  EXPECT_EQ(linhas(Tjson_alteracao_funcao_php::GetSQLDadosR(), {"BDCODCOL", "BDCODTFUC", "BDDATACOL"}),
            (Linhas{"1|4|2024-02-01", "1|4|2024-03-01", "2|6|2024-01-01"}));

  // With prExclusao the date comes before the function code.
  const auto colunasEmOrdem = [&](bool prExclusao) {
    // Opens the query and joins the names of fields 4 and 5, as Fields numbers them, to compare
    // column order.
    TSQLQueryZYN q(&conexao_);
    q.setSQL(Tjson_alteracao_funcao_php::GetSQLDados(false, "", prExclusao));
    q.openOrRaise();
    return q.Fields(4).FieldName() + "," + q.Fields(5).FieldName();
  };
  EXPECT_EQ(colunasEmOrdem(true), "BDDATACOL,BDCODTFUC");
  EXPECT_EQ(colunasEmOrdem(false), "BDCODTFUC,BDDATACOL");
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
