#pragma once
// A real server on 127.0.0.1 with free ports, TEcho registered and a secrets
// file holding the access key of user "joao".

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "echo_class.h"
#include "rpc/client.h"
#include "rpc/server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zyn::rpc::test {

inline constexpr const char* kUser = "joao";
inline constexpr const char* kKey = "chave-certa";
// user:key, as Basic authentication carries them.
inline const std::string kCredentials = std::string(kUser) + ":" + kKey;

class TestHooks : public SessionHooks {
 public:
  std::function<void(SessionContext&)> connect;
  std::function<void(SessionContext&)> disconnect;
  void onConnect(SessionContext& session) override {
    if (connect) connect(session);
  }
  void onDisconnect(SessionContext& session) override {
    if (disconnect) disconnect(session);
    ++disconnects;
  }
  std::atomic<int> disconnects{0};
};

// The error of a call that must fail: its class and message; "<no error>"
// when the call returned.
template <class Chamada>
std::pair<std::string, std::string> erroDaChamada(Chamada&& chamada) {
  try {
    chamada();
  } catch (const RemoteException& e) {
    return {std::string(e.className()), e.what()};
  }
  return {"<no error>", ""};
}

struct HttpReply {
  int status = 0;
  std::string headers;
  std::string body;
  // The dssession token of the reply's Pragma header; empty when none.
  std::string token() const {
    const size_t at = headers.find("dssession=");
    if (at == std::string::npos) return {};
    const size_t end = headers.find_first_of(",\r\n", at);
    return headers.substr(at + 10, end - at - 10);
  }
};

class RpcFixture : public ::testing::Test {
 protected:
  RpcFixture() {
    // A low work factor keeps the tests quick; the check is the same.
    const auto file = dir_.write(
        "secrets.txt",
        "AccessKey.joao=" + SecretsFile::hashAccessKey(kKey, "sal-do-teste", 1000) +
            "\nAccessKey.GerenciadorZYN=" + SecretsFile::hashAccessKey("outra-chave", "sal-2", 1000) + "\n");
    ::chmod(file.c_str(), 0600);
    secrets_ = SecretsFile::load(file);
    registerEcho(registry_, probe_);
  }

  ~RpcFixture() override {
    probe_.release();  // nothing may stay blocked when the server stops
    if (server_) server_->stop();
  }

  static ServerOptions localOptions() {
    ServerOptions o;
    o.tcpAddress = "127.0.0.1";
    o.tcpPort = 0;
    o.httpAddress = "127.0.0.1";
    o.httpPort = 0;
    o.poolThreads = 2;
    o.poolMaxThreads = 32;
    return o;
  }

  RpcServer& start(ServerOptions options = localOptions()) {
    if (!options.errorLog)
      options.errorLog = [this](std::string_view line) {
        std::lock_guard lock(logMutex_);
        log_.emplace_back(line);
      };
    server_ = std::make_unique<RpcServer>(registry_, std::move(options), &auth_, &hooks_);
    server_->start();
    return *server_;
  }

  ClientOptions clientOptions(std::string user = kUser, std::string key = kKey) const {
    ClientOptions o;
    o.port = server_->tcpPort();
    o.user = std::move(user);
    o.password = std::move(key);
    return o;
  }

  std::unique_ptr<RpcClient> connect(std::string user = kUser, std::string key = kKey) const {
    return std::make_unique<RpcClient>(clientOptions(std::move(user), std::move(key)));
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->httpPort()) + "/datasnap/rest/" + path;
  }

  // curl with the given arguments; the reply's headers, body and status.
  static HttpReply curl(std::vector<std::string> args) {
    std::vector<std::string> argv = {"curl", "-s", "-S", "-D", "-", "-o", "-", "-w", "\n%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    const zyn::test::ChildResult r = zyn::test::runChild(argv);
    HttpReply reply;
    const size_t lastLine = r.output.rfind('\n');
    if (lastLine == std::string::npos) return reply;
    reply.status = std::atoi(r.output.c_str() + lastLine + 1);
    std::string rest = r.output.substr(0, lastLine);
    const size_t split = rest.find("\r\n\r\n");
    if (split == std::string::npos) return reply;
    reply.headers = rest.substr(0, split);
    reply.body = rest.substr(split + 4);
    return reply;
  }

  // The lines the servers this test started wrote to their error log, in
  // order (start() keeps them unless the options log elsewhere).
  std::vector<std::string> logLines() const {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  zyn::test::TempDir dir_;
  SecretsFile secrets_;
  SecretsAuthenticator auth_{secrets_};
  ClassRegistry registry_;
  EchoProbe probe_;
  TestHooks hooks_;
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;  // before server_, which logs until it goes
  std::unique_ptr<RpcServer> server_;
};

inline zyn::JsonValue json(std::string_view text) {
  auto v = zyn::JsonValue::parse(text);
  if (!v) throw std::invalid_argument("bad JSON in test: " + std::string(text));
  return *v;
}

inline std::string text(const std::vector<zyn::JsonValue>& values) {
  zyn::JsonValue array = zyn::JsonValue::array();
  for (const auto& v : values) array.append(v);
  return array.toJson();
}

}  // namespace zyn::rpc::test
