#include <gtest/gtest.h>

#include "busca_da_web_fixture.h"

namespace zyn::hr_payroll {
namespace {

namespace fs = std::filesystem;
using test::BuscaDaWebFixture;

class GravaNaTabela : public BuscaDaWebFixture {};

std::string funcionario(const std::string& id, const std::string& vId, const std::string& extra = "") {
  return R"({"empresaId":"900","tipo":"funcionario","funcionarioContribuinteId":")" + id +
         R"(","vFuncionarioContribuinteId":")" + vId + R"(","nome":"João")" + extra + "}";
}

TEST_F(GravaNaTabela, AnEmployeeListBecomesOneFileRowAndARecordPerEmployee) {
  executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (12, 900)");
  const std::string lista = "{\"Message\":[" + funcionario("101", "5") + "," + funcionario("102", "6") + "]}";
  grava(lista, 3, "funcionario_000012_900_12");

  EXPECT_EQ(linhas("select BDCODTIPO, BDNOMEARQ, BDJSON from VRH_TALVO_TARQUIVO"),
            std::vector<std::string>{"3|FUNCIONARIO_000012_900_12|TRUE"});
  EXPECT_EQ(valor("select BDARQ from VRH_TALVO_TARQUIVO"), toWin1252(lista));
  EXPECT_EQ(registros(), (std::vector<std::string>{"COL.12.101.5|0|3|12", "COL.12.102.6|0|3|12"}));
  const std::string json = valor("select first 1 BDJSONVALUE from VRH_TALVO_TREGISTRO order by BDCODREG");
  EXPECT_NE(json.find("\"empresaId\":\"12\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"nome\":\"Jo\xE3o\""), std::string::npos) << json;
  EXPECT_EQ(mudancasDeStatus(),
            (std::vector<std::string>{std::string(kMudaStatus) + "?clienteId=12&empresaId=900&colaboradorId=101",
                                      std::string(kMudaStatus) + "?clienteId=12&empresaId=900&colaboradorId=102"}));
  EXPECT_FALSE(copiaTemporaria("funcionario_000012_900_12"));
  EXPECT_TRUE(linhas("select * from TLOG_ERRO_TALVO").empty());
}

TEST_F(GravaNaTabela, EveryRowAndComparisonUsesTheCallsInstantToTheTenThousandth) {
  clock.set(makeDateTime(2024, 3, 5, 10, 0, 0, 300));
  grava("[" + funcionario("101", "5") + "," + funcionario("101", "5") + "]", 3);
  EXPECT_EQ(registros(), (std::vector<std::string>{"COL.900.101.5|0|3|900", "COL.900.101.5|0|3|900"}));
  EXPECT_EQ(linhas("select distinct BDDHINTEGRA from VRH_TALVO_TREGISTRO"),
            std::vector<std::string>{"2024-03-05 10:00:00.3000"});

  // A later call in the same second replaces both pending rows.
  clock.set(makeDateTime(2024, 3, 5, 10, 0, 0, 800));
  grava("[" + funcionario("101", "5") + "]", 3);
  EXPECT_EQ(linhas("select BDCHAVEARQIND, BDDHINTEGRA from VRH_TALVO_TREGISTRO"),
            std::vector<std::string>{"COL.900.101.5|2024-03-05 10:00:00.8000"});

  // A row a later call left pending wins over this call's record.
  executa("update VRH_TALVO_TREGISTRO set BDDHINTEGRA = '2024-03-05 10:00:00.9000'");
  const size_t antes = mudancasDeStatus().size();
  grava("[" + funcionario("101", "5") + "]", 3);
  EXPECT_EQ(registros().size(), 1u);
  EXPECT_TRUE(logContem(
      "Foi detectado que existem dados mais atuais aguardando para serem importados: COL.900.101.5"));
  EXPECT_EQ(mudancasDeStatus().size(), antes + 1);
}

TEST(TrataNuanciasArquivo, EachTopLevelObjectOnALineOfItsOwn) {
  const struct {
    std::vector<std::string> entrada, saida;
  } casos[] = {
      {{R"({"Message":[{"a":{"b":1}},{"c":2}]})"}, {R"({"a":{"b":1}})", R"({"c":2})"}},
      {{R"([{"a":{"b":1}},{"c":2}])"}, {R"({"a":{"b":1}})", R"({"c":2})"}},
      {{R"([{"a":"diz \"oi\""}])"}, {R"({"a":"diz 'oi'"})"}},
      {{R"([{"a":"x},{y"},{"b":"}"}])"}, {R"({"a":"x},{y"})", R"({"b":"}"})"}},
      {{R"([{"a":"q\"}"},{"b":"{"}])"}, {R"({"a":"q'}"})", R"({"b":"{"})"}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(TClasseTalvo_Social_BuscaDaWEB::TrataNuanciasArquivo(c.entrada), c.saida) << c.entrada[0];
}

}  // namespace
}  // namespace zyn::hr_payroll
