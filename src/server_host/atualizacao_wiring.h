#pragma once
// What the server connects to the method unit's update-manager coordination
// (remote_methods/atualizacao_gerenciador.h): the service manager (systemd,
// start arguments in the run folder), the named locks of the run folder, the
// process and thread registries, the last provider access and the idle
// close, with the [GERENCIADOR] and [SERVER] settings that bound its waits.
// Also the start-up's background repair of an outdated manager.

#include <functional>
#include <memory>
#include <string>

#include "remote_methods/atualizacao_gerenciador.h"

namespace zyn {
class ServerConfig;
class InstallationLayout;
namespace platform {
class ServiceManager;
class SystemdServiceManager;
class ProcessRegistry;
class ThreadRegistry;
}  // namespace platform
}  // namespace zyn

namespace zyn::server_host {

// The update manager's executable name: [GERENCIADOR] EXECUTAVEL.
std::string executavelGerenciador(ServerConfig& config);

class LigacaoAtualizacaoServidor {
 public:
  struct Dependencias {
    ServerConfig& config;
    const InstallationLayout& layout;
    platform::ProcessRegistry& processos;
    platform::ThreadRegistry& threads;
    // The service's named locks of the run folder, the ones the thread
    // registry reads the restart notice from.
    platform::NamedLocks& travas;
    const Clock& clock;
    Sleeper& sleeper;
    std::function<LocalDateTime()> ultimoAcesso;
    std::function<void()> pedeEncerramento;  // none: the idle close does nothing
  };

  explicit LigacaoAtualizacaoServidor(Dependencias d);
  ~LigacaoAtualizacaoServidor();

  // The settings read into the coordination's connections.
  remote_methods::CoordenacaoAtualizacao::Ligacoes ligacoes();
  // The start-up repair on a registered thread; returns at once.
  void iniciaReparoGerenciador();

  platform::ServiceManager& servicos();

 private:
  Dependencias d_;
  std::unique_ptr<platform::SystemdServiceManager> systemd_;
};

}  // namespace zyn::server_host
