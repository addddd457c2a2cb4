#pragma once
// A real remote-method server whose classes are registered as the start-up
// registers them: the standard method classes, the business libraries the
// test names, the derived classes taking their bases' methods, then the
// framework's own classes.

#include <vector>

#include "remote_methods/metodos_padrao.h"
#include "rpc/rpc_fixture.h"
#include "rpc/server_classes.h"

namespace zyn::test {

class ServidorMetodosFixture : public rpc::test::RpcFixture {
 protected:
  // Starts the server over the globals the derived fixture holds (their
  // service part already started). Call it from the constructor or SetUp
  // once every member the libraries' register functions use exists.
  void iniciaServidorMetodos(remote_methods::TServidorMetodosGlobais& globais,
                             const std::vector<remote_methods::RegistroBiblioteca>& bibliotecas = {}) {
    remote_methods::registerMetodosComBibliotecas(registry_, globais, bibliotecas);
    rpc::registerServerClasses(registry_);
    start();
  }

  // The sessions' objects go before the globals: the derived fixture's
  // members are gone by the time this class's destructor runs.
  void TearDown() override {
    if (server_) server_->stop();
  }
};

}  // namespace zyn::test
