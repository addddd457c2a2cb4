// Proxy creation and the checks against the server's metadata, on the test
// server over 127.0.0.1.

#include "client_proxies/datasnap_util.h"

#include <mutex>
#include <vector>

#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/incident_reports.h"
#include "common/files/exclusive_access.h"
#include "proxy_fixture.h"

namespace zyn::proxies::test {
namespace {

// Keeps the message of every exception the process raises.
class MessageRecorder : public TTratadorExcecoesDeriva {
 public:
  using TTratadorExcecoesDeriva::TTratadorExcecoesDeriva;
  // Only what() is kept, under the mutex; a null exception pointer and the second argument are
  // ignored.
  void GerouExcessao(const std::exception* e, const std::vector<std::string>&) override {
    std::lock_guard lock(mutex_);
    if (e != nullptr) messages_.emplace_back(e->what());
  }
  // The comparison is exact and whole-message: a recorded message that merely contains the text
  // does not count.
  bool saw(const std::string& message) const {
    std::lock_guard lock(mutex_);
    return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
  }

 private:
  // mutable so that the const saw() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Gives the incident environment an empty SystemDescription.
class NoFacts final : public SystemFacts {
 public:
  SystemDescription describe() const override { return {}; }
};

// Each member uses ones declared before it: sleeper_ uses clock_; process_ uses hookDir_, clock_
// and sleeper_; environment_ uses the three before it; hook_ uses hookDir_ and clock_. Their
// declaration order must therefore be kept.
class DataSnapUtilTest : public ProxyFixture {
 protected:
  // recorder_ keeps a raw pointer taken before ownership moves into hook_, and the recorder is
  // built with hook_ and environment_, which members' initialization has already made. Tracking
  // starts here and stops in the destructor, before hook_ itself is destroyed.
  DataSnapUtilTest() {
    auto recorder = std::make_unique<MessageRecorder>(hook_, hookDir_ / "mon", environment_);
    recorder_ = recorder.get();
    hook_.instalaTratador(std::move(recorder));
    hook_.startCustomExceptTracking();
  }
  ~DataSnapUtilTest() override { hook_.stopCustomExceptTracking(); }

  // The caller's message of a validation that must fail.
  std::string failure(const ProxyClassInfo* info, std::string_view method) {
    // Returns the thrown message, or "<validated>" when the call returns normally, so a test can
    // compare either outcome in one expression.
    try {
      TDataSnapUtil::validarMetodoRemotoParaClasse(&connection_, info, method);
    } catch (const Exception& e) {
      return e.what();
    }
    return "<validated>";
  }

  zyn::test::TempDir hookDir_;
  FakeClock clock_{makeDateTime(2024, 6, 3, 9, 15, 30)};
  FakeSleeper sleeper_{&clock_};
  NoFacts facts_;
  acesso_exclusivo::AcessoExclusivoProcesso process_{hookDir_.path(), clock_, sleeper_};
  IncidentEnvironment environment_{clock_, facts_, process_};
  ExceptionHook hook_{hookDir_.path(), "client_proxies_tests", clock_};
  MessageRecorder* recorder_ = nullptr;
};

// For both verTamanho values the proxy owns its instance. Creating it reads no method description
// and makes no TEcho on the server, and a null connection is refused with EInvalidOperation.
TEST_F(DataSnapUtilTest, CriaMetodosClientMakesAnOwningProxyAndSendsNothing) {
  for (bool verTamanho : {true, false}) {
    auto proxy = TDataSnapUtil::CriaMetodosClient<TEchoClient>(&open(), verTamanho);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->instanceOwner());
  }
  EXPECT_EQ(calls("DescribeMethod"), 0);
  EXPECT_EQ(probe_.createdCount(), 0) << "no TEcho instance: no call reached the server class";
  EXPECT_THROW(TDataSnapUtil::CriaMetodosClient<TEchoClient>(nullptr, true), EInvalidOperation);
}

TEST_F(DataSnapUtilTest, TemMetodoRemotoLooksThroughTheClassesInOrder) {
  open();
  struct Case {
    const char* name;
    bool found;
    int methodLists;  // read until the first class that lists the name
  };
  const Case cases[] = {
      {"TEcho.Soma", true, 1},  {"techo.SOMA", true, 1},           {"TEchoDerivado.Nome", true, 2},
      {"Soma", false, 2},                                           // the server lists full names only
      {"TEcho.Nada", false, 2}, {"DSAdmin.ListClasses", false, 2},  // the framework's own classes are skipped
  };
  // before holds the running ListMethods total, so each case measures only its own calls. After
  // the first two cases before is 2, and "TEchoDerivado.Nome" must bring the total to 4.
  int before = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(TDataSnapUtil::TemMetodoRemoto(&connection_, c.name), c.found) << c.name;
    EXPECT_EQ(calls("ListMethods") - before, c.methodLists) << c.name;
    before = calls("ListMethods");
  }
}

// The driver name alone marks the connection as not DataSnap. Both the lookup and the validation
// raise EAssertionFailed with the same text, the validation does not turn it into the general
// message, and no method description is requested.
TEST_F(DataSnapUtilTest, AConnectionOfAnotherProductFailsBeforeAnyRemoteCall) {
  open();
  connection_.params().driverName = "Firebird";
  const std::string expected =
      "validarMetodoRemotoParaClasse: prDBXConnection não é proveniente de um datasnap!";
  try {
    TDataSnapUtil::TemMetodoRemoto(&connection_, "TEcho.Soma");
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.what(), expected);
  }
  try {
    TDataSnapUtil::validarMetodoRemotoParaClasse<TEchoClient>(&connection_, "Soma");
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.what(), expected) << "reaches the caller unchanged";
  }
  EXPECT_EQ(calls("DescribeMethod"), 0);
}

// derived writes the method as "soma" and its types in mixed case, and it still matches the
// server's listing for the derived class.
TEST_F(DataSnapUtilTest, MatchingMethodsValidate) {
  open();
  const ProxyClassInfo derived{"TEchoDerivadoClient", {{"soma", {"INTEGER", "integer"}, "Integer"}}};
  EXPECT_NO_THROW(TDataSnapUtil::validarMetodoRemotoParaClasse<TEchoClient>(&connection_, "Soma"));
  EXPECT_NO_THROW(TDataSnapUtil::validarMetodoRemotoParaClasse<TEchoClient>(&connection_, "divide"))
      << "an out-parameter counts as a parameter; the result is compared apart";
  EXPECT_NO_THROW(TDataSnapUtil::validarMetodoRemotoParaClasse<TEchoClient>(&connection_, "Incrementa"));
  EXPECT_NO_THROW(TDataSnapUtil::validarMetodoRemotoParaClasse(&connection_, &derived, "Soma"))
      << "an inherited method is listed under the derived class; letter case is ignored";
}

// The description of TEcho.Divide is rebuilt as {"parameters": {...}} with RESULT as the first
// pair. The real proxy still validates, while one whose third parameter is a string fails, so the
// parameters after RESULT are still compared.
TEST_F(DataSnapUtilTest, AResultDescribedFirstShiftsTheParametersAfterIt) {
  rewriteDescription_ = [](const std::string& method, zyn::JsonValue& description) {
    if (method != "TEcho.Divide") return;
    // The parameter pairs come from the first member of the original description.
    const zyn::JsonValue& pairs = description.members().front().value;
    zyn::JsonValue reordered = zyn::JsonValue::object();
    reordered.add("RESULT", *pairs.find("RESULT"));
    for (const zyn::JsonMember& m : pairs.members())
      if (m.name != "RESULT") reordered.add(m.name, m.value);
    zyn::JsonValue answer = zyn::JsonValue::object();
    answer.add("parameters", std::move(reordered));
    description = std::move(answer);
  };
  open();
  const ProxyClassInfo lastIsText{"TEchoClient", {{"Divide", {"Integer", "Integer", "string"}, "Integer"}}};
  EXPECT_NO_THROW(TDataSnapUtil::validarMetodoRemotoParaClasse<TEchoClient>(&connection_, "Divide"));
  EXPECT_NE(failure(&lastIsText, "Divide"), "<validated>");
}

// In every case the caller gets only mensagemNaoValidado for the proxy class and method. The
// specific reason, when there is one, is raised first and must reach the recorder through the
// exception hook.
TEST_F(DataSnapUtilTest, EveryMismatchGivesTheCallerTheGeneralMessage) {
  open();
  const std::string port = std::to_string(server_->tcpPort());
  const std::string prefix = "validarMetodoRemotoParaClasse: ";
  struct Case {
    const char* what;
    ProxyClassInfo info;
    const char* method;
    std::string detailed;  // raised first and seen by the exception hook; empty when none
  };
  const Case cases[] = {
      {"the server lacks the method",
       {"TEchoClient", {{"Ausente", {}, std::nullopt}}},
       "Ausente",
       prefix + "método do programa TEchoClient não existe nos métodos remotos da classe TEcho!"},
      {"no server class is named after the proxy",
       {"TOutroClient", {{"Soma", {"Integer", "Integer"}, "Integer"}}},
       "Soma",
       prefix + "não foi encontrada a classe TOutroClient nos métodos remotos do datasnap 127.0.0.1:" + port +
           "!"},
      {"the proxy class declares no such method",
       {"TEchoClient", {{"Soma", {"Integer", "Integer"}, "Integer"}}},
       "Divide",
       ""},
      {"a parameter of another type",
       {"TEchoClient", {{"Soma", {"Integer", "string"}, "Integer"}}},
       "Soma",
       prefix + "parâmetros/tipos de parâmetros do método TEchoClient.Soma do programa não correspondem aos "
                "parâmetros/tipos de parâmetros do método remoto TEcho.Soma!"},
      {"another count",
       {"TEchoClient", {{"Soma", {"Integer"}, "Integer"}}},
       "Soma",
       prefix + "Quantidade de parâmetros do método RTTI TEchoClient.Soma (1) difere da quantidade de "
                "parâmetros do "
                "método remto TEcho.Soma (2)"},
      {"a result of another type",
       {"TEchoClient", {{"Soma", {"Integer", "Integer"}, "string"}}},
       "Soma",
       prefix +
           "método TEchoClient.Soma do programa possuir retorno string enquanto método remoto TEcho.Soma "
           "possui retorno Integer!"},
      {"a procedure against a function",
       {"TEchoClient", {{"Soma", {"Integer", "Integer", "Integer"}, std::nullopt}}},
       "Soma",
       prefix +
           "método TEchoClient.Soma do programa é procedure enquanto método remoto TEcho.Soma é function!"},
      {"a function against a procedure",
       {"TEchoClient", {{"Incrementa", {"Integer"}, "string"}}},
       "Incrementa",
       prefix +
           "parâmetros/tipos de parâmetros do método TEchoClient.Incrementa do programa não correspondem aos "
           "parâmetros/tipos de parâmetros do método remoto TEcho.Incrementa!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(&c.info, c.method), TDataSnapUtil::mensagemNaoValidado(c.info.name, c.method))
        << c.what;
    if (!c.detailed.empty()) {
      EXPECT_TRUE(recorder_->saw(c.detailed)) << c.what;
    }
  }
  // The general message joins the class and method with a dot, then two carriage returns, then the
  // update advice.
  EXPECT_EQ(TDataSnapUtil::mensagemNaoValidado("TEchoClient", "Ausente"),
            "validarMetodoRemotoParaClasse: não foi possível validar o método TEchoClient.Ausente!\r\r"
            "Atualize o Nivra para resolver esse erro.");
}

// A null class info gives an empty class name in the general message, and the hook sees the
// nil-type reason.
TEST_F(DataSnapUtilTest, NoTypeInformationOrNoConnectionAlsoGiveTheGeneralMessage) {
  open();
  EXPECT_EQ(failure(nullptr, "Soma"), TDataSnapUtil::mensagemNaoValidado("", "Soma"));
  EXPECT_TRUE(recorder_->saw("validarMetodoRemotoParaClasse: RTTIContext.GetType(prDSClass) retornou nil!"));

  // After close, the validation still fails with the general message, and the hook sees the
  // framework's nil-connection text.
  connection_.close();
  EXPECT_EQ(failure(&TEchoClient::classInfo(), "Soma"),
            TDataSnapUtil::mensagemNaoValidado("TEchoClient", "Soma"));
  EXPECT_TRUE(recorder_->saw("Connection cannot be nil.  Make sure the connection has been opened."));
}

}  // namespace
}  // namespace zyn::proxies::test
