// The portal threads' base: a worker thread registered from its creation,
// started when asked and ended by the registry's stop.

#include "jobs/thread_com_variaveis_publicas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "common/diagnostics/text_log.h"
#include "common/text/datetime.h"
#include "platform/thread_registry.h"
#include "support/temp_dir.h"

namespace zyn::gov_portals::test {
namespace {

// A thread of the portal clients: registered from its creation, started
// when asked, ended by the registry's stop.
class ThreadTeste : public TThreadComVariaveisPublicas {
 public:
  std::string className() const override { return "ThreadTeste"; }
  std::atomic<bool> rodou{false};

 protected:
  void execute(std::stop_token stop) override {
    rodou = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(TThreadComVariaveisPublicasTest, RegisteredSuspendedAndEndedByTheStop) {
  zyn::test::TempDir dir;
  SystemClock relogio;
  FakeSleeper sono;
  TGravaLogArquivoTXT log(dir / "log", "teste", relogio);
  platform::ThreadRegistry registro(log, relogio, sono);
  auto thread = TThreadComVariaveisPublicas::Create<ThreadTeste>(true, registro);
  EXPECT_EQ(registro.size(), 1u);
  EXPECT_FALSE(thread->started());
  EXPECT_FALSE(thread->SalvaLog());
  thread->start();
  registro.pararThreads();
  EXPECT_TRUE(registro.aguardarThreads([] {}));
  EXPECT_TRUE(thread->rodou);
}

}  // namespace
}  // namespace zyn::gov_portals::test
