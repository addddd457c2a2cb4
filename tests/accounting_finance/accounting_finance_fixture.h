#pragma once
// A real remote-method server on a fresh test database with the method
// classes and the accounting-finance services registered as the server
// does it: the standard classes, the library, then the derived classes take
// their bases' methods.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounting_finance/finance/accounting_finance.h"
#include "remote_methods/metodos_fixture.h"
#include "support/json_args.h"
#include "support/servidor_metodos.h"

namespace zyn::accounting_finance::test {

using remote_methods::test::InstalacaoTeste;

using zyn::test::n;
using zyn::test::s;
inline zyn::JsonValue textos(std::vector<std::string> v) {
  zyn::JsonValue array = zyn::JsonValue::array();
  for (auto& t : v) array.append(zyn::JsonValue::string(std::move(t)));
  return array;
}

class AccountingFinanceFixture : public zyn::test::ServidorMetodosFixture {
 protected:
  // `servidorFirebird`: the database through that Firebird server's port;
  // 0 opens it embedded.
  explicit AccountingFinanceFixture(int servidorFirebird = 0)
      : inst{clock, servidorFirebird}, globais(inst.dependencias()) {}

  void SetUp() override {
    globais.iniciarServico();
    iniciaServidorMetodos(globais,
                          {[this](rpc::ClassRegistry& r, remote_methods::TServidorMetodosGlobais& g) {
                            ambienteFinanceiro = registerAccountingFinance(r, g, ligacoesFinanceiro);
                          }});
  }

  // Connects the finance jobs' requests, as the start-up does; none
  // disconnects them.
  void ligaPedidosFinanceiro(remote_methods::PedidosTarefasFinanceiro* pedidos) {
    auto ligacoes = globais.servicosHost().ligacoes();
    ligacoes.pedidosFinanceiro = pedidos;
    globais.servicosHost().ligar(std::move(ligacoes));
  }

  std::vector<zyn::JsonValue> chamada(std::string_view classe, std::string_view metodo,
                                      std::vector<zyn::JsonValue> args = {}) {
    if (!client_) client_ = connect();
    return client_->call(classe, metodo, std::move(args));
  }
  int32_t chamar(std::string_view classe, std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    return std::stoi(chamada(classe, metodo, std::move(args)).back().toJson());
  }
  int32_t fin(std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    return chamar("TFinanceiroMetodos", metodo, std::move(args));
  }
  // The error of a call that must fail: its class and message.
  std::pair<std::string, std::string> erro(std::string_view classe, std::string_view metodo,
                                           std::vector<zyn::JsonValue> args) {
    return rpc::test::erroDaChamada([&] { chamada(classe, metodo, std::move(args)); });
  }

  SystemClock clock;
  InstalacaoTeste inst;
  remote_methods::TServidorMetodosGlobais globais;
  // What the finance registration connects; set before SetUp.
  LigacoesFinanceiro ligacoesFinanceiro;
  std::shared_ptr<AmbienteFinanceiro> ambienteFinanceiro;
  std::unique_ptr<rpc::RpcClient> client_;
};

}  // namespace zyn::accounting_finance::test
