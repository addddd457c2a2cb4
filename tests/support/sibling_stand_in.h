#pragma once
// Stand-ins of the sibling servers of an installation (the update manager and
// the others this server calls): each a real remote-method server on
// 127.0.0.1 at freeLoopbackPort(), one class per sibling, answering what the
// test scripted and logging every call. Header-only: a test that uses it
// links the rpc library.
//
// The stand-in accepts one user and key; secretsLines() gives the secrets
// that make the server under test present them.

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/config/secrets.h"
#include "common/core/exceptions.h"
#include "rpc/auth.h"
#include "rpc/registry.h"
#include "rpc/server.h"
#include "rpc/session.h"
#include "support/free_port.h"
#include "support/temp_dir.h"

namespace zyn::test {

struct SiblingCall {
  std::string method;  // "Class.Method"
  std::vector<zyn::JsonValue> args;
};

// The answers a stand-in gives and the calls it got.
class SiblingScript {
 public:
  // Queues an answer of the method; the last one stays for later calls.
  void answer(const std::string& method, zyn::JsonValue value) {
    std::lock_guard lock(mutex_);
    answers_[method].push_back(Answer{std::move(value), {}});
  }
  // Queues a failure with that message (class "Exception").
  void fail(const std::string& method, std::string message) {
    std::lock_guard lock(mutex_);
    answers_[method].push_back(Answer{{}, std::move(message)});
  }
  // Logs the call and answers the next scripted answer (null when none).
  zyn::JsonValue record(const std::string& method, std::vector<zyn::JsonValue> args) {
    std::lock_guard lock(mutex_);
    calls_.push_back({method, std::move(args)});
    auto it = answers_.find(method);
    if (it == answers_.end() || it->second.empty()) return {};
    Answer a = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    if (!a.failure.empty()) throw Exception(a.failure);
    return a.value;
  }
  std::vector<SiblingCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  struct Answer {
    zyn::JsonValue value;
    std::string failure;
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Answer>> answers_;
  std::vector<SiblingCall> calls_;
};

class SiblingStandIn {
 public:
  static constexpr const char* kUser = "ServidorZYN";
  static constexpr const char* kKey = "chave-do-servidor-nos-irmaos";

  using Registrar = std::function<void(rpc::ClassRegistry&, SiblingScript&)>;

  explicit SiblingStandIn(const Registrar& registrar) {
    const auto file = dir_.write("secrets.txt", std::string("AccessKey.") + kUser + "=" +
                                                    SecretsFile::hashAccessKey(kKey, "sal-irmao", 1000) + "\n");
    ::chmod(file.c_str(), 0600);
    secrets_ = SecretsFile::load(file);
    auth_ = std::make_unique<rpc::SecretsAuthenticator>(secrets_);
    registrar(registry_, script_);
    rpc::ServerOptions o;
    o.tcpAddress = "127.0.0.1";
    o.tcpPort = freeLoopbackPort();
    o.httpEnabled = false;
    o.poolThreads = 1;
    o.poolMaxThreads = 8;
    server_ = std::make_unique<rpc::RpcServer>(registry_, o, auth_.get());
    server_->start();
  }
  virtual ~SiblingStandIn() { server_->stop(); }
  SiblingStandIn(const SiblingStandIn&) = delete;
  SiblingStandIn& operator=(const SiblingStandIn&) = delete;

  uint16_t port() const { return server_->tcpPort(); }
  SiblingScript& script() { return script_; }
  std::vector<SiblingCall> calls() const { return script_.calls(); }
  void stop() { server_->stop(); }

  // The lines of the server's secrets file that make it present the
  // stand-in's user and key.
  static std::string secretsLines() {
    return std::string("SERVIDOR_USUARIO=") + kUser + "\nSERVIDOR_CHAVE=" + kKey + "\n";
  }

 private:
  TempDir dir_;
  SecretsFile secrets_;
  std::unique_ptr<rpc::SecretsAuthenticator> auth_;
  rpc::ClassRegistry registry_;
  SiblingScript script_;
  std::unique_ptr<rpc::RpcServer> server_;
};

// The local update manager, class TGerenciadorZYNMetodos.
class GerenciadorStandIn : public SiblingStandIn {
 public:
  struct Metodos : rpc::ServerObject {
    explicit Metodos(SiblingScript& s) : script(s) {}
    void enviaArquivoBancoZYN(const std::string& prArquivo) {
      script.record("TGerenciadorZYNMetodos.enviaArquivoBancoZYN", {zyn::JsonValue::string(prArquivo)});
    }
    bool BackupRuning() {
      const zyn::JsonValue v = script.record("TGerenciadorZYNMetodos.BackupRuning", {});
      return v.isBoolean() && v.asBool();
    }
    SiblingScript& script;
  };

  // `comEnviaArquivo` false: a manager of a version without that method.
  explicit GerenciadorStandIn(bool comEnviaArquivo = true)
      : SiblingStandIn([comEnviaArquivo](rpc::ClassRegistry& registry, SiblingScript& script) {
          auto c = registry.add<Metodos>("TGerenciadorZYNMetodos",
                                         [&script] { return std::make_unique<Metodos>(script); });
          c.method("BackupRuning", &Metodos::BackupRuning, {});
          if (comEnviaArquivo) c.method("enviaArquivoBancoZYN", &Metodos::enviaArquivoBancoZYN, {"prArquivo"});
        }) {}
};

// The bridge's remote methods, class TBridgeZYNMethods. Each call also
// records the user and the connection properties of its session.
class BridgeMethodsStandIn : public SiblingStandIn {
 public:
  struct Sessao {
    std::string usuario;
    rpc::Properties propriedades;
  };
  struct Sessoes {
    void registra() {
      const rpc::SessionContext* s = rpc::SessionContext::current();
      std::lock_guard lock(mutex);
      lista.push_back(s ? Sessao{s->user(), s->properties()} : Sessao{});
    }
    std::mutex mutex;
    std::vector<Sessao> lista;
  };
  struct Metodos : rpc::ServerObject {
    Metodos(SiblingScript& s, Sessoes& ss) : script(s), sessoes(ss) {}
    std::string EchoString(const std::string& Value) {
      sessoes.registra();
      script.record("TBridgeZYNMethods.EchoString", {zyn::JsonValue::string(Value)});
      return Value;
    }
    std::string ReverseString(const std::string& Value) {
      sessoes.registra();
      script.record("TBridgeZYNMethods.ReverseString", {zyn::JsonValue::string(Value)});
      return std::string(Value.rbegin(), Value.rend());
    }
    void RestartBridgeZYN(const std::string& AUsuario) {
      sessoes.registra();
      script.record("TBridgeZYNMethods.RestartBridgeZYN", {zyn::JsonValue::string(AUsuario)});
    }
    SiblingScript& script;
    Sessoes& sessoes;
  };

  BridgeMethodsStandIn()
      : SiblingStandIn([this](rpc::ClassRegistry& registry, SiblingScript& script) {
          auto c = registry.add<Metodos>("TBridgeZYNMethods", [this, &script] {
            return std::make_unique<Metodos>(script, sessoes_);
          });
          c.method("EchoString", &Metodos::EchoString, {"Value"});
          c.method("ReverseString", &Metodos::ReverseString, {"Value"});
          c.method("RestartBridgeZYN", &Metodos::RestartBridgeZYN, {"AUsuario"});
        }) {}

  std::vector<Sessao> sessoes() {
    std::lock_guard lock(sessoes_.mutex);
    return sessoes_.lista;
  }

 private:
  Sessoes sessoes_;
};

}  // namespace zyn::test
