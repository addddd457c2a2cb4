// A restart of the staging tables started by the update manager's automatic
// restart ("ReinicioPorProcessoAutomatico") waits for the manager to end,
// counting its processes machine-wide by executable name: never beside
// another test that runs such a program.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/service_auxiliar.h"
#include "platform/service_control.h"
#include "remote_methods/metodos_fixture.h"
#include "remote_methods/reinicio_tabelas.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::remote_methods::test {
namespace {

using namespace std::chrono_literals;

size_t ocorrencias(const std::string& texto, std::string_view trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

TEST(ReinicioGerenciador, AnAutomaticRestartWaitsAtMost120SecondsForTheUpdateManager) {
  FakeClock relogio(makeDateTime(2026, 3, 10, 21, 0));
  SystemClock sistema;  // the text log turns its files over by their real birth time
  InstalacaoTeste inst{sistema};
  TServidorMetodosGlobais globais(inst.dependencias());
  globais.iniciarServico();
  RecursosExternos::Ligacoes recursos;
  recursos.config = &inst.config();
  globais.recursosExternos().ligar(recursos);

  platform::FakeServiceManager manager;
  FakeSleeper semEspera;
  platform::TServiceHelperZYN servico(manager, relogio, semEspera, {"ReinicioPorProcessoAutomatico"});
  const platform::TServiceAuxiliarZYN parametros(&servico);
  SleeperContado sleeper;
  TReinicioTabelasTemporarias::Ligacoes l;
  l.clock = &relogio;
  l.sleeper = &sleeper;
  l.parametros = &parametros;
  l.gerenciador = inst.layout().updateDir() / "GerenciadorZYNServico.exe";
  // Other tests run managers of the same name at the same time: only the
  // one started from this installation counts.
  l.contaProcessos = [&](std::string_view nome) {
    return platform::ContaProcessos(nome, l.gerenciador.parent_path().string());
  };
  TReinicioTabelasTemporarias reinicio(globais, l);

  const fs::path pronto = inst.pasta() / "gerenciador.pronto";
  const fs::path programa =
      zyn::test::installTestStub(l.gerenciador.parent_path(), "GerenciadorZYNServico.exe",
                                 {{"ready", pronto.string()}, {"sleep", "signal"}});
  platform::ProcessRegistry processos{inst.pasta()};
  platform::ProcessOptions o;
  o.arguments = {programa.string()};
  auto gerenciador = processos.start(o);
  EXPECT_TRUE(zyn::test::waitUntil([&] { return fs::exists(pronto); }, "the manager stand-in to be ready"));
  const auto textoLog = [&] {
    std::string texto;
    for (const auto& arquivo : fs::directory_iterator(inst.pasta() / "log"))
      texto += lerArquivo(arquivo.path());
    return texto;
  };

  // A manager that does not end: 120 looks, then the restart goes on.
  reinicio.ReiniciarTabelasTemporarias(false, {});
  EXPECT_EQ(ocorrencias(textoLog(), "Possui gerenciadorZYNServico rodando: True"), 120u);
  EXPECT_EQ(ocorrencias(textoLog(), "Possui gerenciadorZYNServico rodando: False"), 0u);
  EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), 0) << "no other client: the full load stays";

  // One that ends during the third second.
  for (const auto& arquivo : fs::directory_iterator(inst.pasta() / "log"))
    std::ofstream(arquivo.path(), std::ios::trunc);
  sleeper.sleeps = 0;
  sleeper.aoDormir = [&](int n) {
    if (n != 3) return;
    processos.end(gerenciador.pid());
    gerenciador.wait(10s);
  };
  reinicio.ReiniciarTabelasTemporarias(false, {});
  const std::string texto = textoLog();
  EXPECT_EQ(ocorrencias(texto, "Possui gerenciadorZYNServico rodando: True"), 2u);
  EXPECT_EQ(ocorrencias(texto, "Possui gerenciadorZYNServico rodando: False"), 1u);
}

}  // namespace
}  // namespace zyn::remote_methods::test
