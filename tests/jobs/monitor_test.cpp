// The job supervisor with job stubs: switches, starts, threads.ini,
// adoption, reused pids, kills for memory and descriptors, and probes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>

#include "jobs/ambiente_fixture.h"
#include "jobs/monitora_processos.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::jobs::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The real measures, with a fake memory for every process when asked.
class LeitorFalso final : public LeitorMetricasProcesso {
 public:
  // Takes the real reader's measures for the pid and, when the test has set memoria and the pid
  // was measured, overwrites only the memory figure; a pid the real reader cannot measure stays
  // empty, so no memory is made up for it.
  std::optional<MetricasProcesso> ler(int pid) override {
    auto m = real_.ler(pid);
    if (m && memoria) m->memoria = *memoria;
    return m;
  }
  // Empty lets the real memory through; the memory test sets 2 GiB so every measured process is
  // over the limit, then resets it so the restarted job can live.
  std::optional<int64_t> memoria;

 private:
  // Every figure but memory comes from here, the descriptor count included, so the descriptor test
  // measures what the stub really opened.
  LeitorMetricasProc real_;
};

// Each test gets a fresh installation, a record file inside it and a supervisor built on the fake
// reader, and mostly drives it by calling passagem itself rather than starting its thread.
class Monitor : public ::testing::Test {
 protected:
  // The job program as a stub that holds its job's lock and records its
  // arguments; every switch 0 except the jobs named.
  void prepara(const std::vector<std::pair<std::string, int>>& chaves,
               std::vector<std::pair<std::string, std::string>> modos = {}) {
    modos.insert(modos.end(), {{"record", registro.string()},
                               {"lock_dir", (inst.base.path() / "run").string()},
                               {"lock_arg", "Global\\"},
                               {"sleep", "signal"}});
    zyn::test::installTestStub(inst.base.path(), "servidorThreads.exe", modos);
    IniFile ini = IniFile::load(inst.base.path() / "ServidorZYN.ini");
    // Every implemented job is switched off first and the chosen switches written after, so a job
    // named in chaves overrides its 0 and no other job can start.
    for (std::string_view job : C_PROCESSOS_IMPLEMENTADOS) ini.writeInteger("SERV_THREADS", job, 0);
    for (const auto& [job, valor] : chaves) ini.writeInteger("SERV_THREADS", job, valor);
    ini.save();
  }
  // Changes a switch between passes through the installation's configuration, so the next passagem
  // reads the new value.
  void chave(const std::string& job, int valor) { inst.config->WriteParametro("SERV_THREADS", job, valor); }
  // The pids the stub recorded, in order of start; waits a moment for a
  // stub just started to write its line.
  std::vector<int> iniciados(size_t esperados = 0) {
    // Polls until at least esperados pids are recorded; with the default 0 it returns at once, so
    // a caller expecting none reads the record as it stands.
    EXPECT_TRUE(
        zyn::test::waitUntil([&] { return lidos().size() >= esperados; }, "the stubs to record their pids"));
    return lidos();
  }
  // Each line starting "pid " is one start, so the length of the result is the number of stubs
  // started so far, adopted ones included.
  std::vector<int> lidos() {
    std::vector<int> pids;
    std::ifstream in(registro);
    for (std::string l; std::getline(in, l);)
      if (l.starts_with("pid ")) pids.push_back(std::stoi(l.substr(4)));
    return pids;
  }
  // The stub's arguments in the order written, its own path first; a second start would append
  // more, so tests read this after a single start.
  std::vector<std::string> argumentos() {
    std::vector<std::string> args;
    std::ifstream in(registro);
    for (std::string l; std::getline(in, l);)
      if (l.starts_with("arg ")) args.push_back(l.substr(4));
    return args;
  }
  // Running is judged by the named lock existing, not by the pid being alive.
  bool travado(const std::string& job) { return inst.travas.exists("Global\\" + job); }
  void aguardaTrava(const std::string& job) {
    ASSERT_TRUE(zyn::test::waitUntil([&] { return travado(job); }, "the job to hold its lock")) << job;
  }
  void aguardaFim(int pid) {
    ASSERT_TRUE(zyn::test::waitUntil(
        [&] {
          // Reaping first lets an exited child leave the process table, so processAlive can turn
          // false for a stub the supervisor killed.
          inst.processos.reap();
          return !platform::processAlive(pid);
        },
        "the job's process to end"))
        << pid;
  }

  InstalacaoTarefas inst;
  // Built from inst, which is declared first and so already exists here.
  fs::path registro = inst.base.path() / "registro.txt";
  // Declared before monitor, so it is destroyed after it and the supervisor never holds a dangling
  // reader.
  LeitorFalso leitor;
  std::shared_ptr<TThreadMonitoraProcessosFilhos> monitor =
      std::make_shared<TThreadMonitoraProcessosFilhos>(*inst.ambiente, &leitor);
};

TEST_F(Monitor, SwitchOneStartsAJobWhoseProbeSaysNoAndRecordsItsPid) {
  // VEF_EMP_TAUDIMENDES has no row: the probe says no.
  prepara({{"TThreadIntegracaoImendes", -1}});
  monitor->passagem();
  EXPECT_TRUE(iniciados().empty());

  // Switch 1 starts the job on the next pass even though its probe still says no.
  chave("TThreadIntegracaoImendes", 1);
  monitor->passagem();
  ASSERT_EQ(iniciados(1).size(), 1u);
  const int pid = iniciados()[0];
  EXPECT_EQ(argumentos(), (std::vector<std::string>{(inst.base.path() / "servidorThreads.exe").string(),
                                                    "TThreadIntegracaoImendes"}));
  EXPECT_EQ(monitor->getPIDThread("TThreadIntegracaoImendes"), pid);
  // The pid is held both in memory and in threads.ini, whose first line must begin with job=pid.
  EXPECT_EQ(monitor->lePIDArquivo("TThreadIntegracaoImendes"), pid);
  std::ifstream ini(inst.base.path() / "threads.ini");
  std::string linha;
  std::getline(ini, linha);
  EXPECT_TRUE(linha.starts_with("TThreadIntegracaoImendes=" + std::to_string(pid))) << linha;
  // The 1 is spent by the start: the switch now reads -1, handing the job back to its probe.
  EXPECT_EQ(monitor->getStatusRodarThread("TThreadIntegracaoImendes"), -1);

  // Running: a later pass starts no second one.
  aguardaTrava("TThreadIntegracaoImendes");
  // The lock is held, so this pass sees the job running and records no second start.
  monitor->passagem();
  EXPECT_EQ(iniciados(1).size(), 1u);
}

TEST_F(Monitor, MemoryKillsAllButTheArchivingJobsAndSwitchZeroLeavesARunningJobAlone) {
  prepara({{"TThreadNotificacoes", 1}, {"TThreadArquivamento", 1}});
  monitor->passagem();
  ASSERT_EQ(iniciados(2).size(), 2u);
  aguardaTrava("TThreadNotificacoes");
  aguardaTrava("TThreadArquivamento");
  const int notificacoes = monitor->getPIDThread("TThreadNotificacoes");
  const int arquivamento = monitor->getPIDThread("TThreadArquivamento");

  // 2 GiB, twice the 1GB limit the message names, for every measured process.
  leitor.memoria = 2LL << 30;
  chave("TThreadNotificacoes", 0);
  // Switch 0 leaves the over-limit job running: it is alive and no new start is recorded.
  monitor->passagem();
  EXPECT_TRUE(platform::processAlive(notificacoes));
  EXPECT_EQ(iniciados().size(), 2u);

  chave("TThreadNotificacoes", -1);
  // Back on -1, the pass kills Notificacoes for memory, while Arquivamento, just as large, is
  // kept.
  monitor->passagem();
  aguardaFim(notificacoes);
  EXPECT_FALSE(platform::processAlive(notificacoes));
  EXPECT_TRUE(platform::processAlive(arquivamento));
  EXPECT_THAT(
      inst.mensagensServico(),
      ::testing::ElementsAre("1|Thread TThreadNotificacoes terminada por excesso de memória (mais que 1GB)"));

  // A later pass starts it again (its probe always finds work).
  leitor.memoria.reset();
  // With real memory again, Notificacoes starts as the third recorded start under a new pid.
  monitor->passagem();
  ASSERT_EQ(iniciados(3).size(), 3u);
  EXPECT_NE(monitor->getPIDThread("TThreadNotificacoes"), notificacoes);
}

TEST_F(Monitor, MoreThan3000DescriptorsKillTheJob) {
  rlimit limite{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limite), 0);
  // The stub opens 3001 descriptors, one past the 3000 limit; under a hard limit of 3002 the test
  // is skipped rather than failing.
  if (limite.rlim_max < 3002) GTEST_SKIP() << "hard RLIMIT_NOFILE " << limite.rlim_max << " is below 3002";
  prepara({{"TThreadParalelismo", 1}},
          {{"descriptors", "3001"}, {"ready", (inst.base.path() / "pronto").string()}});
  monitor->passagem();
  // Waits for the ready file so all descriptors are open before the second pass measures them.
  ASSERT_TRUE(zyn::test::waitUntil([&] { return fs::exists(inst.base.path() / "pronto"); },
                                   "the job to open its descriptors"));
  const int pid = monitor->getPIDThread("TThreadParalelismo");
  // This pass finds 3001 descriptors, over 3000, kills the job and writes one level-1 message.
  monitor->passagem();
  aguardaFim(pid);
  EXPECT_FALSE(platform::processAlive(pid));
  EXPECT_THAT(
      inst.mensagensServico(),
      ::testing::ElementsAre("1|Thread TThreadParalelismo terminada por excesso de handles (mais que 3000)"));
}

TEST_F(Monitor, AJobRunningUnderItsLockIsAdoptedAndAReusedPidIsForgotten) {
  prepara({{"TThreadParalelismo", -1}});
  // Started by the test (an earlier server), holding its lock, named in threads.ini.
  platform::ProcessOptions opcoes;
  opcoes.arguments = {(inst.base.path() / "servidorThreads.exe").string(), "TThreadParalelismo"};
  // Started outside the supervisor, as an earlier server would have, so no supervisor start is
  // recorded for it.
  const int adotado = inst.processos.start(opcoes).pid();
  aguardaTrava("TThreadParalelismo");
  monitor->gravaPIDArquivo("TThreadParalelismo", adotado);
  // The pid in threads.ini matches a process holding the job's lock, so it is adopted: no new
  // start, same pid.
  monitor->passagem();
  EXPECT_EQ(iniciados(), std::vector<int>{adotado});
  EXPECT_EQ(monitor->getPIDThread("TThreadParalelismo"), adotado);

  // A recorded pid that some unlocked process now has.
  const fs::path outro =
      zyn::test::installTestStub(inst.base.path() / "outro", "outro", {{"sleep", "signal"}});
  platform::ProcessOptions o;
  o.arguments = {outro.string()};
  // A stub that takes no lock, standing for a process that later got a recorded pid.
  const int estranho = inst.processos.start(o).pid();
  chave("TThreadRelatoriosZYNReport", -1);
  monitor->setPIDThread("TThreadRelatoriosZYNReport", estranho);
  // Without the job's lock the pid is forgotten (0) and the process is left alive, and no start is
  // recorded.
  monitor->passagem();
  EXPECT_EQ(monitor->getPIDThread("TThreadRelatoriosZYNReport"), 0);
  EXPECT_TRUE(platform::processAlive(estranho));
  EXPECT_EQ(iniciados(), std::vector<int>{adotado});
}

TEST_F(Monitor, AnUnknownProbeTableHoldsTheJobBackAndAnotherProbeErrorStartsIt) {
  prepara({{"TThreadIntegracaoImendes", -1}, {"TThreadValidacaoSped", -1}});
  // The Imendes probe now meets an unknown table, which holds its job back; the Sped probe meets a
  // different error, which lets its job start.
  inst.executar("drop table VEF_EMP_TAUDIMENDES");
  inst.executar("alter table TVALIDACAOSPED_AGENDAMENTOS drop BDDATAINICIAR");
  monitor->passagem();
  EXPECT_EQ(monitor->getPIDThread("TThreadIntegracaoImendes"), 0);
  EXPECT_NE(monitor->getPIDThread("TThreadValidacaoSped"), 0);
  EXPECT_EQ(iniciados(1).size(), 1u);
}

TEST_F(Monitor, WithIgnoraThreadsNoJobIsVisited) {
  prepara({{"TThreadParalelismo", 1}});
  inst.base.write("ignorathreads.zyn", "");
  // The 60 s wait is slept a second at a time, so the stop is seen.
  inst.sleeper.acao = [this] {
    if (inst.sleeper.quantos(1000ms) >= 3) monitor->terminate();
  };
  monitor->start();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return monitor->finished(); }, "the supervisor to finish"));
  EXPECT_GE(inst.sleeper.quantos(1000ms), 3u);
  // No 5 s sleep happened, and with ignorathreads.zyn present no job was started.
  EXPECT_EQ(inst.sleeper.quantos(5000ms), 0u);
  EXPECT_TRUE(iniciados().empty());
}

// The engine away is no sign of work: probes that meet a lost connection
// start nothing, and the outage is told once, and once when it clears.
TEST_F(Monitor, AProbeThatFindsTheEngineGoneStartsNothingAndTellsTheOutageOnce) {
  prepara(
      {{"TThreadIntegracaoImendes", -1}, {"TThreadValidacaoSped", -1}, {"TThreadRecebimentoAutomatico", -1}});
  monitor->passagem();
  ASSERT_TRUE(iniciados().empty());
  // Deletes every other attachment, cutting the supervisor's open connection.
  const auto derruba = [this] {
    inst.db.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\ncommit;");
  };
  derruba();
  // The first pass after the cut tells the outage; the next reopens and tells the recovery, giving
  // four messages over two cuts.
  monitor->passagem();
  monitor->passagem();  // the connection reopens: the probes answer again
  derruba();
  monitor->passagem();
  monitor->passagem();
  EXPECT_TRUE(iniciados().empty()) << ::testing::PrintToString(argumentos());
  const auto mensagens = inst.mensagensServico();
  ASSERT_EQ(mensagens.size(), 4u) << ::testing::PrintToString(mensagens);
  // Outage notices at 0 and 2 are level 1 and carry the engine's shutdown text; recoveries at 1
  // and 3 are level 4.
  for (size_t i : {0u, 2u}) {
    EXPECT_TRUE(mensagens[i].starts_with("1|TThreadMonitoraProcessosFilhos: o banco de dados não responde"))
        << mensagens[i];
    EXPECT_THAT(mensagens[i], HasSubstr("shutdown"));
  }
  for (size_t i : {1u, 3u})
    EXPECT_EQ(mensagens[i],
              "4|TThreadMonitoraProcessosFilhos: o banco de dados voltou a responder; as sondas seguem.");
}

}  // namespace
}  // namespace zyn::jobs::test
