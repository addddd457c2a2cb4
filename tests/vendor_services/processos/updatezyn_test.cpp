// UpdateZYN_exe_Rodando over the protocol while a copy of the stub program
// named UpdateZYN.exe runs.

#include <gtest/gtest.h>

#include "common/net/http_client.h"
#include "database/product_names.h"
#include "platform/process.h"
#include "remote_methods/metodos_fixture.h"
#include "support/test_stub.h"
#include "vendor_services/metodos_conteudo.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services::test {
namespace {

class UpdateZYN : public rpc::test::RpcFixture {
 protected:
  UpdateZYN() : globais(inst.dependencias()) {
    vendor = std::make_unique<VendorServices>(
        VendorServices::Dependencies{inst.pasta(), inst.config(), inst.secrets(), http, clock, nomes,
                                     [this] { return inst.conexao(); }, [](std::string_view) {}});
    globais.iniciarServico();
    remote_methods::registerMetodosPadrao(registry_, globais);
    registerVendorServices(registry_, globais, *vendor);
    rpc::registerServerClasses(registry_);
    start();
  }
  ~UpdateZYN() override {
    if (server_) server_->stop();
  }

  SystemClock clock;
  remote_methods::test::InstalacaoTeste inst{clock};
  remote_methods::TServidorMetodosGlobais globais;
  CurlHttpClient http{HttpClientOptions{}};
  TControleNomeSistema nomes;
  std::unique_ptr<VendorServices> vendor;
};

TEST_F(UpdateZYN, RunningWhileACopyNamedUpdateZYNExeRuns) {
  auto cliente = connect();
  const auto rodando = [&] {
    return cliente->call("TZYNMetodos", "UpdateZYN_exe_Rodando", {}).back().toJson();
  };
  EXPECT_EQ(rodando(), "false");
  const auto programa =
      zyn::test::installTestStub(inst.pasta() / "upd", "UpdateZYN.exe", {{"sleep", "signal"}});
  platform::ProcessRegistry processos(inst.pasta());
  platform::ProcessOptions o;
  o.arguments = {programa.string()};
  const int pid = processos.start(o).pid();
  EXPECT_EQ(rodando(), "true");
  processos.end(pid);
  processos.reap();
}

}  // namespace
}  // namespace zyn::vendor_services::test
