/*
 * Test support for proxies over a real loopback connection. ProxyFixture's constructor wraps
 * DSAdmin's DescribeMethod and ListMethods in the registry so that every server-side run bumps a
 * mutex-guarded counter, and DescribeMethod's answer can be rewritten through rewriteDescription_.
 * open() starts the server once, then opens connection_ with params(), which hold the loopback
 * port and the test credentials. TEchoClient methods each take the proxy's command for
 * "TEcho.<name>", set the inputs by ordinal, run executeUpdate, and read the outputs from the
 * ordinals after the inputs.
 */
#pragma once
// The remote-method test server (TEcho, user "joao") with DSAdmin's calls
// counted on the server side, and TEchoClient, a proxy of TEcho written by
// the proxy convention.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "../rpc/rpc_fixture.h"
#include "client_proxies/datasnap_util.h"
#include "client_proxies/ds_admin_client.h"

namespace zyn::proxies::test {

class TEchoClient : public TDSAdminClient {
 public:
  using TDSAdminClient::TDSAdminClient;

  // One entry per method: its name, its parameter type names, and its result type, where
  // std::nullopt marks a method with no result. Ausente is listed even though the server lacks it.
  static const ProxyClassInfo& classInfo() {
    static const ProxyClassInfo info{"TEchoClient",
                                     {{"Soma", {"Integer", "Integer"}, "Integer"},
                                      {"Divide", {"Integer", "Integer", "Integer"}, "Integer"},
                                      {"Incrementa", {"Integer", "string"}, std::nullopt},
                                      {"Eco", {"string"}, "string"},
                                      {"Dobro", {"Int64"}, "Int64"},
                                      {"Negar", {"Boolean"}, "Boolean"},
                                      {"SomaMoeda", {"Currency", "Currency"}, "Currency"},
                                      {"ProximoDia", {"TDateTime"}, "TDateTime"},
                                      {"EcoObjeto", {"TJSONObject"}, "TJSONObject"},
                                      {"Falha", {"string"}, std::nullopt},
                                      {"Ausente", {}, std::nullopt}}};
    return info;
  }

  // command() gives the proxy's command for that method, prepared with one DescribeMethod on first
  // use and reused afterwards. The result sits at ordinal 2, after the two inputs.
  int32_t Soma(int32_t a, int32_t b) {
    ServerMethodCommand& c = command("TEcho.Soma");
    c.parameter(0).setInt32(a);
    c.parameter(1).setInt32(b);
    c.executeUpdate();
    return c.parameter(2).getInt32();
  }
  // The out-parameter comes at ordinal 2, before the result at 3.
  int32_t Divide(int32_t a, int32_t b, int32_t& resto) {
    ServerMethodCommand& c = command("TEcho.Divide");
    c.parameter(0).setInt32(a);
    c.parameter(1).setInt32(b);
    c.executeUpdate();
    resto = c.parameter(2).getInt32();
    return c.parameter(3).getInt32();
  }
  // valor is in and out on ordinal 0. texto is only read back, from ordinal 1, and is never sent.
  void Incrementa(int32_t& valor, std::string& texto) {
    texto.clear();  // a text out-parameter is emptied before the call
    ServerMethodCommand& c = command("TEcho.Incrementa");
    c.parameter(0).setInt32(valor);
    c.executeUpdate();
    valor = c.parameter(0).getInt32();
    texto = c.parameter(1).getWideString();
  }
  std::string Eco(std::string_view texto) {
    ServerMethodCommand& c = command("TEcho.Eco");
    c.parameter(0).setWideString(texto);
    c.executeUpdate();
    return c.parameter(1).getWideString();
  }
  int64_t Dobro(int64_t valor) {
    ServerMethodCommand& c = command("TEcho.Dobro");
    c.parameter(0).setInt64(valor);
    c.executeUpdate();
    return c.parameter(1).getInt64();
  }
  bool Negar(bool valor) {
    ServerMethodCommand& c = command("TEcho.Negar");
    c.parameter(0).setBoolean(valor);
    c.executeUpdate();
    return c.parameter(1).getBoolean();
  }
  Money SomaMoeda(Money a, Money b) {
    ServerMethodCommand& c = command("TEcho.SomaMoeda");
    c.parameter(0).setAsCurrency(a);
    c.parameter(1).setAsCurrency(b);
    c.executeUpdate();
    return c.parameter(2).getAsCurrency();
  }
  LocalDateTime ProximoDia(LocalDateTime data) {
    ServerMethodCommand& c = command("TEcho.ProximoDia");
    c.parameter(0).setAsDateTime(data);
    c.executeUpdate();
    return c.parameter(1).getAsDateTime();
  }
  // With the instance-owner flag, the command keeps its own reference to the answer until the
  // method's next call or the proxy's release. Without the flag, only the caller holds it.
  JsonResult EcoObjeto(zyn::JsonValue objeto) {
    ServerMethodCommand& c = command("TEcho.EcoObjeto");
    c.parameter(0).setJSONValue(std::move(objeto));
    c.executeUpdate();
    return c.parameter(1).getJSONValue(instanceOwner());
  }
  // A server-side failure surfaces from executeUpdate as rpc::RemoteException.
  void Falha(std::string_view mensagem) {
    ServerMethodCommand& c = command("TEcho.Falha");
    c.parameter(0).setWideString(mensagem);
    c.executeUpdate();
  }
  // A method the server does not offer.
  void Ausente() { command("TEcho.Ausente").executeUpdate(); }
};

class ProxyFixture : public rpc::test::RpcFixture {
 protected:
  // Counting is installed here, before any start(), because the registry is modified in place.
  ProxyFixture() {
    countCalls("DescribeMethod");
    countCalls("ListMethods");
  }

  // Starts the server and opens a connection to it.
  DataSnapConnection& open() {
    // The server starts once per fixture; later calls only open connection_ again.
    if (!server_) start();
    connection_.params() = params();
    connection_.open();
    return connection_;
  }

  DataSnapParams params() const {
    DataSnapParams p;
    p.hostName = "127.0.0.1";
    p.port = server_->tcpPort();
    p.dsAuthenticationUser = rpc::test::kUser;
    p.dsAuthenticationPassword = rpc::test::kKey;
    return p;
  }

  // Calls of a DSAdmin method the server has run.
  int calls(const std::string& method) {
    // An unseen method reads 0, inserting that entry.
    std::lock_guard lock(countsMutex_);
    return counts_[method];
  }

  // Changes the description the server answers for a method; set before
  // the server starts.
  std::function<void(const std::string& method, zyn::JsonValue& description)> rewriteDescription_;
  DataSnapConnection connection_;

 private:
  // Wraps the registered DSAdmin method so the server counts its calls. The
  // registry is complete and not yet read by any server thread.
  void countCalls(const std::string& method) {
    // find gives a const class; the fixture changes it in place before any server thread reads it.
    auto* dsAdmin = const_cast<rpc::ServerClass*>(registry_.find("DSAdmin"));
    rpc::MethodInfo counted = *dsAdmin->findMethod(method);
    // The lambda keeps the original invoke as inner and the method name by value; this gives it
    // the counters.
    counted.invoke = [this, method, inner = counted.invoke](const rpc::InstanceSource& instance,
                                                            std::vector<rpc::Argument>& args,
                                                            rpc::CallbackChannel* channel) {
      {
        // The count comes before the inner call, so a call that fails, such as describing a
        // missing method, is still counted.
        std::lock_guard lock(countsMutex_);
        ++counts_[method];
      }
      std::vector<zyn::JsonValue> answer = inner(instance, args, channel);
      // The rewrite works on the finished answer's first value, passing the method name from the
      // first argument.
      if (method == "DescribeMethod" && rewriteDescription_)
        rewriteDescription_(args.at(0).value.text(), answer.at(0));
      return answer;
    };
    // Registers the counting copy under the same method name as the original.
    dsAdmin->addMethod(std::move(counted));
  }

  std::mutex countsMutex_;
  std::map<std::string, int> counts_;
};

}  // namespace zyn::proxies::test
