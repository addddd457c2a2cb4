/*
 * Drives whole runs of TClasseTalvo_Social_BuscaDaWEB against a scripted HTTP peer and a test
 * database. Each run checks the version and the lock, asks the portal which lists are released per
 * client and per company, and fetches each list by GET or POST. It stores the lists as files and
 * records, reports progress through an optional callback and, unless a callback follows the run,
 * asks for the pre-termination previews. The fixture marks how many requests were recorded before
 * its setup, so pedidosDaBusca and alvos see only the test's own requests, minus status changes.
 * Results are read from VRH_TALVO_TARQUIVO, TLOG_ERRO_TALVO, the run's log lines and the internal
 * log files under TALVOSOCIAL.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "busca_da_web_fixture.h"
#include "common/files/exclusive_access.h"
#include "common/text/hashes.h"
#include "rpc/values.h"

namespace zyn::hr_payroll {
namespace {

using test::BuscaDaWebFixture;
using test::busca::kDependentesGet;
using test::busca::kDependentesPost;
using test::busca::kLiberados;
using test::busca::kPrevias;
namespace fs = std::filesystem;

constexpr const char* kHash = "Hq2Wm8pLxR4tV6nBc9KsJd3YgE7uA";

// Records each callback argument as JSON. When falha is set, it raises ECallbackError after
// recording, so a failing call is still counted.
class CanalGravado final : public rpc::CallbackChannel {
 public:
  zyn::JsonValue invokeCallback(std::string_view, const zyn::JsonValue& arg) override {
    chamadas.push_back(arg.toJson());
    if (falha) throw rpc::ECallbackError("cliente saiu");
    return zyn::JsonValue::boolean(true);
  }
  std::vector<std::string> chamadas;
  bool falha = false;
};

class BuscaDaWeb : public BuscaDaWebFixture {
 protected:
  BuscaDaWeb() {
    // Requests recorded before prepara are not this test's, and inicio_ marks where the test's own
    // begin.
    inicio_ = peer.recorded().size();
    test::busca::prepara([this](const std::string& sql) { executa(sql); }, peer);
  }

  void lista(const std::string& nome, int tipo, const std::string& porEmpresa, int modulo, int webRest,
             const std::string& interno, const std::string& descricao) {
    test::busca::lista([this](const std::string& sql) { executa(sql); }, nome, tipo, porEmpresa, modulo,
                       webRest, interno, descricao);
  }

  // The requests of the test, without the status changes the storage sends.
  std::vector<zyn::test::RecordedRequest> pedidosDaBusca() const {
    std::vector<zyn::test::RecordedRequest> pedidos;
    const auto todos = peer.recorded();
    // Keeps requests from inicio_ on, leaving out the kMudaStatus ones.
    for (size_t i = inicio_; i < todos.size(); ++i)
      if (todos[i].path != kMudaStatus) pedidos.push_back(todos[i]);
    return pedidos;
  }
  std::vector<std::string> alvos() const {
    std::vector<std::string> resultado;
    for (const auto& pedido : pedidosDaBusca()) resultado.push_back(pedido.method + " " + pedido.target);
    return resultado;
  }
  std::vector<std::string> arquivos() {
    return linhas("select BDNOMEARQ from VRH_TALVO_TARQUIVO order by BDCODARQ");
  }
  std::vector<std::string> erros() {
    return linhas("select BDORIGEM, BDDESCLOG from TLOG_ERRO_TALVO order by BDORIGEM, BDDESCLOG");
  }
  // A run's log lines are indented by three blanks, and the whole line must match.
  bool temLinhaDeLog(const std::string& texto) const {
    return std::find(log.begin(), log.end(), "   " + texto) != log.end();
  }
  // The saved internal log of that name, as text.
  std::string logInterno(const std::string& nome) const {
    for (const auto& entrada : fs::directory_iterator(base / "TALVOSOCIAL"))
      if (entrada.path().filename().string().ends_with("_" + nome + ".txt")) {
        std::ifstream in(entrada.path(), std::ios::binary);
        return fromWin1252(std::string(std::istreambuf_iterator<char>(in), {}));
      }
    return {};
  }

  size_t inicio_ = 0;
};

TEST_F(BuscaDaWeb, ARunFetchesTheReleasedClientAndCompanyListsAndReportsItsProgress) {
  CanalGravado canal;
  talvo().SetCallBack(rpc::Callback("progresso", &canal));
  EXPECT_TRUE(talvo().Execute(true));

  // Fields shared by all four requests: the hash, client 12, the company and sistema=nivra.
  const std::string campos = std::string("hash=") + kHash + "&clienteId=12&empresaId=";
  EXPECT_EQ(alvos(), (std::vector<std::string>{
                         "GET /api/ws/liberadosJson.php?clienteId=12&exibeEntidades=1",
                         "POST /api/exporta/json_medico.php",
                         "GET /api/ws/json_dependente.php?" + campos + "5&sistema=nivra",
                         "GET /api/ws/json_dependente.php?" + campos + "7&sistema=nivra",
                     }));
  const auto pedidos = pedidosDaBusca();
  // The client list is POSTed with empresaId=0 in the body. Company lists are GETs with the fields
  // in the query.
  EXPECT_EQ(pedidos[1].body, campos + "0&sistema=nivra");
  // Company GETs carry Basic auth of "portal:s'nha", quote included.
  for (size_t i : {2u, 3u})
    EXPECT_EQ(pedidos[i].header("Authorization"), "Basic " + base64Encode("portal:s'nha"));
  // File names are the list prefix, the client padded to six digits, then the company's web id and
  // its local code. Web id 5 is local 51, as the next test's company 51 shows.
  EXPECT_EQ(arquivos(),
            (std::vector<std::string>{"MEDICO_000012", "DEPENDENTE_000012_5_51", "DEPENDENTE_000012_7_7"}));
  EXPECT_EQ(jsonDe("MED.3."), R"({"medicoId":"3","vMedicoId":null,"nome":"Dr. José"})");
  // Three progress calls, with values 1 to 3 under key "4".
  EXPECT_EQ(canal.chamadas, (std::vector<std::string>{R"({"4":"1"})", R"({"4":"2"})", R"({"4":"3"})"}));
  EXPECT_EQ(pedidos.size(), 4u);  // no pre-termination request while a client follows the run
  EXPECT_TRUE(temLinhaDeLog("Dados baixados com sucesso"));
  EXPECT_TRUE(temLinhaDeLog("Busca de dados da WEB finalizada"));
  EXPECT_TRUE(erros().empty());
}

TEST_F(BuscaDaWeb, ReleasedListsAreReadFromTheAnswersListNamesAndIds) {
  lista("json_retornaPreviaRescisao.php", 50, "TRUE", 0, 0, "RETPREV", "Retorno");
  lista("json_sem_liberacao.php", 51, "TRUE", 0, 0, "SEMLIB", "Sem liberação");
  // A client list is found case-insensitively inside a string value. Company ids are kept only
  // when they read as positive integers after trimming, so -1, 0, "a" and null drop out.
  // json_retornaPreviaRescisao.php is left out although it is configured, and nada and nome are
  // ignored.
  talvo().MontaListas_Liberadas(
      R"({"cliente":"x JSON_MEDICO.PHP y","empresa":{"json_dependente.php":["12", " 4 ","-1","0","a",null],)"
      R"("json_retornaPreviaRescisao.php":[3]},"nada":null,"nome":"Jo\u00e3o ção"})");
  EXPECT_EQ(talvo().ListaClientesLiberadas(), std::set<std::string>{"json_medico.php"});
  EXPECT_EQ(talvo().ListaEmpresasLiberadas(),
            (std::map<std::string, std::vector<std::string>>{{"json_dependente.php", {"12", "4"}}}));
  EXPECT_EQ(talvo().CountListas(), 1 + 1 + 2);

  // An unparsable answer empties every list, logs and writes one error row.
  talvo().MontaListas_Liberadas("{não é JSON");
  EXPECT_EQ(talvo().CountListas(), 0);
  EXPECT_TRUE(logContem("Erro ao verificar dados liberados na WEB"));
  EXPECT_EQ(erros(), std::vector<std::string>{
                         "TClasseTalvo_Social_BuscaDaWEB.MontaListas_Liberadas|Erro ao verificar liberados"});
}

TEST_F(BuscaDaWeb, CompaniesNotMarkedForThePortalAreSkippedAndTheTimeClockFlagIsStored) {
  // Company 51 is unmarked, so only company 7 gets dependents. Company 8 is new with the
  // time-clock list, and importacaoAuto "true" in its answer turns BDAPUPONTO from FALSE to TRUE.
  executa("update TEMPRESAS set BDTALVO = 'FALSE' where BDCODEMP = 51");
  executa("insert into TEMPRESAS (BDCODEMP, BDTALVO, BDAPUPONTO) values (8, 'TRUE', 'FALSE')");
  lista("json_cartao_ponto.php", 52, "TRUE", 0, 0, "PONTO", "Ponto");
  peer.script(kLiberados, R"({"empresa":{"json_dependente.php":[5,7],"json_cartao_ponto.php":[8]}})");
  peer.script("/api/exporta/json_cartao_ponto.php",
              R"({"Message":[{"empresaId":"8","importacaoAuto":"true"}]})");
  EXPECT_TRUE(talvo().Execute(true));

  EXPECT_TRUE(temLinhaDeLog("..Empresa 51 não marcada para Talvo Social"));
  EXPECT_EQ(pedidos(kDependentesGet), 1);
  EXPECT_EQ(pedidosDaBusca()[2].target, std::string("/api/ws/json_dependente.php?hash=") + kHash +
                                            "&clienteId=12&empresaId=7&sistema=nivra");
  EXPECT_EQ(valor("select BDAPUPONTO from TEMPRESAS where BDCODEMP = 8"), "TRUE");
  EXPECT_EQ(pedidos(kPrevias), 1);
}

TEST_F(BuscaDaWeb, ARefusedVersionOrATestBaseDownloadsNothing) {
  // While the version is refused, the run returns true, downloads nothing and leaves this
  // admission at 0. The next run, with version SIM, closes it to 19.
  executa(
      "insert into VRH_TALVO_TREGISTRO (BDCODARQ, BDCODREG, BDCODTIPO, BDSTATUS, BDCHAVEARQIND, BDDHINTEGRA) "
      "values (1, 1, 30, 0, 'ADMPREL', '2024-12-31 10:00')");
  executa("update TCACHE_TALVOSOCIAL set BDVERSAOTALVOSOCIAL = 'NAO'");
  EXPECT_TRUE(talvo().Execute(true));
  EXPECT_TRUE(temLinhaDeLog("Versão do Talvo Social incorreta com a WEB"));
  EXPECT_EQ(pedidos(kLiberados), 0);
  EXPECT_TRUE(arquivos().empty());
  EXPECT_EQ(registros(), std::vector<std::string>{"ADMPREL|0|30|-"});

  executa("update TCACHE_TALVOSOCIAL set BDVERSAOTALVOSOCIAL = 'SIM'");
  peer.script(kLiberados, "{}");
  EXPECT_TRUE(talvo().Execute(true));
  EXPECT_EQ(registros(), std::vector<std::string>{"ADMPREL|19|30|-"});

  // With BDBASETESTE set, a fresh instance logs nothing and asks nothing: kLiberados stays at the
  // second run's single request.
  executa("update TUPDATE set BDBASETESTE = TRUE");
  TClasseTalvo_Social_BuscaDaWEB teste(ambiente(), conexao.get());
  std::vector<std::string> logTeste;
  teste.SetOnRegistraLog([&](const std::string& texto) { logTeste.push_back(texto); });
  EXPECT_TRUE(teste.Execute(true));
  EXPECT_TRUE(logTeste.empty());
  EXPECT_EQ(pedidos(kLiberados), 1);
}

TEST_F(BuscaDaWeb, WithNothingReleasedNothingIsStoredAndThePreTerminationRequestsAreStillAsked) {
  // An empty cliente and a null empresa count as nothing released. With the internal log on,
  // listaresultbuscar records the zero count, and only two requests are made.
  peer.script(kLiberados, R"({"cliente":[],"empresa":null})");
  talvo().setLogInterno(true);
  EXPECT_TRUE(talvo().Execute(true));
  EXPECT_TRUE(arquivos().empty());
  EXPECT_NE(logInterno("listaresultbuscar").find("CountLista está zero"), std::string::npos);
  EXPECT_EQ(alvos(),
            (std::vector<std::string>{"GET /api/ws/liberadosJson.php?clienteId=12&exibeEntidades=1",
                                      "GET /api/ws/previaRescisao/consultaPreviaRescisao.php?clienteId=12"}));
}

TEST_F(BuscaDaWeb, AListLeftInTheTemporaryFolderIsStoredFirstByTheNextRunAndThenNoLonger) {
  lista("json_exame_toxicologico.php", 118, "TRUE", 0, 0, "EXAME", "Exames");
  const auto exame = [](const std::string& lancamento) {
    return R"([{"empresaId":"5","vFuncionarioContribuinteId":"10","lancamentoId":")" + lancamento +
           R"(","dataExame":"2024-02-01"}])";
  };
  peer.script(kLiberados, R"({"empresa":{"json_exame_toxicologico.php":[5]}})");
  peer.script("/api/exporta/json_exame_toxicologico.php", exame("1"));
  // Without this table, storing fails. No record is written and the downloaded list stays in the
  // temporary folder.
  executa("drop table VRH_ESOCIAL_TFASEAMENTO");
  EXPECT_TRUE(talvo().Execute(false));
  EXPECT_TRUE(registros().empty());
  EXPECT_TRUE(copiaTemporaria("EXAME_000012_5_51"));

  // With the table back, the next run first stores the kept list (lancamento 1), then the new one
  // (2), and removes the copy.
  db.isql(
      "CREATE TABLE VRH_ESOCIAL_TFASEAMENTO (BDCODEMP INTEGER NOT NULL PRIMARY KEY, BDDATAINITABELA DATE, "
      "BDOPCAOESOCIAL INTEGER);\nALTER TABLE VRH_ESOCIAL_TFASEAMENTO ADD BDDATAETOXIC DATE;\nCOMMIT;\n");
  peer.script("/api/exporta/json_exame_toxicologico.php", exame("2"));
  EXPECT_TRUE(talvo().Execute(false));
  // Record keys hold EXA, local company 51, contributor 10 and the lancamento.
  EXPECT_EQ(registros(), (std::vector<std::string>{"EXA.51.10.1|0|118|51", "EXA.51.10.2|0|118|51"}));
  EXPECT_FALSE(copiaTemporaria("EXAME_000012_5_51"));

  // A third run with nothing released writes neither files nor records, since the copy is gone.
  peer.script(kLiberados, "{}");
  const size_t arquivosAntes = arquivos().size();
  EXPECT_TRUE(talvo().Execute(false));
  EXPECT_EQ(arquivos().size(), arquivosAntes);
  EXPECT_EQ(registros().size(), 2u);
}

// A stored list name is one segment of the request's path, whatever it
// holds: a blank, "?", "#" or "%" neither ends the path nor starts a query.
TEST_F(BuscaDaWeb, AStoredListNameGoesIntoThePathAsOneEncodedSegment) {
  // Names are percent-encoded: blank %20, ? %3F, = %3D, # %23, % %25. A list not per company is
  // POSTed under /api/exporta/. webRest 1 makes a GET under /api/ws/ with the fields in the query,
  // and 0 a POST.
  lista("json a?b=1.php", 60, "FALSE", 0, 0, "CLIA", "Cliente A");
  lista("json c#d.php", 61, "TRUE", 2, 1, "EMPC", "Empresa C");
  lista("json e%.php", 62, "TRUE", 0, 0, "EMPE", "Empresa E");
  peer.script(kLiberados,
              R"({"cliente":["json a?b=1.php"],"empresa":{"json c#d.php":[5],"json e%.php":[5]}})");
  talvo().Execute(false);

  const std::string campos = std::string("hash=") + kHash + "&clienteId=12&empresaId=5&sistema=nivra";
  const auto feitos = alvos();
  for (const std::string& esperado :
       {std::string("POST /api/exporta/json%20a%3Fb%3D1.php"), "GET /api/ws/json%20c%23d.php?" + campos,
        std::string("POST /api/exporta/json%20e%25.php")})
    EXPECT_EQ(std::count(feitos.begin(), feitos.end(), esperado), 1) << esperado;
}

// One case: the webRest value, the path the peer fails and the expected log prefix.
struct FalhaDeEmpresa {
  int webRest;
  const char* caminho;
  const char* texto;
};
// gtest shows a case by its path instead of its raw bytes.
void PrintTo(const FalhaDeEmpresa& caso, std::ostream* out) { *out << caso.caminho; }

class FalhaDeEmpresaNaBusca : public BuscaDaWeb, public ::testing::WithParamInterface<FalhaDeEmpresa> {};

TEST_P(FalhaDeEmpresaNaBusca, AFailedCompanyRequestIsLoggedAndTheNextCompanyFetched) {
  const FalhaDeEmpresa caso = GetParam();
  // Switches json_dependente.php to GET (1) or POST (0). Its path then answers 500.
  executa("update VRH_BASE_TLISTAJSONTALVO set BDTIPOWEBREST = " + std::to_string(caso.webRest) +
          " where BDNOMARQJSON = 'json_dependente.php'");
  peer.script(caso.caminho, zyn::test::ScriptedReply{500, "falhou"});
  EXPECT_TRUE(talvo().Execute(true));

  // Both companies are still asked after the first failure, and only the client list is stored.
  EXPECT_EQ(pedidos(caso.caminho), 2);
  EXPECT_EQ(arquivos(), std::vector<std::string>{"MEDICO_000012"});
  const auto linhasDeErro = erros();
  // Four rows, sorted by origin and then text. The third carries the HTTP status line.
  ASSERT_EQ(linhasDeErro.size(), 4u);
  EXPECT_TRUE(linhasDeErro[0].starts_with("Buscando dados da WEB|Sem dados: ")) << linhasDeErro[0];
  EXPECT_TRUE(
      linhasDeErro[2].starts_with("TClasseTalvo_Social_BuscaDaWEB.Execute json_dependente.php|HTTP/1.1 500"))
      << linhasDeErro[2];
  EXPECT_TRUE(logContem(std::string(caso.texto) + "json_dependente.php. ")) << caso.texto;
  EXPECT_EQ(pedidos(kPrevias), 1);
}

INSTANTIATE_TEST_SUITE_P(
    PorGetEPost, FalhaDeEmpresaNaBusca,
    ::testing::Values(FalhaDeEmpresa{1, kDependentesGet, "Erro ao fazer requisição WEB (get): "},
                      FalhaDeEmpresa{0, kDependentesPost, "Erro ao fazer requisição WEB (post): "}),
    [](const auto& info) { return info.param.webRest == 1 ? std::string("Get") : std::string("Post"); });

TEST_F(BuscaDaWeb, AFailedReleasedListRequestEndsTheRunWithTheAnswersText) {
  // A failed released list raises with the answer's body "x", writes one error row and the closing
  // log line, and skips the previews.
  peer.script(kLiberados, zyn::test::ScriptedReply{500, "x"});
  try {
    talvo().Execute(true);
    FAIL() << "the run should have failed";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Erro ao buscar informações da WEB: x");
  }
  EXPECT_EQ(erros(), std::vector<std::string>{"TClasseTalvo_Social_BuscaDaWEB.Execute|x"});
  EXPECT_TRUE(temLinhaDeLog("Busca de dados da WEB finalizada"));
  EXPECT_EQ(pedidos(kPrevias), 0);
}

// A failed read of the portal's list configuration is the run's failure,
// never "nothing released": the run would answer success having fetched
// nothing and said nothing.
TEST_F(BuscaDaWeb, AListConfigurationThatCannotBeReadFailsTheRun) {
  // Without the configuration table, the run raises with the table's name in the message and
  // stores nothing.
  db.isql("drop table VRH_BASE_TLISTAJSONTALVO;");
  try {
    talvo().Execute(false);
    FAIL() << "the run should have failed";
  } catch (const Exception& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("Erro ao buscar informações da WEB: ")) << e.what();
    EXPECT_NE(std::string_view(e.what()).find("VRH_BASE_TLISTAJSONTALVO"), std::string_view::npos)
        << e.what();
  }
  const auto linhasDeErro = erros();
  ASSERT_EQ(linhasDeErro.size(), 1u);
  EXPECT_TRUE(linhasDeErro[0].starts_with("TClasseTalvo_Social_BuscaDaWEB.Execute|")) << linhasDeErro[0];
  EXPECT_TRUE(arquivos().empty());
  // A list looked up by its name raises as well, rather than leaving the
  // cursor empty (its list would be stored as type 0).
  EXPECT_THROW(talvo().tabelaJSON().BuscaRegistro_JSONName("json_medico.php"), std::exception);
  EXPECT_THROW(talvo().tabelaJSON().BuscaRegistro_Empresas(), std::exception);
}

TEST_F(BuscaDaWeb, AFailingCallbackIsDroppedAndThePreTerminationRequestsAreAskedAtTheEnd) {
  CanalGravado canal;
  canal.falha = true;
  talvo().SetCallBack(rpc::Callback("progresso", &canal));
  // The first call raises and the callback is dropped, so only one call is recorded, under the
  // "(callback)" origin. All three lists are still stored and the previews are asked last.
  EXPECT_TRUE(talvo().Execute(true));
  EXPECT_EQ(canal.chamadas, std::vector<std::string>{R"({"4":"1"})"});
  EXPECT_EQ(erros(),
            std::vector<std::string>{"TClasseTalvo_Social_BuscaDaWEB.Execute (callback)|cliente saiu"});
  EXPECT_EQ(arquivos().size(), 3u);
  EXPECT_EQ(pedidosDaBusca().back().path, kPrevias);
}

TEST_F(BuscaDaWeb, ARunWaitsForTheLockOfAnotherRunAndGivesUpAfterThirtyMinutes) {
  peer.script(kLiberados, "{}");
  // Another holder of the same lock, whose file is ae, the lower-cased lock name and .bin.
  std::optional<util_global::TAcessoExclusivo> outra(base.path());
  ASSERT_TRUE(outra->fTravaManual("buscaDadosTalvoSocialWEB"));
  EXPECT_TRUE(fs::exists(base / "aebuscadadostalvosocialweb.bin"));
  int esperas = 0;
  // The sleep hook frees the other lock on the third wait, so the run goes on after exactly three
  // waits.
  sleeperDoAmbiente.aoDormir = [&] {
    if (++esperas == 3) outra.reset();
  };
  EXPECT_TRUE(talvo().Execute(true));
  EXPECT_EQ(esperas, 3);
  EXPECT_EQ(pedidos(kLiberados), 1);

  outra.emplace(base.path());
  ASSERT_TRUE(outra->fTravaManual("buscaDadosTalvoSocialWEB"));
  // Without the hook the lock never frees. The run waits on the fake clock for between 30 and 31
  // minutes, returns false, logs the failure and asks nothing.
  sleeperDoAmbiente.aoDormir = nullptr;
  const auto antes = clock.steadyNow();
  EXPECT_FALSE(talvo().Execute(true));
  EXPECT_GE(clock.steadyNow() - antes, std::chrono::minutes(30));
  EXPECT_LT(clock.steadyNow() - antes, std::chrono::minutes(31));
  EXPECT_TRUE(logContem("   Erro ao pedir acesso exclusivo: ")) << log.back();
  EXPECT_EQ(pedidos(kLiberados), 1);
}

}  // namespace
}  // namespace zyn::hr_payroll
