// The starters of the background threads with recording stand-ins in their
// slots: the start pack's lines and their order, the marker file, the
// portal's clean-up, and the starters that run more than once.

#include "jobs/utilitario_servidor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/thread_ate_parar.h"
#include "support/wait.h"

namespace zyn::jobs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture that fills nine of the starter's slots with factories recording every thread they make
// and every line the starter logs, then stops all those threads when the test ends.
class UtilitarioServidorTest : public ::testing::Test {
 protected:
  // The modules' temp folder must exist before tests drop leftover files in it; the base folder is
  // not created here, so the marker test makes it itself. Veltra and the eSocial auditor get
  // singletons that come back unstarted, so starting them is left to the starter under test.
  UtilitarioServidorTest() {
    fs::create_directories(modulos / "temp");
    SlotsThreads& s = utilitario.slots();
    s.ThreadMenu = nova("TThreadMenu");
    s.ThreadVeltra = singleton("TThreadVeltra", false);
    s.ThreadFinanceiro = nova("TThreadFinanceiro");
    s.ThreadExportaProrrExpESocial = nova("TThreadExportaProrrExpESocial");
    // This singleton starts its own thread when first made, which is why the pack runs it without
    // logging a line for it.
    s.ThreadEnvioCalculoFaturamento = singleton("TThreadEnvioCalculoFaturamento", true);
    s.ThreadAuditoriaFolha = nova("TThreadAuditoriaFolha");
    s.ThreadProcessoAuditoreSocial = singleton("TThreadProcessoAuditoreSocial", false);
    // The 50 ms pause keeps two simultaneous callers of the bridge starter inside the factory
    // together, so the concurrency test can show only one thread is made.
    s.ThreadBridgeZYN = nova("TThreadBridgeZYN", 50ms);
    s.ThreadRecebimentoAutomatico = nova("TThreadRecebimentoAutomatico");
  }
  // All threads are told to stop before any is waited on; a thread that was never started counts
  // as finished, so unstarted singletons do not time out.
  ~UtilitarioServidorTest() override {
    std::lock_guard l(mutex_);
    for (const auto& t : feitas_) t->terminate();
    for (const auto& t : feitas_)
      EXPECT_TRUE(
          zyn::test::waitUntil([&] { return !t->started() || t->finished(); }, "a started thread to finish"))
          << t->className();
  }

  // A slot that makes a new thread per call, after `demora`.
  FabricaThread nova(std::string nome, std::chrono::milliseconds demora = 0ms) {
    // Each call makes a fresh thread and returns it unstarted, after sleeping `demora` on the
    // caller's thread.
    return [this, nome, demora] {
      std::this_thread::sleep_for(demora);
      return guarda(nome);
    };
  }
  // A singleton accessor; `inicia`: it starts its thread when it makes it.
  FabricaThread singleton(std::string nome, bool inicia) {
    // The check-and-make runs under singletonMutex_, so concurrent callers share one thread per
    // name. That lock differs from mutex_, which guarda takes while it is held, so the
    // non-recursive mutex never locks twice.
    return [this, nome, inicia]() -> std::shared_ptr<WorkerThread> {
      std::lock_guard l(singletonMutex_);
      auto& t = singletons_[nome];
      if (!t) {
        t = guarda(nome);
        if (inicia) t->start();
      }
      return t;
    };
  }
  // Every slot makes its threads here, so feitas_ records each one in creation order; repeated
  // calls to a per-call slot show up as repeated class names.
  std::shared_ptr<WorkerThread> guarda(const std::string& nome) {
    auto t = std::make_shared<zyn::test::ThreadAteParar>(nome);
    std::lock_guard l(mutex_);
    feitas_.push_back(t);
    return t;
  }

  // The threads made so far, by class, and which of them run.
  std::vector<std::string> feitas() {
    std::lock_guard l(mutex_);
    std::vector<std::string> r;
    for (const auto& t : feitas_) r.push_back(t->className());
    return r;
  }
  std::vector<std::string> rodando() {
    std::lock_guard l(mutex_);
    std::vector<std::string> r;
    for (const auto& t : feitas_)
      if (t->started()) r.push_back(t->className());
    return r;
  }
  // Returns the first thread made with that class name, or nullptr when none was made.
  std::shared_ptr<WorkerThread> feita(const std::string& nome) {
    std::lock_guard l(mutex_);
    for (const auto& t : feitas_)
      if (t->className() == nome) return t;
    return nullptr;
  }
  std::vector<std::string> linhas() {
    std::lock_guard l(mutex_);
    return linhas_;
  }

  zyn::test::TempDir raiz;
  fs::path base = raiz.path() / "servidor";
  fs::path modulos = raiz.path() / "modulos";
  // The log callback can run on whichever thread calls a starter, so it appends under the same
  // mutex_ that linhas() copies under.
  TUtilitarioServidorZYN utilitario{{base, modulos, [this](std::string_view m) {
                                       std::lock_guard l(mutex_);
                                       linhas_.emplace_back(m);
                                     }}};

 private:
  std::mutex mutex_, singletonMutex_;
  std::vector<std::shared_ptr<WorkerThread>> feitas_;
  std::map<std::string, std::shared_ptr<WorkerThread>> singletons_;
  std::vector<std::string> linhas_;
};

TEST_F(UtilitarioServidorTest, ThePackWritesOneLineWithTheKernelIdPerStartedThreadInOrderAndRunsOnce) {
  utilitario.iniciaMatilha();

  // Only these five pack threads log a line, and in this order: line i must name esperadas[i].
  const std::vector<std::string> esperadas = {"TThreadMenu", "TThreadVeltra", "TThreadFinanceiro",
                                              "TThreadExportaProrrExpESocial", "TThreadAuditoriaFolha"};
  const std::vector<std::string> l = linhas();
  ASSERT_EQ(l.size(), esperadas.size()) << ::testing::PrintToString(l);
  for (size_t i = 0; i < l.size(); ++i) {
    // A line reads "<class> ID: <id>"; the text after the prefix must equal the thread's own
    // idSistema and name an entry under /proc/self/task, the Linux list of this process's threads.
    const std::string texto = esperadas[i] + " ID: ";
    ASSERT_TRUE(l[i].starts_with(texto)) << l[i];
    const std::string id = l[i].substr(texto.size());
    EXPECT_EQ(id, std::to_string(feita(esperadas[i])->idSistema(0ms)));
    EXPECT_TRUE(fs::exists("/proc/self/task/" + id)) << "a thread of this process: " << id;
  }
  // The billing thread runs (its accessor started it: no line) and so does
  // the eSocial auditor, which has no line.
  EXPECT_THAT(rodando(), ::testing::UnorderedElementsAreArray(
                             {"TThreadMenu", "TThreadVeltra", "TThreadFinanceiro",
                              "TThreadExportaProrrExpESocial", "TThreadEnvioCalculoFaturamento",
                              "TThreadProcessoAuditoreSocial", "TThreadAuditoriaFolha"}));

  // A second pack call must add no lines and no threads: each starter that ran already does
  // nothing.
  const size_t antes = feitas().size();
  utilitario.iniciaMatilha();
  EXPECT_EQ(linhas().size(), esperadas.size());
  EXPECT_EQ(feitas().size(), antes) << "the once starters made nothing new";
}

TEST_F(UtilitarioServidorTest, WithTheMarkerOnlyTheBillingThreadAndTheAuditorRunAndNothingIsDeleted) {
  fs::create_directories(base);
  // The marker file in the base folder switches the pack off.
  std::ofstream(base / "thread.disable").put('\n');
  // A leftover search file that must survive, showing the portal clean-up is skipped along with
  // the pack.
  std::ofstream(modulos / "temp" / "DAOSearch_1.tmp").put('x');
  utilitario.iniciaMatilha();
  EXPECT_THAT(linhas(), IsEmpty());
  EXPECT_THAT(rodando(), ::testing::UnorderedElementsAre("TThreadEnvioCalculoFaturamento",
                                                         "TThreadProcessoAuditoreSocial"));
  EXPECT_TRUE(fs::exists(modulos / "temp" / "DAOSearch_1.tmp"));
  // The billing starter still returns a thread with the marker, while the receipt starter returns
  // nullptr.
  EXPECT_NE(utilitario.Iniciar_Thread_CalculoFaturamentoEmpresas(), nullptr)
      << "answered also with the marker";
  EXPECT_EQ(utilitario.Iniciar_TThreadRecebimentoAutomatico(), nullptr);
}

TEST_F(UtilitarioServidorTest, WithTheVeltraSlotEmptyThePortalStarterStillDeletesLeftoverSearchFilesOnly) {
  utilitario.slots().ThreadVeltra = nullptr;
  const fs::path temp = modulos / "temp";
  std::ofstream(temp / "DAOSearch_1.tmp").put('x');
  std::ofstream(temp / "other.tmp").put('x');
  std::ofstream(temp / "DAOSearch_2.txt").put('x');
  // A folder and a link whose names match the search-file pattern are kept: of these five entries
  // only the regular file DAOSearch_1.tmp is removed.
  fs::create_directories(temp / "DAOSearch_3.tmp");
  fs::create_symlink(temp / "other.tmp", temp / "DAOSearch_4.tmp");
  // With the Veltra slot empty the starter makes no thread and logs nothing, yet the clean-up
  // still runs.
  utilitario.Iniciar_ThreadVeltra();
  EXPECT_FALSE(fs::exists(temp / "DAOSearch_1.tmp"));
  EXPECT_TRUE(fs::exists(temp / "other.tmp"));
  EXPECT_TRUE(fs::exists(temp / "DAOSearch_2.txt"));
  EXPECT_TRUE(fs::is_directory(temp / "DAOSearch_3.tmp"));
  EXPECT_TRUE(fs::is_symlink(temp / "DAOSearch_4.tmp"));
  EXPECT_THAT(linhas(), IsEmpty());
  EXPECT_THAT(feitas(), IsEmpty());

  // Empty slots start and log nothing; the other starters still work.
  utilitario.slots() = SlotsThreads{};
  utilitario.iniciaMatilha();
  EXPECT_THAT(linhas(), IsEmpty());
}

TEST_F(UtilitarioServidorTest, ReceiptStartsANewThreadPerCallAndTwoBridgeCallersAtOnceStartOne) {
  const auto a = utilitario.Iniciar_TThreadRecebimentoAutomatico();
  const auto b = utilitario.Iniciar_TThreadRecebimentoAutomatico();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Both receipt threads are started by the starter, and neither start writes a line.
  EXPECT_TRUE(a->started() && b->started());
  EXPECT_THAT(linhas(), IsEmpty());

  // The latch lets both threads through together, so their calls to the bridge starter overlap;
  // exactly one bridge thread and one line must result.
  std::latch largada(2);
  auto chamar = [&] {
    largada.arrive_and_wait();
    utilitario.Iniciar_ThreadBridgeZYN();
  };
  std::thread t1(chamar), t2(chamar);
  t1.join();
  t2.join();
  const std::vector<std::string> f = feitas();
  EXPECT_EQ(std::count(f.begin(), f.end(), "TThreadBridgeZYN"), 1);
  ASSERT_EQ(linhas().size(), 1u);
  EXPECT_TRUE(linhas()[0].starts_with("TThreadBridgeZYN ID: ")) << linhas()[0];
}

// A starter finds its row by name and a slot belongs to one starter, so two
// rows of one name or one slot would start the wrong thread or one twice.
TEST(PartidasThreads, EachStarterAndEachSlotHasOneRowAndThePackComesFirst) {
  // insert's .second is false for a name already seen, flagging a repeated row.
  std::set<std::string_view> nomes;
  std::vector<FabricaThread SlotsThreads::*> slots;
  bool foraDaMatilha = false;
  for (const PartidaThread& p : partidasThreads()) {
    EXPECT_TRUE(nomes.insert(p.nome).second) << p.nome;
    // Rows without a slot are skipped; each slot pointer may appear once among the rest.
    if (p.slot != nullptr) {
      EXPECT_EQ(std::count(slots.begin(), slots.end(), p.slot), 0) << p.nome;
      slots.push_back(p.slot);
    }
    // Once a row outside the pack is seen every later row must be outside too, so pack rows form
    // an unbroken prefix.
    EXPECT_FALSE(p.naMatilha && foraDaMatilha) << p.nome << " follows a row outside the pack";
    foraDaMatilha = foraDaMatilha || !p.naMatilha;
  }
  // Thirteen distinct slots are expected across the rows, more than the nine the fixture fills.
  EXPECT_EQ(slots.size(), 13u) << "every slot of SlotsThreads has its starter";
}

}  // namespace
}  // namespace zyn::jobs
