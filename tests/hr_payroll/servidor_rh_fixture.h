/*
 * Builds an installation whose TRHMetodos is served by a real remote-method server. The
 * constructor points zyn.env at the peer, writes personalization code 12 and a non-test TUPDATE
 * row, and ties the sleeper to the clock. SetUp then starts the service globals and registers the
 * HR methods with this fixture's portal. Members are built in declaration order: the clock comes
 * before the installation, the peer before the HTTP client that trusts its CA, and globais last.
 */
#pragma once
// TRHMetodos behind a real remote-method server, over the unit's globals on
// a fresh installation, with the HR web portal's environment on the test's
// PortalPeer: installation code 12, an official database, a shared test
// clock that the portal's sleeps move.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/net/http_client.h"
#include "hr_payroll/hr_payroll.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "jobs/ambiente_fixture.h"
#include "remote_methods/metodos_fixture.h"
#include "support/portal_peer.h"
#include "support/servidor_metodos.h"

namespace zyn::hr_payroll::test {

class ServidorRhFixture : public zyn::test::ServidorMetodosFixture {
 protected:
  ServidorRhFixture() : globais(inst.dependencias()) {
    peer.writeZynEnv(inst.pasta() / "zyn.env");
    inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (12, 'Escritório')");
    inst.executar("insert into TUPDATE (BDBASETESTE) values (false)");
    // Every sleep the portal asks for moves the shared clock by that amount, so its waits count
    // toward cache ages.
    sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
  }
  void SetUp() override {
    globais.iniciarServico();
    iniciaServidorMetodos(globais,
                          {[this](rpc::ClassRegistry& r, remote_methods::TServidorMetodosGlobais& g) {
                            registerHrPayroll(r, g, &portal);
                          }});
  }

  std::vector<JsonValue> rh(rpc::RpcClient& c, std::string_view metodo, std::vector<JsonValue> args = {},
                            const rpc::RpcClient::CallbackHandler& aoChamar = {}) {
    return c.call("TRHMetodos", metodo, std::move(args), aoChamar);
  }
  // The error the call answered; "<no error>" when it answered.
  std::string erro(rpc::RpcClient& c, std::string_view metodo, std::vector<JsonValue> args = {}) {
    try {
      rh(c, metodo, std::move(args));
    } catch (const rpc::RemoteException& e) {
      return e.what();
    }
    return "<no error>";
  }
  // Counts across all sessions since construction, matching the path exactly.
  int pedidos(const std::string& caminho) const {
    int n = 0;
    for (const auto& pedido : peer.recorded()) n += pedido.path == caminho;
    return n;
  }
  std::vector<std::string> linhas(const std::string& sql) {
    auto c = inst.conexao();
    return zyn::test::linhasConsulta(c.get(), sql, "-");
  }

  jobs::test::RelogioTeste relogio{makeDateTime(2024, 3, 5, 10, 0)};
  jobs::test::SleeperCurto sleeper;
  remote_methods::test::InstalacaoTeste inst{relogio};
  zyn::test::PortalPeer peer;
  CurlHttpClient http{HttpClientOptions{peer.pki().caFile}};
  WebRequestStamp carimbo{MachineIdentity{"SRV01", "zyn", "/opt/zyn/servidor/ServidorZYN64"}};
  AmbienteTalvo portal{AmbienteTalvo::Dependencies{http, carimbo, inst.pasta(), inst.paths(), inst.secrets(),
                                                   inst.config(), relogio, sleeper,
                                                   [this] { return inst.conexao(); }}};
  remote_methods::TServidorMetodosGlobais globais;
};

}  // namespace zyn::hr_payroll::test
