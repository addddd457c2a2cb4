/*
 * Builds the server side of the update manager's coordination around one systemd service manager,
 * created in the constructor and owned for the object's life. ligacoes() fills a fresh connection
 * bag from the dependencies and from settings read at that call. iniciaReparoGerenciador builds
 * the manager's current and Release paths and hands them to a registered worker thread, which runs
 * tryTrocaVersaoGerenciadorIncorreto once. That thread makes the update-in-progress wait also end
 * on its stop token and swallows any std::exception from the repair.
 */
#include "server_host/atualizacao_wiring.h"

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "database/update_state.h"
#include "platform/service_control.h"
#include "platform/thread_registry.h"

namespace zyn::server_host {

namespace {

using Coordenacao = remote_methods::CoordenacaoAtualizacao;

class ThreadReparoGerenciador final : public platform::WorkerThread {
 public:
  ThreadReparoGerenciador(remote_methods::ReparoGerenciador reparo, platform::ServiceManager& servicos,
                          const Clock& clock, Sleeper& sleeper)
      : reparo_(std::move(reparo)), servicos_(servicos), clock_(clock), sleeper_(sleeper) {}
  std::string className() const override { return "TThreadReparoGerenciador"; }

 protected:
  void execute(std::stop_token stop) override {
    // The wait for a running update ends with the stop too.
    auto emProcesso = reparo_.atualizacaoEmProcesso;
    // Once a stop is requested, the wrapper returns false without calling the original check, and
    // it also returns false when there is no original, so a repair waiting on this predicate can
    // leave.
    reparo_.atualizacaoEmProcesso = [emProcesso, stop] {
      return !stop.stop_requested() && emProcesso && emProcesso();
    };
    try {
      if (!stop.stop_requested())
        remote_methods::tryTrocaVersaoGerenciadorIncorreto(reparo_, servicos_, clock_, sleeper_);
    } catch (const std::exception&) {
      // the repair swallows its failures; the next start tries again
    }
  }

 private:
  remote_methods::ReparoGerenciador reparo_;
  platform::ServiceManager& servicos_;
  const Clock& clock_;
  Sleeper& sleeper_;
};

}  // namespace

LigacaoAtualizacaoServidor::LigacaoAtualizacaoServidor(Dependencias d) : d_(std::move(d)) {
  platform::SystemdOptions opcoes;
  opcoes.argumentsDir = d_.layout.runDir();
  // servicos() and ligacoes() hand out a reference and a raw pointer to this manager, so both stay
  // valid only while this object lives.
  systemd_ = std::make_unique<platform::SystemdServiceManager>(d_.processos, std::move(opcoes));
}

LigacaoAtualizacaoServidor::~LigacaoAtualizacaoServidor() = default;

platform::ServiceManager& LigacaoAtualizacaoServidor::servicos() { return *systemd_; }

std::string executavelGerenciador(ServerConfig& config) {
  return config.read(settings::kGerenciadorExecutavel);
}

Coordenacao::Ligacoes LigacaoAtualizacaoServidor::ligacoes() {
  Coordenacao::Ligacoes l;
  l.servicos = systemd_.get();
  l.travas = &d_.travas;
  l.processos = &d_.processos;
  l.threads = &d_.threads;
  l.pastaAtualizacao = d_.layout.updateDir();
  l.executavelGerenciador = executavelGerenciador(d_.config);
  l.executavelWorker = d_.config.read(settings::kExecutavelWorker);
  l.esperaInicioGerenciador = std::chrono::milliseconds(d_.config.read(settings::kGerenciadorEsperaInicioMs));
  l.esperaParadaGerenciador = std::chrono::milliseconds(d_.config.read(settings::kGerenciadorEsperaParadaMs));
  l.tentativasTravaReinicio = d_.config.read(settings::kGerenciadorTentativasTravaReinicio);
  l.ultimoAcesso = d_.ultimoAcesso;
  l.pedeEncerramento = d_.pedeEncerramento;
  l.clock = &d_.clock;
  l.sleeper = &d_.sleeper;
  return l;
}

void LigacaoAtualizacaoServidor::iniciaReparoGerenciador() {
  const std::string nome = executavelGerenciador(d_.config);
  remote_methods::ReparoGerenciador reparo;
  reparo.atual = d_.layout.updateDir() / nome;
  reparo.release = d_.layout.updateDir() / "Release" / "Servidor" / nome;
  auto settings = std::make_shared<TSettings>(d_.layout, d_.sleeper);
  // The shared_ptr captured in the lambda keeps TSettings alive as long as the thread's copy of
  // the predicate, well past this call.
  reparo.atualizacaoEmProcesso = [settings] { return settings->getEmProcesso(); };
  auto thread = std::make_shared<ThreadReparoGerenciador>(std::move(reparo), *systemd_, d_.clock, d_.sleeper);
  d_.threads.adicionarThread(thread);
  thread->start();
}

}  // namespace zyn::server_host
