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

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_proxies/gerenciador_zyn.h"
#include "client_proxies/metodos_push_zyn_client.h"
#include "client_proxies/metodos_remotos.h"
#include "client_proxies/proxy_tabela.h"
#include "client_proxies/sign_zyn.h"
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
  // Calls of the method wait, after they are logged, until release (at most
  // kHoldBound, so a test that forgets never hangs the stand-in).
  static constexpr std::chrono::seconds kHoldBound{30};
  void hold(const std::string& method) {
    std::lock_guard lock(mutex_);
    held_.insert(method);
  }
  void release(const std::string& method) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(method);
    }
    released_.notify_all();
  }

  // Logs the call and answers the next scripted answer (null when none).
  zyn::JsonValue record(const std::string& method, std::vector<zyn::JsonValue> args) {
    std::unique_lock lock(mutex_);
    calls_.push_back({method, std::move(args)});
    released_.wait_for(lock, kHoldBound, [&] { return !held_.contains(method); });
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
  std::condition_variable released_;
  std::set<std::string> held_;
  std::map<std::string, std::deque<Answer>> answers_;
  std::vector<SiblingCall> calls_;
};

// Accepts one user: with its key (checked against the stand-in's secrets),
// or, when the stand-in has no key, with an empty one. Logs who came.
class SiblingAuthenticator final : public rpc::Authenticator {
 public:
  SiblingAuthenticator(const SecretsFile& secrets, std::string user, bool keyless)
      : keys_(secrets), user_(std::move(user)), keyless_(keyless) {}
  bool check(std::string_view user, std::string_view accessKey) const override {
    {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(user);
    }
    if (user != user_) return false;
    return keyless_ ? accessKey.empty() : keys_.check(user, accessKey);
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  rpc::SecretsAuthenticator keys_;
  std::string user_;
  bool keyless_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> seen_;
};

class SiblingStandIn {
 public:
  static constexpr const char* kUser = "ServidorZYN";
  static constexpr const char* kKey = "chave-do-servidor-nos-irmaos";

  using Registrar = std::function<void(rpc::ClassRegistry&, SiblingScript&)>;

  // `user` and `key`: the one identity the stand-in accepts; an empty key
  // accepts that user without a key check, as a server that takes any
  // password of a known user.
  explicit SiblingStandIn(const Registrar& registrar, std::string user = kUser, std::string key = kKey) {
    const auto file = dir_.write(
        "secrets.txt",
        key.empty() ? std::string()
                    : "AccessKey." + user + "=" + SecretsFile::hashAccessKey(key, "sal-irmao", 1000) + "\n");
    ::chmod(file.c_str(), 0600);
    secrets_ = SecretsFile::load(file);
    auth_ = std::make_unique<SiblingAuthenticator>(secrets_, user, key.empty());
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
  // The user names the sessions presented, in order.
  std::vector<std::string> usersSeen() const { return auth_->seen(); }

  // The lines of the server's secrets file that make it present the
  // stand-in's user and key.
  static std::string secretsLines() {
    return std::string("SERVIDOR_USUARIO=") + kUser + "\nSERVIDOR_CHAVE=" + kKey + "\n";
  }

 private:
  TempDir dir_;
  SecretsFile secrets_;
  std::unique_ptr<SiblingAuthenticator> auth_;
  rpc::ClassRegistry registry_;
  SiblingScript script_;
  std::unique_ptr<rpc::RpcServer> server_;
};

// A server object that answers every call from the script.
struct ScriptedObject : rpc::ServerObject {};

// What a method of a table answers when the test scripted nothing: false,
// 0, the empty text, an empty array or object, null for any JSON value, or
// 01/01/2024 08:30:00 for a date-time.
inline zyn::JsonValue defaultAnswer(rpc::ValueType type) {
  switch (type) {
    case rpc::ValueType::Boolean: return zyn::JsonValue::boolean(false);
    case rpc::ValueType::Integer: return zyn::JsonValue::number(int64_t{0});
    case rpc::ValueType::Int64: return rpc::encodeInt64(0);
    case rpc::ValueType::Currency: return rpc::encodeCurrency(Money());
    case rpc::ValueType::DateTime: return rpc::encodeDateTime(makeDateTime(2024, 1, 1, 8, 30));
    case rpc::ValueType::JsonArray: return zyn::JsonValue::array();
    case rpc::ValueType::JsonObject: return zyn::JsonValue::object();
    case rpc::ValueType::JsonValue: return {};
    default: return zyn::JsonValue::string("");
  }
}

// Registers a proxy's method table on a class of the stand-in: each call is
// logged with its IN and INOUT arguments and answered from the script (the
// OUT and INOUT values and the result, in order, when the scripted answer is
// an array and the method has such parameters; their defaults otherwise).
// `skip` names methods left out.
inline void registerTable(rpc::ClassRegistry& registry, SiblingScript& script, const std::string& className,
                          const std::vector<proxies::MetodoRemoto>& table,
                          const std::set<std::string>& skip = {}) {
  auto definition = registry.add<ScriptedObject>(className);
  for (const proxies::MetodoRemoto& m : table) {
    if (skip.contains(m.nome)) continue;
    rpc::MethodInfo info;
    info.name = m.nome;
    std::vector<rpc::ValueType> outTypes;
    std::vector<rpc::ValueType> inTypes;
    for (const proxies::ParametroRemoto& p : m.parametros) {
      info.params.push_back({p.nome, p.tipo, p.direcao});
      if (p.direcao != rpc::Direction::In) outTypes.push_back(p.tipo);
      if (p.direcao != rpc::Direction::Out) inTypes.push_back(p.tipo);
    }
    info.result = m.resultado;
    const std::string full = className + "." + m.nome;
    const std::optional<rpc::ValueType> result = m.resultado;
    info.invoke = [&script, full, inTypes, outTypes, result](const rpc::InstanceSource& instance,
                                                             const std::vector<rpc::Argument>& in,
                                                             rpc::CallbackChannel*) {
      if (in.size() != inTypes.size()) throw rpc::EInvalidParameters("número de argumentos");
      std::vector<zyn::JsonValue> args;
      for (size_t i = 0; i < in.size(); ++i) args.push_back(rpc::normalize(in[i], inTypes[i]));
      instance();
      zyn::JsonValue answer = script.record(full, std::move(args));
      std::vector<zyn::JsonValue> out;
      if (!outTypes.empty()) {
        if (answer.isArray())
          return std::vector<zyn::JsonValue>(answer.elements().begin(), answer.elements().end());
        for (rpc::ValueType t : outTypes) out.push_back(defaultAnswer(t));
        answer = {};
      }
      if (result) out.push_back(answer.isNull() ? defaultAnswer(*result) : answer);
      return out;
    };
    definition.method(std::move(info));
  }
}

// The local update manager, class TGerenciadorZYNMetodos: the proxy's 54
// methods.
class GerenciadorStandIn : public SiblingStandIn {
 public:
  // `comEnviaArquivo` false: a manager of a version without that method.
  explicit GerenciadorStandIn(bool comEnviaArquivo = true)
      : SiblingStandIn([comEnviaArquivo](rpc::ClassRegistry& registry, SiblingScript& script) {
          std::set<std::string> skip;
          if (!comEnviaArquivo) skip.insert("enviaArquivoBancoZYN");
          registerTable(registry, script, "TGerenciadorZYNMetodos", proxies::metodosGerenciador(), skip);
        }) {}
};

// The push server, class TMetodosPushZYNService: the proxy's 105 methods.
class PushStandIn : public SiblingStandIn {
 public:
  explicit PushStandIn(std::string user = kUser, std::string key = kKey)
      : SiblingStandIn(
            [](rpc::ClassRegistry& registry, SiblingScript& script) {
              registerTable(registry, script, "TMetodosPushZYNService", proxies::metodosPushZYN());
            },
            std::move(user), std::move(key)) {}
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
          auto c = registry.add<Metodos>(
              "TBridgeZYNMethods", [this, &script] { return std::make_unique<Metodos>(script, sessoes_); });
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

// The local signing service, class TSignZYNMetodos. ValidarSenhaCertificado
// answers a scripted array [message, result].
class SignStandIn : public SiblingStandIn {
 public:
  SignStandIn()
      : SiblingStandIn([](rpc::ClassRegistry& registry, SiblingScript& script) {
          registerTable(registry, script, "TSignZYNMetodos", proxies::metodosSignZYN());
        }) {}
};

// The vendor's central server, class TMetodosRemotos. With
// `envioComOutrosTipos` its EnviaMonitoramento takes (string, string,
// string), which the upload's check refuses.
class CentralStandIn : public SiblingStandIn {
 public:
  explicit CentralStandIn(std::string user = "Nivra", std::string key = "", bool envioComOutrosTipos = false)
      : SiblingStandIn(
            [envioComOutrosTipos](rpc::ClassRegistry& registry, SiblingScript& script) {
              std::vector<proxies::MetodoRemoto> table = proxies::metodosRemotosCentral();
              if (envioComOutrosTipos)
                for (auto& m : table)
                  if (m.nome == "EnviaMonitoramento")
                    for (auto& p : m.parametros) p.tipo = rpc::ValueType::String;
              registerTable(registry, script, "TMetodosRemotos", table);
            },
            std::move(user), std::move(key)) {}
};

}  // namespace zyn::test
