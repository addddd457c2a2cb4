#include "common/core/ranked_mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/core/critical_section.h"
#include "common/core/guarded.h"

namespace zyn {
namespace {

// The check itself, whatever the build.
using Checked = BasicRankedMutex<std::recursive_mutex, true>;

// A violation refused with its message: the handler throws, so the take
// does not happen and the test goes on.
struct RecusaOrdemTravas : std::runtime_error {
  using std::runtime_error::runtime_error;
};

lock_order::ViolationHandler recusarTomada() {
  return [](const lock_order::Violation& v) { throw RecusaOrdemTravas(v.message); };
}

TEST(RankedMutex, ATakeOutOfOrderIsCaughtAndNamesBothLocks) {
  lock_order::ScopedViolationHandler recusa(recusarTomada());
  Checked primeiro(10, "primeiro"), segundo(20, "segundo"), par(20, "par");
  {
    std::lock_guard a(primeiro);
    std::lock_guard b(segundo);       // in order
    std::lock_guard again(primeiro);  // the same lock again: re-entrant, allowed
  }
  EXPECT_EQ(lock_order::heldCount(), 0);

  std::lock_guard b(segundo);
  try {
    primeiro.lock();
    ADD_FAILURE() << "a lower level taken under a higher one";
  } catch (const RecusaOrdemTravas& e) {
    EXPECT_STREQ(
        e.what(),
        "Ordem de travas violada: \"primeiro\" (nível 10) tomada com \"segundo\" (nível 20) já tomada.");
  }
  EXPECT_THROW(par.lock(), RecusaOrdemTravas) << "two locks of one level are never held together";
  EXPECT_EQ(lock_order::heldCount(), 1) << "a refused take leaves nothing recorded";
  // A try never waits, so any order is allowed; what follows it is checked.
  ASSERT_TRUE(primeiro.try_lock());
  EXPECT_THROW(par.lock(), RecusaOrdemTravas);
  primeiro.unlock();

  // Another thread has its own list.
  std::thread([&] {
    std::lock_guard a(primeiro);
    EXPECT_EQ(lock_order::heldCount(), 1);
  }).join();
}

TEST(RankedMutex, ReleasesOutOfTakeOrderAndTriesAreRecorded) {
  lock_order::ScopedViolationHandler recusa(recusarTomada());
  BasicRankedMutex<TCriticalSectionZYN, true> secao(10, "secao");
  Checked folha(90, "folha");
  ASSERT_TRUE(secao.try_lock());
  EXPECT_EQ(secao.GetRecursionCount(), 1) << "the wrapped lock keeps its own operations";
  folha.lock();
  secao.unlock();  // released before the lock taken under it
  EXPECT_EQ(lock_order::heldCount(), 1);
  EXPECT_THROW(secao.lock(), RecusaOrdemTravas) << "the leaf is still held: nothing lower may follow it";
  folha.unlock();
  EXPECT_NO_THROW(secao.lock());
  secao.unlock();
  EXPECT_EQ(lock_order::heldCount(), 0);
}

// The server's way: the handler only looks, and the take goes on, recorded
// like any other, so what follows it is checked too.
TEST(RankedMutex, AHandlerThatReturnsLetsTheTakeGoOnRecorded) {
  std::vector<std::string> vistas;
  lock_order::ScopedViolationHandler registra([&](const lock_order::Violation& v) {
    vistas.push_back(std::string(v.taken) + "<" + std::string(v.held));
  });
  Checked baixo(10, "baixo"), alto(20, "alto");
  BasicRankedMutex<std::shared_mutex, true> leitura(5, "leitura");
  {
    std::lock_guard a(alto);
    std::lock_guard b(baixo);
    EXPECT_EQ(lock_order::heldCount(), 2);
    std::shared_lock c(leitura);  // a reader waits too: checked
  }
  EXPECT_EQ(lock_order::heldCount(), 0);
  EXPECT_EQ(vistas, (std::vector<std::string>{"baixo<alto", "leitura<alto"}));
}

// The normal build's locks (RankedMutex, no forced check) stop a test
// program at a take out of order, naming both locks on stderr.
TEST(RankedMutexDeathTest, ATakeOutOfOrderStopsATestProgram) {
  if (!kLockOrderChecked) GTEST_SKIP() << "built with ZYN_LOCK_ORDER_CHECKS=OFF";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RankedMutex<std::mutex> baixo(10, "FMutexSessao"), alto(91, "FMutexLogMutex");
  EXPECT_DEATH(
      {
        std::lock_guard a(alto);
        std::lock_guard b(baixo);
      },
      "\"FMutexSessao\" \\(nível 10\\) tomada com \"FMutexLogMutex\" \\(nível 91\\)");
  // The same pair in order is fine.
  std::lock_guard b(baixo);
  std::lock_guard a(alto);
  EXPECT_EQ(lock_order::heldCount(), 2);
}

// --- Guarded ---

struct ContaGuardada {
  int valor = 0;
  std::string nome;
};

TEST(Guarded, TheValueIsReachedOnlyWithItsLockHeld) {
  Guarded<ContaGuardada, std::recursive_mutex> conta(30, "conta", ContaGuardada{1, "a"});
  EXPECT_EQ(conta.mutex().level(), 30);
  EXPECT_EQ(conta.mutex().name(), "conta");
  {
    auto v = conta.lock();
    v->valor = 2;
    std::thread([&] { EXPECT_FALSE(conta.mutex().try_lock()) << "held by the view"; }).join();
    auto deNovo = conta.lock();  // re-entrant: the holder may take it again
    EXPECT_EQ(deNovo->valor, 2);
  }
  std::thread([&] {
    ASSERT_TRUE(conta.mutex().try_lock()) << "the views let go";
    conta.mutex().unlock();
  }).join();
  EXPECT_EQ(conta.with([](ContaGuardada& c) { return ++c.valor; }), 3);
  const auto& leitura = conta;
  EXPECT_EQ(leitura.read()->valor, 3);
  EXPECT_EQ(leitura.with([](const ContaGuardada& c) { return c.nome; }), "a");
  EXPECT_EQ(lock_order::heldCount(), 0);
}

TEST(Guarded, ReadersShareALockThatHasReaders) {
  Guarded<int, std::shared_mutex> numero(40, "numero", 7);
  auto a = numero.read();
  bool outroLeu = false;
  std::thread([&] { outroLeu = *numero.read() == 7; }).join();
  EXPECT_TRUE(outroLeu) << "a second reader does not wait for the first";
  std::thread([&] { EXPECT_FALSE(numero.mutex().try_lock()) << "a writer waits for the readers"; }).join();
}

TEST(Guarded, ItsLockKeepsItsPlaceInTheOrder) {
  if (!kLockOrderChecked) GTEST_SKIP() << "built with ZYN_LOCK_ORDER_CHECKS=OFF";
  lock_order::ScopedViolationHandler recusa(recusarTomada());
  Guarded<int, std::mutex> folha(90, "folha", 0);
  Guarded<int, TCriticalSectionZYN> secao(50, "secao", 0);
  auto f = folha.lock();
  EXPECT_THROW(secao.lock(), RecusaOrdemTravas);
  EXPECT_THROW(secao.read(), RecusaOrdemTravas);
}

}  // namespace
}  // namespace zyn
