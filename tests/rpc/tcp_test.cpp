// The TCP transport against a real server on 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "common/text/hashes.h"
#include "rpc/login_throttle.h"

#include "raw_connection.h"
#include "rpc_fixture.h"
#include "support/descriptor_hog.h"
#include "support/free_port.h"
#include "support/wait.h"

namespace zyn::rpc::test {
namespace {

std::string connectFrame(const char* user, const char* key) {
  return encodeFrame(encodeMessage(ClientMessage{ConnectMessage{user, key, {}}}));
}

class TcpTest : public RpcFixture {
 protected:
  // A server and a client that both take messages of `limit` bytes at most.
  std::unique_ptr<RpcClient> startWithFrameLimit(size_t limit) {
    ServerOptions options = localOptions();
    options.maxFrameSize = limit;
    start(options);
    ClientOptions co = clientOptions();
    co.maxFrameSize = limit;
    return std::make_unique<RpcClient>(co);
  }
};

TEST_F(TcpTest, CallsAnswerOutParametersAndResults) {
  start();
  auto client = connect();
  EXPECT_GT(client->channelId(), 0);
  EXPECT_EQ(text(client->call("TEcho", "Soma", {json("2"), json("3")})), "[5]");
  EXPECT_EQ(text(client->call("TEcho", "Divide", {json("17"), json("5")})), "[2,3]")
      << "resto, then the result";
  EXPECT_EQ(text(client->call("TEcho", "Incrementa", {json("9")})), R"([10,"10"])");
  EXPECT_EQ(text(client->call("TEcho", "Canal", {})), "[" + std::to_string(client->channelId()) + "]");
  EXPECT_EQ(text(client->call("TEcho", "Usuario", {})), R"(["joao"])");
  EXPECT_EQ(
      text(client->call("DSAdmin", "DescribeMethod", {zyn::JsonValue::string("TEcho.Soma")})),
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
  const Case cases[] = {
      {"Falha", R"(["Não há saldo."])", "EExceptionTratadaInformativa_ZYN", "Não há saldo."},
      {"Divide", "[1,0]", "EConvertError", "Divisão por zero."},
      {"Nada", "[]", "EMethodNotFound", "Método remoto não encontrado: TEcho.Nada"},
      {"Soma", "[1]", "EInvalidParameters",
       "Quantidade de parâmetros incorreta para TEcho.Soma: esperados 2, recebidos 1"},
      {"Pergunta", R"(["r","x"])", "ECallbackError",
       "Nenhuma rotina de retorno foi informada para a chamada."},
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
  EXPECT_EQ(text(client->call("TEcho", "Soma", {json("1"), json("1")})), "[2]");
}

TEST_F(TcpTest, CallbacksReachTheClientDuringTheCall) {
  start();
  auto client = connect();
  std::vector<std::string> seen;
  const auto answers =
      client->call("TEcho", "Pergunta", {zyn::JsonValue::string("resp"), zyn::JsonValue::string("nome?")},
                   [&](const std::string& name, const zyn::JsonValue& arg) {
                     seen.push_back(name + " " + arg.toJson());
                     return zyn::JsonValue::string("R" + arg.find("vez")->text());
                   });
  EXPECT_EQ(seen, (std::vector<std::string>{R"(resp {"texto":"nome?","vez":1})",
                                            R"(resp {"texto":"nome?","vez":2})"}));
  EXPECT_EQ(text(answers), R"(["R1R2"])") << "each answer returned to the method";

  try {
    client->call("TEcho", "Pergunta", {zyn::JsonValue::string("resp"), zyn::JsonValue::string("x")},
                 [](const std::string&, const zyn::JsonValue&) -> zyn::JsonValue {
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
  const std::pair<const char*, const char*> refused[] = {{"joao", "chave-errada"},
                                                         {"joao", ""},
                                                         {"", ""},
                                                         {"maria", "chave-certa"},
                                                         {"GerenciadorZYN", "chave-certa"}};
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
  auto client = connect("qualquer", "");
  EXPECT_EQ(text(client->call("TEcho", "Usuario", {})), R"(["qualquer"])");
}

TEST_F(TcpTest, OnlyASessionWhoseKeyWasCheckedIsAuthenticated) {
  std::atomic<int> seen{-1};
  hooks_.connect = [&](SessionContext& s) { seen = s.authenticated() ? 1 : 0; };
  for (const bool required : {true, false}) {
    ServerOptions options = localOptions();
    options.authenticationRequired = required;
    start(options);
    connect(kUser, required ? kKey : "");
    EXPECT_EQ(seen, required ? 1 : 0) << required;
    server_->stop();
  }
}

TEST_F(TcpTest, TheConnectHookRefusesWithItsClassAndExactMessage) {
  const std::string loading =
      "Carregando tabelas temporárias, portanto não será possível entrar no sistema agora.";
  std::mutex seenMutex;  // written on a pool thread
  std::string seenComputer;
  hooks_.connect = [&, loading](SessionContext& s) {
    {
      std::lock_guard lock(seenMutex);
      seenComputer = s.property("client_computer");
    }
    if (s.property("remoteProcess_and_PID").starts_with("Contabil"))
      throw EExceptionTratadaInformativa_ZYN(loading);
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

  options.properties = {{"client_computer", "PC02"},
                        {"remoteProcess_and_PID", "GERENCIADORZYNSERVICO.EXE;1"}};
  RpcClient allowed(options);
  EXPECT_EQ(text(allowed.call("TEcho", "Propriedade", {zyn::JsonValue::string("client_computer")})),
            R"(["PC02"])");
}

TEST_F(TcpTest, ClosingTheConnectionEndsTheSessionAndItsInstances) {
  start();
  auto first = connect();
  auto second = connect();
  EXPECT_EQ(text(first->call("TEcho", "Conta", {})), "[1]");
  EXPECT_EQ(text(first->call("TEcho", "Conta", {})), "[2]");
  EXPECT_EQ(text(second->call("TEcho", "Conta", {})), "[1]") << "two sessions, two instances";
  auto third = connect();  // never uses TEcho
  EXPECT_EQ(probe_.createdCount(), 2);

  first->close();
  ASSERT_TRUE(probe_.waitDestroyed(1));
  third->close();
  second->close();
  ASSERT_TRUE(probe_.waitDestroyed(2));
  EXPECT_EQ(probe_.createdCount(), 2);
  server_->stop();
  EXPECT_EQ(hooks_.disconnects, 3) << "every session ran the end path";
  EXPECT_EQ(probe_.destroyedCount(), 2);
}

TEST_F(TcpTest, BlockedCallsDoNotStopOtherSessions) {
  ServerOptions options = localOptions();
  options.poolThreads = 2;
  options.poolMaxThreads = 16;
  start(options);
  constexpr int kBlocked = 4;  // more than the pool's initial threads
  std::vector<std::thread> blocked;
  std::vector<std::string> answers(kBlocked);
  for (int i = 0; i < kBlocked; ++i) {
    blocked.emplace_back([&, i] {
      auto client = connect();
      answers[i] = text(client->call("TEcho", "Bloqueia", {}));
    });
  }
  ASSERT_TRUE(probe_.waitBlocked(kBlocked));
  auto other = connect();
  EXPECT_EQ(text(other->call("TEcho", "Soma", {json("20"), json("22")})), "[42]");
  probe_.release();
  for (auto& t : blocked) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, "[4]");
}

TEST_F(TcpTest, TheStopCancelsACallThatOutlivesItsGraceAndStillEndsItsSession) {
  ServerOptions options = localOptions();
  options.stopGrace = std::chrono::milliseconds(100);
  std::atomic<int> cancels{0};
  options.cancelRunningCalls = [&] {
    ++cancels;
    probe_.release();  // what the database's cancel does to a statement
  };
  start(options);
  std::vector<zyn::JsonValue> answer;
  std::string failure;
  std::thread blocked([&] {
    auto client = connect();
    try {
      answer = client->call("TEcho", "Bloqueia", {});
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  ASSERT_TRUE(probe_.waitBlocked(1));
  server_->stop();
  blocked.join();
  // The connection stayed open until the call had answered.
  EXPECT_EQ(failure, "");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].toJson(), "1");
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(hooks_.disconnects, 1) << "the session's end ran after its cancelled call";
  EXPECT_EQ(probe_.destroyedCount(), 1);
}

TEST_F(TcpTest, PipelinedCallsOfOneSessionRunInOrder) {
  start();
  RawConnection raw(server_->tcpPort());
  std::string bytes = encodePreamble() + connectFrame(kUser, kKey);
  for (uint64_t i = 1; i <= 20; ++i)
    bytes += encodeFrame(encodeMessage(ClientMessage{CallMessage{i, "TEcho", "Conta", {}}}));
  raw.send(bytes);
  const std::vector<std::string> frames = raw.readFrames(21);
  ASSERT_EQ(frames.size(), 21u);
  EXPECT_TRUE(std::holds_alternative<ConnectedMessage>(decodeServerMessage(frames[0])));
  for (uint64_t i = 1; i <= 20; ++i) {
    const auto result = std::get<ResultMessage>(decodeServerMessage(frames[i]));
    EXPECT_EQ(result.id, i);
    EXPECT_EQ(text(result.result), "[" + std::to_string(i) + "]");
  }
}

// Repete may run long and goes to the pool; Conta answers on the connection's
// thread once nothing of the session runs: each answer still comes in turn.
TEST_F(TcpTest, AnswersOfCallsRunEitherWayComeInOrder) {
  start();
  RawConnection raw(server_->tcpPort());
  raw.send(encodePreamble() + connectFrame(kUser, kKey));
  ASSERT_EQ(raw.readFrames(1).size(), 1u);
  const bool pooled[] = {true, false, false, true, false, true, false};
  uint64_t id = 0;
  int32_t conta = 0;
  for (int round = 0; round < 50; ++round) {
    std::string bytes;
    for (bool p : pooled) {
      CallMessage call{++id, "TEcho", p ? "Repete" : "Conta", {}};
      if (p) call.params = {zyn::JsonValue::string("x"), zyn::JsonValue::number(int64_t{1})};
      bytes += encodeFrame(encodeMessage(ClientMessage{std::move(call)}));
    }
    raw.send(bytes);
    const std::vector<std::string> frames = raw.readFrames(std::size(pooled));
    ASSERT_EQ(frames.size(), std::size(pooled));
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto result = std::get<ResultMessage>(decodeServerMessage(frames[i]));
      EXPECT_EQ(result.id, id - std::size(pooled) + 1 + i);
      EXPECT_EQ(text(result.result), pooled[i] ? R"(["x"])" : "[" + std::to_string(++conta) + "]");
    }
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
  const Case cases[] = {
      {"bad preamble", "GET / HTTP/1.1\r\n\r\n", false},
      {"length 0xFFFFFFFF", encodePreamble() + std::string("\xFF\xFF\xFF\xFF", 4), true},
      {"invalid JSON", encodePreamble() + encodeFrame("{nao e json"), true},
      {"call before connect",
       encodePreamble() + encodeFrame(R"({"type":"call","id":1,"class":"TEcho","method":"Soma"})"), true},
      {"unsupported version", encodePreamble(99), true},
      {"answer to no callback",
       encodePreamble() + connectFrame(kUser, kKey) +
           encodeFrame(R"({"type":"callbackResult","id":1,"result":1})"),
       true},
  };
  for (const Case& c : cases) {
    RawConnection raw(server_->tcpPort());
    raw.send(c.bytes);
    const std::string reply = raw.readUntilClosed();
    EXPECT_FALSE(reply.ends_with("<no close>")) << c.name;
    if (c.answered) {
      EXPECT_NE(reply.find(R"("class":"EProtocolError")"), std::string::npos) << c.name << ": " << reply;
    } else {
      EXPECT_EQ(reply, "") << c.name;
    }
    EXPECT_EQ(text(bystander->call("TEcho", "Soma", {json("1"), json("2")})), "[3]") << c.name;
  }
  auto newcomer = connect();
  EXPECT_EQ(text(newcomer->call("TEcho", "Soma", {json("2"), json("2")})), "[4]");
}

TEST_F(TcpTest, AnAnswerBeyondTheFrameLimitIsRefusedAndTheSessionGoesOn) {
  const size_t maxFrameSize = 64 * 1024;
  const auto owned = startWithFrameLimit(maxFrameSize);
  RpcClient& client = *owned;
  // Calls 1 to 3 have ids of one digit: the answers' overhead is the same.
  const size_t overhead = encodeMessage(ServerMessage{ResultMessage{1, {zyn::JsonValue::string("")}}}).size();
  const int64_t fits = static_cast<int64_t>(maxFrameSize - overhead);
  auto repete = [&](int64_t times) {
    return client.call("TEcho", "Repete", {zyn::JsonValue::string("x"), zyn::JsonValue::number(times)});
  };
  EXPECT_EQ(repete(fits).at(0).text().size(), static_cast<size_t>(fits))
      << "the client reads the largest answer";
  for (const int64_t times : {fits + 1, int64_t{10} << 20}) {
    try {
      repete(times);
      ADD_FAILURE() << times;
    } catch (const RemoteException& e) {
      EXPECT_EQ(e.className(), "EResultTooLarge");
      EXPECT_STREQ(
          e.what(),
          "A resposta de TEcho.Repete passa de 65536 bytes, o tamanho máximo de uma mensagem: leia os "
          "registros em páginas, com Count maior que zero em AS_GetRecords.");
    }
  }
  EXPECT_EQ(text(client.call("TEcho", "Soma", {json("1"), json("1")})), "[2]");
}

TEST_F(TcpTest, AStreamedAnswerKeepsTheFrameLimitAndAFailureWhileWrittenIsTheCallsError) {
  const auto owned = startWithFrameLimit(64 * 1024);
  RpcClient& client = *owned;
  EXPECT_EQ(text(client.call("TEcho", "Linhas", {json("3"), json("false")})),
            R"([{"rows":[[0,"linha 0"],[1,"linha 1"],[2,"linha 2"]]}])");
  const struct {
    const char* linhas;
    const char* falha;
    const char* errorClass;
    const char* message;
  } cases[] = {{"100000", "false", "EResultTooLarge", "A resposta de TEcho.Linhas passa de 65536 bytes"},
               {"10", "true", "EConvertError", "Linha 5 ilegível."}};
  for (const auto& c : cases) {
    try {
      client.call("TEcho", "Linhas", {json(c.linhas), json(c.falha)});
      ADD_FAILURE() << c.linhas;
    } catch (const RemoteException& e) {
      EXPECT_EQ(e.className(), c.errorClass);
      EXPECT_TRUE(std::string_view(e.what()).starts_with(c.message)) << e.what();
    }
  }
  EXPECT_EQ(text(client.call("TEcho", "Soma", {json("1"), json("1")})), "[2]");
}

std::string callFrame(uint64_t id, const char* method, std::vector<zyn::JsonValue> params) {
  return encodeFrame(encodeMessage(ClientMessage{CallMessage{id, "TEcho", method, std::move(params)}}));
}

// A raw connection whose session is open.
std::unique_ptr<RawConnection> openSession(uint16_t port, const char* from = nullptr) {
  auto raw = std::make_unique<RawConnection>(port, from);
  raw->send(encodePreamble() + connectFrame(kUser, kKey));
  const std::vector<std::string> connected = raw->readFrames(1);
  if (connected.size() != 1 || !std::holds_alternative<ConnectedMessage>(decodeServerMessage(connected[0])))
    throw std::runtime_error("the session did not open");
  return raw;
}

// A connection that closes after its last message (a protocol error, a
// body past the limit refused from its headers) delivers that message
// however much its client left unread: a client with a small receive
// buffer that has not read an answer yet, and whose input goes on past
// what the server reads, gets the answer, the message and then the end of
// the connection, never a reset in their place.
TEST_F(TcpTest, TheLastMessageBeforeACloseReachesAClientThatReadsLate) {
  start();
  const std::string more = encodeFrameHeader(256 << 10) + std::string(256 << 10, 'j');
  for (const bool http : {false, true}) {
    SCOPED_TRACE(http ? "HTTP: a body past the limit after an answer not read"
                      : "TCP: a frame that is not JSON after an answer not read");
    RawConnection raw(http ? server_->httpPort() : server_->tcpPort(), nullptr, 1);
    if (http) {
      raw.send("GET /datasnap/rest/TEcho/Repete/x/16000 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " +
               base64Encode(kCredentials) +
               "\r\n\r\nPOST /datasnap/rest/TEcho/Eco HTTP/1.1\r\nHost: x\r\nContent-Length: "
               "1000000000\r\n\r\n" +
               more);
    } else {
      raw.send(encodePreamble() + connectFrame(kUser, kKey) +
               callFrame(1, "Repete", {zyn::JsonValue::string("x"), json("16000")}));
      // The answer is on its way, unread, past what the preamble and
      // "connected" take.
      ASSERT_TRUE(raw.unreadAtLeast(1000, 30'000));
      raw.send(encodeFrame("{nao e json") + more);
    }
    // A reset would come at once; a close that lingers shows nothing until
    // the client reads.
    raw.endedWithin(3000);
    std::string reply = raw.readUntilClosed();
    EXPECT_FALSE(reply.ends_with("<no close>")) << reply.size() << " bytes, then an error";
    if (http) {
      EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply.substr(0, 200);
      EXPECT_NE(reply.find("\r\n\r\n{\"result\":[\"" + std::string(16000, 'x') + "\"]}HTTP/1.1 413 "),
                std::string::npos)
          << reply.substr(0, 200);
      EXPECT_TRUE(reply.ends_with(
          R"({"error":"Corpo da requisição maior que o permitido.","class":"EProtocolError"})"))
          << reply.substr(reply.size() - std::min<size_t>(reply.size(), 200));
      continue;
    }
    if (reply.ends_with("<no close>")) reply.resize(reply.size() - 10);
    FrameDecoder decoder;
    std::vector<std::string> frames;
    decoder.feed(reply, frames);
    EXPECT_EQ(frames.size(), 3u) << reply.size() << " bytes";
    if (frames.size() != 3) continue;
    EXPECT_TRUE(std::holds_alternative<ConnectedMessage>(decodeServerMessage(frames[0])));
    EXPECT_EQ(text(std::get<ResultMessage>(decodeServerMessage(frames[1])).result),
              "[\"" + std::string(16000, 'x') + "\"]");
    EXPECT_EQ(std::get<ErrorMessage>(decodeServerMessage(frames[2])).errorClass, "EProtocolError");
  }
}

// A session's waiting calls keep at most their bound of frame bytes (here
// 2 MiB): calls sent while a callback waits for its answer wait behind it,
// the answer still gets in and every call answers in order; past the bound
// a call is a protocol error, as the 65th call is.
TEST_F(TcpTest, QueuedCallsKeepTheirBytesAndACallbackStillGetsItsAnswer) {
  ServerOptions options = localOptions();
  options.maxFrameSize = 1 << 20;
  options.maxSessionQueueBytes = 2 << 20;
  start(options);
  const zyn::JsonValue big = zyn::JsonValue::string(std::string(600 << 10, 'x'));
  {
    SCOPED_TRACE("three calls of 600 KiB behind a callback");
    auto raw = openSession(server_->tcpPort());
    raw->send(callFrame(1, "Pergunta", {zyn::JsonValue::string("r"), zyn::JsonValue::string("q")}));
    ASSERT_EQ(raw->readFrames(1).size(), 1u) << "the first callback";
    for (uint64_t id = 2; id <= 4; ++id) raw->send(callFrame(id, "Eco", {big}));
    const std::string answer =
        encodeFrame(encodeMessage(ClientMessage{CallbackResultMessage{1, zyn::JsonValue::string("R")}}));
    raw->send(answer);
    ASSERT_EQ(raw->readFrames(1).size(), 1u) << "the second callback";
    raw->send(answer);
    const std::vector<std::string> frames = raw->readFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    const auto first = std::get<ResultMessage>(decodeServerMessage(frames[0]));
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(text(first.result), R"(["RR"])");
    for (uint64_t i = 1; i < 4; ++i) {
      const auto result = std::get<ResultMessage>(decodeServerMessage(frames[i]));
      EXPECT_EQ(result.id, i + 1);
      EXPECT_EQ(result.result.at(0).text().size(), big.text().size());
    }
  }
  {
    SCOPED_TRACE("calls of 600 KiB behind a running one, past 2 MiB");
    auto raw = openSession(server_->tcpPort());
    raw->send(callFrame(1, "Bloqueia", {}));
    ASSERT_TRUE(probe_.waitBlocked(1));
    std::thread sender([&] {
      for (uint64_t id = 2; id <= 6; ++id) raw->send(callFrame(id, "Eco", {big}));
    });
    const std::string reply = raw->readUntilClosed();
    probe_.release();
    sender.join();
    EXPECT_NE(reply.find(R"({"type":"error","error":"Mensagem inválida: as chamadas na fila da sessão )"
                         R"(passam de 2097152 bytes.","class":"EProtocolError"})"),
              std::string::npos)
        << reply.substr(0, 300);
  }
}

// All sessions share one budget for what clients send (here 2 MiB): with
// one session's calls holding most of it, another session's frame is
// refused from its length, a call whose tree would pass it answers the
// budget's message and its session goes on, and an HTTP body gets 503.
// Once they are gone, one call at the frame limit (1 MiB, its tree as
// large) answers over either transport, though both make more than the
// budget.
// All sessions share one budget for what clients send (here 2 MiB, with
// 1.2 MiB of one session's frames waiting behind its blocked call): a
// frame and an HTTP body that do not fit wait, their connections open,
// and are answered once the budget has room; a tree that does not fit
// waits its turn for ESPERA_MEMORIA_ENTRADA_SEGUNDOS (here 0.5 s) while no
// tree ends and is refused, the session going on, and trees that take
// turns for longer than that are all built; one call or body at the limits
// passes on an idle server.
TEST_F(TcpTest, AllSessionsShareOneBudgetForWhatClientsSend) {
  ServerOptions options = localOptions();
  options.maxFrameSize = 1 << 20;
  options.maxInputBytes = 2 << 20;
  const std::string refusal =
      "Mensagem recusada: as mensagens dos clientes em memória passariam do limite de 2 MB do servidor; "
      "tente de novo.";
  const zyn::JsonValue big = zyn::JsonValue::string(std::string(600 << 10, 'x'));
  // A blocked call and two of 600 KiB behind it.
  const auto holdTheBudget = [&] {
    auto holder = openSession(server_->tcpPort());
    holder->send(callFrame(1, "Bloqueia", {}));
    EXPECT_TRUE(probe_.waitBlocked(1));
    for (uint64_t id = 2; id <= 3; ++id) holder->send(callFrame(id, "Eco", {big}));
    EXPECT_TRUE(zyn::test::waitUntil([&] { return server_->inputBytesHeld() >= 2 * big.text().size(); },
                                     "the waiting calls' frames to be read"));
    return holder;
  };
  const auto holderAnswers = [&](RawConnection& holder) {
    const std::vector<std::string> held = holder.readFrames(3);
    ASSERT_EQ(held.size(), 3u);
    for (uint64_t i = 0; i < 3; ++i)
      EXPECT_EQ(std::get<ResultMessage>(decodeServerMessage(held[i])).id, i + 1)
          << "the holder's calls answer";
  };
  const std::string corpo = (dir_.path() / "corpo").string();

  {
    SCOPED_TRACE("a frame and an HTTP body of 900 KiB wait for room");
    options.treeWait = std::chrono::seconds(30);
    start(options);
    auto holder = holdTheBudget();
    auto raw = openSession(server_->tcpPort());
    raw->send(callFrame(1, "Eco", {zyn::JsonValue::string(std::string(900 << 10, 'y'))}));
    std::ofstream(corpo, std::ios::binary) << R"([")" << std::string(900 << 10, 'z') << R"("])";
    auto http = std::async(std::launch::async, [&] {
      return curl({"-u", kCredentials, "-H", "Expect:", "--data-binary", "@" + corpo, url("TEcho/Eco")});
    });
    EXPECT_TRUE(
        zyn::test::waitUntil([&] { return server_->sessionCount() == 3; }, "the HTTP session to open"));
    EXPECT_TRUE(raw->quietFor(500)) << "the frame is neither answered nor refused while the budget is full";
    EXPECT_EQ(http.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    probe_.release();
    holderAnswers(*holder);
    const std::vector<std::string> reply = raw->readFrames(1);
    ASSERT_EQ(reply.size(), 1u) << "the frame's session was closed";
    const auto result = decodeServerMessage(reply[0]);
    ASSERT_TRUE(std::holds_alternative<ResultMessage>(result)) << reply[0].substr(0, 300);
    EXPECT_EQ(std::get<ResultMessage>(result).result.at(0).text().size(), size_t{900 << 10});
    ASSERT_EQ(http.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const HttpReply answer = http.get();
    EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 300);
    EXPECT_EQ(answer.body.size(), std::string(R"({"result":[""]})").size() + (900 << 10));
  }
  {
    SCOPED_TRACE("a tree of about 1.3 MiB from 20 KiB of text");
    options.treeWait = std::chrono::milliseconds(500);
    probe_.reset();
    start(options);
    auto holder = holdTheBudget();
    auto client = connect();
    std::string dense = "[";
    while (dense.size() < (20 << 10)) dense += "[0],";
    dense += "0]";
    EXPECT_EQ(erroDaChamada([&] { client->call("TEcho", "EcoValor", {json(dense)}); }),
              std::make_pair(std::string("EProtocolError"), refusal));
    EXPECT_EQ(text(client->call("TEcho", "Soma", {json("2"), json("3")})), "[5]");
    probe_.release();
    holderAnswers(*holder);
  }
  {
    SCOPED_TRACE("six trees of about 1.3 MiB, one at a time, each kept 600 ms: the line moves");
    // The wait (2 s) runs only while no tree ends: however slowly the server
    // works through the line, a call in it is not refused. The last caller
    // waits five trees, 3 s or more, past a wait counted from its joining;
    // a tree's own life (read, built, run, answered) has 1.4 s to spare.
    options.treeWait = std::chrono::seconds(2);
    start(options);
    std::string dense = "[";
    while (dense.size() < (20 << 10)) dense += "[0],";
    dense += "0]";
    std::vector<std::unique_ptr<RawConnection>> callers;
    for (int i = 0; i < 6; ++i) callers.push_back(openSession(server_->tcpPort()));
    for (auto& c : callers) c->send(callFrame(1, "Segura", {json(dense), json("600")}));
    for (size_t i = 0; i < callers.size(); ++i) {
      const std::vector<std::string> reply = callers[i]->readFrames(1);
      ASSERT_EQ(reply.size(), 1u) << i;
      const auto result = decodeServerMessage(reply[0]);
      EXPECT_TRUE(std::holds_alternative<ResultMessage>(result)) << i << ": " << reply[0].substr(0, 300);
    }
  }

  {
    SCOPED_TRACE("one call at the frame limit");
    ClientOptions co = clientOptions();
    co.maxFrameSize = options.maxFrameSize;
    RpcClient atLimit(co);
    const size_t overhead = callFrame(2, "Eco", {zyn::JsonValue::string("")}).size() - kFrameHeaderSize;
    const std::string text(options.maxFrameSize - overhead, 'w');
    const auto result = atLimit.call("TEcho", "Eco", {zyn::JsonValue::string(text)});
    EXPECT_EQ(result.at(0).text().size(), text.size());
  }
  {
    SCOPED_TRACE("one HTTP body at the limit");
    const size_t overhead = std::string(R"({"result":[""]})").size();
    std::ofstream(corpo, std::ios::binary | std::ios::trunc)
        << R"([")" << std::string(options.maxFrameSize - overhead, 'v') << R"("])";
    const HttpReply reply =
        curl({"-u", kCredentials, "-H", "Expect:", "--data-binary", "@" + corpo, url("TEcho/Eco")});
    EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.body.size(), options.maxFrameSize);
  }
}

// The write bound counts what the client takes, not the time the server
// ran (as over HTTP): a client that reads in a process of its own while this
// one, the server's, is stopped three times mid-answer, 6 s each against a
// bound of 3 s (which the client's own pauses on a loaded machine must stay
// under), gets its answer whole.
TEST_F(TcpTest, AWriteBoundPassedWhileTheServerDidNotRunClosesNoClientThatRead) {
  ServerOptions options = localOptions();
  options.writeProgressTimeout = std::chrono::seconds(3);
  start(options);
  RawConnection client(server_->tcpPort());
  client.setReadBound(60);
  client.send(encodePreamble() + connectFrame(kUser, kKey));
  ASSERT_EQ(client.readFrames(1).size(), 1u);
  // The answer expected is built before the call goes: built after, it
  // would keep the reader from the socket while the bound runs.
  const std::string piece = "0123456789abcdef";
  std::string whole;
  for (int i = 0; i < 2097152; ++i) whole += piece;
  const std::string expected =
      encodeFrame(encodeMessage(ServerMessage{ResultMessage{1, {zyn::JsonValue::string(whole)}}}));
  client.send(encodeFrame(encodeMessage(ClientMessage{CallMessage{
      1, "TEcho", "Repete", {zyn::JsonValue::string(piece), zyn::JsonValue::number(int64_t{2097152})}}})));
  const std::string reply =
      readWhileThisProcessStops(client.fd(), 3, std::chrono::seconds(6), expected.size());
  EXPECT_EQ(reply.size(), expected.size()) << "the answer read steadily went whole";
  EXPECT_TRUE(reply == expected);
}

// A session's answers not yet written keep their bound (1 MiB here,
// answers of 32 MiB, more than the sockets' buffers take): past it the
// next call waits unrun until the client reads, and then a call that calls
// back completes. A client that reads nothing is closed after the write
// bound and its session ends. The first part keeps the write bound of 60 s:
// it tests the unwritten answers' bound, and a short write bound would close
// the test's own client whenever a loaded machine left it unscheduled.
TEST_F(TcpTest, AnswersTheClientDoesNotReadHoldItsNextCalls) {
  ServerOptions options = localOptions();
  options.maxUnwrittenAnswerBytes = 1 << 20;
  start(options);
  const auto call = [](uint64_t id, const char* method, std::string_view params) {
    return encodeFrame(
        encodeMessage(ClientMessage{CallMessage{id, "TEcho", method, json(params).elements()}}));
  };
  const std::string large = call(1, "Repete", R"(["0123456789abcdef",2097152])");
  const auto answer = [](const std::string& frame) { return decodeServerMessage(frame); };
  {
    SCOPED_TRACE("a call behind an unread answer, then a call that calls back");
    RawConnection c(server_->tcpPort());
    c.send(encodePreamble() + connectFrame(kUser, kKey));
    ASSERT_EQ(c.readFrames(1).size(), 1u);
    c.send(large);
    ASSERT_TRUE(c.readable(30'000)) << "the answer was not made";
    c.send(call(2, "Bloqueia", "[]") + call(3, "Pergunta", R"(["resp","x"])"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(probe_.blockedCount(), 0) << "the call behind the unread answer ran";
    std::vector<std::string> frames = c.readFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    const auto first = answer(frames[0]);
    ASSERT_TRUE(std::holds_alternative<ResultMessage>(first));
    EXPECT_EQ(std::get<ResultMessage>(first).result.at(0).text().size(), 32u << 20);
    ASSERT_TRUE(probe_.waitBlocked(1)) << "read, the answer lets the next call run";
    probe_.release();
    EXPECT_EQ(std::get<ResultMessage>(answer(c.readFrames(1).at(0))).id, 2u);
    for (int i = 0; i < 2; ++i) {
      const auto back = answer(c.readFrames(1).at(0));
      ASSERT_TRUE(std::holds_alternative<CallbackMessage>(back));
      c.send(encodeFrame(encodeMessage(ClientMessage{
          CallbackResultMessage{std::get<CallbackMessage>(back).id, zyn::JsonValue::string("R")}})));
    }
    const auto last = answer(c.readFrames(1).at(0));
    ASSERT_TRUE(std::holds_alternative<ResultMessage>(last));
    EXPECT_EQ(text(std::get<ResultMessage>(last).result), R"(["RR"])");
  }
  {
    SCOPED_TRACE("a client that reads nothing");
    ASSERT_TRUE(zyn::test::waitUntil([&] { return hooks_.disconnects == 1; }, "the first session's end"));
    options.writeProgressTimeout = std::chrono::seconds(2);
    start(options);
    RawConnection c(server_->tcpPort());
    c.send(encodePreamble() + connectFrame(kUser, kKey));
    ASSERT_EQ(c.readFrames(1).size(), 1u);
    c.send(large + large);
    EXPECT_TRUE(zyn::test::waitUntil([&] { return hooks_.disconnects == 2; }, "the session's end"));
    EXPECT_LT(c.readUntilClosed().size(), 32u << 20) << "closed before its answer went";
  }
  {
    SCOPED_TRACE("a client that reads slowly past the write bound, then stops");
    // The bound is what a steady reader's pauses must stay under: 5 s leaves
    // the test's 40 ms pauses their margin on a loaded machine.
    options.writeProgressTimeout = std::chrono::seconds(5);
    start(options);
    RawConnection c(server_->tcpPort());
    c.send(encodePreamble() + connectFrame(kUser, kKey));
    ASSERT_EQ(c.readFrames(1).size(), 1u);
    c.send(large + large);
    // 128 KiB each 40 ms until the write bound has passed one and a half
    // times over while every piece found the client reading.
    size_t read = 0;
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < options.writeProgressTimeout * 3 / 2) {
      const std::string piece = c.readSome(128 << 10);
      ASSERT_FALSE(piece.empty()) << "closed after " << read << " bytes read steadily";
      read += piece.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_LT(read, size_t{64} << 20) << "the answers outlasted the reading";
    EXPECT_TRUE(zyn::test::waitUntil([&] { return hooks_.disconnects == 3; }, "the session's end"));
  }
}

// A frame in progress that gets no byte for the idle bound closes its
// connection. Bytes actually sent by other sessions fill the budget
// (2 MiB) while a call waits on its callback: the callback's answer still
// gets in and the call answers.
TEST_F(TcpTest, AFullBudgetNeverShutsOutACallbackAndAStalledFrameIsClosed) {
  ServerOptions options = localOptions();
  options.maxFrameSize = 1 << 20;
  options.maxInputBytes = 2 << 20;
  {
    SCOPED_TRACE("a frame that stops half-way");
    ServerOptions stalls = options;
    stalls.frameIdleTimeout = std::chrono::milliseconds(300);
    start(stalls);
    auto raw = openSession(server_->tcpPort());
    raw->send(callFrame(1, "Eco", {zyn::JsonValue::string(std::string(1000, 'e'))}).substr(0, 500));
    EXPECT_EQ(raw->readUntilClosed(), "");
    EXPECT_TRUE(zyn::test::waitUntil([&] { return server_->sessionCount() == 0; }, "the session to end"));
  }
  {
    SCOPED_TRACE("a callback's answer");
    start(options);
    auto asker = connect();
    auto answer = std::async(std::launch::async, [&] {
      return text(asker->call("TEcho", "PerguntaDepois",
                              {zyn::JsonValue::string("resp"), zyn::JsonValue::string("nome?")},
                              [](const std::string&, const zyn::JsonValue& arg) {
                                return zyn::JsonValue::string("R:" + arg.text());
                              }));
    });
    ASSERT_TRUE(probe_.waitBlocked(1));
    // Four sessions each send 600 KiB of a frame whose length would make
    // three of them, with the tree of the call that waits (64 KiB), the
    // whole budget.
    std::vector<std::unique_ptr<RawConnection>> holders;
    std::vector<std::string> parts;
    std::vector<size_t> sent;
    for (const size_t length : {661u << 10, 661u << 10, 662u << 10, 661u << 10}) {
      holders.push_back(openSession(server_->tcpPort()));
      parts.push_back(encodeFrameHeader(length) + std::string(600 << 10, 'h'));
      sent.push_back(0);
    }
    ASSERT_TRUE(zyn::test::waitUntil(
        [&] {
          for (size_t i = 0; i < holders.size(); ++i)
            sent[i] += holders[i]->sendNow(std::string_view(parts[i]).substr(sent[i]));
          return server_->inputBytesHeld() >= options.maxInputBytes;
        },
        "the budget to be full of bytes sent"))
        << "held " << server_->inputBytesHeld() << " peak " << server_->inputBytesPeak() << " sent "
        << sent[0] << " " << sent[1] << " " << sent[2] << " " << sent[3];
    probe_.release();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::string result;
    EXPECT_NO_THROW(result = answer.get());
    EXPECT_EQ(result, R"(["R:nome?"])");
    EXPECT_EQ(text(asker->call("TEcho", "Soma", {json("2"), json("3")})), "[5]") << "the session goes on";
  }
}

// Sends `bytes` in the background as the server takes them, then, with
// `trickle`, one byte a second, until it goes or the server closes.
class Sender {
 public:
  Sender(std::unique_ptr<RawConnection> connection, std::string bytes, bool trickle)
      : connection_(std::move(connection)),
        bytes_(std::move(bytes)),
        trickle_(trickle),
        thread_([this] { run(); }) {}
  ~Sender() {
    stop_ = true;
    thread_.join();
  }
  RawConnection& connection() { return *connection_; }
  // The server closed the connection (it sends a sender nothing).
  bool closed() { return connection_->readable(0) && connection_->readSome(1).empty(); }

 private:
  void run() {
    for (size_t sent = 0; !stop_ && sent < bytes_.size();) {
      const size_t n = connection_->sendNow(std::string_view(bytes_).substr(sent));
      sent += n;
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A byte each 100 ms: far below the minimum rate, and far inside the
    // idle bound, so that a trickler held off the processor for a moment is
    // still closed for its rate, not for idling.
    while (trickle_ && !stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!stop_) connection_->sendNow("x");
    }
  }

  std::unique_ptr<RawConnection> connection_;
  const std::string bytes_;
  const bool trickle_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The budget of what clients send (2 MiB here, the idle bound 2 s) goes
// past its limit only for a frame or body in progress, one at a time, and
// nothing keeps it for good:
// - frames and bodies that hold its bytes and trickle ten bytes a second
//   (each byte restarting the idle clock) are closed while others wait for
//   room (64 KiB/s, QUADRO_TAXA_MINIMA_KB_POR_SEGUNDO), each with a line of
//   the error log naming its client's address and user; each time a paused
//   frame takes over, and a session's call sent while the budget is full
//   answers within the idle bound and 10 s;
// - a session whose call ends while the budget is full waits for room
//   between its frames and takes nothing meanwhile: three uploads that
//   reach the limit after it complete, as they do when it closes (the
//   control).
TEST_F(TcpTest, OnlyAFrameInProgressReadsPastTheBudgetAndOneThatTricklesIsClosed) {
  ServerOptions options = localOptions();
  options.maxInputBytes = 2 << 20;
  options.frameIdleTimeout = std::chrono::seconds(2);
  const auto turn = options.frameIdleTimeout + std::chrono::seconds(10);
  const auto answers = [&](RawConnection& c, const std::string& what) -> ::testing::AssertionResult {
    if (!c.readable(static_cast<int>(std::chrono::milliseconds(turn).count())))
      return ::testing::AssertionFailure()
             << what << " unanswered after " << std::chrono::milliseconds(turn).count() << " ms, "
             << server_->inputBytesHeld() << " bytes held";
    const std::vector<std::string> frames = c.readFrames(1);
    if (frames.size() != 1) return ::testing::AssertionFailure() << what << ": the connection closed";
    if (!std::holds_alternative<ResultMessage>(decodeServerMessage(frames[0])))
      return ::testing::AssertionFailure() << what << ": " << frames[0].substr(0, 300);
    return ::testing::AssertionSuccess();
  };
  const auto heldAtLeast = [&](size_t bytes) {
    return zyn::test::waitUntil([&] { return server_->inputBytesHeld() >= bytes; },
                                std::to_string(bytes) + " bytes to be held");
  };
  const std::string soma = callFrame(1, "Soma", {json("2"), json("3")});
  // The tricklers come from an address of their own, which their close's
  // line names.
  constexpr const char* kTricklers = "127.0.0.9";
  const std::regex closeLine(
      "Conexão (TCP|HTTP) de 127\\.0\\.0\\.9 \\(usuário joao\\) encerrada: a mensagem em curso trouxe "
      "\\d+ bytes em \\d+ ms de leitura, menos que 64 KiB por segundo "
      "\\(QUADRO_TAXA_MINIMA_KB_POR_SEGUNDO\\), "
      "enquanto outras esperavam memória de entrada \\(MEMORIA_ENTRADA_LIMITE_MB\\)\\.");

  // 1.5 MiB of frames or bodies of 2 MiB, then a trickle: the first
  // within the limit, the second past it (the overdraft's), the others
  // waiting. A turn may close the first two; enough wait to fill the
  // budget again.
  const size_t part = 1536 << 10;
  const std::string frameStart = encodeFrameHeader(2 << 20) + std::string(part, 'x');
  const std::string bodyStart = "POST /datasnap/rest/TEcho/Eco HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " +
                                base64Encode(kCredentials) +
                                "\r\nContent-Length: " + std::to_string(2 << 20) + "\r\n\r\n" +
                                std::string(part, 'x');
  struct Tricklers {
    const char* name;
    bool httpPastTheLimit;
    size_t count;
    int turns;
  };
  for (const Tricklers& row :
       {Tricklers{"TCP frames in turn", false, 5, 3}, Tricklers{"an HTTP body past the limit", true, 3, 1}}) {
    SCOPED_TRACE(row.name);
    start(options);
    const size_t linesBefore = logLines().size();
    auto asker = openSession(server_->tcpPort());
    std::vector<std::unique_ptr<Sender>> tricklers;
    for (size_t i = 0; i < row.count; ++i) {
      const bool http = row.httpPastTheLimit && i == 1;
      auto connection = http ? std::make_unique<RawConnection>(server_->httpPort(), kTricklers)
                             : openSession(server_->tcpPort(), kTricklers);
      tricklers.push_back(
          std::make_unique<Sender>(std::move(connection), http ? bodyStart : frameStart, true));
      if (i < 2) {
        ASSERT_TRUE(heldAtLeast((i + 1) * part));
      }
    }
    for (int t = 1; t <= row.turns; ++t) {
      // A call read while the budget is full answers; the session's next
      // one waits for room, which only a closed trickler gives back.
      ASSERT_TRUE(heldAtLeast(options.maxInputBytes));
      asker->send(soma);
      ASSERT_TRUE(answers(*asker, "the call read while the budget is full"));
      asker->send(soma);
      ASSERT_TRUE(answers(*asker, "the next call, turn " + std::to_string(t)));
      int closed = 0;
      for (auto& trickler : tricklers) closed += trickler->closed();
      EXPECT_GE(closed, t) << "a trickler closed in each turn";
    }
    EXPECT_TRUE(zyn::test::waitUntil([&] { return tricklers[1]->closed(); },
                                     "the one past the limit to close", turn));
    // Each close wrote its line, naming the client's address and user.
    int tcpLines = 0;
    int httpLines = 0;
    const std::vector<std::string> lines = logLines();
    for (size_t i = linesBefore; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      std::smatch m;
      if (!std::regex_match(line, m, closeLine)) {
        ADD_FAILURE() << line;
        continue;
      }
      (m[1] == "TCP" ? tcpLines : httpLines) += 1;
    }
    EXPECT_GE(tcpLines, row.httpPastTheLimit ? 0 : 1);
    EXPECT_EQ(httpLines, row.httpPastTheLimit ? 1 : 0);
  }

  // The uploads wait out the other session's call, whatever the machine's
  // speed, within an idle bound of 10 s.
  ServerOptions uploads = options;
  uploads.frameIdleTimeout = std::chrono::seconds(10);
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "the control: the session closes once its call ended"
                        : "a call ends while the budget is full and its session idles");
    start(uploads);
    // Three uploads of 1.5 MiB, 500 KiB of each sent.
    const std::string upload = callFrame(1, "Eco", {zyn::JsonValue::string(std::string(1536 << 10, 'u'))});
    const size_t sent = 500 << 10;
    std::vector<std::unique_ptr<RawConnection>> uploaders;
    for (int i = 0; i < 3; ++i) {
      uploaders.push_back(openSession(server_->tcpPort()));
      uploaders.back()->send(upload.substr(0, sent));
    }
    ASSERT_TRUE(heldAtLeast(3 * (sent - kFrameHeaderSize)));
    // A call of 600 KiB takes the budget past its limit and answers; each
    // upload's rest is more than the room left then.
    auto idle = openSession(server_->tcpPort());
    idle->send(callFrame(1, "Repete", {zyn::JsonValue::string(std::string(600 << 10, 'r')), json("1")}));
    ASSERT_TRUE(answers(*idle, "the call past the limit"));
    if (closes) idle.reset();
    std::vector<std::unique_ptr<Sender>> rests;
    for (auto& u : uploaders)
      rests.push_back(std::make_unique<Sender>(std::move(u), upload.substr(sent), false));
    for (size_t i = 0; i < rests.size(); ++i)
      EXPECT_TRUE(answers(rests[i]->connection(), "upload " + std::to_string(i + 1)));
    if (!closes) {
      idle->send(soma);
      EXPECT_TRUE(answers(*idle, "the idle session's next call"));
    }
    EXPECT_TRUE(zyn::test::waitUntil([&] { return server_->inputBytesHeld() == 0; },
                                     "the budget to be given back", turn));
  }
}

TEST_F(TcpTest, ErrorTextsQuoteArgumentsBoundedAndWhole) {
  start();
  auto client = connect();
  const std::string big(8 << 20, 'A');
  const std::string bigQuoted = std::string(100, 'A') + "… (8388608 bytes)";
  struct Case {
    std::string className;
    std::string method;
    std::vector<zyn::JsonValue> params;
    const char* errorClass;
    std::string message;
  };
  const Case cases[] = {
      {big, "Soma", {}, "EMethodNotFound", "Método remoto não encontrado: " + bigQuoted + ".Soma"},
      {"TEcho", big, {}, "EMethodNotFound", "Método remoto não encontrado: TEcho." + bigQuoted},
      {"DSAdmin",
       "ListMethods",
       {zyn::JsonValue::string(big)},
       "EMethodNotFound",
       "Classe remota não encontrada: " + bigQuoted},
      {std::string("TZYN\0x", 6),
       "Metodo",
       {},
       "EMethodNotFound",
       "Método remoto não encontrado: TZYN\\x00x.Metodo"},
  };
  for (const Case& c : cases) {
    try {
      client->call(c.className, c.method, c.params);
      ADD_FAILURE() << c.message;
    } catch (const RemoteException& e) {
      EXPECT_EQ(e.className(), c.errorClass);
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // A method's own message that quotes the argument whole is bounded too.
  try {
    client->call("TEcho", "Falha", {zyn::JsonValue::string(big)});
    ADD_FAILURE();
  } catch (const RemoteException& e) {
    EXPECT_EQ(e.className(), "EExceptionTratadaInformativa_ZYN");
    EXPECT_LE(std::string_view(e.what()).size(), kMaxErrorMessageBytes);
    EXPECT_TRUE(std::string_view(e.what()).starts_with("AAAA"));
  }
}

// Counts the key checks; while the gate is closed each check waits for it.
class GatedAuthenticator final : public Authenticator {
 public:
  explicit GatedAuthenticator(const Authenticator& inner) : inner_(inner) {}
  bool check(std::string_view user, std::string_view key) const override {
    {
      std::unique_lock lock(mutex_);
      ++entered_;
      users_.emplace_back(user);
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }
    return inner_.check(user, key);
  }
  void setOpen(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  bool waitEntered(int count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ >= count; });
  }
  int entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  // The users whose keys were checked, in the order the checks began.
  std::vector<std::string> users() const {
    std::lock_guard lock(mutex_);
    return users_;
  }

 private:
  const Authenticator& inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int entered_ = 0;
  mutable std::vector<std::string> users_;
  bool open_ = true;
};

class LoginTest : public RpcFixture {
 protected:
  void startGated(ServerOptions options = localOptions()) {
    server_ = std::make_unique<RpcServer>(registry_, std::move(options), &gate_, &hooks_);
    server_->start();
  }
  // The refusal's class and text, which the throttle leaves as they were.
  void expectRefused(const std::string& key) {
    try {
      connect(kUser, key);
      ADD_FAILURE() << key;
    } catch (const RemoteException& e) {
      EXPECT_EQ(e.className(), "EAuthenticationError");
      EXPECT_STREQ(e.what(), "Usuário ou chave de acesso inválidos.");
    }
  }
  GatedAuthenticator gate_{auth_};
};

TEST_F(LoginTest, GuessesAreAnsweredLateAndCheckedOneAtATime) {
  startGated();
  const auto t0 = std::chrono::steady_clock::now();
  expectRefused("palpite-0");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, LoginThrottle::kFirstDelay)
      << "the refusal waited its delay";
  EXPECT_EQ(gate_.entered(), 1);

  // With a failure on record the name's next check runs alone; guesses that
  // come meanwhile wait for it and, as it fails, are refused unchecked.
  gate_.setOpen(false);
  std::thread held([&] { expectRefused("palpite-1"); });
  ASSERT_TRUE(gate_.waitEntered(2));
  std::vector<std::unique_ptr<RawConnection>> guesses;
  for (int i = 0; i < 8; ++i) {
    guesses.push_back(std::make_unique<RawConnection>(server_->tcpPort()));
    guesses.back()->send(encodePreamble() +
                         connectFrame(kUser, ("palpite-" + std::to_string(i + 2)).c_str()));
  }
  gate_.setOpen(true);
  held.join();
  for (auto& g : guesses) {
    const std::vector<std::string> frames = g->readFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    const auto refusal = std::get<ErrorMessage>(decodeServerMessage(frames[0]));
    EXPECT_EQ(refusal.errorClass, "EAuthenticationError");
  }
  EXPECT_EQ(gate_.entered(), 2) << "ten guesses, two key checks";

  // Once the delay has run out the right key gets in, and the failures are
  // forgotten.
  EXPECT_NO_THROW(connect());
  EXPECT_EQ(gate_.entered(), 3);
}

TEST_F(LoginTest, SessionsOpenedTogetherAfterAFailureAllGetIn) {
  startGated();
  expectRefused("errada");
  gate_.setOpen(false);
  std::vector<std::thread> clients;
  std::atomic<int> opened{0};
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      try {
        connect();
        ++opened;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  ASSERT_TRUE(gate_.waitEntered(2));
  gate_.setOpen(true);
  for (auto& t : clients) t.join();
  EXPECT_EQ(opened, 4) << "the right key waits for the running check, never refused for it";
}

// Guessers behind one address, each with a name of its own, take one key
// check at a time between them, whatever the slots; a log-on from another
// address finds a slot free. Refusals are still answered, in turn.
TEST_F(LoginTest, KeyChecksTakeTurnsByAddressAndAnotherAddressFindsASlot) {
  ServerOptions options = localOptions();
  options.keyCheckSlots = 2;
  startGated(options);
  gate_.setOpen(false);
  std::vector<std::unique_ptr<RawConnection>> guesses;
  for (const char* name : {"nome-1", "nome-2", "nome-3"}) {
    guesses.push_back(std::make_unique<RawConnection>(server_->tcpPort(), "127.0.0.2"));
    guesses.back()->send(encodePreamble() + connectFrame(name, "palpite"));
  }
  ASSERT_TRUE(gate_.waitEntered(1));
  std::thread legitimate([&] { EXPECT_NO_THROW(connect()); });
  ASSERT_TRUE(gate_.waitEntered(2));
  const std::vector<std::string> first = gate_.users();
  EXPECT_EQ(first[1], kUser) << "the second slot went to the other address";
  gate_.setOpen(true);
  legitimate.join();
  for (auto& g : guesses) {
    const std::vector<std::string> frames = g->readFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::get<ErrorMessage>(decodeServerMessage(frames[0])).errorClass, "EAuthenticationError");
  }
  EXPECT_EQ(gate_.entered(), 4) << "every name still costs its check";
}

// Connections that have not logged on are capped per address and in all:
// the oldest (of the address, or of the address that holds the most) goes,
// never the newest, and one that got its session no longer counts.
TEST_F(TcpTest, ConnectionsWithoutASessionAreCappedOldestFirst) {
  ServerOptions options = localOptions();
  options.maxUnsessionedPerAddress = 3;
  options.maxUnsessionedConnections = 5;
  start(options);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i)
    idle.push_back(std::make_unique<RawConnection>(server_->tcpPort(), "127.0.0.2"));
  EXPECT_EQ(idle[0]->readUntilClosed(), "") << "the oldest of its address was closed";
  for (int i = 0; i < 2; ++i)
    idle.push_back(std::make_unique<RawConnection>(server_->tcpPort(), "127.0.0.3"));
  // Six without a session: the client's connection pushes out the oldest
  // of the address that holds the most (the second from 127.0.0.2); once
  // logged on it counts no more.
  auto client = connect();
  EXPECT_EQ(idle[1]->readUntilClosed(), "");
  EXPECT_EQ(
      client->call("TEcho", "Soma", {zyn::JsonValue::number("2"), zyn::JsonValue::number("3")})[0].toJson(),
      "5");
  for (size_t i : {2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(i);
    idle[i]->send(encodePreamble() + connectFrame(kUser, kKey));
    const std::vector<std::string> frames = idle[i]->readFrames(1);
    ASSERT_EQ(frames.size(), 1u) << "still open";
    EXPECT_TRUE(std::holds_alternative<ConnectedMessage>(decodeServerMessage(frames[0])));
  }
}

// The connection that opens a session as `user` from `from`; none when it
// was refused.
std::unique_ptr<RawConnection> sessionFrom(uint16_t port, const char* from, const char* user,
                                           const char* key) {
  auto raw = std::make_unique<RawConnection>(port, from);
  raw->send(encodePreamble() + connectFrame(user, key));
  const std::vector<std::string> frames = raw->readFrames(1);
  if (frames.size() != 1 || !std::holds_alternative<ConnectedMessage>(decodeServerMessage(frames[0])))
    return nullptr;
  return raw;
}

// Behind one address, a name that opened a session from it is checked next
// after the running check, ahead of the guesses queued before it; the
// guesses whose connections close leave the line.
TEST_F(LoginTest, ANameKnownFromTheAddressIsCheckedAheadOfQueuedGuesses) {
  startGated();
  ASSERT_NE(sessionFrom(server_->tcpPort(), "127.0.0.2", kUser, kKey), nullptr);
  gate_.setOpen(false);
  std::vector<std::unique_ptr<RawConnection>> guesses;
  for (int i = 0; i < 21; ++i) {
    guesses.push_back(std::make_unique<RawConnection>(server_->tcpPort(), "127.0.0.2"));
    guesses.back()->send(encodePreamble() + connectFrame(("nome-" + std::to_string(i)).c_str(), "palpite"));
    if (i == 0) {
      ASSERT_TRUE(gate_.waitEntered(2));  // the first guess's check runs
    }
  }
  // The server reads the 20 queued guesses before the log-on below; the
  // order of the checks is the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::unique_ptr<RawConnection> known;
  std::thread logOn([&] { known = sessionFrom(server_->tcpPort(), "127.0.0.2", kUser, kKey); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gate_.setOpen(true);
  ASSERT_TRUE(gate_.waitEntered(3));
  EXPECT_EQ(gate_.users()[2], kUser) << "checked next, behind the running guess only";
  logOn.join();
  EXPECT_NE(known, nullptr);
  guesses.clear();  // their checks leave the line unchecked
  EXPECT_NO_THROW(connect());
}

// Guesses queued behind a running check leave the line unchecked once
// their connections close, whether the server still reads them or has
// stopped at their bound before the session (they sent calls past it,
// which wait in their sockets): each check costs the key's hashing, and
// the checks of clients that have gone would keep one still there waiting.
TEST_F(LoginTest, TheChecksOfClosedConnectionsLeaveTheLine) {
  startGated();
  // Calls of 64 KiB, four times the bound before the session (256 KiB).
  std::string calls;
  for (uint64_t id = 1; calls.size() < (1u << 20); ++id)
    calls += callFrame(id, "Eco", {zyn::JsonValue::string(std::string(64 << 10, 'c'))});
  for (const bool pastTheBound : {false, true}) {
    SCOPED_TRACE(pastTheBound ? "guesses that sent calls past their bound"
                              : "guesses that sent their connect");
    gate_.setOpen(false);
    const int before = gate_.entered();
    RawConnection running(server_->tcpPort(), "127.0.0.2");
    running.send(encodePreamble() + connectFrame("nome-0", "palpite"));
    ASSERT_TRUE(gate_.waitEntered(before + 1));
    {
      std::vector<std::unique_ptr<RawConnection>> guesses;
      for (int i = 1; i <= 5; ++i) {
        guesses.push_back(std::make_unique<RawConnection>(server_->tcpPort(), "127.0.0.2"));
        guesses.back()->send(encodePreamble() +
                             connectFrame(("nome-" + std::to_string(i)).c_str(), "palpite"));
        if (pastTheBound) guesses.back()->sendNow(calls);
      }
      ASSERT_TRUE(
          zyn::test::waitUntil([&] { return server_->keyChecksWaiting() == 5; }, "the guesses in line"));
    }
    EXPECT_TRUE(zyn::test::waitUntil([&] { return server_->keyChecksWaiting() == 0; },
                                     "the checks of the closed connections to leave the line"));
    gate_.setOpen(true);
    const std::vector<std::string> refusal = running.readFrames(1);
    ASSERT_EQ(refusal.size(), 1u);
    EXPECT_EQ(std::get<ErrorMessage>(decodeServerMessage(refusal[0])).errorClass, "EAuthenticationError");
    EXPECT_NE(sessionFrom(server_->tcpPort(), "127.0.0.2", kUser, kKey), nullptr);
    EXPECT_EQ(gate_.entered(), before + 2) << "the running guess and the log-on only";
  }
}

// The cap of an address spares a connection whose check runs and one of a
// name that opened a session from the address: the oldest other goes, and
// the new one when there is none.
TEST_F(LoginTest, TheAddressCapSparesARunningCheckAndAKnownName) {
  ServerOptions options = localOptions();
  options.maxUnsessionedPerAddress = 3;
  startGated(options);
  ASSERT_NE(sessionFrom(server_->tcpPort(), "127.0.0.2", kUser, kKey), nullptr);
  gate_.setOpen(false);
  RawConnection running(server_->tcpPort(), "127.0.0.2");
  running.send(encodePreamble() + connectFrame("nome-1", "palpite"));
  ASSERT_TRUE(gate_.waitEntered(2));
  RawConnection knownName(server_->tcpPort(), "127.0.0.2");
  knownName.send(encodePreamble() + connectFrame(kUser, kKey));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its connect is read
  RawConnection idle(server_->tcpPort(), "127.0.0.2");
  RawConnection second(server_->tcpPort(), "127.0.0.2");
  EXPECT_EQ(idle.readUntilClosed(), "") << "the oldest not spared";
  second.send(encodePreamble() + connectFrame(kUser, kKey));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawConnection last(server_->tcpPort(), "127.0.0.2");
  EXPECT_EQ(last.readUntilClosed(), "") << "every older one spared: the new one goes";
  gate_.setOpen(true);
  const std::vector<std::string> refusal = running.readFrames(1);
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(std::get<ErrorMessage>(decodeServerMessage(refusal[0])).errorClass, "EAuthenticationError");
  for (RawConnection* kept : {&knownName, &second}) {
    const std::vector<std::string> opened = kept->readFrames(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ConnectedMessage>(decodeServerMessage(opened[0])));
  }
}

// While the key check waits the connection keeps no more than its bound of
// what follows "connect" (256 KiB by default); a call four times that size,
// sent before "connected", waits in the client's socket and is answered
// once the session opens.
TEST_F(LoginTest, ACallLargerThanTheBoundBeforeTheSessionIsAnswered) {
  startGated();
  gate_.setOpen(false);
  RawConnection raw(server_->tcpPort());
  const std::string big(1 << 20, 'x');
  std::thread sender([&] {
    raw.send(encodePreamble() + connectFrame(kUser, kKey) +
             encodeFrame(encodeMessage(ClientMessage{CallMessage{
                 7, "TEcho", "Repete", {zyn::JsonValue::string(big), zyn::JsonValue::number(int64_t{1})}}})));
  });
  ASSERT_TRUE(gate_.waitEntered(1));
  gate_.setOpen(true);
  const std::vector<std::string> frames = raw.readFrames(2);
  sender.join();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ConnectedMessage>(decodeServerMessage(frames[0])));
  const auto result = std::get<ResultMessage>(decodeServerMessage(frames[1]));
  EXPECT_EQ(result.id, 7u);
  ASSERT_EQ(result.result.size(), 1u);
  EXPECT_EQ(result.result[0].text().size(), big.size());
}

TEST(TcpClient, AClosedPortRaisesSocketError10061) {
  ClientOptions options;
  options.port = zyn::test::freeLoopbackPort();  // nothing listens there
  try {
    RpcClient client(options);
    FAIL();
  } catch (const EIdSocketError& e) {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }
  const std::string preamble("ZYNRPC\x00\x01", 8);
  ::send(fd, preamble.data(), preamble.size(), MSG_NOSIGNAL);
  char answer[8] = {};
  EXPECT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), 8) << "the connection was accepted afterwards";
  EXPECT_EQ(std::string(answer, 6), "ZYNRPC");
  ::close(fd);
}

}  // namespace
}  // namespace zyn::rpc::test
