// The sibling services' install, start, stop and uninstall over the fake
// service manager, with the install programs as recording stubs.

#include "platform/service_auxiliar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/event_log.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "support/temp_dir.h"
#include "support/test_stub.h"

namespace zyn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Counts the checks' sleeps; the action runs at each one (the program
// making the service appear while the server waits).
class SleeperVerificacoes final : public Sleeper {
 public:
  void sleepFor(std::chrono::milliseconds d) override {
    pedidos.push_back(d);
    if (acao) acao(pedidos.size());
  }
  std::vector<std::chrono::milliseconds> pedidos;
  std::function<void(size_t)> acao;
};

struct Irmaos : ::testing::Test {
  // The arguments of each run of the stub installed as `nome` in `pasta`,
  // waiting up to 10 s for `runs` of them.
  std::vector<std::vector<std::string>> execucoes(const fs::path& registro, size_t runs) {
    std::vector<std::vector<std::string>> r;
    for (int i = 0; i < 1000; ++i) {
      r.clear();
      std::ifstream in(registro);
      for (std::string l; std::getline(in, l);) {
        if (l.starts_with("pid "))
          r.emplace_back();
        else if (l.starts_with("arg ") && !r.empty())
          r.back().push_back(l.substr(4));
      }
      if (r.size() >= runs) break;
      std::this_thread::sleep_for(10ms);
    }
    return r;
  }
  fs::path programa(const fs::path& pasta, const std::string& nome) {
    fs::create_directories(pasta);
    return zyn::test::installTestStub(pasta, nome, {{"record", (dir.path() / (nome + ".log")).string()}});
  }

  zyn::test::TempDir dir;
  FakeClock clock{makeDateTime(2026, 3, 1, 10)};
  FakeSleeper sleeperHelper{&clock};
  FakeServiceManager manager;
  TServiceHelperZYN helper{manager, clock, sleeperHelper};
  ProcessRegistry processos{dir.path()};
  SleeperVerificacoes sleeper;
  std::vector<std::string> logs;
  ServicosIrmaos irmaos{helper, processos, sleeper, [this](std::string_view l) { logs.emplace_back(l); }};
};

TEST_F(Irmaos, APresentSigningServiceRunsNoProgramAndIsStartedAndStopped) {
  const fs::path servidor = dir.path() / "servidor";
  programa(servidor, "SignZYN.exe");
  manager.add("SignZYNService");
  TServiceSignZYNAux sign(irmaos);
  EXPECT_TRUE(sign.iniciarServiceSignZYN(servidor));
  EXPECT_TRUE(sleeper.pedidos.empty());
  EXPECT_EQ(manager.find("SignZYNService")->startRequests, 1);
  sign.pararServiceSignZYN();
  EXPECT_EQ(manager.find("SignZYNService")->stopRequests, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "SignZYN.exe.log"));
}

TEST_F(Irmaos, AnAbsentSigningServiceIsInstalledOnceAndCheckedAtMostFifteenTimes) {
  const fs::path servidor = dir.path() / "servidor";
  const fs::path sign = programa(servidor, "SignZYN.exe");
  TServiceSignZYNAux(irmaos).instalarServiceSignZYN(servidor);
  EXPECT_THAT(execucoes(dir.path() / "SignZYN.exe.log", 1),
              ElementsAre(ElementsAre(sign.string(), "/install", "/silent")));
  EXPECT_EQ(sleeper.pedidos, std::vector<std::chrono::milliseconds>(15, 1000ms));

  // The service appearing ends the checks; starting it then answers running.
  sleeper.pedidos.clear();
  sleeper.acao = [this](size_t n) {
    if (n == 3) manager.add("SignZYNService");
  };
  EXPECT_TRUE(TServiceSignZYNAux(irmaos).iniciarServiceSignZYN(servidor));
  EXPECT_EQ(sleeper.pedidos.size(), 3u);
  EXPECT_EQ(execucoes(dir.path() / "SignZYN.exe.log", 2).size(), 2u);
}

// Absent, as it normally is here, the program is not run and says nothing
// (the start's own line about the service stays); present but not
// runnable, it is logged. Neither is waited for.
TEST_F(Irmaos, AnAbsentProgramIsSilentAndOneThatCannotRunIsLoggedAndNeitherIsWaitedFor) {
  const fs::path servidor = dir.path() / "servidor";
  EXPECT_FALSE(TServiceSignZYNAux(irmaos).iniciarServiceSignZYN(servidor));
  EXPECT_TRUE(sleeper.pedidos.empty());
  EXPECT_TRUE(logs.empty()) << logs.front();

  fs::create_directories(servidor);
  std::ofstream(servidor / "SignZYN.exe") << "MZ";  // a Windows program: no permission to run here
  EXPECT_FALSE(TServiceSignZYNAux(irmaos).iniciarServiceSignZYN(servidor));
  EXPECT_TRUE(sleeper.pedidos.empty());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].starts_with("Não foi possível executar " + (servidor / "SignZYN.exe").string()))
      << logs[0];
}

TEST_F(Irmaos, TheModuleServiceIsUninstalledFromTheModulesFolderOfAServerOrUpdateFolder) {
  const fs::path modulo = programa(dir.path() / "modulos", "ServicoNivra.exe");
  manager.add("ServiceNivra");
  for (const char* pasta : {"servidor/", "update/"}) {
    SCOPED_TRACE(pasta);
    TServiceNivraAux(irmaos).desinstalarServiceNivra(dir.path() / pasta);
  }
  EXPECT_THAT(execucoes(dir.path() / "ServicoNivra.exe.log", 2),
              ElementsAre(ElementsAre(modulo.string(), "/uninstall", "/silent"),
                          ElementsAre(modulo.string(), "/uninstall", "/silent")));
  EXPECT_EQ(TServiceNivraAux::pastaModulos("/opt/ZYN/SERVIDOR/"), fs::path("/opt/ZYN/modulos/"));

  // Gone: nothing more runs; the signing service likewise.
  manager = FakeServiceManager();
  sleeper.pedidos.clear();
  TServiceNivraAux(irmaos).desinstalarServiceNivra(dir.path() / "servidor");
  TServiceSignZYNAux(irmaos).desinstalarServiceSignZYN(dir.path() / "servidor");
  EXPECT_TRUE(sleeper.pedidos.empty());
}

TEST(ServiceAuxiliar, LogWritesAnErrorEntryOnlyWithTheService) {
  struct Registro final : EventLog {
    void escreve(std::string_view fonte, TipoEventoLog tipo, std::string_view texto) override {
      entradas.push_back(std::string(fonte) + "|" + (tipo == TipoEventoLog::Erro ? "erro" : "outro") + "|" +
                         std::string(texto));
    }
    std::vector<std::string> entradas;
  } registro;
  FakeClock clock{makeDateTime(2026, 3, 1, 10)};
  FakeSleeper sleeper;
  FakeServiceManager manager;
  TServiceHelperZYN servico(manager, clock, sleeper);
  TServiceAuxiliarZYN(nullptr, &registro).Log("sem serviço");
  TServiceAuxiliarZYN(&servico, &registro).Log("falhou");
  EXPECT_THAT(registro.entradas, ElementsAre("ServidorZYNServico|erro|falhou"));
}

}  // namespace
}  // namespace zyn::platform
