#pragma once
// The thread pack of the first TZYN module: the jobs subsystem's starters,
// with the slots of the threads this server has filled (the menu catalogue
// and the scheduled threads); the starters of threads not built yet keep
// empty slots.

#include <filesystem>
#include <memory>

#include "jobs/utilitario_servidor.h"
#include "server_host/provider_module.h"

namespace zyn {
class ServerConfig;
namespace jobs {
class AmbienteTarefas;
}
}  // namespace zyn

namespace zyn::server_host {

struct PartesServico;

class MatilhaServidor final : public MatilhaDeThreads {
 public:
  explicit MatilhaServidor(jobs::TUtilitarioServidorZYN& utilitario) : utilitario_(utilitario) {}
  void iniciaMatilha() override { utilitario_.iniciaMatilha(); }

 private:
  jobs::TUtilitarioServidorZYN& utilitario_;
};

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

}  // namespace zyn::server_host
