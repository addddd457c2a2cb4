#pragma once
// A real remote-method server on a fresh test database with the method
// classes and the tax-books services registered as the server does it: the
// standard classes, the library, then the derived classes take their bases'
// methods. The key generator's probe incidents are kept for the tests.

#include <mutex>
#include <string>
#include <vector>

#include "remote_methods/metodos_fixture.h"
#include "support/json_args.h"
#include "support/servidor_metodos.h"
#include "tax_books/tax_books.h"

namespace zyn::tax_books::test {

using remote_methods::test::InstalacaoTeste;

using zyn::test::n;
using zyn::test::s;
inline zyn::JsonValue textos(std::vector<std::string> v) {
  zyn::JsonValue array = zyn::JsonValue::array();
  for (auto& t : v) array.append(zyn::JsonValue::string(std::move(t)));
  return array;
}

class TaxBooksFixture : public zyn::test::ServidorMetodosFixture {
 private:
  // Before the globals: the generator's callbacks reach them until its end.
  std::mutex mutex_;
  std::vector<std::string> sqls_;
  std::vector<std::string> incidentes_;

 protected:
  TaxBooksFixture() : globais(dependencias()) {}

  void SetUp() override {
    antesDeIniciar();
    globais.iniciarServico();
    iniciaServidorMetodos(globais, {registerTaxBooks});
  }
  // Runs on the database before the unit's globals open their connections.
  virtual void antesDeIniciar() {}

  int32_t chamar(std::string_view classe, std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    if (!client_) client_ = connect();
    return std::stoi(client_->call(classe, metodo, std::move(args)).back().toJson());
  }
  int32_t ef(std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    return chamar("TEFMetodos", metodo, std::move(args));
  }
  // The error of a call that must fail: its class and message.
  std::pair<std::string, std::string> erro(std::string_view metodo, std::vector<zyn::JsonValue> args) {
    return rpc::test::erroDaChamada([&] { ef(metodo, std::move(args)); });
  }

  // Every statement the key generator's connection runs from now on.
  void observarGerador() {
    globais.geraChaves().setStatementObserver([this](std::string_view sql) { guardar(sql); });
  }
  // Every statement the connection runs from now on.
  void observar(TSQLConnectionZYN& conexao) {
    conexao.setStatementObserver([this](std::string_view sql) { guardar(sql); });
  }
  // Every statement the key-allocation section's connection runs from now on.
  void observarSecao() { observar(*globais.secao()._FPIDConnection()); }
  std::vector<std::string> sqls() {
    std::lock_guard lock(mutex_);
    return sqls_;
  }
  std::vector<std::string> incidentes() {
    std::lock_guard lock(mutex_);
    return incidentes_;
  }

  SystemClock clock;
  InstalacaoTeste inst{clock};
  remote_methods::TServidorMetodosGlobais globais;
  std::unique_ptr<rpc::RpcClient> client_;

 private:
  remote_methods::TServidorMetodosGlobais::Dependencies dependencias() {
    auto deps = inst.dependencias();
    deps.relatorioChaves.scriptFalhou = [this](const EScript& e) {
      std::lock_guard lock(mutex_);
      incidentes_.emplace_back(e.what());
    };
    return deps;
  }
  void guardar(std::string_view sql) {
    std::lock_guard lock(mutex_);
    sqls_.emplace_back(sql);
  }
};

}  // namespace zyn::tax_books::test
