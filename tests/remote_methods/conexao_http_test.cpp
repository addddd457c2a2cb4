// The proxy-aware client factory against a real database and a loopback
// HTTPS peer: the proxy row marked in use sends the request through a
// CONNECT proxy with its credentials, SISTEMAID goes with every request, and
// a peer whose authority is not trusted sees nothing.

#include "remote_methods/conexao_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/text/hashes.h"
#include "database/sql_connection.h"
#include "support/connect_proxy.h"
#include "support/loopback_server.h"
#include "support/test_database.h"

namespace zyn {
namespace {

using ::testing::HasSubstr;
using zyn::test::ConnectProxy;
using zyn::test::LoopbackServer;
using zyn::test::TestPki;

class ConexaoHttpTest : public ::testing::Test {
 protected:
  // pki_ is shared by the whole suite and is made before any fixture exists, since each fixture's
  // peer is built from its server certificate and key.
  static void SetUpTestSuite() { pki_.make(); }
  static void TearDownTestSuite() { pki_.drop(); }

  ConexaoHttpTest() {
    conexao.Params().database = db.connectionString();
    conexao.Params().userName = "SYSDBA";
    conexao.Open();
    // The reply is scripted before start, so the first request already finds its answer.
    peer.script("/v1/x", {200, "ok"});
    peer.start();
  }

  // Trusts only the test CA's file, which the loopback peer's certificate chains to.
  HttpClientOptions confiaNaCaDoTeste() const {
    HttpClientOptions o;
    o.caFile = pki_->caFile;
    return o;
  }

  static inline zyn::test::SuitePki pki_;
  zyn::test::TestDatabase db;
  TSQLConnectionZYN conexao;
  LoopbackServer peer{pki_->serverCert, pki_->serverKey};
};

TEST_F(ConexaoHttpTest, TheProxyRowInUseCarriesTheRequestWithItsCredentialsAndSistemaId) {
  // The proxy accepts only these credentials. The password contains a space.
  ConnectProxy proxy("usuario-proxy:senha proxy");
  conexao.ExecuteDirect(
      "insert into TPROXY (BDUSAPROXY, BDHOST, BDPORTA, BDUSERNAME, BDPASSWORD) values "
      "('true', ' 127.0. 0.1 ', " +
      std::to_string(proxy.port()) + ", 'usuario-proxy', 'senha proxy')");
  CurlHttpClient transporte(confiaNaCaDoTeste());

  auto http = CriaConexaoHTTP(transporte, true, conexao);
  EXPECT_EQ(http->ProxyParams.Host, "127.0.0.1");
  // The peer's name travels inside the CONNECT request to the proxy, and the TLS session reaches
  // the peer through the proxy's tunnel.
  EXPECT_EQ(http->Get("https://cobrancas.api.localhost:" + std::to_string(peer.port()) + "/v1/x"), "ok");

  EXPECT_THAT(proxy.lastRequest(),
              HasSubstr("CONNECT cobrancas.api.localhost:" + std::to_string(peer.port())));
  // Basic credentials are the base64 of user:password, with the space kept.
  EXPECT_THAT(proxy.lastRequest(),
              HasSubstr("Proxy-Authorization: Basic " + base64Encode("usuario-proxy:senha proxy")));
  const auto pedidos = peer.recorded();
  ASSERT_EQ(pedidos.size(), 1u);
  const auto& pedido = pedidos[0];
  // The factory adds SISTEMAID to every request without the caller setting it.
  EXPECT_EQ(pedido.header("SISTEMAID"), "52");
  EXPECT_EQ(pedido.version, "HTTP/1.1");
  EXPECT_EQ(pedido.header("Host"), "cobrancas.api.localhost:" + std::to_string(peer.port()));
}

TEST_F(ConexaoHttpTest, WithoutAProxyRowInUseTheRequestGoesStraightAndKeepsItsSettings) {
  // BDUSAPROXY set to 'FALSE' means the row is not in use, so no proxy host is set.
  conexao.ExecuteDirect("insert into TPROXY (BDUSAPROXY, BDHOST, BDPORTA) values ('FALSE', '127.0.0.1', 1)");
  CurlHttpClient transporte(confiaNaCaDoTeste());

  auto http = CriaConexaoHTTP(transporte, true, conexao);
  EXPECT_TRUE(http->ProxyParams.Host.empty());
  // A header set once is sent again on the second request.
  http->setCustomHeader("Authorization", "Bearer tok");
  http->Get(peer.url() + "/v1/x");
  http->Get(peer.url() + "/v1/x");
  EXPECT_EQ(http->ResponseCode(), 200);

  ASSERT_EQ(peer.recorded().size(), 2u);
  for (const auto& pedido : peer.recorded()) {
    EXPECT_EQ(pedido.header("Authorization"), "Bearer tok");
    EXPECT_EQ(pedido.header("SISTEMAID"), "52");
  }
}

TEST_F(ConexaoHttpTest, APeerOfAnAuthorityNotConfiguredSeesNoRequest) {
  // The test CA is not in the system store, so the TLS handshake fails before any request line
  // reaches the peer.
  CurlHttpClient transporte;  // the system's store only

  auto http = CriaConexaoHTTP(transporte, true, conexao);
  EXPECT_THROW(http->Get(peer.url() + "/v1/x"), EIdOSSLConnectError);
  EXPECT_EQ(peer.requests(), 0);
}

TEST_F(ConexaoHttpTest, AnErrorStatusRaisesWithTheReplyBody) {
  peer.script("/v1/x", {401, "negado"});
  CurlHttpClient transporte(confiaNaCaDoTeste());

  auto http = CriaConexaoHTTP(transporte, true, conexao);
  // A 401 reply raises EIdHTTPProtocolException carrying the reply body. ResponseCode still
  // reports the status afterwards.
  try {
    http->Get(peer.url() + "/v1/x");
    FAIL() << "no exception";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorMessage(), "negado");
  }
  EXPECT_EQ(http->ResponseCode(), 401);
}

}  // namespace
}  // namespace zyn
