#pragma once
// A real remote-method server whose sessions pass the server host's connect
// handler and session binding, over a fresh installation: the method unit's
// globals, the live-session rows (cdsactive.xml) and the update settings.
// A fixture that adds objects the sessions' modules use stops the server in
// its own destructor, before those objects go.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/config/update_state.h"
#include "platform/thread_registry.h"
#include "remote_methods/metodos_fixture.h"
#include "server_host/composition_root.h"
#include "server_host/connection_binding.h"
#include "server_host/sessions.h"
#include "server_host/status_files.h"
#include "support/wait.h"

namespace zyn::server_host::test {

class SessoesFixture : public rpc::test::RpcFixture {
 protected:
  // `servidorFirebird`: the database through that Firebird server's port.
  // `pastaBase`: the base folder's name inside the installation folder
  // (empty: the installation folder itself).
  explicit SessoesFixture(int servidorFirebird = 0, const std::string& pastaBase = {})
      : inst(clock, servidorFirebird), globais(dependencias(pastaBase)) {}
  ~SessoesFixture() override {
    pararServidor();
    // The registered workers end before the globals they use.
    threads.pararThreads();
    threads.aguardarThreads({});
    threads.freeThreads();
  }

  // The binding and the connect handler, both writing the live-session rows,
  // and the hooks of the unit's scripts, locks and session counts.
  void criarSessoes() {
    binding = std::make_unique<BindingSessoes>(BindingSessoes::Dependencies{globais, &linhas, &remocao});
    sessoes = std::make_unique<SessoesServidor>(
        SessoesServidor::Dependencies{globais, *binding, settings, &linhas});
    ligaServicosScripts(globais, vivas, *binding, threads);
  }
  void iniciarServidor() {
    server_ = std::make_unique<rpc::RpcServer>(registry_, localOptions(), &auth_, sessoes.get());
    server_->start();
  }
  void pararServidor() {
    if (server_) server_->stop();
  }

  // A client that presents itself as a desktop program.
  std::unique_ptr<rpc::RpcClient> cliente(std::string processo = "nivra.exe;4321",
                                          std::string usuario = rpc::test::kUser,
                                          std::string chave = rpc::test::kKey) {
    auto o = clientOptions(std::move(usuario), std::move(chave));
    o.properties = {{"client_currentuser", "maria"},
                    {"client_computer", "PC-01"},
                    {"client_ip", "10.0.0.7"},
                    {"remoteProcess_and_PID", std::move(processo)}};
    return std::make_unique<rpc::RpcClient>(o);
  }

  // Sessions end on the server's threads after the client goes. A lapse is
  // a failure that callers check.
  template <class P>
  [[nodiscard]] static ::testing::AssertionResult esperar(P pronto) {
    return zyn::test::waitUntil(std::move(pronto), "the condition of the test");
  }

  remote_methods::TServidorMetodosGlobais::Dependencies dependencias(const std::string& pastaBase) {
    auto d = inst.dependencias();
    if (!pastaBase.empty()) {
      d.baseDir = inst.pasta() / pastaBase;
      std::filesystem::create_directories(d.baseDir);
    }
    return d;
  }

  SystemClock clock;
  SystemSleeper sistema;
  remote_methods::test::InstalacaoTeste inst;
  TGravaLogArquivoTXT threadsLog{inst.pasta() / "log", "ServidorZYN64", clock};
  platform::ThreadRegistry threads{threadsLog, clock, sistema};
  remote_methods::TServidorMetodosGlobais globais;
  RemocaoConciliacoesGlobais remocao{globais};
  FakeSleeper sleeper;
  TSettings settings{inst.pasta() / "update.unx", sleeper};
  LiveSessions vivas{inst.pasta() / "cdsactive.xml"};
  ActiveUserRows linhas{vivas};
  std::unique_ptr<BindingSessoes> binding;
  std::unique_ptr<SessoesServidor> sessoes;
};

}  // namespace zyn::server_host::test
