// Proxies over a real connection to the test server on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "proxy_fixture.h"
#include "support/free_port.h"

namespace zyn::proxies::test {
namespace {

using ProxyTest = ProxyFixture;

TEST_F(ProxyTest, OutParametersAndResultsComeBackByOrdinal) {
  TEchoClient proxy(&open());
  int32_t resto = -1;
  // 17 / 5 gives 3 as the result and 2 as resto.
  EXPECT_EQ(proxy.Divide(17, 5, resto), 3);
  EXPECT_EQ(resto, 2);

  int32_t valor = 9;
  std::string texto = "antigo";
  // 9 becomes 10. The old text is cleared before the call, so "10" replaces it instead of being
  // appended.
  proxy.Incrementa(valor, texto);
  EXPECT_EQ(valor, 10);
  EXPECT_EQ(texto, "10");
}

TEST_F(ProxyTest, EveryValueKindRoundTrips) {
  TEchoClient proxy(&open());
  EXPECT_EQ(proxy.Soma(2, 3), 5);
  EXPECT_EQ(proxy.Eco("Ação, \"aspas\" e \\ barra"), "Ação, \"aspas\" e \\ barra");
  // Beyond a double's 53 bits: travels as exact text.
  EXPECT_EQ(proxy.Dobro(4503599627370497), 9007199254740994);
  EXPECT_FALSE(proxy.Negar(true));
  // 12345 + (-1) gives 12344 units.
  EXPECT_EQ(proxy.SomaMoeda(Money::fromUnits(12345), Money::fromUnits(-1)).units(), 12344);
  // 2024 is a leap year, so the day after 28 February is the 29th, with the time and milliseconds
  // kept.
  EXPECT_EQ(proxy.ProximoDia(makeDateTime(2024, 2, 28, 23, 59, 58, 123)),
            makeDateTime(2024, 2, 29, 23, 59, 58, 123));
}

// DescribeMethod is counted on the server, once for each proxy and method pair.
TEST_F(ProxyTest, EachMethodIsPreparedOncePerProxy) {
  DataSnapConnection& connection = open();
  TEchoClient proxy(&connection);
  EXPECT_EQ(calls("DescribeMethod"), 0) << "creating a proxy sends nothing";

  EXPECT_EQ(proxy.Soma(2, 3), 5);
  EXPECT_EQ(proxy.Soma(4, 5), 9);
  EXPECT_EQ(calls("DescribeMethod"), 1) << "the second call reuses the prepared command";

  int32_t resto = 0;
  proxy.Divide(7, 2, resto);
  proxy.Divide(9, 2, resto);
  EXPECT_EQ(calls("DescribeMethod"), 2) << "one preparation per method";

  TEchoClient other(&connection);
  other.Soma(1, 1);
  EXPECT_EQ(calls("DescribeMethod"), 3) << "and per proxy object";
}

TEST_F(ProxyTest, ServerErrorsReachTheCallerAndTheProxyStaysUsable) {
  TEchoClient proxy(&open());
  try {
    proxy.Falha("Carregando tabelas temporárias.");
    FAIL() << "no error";
  } catch (const rpc::RemoteException& e) {
    // The server's exception class name and message reach the caller unchanged.
    EXPECT_EQ(e.className(), "EExceptionTratadaInformativa_ZYN");
    EXPECT_STREQ(e.what(), "Carregando tabelas temporárias.");
  }
  EXPECT_EQ(proxy.Soma(1, 2), 3);
}

TEST_F(ProxyTest, AMethodTheServerLacksFailsAtPreparationEveryTime) {
  TEchoClient proxy(&open());
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      proxy.Ausente();
      FAIL() << "no error";
    } catch (const rpc::RemoteException& e) {
      EXPECT_EQ(e.className(), "EMethodNotFound");
    }
    // A failed preparation keeps no half-made command: the next call asks again.
    EXPECT_EQ(calls("DescribeMethod"), attempt);
  }
}

// Traces the use counts. After the first call, the caller and the command hold the answer (2). The
// second call leaves the caller alone (1). kept, two and the command give 3, and freeing the proxy
// leaves kept alone.
TEST_F(ProxyTest, JsonAnswersFollowTheInstanceOwnerFlag) {
  DataSnapConnection& connection = open();
  zyn::JsonValue first = zyn::JsonValue::object();
  first.add("n", zyn::JsonValue::number(int64_t{1}));
  zyn::JsonValue second = zyn::JsonValue::object();
  second.add("n", zyn::JsonValue::number(int64_t{2}));

  JsonResult kept;
  {
    TEchoClient proxy(&connection);  // the instance-owner flag by default
    ASSERT_TRUE(proxy.instanceOwner());
    JsonResult one = proxy.EcoObjeto(first);
    ASSERT_TRUE(one);
    EXPECT_EQ(one.use_count(), 2) << "the command holds the answer";
    JsonResult two = proxy.EcoObjeto(second);
    EXPECT_EQ(one.use_count(), 1) << "the next call of the method lets go of the previous answer";
    EXPECT_EQ(one->toJson(), R"({"n":1})") << "a caller that kept it still reads it";
    EXPECT_EQ(two->toJson(), R"({"n":2})");
    kept = two;
    EXPECT_EQ(kept.use_count(), 3);
    // An empty JsonValue is sent as null, and null comes back as nullptr.
    EXPECT_EQ(proxy.EcoObjeto(zyn::JsonValue()), nullptr)
        << "none travels as null and null comes back as none";
  }
  EXPECT_EQ(kept.use_count(), 1) << "freeing the proxy frees its commands";
  EXPECT_TRUE(connection.connected()) << "and leaves the connection open";

  TEchoClient notOwner(&connection, false);
  JsonResult mine = notOwner.EcoObjeto(first);
  EXPECT_EQ(mine.use_count(), 1) << "without the flag the answer is the caller's alone";
}

TEST_F(ProxyTest, AProxyNeedsAnOpenConnection) {
  start();
  DataSnapConnection neverOpened(params());
  DataSnapConnection closed(params());
  closed.open();
  closed.close();
  // A null connection, one never opened and one closed again are all refused in the proxy's
  // constructor with the same message.
  for (DataSnapConnection* connection : {static_cast<DataSnapConnection*>(nullptr), &neverOpened, &closed}) {
    try {
      TEchoClient proxy(connection);
      FAIL() << "created";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Connection cannot be nil.  Make sure the connection has been opened.");
      EXPECT_EQ(e.className(), "EInvalidOperation");
    }
  }
}

TEST_F(ProxyTest, OpeningAClosedPortRaisesSocketError10061) {
  DataSnapConnection connection;
  connection.params().hostName = "127.0.0.1";
  // Nothing listens on this port, so the connect is refused; the expected code is 10061.
  connection.params().port = zyn::test::freeLoopbackPort();  // nothing listens there
  try {
    connection.open();
    FAIL() << "opened";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.code(), 10061);
    EXPECT_EQ(e.className(), "EIdSocketError");
  }
  EXPECT_FALSE(connection.connected());
}

TEST_F(ProxyTest, ARefusedLogOnKeepsTheServersClassAndMessage) {
  start();
  DataSnapParams p = params();
  p.dsAuthenticationPassword = "chave-errada";
  DataSnapConnection connection(p);
  try {
    connection.open();
    FAIL() << "opened";
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(e.className(), "EAuthenticationError");
    // The refusal keeps the server's class name, and its message does not echo the wrong password.
    EXPECT_EQ(std::string(e.what()).find("chave-errada"), std::string::npos);
  }
  EXPECT_FALSE(connection.connected());
}

TEST_F(ProxyTest, ClientPropertiesReachTheSession) {
  start();
  DataSnapParams p = params();
  p.setProperty(kClientComputer, "PC01");
  p.setProperty(kRemoteProcessAndPid, "Contabil.exe;4321");
  // Setting the same property again replaces it, so the session sees "PC02".
  p.setProperty(kClientComputer, "PC02");  // replaces
  DataSnapConnection connection(p);
  connection.open();
  // Propriedade returns the session's property as a one-element JSON array.
  EXPECT_EQ(
      rpc::test::text(connection.call("TEcho", "Propriedade", {zyn::JsonValue::string("client_computer")})),
      R"(["PC02"])");
  EXPECT_EQ(rpc::test::text(
                connection.call("TEcho", "Propriedade", {zyn::JsonValue::string("remoteProcess_and_PID")})),
            R"(["Contabil.exe;4321"])");
}

}  // namespace
}  // namespace zyn::proxies::test
