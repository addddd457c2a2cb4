#pragma once
// Push processes: jobs the maker's push service asks this server to run,
// each a process code and a JSON object of parameters. The row PUSH_<code>
// of TTHREAD records the process (the remote method writes it; nothing
// here deletes it), TThreadProcessoPush hands the job to a console worker
// and waits for it, and every recorded process starts again at service
// start.
//
// Debugger lines of the Windows program are debug entries of the event log.

#include <cstdint>
#include <memory>
#include <string>

#include "jobs/thread_acesso_banco.h"
#include "remote_methods/servicos_host.h"

namespace zyn::remote_methods {
class TZYN_Util;
}

namespace zyn::vendor_services {

class TThreadProcessoPush final : public jobs::TThreadAcessoBancoBase {
 public:
  explicit TThreadProcessoPush(jobs::AmbienteTarefas& ambiente) : TThreadAcessoBancoBase(ambiente) {}

  std::string className() const override { return "TThreadProcessoPush"; }
  void SetParametros(std::string valor) { FParametros = std::move(valor); }
  void SetCodigoProcesso(int32_t valor) { FCodigoProcesso = valor; }

  // The parameters' members as texts; numbers and booleans keep their text.
  // Text that is not a JSON object adds nothing (and is logged).
  void AddParametros(JsonValue& prJson) override;
  std::string GetDescricaoLogProcesso() override { return "Processo automático do push"; }
  // The low 8 bits of the process code.
  jobs::TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return static_cast<jobs::TTipoProcessoServicoNivra>(FCodigoProcesso & 0xFF);
  }
  std::string GetNomeProcesso() override;

  // Starts a thread for every PUSH_ row, in row order, after the rows are
  // read inside the key-allocation section. A failed read raises, and no
  // thread starts.
  static void IniciarProcessosPendentes(jobs::AmbienteTarefas& ambiente, remote_methods::TZYN_Util& util);
  // A registered thread with the parameters and code, started.
  static std::shared_ptr<TThreadProcessoPush> inicia(jobs::AmbienteTarefas& ambiente, std::string parametros,
                                                     int32_t codigo);

 protected:
  void Execute(std::stop_token stop) override;

 private:
  void depura(std::string_view texto);

  std::string FParametros;
  int32_t FCodigoProcesso = -1;
};

// The remote method's starter of one push process.
class IniciadorProcessosPush final : public remote_methods::PushStarter {
 public:
  explicit IniciadorProcessosPush(jobs::AmbienteTarefas& ambiente) : ambiente_(ambiente) {}
  void IniciarProcessoPush(int32_t prCodigoProcesso, const std::string& prParametros) override {
    TThreadProcessoPush::inicia(ambiente_, prParametros, prCodigoProcesso);
  }

 private:
  jobs::AmbienteTarefas& ambiente_;
};

}  // namespace zyn::vendor_services
