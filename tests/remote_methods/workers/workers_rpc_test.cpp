// The console workers the machine runs, found by their executable's name,
// and the worker start through a recording starter.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/process.h"
#include "remote_methods/recursos_fixture.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::remote_methods::test {
namespace {

using namespace std::chrono_literals;

class StarterGravado final : public ConsoleWorkerStarter {
 public:
  int32_t IniciarComParametros(int32_t prProcesso, const JsonValue& prParametros,
                               std::string_view descricao) override {
    entregas.push_back(std::to_string(prProcesso) + " " + prParametros.toJson() + " " +
                       std::string(descricao));
    return pid;
  }
  int32_t pid = 0;
  std::vector<std::string> entregas;
};

class WorkersRpc : public RecursosRpcFixture {
 protected:
  std::vector<int64_t> workers() {
    std::vector<int64_t> pids;
    const auto lista = chamar("TZYNMetodos", "GetZoririzEvudeRezazers");
    for (const auto& e : lista.elements()) pids.push_back(std::stoll(e.text()));
    std::sort(pids.begin(), pids.end());
    return pids;
  }
  zyn::test::TempDir pasta;
  platform::ProcessRegistry processos{pasta.path()};
};

// The listing is machine-wide and other tests start workers of the same
// name at the same time: only this test's own children are looked at.
TEST_F(WorkersRpc, ListsThePidsOfRunningWorkersByExecutableName) {
  std::vector<platform::ChildProcess> filhos;
  for (const char* sub : {"a", "b"}) {
    const fs::path pronto = pasta.path() / (std::string(sub) + ".pronto");
    const fs::path programa = zyn::test::installTestStub(pasta.path() / sub, "ZORIRIZEVUDEREZAZER.EXE",
                                                         {{"ready", pronto.string()}, {"sleep", "signal"}});
    platform::ProcessOptions opcoes;
    opcoes.arguments = {programa.string()};
    opcoes.environment = {"PATH=/usr/bin:/bin"};
    filhos.push_back(processos.start(opcoes));
    EXPECT_TRUE(zyn::test::waitUntil([&] { return fs::exists(pronto); }, "the worker stub to be ready"))
        << sub;
  }
  // A program by another name is no worker.
  platform::ProcessOptions outro;
  outro.arguments = {
      zyn::test::installTestStub(pasta.path() / "c", "ZORIRIZEVUDEREZAZER.EXE.old", {{"sleep", "signal"}})
          .string()};
  outro.environment = {};
  filhos.push_back(processos.start(outro));
  const auto meus = [&] {
    std::vector<int64_t> r;
    for (const int64_t pid : workers())
      if (std::any_of(filhos.begin(), filhos.end(), [&](const auto& f) { return f.pid() == pid; }))
        r.push_back(pid);
    return r;
  };
  std::vector<int64_t> esperados{filhos[0].pid(), filhos[1].pid()};
  // Not ASSERT: the children are ended below.
  EXPECT_TRUE(zyn::test::waitUntil([&] { return meus().size() >= 2; }, "both workers to be listed"));
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(meus(), esperados);
  for (auto& f : filhos) {
    processos.end(f.pid());
    EXPECT_TRUE(f.wait(10s).has_value());
  }
  EXPECT_EQ(meus(), std::vector<int64_t>{});
}

// The parameters go with the start (the launcher writes them into the
// worker's mailbox before the worker runs), whatever the start answers.
TEST_F(WorkersRpc, WorkerStartTakesTheParametersWithTheStart) {
  const auto parametros = *zyn::JsonValue::parse(R"({"empresa":3})");
  chamar("TZYNMetodos", "IniciarZoririzEvudeRezazer", {num(12), parametros});  // no starter: nothing happens

  StarterGravado starter;
  ServicosHost::Ligacoes l;
  l.workers = &starter;
  globais.servicosHost().ligar(l);
  chamar("TZYNMetodos", "IniciarZoririzEvudeRezazer", {num(12), parametros});
  starter.pid = 4321;
  chamar("TZYNMetodos", "IniciarZoririzEvudeRezazer", {num(13), parametros});
  EXPECT_EQ(starter.entregas, (std::vector<std::string>{
                                  R"(12 {"empresa":3} Iniciado por fonte desconhecida (uServidorMetodos))",
                                  R"(13 {"empresa":3} Iniciado por fonte desconhecida (uServidorMetodos))"}));
}

}  // namespace
}  // namespace zyn::remote_methods::test
