// The portal records' export queries, prepared and run on a database made
// from db/ plus what the queries name beyond it (portal_export_schema.sql).

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "database/sql_query.h"
#include "hr_payroll/portal_records/registro_classes.h"
#include "hr_payroll/portal_records/registro_sindicato.h"
#include "hr_payroll/portal_records/registros_empresa.h"
#include "hr_payroll/portal_records/registros_estagio.h"
#include "remote_methods/metodos_fixture.h"
#include "support/linhas_consulta.h"
#include "support/test_database.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

class JsonExportQueriesTest : public ::testing::Test {
 protected:
  JsonExportQueriesTest() {
    db_.isql(remote_methods::test::lerArquivo(ZYN_ESQUEMA_EXPORTACAO_PORTAL));
    conexao_.Params().database = db_.connectionString();
    conexao_.Open();
  }

  void executar(std::initializer_list<std::string_view> comandos) {
    for (std::string_view sql : comandos) conexao_.ExecuteDirect(std::string(sql));
  }

  std::string prepara(const std::string& sql) { return zyn::test::erroAoPreparar(&conexao_, sql); }
  // Each row as the columns joined by "|" (null: "null"), sorted.
  std::vector<std::string> linhas(const std::string& sql, std::initializer_list<std::string_view> colunas) {
    return zyn::test::linhasColunas(&conexao_, sql, colunas);
  }

  zyn::test::TestDatabase db_;
  TSQLConnectionZYN conexao_;
};

using Linhas = std::vector<std::string>;
using Colunas = std::initializer_list<std::string_view>;

TEST_F(JsonExportQueriesTest, EveryExportQueryPrepares) {
  std::vector<std::string> textos;
  for (const ClasseRegistrada& c : classesRegistradas())
    if (c.descricao != nullptr) textos.push_back(GetSQLDadosR(*c.descricao));
  const std::string filtro = "1 = 1";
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
  for (int emp = 1; emp <= 5; ++emp)
    executar({"insert into VW_VRHF_BASE_TEMPCALC (BDCODEMP) values (" + std::to_string(emp) + ")",
              "insert into VEF_BASE_TEMPPARFED (BDCODEMP, BDREFEMP) values (" + std::to_string(emp) +
                  ", 202401)"});
  const Colunas colunas = {"BDCODEMPTALVO", "BDCODEMP",       "BDNUMEMP",
                           "BDLOGREMP",     "BDOPCAOESOCIAL", "BDSISTEMA"};
  EXPECT_EQ(linhas(Tjson_empresa_php::GetSQLDadosR(), colunas),
            (Linhas{"1|1|S/N|1|Não|nivra", "5|5|12|7|Não|nivra", "900|2|S/N|1|Sim|nivra"}));
  EXPECT_EQ(linhas(Tjson_empresa_php::GetSQLDados("emp.BDCODEMP > 1"), {"BDCODEMP"}), (Linhas{"2", "5"}));
}

TEST_F(JsonExportQueriesTest, HolidayExportAsksForTheYearsMonthsAndTheUnion) {
  const std::string sql = Tjson_feriado_php::GetSQLDados(2024, "", 0);
  EXPECT_NE(sql.find("SP_TFERIADOS_TALVO(202401, 202412, null)"), std::string::npos) << sql;
  EXPECT_NE(Tjson_feriado_php::GetSQLDados(2024, "", 7).find("SP_TFERIADOS_TALVO(202401, 202412, 7)"),
            std::string::npos);
  executar({
      "insert into TESTE_FERIADOS_TALVO values (1, 1, '2024-05-01', 'Dia do Trabalho e mais texto que passa "
      "de 36')",
      "insert into TESTE_FERIADOS_TALVO values (1, 1, '2023-12-25', 'Natal')",
  });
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
  const Linhas esperado = {"1|3|1|Administração", "1|3|2|Fab", "1|3|3|Loja"};
  const Colunas colunas = {"BDCODEMP", "BDCODCENTRO", "BDCODTPCC", "BDNOMCTA"};
  EXPECT_EQ(linhas(Tjson_centro_custo_php::GetSQLDados(true, ""), colunas), esperado);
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
  EXPECT_EQ(linhas(Tjson_sindicato_php::GetSQLDados(true, ""), colunas),
            (Linhas{"1|1|10|-1", "1|1|20|-1", "2|2|10|-1", "2|2|20|-1"}));
  // The unions of the portal companies' workers, once each.
  EXPECT_EQ(linhas(Tjson_sindicato_php::GetSQLDadosR(), colunas), (Linhas{"900|2|10|-1"}));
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
  EXPECT_EQ(linhas(Tjson_estagio_instituicao_ensino_php::GetSQLDados(false, ""), colunas),
            (Linhas{"1|7|44", "2|1|45"}));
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
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDadosR(), supervisor),
            (Linhas{"2|2|null|null|null", "901|1|4|Sócia|444"}));
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(false, true, ""), {"BDCODEMPTALVO"}), (Linhas{"1", "2"}));

  executar({"update VRH_EMP_TCOLCON_ESTAGIO set BDCODSOCSUP = null where BDCODEMP = 1"});
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(false, false, "ESTAGIO.BDCODEMP = 1"), supervisor),
            (Linhas{"901|1|9|Supervisor|999"}));

  const Colunas ids = {"BDCODEMP", "BDIDTALVO", "BDIDTALVOCOL", "BDIDTALVOIE", "BDIDTALVOAI"};
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(false, false, ""), ids),
            (Linhas{"1|77|555|null|null", "2|78|666|null|null"}));
  // Only a company both new on the portal and with its initial data sent.
  EXPECT_EQ(linhas(Tjson_estagio_php::GetSQLDados(true, false, ""), ids),
            (Linhas{"1|null|555|null|null", "2|null|null|null|null"}));
}

TEST_F(JsonExportQueriesTest, ScheduleAndFunctionTexts) {
  EXPECT_EQ(Tjson_quadro_horario_php::GetSQLDadosR(),
            "select * from SP_VRH_MONTAQUADROHORAS(null, null, null, 0, 0)");
  EXPECT_EQ(Tjson_quadro_horario_php::GetSQLDados(true, "1, 2, 3", "BDCODEMP = 1", true),
            "select * from SP_VRH_MONTAQUADROHORAS(1, 2, 3, 1, 1) where (BDCODEMP = 1)");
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
  EXPECT_EQ(linhas(Tjson_funcao_php::GetSQLDadosInativar(1, 5),
                   {"BDCODEMPTALVO", "BDCODPLAFUC", "BDCODTFUC", "BDCODCBO", "BDDESCCBO", "BDATIVO"}),
            (Linhas{"1|7|4|252210|Contador|nao"}));
  EXPECT_EQ(linhas(Tjson_funcao_php::GetSQLDadosInativar(2, 5), {"BDCODEMP"}), Linhas{});
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
