// The HTTP transport, driven by curl as any HTTP client would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/text/hashes.h"

#include "raw_connection.h"
#include "rpc_fixture.h"

namespace zyn::rpc::test {
namespace {

using HttpTest = RpcFixture;

TEST_F(HttpTest, GetAndPostCallMethods) {
  start();
  const HttpReply get = curl({"-u", kCredentials, url("TEcho/Soma/2/3")});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, R"({"result":[5]})");
  EXPECT_NE(get.headers.find("application/json"), std::string::npos);
  EXPECT_EQ(get.token().size(), 32u) << get.headers;

  struct Case {
    const char* path;
    const char* body;
    const char* result;
  };
  const Case cases[] = {
      {"TEcho/Soma", R"({"_parameters":[2,3]})", R"({"result":[5]})"},
      {"TEcho/Soma", "[20,22]", R"({"result":[42]})"},
      {"TEcho/Soma/1", "[2]", R"({"result":[3]})"},
      {"TEcho/Divide", R"({"_parameters":[17,5]})", R"({"result":[2,3]})"},
      {"TEcho/EcoObjeto", R"({"a":[1.10]})", R"({"result":[{"a":[1.10]}]})"},
      {"TEcho/Dobro", R"(["4611686018427387903"])", R"({"result":["9223372036854775806"]})"},
      {"TEcho/SomaMoeda", R"(["1.5", 2.25])", R"({"result":["3.75"]})"},
  };
  for (const Case& c : cases) {
    const HttpReply post = curl({"-u", kCredentials, "-X", "POST", "--data-binary", c.body, url(c.path)});
    EXPECT_EQ(post.status, 200) << c.path << " " << c.body;
    EXPECT_EQ(post.body, c.result) << c.path << " " << c.body;
  }
  EXPECT_EQ(curl({"-u", kCredentials, url("TEcho/Eco/a%C3%A7%C3%A3o%2Fx+y")}).body,
            R"({"result":["ação/x+y"]})")
      << "segments are percent-decoded; \"+\" stays";
  EXPECT_EQ(curl({"-u", kCredentials, url("TEcho/ProximoDia/2024-02-28T10:00:00")}).body,
            R"({"result":["2024-02-29T10:00:00.000"]})");
}

TEST_F(HttpTest, FailuresHavePinnedStatusesAndJsonErrors) {
  start();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {{"-u", kCredentials, url("TEcho/Falha/N%C3%A3o%20h%C3%A1%20saldo.")},
       500,
       R"({"error":"Não há saldo.","class":"EExceptionTratadaInformativa_ZYN"})"},
      {{"-u", kCredentials, url("TEcho/Divide/1/0")},
       500,
       R"({"error":"Divisão por zero.","class":"EConvertError"})"},
      {{"-u", kCredentials, url("TEcho/Nada")},
       404,
       R"({"error":"Método remoto não encontrado: TEcho.Nada","class":"EMethodNotFound"})"},
      {{"-u", kCredentials, url("TZYN%00x/Metodo")},
       404,
       R"({"error":"Método remoto não encontrado: TZYN\\x00x.Metodo","class":"EMethodNotFound"})"},
      {{"-u", kCredentials, url("TEcho/Soma/1/x")},
       400,
       R"({"error":"Parâmetro b de TEcho.Soma: esperado um valor Integer","class":"EInvalidParameters"})"},
      {{"-u", kCredentials, url("TEcho/Soma/1/2/3")},
       400,
       R"({"error":"Quantidade de parâmetros incorreta para TEcho.Soma: esperados 2, recebidos 3","class":"EInvalidParameters"})"},
      {{"-u", kCredentials, "-X", "POST", "--data-binary", "[1,", url("TEcho/Soma")},
       400,
       R"({"error":"O corpo da requisição não é JSON em UTF-8.","class":"EProtocolError"})"},
      {{"-u", kCredentials, url("TEcho/Eco/%ZZ")},
       400,
       R"({"error":"Escape de URL inválido.","class":"EProtocolError"})"},
      {{"-u", kCredentials, url("TEcho")},
       404,
       R"({"error":"Caminho não encontrado.","class":"EMethodNotFound"})"},
      {{"-u", kCredentials, "-X", "DELETE", url("TEcho/Soma/1/2")},
       405,
       R"({"error":"Método HTTP não permitido.","class":"EProtocolError"})"},
      {{url("TEcho/Soma/2/3")},
       401,
       R"({"error":"Usuário ou chave de acesso inválidos.","class":"EAuthenticationError"})"},
      {{"-u", "joao:errada", url("TEcho/Soma/2/3")},
       401,
       R"({"error":"Usuário ou chave de acesso inválidos.","class":"EAuthenticationError"})"},
      {{"-H", "Pragma: dssession=00000000000000000000000000000000", url("TEcho/Soma/2/3")},
       401,
       R"({"error":"Sessão HTTP desconhecida ou expirada.","class":"ESessionError"})"},
      // A body is read only inside a session: without one, whatever it holds
      // is never parsed.
      {{"-X", "POST", "--data-binary", "[1,", url("TEcho/Soma")},
       401,
       R"({"error":"Usuário ou chave de acesso inválidos.","class":"EAuthenticationError"})"},
      {{"-u", "ninguem:errada", "-X", "POST", "--data-binary", std::string(600, '['), url("TEcho/Soma")},
       401,
       R"({"error":"Usuário ou chave de acesso inválidos.","class":"EAuthenticationError"})"},
      {{"-H", "Pragma: dssession=00000000000000000000000000000000", "-X", "POST", "--data-binary", "[1,",
        url("TEcho/Soma")},
       401,
       R"({"error":"Sessão HTTP desconhecida ou expirada.","class":"ESessionError"})"},
      {{"-u", kCredentials, "-X", "POST", "--data-binary", std::string(513, '[') + std::string(513, ']'),
        url("TEcho/EcoValor")},
       400,
       R"({"error":"O corpo da requisição passa de 512 níveis de aninhamento de JSON.","class":"EProtocolError"})"},
  };
  for (const Case& c : cases) {
    const HttpReply reply = curl(c.args);
    EXPECT_EQ(reply.status, c.status) << c.args.back();
    EXPECT_EQ(reply.body, c.body) << c.args.back();
  }
  const HttpReply unauthenticated = curl({url("TEcho/Soma/2/3")});
  EXPECT_NE(unauthenticated.headers.find("WWW-Authenticate: Basic"), std::string::npos)
      << unauthenticated.headers;
  EXPECT_EQ(probe_.createdCount(), 2) << "only the calls that reached TEcho created instances";
}

TEST_F(HttpTest, TheSessionTokenKeepsTheSessionAndItsInstances) {
  start();
  const HttpReply first = curl({"-u", kCredentials, url("TEcho/Conta")});
  EXPECT_EQ(first.body, R"({"result":[1]})");
  const std::string pragma = "Pragma: no-cache, dssession=" + first.token();
  const HttpReply second = curl({"-H", pragma, url("TEcho/Conta")});
  EXPECT_EQ(second.body, R"({"result":[2]})") << "no credentials needed with the token";
  EXPECT_EQ(second.token(), first.token());
  const HttpReply channel = curl({"-H", pragma, url("TEcho/Canal")});
  EXPECT_EQ(channel.body, R"({"result":[0]})") << "HTTP sessions have no channel";
  const HttpReply callback = curl({"-H", pragma, url("TEcho/Pergunta/r/x")});
  EXPECT_EQ(callback.status, 500);
  EXPECT_EQ(
      callback.body,
      R"({"error":"Esta sessão não tem canal para chamadas de retorno ao cliente.","class":"ECallbackError"})");
  const HttpReply other = curl({"-u", kCredentials, url("TEcho/Conta")});
  EXPECT_EQ(other.body, R"({"result":[1]})") << "a request without the token opens another session";
  EXPECT_NE(other.token(), first.token());
}

TEST_F(HttpTest, PropertiesAndTheConnectHook) {
  const std::string loading =
      "Carregando tabelas temporárias, portanto não será possível entrar no sistema agora.";
  hooks_.connect = [loading](SessionContext& s) {
    if (s.property("client_computer") == "BLOQUEADO") throw EExceptionTratadaInformativa_ZYN(loading);
  };
  start();
  const HttpReply refused =
      curl({"-u", kCredentials, "-H", "ZYN-Properties: client_computer=BLOQUEADO", url("TEcho/Soma/2/3")});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error":")" + loading + R"(","class":"EExceptionTratadaInformativa_ZYN"})");
  EXPECT_EQ(refused.token(), "") << "no session exists";

  const HttpReply allowed =
      curl({"-u", kCredentials, "-H",
            "ZYN-Properties: client_computer=PC+01&remoteProcess_and_PID=Contabil.exe%3B4321",
            url("TEcho/Propriedade/remoteProcess_and_PID")});
  EXPECT_EQ(allowed.body, R"({"result":["Contabil.exe;4321"]})");
  const HttpReply computer =
      curl({"-H", "Pragma: dssession=" + allowed.token(), url("TEcho/Propriedade/client_computer")});
  EXPECT_EQ(computer.body, R"({"result":["PC 01"]})");
}

TEST_F(HttpTest, AnIdleSessionExpiresThroughTheEndPath) {
  ServerOptions options = localOptions();
  options.httpSessionTimeout = std::chrono::milliseconds(200);
  start(options);
  const HttpReply first = curl({"-u", kCredentials, url("TEcho/Conta")});
  ASSERT_EQ(first.body, R"({"result":[1]})");
  const HttpReply again = curl({"-H", "Pragma: dssession=" + first.token(), url("TEcho/Conta")});
  ASSERT_EQ(again.body, R"({"result":[2]})");
  EXPECT_NE(again.headers.find("dssessionexpires=200"), std::string::npos) << again.headers;
  ASSERT_TRUE(probe_.waitDestroyed(1)) << "the instance goes with the expired session";
  EXPECT_EQ(hooks_.disconnects, 1);
  const HttpReply late = curl({"-H", "Pragma: dssession=" + first.token(), url("TEcho/Conta")});
  EXPECT_EQ(late.status, 401);
}

TEST_F(HttpTest, AOneOffSessionEndsSoonAndOneThatReusesItsTokenLivesOn) {
  ServerOptions options = localOptions();
  options.httpUnreusedSessionTimeout = std::chrono::milliseconds(50);  // the 20 minutes stay
  std::mutex tokensMutex;
  std::vector<std::string> tokens;  // the connect hook sees each session's token first
  hooks_.connect = [&](SessionContext& s) {
    std::lock_guard lock(tokensMutex);
    tokens.push_back(s.id());
  };
  start(options);

  // The first request of "kept" blocks, and its token comes back while it
  // runs: the session is reused before it could ever expire.
  HttpReply blockedReply;
  std::thread blocked([&] { blockedReply = curl({"-u", kCredentials, url("TEcho/Bloqueia")}); });
  ASSERT_TRUE(probe_.waitBlocked(1));
  const std::string kept = [&] {
    std::lock_guard lock(tokensMutex);
    return tokens.at(0);
  }();
  // The reuse is written from this thread, not from a child started beside
  // it: on a busy machine a child can take longer than the short idle time
  // to send, and the session would expire after the release below.
  RawConnection reuse(server_->httpPort());
  reuse.send("GET /datasnap/rest/TEcho/Conta HTTP/1.1\r\nHost: 127.0.0.1\r\nPragma: dssession=" + kept +
             "\r\nConnection: close\r\n\r\n");

  // A one-off call, as curl makes it without the Pragma header: its session
  // and instance end after the short idle time, through the end path.
  const HttpReply oneOff = curl({"-u", kCredentials, url("TEcho/Conta")});
  EXPECT_EQ(oneOff.body, R"({"result":[1]})");
  EXPECT_NE(oneOff.headers.find("dssessionexpires=50"), std::string::npos) << oneOff.headers;
  ASSERT_TRUE(probe_.waitDestroyed(1));
  EXPECT_EQ(hooks_.disconnects, 1);
  EXPECT_EQ(curl({"-H", "Pragma: dssession=" + oneOff.token(), url("TEcho/Conta")}).status, 401);

  probe_.release();
  blocked.join();
  const std::string reusedReply = reuse.readUntilClosed();
  EXPECT_EQ(blockedReply.body, R"({"result":[1]})");
  EXPECT_TRUE(reusedReply.ends_with(R"({"result":[1]})")) << reusedReply;
  EXPECT_NE(reusedReply.find("dssessionexpires=1200000"), std::string::npos) << reusedReply;
  EXPECT_EQ(curl({"-H", "Pragma: dssession=" + kept, url("TEcho/Conta")}).body, R"({"result":[2]})")
      << "the reused session lives on";
  EXPECT_EQ(hooks_.disconnects, 1);
}

TEST_F(HttpTest, AnAnswerBeyondTheFrameLimitIsRefused) {
  ServerOptions options = localOptions();
  options.maxFrameSize = 64 * 1024;
  start(options);
  const HttpReply small = curl({"-u", kCredentials, url("TEcho/Repete/x/60000")});
  EXPECT_EQ(small.status, 200);
  EXPECT_EQ(small.body.size(), 60000u + std::string(R"({"result":[""]})").size());
  const HttpReply large = curl({"-H", "Pragma: dssession=" + small.token(), url("TEcho/Repete/x/70000")});
  EXPECT_EQ(large.status, 500);
  EXPECT_EQ(
      large.body,
      R"({"error":"A resposta de TEcho.Repete passa de 65536 bytes, o tamanho máximo de uma mensagem: leia os )"
      R"(registros em páginas, com Count maior que zero em AS_GetRecords.","class":"EResultTooLarge"})");
}

TEST_F(HttpTest, AStreamedAnswerKeepsTheBodyLimitAndAFailureWhileWrittenIsTheCallsError) {
  ServerOptions options = localOptions();
  options.maxFrameSize = 64 * 1024;
  start(options);
  const HttpReply small = curl({"-u", kCredentials, url("TEcho/Linhas/2/false")});
  EXPECT_EQ(small.body, R"({"result":[{"rows":[[0,"linha 0"],[1,"linha 1"]]}]})");
  const std::string session = "Pragma: dssession=" + small.token();
  const HttpReply large = curl({"-H", session, url("TEcho/Linhas/100000/false")});
  EXPECT_EQ(large.status, 500);
  EXPECT_NE(large.body.find(R"("class":"EResultTooLarge")"), std::string::npos) << large.body;
  const HttpReply failed = curl({"-H", session, url("TEcho/Linhas/10/true")});
  EXPECT_EQ(failed.body, R"({"error":"Linha 5 ilegível.","class":"EConvertError"})");
  EXPECT_EQ(curl({"-H", session, url("TEcho/Soma/1/1")}).body, R"({"result":[2]})");
}

// However many connections carry one token, the server holds two of its
// bodies at once: while a call of the session runs, two bodies of 16 MiB
// are read whole and the others wait unread in their sockets (which take
// far less than a body); once the call ends every request answers. The
// session's calls answer one at a time, each 16 MiB, so a connection's
// answer may wait for all the others: a loaded server (or one under the
// thread sanitizer) takes far more than an idle one's seconds.
TEST_F(HttpTest, ATokensBodiesAreReadTwoAtATimeAndAllAnswer) {
  ServerOptions options = localOptions();
  options.maxFrameSize = 32 << 20;
  start(options);
  const std::string token = curl({"-u", kCredentials, url("TEcho/Conta")}).token();
  const std::string pragma = "Pragma: dssession=" + token + "\r\n";
  RawConnection running(server_->httpPort());
  running.send("GET /datasnap/rest/TEcho/Bloqueia HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + pragma +
               "\r\n");
  ASSERT_TRUE(probe_.waitBlocked(1));

  constexpr size_t kRequests = 6;
  const std::string body = R"([")" + std::string((16 << 20) - 4, 'b') + R"("])";
  std::vector<std::unique_ptr<RawConnection>> connections;
  std::vector<size_t> sent(kRequests, 0);
  for (size_t i = 0; i < kRequests; ++i) {
    connections.push_back(std::make_unique<RawConnection>(server_->httpPort()));
    connections.back()->setReadBound(240);
    connections.back()->send("POST /datasnap/rest/TEcho/Eco HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                             pragma + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  }
  // Each connection takes what it can; the test goes on once none has
  // taken more for a second.
  for (auto progress = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - progress < std::chrono::seconds(1);) {
    for (size_t i = 0; i < kRequests; ++i) {
      if (const size_t n = connections[i]->sendNow(std::string_view(body).substr(sent[i]))) {
        sent[i] += n;
        progress = std::chrono::steady_clock::now();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(std::count(sent.begin(), sent.end(), body.size()), 2) << "bodies read whole while the call ran";

  probe_.release();
  EXPECT_NE(running.readUntilClosed().find(R"({"result":[1]})"), std::string::npos);
  // Each connection sends the rest of its body on its own, as clients with
  // several connections do: the turns come in an order of the server's.
  std::vector<std::string> replies(kRequests);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < kRequests; ++i)
    clients.emplace_back([&, i] {
      connections[i]->send(body.substr(sent[i]));
      replies[i] = connections[i]->readUntilClosed();
    });
  for (std::thread& t : clients) t.join();
  for (size_t i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(replies[i].starts_with("HTTP/1.1 200 OK\r\n")) << replies[i].substr(0, 300);
    EXPECT_TRUE(replies[i].ends_with(R"("]})")) << replies[i].size();
  }
}

// An HTTP session's answers not yet written, on every connection its
// token came on, keep one bound (1 MiB here, answers of 32 MiB, more than
// the sockets' buffers take): past it the session's next call waits unrun
// until a client reads. An answer read slowly but steadily goes out whole,
// for longer than the write bound (3 s here); a connection whose
// client reads nothing is closed after the write bound, and the session's
// calls go on.
TEST_F(HttpTest, UnreadAnswersHoldTheSessionsNextCallAndAWriteNeedsOnlyProgress) {
  ServerOptions options = localOptions();
  options.maxUnwrittenAnswerBytes = 1 << 20;
  // The bound is what the slow reader's pauses (40 ms, and 500 ms before its
  // reading starts) must stay under on a loaded machine.
  options.writeProgressTimeout = std::chrono::seconds(3);
  start(options);
  const std::string token = curl({"-u", kCredentials, url("TEcho/Conta")}).token();
  const auto request = [&](const std::string& path) {
    return "GET /datasnap/rest/TEcho/" + path +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nPragma: dssession=" + token + "\r\n\r\n";
  };
  const std::string large = request("Repete/0123456789abcdef/2097152");
  constexpr size_t kBody = (32u << 20) + 15;  // {"result":["..."]}
  RawConnection slow(server_->httpPort());
  slow.send(large);
  std::string read = slow.readSome(4096);  // the answer was made
  ASSERT_FALSE(read.empty());
  RawConnection blocked(server_->httpPort());
  blocked.send(request("Bloqueia"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(probe_.blockedCount(), 0) << "a call ran behind an answer not read";
  RawConnection still(server_->httpPort());
  still.send(large);

  // 256 KiB each 40 ms: at least 5 s for the answer, past the write bound.
  const auto started = std::chrono::steady_clock::now();
  for (std::string piece; !(piece = slow.readSome(256 << 10)).empty();) {
    read += piece;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_GT(std::chrono::steady_clock::now() - started, options.writeProgressTimeout);
  EXPECT_TRUE(read.starts_with("HTTP/1.1 200 OK\r\n")) << read.substr(0, 200);
  EXPECT_EQ(read.size() - read.find("\r\n\r\n") - 4, kBody) << "the answer read slowly went whole";

  // Read, the answer lets the waiting call run; the session's last answer
  // is never read, and its connection closes.
  ASSERT_TRUE(probe_.waitBlocked(1));
  probe_.release();
  EXPECT_NE(blocked.readUntilClosed().find(R"({"result":[1]})"), std::string::npos);
  ASSERT_TRUE(still.readable(30'000));
  // Its answer unread holds the session's next call: that call answers once
  // the write bound closed the connection and the answer was let go, which
  // the client cannot see while it reads nothing (the close waits behind
  // the unsent bytes).
  RawConnection after(server_->httpPort());
  after.setReadBound(120);
  after.send(request("Conta"));
  EXPECT_NE(after.readUntilClosed().find(R"({"result":[2]})"), std::string::npos);
  EXPECT_LT(still.readUntilClosed().size(), kBody) << "closed before its answer went";
}

// The write bound counts what the client takes, not the time the server
// ran: a server that stops (a loaded machine) past its bound while its
// client goes on reading what the kernel holds keeps the connection, and
// the answer goes whole. The client reads in a process of its own, steadily,
// and stops this one, the server's, three times while the answer is on its
// way, each for 6 s against a bound of 3 s (which the client's own pauses on
// a loaded machine must stay under).
TEST_F(HttpTest, AWriteBoundPassedWhileTheServerDidNotRunClosesNoClientThatRead) {
  ServerOptions options = localOptions();
  options.writeProgressTimeout = std::chrono::seconds(3);
  start(options);
  RawConnection client(server_->httpPort());
  client.setReadBound(60);
  client.send(
      "GET /datasnap/rest/TEcho/Repete/0123456789abcdef/2097152 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
      "Authorization: Basic " +
      zyn::base64Encode(kCredentials) + "\r\n\r\n");
  const std::string reply = readWhileThisProcessStops(client.fd(), 3, std::chrono::seconds(6));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply.substr(0, 300);
  const size_t body = reply.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(reply.size() - body - 4, (32u << 20) + 15) << "the answer read steadily went whole";
  EXPECT_TRUE(reply.ends_with(R"(cdef"]})"));
}

// A call running when the stop comes answers before its connection
// closes, here after the stop's cancel let it go.
TEST_F(HttpTest, TheStopLetsARunningCallAnswerBeforeClosing) {
  ServerOptions options = localOptions();
  options.stopGrace = std::chrono::milliseconds(100);
  options.cancelRunningCalls = [&] { probe_.release(); };
  start(options);
  HttpReply reply;
  // The address is read before the thread: the stop below resets what it is
  // read from, and the order through the curl child is not one the thread
  // sanitizer can see.
  const std::string endereco = url("TEcho/Bloqueia");
  std::thread blocked([&] { reply = curl({"-u", kCredentials, endereco}); });
  ASSERT_TRUE(probe_.waitBlocked(1));
  server_->stop();
  blocked.join();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"result":[1]})");
  EXPECT_EQ(hooks_.disconnects, 1);
}

TEST_F(HttpTest, StoppingTheServerEndsHttpSessions) {
  start();
  curl({"-u", kCredentials, url("TEcho/Conta")});
  curl({"-u", kCredentials, url("TEchoDerivado/Conta")});
  server_->stop();
  EXPECT_EQ(probe_.destroyedCount(), 2);
  EXPECT_EQ(hooks_.disconnects, 2);
}

}  // namespace
}  // namespace zyn::rpc::test
