// The bridge and news methods of TZYNMetodos over the protocol: the
// synchroniser's starter, the bridge service's stand-in, the image cache
// and the portal thread's state.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "jobs/utilitario_servidor.h"
#include "metodos_conteudo_fixture.h"
#include "support/sibling_stand_in.h"
#include "support/thread_ate_parar.h"
#include "vendor_services/metodos_bridge_noticias.h"

namespace zyn::vendor_services::test {
namespace {

// The message RefreshBridgeZYN logs on every call, whether or not the synchroniser was already
// running.
constexpr const char* kLinhaRefresh = "Rotinas do BridgeZYN reiniciadas pelo usuário.";

// Counts the steps and their time without waiting; the hook runs on each
// step with its number. Any thread may sleep on it.
class PassosContados final : public Sleeper {
 public:
  // Adds the requested time to total without sleeping, so a 900-step wait finishes at once. The
  // checks compare total with 1000 × passos, so each step of rodaAgoraNoticias asks for one
  // second.
  void sleepFor(std::chrono::milliseconds d) override {
    total += d.count();
    // The step number comes from the increment itself, so each step's hook gets its own number
    // even when two threads sleep together. Example: the first sleep gets 1.
    const int n = ++passos;
    if (aoDormir) aoDormir(n);
  }
  std::atomic<int> passos{0};
  std::atomic<int64_t> total{0};
  // Called inside sleepFor on the sleeping thread, so it can change state that the waiting code
  // reads on its next step. An empty function runs nothing.
  std::function<void(int)> aoDormir;
};

class MetodosBridgeNoticias : public MetodosConteudo {
 protected:
  // Runs from the base SetUp before the service starts. The bridge methods' port and the
  // BRIDGE_USUARIO/BRIDGE_CHAVE pair must be in the config and secrets before those are read.
  void antesDeIniciar() override {
    IniFile ini = IniFile::load(inst.layout().configFile());
    ini.writeInteger("BRIDGE", "PORT", bridgeMetodos.port());
    ini.save();
    // The bridge's own pair; the siblings' pair beside it never reaches it.
    inst.segredos(zyn::test::SiblingStandIn::secretsLines() +
                  "BRIDGE_USUARIO=" + zyn::test::SiblingStandIn::kUser +
                  "\nBRIDGE_CHAVE=" + zyn::test::SiblingStandIn::kKey + "\n");
  }
  // The base SetUp runs first, so vendor exists when its start hook is set. The slot factory
  // counts each thread it makes and keeps the last one for TearDown. The recursos are then bound
  // to the config and to passos, so every wait of rodaAgoraNoticias goes through the counting
  // sleeper.
  void SetUp() override {
    MetodosConteudo::SetUp();
    utilitario.slots().ThreadBridgeZYN = [this] {
      ++sincronizadoresFeitos;
      sincronizador = std::make_shared<zyn::test::ThreadAteParar>("TThreadBridgeZYN");
      return sincronizador;
    };
    // The vendor starts the synchroniser only through the utility's Iniciar_ThreadBridgeZYN. The
    // factory above therefore runs only when the utility decides to start a thread.
    vendor->setIniciarThreadBridgeZYN([this] { utilitario.Iniciar_ThreadBridgeZYN(); });
    remote_methods::RecursosExternos::Ligacoes l;
    l.config = &inst.config();
    l.sleeper = &passos;
    globais.recursosExternos().ligar(l);
  }
  void TearDown() override {
    // Only a thread the factory made needs stopping; a test that never started one leaves
    // sincronizador empty.
    if (sincronizador) sincronizador->terminate();
  }

  // With no value, the file is saved as it is and keeps whatever it holds. The default-bound case
  // runs first, while ESPERA_RODA_AGORA is still unset.
  void espera(std::optional<int> segundos) {
    IniFile ini = IniFile::load(inst.layout().configFile());
    if (segundos) ini.writeInteger("VELTRA", "ESPERA_RODA_AGORA", *segundos);
    ini.save();
  }
  // Valid only after SetUp has built vendor.
  EstadoVeltra& estado() { return *vendor->estadoVeltra(); }

  zyn::test::BridgeMethodsStandIn bridgeMetodos;
  std::vector<std::string> linhasStarter;
  jobs::TUtilitarioServidorZYN utilitario{
      {inst.pasta(), inst.layout().modulesDir(), [this](std::string_view m) { linhasStarter.emplace_back(m); }}};
  // Atomic because the factory runs on the thread that serves the remote call, not on the test's
  // thread.
  std::atomic<int> sincronizadoresFeitos{0};
  std::shared_ptr<zyn::test::ThreadAteParar> sincronizador;
  PassosContados passos;
};

TEST_F(MetodosBridgeNoticias, RefreshStartsTheSynchroniserOnceAndAsksForEverything) {
  // The first refresh makes and starts one thread, sets the download request and logs both the
  // starter line and kLinhaRefresh.
  chamar("RefreshBridgeZYN");
  EXPECT_EQ(sincronizadoresFeitos.load(), 1);
  ASSERT_TRUE(sincronizador);
  EXPECT_TRUE(sincronizador->started());
  EXPECT_TRUE(download());
  ASSERT_EQ(linhasStarter.size(), 1u);
  EXPECT_TRUE(linhasStarter[0].starts_with("TThreadBridgeZYN ID: ")) << linhasStarter[0];
  EXPECT_EQ(mensagens(), std::vector<std::string>{kLinhaRefresh});

  // Running already: the request and the line again, no second thread.
  vendor->wpTThreadBridgeZYN_Download() = false;
  chamar("RefreshBridgeZYN");
  EXPECT_EQ(sincronizadoresFeitos.load(), 1);
  EXPECT_TRUE(download());
  EXPECT_EQ(mensagens(), (std::vector<std::string>{kLinhaRefresh, kLinhaRefresh}));
}

TEST_F(MetodosBridgeNoticias, RestartReachesTheBridgeServiceOrLeavesTheRequestWithTheRefusal) {
  chamar("RestartBridgeZYN", {s("ana")});
  const auto chamadas = bridgeMetodos.calls();
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_EQ(chamadas[0].method, "TBridgeZYNMethods.RestartBridgeZYN");
  EXPECT_EQ(chamadas[0].args.at(0).text(), "ana");
  ASSERT_EQ(bridgeMetodos.sessoes().size(), 1u);
  EXPECT_EQ(bridgeMetodos.sessoes()[0].usuario, zyn::test::SiblingStandIn::kUser);
  EXPECT_TRUE(download());
  EXPECT_EQ(sincronizadoresFeitos.load(), 0);

  bridgeMetodos.stop();
  vendor->wpTThreadBridgeZYN_Download() = false;
  try {
    chamar("RestartBridgeZYN", {s("bia")});
    ADD_FAILURE() << "restarted";
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(e.className(), "EIdSocketError");
    EXPECT_TRUE(std::string(e.what()).starts_with("Socket Error # 10061")) << e.what();
  }
  EXPECT_FALSE(download());
  EXPECT_EQ(bridgeMetodos.calls().size(), 1u);
}

TEST_F(MetodosBridgeNoticias, SeloHashIsTheHashOfTheSealTheCacheHoldsForTheSize) {
  // The cache knows only the seal added for 1920x1080. For 2560x1440 there is none, and the answer
  // is an empty string rather than an error.
  const std::string selo = pngDeTeste(16, 2);
  imagem("iSelo_3_0_1920x1080.png", selo);
  EXPECT_EQ(chamar("SeloHash", {n(1920), n(1080)}).text(), TBridgeZYN_Util::hashMD5Bytes(selo));
  EXPECT_EQ(chamar("SeloHash", {n(2560), n(1440)}).text(), "");
}

TEST_F(MetodosBridgeNoticias, RodaAgoraNoticiasWaitsForThePassWithinItsBound) {
  struct Caso {
    const char* nome;
    bool rodando;
    std::optional<int> espera;  // [VELTRA] ESPERA_RODA_AGORA; none: unset
    int fimNoPasso;             // the step the pass ends on; 0: never
    int paradaNoPasso;          // the step the thread ends on; 0: never
    int passos;
    const char* linha;  // the message written; none: nothing
  };
  const std::string bound = "TZYNMetodos.rodaAgoraNoticias: a passagem do portal não terminou em ";
  // Each case is traced as follows. With no configured bound, 900 one-second steps give up with a
  // line naming 900 s. With no thread running, nothing sleeps. With a bound of 3, the wait stops
  // at step 2 when GotIt is set or when the thread stops, silently; otherwise it gives up after
  // step 3 with the line naming 3 s.
  const Caso casos[] = {
      {"default bound", true, std::nullopt, 0, 0, 900, "900 s; a chamada retorna sem ela."},
      {"no thread", false, 3, 0, 0, 0, nullptr},
      {"the pass ends", true, 3, 2, 0, 2, nullptr},
      {"configured bound", true, 3, 0, 0, 3, "3 s; a chamada retorna sem ela."},
      {"the thread ends meanwhile", true, 3, 0, 2, 2, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    espera(c.espera);
    estado().setRodando(c.rodando);
    estado().setRodaAgora(false);
    // The end mark of an earlier pass, which the call must not take as this one's.
    estado().setGotIt(true);
    // One fixture serves every case, so the counters start again at zero for each case.
    passos.passos = 0;
    passos.total = 0;
    std::atomic<bool> pedidoVisto{false};
    // Captures c and pedidoVisto by reference. These live only for this iteration, so the hook is
    // replaced on each pass of the loop.
    passos.aoDormir = [&](int passo) {
      if (passo == 1) pedidoVisto = estado().getRodaAgora() && !estado().GotIt();
      if (passo == c.fimNoPasso) estado().setGotIt(true);
      if (passo == c.paradaNoPasso) estado().setRodando(false);
    };
    const size_t antes = mensagens().size();

    chamar("rodaAgoraNoticias");

    // The count shows where the wait stopped. The total shows that each step asked for 1000 ms.
    EXPECT_EQ(passos.passos.load(), c.passos);
    EXPECT_EQ(passos.total.load(), int64_t{1000} * c.passos);
    if (c.passos > 0) {
      EXPECT_TRUE(pedidoVisto.load());
    }
    // When no thread runs, the call returns at once and leaves no pending request behind.
    if (!c.rodando) {
      EXPECT_FALSE(estado().getRodaAgora());
    }
    const std::vector<std::string> m = mensagens();
    if (c.linha) {
      ASSERT_EQ(m.size(), antes + 1);
      EXPECT_EQ(m.back(), bound + c.linha);
    } else {
      EXPECT_EQ(m.size(), antes);
    }
  }
  // Cleared so that a later sleep through passos cannot reach the loop's locals, which no longer
  // exist.
  passos.aoDormir = nullptr;
}

}  // namespace
}  // namespace zyn::vendor_services::test
