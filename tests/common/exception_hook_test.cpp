/*
 * Tests ExceptionHook, which sees each exception as it is thrown. It writes one Windows-1252 file
 * per exception under the base's excecoes folder when switched on, either by debug.zyn in the base
 * or by DEBUGZYN in the environment. It also hands the exception and its call stack to an
 * installed handler. The fixture supplies a fake clock and the incident environment that a handler
 * needs. `raise` throws and catches at once, so only the hook's effects are left to check. One
 * test reruns this binary as a child to watch the out-of-memory exit.
 */
#include "common/diagnostics/exception_hook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "common/core/exceptions.h"
#include "common/files/exclusive_access.h"
#include "common/files/file_stream.h"
#include "common/net/http_client.h"
#include "common/running_child.h"
#include "common/text/win1252.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using acesso_exclusivo::AcessoExclusivoProcesso;
using zyn::test::RunningChild;
using zyn::test::TempDir;

// Gives an empty system description, so the incident environment needs no real host data.
class NoFacts final : public SystemFacts {
 public:
  SystemDescription describe() const override { return {}; }
};

// Counts what the hook hands over.
class RecordingHandler : public TTratadorExcecoesDeriva {
 public:
  using TTratadorExcecoesDeriva::TTratadorExcecoesDeriva;
  // Records the mapped class name, or an empty one when no exception object comes, together with
  // the stack. With throwInside set it throws, to show that a failing handler does not replace the
  // exception in flight.
  void GerouExcessao(const std::exception* e, const std::vector<std::string>& stack) override {
    classes.push_back(e ? exceptionClassName(*e) : "");
    stacks.push_back(stack);
    if (throwInside) throw std::runtime_error("the handler fails");
  }
  std::vector<std::string> classes;
  std::vector<std::vector<std::string>> stacks;
  bool throwInside = false;
};

// Reports a class name of its own and a detail text through IExceptionTratadaParaLoggerExcecao;
// the hook appends that detail at the end of the file.
class DetailedError : public Exception, public IExceptionTratadaParaLoggerExcecao {
 public:
  using Exception::Exception;
  std::string_view className() const override { return "TDBXError_ZYN"; }
  std::string retornaDetalheExcecao() const override { return "SQL: select * from TVERSAOFDB"; }
};

// Throws and catches at once, so the hook sees the throw while the test goes on. This function's
// name is expected as the first stack frame.
template <typename E, typename... Args>
void raise(Args&&... args) {
  try {
    throw E(std::forward<Args>(args)...);
  } catch (const std::exception&) {
  }
}

std::string excecoesFile(const fs::path& base, std::string_view className) {
  // Program name, class name and the fake clock's time are run together with a .txt suffix.
  return (base / "excecoes" / ("common_tests" + std::string(className) + "20240603091530.txt")).string();
}

class ExceptionHookTest : public ::testing::Test {
 protected:
  // DEBUGZYN is cleared both before and after each test, because the hook reads it on every
  // exception and one test sets it.
  ExceptionHookTest() { ::unsetenv("DEBUGZYN"); }
  ~ExceptionHookTest() override { ::unsetenv("DEBUGZYN"); }

  void debugSwitchOn() { base.write("debug.zyn", ""); }
  std::string exceptionFile(std::string_view className) const {
    return fromWin1252(zyn::test::readFile(excecoesFile(base.path(), className)));
  }
  // The hook takes ownership of the handler. The returned reference stays valid only until the
  // next instalaTratador replaces that handler.
  RecordingHandler& installHandler(ExceptionHook& hook) {
    auto handler = std::make_unique<RecordingHandler>(hook, base / "mon", ambiente);
    RecordingHandler& ref = *handler;
    hook.instalaTratador(std::move(handler));
    return ref;
  }

  TempDir base;
  FakeClock clock{makeDateTime(2024, 6, 3, 9, 15, 30)};
  FakeSleeper sleeper{&clock};
  NoFacts facts;
  // Declared after clock and sleeper, and before ambiente, because each member takes references to
  // the ones above it.
  AcessoExclusivoProcesso processo{base.path(), clock, sleeper};
  IncidentEnvironment ambiente{clock, facts, processo};
};

TEST_F(ExceptionHookTest, WithDebugZynAThrownExceptionWritesItsFileInWindows1252) {
  debugSwitchOn();
  ExceptionHook hook(base.path(), "common_tests", clock);
  EXPECT_TRUE(hook.Active());

  raise<EInOutError>("Não foi possível abrir \"x.ini\"");

  const std::string bytes = zyn::test::readFile(excecoesFile(base.path(), "EInOutError"));
  // The accents are searched for as single Windows-1252 bytes.
  EXPECT_NE(bytes.find("N\xE3o foi poss\xEDvel"), std::string::npos);  // ANSI, not UTF-8
  const std::string text = fromWin1252(bytes);
  // Layout: the thread id, an empty Detalhes line, the class-and-message line, a blank line and
  // the Call Stack heading, each ended by CR LF.
  const std::string head = "Thread: " + std::to_string(::gettid()) +
                           "\r\nDetalhes: \r\nEInOutError - Não foi possível abrir \"x.ini\"\r\n"
                           "\r\nCall Stack:\r\n";
  EXPECT_TRUE(text.starts_with(head)) << text;
  // The first frame is the function that threw.
  const std::string firstFrame = text.substr(head.size(), text.find("\r\n", head.size()) - head.size());
  EXPECT_NE(firstFrame.find("raise<zyn::EInOutError"), std::string::npos) << firstFrame;
  EXPECT_TRUE(text.ends_with("\r\n"));
}

TEST_F(ExceptionHookTest, AnHttpProtocolErrorAddsTheReplyBlock) {
  debugSwitchOn();
  ExceptionHook hook(base.path(), "common_tests", clock);

  raise<EIdHTTPProtocolException>(404, "HTTP/1.1 404 Not Found", "{\"erro\":\"não existe\"}");

  // The reply block, holding the body and then the status line, sits between the message and the
  // stack.
  EXPECT_NE(exceptionFile("EIdHTTPProtocolException")
                .find("\r\nEIdHTTPProtocolException - HTTP/1.1 404 Not Found\r\n"
                      "\r\n\r\nRetorno da requisição: \r\n{\"erro\":\"não existe\"}\r\n"
                      "HTTP/1.1 404 Not Found\r\n\r\nCall Stack:\r\n"),
            std::string::npos);
}

TEST_F(ExceptionHookTest, AnExceptionWithDetailsEndsItsFileWithThem) {
  debugSwitchOn();
  ExceptionHook hook(base.path(), "common_tests", clock);

  raise<DetailedError>("lock conflict");

  EXPECT_TRUE(exceptionFile("TDBXError_ZYN").ends_with("\r\n\r\nSQL: select * from TVERSAOFDB\r\n"));
}

TEST_F(ExceptionHookTest, TheStandardLibrarysOwnThrowsPassTheHookUnderTheSystemsNames) {
  debugSwitchOn();
  ExceptionHook hook(base.path(), "common_tests", clock);

  // std::stoi throws std::invalid_argument from inside the standard library; the hook still sees
  // it and files it as EConvertError.
  try {
    (void)std::stoi("x");  // thrown inside libstdc++
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(fs::exists(excecoesFile(base.path(), "EConvertError")));

  struct Case {
    std::exception_ptr error;
    std::string className;
  };
  // Each standard type maps to a system class name. A plain runtime_error falls back to Exception,
  // and zyn's own classes keep their names.
  const Case cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "EOutOfMemory"},
      {std::make_exception_ptr(fs::filesystem_error("x", std::error_code())), "EInOutError"},
      {std::make_exception_ptr(std::system_error(EACCES, std::generic_category())), "EOSError"},
      {std::make_exception_ptr(std::out_of_range("at")), "ERangeError"},
      {std::make_exception_ptr(std::runtime_error("x")), "Exception"},
      {std::make_exception_ptr(EScript("PK")), "EScript"},
  };
  for (const auto& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(exceptionClassName(e), c.className);
    }
  }
}

TEST_F(ExceptionHookTest, WithoutTheSwitchesNothingIsWritten) {
  // With neither switch set nothing is written, even after startCustomExceptTracking, and the
  // excecoes folder is never created.
  ExceptionHook hook(base.path(), "common_tests", clock);
  EXPECT_FALSE(hook.Active());
  raise<EInOutError>("x");
  hook.startCustomExceptTracking();
  raise<EInOutError>("x");
  EXPECT_FALSE(fs::exists(base / "excecoes"));

  // DEBUGZYN is looked at for every exception.
  ::setenv("DEBUGZYN", "1", 1);
  raise<EConvertError>("x");
  EXPECT_TRUE(fs::exists(excecoesFile(base.path(), "EConvertError")));
}

// Only .txt files aged past seven days are deleted; other extensions stay whatever their age. The
// purge runs once per hook, at its first written exception, so a file aged afterwards survives the
// next throw.
TEST_F(ExceptionHookTest, OldExceptionFilesArePurgedOnceAfterSevenDays) {
  using namespace std::chrono_literals;
  debugSwitchOn();
  // The fake clock is set to real time because file ages are measured on the filesystem clock.
  clock.set(toLocal(std::chrono::system_clock::now()));
  const auto now = fs::file_time_type::clock::now();
  const auto aged = [&](std::string_view name, auto age) {
    const fs::path file = base.write("excecoes/" + std::string(name), "x");
    fs::last_write_time(file, now - age);
    return file;
  };
  const fs::path sevenDays = aged("velho.txt", 24h * 7 + 1min);
  const fs::path sixDays = aged("recente.txt", 24h * 6 + 23h);
  const fs::path otherKind = aged("velho.log", 24h * 30);
  ExceptionHook hook(base.path(), "common_tests", clock);

  raise<EInOutError>("x");
  EXPECT_FALSE(fs::exists(sevenDays));
  EXPECT_TRUE(fs::exists(sixDays));
  EXPECT_TRUE(fs::exists(otherKind));

  const fs::path later = aged("depois.txt", 24h * 8);
  raise<EInOutError>("y");
  EXPECT_TRUE(fs::exists(later));
}

TEST_F(ExceptionHookTest, TheHandlerSeesEachExceptionOnceWithItsStack) {
  debugSwitchOn();
  ExceptionHook hook(base.path(), "common_tests", clock);
  RecordingHandler& handler = installHandler(hook);  // tracking was already on

  raise<EConvertError>("x");
  try {
    throw EScript("falhou");
  } catch (const Exception& e) {
    // The object carries the stack of its raise, and so does the thread.
    EXPECT_FALSE(e.callStack().empty());
    // The thread-local stack left by the last raise equals the one stored in the exception object.
    EXPECT_EQ(callStackLocalAtual().text(), e.callStack().text());
  }
  EXPECT_EQ(handler.classes, (std::vector<std::string>{"EConvertError", "EScript"}));
  ASSERT_FALSE(handler.stacks[1].empty());
  // Frame 0 of the second stack names the test body, where EScript was thrown.
  EXPECT_NE(handler.stacks[1][0].find("TestBody"), std::string::npos) << handler.stacks[1][0];

  // Replacing the handler frees the old one, which stops tracking: the hook
  // starts again for the new one.
  auto* second = &installHandler(hook);
  EXPECT_TRUE(hook.Active());
  raise<EConvertError>("x");
  EXPECT_EQ(second->classes.size(), 1u);
}

TEST_F(ExceptionHookTest, AFailingHandlerLeavesTheThrownExceptionAlone) {
  ExceptionHook hook(base.path(), "common_tests", clock);
  RecordingHandler& handler = installHandler(hook);
  handler.throwInside = true;

  // The original EInOutError still reaches the test even though the handler throws.
  EXPECT_THROW(throw EInOutError("original"), EInOutError);
  EXPECT_EQ(handler.classes, std::vector<std::string>{"EInOutError"});  // its own throw did not pass
}

TEST_F(ExceptionHookTest, DestroyingTheHandlerStopsTracking) {
  debugSwitchOn();
  {
    ExceptionHook hook(base.path(), "common_tests", clock);
    installHandler(hook);
    // A null handler ends tracking even with debug.zyn present, so the raise below writes nothing.
    hook.instalaTratador(nullptr);
    EXPECT_FALSE(hook.Active());
    raise<EInOutError>("x");
  }
  EXPECT_FALSE(fs::exists(base / "excecoes"));
  // Another hook may track once the first is gone, but not beside it.
  ExceptionHook first(base.path(), "common_tests", clock);
  EXPECT_TRUE(first.Active());
  // Only one hook may track per process. While `first` is alive, starting a second hook throws
  // Exception.
  ExceptionHook second(base / "other", "common_tests", clock);
  EXPECT_THROW(second.startCustomExceptTracking(), Exception);
}

TEST_F(ExceptionHookTest, ExcludedClassesAreExactAndSomeClassesAreAlwaysReported) {
  ExceptionHook hook(base.path(), "common_tests", clock);
  RecordingHandler handler(hook, base / "mon", ambiente);
  TClassHelper::include(handler.FExcecoesNaoGerarMonitoramento, "EStreamError");
  TClassHelper::include(handler.FExcecoesNaoGerarMonitoramento, "EStreamError");
  // Including a name twice stores it once.
  EXPECT_EQ(handler.FExcecoesNaoGerarMonitoramento.size(), 1u);

  const EStreamError stream("x");
  const EFOpenError open("x");
  EXPECT_TRUE(handler.ehExcecaoQueNaoDeveGerarMonitoramento(&stream));
  // The exclusion matches the exact class name, so the EStreamError entry does not exclude
  // EFOpenError.
  EXPECT_FALSE(handler.ehExcecaoQueNaoDeveGerarMonitoramento(&open));

  struct Derived : EAccessViolation {
    using EAccessViolation::EAccessViolation;
  };
  const EAccessViolation av("x");
  const Derived derived("x");
  const EInvalidPointer pointer("x");
  const EScript script("x");
  const EInOutError io("x");
  // Access violations, a subclass of one, invalid pointers and EScript are always reported;
  // EInOutError is not.
  for (const std::exception* e :
       std::initializer_list<const std::exception*>{&av, &derived, &pointer, &script})
    EXPECT_TRUE(TTratadorExcecoesDeriva::excecaoQueSempreDeveGerarMonitoramento(e));
  EXPECT_FALSE(TTratadorExcecoesDeriva::excecaoQueSempreDeveGerarMonitoramento(&io));
}

TEST(ExceptionHelper, ClassAndMessage) {
  // Class and message are joined by " - ". The HTTP protocol error instead puts class, status line
  // and body on separate CR LF lines.
  EXPECT_EQ(getClassAndMessage(EInOutError("falhou")), "EInOutError - falhou");
  EXPECT_EQ(getClassAndMessage(std::runtime_error("x")), "Exception - x");
  EXPECT_EQ(getClassAndMessage(EIdHTTPProtocolException(500, "HTTP/1.1 500", "corpo")),
            "EIdHTTPProtocolException\r\nHTTP/1.1 500\r\ncorpo");
}

// Started again by the test below with ZYN_TEST_OOM_BASE set: installs a
// handler that writes "handled" for each exception, with the out-of-memory
// exit on or off (ZYN_TEST_OOM_EXIT), then throws std::bad_alloc.
int runOutOfMemoryChild(const char* basePath) {
  SystemClock clock;
  SystemSleeper sleeper;
  NoFacts facts;
  AcessoExclusivoProcesso processo(basePath, clock, sleeper);
  IncidentEnvironment ambiente{clock, facts, processo};
  ExceptionHook hook(basePath, "common_tests", clock);
  struct Printing : TTratadorExcecoesDeriva {
    using TTratadorExcecoesDeriva::TTratadorExcecoesDeriva;
    void GerouExcessao(const std::exception*, const std::vector<std::string>&) override {
      std::printf("handled\n");
      std::fflush(stdout);
    }
  };
  auto handler = std::make_unique<Printing>(hook, fs::path(basePath) / "mon", ambiente);
  // When set, the handler runs and then the process ends with code 1. Otherwise the throw is
  // caught normally and "survived" follows.
  handler->FFecharEmCasoDeOutOfMemory = std::getenv("ZYN_TEST_OOM_EXIT") != nullptr;
  hook.instalaTratador(std::move(handler));
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  std::printf("survived\n");
  std::fflush(stdout);
  return 0;
}

// Runs during static initialization, before any test, so a child started with ZYN_TEST_OOM_BASE
// runs only the child body. _Exit then skips destructors and atexit handlers.
[[maybe_unused]] const bool kRunsAsOutOfMemoryChild = [] {
  if (const char* base = std::getenv("ZYN_TEST_OOM_BASE")) std::_Exit(runOutOfMemoryChild(base));
  return false;
}();

TEST_F(ExceptionHookTest, OutOfMemoryEndsTheProcessOnlyWhenTheHandlerAsks) {
  const std::string baseVar = "ZYN_TEST_OOM_BASE=" + base.path().string();
  // /proc/self/exe reruns this same test binary as the child.
  RunningChild ending({"/proc/self/exe"}, {baseVar, "ZYN_TEST_OOM_EXIT=1"});
  EXPECT_EQ(ending.readAll(), "handled\n");
  EXPECT_EQ(ending.finish(), 1);

  RunningChild surviving({"/proc/self/exe"}, {baseVar});
  EXPECT_EQ(surviving.readAll(), "handled\nsurvived\n");
  EXPECT_EQ(surviving.finish(), 0);
}

}  // namespace
}  // namespace zyn
