/*
 * Drives the dispatcher directly, with sessions built by hand and no transport. Each JSON value
 * becomes an argument and the answer's JSON text is compared. Class and method names ignore case.
 * DSAdmin describes and lists the registry without creating instances. Argument count and types
 * are checked before any instance exists. A session keeps one instance per class, created by its
 * first call. The answer lists OUT and INOUT values in parameter order, then the return value.
 */
#include "rpc/dispatcher.h"

#include <gtest/gtest.h>

#include "rpc/server_classes.h"
#include "rpc_fixture.h"

namespace zyn::rpc::test {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  // dispatcher_ is declared last, so probe_ and registry_ are built before it; the echo classes
  // are added in this body afterwards.
  DispatcherTest() { registerEcho(registry_, probe_); }

  // The channel also names the session ("s1", "s2"), and only the client_computer property is set.
  std::unique_ptr<SessionContext> session(int32_t channel = 1) {
    return std::make_unique<SessionContext>("s" + std::to_string(channel), channel, TransportKind::Tcp,
                                            "joao", Properties{{"client_computer", "PC01"}});
  }

  // Each value becomes an Argument, and the dispatcher's answer comes back as its JSON text.
  std::string call(SessionContext& s, std::string_view cls, std::string_view method,
                   std::vector<zyn::JsonValue> params) {
    std::vector<Argument> args;
    for (auto& p : params) args.push_back(Argument{std::move(p), false});
    return text(dispatcher_.call(s, cls, method, args, nullptr));
  }

  EchoProbe probe_;
  ClassRegistry registry_;
  Dispatcher dispatcher_{registry_};
};

TEST_F(DispatcherTest, DescribeMethodHasTheShapeProxiesParse) {
  auto s = session();
  // Each parameter has a direction and type; a function adds RESULT last with direction RETURN.
  EXPECT_EQ(
      call(*s, "DSAdmin", "DescribeMethod", {zyn::JsonValue::string("TEcho.Soma")}),
      R"([{"parameters":{"a":{"DIRECTION":"IN","TYPE":"Integer"},"b":{"DIRECTION":"IN","TYPE":"Integer"},)"
      R"("RESULT":{"DIRECTION":"RETURN","TYPE":"Integer"}}}])");
  EXPECT_EQ(call(*s, "dsadmin", "describemethod", {zyn::JsonValue::string("TEcho.Incrementa")}),
            R"([{"parameters":{"valor":{"DIRECTION":"INOUT","TYPE":"Integer"},)"
            R"("texto":{"DIRECTION":"OUT","TYPE":"string"}}}])")
      << "a procedure has no RESULT; names ignore case";
  EXPECT_EQ(
      call(*s, "DSAdmin", "DescribeMethod", {zyn::JsonValue::string("TEcho.Pergunta")}),
      R"([{"parameters":{"resposta":{"DIRECTION":"IN","TYPE":"TDBXCallback"},)"
      R"("texto":{"DIRECTION":"IN","TYPE":"string"},"RESULT":{"DIRECTION":"RETURN","TYPE":"string"}}}])");
  EXPECT_THROW(call(*s, "DSAdmin", "DescribeMethod", {zyn::JsonValue::string("TEcho.Nada")}),
               EMethodNotFound);
  // Describing reads only the registration, so no TEcho was created.
  EXPECT_EQ(probe_.createdCount(), 0) << "describing TEcho creates no TEcho";
}

TEST_F(DispatcherTest, ListingsComeFromTheRegistration) {
  auto s = session();
  // DSAdmin comes first, then the classes in registration order.
  EXPECT_EQ(call(*s, "DSAdmin", "ListClasses", {}), R"([["DSAdmin","TEcho","TEchoDerivado"]])");
  const std::string methods = call(*s, "DSAdmin", "ListMethods", {zyn::JsonValue::string("TEchoDerivado")});
  // Inherited methods are listed under the derived name: TEcho's come first, and the derived
  // class's own Nome comes last.
  EXPECT_TRUE(methods.starts_with(R"([["TEchoDerivado.Soma","TEchoDerivado.Eco",)")) << methods;
  EXPECT_TRUE(methods.ends_with(R"("TEchoDerivado.Usuario","TEchoDerivado.Nome"]])")) << methods;
  EXPECT_EQ(call(*s, "TEchoDerivado", "Soma", {json("2"), json("3")}), "[5]") << "inherited methods run";
  EXPECT_THROW(call(*s, "DSAdmin", "ListMethods", {zyn::JsonValue::string("TNada")}), EMethodNotFound);
}

TEST_F(DispatcherTest, DirectionsFillTheResultInOrder) {
  auto s = session();
  // For 17 and 5, the OUT remainder 2 comes first and the quotient 3 last.
  EXPECT_EQ(call(*s, "TEcho", "Divide", {json("17"), json("5")}), "[2,3]") << "OUT, then the return value";
  EXPECT_EQ(call(*s, "TEcho", "Incrementa", {json("41")}), R"([42,"42"])") << "INOUT and OUT, no return";
  // Divide itself raises on a zero divisor; the dispatcher passes the exception on.
  EXPECT_THROW(call(*s, "TEcho", "Divide", {json("1"), json("0")}), EConvertError);
}

TEST_F(DispatcherTest, BadCallsNameWhatIsWrongAndCreateNoInstance) {
  auto s = session();
  EXPECT_THROW(call(*s, "TNada", "Soma", {}), EMethodNotFound);
  EXPECT_THROW(call(*s, "TEcho", "Nada", {}), EMethodNotFound);
  try {
    call(*s, "TEcho", "Soma", {json("1")});
    FAIL();
  } catch (const EInvalidParameters& e) {
    EXPECT_STREQ(e.what(), "Quantidade de parâmetros incorreta para TEcho.Soma: esperados 2, recebidos 1");
  }
  try {
    call(*s, "TEcho", "Soma", {json("1"), json("\"dois\"")});
    FAIL();
  } catch (const EInvalidParameters& e) {
    EXPECT_STREQ(e.what(), "Parâmetro b de TEcho.Soma: esperado um valor Integer");
  }
  // Both failures happened before any instance was created, so the session holds none.
  EXPECT_EQ(s->instanceCount(), 0u);
  EXPECT_EQ(probe_.createdCount(), 0);
}

TEST_F(DispatcherTest, InstancesBelongToOneSessionAndClass) {
  auto a = session(1);
  auto b = session(2);
  EXPECT_EQ(call(*a, "TEcho", "Conta", {}), "[1]");
  EXPECT_EQ(call(*a, "TEcho", "Conta", {}), "[2]");
  // Instances are kept per session and class: session b gets a new count and TEchoDerivado a new
  // instance.
  EXPECT_EQ(call(*b, "TEcho", "Conta", {}), "[1]") << "another session, another instance";
  EXPECT_EQ(call(*a, "TEchoDerivado", "Conta", {}), "[1]") << "another class, another instance";
  EXPECT_EQ(probe_.createdCount(), 3);
  EXPECT_EQ(b->findInstance("TEchoDerivado"), nullptr) << "a class never used has no instance";

  // Only session a's two instances are destroyed; b's one remains, so 2 of the 3 are destroyed.
  a->destroyInstances();
  EXPECT_EQ(probe_.destroyedCount(), 2);
  EXPECT_EQ(a->instanceCount(), 0u);
}

TEST_F(DispatcherTest, TheSessionIsCurrentOnlyDuringTheCall) {
  auto s = session(7);
  // current() is set only while a method runs, so it is null before and after each call.
  EXPECT_EQ(SessionContext::current(), nullptr);
  EXPECT_EQ(call(*s, "TEcho", "Canal", {}), "[7]");
  EXPECT_EQ(call(*s, "TEcho", "Propriedade", {zyn::JsonValue::string("client_computer")}), R"(["PC01"])");
  // A property never set reads as an empty string.
  EXPECT_EQ(call(*s, "TEcho", "Propriedade", {zyn::JsonValue::string("client_ip")}), R"([""])");
  EXPECT_EQ(SessionContext::current(), nullptr);
}

TEST_F(DispatcherTest, EveryKindCrossesTheDispatcher) {
  auto s = session();
  struct Case {
    const char* method;
    const char* params;
    const char* result;
  };
  const Case cases[] = {
      {"Eco", R"(["ação"])", R"(["ação"])"},
      {"Dobro", R"(["4611686018427387903"])", R"(["9223372036854775806"])"},
      {"Negar", "[false]", "[true]"},
      {"Metade", "[0.5]", "[0.25]"},
      {"SomaMoeda", R"(["0.0001","1234.9999"])", R"(["1235"])"},
      {"ProximoDia", R"(["2024-02-28T10:20:30.040"])", R"(["2024-02-29T10:20:30.040"])"},
      {"EcoObjeto", R"([{"b":1,"a":[1.10]}])", R"([{"b":1,"a":[1.10]}])"},
      {"EcoObjeto", "[null]", "[null]"},
      {"EcoArray", R"([[1,"x",null]])", R"([[1,"x",null]])"},
      {"EcoValor", "[3.0e1]", "[3.0e1]"},
  };
  for (const Case& c : cases) {
    std::vector<zyn::JsonValue> params = json(c.params).elements();
    EXPECT_EQ(call(*s, "TEcho", c.method, params), c.result) << c.method;
  }
}

TEST(ServerClasses, TheFiftyEightNamesAreRegistered) {
  ClassRegistry registry;
  // Registered before the server classes, so the placeholder created for TZYNMetodos is this one,
  // named "Proprio".
  registry.add<PlaceholderServerObject>("TZYNMetodos",
                                        [] { return std::make_unique<PlaceholderServerObject>("Proprio"); });
  registerServerClasses(registry);
  // DSAdmin plus 58 names: adding TZYNMetodos again adds no name.
  EXPECT_EQ(registry.names().size(), 1u + 58u) << "DSAdmin and the 58 classes";

  SessionContext session("s", 1, TransportKind::Tcp, "joao", {});
  auto createdFor = [&](std::string_view name) {
    // session.instance creates each class's placeholder on first use, and className tells which
    // one was created.
    auto& object = dynamic_cast<PlaceholderServerObject&>(session.instance(*registry.find(name)));
    return object.className();
  };
  EXPECT_EQ(createdFor("TClientDatasetAsyncSrv"), "TDMClientDatasetAsync");
  EXPECT_EQ(createdFor("TZYN"), "TZYN");
  EXPECT_EQ(createdFor("TFinanceiroContabilidadeEmpresaConsulta"), "TFinanceiroContabilidadeEmpresaConsulta");
  EXPECT_EQ(createdFor("TZYNMetodos"), "Proprio") << "a class registered first is kept";
  // Four different classes were used, so the session holds four instances.
  EXPECT_EQ(session.instanceCount(), 4u);
}

// A call's tree is counted once in the server's memory for client input,
// until the call ends: the method reads that tree, never a copy of it,
// which would hold as much again outside the count.
TEST(Dispatcher, AMethodReadsTheCallsOwnTree) {
  // Each method records the address of the storage inside the tree it received.
  struct TArvores : ServerObject {
    std::vector<const void*>* vistos = nullptr;
    void Array(const JsonArray& a) { vistos->push_back(a.value.elements().data()); }
    void Objeto(const JsonObject& o) { vistos->push_back(o.value.members().data()); }
    void Valor(const zyn::JsonValue& v) { vistos->push_back(v.elements().data()); }
    void Acumula(Var<JsonArray>& a) { vistos->push_back(a.value.value.elements().data()); }
  };
  std::vector<const void*> vistos;
  ClassRegistry registry;
  registry
      .add<TArvores>("TArvores",
                     [&] {
                       auto o = std::make_unique<TArvores>();
                       o->vistos = &vistos;
                       return o;
                     })
      .method("Array", &TArvores::Array, {"a"})
      .method("Objeto", &TArvores::Objeto, {"o"})
      .method("Valor", &TArvores::Valor, {"v"})
      .method("Acumula", &TArvores::Acumula, {"a"});
  const Dispatcher dispatcher(registry);
  SessionContext session("s1", 1, TransportKind::Tcp, "joao", {});
  const struct {
    const char* method;
    const char* tree;
  } cases[] = {{"Array", "[[1],[2],[3]]"},
               {"Objeto", R"({"a":[1],"b":[2]})"},
               {"Valor", "[1,2,3]"},
               {"Acumula", "[[1],[2]]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    std::vector<Argument> args{Argument{json(c.tree), false}};
    // The address of the argument's own storage before the call; matching what the method saw
    // shows that no copy was made.
    const void* enviada = std::string_view(c.method) == "Objeto"
                              ? static_cast<const void*>(args[0].value.members().data())
                              : static_cast<const void*>(args[0].value.elements().data());
    vistos.clear();
    dispatcher.call(session, "TArvores", c.method, args, nullptr);
    ASSERT_EQ(vistos.size(), 1u);
    EXPECT_EQ(vistos[0], enviada);
  }
}

}  // namespace
}  // namespace zyn::rpc::test
