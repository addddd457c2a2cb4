/*
 * Checks how stored preliminary admissions, type 30 records keyed ADMPREL, are closed with status
 * 19 and exported back to the portal once their contract in VRH_EMP_TCOLCON is complete. The
 * fixture seeds company 12, with web code 900, and two contracts: 57, complete with id 700 and a
 * registration number, and 58, incomplete with id 701. registro writes records straight into file
 * 1, while estados and exportados read back statuses and export rows, and exportado builds the
 * expected export row. Faults go to TLOG_ERRO_TALVO, one row per record and fault.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "busca_da_web_fixture.h"

namespace zyn::hr_payroll {
namespace {

using test::BuscaDaWebFixture;

class AdmPreliminar : public BuscaDaWebFixture {
 protected:
  AdmPreliminar() {
    executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (12, 900)");
    executa(
        "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDADMPRELIDTALVO, BDADMCOMPLETA, BDMATRICULA) "
        "values (12, 57, 700, 'TRUE', 'MAT-0057')");
    executa(
        "insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL, BDADMPRELIDTALVO, BDADMCOMPLETA, BDMATRICULA) "
        "values (12, 58, 701, 'FALSE', 'MAT-0058')");
  }
  // Inserts a record of file 1 with its JSON stored as Windows-1252 bytes. integrado is the
  // integration time as text.
  void registro(int codReg, int status, const std::string& integrado, const std::string& json) {
    TSQLQueryZYN q(conexao.get());
    q.setSQL(
        "insert into VRH_TALVO_TREGISTRO (BDCODARQ, BDCODREG, BDCODTIPO, BDSTATUS, BDCHAVEARQIND, "
        "BDDHINTEGRA, "
        "BDJSONVALUE) values (1, :reg, 30, :status, 'ADMPREL', :integrado, :json)");
    q.ParamByName("reg").setInt64(codReg);
    q.ParamByName("status").setInt64(status);
    q.ParamByName("integrado").setString(integrado);
    q.ParamByName("json").setBytes(toWin1252(json));
    q.ExecSQL();
  }
  // One "code|status" string per record of file 1, in code order.
  std::vector<std::string> estados() {
    return linhas("select BDCODREG, BDSTATUS from VRH_TALVO_TREGISTRO where BDCODARQ = 1 order by BDCODREG");
  }
  std::vector<std::string> exportados() {
    return linhas(
        "select BDCHAVEARQIND, BDCLIENTID, BDNOMARQJSON, BDTIPOJSON, BDCODEMP, BDORIGEM, BDSTATUS, "
        "BDJSONVALUE "
        "from VRH_TALVO_TARQUIVO_EXP");
  }
  // Expected export row: key, client, the fixed file name, type 0, company 12, the origin text,
  // status 0 and the JSON in Windows-1252.
  static std::string exportado(const std::string& chave, int cliente, const std::string& json) {
    return chave + "|" + std::to_string(cliente) +
           "|json_admissao_preliminar.php|0|12|Busca da WEB (Admissão preliminar já importada)|0|" +
           toWin1252(json);
  }
};

// The clock is 15 seconds after record 2's integration time.
TEST_F(AdmPreliminar, AtTheRunsStartCompletedAdmissionsGoBackToThePortal) {
  clock.set(makeDateTime(2025, 6, 10, 23, 59, 45));
  const std::string completa =
      R"({"empresaId":"12","id":"700","vId":null,"nome":"João","matriculaESocial":null,"site":"a/b"})";
  // Record 1, empty JSON integrated months earlier, closes to 19 without an export. Record 2,
  // status 1, closes and is exported. Record 3, the same JSON with status 1 but integrated the day
  // before, stays at 1. Record 4 points at 701, the incomplete contract, and stays at 0.
  registro(1, 0, "2024-12-31 10:00", "{}");
  registro(2, 1, "2025-06-10 23:59:30", completa);
  registro(3, 1, "2025-06-09 12:00", completa);
  registro(4, 0, "2025-06-01 08:00", R"({"empresaId":"12","id":"701","vId":null})");
  talvo().RemoveAdmPreliminarSeJaTemCompleta();

  EXPECT_EQ(estados(), (std::vector<std::string>{"1|19", "2|19", "3|1", "4|0"}));
  // The export fills vId with contract code 57 and matriculaESocial from BDMATRICULA, and writes
  // "/" as "\/". Its key is ADMPREL, company, id and contract.
  EXPECT_EQ(
      exportados(),
      std::vector<std::string>{exportado(
          "ADMPREL.12.700.57", 0,
          R"({"empresaId":"12","id":"700","vId":57,"nome":"João","matriculaESocial":"MAT-0057","site":"a\/b"})")});
}

TEST_F(AdmPreliminar, AStoredAdmissionOfACompleteContractIsExportedAndClosed) {
  // grava stores web company 900's records under company 12 with an empty contract part in the
  // key. Id 700 is closed at once and exported for client 12, id 701 stays at 0, and every slash
  // of site is escaped.
  grava(R"([{"empresaId":"900","id":"700","vId":null,"nome":"x","site":"a\/b/c"},)"
        R"({"empresaId":"900","id":"701","vId":null}])",
        30);
  EXPECT_EQ(registros(), (std::vector<std::string>{"ADMPREL.12.700.|19|30|12", "ADMPREL.12.701.|0|30|12"}));
  EXPECT_EQ(exportados(), std::vector<std::string>{exportado(
                              "ADMPREL.12.700.57", 12,
                              R"({"empresaId":"900","id":"700","vId":57,"nome":"x","site":"a\/b\/c"})")});
}

// An id that cannot go into SQL skips its row with an error row naming it;
// the other rows, and the run, go on.
TEST_F(AdmPreliminar, AnIdThatIsNotANumberSkipsItsRowWithAnErrorRow) {
  clock.set(makeDateTime(2025, 6, 10, 12, 0));
  // Record 1's id is no number and record 2's is 700. Only record 2 closes, and one error row
  // names both codes and the raw id.
  registro(1, 0, "2025-06-10 08:00", R"({"empresaId":"12","id":"1) or (1=1","vId":null})");
  registro(2, 1, "2025-06-10 09:00", R"({"empresaId":"12","id":"700","vId":null})");
  EXPECT_NO_THROW(talvo().RemoveAdmPreliminarSeJaTemCompleta());
  EXPECT_EQ(estados(), (std::vector<std::string>{"1|0", "2|19"}));
  EXPECT_EQ(exportados().size(), 1u);
  EXPECT_EQ(
      linhas("select BDORIGEM, BDDESCLOG, BDCODARQ, BDCHAVE from TLOG_ERRO_TALVO"),
      std::vector<std::string>{"TClasseTalvo_Social_BuscaDaWEB.RemoveAdmPreliminarSeJaTemCompleta|"
                               "Admissão preliminar ignorada (BDCODARQ 1, BDCODREG 1): Valor inválido para "
                               "id: \"1) or (1=1\"|1|ADMPREL"});

  // The next runs find the same fault of the same record: its row is there.
  EXPECT_NO_THROW(talvo().RemoveAdmPreliminarSeJaTemCompleta());
  EXPECT_NO_THROW(talvo().RemoveAdmPreliminarSeJaTemCompleta());
  EXPECT_EQ(linhas("select count(*) from TLOG_ERRO_TALVO"), std::vector<std::string>{"1"});
  // Another fault of it, or the same of another record, is written.
  executa(
      "update VRH_TALVO_TREGISTRO set BDJSONVALUE = '{\"empresaId\":\"12\",\"id\":\"7x\"}' where BDCODREG = "
      "1");
  registro(3, 0, "2025-06-10 10:00", R"({"empresaId":"12","id":"1) or (1=1","vId":null})");
  EXPECT_NO_THROW(talvo().RemoveAdmPreliminarSeJaTemCompleta());
  EXPECT_NO_THROW(talvo().RemoveAdmPreliminarSeJaTemCompleta());
  const auto erros = linhas("select BDDESCLOG from TLOG_ERRO_TALVO");
  EXPECT_EQ(erros.size(), 3u);
  for (const std::string esperado : {"(BDCODARQ 1, BDCODREG 1): Valor inválido para id: \"1) or (1=1\"",
                                     "(BDCODARQ 1, BDCODREG 1): Valor inválido para id: \"7x\"",
                                     "(BDCODARQ 1, BDCODREG 3): Valor inválido para id: \"1) or (1=1\""})
    EXPECT_EQ(std::count_if(erros.begin(), erros.end(),
                            [&](const std::string& e) { return e.find(esperado) != std::string::npos; }),
              1)
        << esperado;
}

// A stored admission whose id the portal sent as null no longer ends every
// later run before anything is downloaded.
TEST_F(AdmPreliminar, ANullIdStoredOnceDoesNotStopTheLaterRuns) {
  clock.set(makeDateTime(2025, 6, 10, 12, 0));
  peer.script(test::busca::kLiberados, "{}");
  // The null id is stored as an empty id part in the key "ADMPREL.12..".
  grava(R"([{"empresaId":"900","id":null,"vId":null}])", 30);
  ASSERT_EQ(registros(), std::vector<std::string>{"ADMPREL.12..|0|30|12"});
  // Both runs succeed and each reaches the released-list request. The record stays at status 0.
  for (int vez = 0; vez < 2; ++vez) EXPECT_TRUE(talvo().Execute(false)) << vez;
  size_t liberados = 0;
  for (const auto& pedido : peer.recorded()) liberados += pedido.path == test::busca::kLiberados;
  EXPECT_EQ(liberados, 2u);
  EXPECT_EQ(registros(), std::vector<std::string>{"ADMPREL.12..|0|30|12"});
  // One error row: the second run finds it written.
  const auto erros = linhas("select BDDESCLOG from TLOG_ERRO_TALVO");
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_NE(erros[0].find("Valor inválido para id"), std::string::npos) << erros[0];
}

}  // namespace
}  // namespace zyn::hr_payroll
