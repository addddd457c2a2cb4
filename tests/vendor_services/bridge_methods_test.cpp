// The bridge's remote methods through the service's connection set,
// against the sibling stand-in.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/config/secrets.h"
#include "support/free_port.h"
#include "support/sibling_stand_in.h"
#include "support/temp_dir.h"
#include "vendor_services/bridge_methods.h"

namespace zyn::vendor_services::test {
namespace {

// The bridge's own pair, as the stand-in accepts it.
std::string paresDaBridge() {
  return std::string("BRIDGE_USUARIO=") + zyn::test::SiblingStandIn::kUser +
         "\nBRIDGE_CHAVE=" + zyn::test::SiblingStandIn::kKey + "\n";
}

class BridgeMethods : public ::testing::Test {
 protected:
  BridgeMethods() { segredos = carrega(paresDaBridge()); }
  SecretsFile carrega(const std::string& linhas) {
    const auto arquivo = dir.write("segredos.txt", linhas);
    ::chmod(arquivo.c_str(), 0600);
    return SecretsFile::load(arquivo);
  }
  zyn::test::TempDir dir;
  SecretsFile segredos;
};

TEST_F(BridgeMethods, RestartArrivesWithTheUserTheBridgeVersionAndTheBridgesPair) {
  zyn::test::BridgeMethodsStandIn bridge;
  ConexaoBridge conexoes("127.0.0.1", bridge.port(), segredos);
  conexoes.setPropriedade("Origem", "Wallpaper");
  {
    auto conexao = conexoes.abre();
    TBridgeZYNMethodsClient proxy(conexao.get());
    proxy.RestartBridgeZYN("ana");
    EXPECT_EQ(proxy.EchoString("eco"), "eco");
    EXPECT_EQ(proxy.ReverseString("abc"), "cba");
  }
  conexoes.removePropriedade("Origem");
  {
    auto conexao = conexoes.abre();
    TBridgeZYNMethodsClient(conexao.get()).RestartBridgeZYN("bia");
  }
  const auto chamadas = bridge.calls();
  ASSERT_EQ(chamadas.size(), 4u);
  EXPECT_EQ(chamadas[0].method, "TBridgeZYNMethods.RestartBridgeZYN");
  EXPECT_EQ(chamadas[0].args.at(0).text(), "ana");
  EXPECT_EQ(chamadas[3].args.at(0).text(), "bia");

  const auto sessoes = bridge.sessoes();
  ASSERT_EQ(sessoes.size(), 4u);
  auto propriedade = [](const zyn::test::BridgeMethodsStandIn::Sessao& s, const std::string& nome) {
    for (const auto& [n, v] : s.propriedades)
      if (n == nome) return v;
    return std::string("<none>");
  };
  EXPECT_EQ(sessoes[0].usuario, zyn::test::SiblingStandIn::kUser);
  EXPECT_EQ(propriedade(sessoes[0], "VersaoBridge"), "2019060401");
  EXPECT_EQ(propriedade(sessoes[0], "Origem"), "Wallpaper");
  EXPECT_EQ(propriedade(sessoes[3], "VersaoBridge"), "2019060401");
  EXPECT_EQ(propriedade(sessoes[3], "Origem"), "<none>");
}

// The pair the server presents to its local siblings is its identity
// there: the vendor's remote bridge, reached without TLS, never sees it,
// and gets a pair only from the bridge's own secrets.
TEST_F(BridgeMethods, TheSiblingsPairNeverReachesTheBridge) {
  const struct {
    const char* nome;
    std::string linhas;
    std::string usuario;  // what the bridge saw; empty: none
  } casos[] = {
      {"the siblings' pair only", zyn::test::SiblingStandIn::secretsLines(), ""},
      {"the bridge's user without its key",
       zyn::test::SiblingStandIn::secretsLines() + "BRIDGE_USUARIO=ponte\n", ""},
      {"both pairs", zyn::test::SiblingStandIn::secretsLines() + paresDaBridge(),
       zyn::test::SiblingStandIn::kUser},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    zyn::test::BridgeMethodsStandIn bridge;
    ConexaoBridge conexoes("127.0.0.1", bridge.port(), carrega(caso.linhas));
    EXPECT_EQ(conexoes.copia().dsAuthenticationUser, caso.usuario);
    EXPECT_EQ(conexoes.copia().dsAuthenticationPassword.empty(), caso.usuario.empty());
    try {
      TBridgeZYNMethodsClient(conexoes.abre().get()).RestartBridgeZYN("ana");
    } catch (const std::exception&) {
      // The stand-in checks its one user: without it the log-on is refused.
    }
    EXPECT_EQ(bridge.usersSeen(), std::vector<std::string>{caso.usuario});
    EXPECT_EQ(bridge.calls().size(), caso.usuario.empty() ? 0u : 1u);
  }
}

TEST_F(BridgeMethods, NothingListeningIsTheRefusedSocketError) {
  ConexaoBridge conexoes("127.0.0.1", zyn::test::freeLoopbackPort(), segredos);
  try {
    conexoes.abre();
    ADD_FAILURE() << "connected";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.code(), 10061);
  }
}

}  // namespace
}  // namespace zyn::vendor_services::test
