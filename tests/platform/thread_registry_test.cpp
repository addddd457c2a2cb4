#include "platform/thread_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/diagnostics/text_log.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace zyn::platform {
namespace {

using namespace std::chrono_literals;

// Works until asked to end.
class Obediente final : public WorkerThread {
 public:
  std::string className() const override { return "TObediente"; }

 protected:
  void execute(std::stop_token stop) override {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
  }
};

// Ignores the request to end until the test lets it go.
class Teimosa final : public WorkerThread {
 public:
  std::atomic<bool> solta{false};
  std::string className() const override { return "TTeimosa"; }

 protected:
  void execute(std::stop_token) override {
    while (!solta) std::this_thread::sleep_for(1ms);
  }
};

// A worker that leaves the registry as its work ends; the work ends at once,
// through an exception when told to.
class Passageira final : public WorkerThread {
 public:
  explicit Passageira(bool falha) : WorkerThread(OnEnd::LeaveRegistry), falha_(falha) {}
  std::string className() const override { return "TPassageira"; }

 protected:
  void execute(std::stop_token) override {
    if (falha_) throw std::runtime_error("the work failed");
  }

 private:
  const bool falha_;
};

class ThreadRegistryTest : public ::testing::Test {
 protected:
  zyn::test::TempDir dir;
  // The log purges its files by age against this clock: keep it at today.
  FakeClock clock{toLocal(std::chrono::system_clock::now())};
  FakeSleeper sleeper{&clock};
  TGravaLogArquivoTXT textLog{dir / "log", "ServidorZYN64", clock};
  ThreadRegistry registry{textLog, clock, sleeper};

  std::string logText() {
    std::string all;
    if (!std::filesystem::exists(dir / "log")) return all;
    for (const auto& e : std::filesystem::directory_iterator(dir / "log"))
      all += zyn::test::readFile(e.path());
    return all;
  }
};

TEST_F(ThreadRegistryTest, RegisterAndRemoveByOccurrence) {
  auto a = std::make_shared<Obediente>();
  auto b = std::make_shared<Obediente>();
  registry.adicionarThread(a);
  registry.adicionarThread(a);
  registry.adicionarThread(b);
  registry.removeThread(a.get());
  EXPECT_EQ(registry.threads(), (std::vector<std::shared_ptr<WorkerThread>>{a, b}));
  auto outra = std::make_shared<Obediente>();
  registry.removeThread(outra.get());
  EXPECT_EQ(registry.size(), 2u);
  registry.freeThreads();  // threads never started: nothing to wait for
  EXPECT_EQ(registry.size(), 0u);
  registry.freeThreads();
}

TEST_F(ThreadRegistryTest, AThreadWhoseWorkEndedLeavesTheListAtTheNextAddition) {
  auto curta = std::make_shared<Teimosa>();
  curta->solta = true;
  registry.adicionarThread(curta);
  curta->start();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return curta->finished(); }, "the thread to finish"));
  auto nova = std::make_shared<Obediente>();
  registry.adicionarThread(nova);
  EXPECT_EQ(registry.threads(), (std::vector<std::shared_ptr<WorkerThread>>{nova}));
  registry.freeThreads();
}

TEST_F(ThreadRegistryTest, AWorkerMadeToLeaveIsOffTheListAsSoonAsItsWorkEndsHoweverItEnds) {
  auto fica = std::make_shared<Teimosa>();
  fica->solta = true;
  auto sai = std::make_shared<Passageira>(false);
  auto falha = std::make_shared<Passageira>(true);
  const std::vector<std::shared_ptr<WorkerThread>> todas{fica, sai, falha};
  for (const auto& t : todas) registry.adicionarThread(t);
  for (const auto& t : todas) t->start();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return fica->finished() && sai->finished() && falha->finished(); },
                                   "the three threads to finish"));
  // The one that stays listed goes only at the next addition.
  EXPECT_EQ(registry.threads(), (std::vector<std::shared_ptr<WorkerThread>>{fica}));
  registry.freeThreads();
}

TEST_F(ThreadRegistryTest, CooperativeThreadsStopAndAreFreed) {
  auto a = std::make_shared<Obediente>();
  std::weak_ptr<WorkerThread> fraca = a;
  registry.adicionarThread(a);
  a->start();
  a.reset();
  registry.pararThreads();
  int relatorios = 0;
  // Real threads end on their own time; the fake clock only bounds the wait.
  EXPECT_TRUE(registry.aguardarThreads([&] { ++relatorios; }, 24h));
  registry.freeThreads();
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_TRUE(fraca.expired());
  EXPECT_NE(logText().find("TServidorZYNServico.pararThreads: TObediente"), std::string::npos);
}

TEST_F(ThreadRegistryTest, AThreadIgnoringStopDoesNotHoldTheStop) {
  auto teimosa = std::make_shared<Teimosa>();
  std::weak_ptr<WorkerThread> fraca = teimosa;
  registry.adicionarThread(teimosa);
  teimosa->start();
  registry.pararThreads();
  EXPECT_TRUE(teimosa->terminated());

  int relatorios = 0;
  EXPECT_FALSE(registry.aguardarThreads([&] { ++relatorios; }, 10s));
  EXPECT_EQ(relatorios, 20);  // every 500 ms up to the bound
  registry.freeThreads();
  EXPECT_EQ(registry.size(), 0u);
  const std::string log = logText();
  EXPECT_NE(log.find("Thread ainda ativa TTeimosa(getTickCount "), std::string::npos);
  EXPECT_NE(log.find("Aguardando thread TTeimosa(getTickCount "), std::string::npos);

  // Off the list, it still lives until its work ends, then goes by itself.
  teimosa->solta = true;
  teimosa.reset();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return fraca.expired(); }, "the thread to end and be freed"));
}

}  // namespace
}  // namespace zyn::platform
