#pragma once
// The composition root of ServidorZYN64 (composition_root.cpp): the one
// place where the service's parts are built, in dependency order, each
// taking what it needs, and where the method unit gets its connections to
// them (ServicosHost, RecursosExternos, CoordenacaoAtualizacao), each whole,
// checked and connected once. The service object (service_start.h) runs it;
// what is declared here is what main.cpp and the tests that build part of a
// server take from it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "jobs/utilitario_servidor.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/recursos_externos.h"
#include "server_host/connection_binding.h"
#include "server_host/service_start.h"

namespace zyn {
class InstallationLayout;
class SecretsFile;
class ServerConfig;
namespace jobs {
class AmbienteTarefas;
}
namespace platform {
class ServiceManager;
class SystemdServiceManager;
class ProcessRegistry;
class ThreadRegistry;
}  // namespace platform
}  // namespace zyn

namespace zyn::server_host {

class LiveSessions;
struct PartesServico;

// --- The method unit's outside resources (remote_methods/recursos_externos.h)

// The server's settings, its message log, and the update manager and the
// signing service reached with the server's own identity; the start adds
// the rest. `config` and `secrets` must outlive the unit's globals.
remote_methods::RecursosExternos::Ligacoes ligacoesRecursosExternos(
    ServerConfig& config, const SecretsFile& secrets, std::function<void(std::string_view)> logMensagemErro);

// --- The update manager's coordination (remote_methods/atualizacao_gerenciador.h)

// The update manager's executable name: [GERENCIADOR] EXECUTAVEL.
std::string executavelGerenciador(ServerConfig& config);

// The service manager (systemd, start arguments in the run folder), the
// named locks of the run folder, the process and thread registries, the
// last provider access and the idle close, with the [GERENCIADOR] and
// [SERVER] settings that bound its waits. Also the start-up's background
// repair of an outdated manager.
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
    std::function<void()> pedeEncerramento;
  };

  explicit LigacaoAtualizacaoServidor(Dependencias d);
  ~LigacaoAtualizacaoServidor();

  // The coordination's connections, every field set.
  remote_methods::CoordenacaoAtualizacao::Ligacoes ligacoes();
  // The start-up repair on a registered thread; returns at once.
  void iniciaReparoGerenciador();

  platform::ServiceManager& servicos();

 private:
  Dependencias d_;
  std::unique_ptr<platform::SystemdServiceManager> systemd_;
};

// --- The jobs' starters and the thread pack

// The starters over the service's parts, their lines going to the message
// log; their slots are empty.
std::unique_ptr<jobs::TUtilitarioServidorZYN> criaUtilitarioServidor(const PartesServico& p);

// Fills the starters' slots of the threads this server has with what makes
// them over the jobs' state: the menu catalogue, the scheduled threads, the
// bridge content synchroniser, the eSocial contract-change export, the
// DCTFWeb guide download and the vendor-portal thread (which starts the
// synchroniser through the starter).
void preencheSlotsThreads(jobs::TUtilitarioServidorZYN& utilitario, jobs::AmbienteTarefas& ambiente,
                          const PartesServico& p);

// The installation's data folder: [PATHS] DATA, default "data", taken from
// the base folder when relative.
std::filesystem::path pastaDados(ServerConfig& config, const std::filesystem::path& baseDir);

// The background jobs in the server: the neighbours of the start and stop
// get the real timer-process runner and job supervisor, the method unit's
// worker starts go through the console-worker launcher, the timer processes
// are the company deletion and the certificate migration, the signing
// service is started and stopped through service control, and the rest goes
// on to the object it wraps. `servicos`: the service control of the signing
// service; none: systemd.
std::unique_ptr<ServicosVizinhos> criaServicosVizinhosComTarefas(
    const PartesServico& partes, std::unique_ptr<ServicosVizinhos> base,
    platform::ServiceManager* servicos = nullptr);

// --- The sessions' hooks of the scripts, locks and session counts

// The binding's view of the unit's reconciliation-centre registry, whose
// session locks the binding removes when a session's last module goes.
class RemocaoConciliacoesGlobais final : public RemocaoBloqueiosConciliacao {
 public:
  explicit RemocaoConciliacoesGlobais(TServidorMetodosGlobais& globais) : globais_(globais) {}
  void RemovePorID(int32_t prId) override;

 private:
  TServidorMetodosGlobais& globais_;
};

// What the method unit's scripts, locks and session counts need of the
// server host: the calling session's number, its live row and product user,
// the count of session bindings and the thread registry. They exist only
// once the sessions' binding does, so the start installs them with it; the
// objects must outlive the sessions.
void ligaServicosScripts(TServidorMetodosGlobais& globais, LiveSessions& vivas, BindingSessoes& binding,
                         platform::ThreadRegistry& threads);

}  // namespace zyn::server_host
