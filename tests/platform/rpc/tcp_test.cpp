// The TCP transport against a real server on 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/descriptor_hog.h"
#include "support/free_port.h"
#include "rpc_fixture.h"

namespace zyn::rpc::test {
namespace {

// A connection that sends raw bytes, for what the client never sends.
class RawConnection {
 public:
  // Connects a plain socket to the server on loopback and throws if the connection fails.
  explicit RawConnection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    timeval tv{30, 0};  // a failing test must end
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { ::close(fd_); }
  // MSG_NOSIGNAL keeps a send on a connection the server already closed from raising SIGPIPE and
  // ending the test.
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The first `count` frames the server sends (fewer if it closes).
  std::vector<std::string> readFrames(size_t count) {
    // The decoder keeps partial bytes between reads, so a frame split across recv calls is still
    // completed.
    FrameDecoder decoder;
    std::vector<std::string> frames;
    char buffer[4096];
    while (frames.size() < count) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // A close (0) or an error, including the 30 s receive timeout, ends the loop with fewer
      // frames than asked.
      if (n <= 0) break;
      decoder.feed(std::string_view(buffer, static_cast<size_t>(n)), frames);
    }
    return frames;
  }
  // Everything the server sends until it closes the connection.
  std::string readUntilClosed() {
    std::string all;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // A clean close returns what was read. An error or timeout appends "<no close>" so callers
      // can tell the two apart.
      if (n <= 0) return n == 0 ? all : all + "<no close>";
      all.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
};

// Builds the framed connect message with the given user and key and no properties, as the client
// would send it.
std::string connectFrame(const char* user, const char* key) {
  return encodeFrame(encodeMessage(ClientMessage{ConnectMessage{user, key, {}}}));
}

using TcpTest = RpcFixture;

TEST_F(TcpTest, CallsAnswerOutParametersAndResults) {
  start();
  auto client = connect();
  EXPECT_GT(client->channelId(), 0);
  EXPECT_EQ(text(client->call("TEcho", "Soma", {json("2"), json("3")})), "[5]");
  // Divide returns two values, remainder first: 17 and 5 give remainder 2 and result 3.
  EXPECT_EQ(text(client->call("TEcho", "Divide", {json("17"), json("5")})), "[2,3]") << "resto, then the result";
  // Incrementa answers the incremented number and then its text form.
  EXPECT_EQ(text(client->call("TEcho", "Incrementa", {json("9")})), R"([10,"10"])");
  EXPECT_EQ(text(client->call("TEcho", "Canal", {})), "[" + std::to_string(client->channelId()) + "]");
  EXPECT_EQ(text(client->call("TEcho", "Usuario", {})), R"(["joao"])");
  // DescribeMethod lists each parameter with its direction and type, and the return under RESULT.
  EXPECT_EQ(text(client->call("DSAdmin", "DescribeMethod", {zyn::JsonValue::string("TEcho.Soma")})),
            R"([{"parameters":{"a":{"DIRECTION":"IN","TYPE":"Integer"},"b":{"DIRECTION":"IN","TYPE":"Integer"},)"
            R"("RESULT":{"DIRECTION":"RETURN","TYPE":"Integer"}}}])");
}

TEST_F(TcpTest, ErrorsKeepClassAndMessageAndTheSessionGoesOn) {
  start();
  auto client = connect();
  struct Case {
    const char* method;
    const char* params;
    const char* errorClass;
    const char* message;
  };
  // Each server-side error reaches the client as a RemoteException with its class and message
  // unchanged.
  const Case cases[] = {
      {"Falha", R"(["Não há saldo."])", "EExceptionTratadaInformativa_ZYN", "Não há saldo."},
      {"Divide", "[1,0]", "EConvertError", "Divisão por zero."},
      {"Nada", "[]", "EMethodNotFound", "Método remoto não encontrado: TEcho.Nada"},
      {"Soma", "[1]", "EInvalidParameters", "Quantidade de parâmetros incorreta para TEcho.Soma: esperados 2, recebidos 1"},
      {"Pergunta", R"(["r","x"])", "ECallbackError", "Nenhuma rotina de retorno foi informada para a chamada."},
  };
  for (const Case& c : cases) {
    try {
      client->call("TEcho", c.method, json(c.params).elements());
      ADD_FAILURE() << c.method << " did not raise";
    } catch (const RemoteException& e) {
      EXPECT_EQ(e.className(), c.errorClass);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // After every failure above, the same session still answers calls.
  EXPECT_EQ(text(client->call("TEcho", "Soma", {json("1"), json("1")})), "[2]");
}

TEST_F(TcpTest, CallbacksReachTheClientDuringTheCall) {
  start();
  auto client = connect();
  std::vector<std::string> seen;
  // The callback runs during the call, once per question the method asks, with the question count
  // in "vez". Its answers go back to the method, which joins them: "R1" + "R2".
  const auto answers = client->call(
      "TEcho", "Pergunta", {zyn::JsonValue::string("resp"), zyn::JsonValue::string("nome?")},
      [&](const std::string& name, const zyn::JsonValue& arg) {
        seen.push_back(name + " " + arg.toJson());
        return zyn::JsonValue::string("R" + arg.find("vez")->text());
      });
  EXPECT_EQ(seen, (std::vector<std::string>{R"(resp {"texto":"nome?","vez":1})", R"(resp {"texto":"nome?","vez":2})"}));
  EXPECT_EQ(text(answers), R"(["R1R2"])") << "each answer returned to the method";

  try {
    client->call("TEcho", "Pergunta", {zyn::JsonValue::string("resp"), zyn::JsonValue::string("x")},
                 [](const std::string&, const zyn::JsonValue&) -> zyn::JsonValue {
                   // An exception thrown by the client's callback ends the call with
                   // ECallbackError carrying that message.
                   throw EConvertError("Cancelado pelo usuário.");
                 });
    ADD_FAILURE();
  } catch (const RemoteException& e) {
    EXPECT_EQ(e.className(), "ECallbackError");
    EXPECT_STREQ(e.what(), "Cancelado pelo usuário.") << "the client's failure reaches the method";
  }
}

TEST_F(TcpTest, CredentialsAreChecked) {
  start();
  // The refused pairs are a wrong key, an empty key, an empty user, an unknown user, and
  // GerenciadorZYN with joao's key.
  const std::pair<const char*, const char*> refused[] = {
      {"joao", "chave-errada"}, {"joao", ""}, {"", ""}, {"maria", "chave-certa"}, {"GerenciadorZYN", "chave-certa"}};
  for (const auto& [user, key] : refused) {
    try {
      connect(user, key);
      ADD_FAILURE() << user << ":" << key;
    } catch (const RemoteException& e) {
      EXPECT_EQ(e.className(), "EAuthenticationError");
      EXPECT_STREQ(e.what(), "Usuário ou chave de acesso inválidos.");
    }
  }
  EXPECT_EQ(server_->sessionCount(), 0u) << "refused sessions never existed";
  EXPECT_NO_THROW(connect("GerenciadorZYN", "outra-chave")) << "each identity has its own key";
}

TEST_F(TcpTest, WithAuthenticationSwitchedOffAnyUserEnters) {
  ServerOptions options = localOptions();
  options.authenticationRequired = false;
  start(options);
  // With authentication off even an empty key enters, and the given user name still reaches the
  // session.
  auto client = connect("qualquer", "");
  EXPECT_EQ(text(client->call("TEcho", "Usuario", {})), R"(["qualquer"])");
}

TEST_F(TcpTest, TheConnectHookRefusesWithItsClassAndExactMessage) {
  const std::string loading = "Carregando tabelas temporárias, portanto não será possível entrar no sistema agora.";
  std::mutex seenMutex;  // written on a pool thread
  std::string seenComputer;
  // The hook throws for clients whose process property starts with "Contabil". Its exception's
  // class and message reach the client unchanged, and no session is made.
  hooks_.connect = [&, loading](SessionContext& s) {
    {
      std::lock_guard lock(seenMutex);
      seenComputer = s.property("client_computer");
    }
    if (s.property("remoteProcess_and_PID").starts_with("Contabil")) throw EExceptionTratadaInformativa_ZYN(loading);
  };
  start();
  ClientOptions options = clientOptions();
  options.properties = {{"client_computer", "PC01"}, {"remoteProcess_and_PID", "Contabil.exe;4321"}};
  try {
    RpcClient refused(options);
    ADD_FAILURE();
  } catch (const RemoteException& e) {
    EXPECT_EQ(e.className(), "EExceptionTratadaInformativa_ZYN");
    EXPECT_EQ(e.what(), loading);
  }
  {
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(seenComputer, "PC01") << "the properties reach the hook";
  }

  options.properties = {{"client_computer", "PC02"}, {"remoteProcess_and_PID", "GERENCIADORZYNSERVICO.EXE;1"}};
  // A different process property passes the hook, and the properties stay readable from calls.
  RpcClient allowed(options);
  EXPECT_EQ(text(allowed.call("TEcho", "Propriedade", {zyn::JsonValue::string("client_computer")})), R"(["PC02"])");
}

TEST_F(TcpTest, ClosingTheConnectionEndsTheSessionAndItsInstances) {
  start();
  auto first = connect();
  auto second = connect();
  EXPECT_EQ(text(first->call("TEcho", "Conta", {})), "[1]");
  EXPECT_EQ(text(first->call("TEcho", "Conta", {})), "[2]");
  EXPECT_EQ(text(second->call("TEcho", "Conta", {})), "[1]") << "two sessions, two instances";
  auto third = connect();  // never uses TEcho
  // Each session creates its own TEcho instance on first use; third never calls it, so only two
  // exist.
  EXPECT_EQ(probe_.createdCount(), 2);

  first->close();
  // Closing the connection destroys that session's instance, which waitDestroyed waits for rather
  // than checking at once.
  ASSERT_TRUE(probe_.waitDestroyed(1));
  third->close();
  second->close();
  ASSERT_TRUE(probe_.waitDestroyed(2));
  EXPECT_EQ(probe_.createdCount(), 2);
  server_->stop();
  // All three sessions ran the disconnect path, including third, which had no instance.
  EXPECT_EQ(hooks_.disconnects, 3) << "every session ran the end path";
  EXPECT_EQ(probe_.destroyedCount(), 2);
}

TEST_F(TcpTest, BlockedCallsDoNotStopOtherSessions) {
  ServerOptions options = localOptions();
  options.poolThreads = 2;
  options.poolMaxThreads = 16;
  start(options);
  // With only two initial threads, four blocked calls can be served only if the pool grows,
  // leaving room for other.
  constexpr int kBlocked = 4;  // more than the pool's initial threads
  std::vector<std::thread> blocked;
  std::vector<std::string> answers(kBlocked);
  for (int i = 0; i < kBlocked; ++i) {
    blocked.emplace_back([&, i] {
      auto client = connect();
      answers[i] = text(client->call("TEcho", "Bloqueia", {}));
    });
  }
  // All four calls must be inside Bloqueia before the unblocked client calls, so its answer shows
  // that blocked calls do not hold it up.
  ASSERT_TRUE(probe_.waitBlocked(kBlocked));
  auto other = connect();
  EXPECT_EQ(text(other->call("TEcho", "Soma", {json("20"), json("22")})), "[42]");
  probe_.release();
  for (auto& t : blocked) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, "[4]");
}

TEST_F(TcpTest, TheStopCancelsACallThatOutlivesItsGraceAndStillEndsItsSession) {
  ServerOptions options = localOptions();
  // stop waits this long for running calls before it calls cancelRunningCalls.
  options.stopGrace = std::chrono::milliseconds(100);
  std::atomic<int> cancels{0};
  options.cancelRunningCalls = [&] {
    ++cancels;
    probe_.release();  // what the database's cancel does to a statement
  };
  start(options);
  std::thread blocked([&] {
    auto client = connect();
    try {
      client->call("TEcho", "Bloqueia", {});
    } catch (const std::exception&) {
      // the connection closes with the stop
    }
  });
  ASSERT_TRUE(probe_.waitBlocked(1));
  // Bloqueia is still blocked when the 100 ms grace ends, so stop cancels once. The release lets
  // the call return, and the session still ends.
  server_->stop();
  blocked.join();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(hooks_.disconnects, 1) << "the session's end ran after its cancelled call";
  EXPECT_EQ(probe_.destroyedCount(), 1);
}

TEST_F(TcpTest, PipelinedCallsOfOneSessionRunInOrder) {
  start();
  RawConnection raw(server_->tcpPort());
  // The preamble, the connect and 20 calls go out in one send, without waiting for any answer.
  std::string bytes = encodePreamble() + connectFrame(kUser, kKey);
  for (uint64_t i = 1; i <= 20; ++i)
    bytes += encodeFrame(encodeMessage(ClientMessage{CallMessage{i, "TEcho", "Conta", {}}}));
  raw.send(bytes);
  // 21 frames: the connected reply, then one result per call.
  const std::vector<std::string> frames = raw.readFrames(21);
  ASSERT_EQ(frames.size(), 21u);
  EXPECT_TRUE(std::holds_alternative<ConnectedMessage>(decodeServerMessage(frames[0])));
  for (uint64_t i = 1; i <= 20; ++i) {
    const auto result = std::get<ResultMessage>(decodeServerMessage(frames[i]));
    EXPECT_EQ(result.id, i);
    // Conta counts the calls on the session's instance, so call i answering i shows the calls ran
    // in order.
    EXPECT_EQ(text(result.result), "[" + std::to_string(i) + "]");
  }
}

TEST_F(TcpTest, MalformedInputClosesOnlyThatConnection) {
  start();
  auto bystander = connect();
  struct Case {
    const char* name;
    std::string bytes;
    bool answered;  // an EProtocolError frame comes before the close
  };
  // A bad preamble closes the connection silently; every other case gets an EProtocolError frame
  // before the close.
  const Case cases[] = {
      {"bad preamble", "GET / HTTP/1.1\r\n\r\n", false},
      {"length 0xFFFFFFFF", encodePreamble() + std::string("\xFF\xFF\xFF\xFF", 4), true},
      {"invalid JSON", encodePreamble() + encodeFrame("{nao e json"), true},
      {"call before connect", encodePreamble() + encodeFrame(R"({"type":"call","id":1,"class":"TEcho","method":"Soma"})"), true},
      {"unsupported version", encodePreamble(99), true},
      {"answer to no callback", encodePreamble() + connectFrame(kUser, kKey) +
                                    encodeFrame(R"({"type":"callbackResult","id":1,"result":1})"), true},
  };
  for (const Case& c : cases) {
    RawConnection raw(server_->tcpPort());
    raw.send(c.bytes);
    const std::string reply = raw.readUntilClosed();
    // The server closes each bad connection itself instead of leaving it open until the 30 s
    // timeout.
    EXPECT_FALSE(reply.ends_with("<no close>")) << c.name;
    if (c.answered) {
      EXPECT_NE(reply.find(R"("class":"EProtocolError")"), std::string::npos) << c.name << ": " << reply;
    } else {
      EXPECT_EQ(reply, "") << c.name;
    }
    // After each bad connection, the bystander session still answers.
    EXPECT_EQ(text(bystander->call("TEcho", "Soma", {json("1"), json("2")})), "[3]") << c.name;
  }
  auto newcomer = connect();
  EXPECT_EQ(text(newcomer->call("TEcho", "Soma", {json("2"), json("2")})), "[4]");
}

TEST(TcpClient, AClosedPortRaisesSocketError10061) {
  ClientOptions options;
  options.port = zyn::test::freeLoopbackPort();  // nothing listens there
  try {
    RpcClient client(options);
    FAIL();
  } catch (const EIdSocketError& e) {
    // The refused connection surfaces as EIdSocketError with code 10061 and a message starting
    // with that number.
    EXPECT_EQ(e.code(), 10061);
    EXPECT_EQ(e.className(), "EIdSocketError");
    EXPECT_TRUE(std::string(e.what()).starts_with("Socket Error # 10061")) << e.what();
  }
}

TEST_F(TcpTest, AnAcceptThatFailsForWantOfDescriptorsIsTriedAgain) {
  start();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  timeval tv{30, 0};  // a failing test must end
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server_->tcpPort());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  {
    // The kernel completes the connection; the server cannot take it while
    // the process has no descriptor left, and keeps trying.
    zyn::test::DescriptorHog hog;
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The descriptors stay taken for 350 ms while the connection waits unaccepted.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }
  // The length argument keeps the embedded zero byte, making the preamble 8 bytes.
  const std::string preamble("ZYNRPC\x00\x01", 8);
  ::send(fd, preamble.data(), preamble.size(), MSG_NOSIGNAL);
  char answer[8] = {};
  // MSG_WAITALL waits for the full 8-byte reply. Receiving it shows the server accepted the
  // connection once descriptors were free again.
  EXPECT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), 8) << "the connection was accepted afterwards";
  // Only the first 6 bytes of the reply are compared.
  EXPECT_EQ(std::string(answer, 6), "ZYNRPC");
  ::close(fd);
}

}  // namespace
}  // namespace zyn::rpc::test
