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

class BridgeMethods : public ::testing::Test {
 protected:
  BridgeMethods() {
    const auto arquivo = dir.write("segredos.txt", zyn::test::SiblingStandIn::secretsLines());
    ::chmod(arquivo.c_str(), 0600);
    segredos = SecretsFile::load(arquivo);
  }
  zyn::test::TempDir dir;
  SecretsFile segredos;
};

TEST_F(BridgeMethods, RestartArrivesWithTheUserTheBridgeVersionAndTheServersIdentity) {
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
