/*
 * Tests a run that reads the portal's list of termination-preview requests and fills the queue
 * table VHRF_EMP_CALC_AUTO_PREV_RESC and, for valid requests, TAUTOMATIZACOES. The fixture maps
 * web company 5 to company 51, gives it employee 10 and leaves 3 as the only known reason. Each
 * executaCom scripts the peer's answer, clears the log and runs the import once. fila and
 * automatizacoes then read the rows back as text joined by "|", so a test can compare a whole row
 * in one string.
 */
#include <gtest/gtest.h>

#include "busca_da_web_fixture.h"

namespace zyn::hr_payroll {
namespace {

using test::BuscaDaWebFixture;

// The path the peer answers with the list of requests that executaCom scripts.
constexpr const char* kPrevias = "/api/ws/previaRescisao/consultaPreviaRescisao.php";

class PreviaRescisao : public BuscaDaWebFixture {
 protected:
  // The "{}" answer for the released list lets a run get through that call. Company 51 carries web
  // code 5, which is why the requests' empresaId "5" shows up as 51 in the queue.
  PreviaRescisao() {
    peer.script("/api/ws/liberadosJson.php", "{}");
    executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDTALVO) values (51, 5, 'TRUE')");
    executa("insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL) values (51, 10)");
    executa("insert into VRH_BASE_TPREPRESC (BDCODPRES) values (3)");
  }

  // One run whose portal releases these requests.
  void executaCom(const std::string& previas) {
    peer.script(kPrevias, previas);
    // Clearing the log first means the log checks after a run see only that run's messages.
    log.clear();
    talvo().Execute(true);
  }
  // The fixed part ends with a comma, so membros must hold at least one member and must not start
  // with a comma.
  static std::string previa(const std::string& membros) {
    return R"({"empresaId":"5","vFuncionarioContribuinteId":"10","notificacaoData":"2024-05-02",)"
           R"("rescisaoData":"2024-06-01",)" +
           membros + "}";
  }
  // The day counts are sent as JSON numbers and the reason as the string "3".
  static std::string completa(int aviso, int trabalhado) {
    return previa(R"("motivoId":"3","quantidadeDiaAviso":)" + std::to_string(aviso) +
                  R"(,"quantidadeDiaAvisoTrabalhado":)" + std::to_string(trabalhado));
  }
  // Queue rows:
  // key|company|employee|notice|reason|termination|worked|indemnified|processed|sent|error|message.
  std::vector<std::string> fila() {
    // Key 900 is left out so that a row a test seeds by hand never counts as queued by the run.
    return linhas(
        "select BDCHAVE, BDCODEMP, BDCODCOL, BDDATANOTIFICACAO, BDCODPRES, BDDATARESCISAO, "
        "BDQTDEDIASAVPREVTRAB, "
        "BDQTDEDIASAVPREVIND, BDPROCESSADO, BDENVIADO, BDERRO, BDMSGERRO from VHRF_EMP_CALC_AUTO_PREV_RESC "
        "where BDCHAVE <> 900 order by BDCHAVE");
  }
  std::vector<std::string> automatizacoes() {
    return linhas(
        "select BDPROCESSO, BDSTATUS, BDEMPRESA, BDCODCOL, BDPARAMETROJSON, BDINCLUSAO is not null from "
        "TAUTOMATIZACOES order by BDCODIGO");
  }
  // The key is the text before the first "|" of the row at that index.
  std::string chaveDaFila(int indice) { return fila().at(indice).substr(0, fila().at(indice).find('|')); }
  // The expected automation parameter. The queue key goes in unquoted, as a number.
  static std::string parametro(int trabalhados, int indenizados, const std::string& chave) {
    return R"({"dataNotificacao":"2024-05-02","dataRescisao":"2024-06-01","motivoRescisao":3,"diasTrabalhados":)" +
           std::to_string(trabalhados) + R"(,"diasIndenizados":)" + std::to_string(indenizados) +
           R"(,"chaveAuto":)" + chave + "}";
  }
};

TEST_F(PreviaRescisao, ACompleteRequestIsQueuedWithItsOwnKeyAndOnlyOnce) {
  // A row that is already present checks that the new rows get keys of their own (k1 is never
  // "900").
  executa("insert into VHRF_EMP_CALC_AUTO_PREV_RESC (BDCHAVE, BDCODEMP, BDCODCOL) values (900, 1, 1)");
  executaCom("[" + completa(30, 10) + "," + completa(30, 35) + "]");

  ASSERT_EQ(fila().size(), 2u);
  const std::string k1 = chaveDaFila(0), k2 = chaveDaFila(1);
  EXPECT_NE(k1, "900");
  // Indemnified days are notice minus worked days: 30 - 10 = 20.
  EXPECT_EQ(fila()[0], k1 + "|51|10|2024-05-02|3|2024-06-01|10|20|FALSE|FALSE|FALSE|-");
  // 35 worked days exceed the 30-day notice, so indemnified is 0 and the log at the next check
  // explains why.
  EXPECT_EQ(fila()[1], k2 + "|51|10|2024-05-02|3|2024-06-01|35|0|FALSE|FALSE|FALSE|-");
  EXPECT_EQ(automatizacoes(), (std::vector<std::string>{"50|0|51|10|" + parametro(10, 20, k1) + "|TRUE",
                                                        "50|0|51|10|" + parametro(35, 0, k2) + "|TRUE"}));
  EXPECT_TRUE(
      logContem("Inclusão de prévia de rescisão para processamento: Empresa: 51, Colaborador: 10, "
                "Data de notificação: 02/05/2024, Motivo: 3"));
  EXPECT_TRUE(
      logContem("O total de dias de aviso prévio é menor que a quantidade de dias de aviso trabalhado: "
                "Total de dias (30). Total de dias trabalhados (35)"));

  // (30,10) is the same as a request already queued, so only the log reports it. (31,10) differs
  // in notice, so it is queued with 31 - 10 = 21 indemnified days.
  executaCom("[" + completa(30, 10) + "," + completa(31, 10) + "]");
  EXPECT_TRUE(
      logContem("Empresa: 51, Colaborador: 10, prévia de rescisao já calculada ou na fila, aguardando "
                "envio para Talvo Social"));
  ASSERT_EQ(fila().size(), 3u);
  EXPECT_EQ(fila()[2], chaveDaFila(2) + "|51|10|2024-05-02|3|2024-06-01|10|21|FALSE|FALSE|FALSE|-");
  EXPECT_EQ(automatizacoes().size(), 3u);
}

TEST_F(PreviaRescisao, ARequestWithoutAReasonIsQueuedOnceAsAnError) {
  // Without motivoId the row is stored with a null reason, shown as "-", with 0 worked and 30
  // indemnified days.
  const std::string semMotivo = previa(R"("quantidadeDiaAviso":30,"quantidadeDiaAvisoTrabalhado":0)");
  const std::string motivoDesconhecido =
      previa(R"("motivoId":"4","quantidadeDiaAviso":30,"quantidadeDiaAvisoTrabalhado":1)");
  executaCom("[" + semMotivo + "," + motivoDesconhecido + "]");
  // Running the same request again adds no second error row; the log reports it as already queued.
  executaCom("[" + semMotivo + "]");

  const auto linhasDaFila = fila();
  ASSERT_EQ(linhasDaFila.size(), 2u);
  EXPECT_EQ(linhasDaFila[0],
            chaveDaFila(0) +
                "|51|10|2024-05-02|-|2024-06-01|0|30|FALSE|FALSE|TRUE|O motivo de rescisão não "
                "informado. Empresa: 51; Colaborador: 10");
  EXPECT_EQ(linhasDaFila[1],
            chaveDaFila(1) +
                "|51|10|2024-05-02|-|2024-06-01|1|29|FALSE|FALSE|TRUE|O motivo de rescisão 4 não "
                "existe. Empresa: 51; Colaborador: 10");
  // Rows marked with an error get no automation.
  EXPECT_TRUE(automatizacoes().empty());
  EXPECT_TRUE(logContem("prévia de rescisao já calculada ou na fila"));
}

struct RespostaSemPrevia {
  const char* nome;
  std::string resposta;
  const char* log;  // a log text it leaves, or none
};
// Prints just the case name, so failures and test names show it instead of the struct's bytes.
void PrintTo(const RespostaSemPrevia& caso, std::ostream* out) { *out << caso.nome; }

class PreviaRescisaoIgnorada : public PreviaRescisao,
                               public ::testing::WithParamInterface<RespostaSemPrevia> {};

TEST_P(PreviaRescisaoIgnorada, QueuesNothing) {
  executaCom(GetParam().resposta);
  EXPECT_TRUE(fila().empty());
  EXPECT_TRUE(automatizacoes().empty());
  // A null log means the case checks only that nothing was queued.
  if (GetParam().log != nullptr) {
    EXPECT_TRUE(logContem(GetParam().log)) << GetParam().log;
  }
}

// A number where a string is expected leaves the company read as 0 and the employee not found. An
// object instead of a list and an empty list queue nothing without an expected log. Text that is
// not JSON and list items that are not objects each leave their own error.
INSTANTIATE_TEST_SUITE_P(
    Casos, PreviaRescisaoIgnorada,
    ::testing::Values(
        RespostaSemPrevia{"EmpresaNumero",
                          R"([{"empresaId":5,"vFuncionarioContribuinteId":"10","motivoId":"3"}])",
                          "   Empresa 0 não encontrada"},
        RespostaSemPrevia{"Objeto", R"({"empresaId":"5","vFuncionarioContribuinteId":"10","motivoId":"3"})",
                          nullptr},
        RespostaSemPrevia{"ListaVazia", "[]", nullptr},
        RespostaSemPrevia{"NaoJSON", "<html>", "Erro ao converter retorno de prévias de rescisões"},
        RespostaSemPrevia{"ItemNaoObjeto", "[1]", "Erro ao criar dados no formato JSON"},
        RespostaSemPrevia{"ColaboradorNumero",
                          R"([{"empresaId":"5","vFuncionarioContribuinteId":10,"motivoId":"3"}])",
                          "Código do Colaborador não encontrado"},
        RespostaSemPrevia{"ColaboradorDesconhecido",
                          R"([{"empresaId":"5","vFuncionarioContribuinteId":"11","motivoId":"3"}])",
                          "Colaborador 11 da Empresa 5 não encontrado"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(PreviaRescisao, AFailedLookupEndsTheRunWithoutQueueing) {
  const std::string injecao = R"([{"empresaId":"5","vFuncionarioContribuinteId":"10 or 1=1","motivoId":"3",)"
                              R"("notificacaoData":"2024-05-02","rescisaoData":"2024-06-01"}])";
  // An employee id that is not a plain number makes the whole run throw, and nothing is queued.
  EXPECT_THROW(executaCom(injecao), Exception);
  EXPECT_TRUE(fila().empty());

  // Without the reasons table the lookup fails, and the exception carries the fetch error prefix.
  executa("drop table VRH_BASE_TPREPRESC");
  try {
    executaCom("[" + completa(30, 10) + "]");
    FAIL() << "the run should have failed";
  } catch (const Exception& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Erro ao buscar informações da WEB: ")) << e.what();
  }
  EXPECT_TRUE(fila().empty());
  EXPECT_TRUE(automatizacoes().empty());
}

}  // namespace
}  // namespace zyn::hr_payroll
