/*
 * Exercises TOptionsTalvo against the fixture's recording peer, fake clock and fake sleeper.
 * Execute asks for two credential pairs, a token and a version verdict, in that order. It stores
 * each raw answer and its day in TCACHE_TALVOSOCIAL, so a second object on the same day reads them
 * back without new requests. The later tests each change one input and check the fields, messages
 * and cache rows left behind: an error answer, the clock crossing midnight, a manual version, odd
 * version answers, a forced renewal, a malformed token, a proxy row, a client without CA, and
 * missing tables or dataset.
 */
#include "hr_payroll/portal/options_talvo.h"

#include <gtest/gtest.h>

#include "database/fb/fb.h"
#include "portal_fixture.h"
#include "support/connect_proxy.h"

namespace zyn::hr_payroll {
namespace {

using namespace std::chrono_literals;

class OptionsTalvo : public test::PortalFixture {
 protected:
  // Each call gives a new object with no answers in memory, so whatever a second object knows must
  // come from the cache table.
  TOptionsTalvo opcoes() { return TOptionsTalvo(ambiente(), query.get()); }
};

TEST_F(OptionsTalvo, FirstExecuteAsksCredentialsTokenAndVersionInOrder) {
  roteiroPadrao();
  TOptionsTalvo o = opcoes();
  ASSERT_TRUE(o.Execute()) << o.FMensagemErro();

  // recorded() lists every request in arrival order, so indexes 0 to 3 fix the sequence of
  // credentials, MC credentials, token and version.
  const auto pedidos = peer.recorded();
  ASSERT_EQ(pedidos.size(), 4u);
  EXPECT_EQ(pedidos[0].method, "GET");
  EXPECT_EQ(pedidos[0].target,
            std::string(kCredenciais) + "?hash=Hq2Wm8pLxR4tV6nBc9KsJd3YgE7uA&clienteId=12");
  EXPECT_EQ(pedidos[1].method, "GET");
  EXPECT_EQ(pedidos[1].target,
            std::string(kCredenciaisMC) + "?hash=Lt5Gw2ZcQ8rMh4NvX7pKs1DbF6yJe3Ua&pessoa_id=12");
  // Exactly one pause is counted, 500 ms long; the fake sleeper records it instead of waiting.
  EXPECT_EQ(sleeper.sleeps(), 1);
  EXPECT_EQ(sleeper.slept(), 500ms);
  EXPECT_EQ(pedidos[2].method, "POST");
  EXPECT_EQ(pedidos[2].target, kToken);
  EXPECT_EQ(pedidos[2].header("Content-Type"), "application/json");
  // Both client_id and client_secret carry 12, the same value as clienteId in the query strings
  // and as FPersonalizacao below.
  EXPECT_EQ(pedidos[2].body, R"({"client_id":12,"grant_type":"client_credentials","client_secret":12})");
  EXPECT_EQ(pedidos[3].method, "POST");
  EXPECT_EQ(pedidos[3].target, kVersao);
  EXPECT_EQ(pedidos[3].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(
      pedidos[3].body,
      "hash=Hq2Wm8pLxR4tV6nBc9KsJd3YgE7uA&clienteId=12&json=%5B%7B%22versaoZyn%22%3A%221.18.11.0%22%7D%5D");
  // Every request carries SISTEMAID 52 and a Cli= User-Agent, and none sends Authorization, not
  // even the version request made after the token arrived.
  for (const auto& pedido : pedidos) {
    EXPECT_EQ(pedido.header("SISTEMAID"), "52") << pedido.target;
    EXPECT_TRUE(pedido.header("User-Agent").starts_with("Cli=")) << pedido.target;
    EXPECT_FALSE(pedido.hasHeader("Authorization")) << pedido.target;
  }

  EXPECT_EQ(o.FPersonalizacao(), 12);
  EXPECT_TRUE(o.FBaseOficial());
  EXPECT_EQ(o.FCredenciais().FLogin, "portal");
  // The quote and the accented letters check that the answer's text reaches the fields, and the
  // SQL cache below, unchanged.
  EXPECT_EQ(o.FCredenciais().FPassword, "s'nha");
  EXPECT_EQ(o.FCredenciaisMC().FLogin, "mç");
  EXPECT_EQ(o.FCredenciaisMC().FPassword, "sé");
  ASSERT_NE(o.FToken(), nullptr);
  EXPECT_EQ(o.FToken()->access_token, "t");
  EXPECT_EQ(o.FToken()->expires_in, 3600);
  EXPECT_EQ(o.FToken()->token_type, "Bearer");
  EXPECT_TRUE(o.FVersaoOK());
  EXPECT_EQ(o.FMensagemVersao(), "");

  // The raw answers, kept for the day.
  EXPECT_EQ(valor("select BDCREDENWEB from TCACHE_TALVOSOCIAL"),
            R"({"Data":[{"user_auth":"portal","password_auth":"s'nha"}]})");
  // Each answer is cached as received: the web pair keeps its {"Data":[...]} wrapper, while the MC
  // pair is a bare object.
  EXPECT_EQ(valor("select BDCREDENCOL from TCACHE_TALVOSOCIAL"),
            R"({"user_auth":"mç","password_auth":"sé"})");
  EXPECT_EQ(valor("select BDTOKEN from TCACHE_TALVOSOCIAL"),
            R"({"access_token":"t","expires_in":3600,"token_type":"Bearer"})");
  // Both validity columns hold only the fixture clock's date, so the cache is judged by calendar
  // day.
  EXPECT_EQ(valor("select BDVALIDADECREDEN || ' ' || BDVALIDADETOKEN from TCACHE_TALVOSOCIAL"),
            "2024-03-06 2024-03-06");
  EXPECT_EQ(valor("select BDVERSAOTALVOSOCIAL from TCACHE_TALVOSOCIAL"), "SIM");

  // Another object the same day takes everything from the cache.
  TOptionsTalvo outro = opcoes();
  ASSERT_TRUE(outro.Execute()) << outro.FMensagemErro();
  // The count stays at 4, so the second object made no request at all.
  EXPECT_EQ(peer.recorded().size(), 4u);
  EXPECT_EQ(outro.FCredenciais().FLogin, "portal");
  EXPECT_EQ(outro.FCredenciaisMC().FPassword, "sé");
  EXPECT_EQ(outro.FToken()->access_token, "t");
  EXPECT_TRUE(outro.FVersaoOK());
}

// An answer with Error and no user_auth still lets Execute succeed; only the web pair is emptied
// and the MC pair is filled as usual.
TEST_F(OptionsTalvo, AnAnswerWithoutUserAuthClearsOnlyItsOwnPair) {
  roteiroPadrao();
  peer.script(kCredenciais, R"({"Error":"cliente desconhecido"})");
  TOptionsTalvo o = opcoes();
  ASSERT_TRUE(o.Execute());
  EXPECT_EQ(o.FCredenciais().FLogin, "");
  EXPECT_EQ(o.FCredenciais().FPassword, "");
  EXPECT_EQ(o.FCredenciaisMC().FLogin, "mç");
}

TEST_F(OptionsTalvo, CredentialsAndTokenOfOneDayAreAskedAgainAfterMidnight) {
  roteiroPadrao();
  // 23:50 on the 5th and then 00:10 on the 6th: twenty minutes apart, but on different days.
  clock.set(makeDateTime(2024, 3, 5, 23, 50));
  ASSERT_TRUE(opcoes().Execute());
  clock.set(makeDateTime(2024, 3, 6, 0, 10));
  ASSERT_TRUE(opcoes().Execute());
  // Credentials and token are asked again because the date changed, not because any time span ran
  // out.
  EXPECT_EQ(pedidos(kCredenciais), 2);
  EXPECT_EQ(pedidos(kCredenciaisMC), 2);
  EXPECT_EQ(pedidos(kToken), 2);
  EXPECT_EQ(pedidos(kVersao), 1);  // accepted until 23:50 of the 6th
}

TEST_F(OptionsTalvo, AManualVersionIsJudgedWithoutAskingThePortal) {
  roteiroPadrao();
  const struct {
    const char* versao;
    bool ok, erro;
  } casos[] = {{"1.18.11.0", true, false}, {"ERRO", false, true}, {"x", false, false}};
  TOptionsTalvo o = opcoes();
  for (const auto& caso : casos) {
    // The configuration is INI text with CRLF endings. One object serves all three cases, so each
    // Execute reads the configuration again.
    configuracao(std::string("[TALVOSOCIAL]\r\nVersao_Manual=") + caso.versao + "\r\n");
    EXPECT_TRUE(o.Execute()) << caso.versao;
    EXPECT_EQ(o.FVersaoOK(), caso.ok) << caso.versao;
    EXPECT_EQ(o.FErro(), caso.erro) << caso.versao;
    EXPECT_EQ(o.FMensagemVersao(), "Versão informada manualmente");
  }
  // No case asked the portal for the version.
  EXPECT_EQ(pedidos(kVersao), 0);
}

TEST_F(OptionsTalvo, TheVersionAnswerIsJudgedByItsFirstThreeLetters) {
  roteiroPadrao();
  const struct {
    const char* resposta;
    bool ok;
    const char* mensagem;
  } casos[] = {
      {"", false, ""}, {"sim", true, ""}, {"<html>", false, TOptionsTalvo::kMensagemInstabilidade.data()}};
  TOptionsTalvo o = opcoes();
  for (const auto& caso : casos) {
    peer.script(kVersao, caso.resposta);
    // 25 hours moves past the cached verdict, so each case asks the portal again.
    clock.advance(25h);
    EXPECT_TRUE(o.Execute()) << caso.resposta;
    EXPECT_EQ(o.FVersaoOK(), caso.ok) << caso.resposta;
    EXPECT_EQ(o.FMensagemVersao(), caso.mensagem) << caso.resposta;
  }
  EXPECT_EQ(pedidos(kVersao), 3);
  // The refusal message is cached as well as shown.
  EXPECT_EQ(valor("select BDMENSAGEMWEB from TCACHE_TALVOSOCIAL"), TOptionsTalvo::kMensagemInstabilidade);

  // A refused version is asked again a minute later, not before.
  clock.advance(59s);
  EXPECT_TRUE(o.Execute());
  EXPECT_EQ(pedidos(kVersao), 3);
  EXPECT_EQ(o.FMensagemVersao(), TOptionsTalvo::kMensagemInstabilidade);
  // With 61 s gone in all, the one-minute wait has passed, so the next Execute asks again and
  // accepts the new "SIM".
  clock.advance(2s);
  peer.script(kVersao, "SIM");
  EXPECT_TRUE(o.Execute());
  EXPECT_EQ(pedidos(kVersao), 4);
  EXPECT_TRUE(o.FVersaoOK());
}

TEST_F(OptionsTalvo, RenovaTokenAsksTheServiceDespiteAValidCachedToken) {
  roteiroPadrao();
  TOptionsTalvo o = opcoes();
  ASSERT_TRUE(o.Execute());
  peer.script(kToken, R"({"access_token":"novo","expires_in":60,"token_type":"Bearer"})");
  // The second token request happens although the cached one from Execute is still valid.
  o.RenovaToken();
  EXPECT_EQ(pedidos(kToken), 2);
  EXPECT_EQ(o.FToken()->access_token, "novo");
  // A 60-second token that has just arrived is not yet expired; the cache row is overwritten with
  // it.
  EXPECT_FALSE(o.FExpirouToken());
  EXPECT_EQ(valor("select BDTOKEN from TCACHE_TALVOSOCIAL"),
            R"({"access_token":"novo","expires_in":60,"token_type":"Bearer"})");
}

TEST_F(OptionsTalvo, AnAnswerThatIsNoTokenIsNotCachedAndIsAskedAgain) {
  roteiroPadrao();
  peer.script(kToken, "oops");
  TOptionsTalvo o = opcoes();
  // Text that is not JSON makes Execute return false with a message, and it leaves the token null
  // and the cache column empty.
  EXPECT_FALSE(o.Execute());
  EXPECT_EQ(o.FMensagemErro(), "Não foi possível retornar token de segurança");
  EXPECT_EQ(o.FToken(), nullptr);
  EXPECT_EQ(valor("select BDTOKEN from TCACHE_TALVOSOCIAL"), "");

  peer.script(kToken, R"({"access_token":"t","expires_in":3600,"token_type":"Bearer"})");
  TOptionsTalvo outro = opcoes();
  EXPECT_TRUE(outro.Execute()) << outro.FMensagemErro();
  // Nothing was cached, so the next object asked for the token again, making two requests.
  EXPECT_EQ(pedidos(kToken), 2);

  // JSON without a token's members: the JSON error reaches the caller, and
  // the token of the cache stays.
  peer.script(kToken, R"({"access_token":"x"})");
  // Partial JSON throws from RenovaToken rather than returning; the request was still made, making
  // three.
  EXPECT_THROW(outro.RenovaToken(), EJSONException);
  EXPECT_EQ(pedidos(kToken), 3);
  EXPECT_EQ(valor("select BDTOKEN from TCACHE_TALVOSOCIAL"),
            R"({"access_token":"t","expires_in":3600,"token_type":"Bearer"})");
}

TEST_F(OptionsTalvo, RequestsPassTheProxyOfTPROXYWithItsBlanksRemoved) {
  roteiroPadrao();
  zyn::test::ConnectProxy proxy("usuario-proxy:senha-proxy");
  // The host is stored with a blank on each side.
  executa(
      "insert into TPROXY (BDUSAPROXY, BDHOST, BDPORTA, BDUSERNAME, BDPASSWORD) values ('TRUE', ' 127.0.0.1 "
      "', " +
      std::to_string(proxy.port()) + ", 'usuario-proxy', 'senha-proxy')");
  TOptionsTalvo o = opcoes();
  ASSERT_TRUE(o.Execute()) << o.FMensagemErro();
  // FProxy keeps the stored blanks, but the CONNECT line below uses the trimmed host, so trimming
  // happens when the proxy is used.
  EXPECT_EQ(o.FProxy().FServer, " 127.0.0.1 ");
  EXPECT_EQ(peer.recorded().size(), 4u);
  // The tunnel is opened to the peer's port, and all four requests still reach the peer.
  EXPECT_TRUE(proxy.lastRequest().starts_with("CONNECT 127.0.0.1:" + std::to_string(peer.server().port())))
      << proxy.lastRequest();
}

TEST_F(OptionsTalvo, APeerCertificateOfAnUnknownAuthorityFailsBeforeAnyRequest) {
  roteiroPadrao();
  // A client built with default options has no CA for the test server's certificate; it replaces
  // the environment's client.
  CurlHttpClient semCa{HttpClientOptions{}};
  httpDoAmbiente = &semCa;
  TOptionsTalvo o = opcoes();
  EXPECT_FALSE(o.Execute());
  // The message has the proxy-setup prefix plus some detail, and no request reached the peer.
  EXPECT_TRUE(o.FMensagemErro().starts_with("Erro ao criar/configurar proxy em conexão HTTP: "))
      << o.FMensagemErro();
  EXPECT_GT(o.FMensagemErro().size(), std::string("Erro ao criar/configurar proxy em conexão HTTP: ").size());
  EXPECT_EQ(peer.recorded().size(), 0u);
}

TEST_F(OptionsTalvo, FailedReadsTakeTheirOwnRoutes) {
  roteiroPadrao();
  // Without the cache table, Execute throws EDatabaseError naming the table instead of returning
  // false, and no request reaches the server.
  executa("drop table TCACHE_TALVOSOCIAL");
  try {
    opcoes().Execute();
    ADD_FAILURE() << "a missing cache table must raise";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("TCACHE_TALVOSOCIAL"), std::string::npos) << e.what();
  }
  EXPECT_EQ(peer.server().requests(), 0);

  // A missing TPROXY, by contrast, comes back as false with the personalization-query prefix and
  // the table name.
  executa("drop table TPROXY");
  TOptionsTalvo o = opcoes();
  EXPECT_FALSE(o.Execute());
  EXPECT_TRUE(o.FMensagemErro().starts_with("Erro ao executar SQL de busca da personalizacao: "))
      << o.FMensagemErro();
  EXPECT_NE(o.FMensagemErro().find("TPROXY"), std::string::npos) << o.FMensagemErro();

  // A null dataset is refused with a message rather than a throw.
  TOptionsTalvo semDataset(ambiente(), nullptr);
  EXPECT_FALSE(semDataset.Execute());
  EXPECT_EQ(semDataset.FMensagemErro(),
            "Não foi informado um TSQLDataSet para o objeto TBindindControlesTalvo");
}

}  // namespace
}  // namespace zyn::hr_payroll
