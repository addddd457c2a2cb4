// The thread pack behind a real server: the first TZYN module of the
// process runs the starters, whose lines reach the message log; later TZYN
// modules start nothing.

#include "server_host/matilha_servidor.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "jobs/ambiente_tarefas.h"
#include "platform/event_log.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "server_host/provider_modules.h"
#include "server_host/sessions_fixture.h"
#include "server_host/threads_agendadas.h"
#include "support/thread_ate_parar.h"

namespace zyn::server_host {
namespace {

using namespace std::chrono_literals;

class MatilhaServidorTest : public test::SessoesFixture {
 protected:
  MatilhaServidorTest() {
    globais.iniciarServico();
    jobs::SlotsThreads& s = utilitario.slots();
    // Each of these four slots builds and registers a new thread on every call, so a second call
    // by the server would add an entry to threads and push its size above 7.
    for (auto [slot, nome] : {std::pair{&s.ThreadMenu, "TThreadMenu"},
                              {&s.ThreadFinanceiro, "TThreadFinanceiro"},
                              {&s.ThreadExportaProrrExpESocial, "TThreadExportaProrrExpESocial"},
                              {&s.ThreadAuditoriaFolha, "TThreadAuditoriaFolha"}})
      *slot = [this, nome] { return registrada(nome); };
    // The singletons: the portal's and the auditor's made suspended, the
    // billing thread's started by its accessor.
    auto veltra = registrada("TThreadVeltra"), auditor = registrada("TThreadProcessoAuditoreSocial");
    // Unlike the four above, these three threads are built once here and the same object is
    // returned on every call, so repeated slot calls add no entries to threads.
    auto faturamento = registrada("TThreadEnvioCalculoFaturamento");
    s.ThreadVeltra = [veltra] { return veltra; };
    s.ThreadProcessoAuditoreSocial = [auditor] { return auditor; };
    // Only the billing slot starts its thread, and only on its first call; later calls return it
    // already started.
    s.ThreadEnvioCalculoFaturamento = [faturamento] {
      if (!faturamento->started()) faturamento->start();
      return faturamento;
    };
  }
  // The destructor body runs before any member is destroyed, so the server is stopped while log,
  // matilha, inicio and controla, which the server setup refers to, still exist.
  ~MatilhaServidorTest() override { pararServidor(); }

  // Each call appends one ThreadAteParar named after its class to threads and hands it back as a
  // WorkerThread, so threads.size() counts every thread made, started or not.
  std::shared_ptr<platform::WorkerThread> registrada(const std::string& nome) {
    auto t = std::make_shared<zyn::test::ThreadAteParar>(nome);
    threads.adicionarThread(t);
    return t;
  }
  // Sessions are created, and the TZYN list, given with an empty component list, and the server
  // classes are registered, all before iniciarServidor starts the server.
  void iniciar() {
    criarSessoes();
    registerProviderModules(registry_, ServicosModulos{*binding, controla, &inicio},
                            std::vector<ListaModulo>{ListaModulo{"TZYN", {}}});
    rpc::registerServerClasses(registry_);
    globais.carga().FLoadingTempTables() = false;
    iniciarServidor();
  }
  // Returns the message texts of logerr.xml in file order; when lerLogErr yields nothing, the
  // result is empty.
  std::vector<std::string> mensagens() {
    std::vector<std::string> r;
    if (auto lidos = lerLogErr(log.file()))
      for (const auto& m : *lidos) r.push_back(m.bdMENSAGEM);
    return r;
  }

  // Declared before utilitario, whose logging lambda calls log.MeuLogMessage, so log is
  // constructed before it and destroyed after it.
  MessageLog log{inst.pasta() / "logerr.xml", clock, sistema};
  jobs::TUtilitarioServidorZYN utilitario{
      {inst.pasta(), inst.layout().modulesDir(), [this](std::string_view m) { log.MeuLogMessage(m); }}};
  // matilha takes utilitario and inicio takes matilha, and declaration order constructs them in
  // that sequence.
  MatilhaServidor matilha{utilitario};
  InicioMatilhaDeThreads inicio{matilha};
  TControla_Provider controla{clock};
};

TEST_F(MatilhaServidorTest, TheFirstTZYNStartsThePackOnceAndItsLinesReachTheMessageLogInOrder) {
  iniciar();
  // Two clients: a's first TZYN call must start the pack, and the later calls from b and again
  // from a must start nothing more.
  auto a = cliente(), b = cliente();
  a->call("TZYN", "AS_GetProviderNames", {});
  const std::vector<std::string> linhas = mensagens();
  const std::vector<std::string> esperadas = {
      "TThreadMenu ID: ", "TThreadVeltra ID: ", "TThreadFinanceiro ID: ",
      "TThreadExportaProrrExpESocial ID: ", "TThreadAuditoriaFolha ID: "};
  // The size check ends the test before the loop could index past esperadas.
  ASSERT_EQ(linhas.size(), esperadas.size()) << ::testing::PrintToString(linhas);
  for (size_t i = 0; i < linhas.size(); ++i) {
    ASSERT_TRUE(linhas[i].starts_with(esperadas[i])) << linhas[i];
    // The text after the prefix is the thread id: for a line "TThreadMenu ID: 4321" the id is
    // "4321", which must exist under /proc/self/task as a thread of this process.
    const std::string id = linhas[i].substr(esperadas[i].size());
    EXPECT_TRUE(std::filesystem::exists("/proc/self/task/" + id)) << "a thread of this process: " << id;
  }
  size_t rodando = 0;
  for (const auto& t : threads.threads()) rodando += t->started() ? 1 : 0;
  EXPECT_EQ(rodando, 7u) << "the five, the billing thread and the eSocial auditor";

  b->call("TZYN", "AS_GetProviderNames", {});
  a->call("TZYN", "AS_GetProviderNames", {});
  // Unchanged log lines and an unchanged count of 7 registered threads show that neither call ran
  // a starter or a slot again.
  EXPECT_EQ(mensagens(), linhas);
  EXPECT_EQ(threads.size(), 7u);
}

// The scheduled threads' real slots: the first TZYN starts them, they wait
// in their gates while the customer record is empty, and the stop ends
// them within its bound.
class MatilhaAgendadasTest : public MatilhaServidorTest {
 protected:
  MatilhaAgendadasTest() {
    // The constructor body runs after ambiente and its dependencies are built; clearing the slots
    // drops the base fixture's test factories before the real scheduled-thread factories are
    // filled in.
    utilitario.slots() = jobs::SlotsThreads{};
    jobs::preencheSlotsThreadsAgendadas(utilitario.slots(), ambiente);
  }
  // Discards every event it is given.
  struct EventLogVazio final : platform::EventLog {
    void escreve(std::string_view, platform::TipoEventoLog, std::string_view) override {}
  } eventLog;
  platform::ProcessRegistry processos{inst.pasta()};
  platform::NamedLocks travas{inst.pasta() / "run", clock, sistema};
  // Each dependency passed here is a base fixture member or a member declared above, so all are
  // constructed before ambiente.
  jobs::AmbienteTarefas ambiente{jobs::AmbienteTarefas::Dependencias{
      inst.pasta(), inst.config(), threadsLog, inst.fabrica(), processos, threads, travas, eventLog, clock,
      sistema, [](std::string_view, int, bool) {}}};
};

TEST_F(MatilhaAgendadasTest, TheFirstTZYNStartsTheScheduledThreadsInTheirGatesAndTheStopEndsThem) {
  iniciar();
  cliente()->call("TZYN", "AS_GetProviderNames", {});
  std::set<std::string> rodando;
  // A thread that was started and has not finished counts as running; the set keeps one entry per
  // class name.
  for (const auto& t : threads.threads())
    if (t->started() && !t->finished()) rodando.insert(t->className());
  EXPECT_EQ(rodando, (std::set<std::string>{"TThreadFinanceiro", "TThreadEnvioCalculoFaturamento",
                                            "TThreadProcessoAuditoreSocial", "TThreadAuditoriaFolha"}));
  // The pause gives any thread that would end at once time to finish, so the check below tells
  // waiting in a gate apart from an early exit.
  std::this_thread::sleep_for(200ms);
  for (const auto& t : threads.threads())
    EXPECT_FALSE(t->finished()) << t->className() << " waits in its gate";

  threads.pararThreads();
  // The stop request goes out first, and aguardarThreads must then return true for the test to
  // pass.
  EXPECT_TRUE(threads.aguardarThreads({}));
}

}  // namespace
}  // namespace zyn::server_host
