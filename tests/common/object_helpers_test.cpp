/*
 * Checks the helpers for command-line parameters, version comparison, sliced and stoppable sleeps,
 * the recursive critical section, running a procedure inside a lock, and call stack capture.
 * Sleeps run against FakeClock and Sleeper doubles, so the tests count time instead of waiting for
 * it. The critical section tests use real threads and read the recursion count both from the
 * thread that holds the section and from other threads. knownCallStackFunction cannot be inlined
 * or turned into a tail call, so it appears as its own frame in a captured stack.
 */
#include "common/config/object_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "common/config/layout.h"
#include "common/core/call_stack.h"
#include "common/core/critical_section.h"
#include "common/text/datetime.h"
#include "common/text/text.h"

namespace zyn {

// Outside the anonymous namespace so that its name in the stack is plain.
__attribute__((noinline)) std::string knownCallStackFunction() {
  // GetCallStack's own frame is expected to be left out, so this function should be the first line
  // of the result, as the CallStack test checks.
  std::string stack = GetCallStack();
  // Keeps the call from becoming a jump, which would drop this frame.
  asm volatile("" ::: "memory");
  return stack;
}

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A path with or without a trailing slash both end in exactly one slash, so the helper never
// doubles the slash and never drops it.
TEST(ApplicationUtil, BaseFolderComesFromTheLayoutWithOneTrailingSlash) {
  EXPECT_EQ(TApplicationUtil(InstallationLayout("/srv/zyn/servidor"), {}).CaminhoEXEComBarra(),
            "/srv/zyn/servidor/");
  EXPECT_EQ(TApplicationUtil(InstallationLayout("/srv/zyn/servidor/"), {}).CaminhoEXEComBarra(),
            "/srv/zyn/servidor/");
}

TEST(ApplicationUtil, ParametersAreFoundAsTheWindowsProgramsFoundThem) {
  struct Case {
    std::vector<std::string> parametros;
    const char* nome;
    const char* valor;
  };
  // The name matches in any case. The value is the text after the first '=' up to any next '='.
  // The first parameter holding the name decides, even if its value is empty. A parameter with no
  // '=', a missing parameter and an empty name all give an empty value.
  const Case cases[] = {
      {{"/porta=211", "/x"}, "PORTA", "211"},
      {{"/porta"}, "PORTA", ""},
      {{"/porta=a=b"}, "PORTA", "a"},
      {{"/porta=", "/porta=9"}, "porta", ""},  // the first that contains the name decides
      {{"/x", "/PORTA=7"}, "porta", "7"},
      {{"/x"}, "PORTA", ""},
      {{"/x=1"}, "", ""},
      {{"/configuração=sim"}, "CONFIGURAÇÃO", "sim"},
  };
  for (const auto& c : cases) {
    const TApplicationUtil util(InstallationLayout("/srv/zyn/servidor"), c.parametros);
    EXPECT_EQ(util.fGetParametroExe(c.nome), c.valor) << c.nome << " in " << c.parametros[0];
  }

  const TApplicationUtil util(InstallationLayout("/srv/zyn/servidor"),
                              {"/porta=211", "/Servico", "/servico"});
  // The whole parameter is compared, in any case, so '/porta' does not match '/porta=211'.
  EXPECT_FALSE(util.fTemParametroEXE("/porta"));
  EXPECT_TRUE(util.fTemParametroEXE("/PORTA=211"));
  // The index counts from 1 and the first match wins: '/Servico' at 2 comes before '/servico' at
  // 3. No match gives -1.
  EXPECT_EQ(util.fIndiceParametroEXE("/SERVICO"), 2);
  EXPECT_EQ(util.fIndiceParametroEXE("/porta=211"), 1);
  EXPECT_EQ(util.fIndiceParametroEXE("/porta"), -1);
}

TEST(ApplicationUtil, VersionsCompareByPieceCountThenByNumbers) {
  struct Case {
    const char* antiga;
    const char* nova;
    const char* separador;
    bool maior;
  };
  // A version with more pieces counts as newer whatever its numbers, so '1.2' to '1.2.0' is newer.
  // With equal counts, pieces compare as numbers from the left: 4 < 10 makes '3.0.10' newer, and
  // -1 < 0 makes '1.0' newer than '1.-1'. A piece that is not a number counts 0. With ',' as
  // separator, '1.10' is a single piece.
  const Case cases[] = {
      {"3.0.4", "3.0.10", ".", true},    {"3.0.10", "3.0.10", ".", false},
      {"3.0.10", "3.0.4", ".", false},   {"1.2", "1.2.0", ".", true},
      {"1.2.0", "1.2", ".", false},      {"2.0", "1.9", ".", false},
      {"9.9.9", "10.0.0", ".", true},    {"1.b", "1.0", ".", false},  // no number counts 0
      {"1.b", "1.1", ".", true},         {"1.-1", "1.0", ".", true},
      {"2023,10", "2023,9", ",", false}, {"1.10", "1.9", ",", false},  // one piece each
      {"1::2", "1::3", "::", true},      {"", "0", ".", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TApplicationUtil::fVersaoMaior(c.antiga, c.nova, c.separador), c.maior)
        << c.antiga << " -> " << c.nova;
}

TEST(ThreadHelper, ConditionalSleepEndsAtTheFirstTrueAnswer) {
  FakeClock clock(makeDateTime(2024, 1, 2, 8));
  FakeSleeper logo(&clock);
  int chamadas = 0;
  // The condition is asked after each slice and not before the first one, so even an answer that
  // is true at once costs one whole 1000ms slice.
  TThreadHelper::sleepCondicional(
      1000ms, 120, [&] { return ++chamadas > 0; }, logo);
  EXPECT_EQ(logo.sleeps(), 1);
  EXPECT_EQ(logo.slept(), 1000ms);

  // A condition that becomes true as time passes ends the wait at the slice
  // after which it holds.
  FakeSleeper depois(&clock);
  const auto inicio = clock.steadyNow();
  // Elapsed time reaches 4500ms during the fifth slice, and it is checked after that slice, so the
  // wait ends at 5000ms.
  TThreadHelper::sleepCondicional(
      1000ms, 120, [&] { return clock.steadyNow() - inicio >= 4500ms; }, depois);
  EXPECT_EQ(depois.slept(), 5000ms);

  FakeSleeper semCondicao(&clock);
  // Without a condition, each of the 4 slices is slept in full: 4 x 250ms = 1000ms.
  TThreadHelper::sleepCondicional(250ms, 4, {}, semCondicao);
  EXPECT_EQ(semCondicao.sleeps(), 4);
  EXPECT_EQ(semCondicao.slept(), 1000ms);
}

// Records the slices and asks the thread to stop once a second has passed.
class StopAfterOneSecond final : public Sleeper {
 public:
  explicit StopAfterOneSecond(std::stop_source& source) : source_(source) {}
  void sleepFor(milliseconds duration) override {
    slices.push_back(duration);
    total_ += duration;
    // The stop is requested inside the sleep that brings the total to one second, so SleepThread
    // sees it at its next check.
    if (total_ >= 1000ms) source_.request_stop();
  }
  std::vector<milliseconds> slices;

 private:
  std::stop_source& source_;
  milliseconds total_{0};
};

TEST(ThreadHelper, ThreadSleepChecksForAStopBeforeEachWholeSecond) {
  struct Case {
    milliseconds duracao;
    std::vector<milliseconds> fatias;
  };
  // SleepThread sleeps the part below a whole second first and then whole seconds, checking the
  // token before each whole second. For 2500ms: 500ms, then 1000ms (during which the stop comes),
  // and no third slice. Zero and negative durations sleep nothing.
  const Case cases[] = {
      {2500ms, {500ms, 1000ms}},  // the stop comes during the first whole second
      {999ms, {999ms}},           // below a second nothing is checked
      {1000ms, {1000ms}},        {3000ms, {1000ms}}, {0ms, {}}, {-1500ms, {}},
  };
  for (const auto& c : cases) {
    std::stop_source source;
    StopAfterOneSecond sleeper(source);
    TThreadHelper::SleepThread(c.duracao, source.get_token(), sleeper);
    EXPECT_EQ(sleeper.slices, c.fatias) << c.duracao.count();
  }

  std::stop_source parado;
  parado.request_stop();
  FakeSleeper sleeper;
  // With the stop already requested, only the 400ms part below a whole second is slept, because
  // the check comes before each whole second.
  TThreadHelper::SleepThread(3400ms, parado.get_token(), sleeper);
  EXPECT_EQ(sleeper.slept(), 400ms);

  FakeSleeper inteiro;
  // A default token can never be stopped, so 2300ms runs as 300ms plus two whole seconds: three
  // sleeps.
  TThreadHelper::SleepThread(2300ms, std::stop_token{}, inteiro);
  EXPECT_EQ(inteiro.sleeps(), 3);
  EXPECT_EQ(inteiro.slept(), 2300ms);
}

TEST(CriticalSection, RecursionCountFollowsNestedEntries) {
  TCriticalSectionZYN secao;
  EXPECT_EQ(secao.GetRecursionCount(), 0);
  {
    // Each lock, unique_lock and successful try_lock by the holding thread adds one to the depth,
    // and each unlock takes one off.
    std::lock_guard primeira(secao);
    std::unique_lock segunda(secao);
    EXPECT_TRUE(secao.try_lock());
    EXPECT_EQ(secao.GetRecursionCount(), 3);
    EXPECT_TRUE(secao.heldByCurrentThread());
    secao.unlock();
    EXPECT_EQ(secao.GetRecursionCount(), 2);

    // Another thread sees the holder's depth and cannot enter.
    std::jthread outra([&] {
      EXPECT_EQ(secao.GetRecursionCount(), 2);
      EXPECT_FALSE(secao.heldByCurrentThread());
      EXPECT_FALSE(secao.try_lock());
    });
  }
  EXPECT_EQ(secao.GetRecursionCount(), 0);
  EXPECT_FALSE(secao.heldByCurrentThread());
}

TEST(CriticalSection, EachHolderSeesOnlyItsOwnDepthUnderContention) {
  TCriticalSectionZYN secao;
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> erros{0};
  std::atomic<bool> fim{false};
  // The reader's arrive_and_wait returns only after all eight workers have counted down, so it
  // polls while they contend.
  std::latch largada(kThreads + 1);

  // Readers outside the section never see a torn or impossible depth.
  std::jthread leitor([&] {
    largada.arrive_and_wait();
    while (!fim.load()) {
      const int depth = secao.GetRecursionCount();
      // Any depth outside 0 to 3 would mean the count mixes holders or was read half-written.
      if (depth < 0 || depth > 3) ++erros;
    }
  });
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        largada.count_down();
        for (int i = 0; i < kRounds; ++i) {
          std::lock_guard a(secao);
          if (secao.GetRecursionCount() != 1 || !secao.heldByCurrentThread()) ++erros;
          {
            std::lock_guard b(secao);
            std::lock_guard c(secao);
            if (secao.GetRecursionCount() != 3) ++erros;
          }
          if (secao.GetRecursionCount() != 1) ++erros;
        }
      });
  }
  // The worker jthreads joined at the end of the block above, so the reader stops only after every
  // round is done.
  fim = true;
  leitor.join();
  EXPECT_EQ(erros.load(), 0);
  EXPECT_EQ(secao.GetRecursionCount(), 0);
}

// Counts what is done to it, so a test sees whether the lock was touched.
struct CountingLock {
  int locks = 0;
  int unlocks = 0;
  void lock() { ++locks; }
  void unlock() { ++unlocks; }
};

TEST(CriticalSectionHelper, RunsTheProcedureInsideAndAlwaysLeaves) {
  CountingLock spy;
  try {
    TCriticalSectionHelper::ExecutaDentroDeSecaoCritica(spy, {});
    FAIL() << "a missing procedure must be refused";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "TCriticalSectionHelper.ExecutaDentroDeSecaoCritica: método a ser executado "
                 "deve ser informado!");
  }
  // The missing procedure is refused with an Exception before the lock is taken, as the spy's zero
  // lock count shows.
  EXPECT_EQ(spy.locks, 0);

  TCriticalSectionZYN secao;
  int dentro = 0;
  TCriticalSectionHelper::ExecutaDentroDeSecaoCritica(secao, [&] { dentro = secao.GetRecursionCount(); });
  // The procedure runs with the section held exactly once.
  EXPECT_EQ(dentro, 1);

  EXPECT_THROW(
      TCriticalSectionHelper::ExecutaDentroDeSecaoCritica(secao, [] { throw std::runtime_error("falhou"); }),
      std::runtime_error);
  // An exception from the procedure passes through to the caller and the section is still left, so
  // the depth is 0 and another thread can enter.
  EXPECT_EQ(secao.GetRecursionCount(), 0);
  std::jthread outra([&] {
    EXPECT_TRUE(secao.try_lock());
    secao.unlock();
  });
}

TEST(CallStack, NamesTheCallerFirstWithItsModuleAndNoAddresses) {
  const std::string stack = knownCallStackFunction();
  ASSERT_FALSE(stack.empty());
  // Every line, the last included, ends in CRLF.
  ASSERT_TRUE(stack.ends_with("\r\n"));

  const auto firstLine = stack.substr(0, stack.find("\r\n"));
  EXPECT_NE(firstLine.find("zyn::knownCallStackFunction"), std::string::npos) << stack;
  EXPECT_TRUE(firstLine.starts_with("common_tests ")) << stack;
  EXPECT_NE(firstLine.find("object_helpers_test.cpp:"), std::string::npos) << stack;
  // The test body that called it is named further down.
  EXPECT_NE(stack.find("CallStack_NamesTheCallerFirstWithItsModuleAndNoAddresses"), std::string::npos)
      << stack;
  // The first line names knownCallStackFunction, preceded by the module 'common_tests', and gives
  // the source file. GetCallStack itself and any hex address must not appear anywhere.
  EXPECT_EQ(stack.find("GetCallStack"), std::string::npos) << stack;
  EXPECT_EQ(stack.find("0x"), std::string::npos) << stack;
}

TEST(CallStack, ACapturedStackIsNamedLaterOnAnotherThread) {
  // capture only records the frames, and text() names them later on another thread. A default
  // CallStack yields empty text.
  const CallStack captured = CallStack::capture();
  std::string text;
  std::jthread([&] { text = captured.text(); }).join();
  EXPECT_TRUE(text.starts_with("common_tests ")) << text;
  EXPECT_NE(text.find("CallStack_ACapturedStackIsNamedLaterOnAnotherThread"), std::string::npos) << text;
  EXPECT_TRUE(CallStack().text().empty());
}

}  // namespace
}  // namespace zyn
