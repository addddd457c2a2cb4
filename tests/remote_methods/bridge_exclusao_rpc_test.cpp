// DeleteFileBridgeZYN reaches the bridge's HTTP JSON service through the
// bridge client the start-up connects.

#include "common/net/http_client.h"
#include "recursos_fixture.h"
#include "support/bridge_stand_in.h"
#include "vendor_services/bridge_client.h"

namespace zyn::remote_methods::test {
namespace {

using BridgeExclusao = RecursosRpcFixture;

TEST_F(BridgeExclusao, DeletingOnTheBridgeSendsExcluirArquivoWithThePathEscapedOnce) {
  zyn::test::BridgeStandIn bridge;
  CurlHttpClient http;
  vendor_services::TClientMetodosBridge cliente({http, clock, "127.0.0.1", bridge.port(), {}});
  ligar([&](RecursosExternos::Ligacoes& l) { l.bridge = &cliente; });

  // The C++ literal holds a single backslash. The JSON body must carry it escaped once, as two
  // backslashes.
  chamar("TZYNMetodos", "DeleteFileBridgeZYN", {str("Avisos\\x.pdf")});
  const auto pedidos = bridge.requests();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].metodo, "ExcluirArquivo");
  EXPECT_NE(pedidos[0].text().find(R"("Arquivo":"Avisos\\x.pdf")"), std::string::npos) << pedidos[0].text();
  // Four backslashes in a row would mean the path had been escaped a second time.
  EXPECT_EQ(pedidos[0].text().find(R"(\\\\)"), std::string::npos);

  // An erroMsg field in the bridge's reply turns the call into a failure whose message ends with
  // that text.
  bridge.answerJson("ExcluirArquivo", R"({"erroMsg":"Arquivo em uso"})");
  EXPECT_EQ(falha("TZYNMetodos", "DeleteFileBridgeZYN", {str("Avisos\\x.pdf")}),
            "Erro ao buscar os dados do BridgeZYN. Erro :Exception - Arquivo em uso");
}

}  // namespace
}  // namespace zyn::remote_methods::test
