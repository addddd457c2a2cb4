// The export queries of the worker records (contracts, dependants, doctors,
// leaves, first-job contracts, preliminary admissions, qualification,
// registration data and intermittent work), prepared and run on a database
// made from db/ plus portal_export_schema.sql.

#include <gtest/gtest.h>

#include <tuple>

#include "hr_payroll/portal_records/registro_funcionario.h"
#include "hr_payroll/portal_records/registros_admissao.h"
#include "hr_payroll/portal_records/registros_afastamento.h"
#include "hr_payroll/portal_records/registros_intermitente.h"
#include "portal_export_fixture.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

// Tests the SQL of the worker-record export classes against a database: one test prepares every
// query variant, and the rest insert rows with executar and compare what linhas reads back. Each
// row read back is the chosen columns joined by "|", with null columns shown as null. Each record
// test sets up companies in TEMPRESAS and workers in VRH_EMP_TCOLCON, then contrasts GetSQLDadosR,
// which takes no arguments, with GetSQLDados under its flags and a WHERE fragment. Wherever
// GetSQLDadosR reports BDCODEMPTALVO, it is the company's BDCODWEB when set and its BDCODEMP
// otherwise. The filters name the queries' table aliases (DEP, MED, SIT, c, INTER, PLA), so
// renaming an alias in a query breaks these tests.
class WorkerExportQueriesTest : public JsonExportQueriesTest {};

// Every class and flag combination must prepare, with prepara expected to return an empty string;
// streaming sql into the assertion prints the full statement of any variant that fails.
TEST_F(WorkerExportQueriesTest, EveryVariantPrepares) {
  const std::string filtro = "1 = 1";
  for (const std::string& sql : {
           // The fourth argument holds a single quote, so this variant must still prepare when
           // that value contains one.
           Tjson_funcionario_contribuinte_php::GetSQLDados(true, true, "5", "x'y", 202403),
           Tjson_dependente_php::GetSQLDados(true, true, filtro),
           Tjson_dependente_php::GetSQLDados(true, false, ""),
           Tjson_medico_php::GetSQLDados(true, filtro),
           Tjson_motivo_afastamento_php::GetSQLDados(filtro),
           Tjson_afastamento_php::GetSQLDados(true, filtro),
           Tjson_verde_amarelo_php::GetSQLDados(true, filtro),
           Tjson_admissao_preliminar_php::GetSQLDados(true, filtro),
           Tjson_qualificacao_php::GetSQLDados(true, filtro),
           Tjson_update_esocial_php::GetSQLDados(filtro),
           Tjson_Contrato_Intermitente_php::GetSQLDados(1234, true, true, filtro),
           Tjson_Lancamento_Intermitente_php::GetSQLDados(1234, true, true, filtro),
       })
    EXPECT_EQ(prepara(sql), "") << sql;
}

// GetSQLDadosR keeps the ids of both companies, takes the worker's BDIDTALVO as BDIDTALVOCOL and
// the city's IBGE code as BDCODCID; company 2's dependant has no city, so that column is null.
TEST_F(WorkerExportQueriesTest, DependantsUnderThePortalCodeOrTheLocalOneAndInitialLoadIds) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDNOVOTALVOSOCIAL, BDEXPDINITALVO) values (1, 900, 'true', "
      "'TRUE')",
      "insert into TEMPRESAS (BDCODEMP, BDNOVOTALVOSOCIAL) values (2, 'TRUE')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (1, 1, 55)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (2, 1, 66)",
      "insert into TCIDADE (BDCODCID, BDNOMCID, BDCODIBGE) values (8, 'São Paulo', 3550308)",
      "insert into VW_VRH_EMP_TDEP_REF (BDCODEMP, BDCODCOL, BDCODDPN, BDCODCID, BDIDTALVO) values (1, 1, 1, "
      "8, "
      "501)",
      "insert into VW_VRH_EMP_TDEP_REF (BDCODEMP, BDCODCOL, BDCODDPN, BDIDTALVO) values (2, 1, 1, 601)",
  });
  const Colunas colunas = {"BDCODEMPTALVO", "BDCODEMP", "BDCODCID", "BDIDTALVOCOL", "BDIDTALVO"};
  EXPECT_EQ(linhas(Tjson_dependente_php::GetSQLDadosR(), colunas),
            (Linhas{"2|2|null|66|601", "900|1|3550308|55|501"}));
  // Read-only: the local company code despite the portal code.
  EXPECT_EQ(linhas(Tjson_dependente_php::GetSQLDados(false, true, ""), colunas),
            (Linhas{"1|1|3550308|55|501", "2|2|null|66|601"}));
  // With the flags true, false the ids survive only for company 1, which unlike company 2 has
  // BDEXPDINITALVO and a portal code set; company 2 keeps its code 2 but both its ids come back
  // null.
  EXPECT_EQ(linhas(Tjson_dependente_php::GetSQLDados(true, false, "DEP.BDCODEMP > 0"), colunas),
            (Linhas{"2|2|null|null|null", "900|1|3550308|55|501"}));
}

// BDUFCRM is the state's BDSIGLAUF found through BDCODUF; doctor 2 has no state and yields null.
TEST_F(WorkerExportQueriesTest, DoctorsOfAFirstLoadGoWithoutPortalId) {
  executar({
      "insert into TUF (BDCODUF, BDSIGLAUF) values (35, 'SP')",
      "insert into VRH_BASE_TMEDICOS (BDCODMED, BDCODUF, BDIDTALVO) values (1, 35, 9)",
      "insert into VRH_BASE_TMEDICOS (BDCODMED, BDIDTALVO) values (2, 10)",
  });
  const Colunas colunas = {"BDCODMED", "BDUFCRM", "BDIDTALVO"};
  EXPECT_EQ(linhas(Tjson_medico_php::GetSQLDadosR(), colunas), (Linhas{"1|SP|9", "2|null|10"}));
  // Passing true blanks BDIDTALVO, so 9 becomes null, while the state lookup is unchanged.
  EXPECT_EQ(linhas(Tjson_medico_php::GetSQLDados(true, "MED.BDCODMED = 1"), colunas), (Linhas{"1|SP|null"}));
}

// Only reason 1 has day rows; of its 2020 and 2023 rows the later one supplies BDCARENSIT 30 and
// BDCODMOTESSIT '03', so the pick goes by BDDATASTD, and reasons without day rows get nulls.
TEST_F(WorkerExportQueriesTest, LeaveReasonsTakeTheirLatestDayRowAndThePortalsGroup) {
  executar({
      "insert into VRH_BASE_TPREPSIT (BDCODSIT, BDGRUPOSIT) values (1, 8)",
      "insert into VRH_BASE_TPREPSIT (BDCODSIT, BDGRUPOSIT) values (2, 12)",
      "insert into VRH_BASE_TPREPSIT (BDCODSIT, BDGRUPOSIT) values (3, null)",
      "insert into VRH_BASE_TPREPSIT (BDCODSIT, BDGRUPOSIT) values (4, 11)",
      "insert into VRH_BASE_TPREPSIT (BDCODSIT, BDGRUPOSIT) values (5, 10)",
      "insert into VRH_BASE_TPREPSIT_DIA (BDCODSIT, BDDATASTD, BDCARENSIT, BDCODMOTESSIT) values (1, "
      "'2020-01-01', 15, '01')",
      "insert into VRH_BASE_TPREPSIT_DIA (BDCODSIT, BDDATASTD, BDCARENSIT, BDCODMOTESSIT) values (1, "
      "'2023-01-01', 30, '03')",
  });
  // BDGRUPOSIT is translated, not copied: 8 becomes 2, 12 and null both become 1, 11 becomes 15
  // and 10 becomes 13.
  EXPECT_EQ(linhas(Tjson_motivo_afastamento_php::GetSQLDadosR(),
                   {"BDCODSIT", "BDCARENSIT", "BDGRUPOSIT", "BDCODMOTESSIT"}),
            (Linhas{"1|30|2|03", "2|null|1|null", "3|null|1|null", "4|null|15|null", "5|null|13|null"}));
}

// Only company 1, with BDTALVO 'true', is exported; company 2 is 'FALSE' and its leave 40 is
// absent.
TEST_F(WorkerExportQueriesTest, LeavesOfPortalCompaniesWithTheLeaveTheyFollowFrom) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDTALVO) values (1, 900, 'true')",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (2, 'FALSE')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (1, 1, 55)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (2, 1, 66)",
      "insert into VRH_BASE_TMEDICOS (BDCODMED, BDIDTALVO) values (4, 44)",
      "insert into VRH_BASE_TDOENCAS (BDCODDOE, BDCODTCID) values (6, 'M54')",
      "insert into VRH_EMP_TSITCOL (BDCODEMP, BDCODCOL, BDCODSIT, BDCODSITAUX, BDDATAINISEFIP, BDCODMED, "
      "BDCODDOE) values (1, 1, 20, 21, '2024-03-10', 4, 6)",
      "insert into VRH_EMP_TSITCOL (BDCODEMP, BDCODCOL, BDCODSIT, BDDATAINISEFIP) values (1, 1, 30, "
      "'2024-01-05')",
      "insert into VRH_EMP_TSITCOL (BDCODEMP, BDCODCOL, BDCODSIT, BDDATAINISEFIP) values (2, 1, 40, "
      "'2024-01-05')",
      "insert into TESTE_SIT_DEC_TALVO (BDCODEMP, BDCODCOL, BDDATAINISEFIP, BDDATAINIATES, BDCODSITDEC, "
      "BDDATAFIMATES, BDIDTALVODEC) values (1, 1, '2024-03-10', '2024-02-20', 7, '2024-02-29', 77)",
  });
  // BDCODSITNIVRA carries the stored BDCODSIT and BDCODSIT carries BDCODSITAUX, so leave 20 with
  // auxiliary 21 reads 20|21 and leave 30, with none, reads 30|null.
  const Colunas colunas = {"BDCODEMPTALVO", "BDCODSITNIVRA", "BDCODSIT",          "BDIDTALVO",
                           "BDIDMEDTALVO",  "BDCODTCID",     "BDAFASTDECORRENTE", "BDDATAINIATES",
                           "BDDATAFIMATES", "BDIDTALVODEC"};
  // Leave 20 matches the TESTE_SIT_DEC_TALVO row on company, worker and start date 2024-03-10,
  // which sets the flag and brings its dates and BDIDTALVODEC 77; leave 30 has no match and gets
  // FALSE with nulls. Doctor 4 and disease 6 resolve to BDIDTALVO 44 and BDCODTCID 'M54'.
  EXPECT_EQ(linhas(Tjson_afastamento_php::GetSQLDadosR(), colunas),
            // The flag is the engine's CHAR(5) of the two literals.
            (Linhas{"900|20|21|55|44|M54|TRUE |2024-02-20|2024-02-29|77",
                    "900|30|null|55|null|null|FALSE|null|null|null"}));
  // A first load: the company is not new on the portal.
  EXPECT_EQ(
      linhas(Tjson_afastamento_php::GetSQLDados(true, "SIT.BDCODSIT = 30"), {"BDCODSITNIVRA", "BDIDTALVO"}),
      (Linhas{"30|null"}));
}

// Company 1 has no BDCODWEB and reports 1, company 2 reports 902, and BDCODCOLTALVO is the
// worker's BDIDTALVO.
TEST_F(WorkerExportQueriesTest, FirstJobContractsWithTheirWorkersPortalIds) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDNOVOTALVOSOCIAL, BDEXPDINITALVO) values (1, 'TRUE', 'TRUE')",
      "insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (2, 902)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (1, 1, 55)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (2, 1, 66)",
      "insert into VRH_EMP_TVERDE_AMARELO (BDCODEMP, BDCODCOL, BDCODCONT, BDIDTALVO) values (1, 1, 1, 81)",
      "insert into VRH_EMP_TVERDE_AMARELO (BDCODEMP, BDCODCOL, BDCODCONT, BDIDTALVO) values (2, 1, 1, 82)",
  });
  const Colunas colunas = {"BDCODEMPTALVO", "BDCODCOLTALVO", "BDIDTALVO"};
  EXPECT_EQ(linhas(Tjson_verde_amarelo_php::GetSQLDadosR(), colunas), (Linhas{"1|55|81", "902|66|82"}));
  // With true, company 1, which has BDNOVOTALVOSOCIAL and BDEXPDINITALVO set, keeps its ids, while
  // company 2 keeps code 902 but loses both ids.
  EXPECT_EQ(linhas(Tjson_verde_amarelo_php::GetSQLDados(true, ""), colunas),
            (Linhas{"1|55|81", "902|null|null"}));
}

// Expected mapping: kind null, 0 and 1 export as 0 and kind 3 as 2; status null and 1 give
// pendente, 2 nao_qualificado, 3 qualificado; BDADMCOMPLETA equals the worker code for flags
// 'TRUE' and 'true' and is empty, not null, for 'FALSE' and null. BDCODPLAFUC is 5, from the later
// BDREFEMP 202402 over 202312, and BDCODCLA is the class's BDGRUPOCLA 30, not its code 3.
TEST_F(WorkerExportQueriesTest, PreliminaryAdmissionsWithTheirQualificationKindAndCompletion) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (1, 900)",
      "insert into VRH_BASE_TCLASSE (BDCODCLA, BDGRUPOCLA) values (3, 30)",
      "insert into VRH_BASE_TEMPVINC (BDCODEMP, BDREFEMP, BDCODPLAFUC) values (1, 202312, 4)",
      "insert into VRH_BASE_TEMPVINC (BDCODEMP, BDREFEMP, BDCODPLAFUC) values (1, 202402, 5)",
  });
  // Worker n: qualification status, kind, the contract's completion flag.
  const std::tuple<int, const char*, const char*, const char*> admissoes[] = {
      {1, "null", "null", "'TRUE'"},
      {2, "1", "0", "'true'"},
      {3, "2", "1", "'FALSE'"},
      {4, "3", "3", "null"},
  };
  // status, tipo and completa are pasted into the SQL as raw tokens, so "null" inserts an SQL null
  // and the quoted values insert strings.
  for (const auto& [col, status, tipo, completa] : admissoes) {
    const std::string n = std::to_string(col);
    executar({"insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDADMCOMPLETA) values (1, " + n + ", " +
                  completa + ")",
              "insert into VRH_EMP_TCOL_ADMPREL (BDCODEMP, BDCODCOL, BDCODCLA, BDSTATUSQC, BDTIPOCOL) values "
              "(1, " +
                  n + ", 3, " + status + ", " + tipo + ")"});
  }
  // Literals of a CASE are the engine's CHAR of the longest.
  EXPECT_EQ(linhas(Tjson_admissao_preliminar_php::GetSQLDadosR(),
                   {"BDCODEMPTALVO", "BDCODCOL", "BDCODCLA", "BDTIPOCOL", "BDSTATUSQC", "BDADMCOMPLETA",
                    "BDCODPLAFUC"}),
            (Linhas{"900|1|30|0|pendente       |1|5", "900|2|30|0|pendente       |2|5",
                    "900|3|30|0|nao_qualificado||5", "900|4|30|2|qualificado    ||5"}));
}

// Only company 1 has BDTALVO set; its workers with status 1 or none drop out, and company 2's
// status-2 worker drops out with its company.
TEST_F(WorkerExportQueriesTest, QualificationListsPortalWorkersOfStatus2Or3OnceWithTheLatestRow) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (1, 'true')",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (2, null)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDSTATUSQC) values (1, 1, 2)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDSTATUSQC, BDCONTRCOL) values (1, 2, 3, 1)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDSTATUSQC) values (1, 3, 1)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL) values (1, 4)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDSTATUSQC) values (2, 1, 2)",
      "insert into VRH_EMP_TCOLCON_QC (BDCODEMP, BDCODCOL, BDCODQC, BDMENSAGEMQC) values (1, 1, 1, 'a')",
      "insert into VRH_EMP_TCOLCON_QC (BDCODEMP, BDCODCOL, BDCODQC, BDMENSAGEMQC) values (1, 1, 3, 'c')",
      "insert into VRH_EMP_TCOLCON_QC (BDCODEMP, BDCODCOL, BDCODQC, BDMENSAGEMQC) values (1, 1, 2, 'b')",
  });
  const Colunas colunas = {"BDCODEMP", "BDCODCOL", "BDSTATUSQC", "BDMENSAGEMQC", "BDCONTRCOL"};
  // Worker 1's messages are inserted as codes 1, 3, 2; the highest BDCODQC, 3, supplies 'c', so
  // the pick goes by code rather than insertion order, and the worker still appears once. Worker 2
  // has no message and gets null. BDCONTRCOL null reads as funcionario and 1 as contribuinte.
  EXPECT_EQ(linhas(Tjson_qualificacao_php::GetSQLDadosR(), colunas),
            (Linhas{"1|1|2|c|funcionario ", "1|2|3|null|contribuinte"}));
  // With the flag false, the filter on alias c narrows the list to worker 2.
  EXPECT_EQ(linhas(Tjson_qualificacao_php::GetSQLDados(false, "c.BDCODCOL = 2"), {"BDCODCOL"}),
            (Linhas{"2"}));
}

// BDMATRICULA takes the stored BDMATRICULA when present, so worker 1 gives M1 not S1; worker 2
// falls back to BDMATRICULASEMVINC, and worker 3, with neither, gets an empty value rather than
// null. Company 2, BDTALVO 'FALSE', is left out.
TEST_F(WorkerExportQueriesTest, RegistrationDataTakesTheEnrolmentOrTheOneWithoutContract) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDTALVO, BDCODWEB) values (1, 'TRUE', 900)",
      "insert into TEMPRESAS (BDCODEMP, BDTALVO) values (2, 'FALSE')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDMATRICULA, BDMATRICULASEMVINC) values (1, 1, 'M1', "
      "'S1')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDMATRICULASEMVINC) values (1, 2, 'S2')",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL) values (1, 3)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDMATRICULA) values (2, 1, 'X')",
  });
  EXPECT_EQ(linhas(Tjson_update_esocial_php::GetSQLDadosR(), {"BDCODEMPTALVO", "BDCODCOL", "BDMATRICULA"}),
            (Linhas{"900|1|M1", "900|2|S2", "900|3|"}));
}

// BDLOGRTI 'RUA' resolves to street type 7 though TLOGRADOURO holds 'Rua', while 'Travessa', with
// no row, exports as 1. Contract 999999, with no portal id, street or city, appears in none of the
// results below.
TEST_F(WorkerExportQueriesTest, IntermittentCallsCarryTheInstallationCodeOnEveryRow) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (1, 900)",
      "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDIDTALVO) values (1, 1, 55)",
      "insert into TLOGRADOURO (BDCODLOGR, BDDESCLOGR) values (7, 'Rua')",
      "insert into TCIDADE (BDCODCID, BDNOMCID, BDCODIBGE) values (8, 'Campinas', 3509502)",
      "insert into VRH_EMP_TINTERMITENTE (BDCODEMP, BDCODCOL, BDCODCONTTI, BDLOGRTI, BDCODCID, BDIDTALVO) "
      "values (1, 1, 1, 'RUA', 8, 71)",
      "insert into VRH_EMP_TINTERMITENTE (BDCODEMP, BDCODCOL, BDCODCONTTI, BDLOGRTI, BDIDTALVO) values (1, "
      "1, 2, "
      "'Travessa', 72)",
      "insert into VRH_EMP_TINTERMITENTE (BDCODEMP, BDCODCOL, BDCODCONTTI) values (1, 1, 999999)",
      "insert into VRH_EMP_TINTERMITENTE_ACEI (BDCODEMP, BDCODCOL, BDCODCONTTI, BDCODACEITETI, "
      "BDDATAACEITETI, "
      "BDHORAACEITETI, BDMOTIVORECUSATI) values (1, 1, 1, 3, '2024-03-02', '08:30:00', 'Viagem')",
  });
  const Colunas colunas = {"BDCODEMPTALVO",       "BDCODCONTTI",    "BDLOGRTI",       "BDCODCID",
                           "BDCODACEITETI",       "BDDATAACEITETI", "BDHORAACEITETI", "BDMOTIVORECUSATI",
                           "BDCODPERSONALIZACAO", "BDIDTALVO",      "BDIDTALVOCOL"};
  // Both flags false give the portal code 900, the first argument 1234 as BDCODPERSONALIZACAO on
  // each row, and contract 1's acceptance row with its time read back as 08:30:00.0000; contract 2
  // has no acceptance and gets nulls.
  EXPECT_EQ(linhas(Tjson_Contrato_Intermitente_php::GetSQLDados(1234, false, false, ""), colunas),
            (Linhas{"900|1|7|3509502|3|2024-03-02|08:30:00.0000|Viagem|1234|71|55",
                    "900|2|1|null|null|null|null|null|1234|72|55"}));
  // GetSQLDadosR takes no installation code and exports 0 in that column.
  EXPECT_EQ(linhas(Tjson_Contrato_Intermitente_php::GetSQLDadosR(), {"BDCODCONTTI", "BDCODPERSONALIZACAO"}),
            (Linhas{"1|0", "2|0"}));
  // With both flags true, BDCODEMPTALVO is the local code 1 and both portal ids come back null.
  EXPECT_EQ(linhas(Tjson_Contrato_Intermitente_php::GetSQLDados(5, true, true, "INTER.BDCODCONTTI = 2"),
                   {"BDCODEMPTALVO", "BDCODCONTTI", "BDIDTALVO", "BDIDTALVOCOL"}),
            (Linhas{"1|2|null|null"}));
}

// Versions 10 and 11 of the same contract each export their own row.
TEST_F(WorkerExportQueriesTest, IntermittentPayEntriesCarryTheInstallationCode) {
  executar({
      "insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (1, 900)",
      "insert into VRH_BASE_TPLA_TCONTRATO (BDCODVER, BDCODEMP, BDCODCOL, BDCODCONTTI, BDIDTALVO) values "
      "(10, 1, "
      "1, 1, 81)",
      "insert into VRH_BASE_TPLA_TCONTRATO (BDCODVER, BDCODEMP, BDCODCOL, BDCODCONTTI, BDIDTALVO) values "
      "(11, 1, "
      "1, 1, 82)",
  });
  const Colunas colunas = {"BDCODVER", "BDCODEMPTALVO", "BDCODPERSONALIZACAO", "BDIDTALVO"};
  EXPECT_EQ(linhas(Tjson_Lancamento_Intermitente_php::GetSQLDados(1234, false, false, ""), colunas),
            (Linhas{"10|900|1234|81", "11|900|1234|82"}));
  // As with contracts, both flags true give the local company code 1 and a null BDIDTALVO, while
  // BDCODPERSONALIZACAO still carries 1234.
  EXPECT_EQ(
      linhas(Tjson_Lancamento_Intermitente_php::GetSQLDados(1234, true, true, "PLA.BDCODVER = 11"), colunas),
      (Linhas{"11|1|1234|null"}));
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
