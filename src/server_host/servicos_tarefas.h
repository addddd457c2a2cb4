#pragma once
// What the timer processes and the service's start and stop reach outside
// the jobs: the update manager's backup calls over its proxy, and the local
// signing service through service control.

#include <filesystem>
#include <memory>

#include "jobs/exclusao_empresas.h"

namespace zyn {
class SecretsFile;
class ServerConfig;
namespace platform {
class ProcessRegistry;
class ServiceManager;
class TServiceHelperZYN;
}  // namespace platform
}  // namespace zyn

namespace zyn::server_host {

// Opens the update manager ([GERENCIADOR] PORT of ServidorZYN.ini) with the
// server's own identity (SERVIDOR_USUARIO, SERVIDOR_CHAVE).
jobs::AbreGerenciadorBackup abreGerenciadorBackup(ServerConfig& config, const SecretsFile& secrets);

// The signing service of the start and the stop: the program is [SERVER]
// SIGNZYN_EXE (default SignZYN.exe) of the server folder; what cannot run is
// written to the service's message log.
class ServicoSignZYN {
 public:
  struct Dependencias {
    std::filesystem::path baseDir;
    ServerConfig& config;
    platform::ServiceManager& servicos;
    platform::ProcessRegistry& processos;
    const Clock& clock;
    Sleeper& sleeper;
    std::function<void(std::string_view)> log;
  };
  explicit ServicoSignZYN(Dependencias d);
  ~ServicoSignZYN();
  // True when the service runs afterwards.
  bool iniciar();
  void parar();

 private:
  Dependencias d_;
  std::unique_ptr<platform::TServiceHelperZYN> helper_;
};

}  // namespace zyn::server_host
