// The connection's set-up: the update-manager connection from the settings
// file, and the way through an HTTP CONNECT proxy.

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "proxy_fixture.h"
#include "support/connect_proxy.h"

namespace zyn::proxies::test {
namespace {

using ConnectionTest = ProxyFixture;

// The first connection comes from defaults alone; the second reads its port from [GERENCIADOR]
// and, given the test credentials, opens and carries a real call (20 + 22 = 42).
TEST_F(ConnectionTest, TheUpdateManagerConnectionComesClosedWithItsSettings) {
  InstallationLayout layout(dir_ / "servidor");
  FakeSleeper sleeper;
  {
    // The braces end this config and connection before the settings file is written, so the second
    // ServerConfig is the one that reads it.
    ServerConfig config(layout, sleeper);  // no ServidorZYN.ini: the default port
    auto connection = CriarConexaoGerenciador(config);
    const DataSnapParams& p = connection->params();
    EXPECT_EQ(p.connectionName, "DataSnapCONNECTION");
    EXPECT_EQ(p.driverName, "DataSnap");
    EXPECT_EQ(p.hostName, "127.0.0.1");
    EXPECT_EQ(p.port, 57076);
    EXPECT_EQ(p.connectTimeout, std::chrono::milliseconds(5000));
    EXPECT_FALSE(connection->connected());
  }

  // start() comes first because the file's PORT value is server_->tcpPort().
  start();
  dir_.write("servidor/ServidorZYN.ini",
             "[GERENCIADOR]\r\nPORT=" + std::to_string(server_->tcpPort()) + "\r\n");
  ServerConfig config(layout, sleeper);
  auto connection = CriarConexaoGerenciador(config);
  EXPECT_EQ(connection->params().port, server_->tcpPort());
  connection->params().dsAuthenticationUser = rpc::test::kUser;
  connection->params().dsAuthenticationPassword = rpc::test::kKey;
  connection->open();
  TEchoClient proxy(connection.get());
  EXPECT_EQ(proxy.Soma(20, 22), 42);
}

using zyn::test::ConnectProxy;

TEST_F(ConnectionTest, ThroughAnHttpProxyWithBasicCredentials) {
  start();
  ConnectProxy proxy("usuario-proxy:senha-proxy");
  DataSnapParams p = params();
  p.dsProxyHost = "127.0.0.1";
  p.dsProxyPort = proxy.port();
  p.dsProxyUsername = "usuario-proxy";
  p.dsProxyPassword = "senha-proxy";
  DataSnapConnection connection(p);
  connection.open();
  TEchoClient echo(&connection);
  int32_t resto = 0;
  EXPECT_EQ(echo.Divide(17, 5, resto), 3);
  EXPECT_EQ(resto, 2);
  const std::string authority = "127.0.0.1:" + std::to_string(server_->tcpPort());
  EXPECT_TRUE(
      proxy.lastRequest().starts_with("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n"))
      << proxy.lastRequest();
}

// With the wrong password, the proxy's refusal surfaces as EIdHttpProxyError whose message is the
// status line alone, and the connection stays closed.
TEST_F(ConnectionTest, AProxyThatRefusesTheTunnelGivesItsStatusLine) {
  start();
  ConnectProxy proxy("usuario-proxy:senha-proxy");
  DataSnapParams p = params();
  p.dsProxyHost = "127.0.0.1";
  p.dsProxyPort = proxy.port();
  p.dsProxyUsername = "usuario-proxy";
  p.dsProxyPassword = "senha-errada";
  DataSnapConnection connection(p);
  try {
    connection.open();
    FAIL() << "opened";
  } catch (const rpc::EIdHttpProxyError& e) {
    EXPECT_STREQ(e.what(), "HTTP/1.1 407 Proxy Authentication Required");
  }
  EXPECT_FALSE(connection.connected());
}

// No server is started: each of 0, -5 and 65536 lies outside 1..65535 and must make open() raise
// EIdSocketError with code 10049.
TEST_F(ConnectionTest, APortOutsideTheTcpRangeIsRefusedBeforeConnecting) {
  for (int32_t port : {0, -5, 65536}) {
    DataSnapConnection connection;
    connection.params().hostName = "127.0.0.1";
    connection.params().port = port;
    try {
      connection.open();
      FAIL() << port;
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.code(), 10049) << port;
    }
  }
}

}  // namespace
}  // namespace zyn::proxies::test
