// TRHMetodos' HR web-portal services over the protocol: the download run
// with the client's progress callback, and the portal's state with its
// process-wide cache, against a PortalPeer.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "busca_da_web_fixture.h"
#include "common/text/text.h"
#include "servidor_rh_fixture.h"
#include "support/free_port.h"
#include "support/json_args.h"

namespace zyn::hr_payroll::test {
namespace {

using namespace std::chrono_literals;

// Request paths the PortalPeer is scripted on. pedidos() counts recorded requests whose path
// equals one of these exactly.
constexpr const char* kCredenciais = "/api/exporta/json_http_credencial.php";
constexpr const char* kCredenciaisMC = "/zynweb/web-service/retorna-credencial/index";
constexpr const char* kToken = "/report/ws/token/access";
constexpr const char* kVersao = "/api/ws/compara_versao.php";

using zyn::test::s;

// The portal's services answering, the version verdict as given.
void roteiro(zyn::test::PortalPeer& peer, const std::string& versao) {
  // Each call scripts all four replies. The version reply is passed raw, so a body that is neither
  // SIM nor NAO can be served. The state-question loop calls this again for each case and expects
  // the portal to see the new verdict.
  peer.script(kCredenciais, R"({"Data":[{"user_auth":"portal","password_auth":"senha"}]})");
  peer.script(kCredenciaisMC, R"({"user_auth":"m","password_auth":"s"})");
  peer.script(kToken, R"({"access_token":"t","expires_in":3600,"token_type":"Bearer"})");
  peer.script(kVersao, versao);
}

class RhPortal : public ServidorRhFixture {
 protected:
  void roteiro(const std::string& versao) { test::roteiro(peer, versao); }
  // The method's answer is the last element of the reply, read as a boolean.
  bool pergunta(rpc::RpcClient& c, std::string_view metodo) { return rh(c, metodo).back().asBool(); }
};

// Session a's call fetches the verdict. Session b asks 2 minutes later and gets it from the
// process-wide cache, so there is still one request. After 361 more minutes the verdict is 363
// minutes old, past six hours (360), so b's call asks again.
TEST_F(RhPortal, TheVersionVerdictIsCachedForSixHoursAcrossSessions) {
  roteiro("NAO");
  auto a = connect(), b = connect();
  EXPECT_FALSE(pergunta(*a, "TalvoSocialVersaoAtual"));
  relogio.avanca(2min);
  EXPECT_FALSE(pergunta(*b, "TalvoSocialVersaoAtual"));
  EXPECT_EQ(pedidos(kVersao), 1);
  relogio.avanca(361min);
  EXPECT_FALSE(pergunta(*b, "TalvoSocialVersaoAtual"));
  EXPECT_EQ(pedidos(kVersao), 2);
}

// Only SIM is an accepted version. A reply that is neither SIM nor NAO is also refused, but it
// gives the instability message, while SIM and NAO give an empty one.
TEST_F(RhPortal, TheStateQuestionsAnswerTheVerdictAndTheMessage) {
  roteiro("SIM");
  auto c = connect();
  EXPECT_TRUE(pergunta(*c, "TalvoSocialVersaoAtual"));
  EXPECT_FALSE(pergunta(*c, "TalvoSociaEstaInativo"));
  struct Caso {
    const char* resposta;
    bool aceita;
    const char* mensagem;
  };
  for (const Caso& caso :
       {Caso{"SIM", true, ""}, Caso{"NAO", false, ""},
        Caso{"<html>", false, "Servidor WEB está passando por instabilidades. Aguarde alguns minutos!"}}) {
    SCOPED_TRACE(caso.resposta);
    roteiro(caso.resposta);
    relogio.avanca(25h);  // past the verdict the portal options keep in their table
    EXPECT_EQ(pergunta(*c, "GetVersaoTalvoSocialAtual"), caso.aceita);
    EXPECT_FALSE(pergunta(*c, "GetErroAcessoTalvoSocial"));
    EXPECT_EQ(rh(*c, "GetMensagemVersaoTalvoSocialAtual").back().text(), caso.mensagem);
  }
  // The first question asks once, and TalvoSociaEstaInativo adds no request. Each case adds one
  // after its 25-hour jump: 1 + 3 = 4.
  EXPECT_EQ(pedidos(kVersao), 4);
}

TEST_F(RhPortal, AnUnreachablePortalIsNoAcceptedVersionAndInactive) {
  // The address is loopback on a port from freeLoopbackPort, so connecting to it fails. zyn.env is
  // rewritten with it before the session connects.
  const std::string fechado = "https://127.0.0.1:" + std::to_string(zyn::test::freeLoopbackPort());
  std::ofstream(inst.pasta() / "zyn.env", std::ios::binary) << replaceAll(peer.zynEnv(), peer.url(), fechado);
  auto c = connect();
  EXPECT_FALSE(pergunta(*c, "TalvoSocialVersaoAtual"));
  EXPECT_TRUE(pergunta(*c, "TalvoSociaEstaInativo"));
  EXPECT_TRUE(pergunta(*c, "GetErroAcessoTalvoSocial"));
}

// With TCACHE_TALVOSOCIAL gone, the version question answers false without the portal being asked
// at all. The inactive question fails with an error that names the table.
TEST_F(RhPortal, AMissingCacheTableIsNoAcceptedVersionAndTheInactiveQuestionFails) {
  roteiro("SIM");
  inst.executar("drop table TCACHE_TALVOSOCIAL");
  auto c = connect();
  EXPECT_FALSE(pergunta(*c, "TalvoSocialVersaoAtual"));
  EXPECT_NE(erro(*c, "TalvoSociaEstaInativo").find("TCACHE_TALVOSOCIAL"), std::string::npos);
  // Not cached: the next call asks again and fails again.
  EXPECT_NE(erro(*c, "TalvoSociaEstaInativo"), "<no error>");
  EXPECT_EQ(pedidos(kVersao), 0);
}

// The portal's exchanges run outside the global key-allocation section:
// while one session waits for the portal, another gets its key.
TEST_F(RhPortal, AKeyServiceAnswersWhileAPortalRequestWaits) {
  roteiro("SIM");
  // holdReplies keeps the peer from answering. waitForHeld(1) returns once session a's portal
  // request is held, so a is inside the portal exchange when b asks for a key.
  peer.server().holdReplies();
  auto a = connect(), b = connect();
  auto versao = std::async(std::launch::async, [&] { return pergunta(*a, "GetVersaoTalvoSocialAtual"); });
  ASSERT_TRUE(peer.server().waitForHeld(1));
  const auto chave = b->call("TZYNMetodos", "GetChaveProcesso",
                             {JsonValue::number(int64_t{0}), JsonValue::number(int64_t{5})});
  // A zero-timeout check that the portal reply is still held, showing that the key came back while
  // a was still waiting.
  EXPECT_TRUE(peer.server().waitForHeld(1, 0ms)) << "answered only after the portal's reply was released";
  EXPECT_EQ(chave.back().toJson(), "1");
  peer.server().releaseReplies();
  EXPECT_TRUE(versao.get());
}

// Many sessions at once ask the three portal-state questions, whose
// datasets stand on the global section's connection, while others take
// keys in the section: the datasets are made and freed inside it, so no
// change of the connection's query list meets another session's commit.
// scripts/test --sanitize thread runs this suite.
using RhPortalConcorrencia = RhPortal;

// Three portal sessions and three key sessions each make four rounds, so 3 × 4 = 12 keys are
// expected, all distinct.
TEST_F(RhPortalConcorrencia, PortalStateAndKeysFromManySessionsAtOnce) {
  roteiro("SIM");
  constexpr int kPortal = 3, kChaves = 3, kVoltas = 4;
  std::vector<std::unique_ptr<rpc::RpcClient>> clientes;
  // Every client connects before any thread starts, so the threads only read the clientes vector.
  for (int i = 0; i < kPortal + kChaves; ++i) clientes.push_back(connect());
  std::mutex m;
  std::vector<std::string> chaves, falhas;
  std::vector<std::thread> sessoes;
  for (int i = 0; i < kPortal + kChaves; ++i) {
    sessoes.emplace_back([&, i] {
      rpc::RpcClient& c = *clientes[static_cast<size_t>(i)];
      for (int volta = 0; volta < kVoltas; ++volta) {
        try {
          if (i < kPortal) {
            // A wrong answer is thrown so that it lands in falhas next to remote errors, under the
            // same mutex as the keys.
            if (!pergunta(c, "GetVersaoTalvoSocialAtual")) throw std::runtime_error("versão recusada");
            if (pergunta(c, "GetErroAcessoTalvoSocial")) throw std::runtime_error("erro de acesso");
            rh(c, "GetMensagemVersaoTalvoSocialAtual");
          } else {
            const auto chave = c.call("TZYNMetodos", "GetChaveProcesso",
                                      {JsonValue::number(int64_t{0}), JsonValue::number(int64_t{5})});
            std::lock_guard lock(m);
            chaves.push_back(chave.back().toJson());
          }
        } catch (const std::exception& e) {
          std::lock_guard lock(m);
          falhas.emplace_back(e.what());
        }
      }
    });
  }
  for (auto& t : sessoes) t.join();
  // The streamed message is evaluated only when the expectation fails, so front() is reached only
  // on a non-empty list.
  EXPECT_TRUE(falhas.empty()) << falhas.front();
  // Sorting puts equal keys side by side, so adjacent_find finds any duplicate.
  std::sort(chaves.begin(), chaves.end());
  EXPECT_EQ(chaves.size(), static_cast<size_t>(kChaves * kVoltas));
  EXPECT_EQ(std::adjacent_find(chaves.begin(), chaves.end()), chaves.end()) << "a key handed out twice";
}

class RhBusca : public ServidorRhFixture {
 protected:
  RhBusca() {
    // busca::prepara gets the fixture's SQL runner and the peer. The integration-status service
    // answers OK, and the portal scripts give an accepted version.
    busca::prepara([this](const std::string& sql) { inst.executar(sql); }, peer);
    peer.script("/api/ws/setAguardandoIntegracao.php", "OK");
    roteiro(peer, "SIM");
  }
  std::vector<std::string> arquivos() {
    return linhas("select BDNOMEARQ from VRH_TALVO_TARQUIVO order by BDCODARQ");
  }
  std::vector<std::string> erros() {
    return linhas("select BDORIGEM from TLOG_ERRO_TALVO order by BDORIGEM");
  }
  // Calls the run through the HTTP route with basic auth. The body is the JSON parameter array:
  // the callback name, then an empty second argument.
  rpc::test::HttpReply porHttp(const std::string& callback) {
    return curl({"-u", std::string(rpc::test::kUser) + ":" + rpc::test::kKey, "-X", "POST", "--data-binary",
                 "[\"" + callback + "\",\"\"]", url("TRHMetodos/ExecuteBaixarTalvoCB")});
  }
};

TEST_F(RhBusca, ARunOverTcpReportsItsProgressToTheClientsCallback) {
  auto c = connect();
  std::vector<std::string> progresso;
  // The run gets the callback name "progresso" and "1,2". The handler answers true to each call,
  // three progress calls arrive, and three file rows are written.
  const auto r = rh(*c, "ExecuteBaixarTalvoCB", {s("progresso"), s("1,2")},
                    [&](const std::string& nome, const JsonValue& arg) {
                      EXPECT_EQ(nome, "progresso");
                      progresso.push_back(arg.toJson());
                      return JsonValue::boolean(true);
                    });
  EXPECT_EQ(r.back().text(), "");
  EXPECT_EQ(progresso, (std::vector<std::string>{R"({"4":"1"})", R"({"4":"2"})", R"({"4":"3"})"}));
  EXPECT_EQ(arquivos(),
            (std::vector<std::string>{"MEDICO_000012", "DEPENDENTE_000012_5_51", "DEPENDENTE_000012_7_7"}));
  EXPECT_EQ(pedidos(busca::kPrevias), 0);  // a client follows the run
  EXPECT_TRUE(erros().empty());
}

// A callback named "cb" logs one error under the origin shown and makes one pre-termination
// request, yet the three files are still written. A second run with an empty name logs nothing and
// asks again, for 2 requests in all.
TEST_F(RhBusca, OverHttpANamedCallbackFailsOnceAndThePreTerminationRequestsAreAsked) {
  const auto r = porHttp("cb");
  EXPECT_EQ(r.body, R"({"result":[""]})");
  EXPECT_EQ(erros(), std::vector<std::string>{"TClasseTalvo_Social_BuscaDaWEB.Execute (callback)"});
  EXPECT_EQ(pedidos(busca::kPrevias), 1);
  EXPECT_EQ(arquivos().size(), 3u);

  inst.executar("delete from TLOG_ERRO_TALVO");
  EXPECT_EQ(porHttp("").body, R"({"result":[""]})");
  EXPECT_TRUE(erros().empty());
  EXPECT_EQ(pedidos(busca::kPrevias), 2);
}

TEST_F(RhBusca, AFailedRunReachesTheClient) {
  // The released-list request answers HTTP 500, and the run's error reaches the client behind the
  // download message prefix.
  peer.script(busca::kLiberados, zyn::test::ScriptedReply{500, "fora do ar"});
  auto c = connect();
  EXPECT_EQ(erro(*c, "ExecuteBaixarTalvoCB", {s(""), s("")}),
            "Erro ao buscar informações da WEB: fora do ar");
}

}  // namespace
}  // namespace zyn::hr_payroll::test
