/*
 * Drives the time-clock list through BuscaDaWebFixture's grava with list type 121, which the
 * constructor maps to the alias PONTO. The tests check three things: how lines are grouped into
 * one file row per employee and reference month, how the company's closing day moves late dates
 * into the next month, and which automation requests are queued when automatic calculation is on.
 */
#include <gtest/gtest.h>

#include "busca_da_web_fixture.h"

namespace zyn::hr_payroll {
namespace {

using test::BuscaDaWebFixture;

class PontoTalvo : public BuscaDaWebFixture {
 protected:
  // Company 12 has web code 900, which each line's empresaId names, and user 3 shows up as
  // BDUSUARIO in the queued requests.
  PontoTalvo() {
    executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (12, 900)");
    executa("insert into VRH_BASE_TLISTAJSONTALVO (BDCODTIPO, BDAPELIDOINTERNO) values (121, 'PONTO')");
    executa("insert into TUSUARIO (BDCODUSU, BDNOMUSU) values (3, 'quelt')");
  }
  // funcionarioContribuinteId is "1" followed by the employee code, so employee 5 gives 15, the
  // number seen in record keys such as PONTO.12.15.5.
  static std::string marcacao(const std::string& colaborador, const std::string& data) {
    return R"({"empresaId":"900","funcionarioContribuinteId":"1)" + colaborador +
           R"(","vFuncionarioContribuinteId":")" + colaborador + R"(","data":")" + data + R"("})";
  }
  // A list of one line per employee and date, as the portal sends it.
  void gravaPonto(const std::vector<std::pair<std::string, std::string>>& marcacoes,
                  const std::string& nome = "ponto_000012_900_12") {
    // Lines are joined with commas into a JSON array; the first one has no leading comma.
    std::string lista;
    for (const auto& [colaborador, data] : marcacoes)
      lista += (lista.empty() ? "" : ",") + marcacao(colaborador, data);
    grava("[" + lista + "]", 121, nome);
  }
};

TEST_F(PontoTalvo, AFileRowPerEmployeeAndPeriodHoldsItsLinesAndNumbersItsRecords) {
  gravaPonto({{"5", "25/03/2024"}, {"5", "26/03/2024"}, {"7", "25/03/2024"}});
  // The file name is the list name in upper case plus the yyyymm reference and the employee. BDARQ
  // holds that employee's lines concatenated with no separator.
  EXPECT_EQ(linhas("select BDNOMEARQ, BDARQ from VRH_TALVO_TARQUIVO order by BDCODARQ"),
            (std::vector<std::string>{
                "PONTO_000012_900_12_202403_5|" + marcacao("5", "25/03/2024") + marcacao("5", "26/03/2024"),
                "PONTO_000012_900_12_202403_7|" + marcacao("7", "25/03/2024")}));
  // Records are numbered from 1 within each file, and each key is alias, company, contributor id,
  // employee and date, joined by dots.
  EXPECT_EQ(linhas("select A.BDNOMEARQ, R.BDCODREG, R.BDCHAVEARQIND from VRH_TALVO_TREGISTRO R join "
                   "VRH_TALVO_TARQUIVO A on A.BDCODARQ = R.BDCODARQ order by R.BDCODARQ, R.BDCODREG"),
            (std::vector<std::string>{"PONTO_000012_900_12_202403_5|1|PONTO.12.15.5.25/03/2024",
                                      "PONTO_000012_900_12_202403_5|2|PONTO.12.15.5.26/03/2024",
                                      "PONTO_000012_900_12_202403_7|1|PONTO.12.17.7.25/03/2024"}));
}

TEST_F(PontoTalvo, TheClosingDayMovesLateDatesToTheNextPeriod) {
  executa("insert into VRHF_BASE_TEMPCALC (BDCODEMP, BDREFEMP, BDFECHAMESEMP) values (12, 202301, 20)");
  const struct {
    std::string data;
    int fechamento;
    std::string referencia;
  } casos[] = {{"25/03/2024", 20, "202404"},
               {"25/03/2024", 30, "202403"},
               {"25/12/2024", 20, "202501"},
               {"20/03/2024", 20, "202403"},
               {"25/03/2024", 0, "202403"}};
  // n gives each case its own list name, so its file is found by the PONTO_n_ prefix.
  int n = 0;
  for (const auto& c : casos) {
    // With closing day 20, the 25th moves to the next month (March to 202404, December to 202501).
    // The 20th itself stays, and closing 0 or 30 moves nothing.
    executa("update VRHF_BASE_TEMPCALC set BDFECHAMESEMP = " + std::to_string(c.fechamento));
    const std::string nome = "ponto_" + std::to_string(++n);
    gravaPonto({{"5", c.data}}, nome);
    EXPECT_EQ(valor("select BDNOMEARQ from VRH_TALVO_TARQUIVO where BDNOMEARQ starting with 'PONTO_" +
                    std::to_string(n) + "_'"),
              "PONTO_" + std::to_string(n) + "_" + c.referencia + "_5")
        << c.data << " " << c.fechamento;
  }
}

TEST_F(PontoTalvo, AutomaticCalculationQueuesARequestPerRunOfOneEmployee) {
  const auto fila = [&] {
    return linhas(
        "select BDEMPRESA, BDPROCESSO, BDREF, BDCODCOL, BDSTATUS, BDUSUARIO, BDOBSERVACAO, BDAPURANUAL from "
        "TAUTOMATIZACOES order by BDCODIGO");
  };
  const auto estados = [&] { return linhas("select distinct BDSTATUS from VRH_TALVO_TREGISTRO"); };
  const auto novaLista = [&] {
    executa("delete from TAUTOMATIZACOES");
    executa("delete from VRH_TALVO_TREGISTRO");
    talvo().setGravouAutoPonto(false);  // as the run does before each list
  };
  const std::vector<std::pair<std::string, std::string>> abril{
      {"5", "10/04/2024"}, {"5", "11/04/2024"}, {"7", "10/04/2024"}, {"5", "12/04/2024"}};

  executa("update TEMPRESAS set BDAPUPONTO = 'TRUE'");
  executa("insert into VRHP_BASE_CONF (BDCODEMP, BDCODSINTRAB) values (12, 1)");
  executa("insert into VRHP_BASE_CONF_VERBA (BDCODEMP, BDCODSINTRAB, BDREFCONF) values (12, 1, 202301)");
  gravaPonto(abril);
  // April lines of employees 5, 5, 7, 5 form three runs, so three requests are queued with process
  // 54 and reference 202404, and every record ends in state 3.
  EXPECT_EQ(fila(), (std::vector<std::string>{"12|54|202404|5|0|3|-|FALSE", "12|54|202404|7|0|3|-|FALSE",
                                              "12|54|202404|5|0|3|-|FALSE"}));
  EXPECT_EQ(estados(), std::vector<std::string>{"3"});

  novaLista();
  // The pay-item setup now starts at 202405, after April, so only one request is queued, for the
  // first run, already with status 3 and the reason. The records fall back to state 0.
  executa("update VRHP_BASE_CONF_VERBA set BDREFCONF = 202405");
  gravaPonto(abril);
  EXPECT_EQ(fila(),
            std::vector<std::string>{
                "12|54|202404|5|3|3|Status: NÃO PROCESSADO - Apuração do Ponto - Ref. 04/2024 - Empresa: 12, "
                "Colaborador: 5 - Não há configuração de verbas do ponto.|FALSE"});
  EXPECT_EQ(estados(), std::vector<std::string>{"0"});

  novaLista();
  // With calculation off, nothing is queued and the records stay at 0.
  executa("update TEMPRESAS set BDAPUPONTO = 'FALSE'");
  gravaPonto(abril);
  EXPECT_TRUE(fila().empty());
  EXPECT_EQ(estados(), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace zyn::hr_payroll
