#pragma once
// The thread pack of the first TZYN module: the jobs subsystem's starters,
// whose slots the composition root fills (composition_root.h,
// preencheSlotsThreads); the starters of threads not built yet keep empty
// slots.

#include "jobs/utilitario_servidor.h"
#include "server_host/provider_module.h"

namespace zyn::server_host {

class MatilhaServidor final : public MatilhaDeThreads {
 public:
  explicit MatilhaServidor(jobs::TUtilitarioServidorZYN& utilitario) : utilitario_(utilitario) {}
  void iniciaMatilha() override { utilitario_.iniciaMatilha(); }

 private:
  jobs::TUtilitarioServidorZYN& utilitario_;
};

}  // namespace zyn::server_host
