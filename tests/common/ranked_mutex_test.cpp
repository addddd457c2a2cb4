#include "common/core/ranked_mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/core/critical_section.h"

namespace zyn {
namespace {

// The check itself, whatever the build: release builds skip it in the
// server's locks.
using Checked = BasicRankedMutex<std::recursive_mutex, true>;

TEST(RankedMutex, ATakeOutOfOrderIsCaughtAndNamesBothLocks) {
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
  } catch (const ELockOrder& e) {
    EXPECT_STREQ(
        e.what(),
        "Ordem de travas violada: \"primeiro\" (nível 10) tomada com \"segundo\" (nível 20) já tomada.");
  }
  EXPECT_THROW(par.lock(), ELockOrder) << "two locks of one level are never held together";
  EXPECT_EQ(lock_order::heldCount(), 1) << "a refused take leaves nothing recorded";
  // A try never waits, so any order is allowed; what follows it is checked.
  ASSERT_TRUE(primeiro.try_lock());
  EXPECT_THROW(par.lock(), ELockOrder);
  primeiro.unlock();

  // Another thread has its own list.
  std::thread([&] {
    std::lock_guard a(primeiro);
    EXPECT_EQ(lock_order::heldCount(), 1);
  }).join();
}

TEST(RankedMutex, ReleasesOutOfTakeOrderAndTriesAreRecorded) {
  BasicRankedMutex<TCriticalSectionZYN, true> secao(10, "secao");
  Checked folha(90, "folha");
  ASSERT_TRUE(secao.try_lock());
  EXPECT_EQ(secao.GetRecursionCount(), 1) << "the wrapped lock keeps its own operations";
  folha.lock();
  secao.unlock();  // released before the lock taken under it
  EXPECT_EQ(lock_order::heldCount(), 1);
  EXPECT_THROW(secao.lock(), ELockOrder) << "the leaf is still held: nothing lower may follow it";
  folha.unlock();
  EXPECT_NO_THROW(secao.lock());
  secao.unlock();
  EXPECT_EQ(lock_order::heldCount(), 0);
}

}  // namespace
}  // namespace zyn
