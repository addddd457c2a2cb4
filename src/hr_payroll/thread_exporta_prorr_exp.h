#pragma once
// TThreadExportaProrrExpESocial: the one-shot job that reports every
// experience-contract extension dated from 1 October 2021 on, whose
// contract has a termination on or after its effect date and which has no
// contract-change event yet (types 26 and 36), to a console worker that
// generates its eSocial event, one worker at a time 600 ms apart. It then
// marks the database done (VRH_BASE_TATUALIZACAOBASE, BDCODCLI -1), so the
// job never runs there again.
//
// It waits at the jobs' start gate for an official database, on the
// thread's own connection. A failing row is skipped and not retried; a
// failing read of the marker or of the pending list ends the thread
// without the marker (the next start tries again); a stop between rows
// ends it without the marker too, so the rows not yet handed over are
// taken by the next start.

#include <chrono>
#include <string>

#include "jobs/thread_acesso_banco.h"
#include "jobs/utilitario_servidor.h"

namespace zyn::hr_payroll {

class TThreadExportaProrrExpESocial final : public jobs::TThreadAcessoBancoBase {
 public:
  static constexpr std::chrono::milliseconds kPausaEntreContratos{600};

  explicit TThreadExportaProrrExpESocial(jobs::AmbienteTarefas& ambiente)
      : TThreadAcessoBancoBase(ambiente) {}

  std::string className() const override { return "TThreadExportaProrrExpESocial"; }
  std::string GetDescricaoLogProcesso() override {
    return "Iniciando o processo de exportação da alteração contratual.";
  }
  jobs::TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return jobs::TTipoProcessoServicoNivra::tpExportaProrrExpESocial;
  }
  std::string GetNomeProcesso() override { return "Exportação para o eSocial da alteração contratual."; }
  void AddParametros(JsonValue& prJson) override;

  // The contract being exported, as texts; the dates "dd/mm/yyyy".
  std::string FCodEmpresa;
  std::string FCodColCon;
  std::string FDataEvento;
  std::string FDataEfeito;
  std::string FTipoEvento;

 protected:
  void Execute(std::stop_token stop) override;

 private:
  // Hands every pending extension to a worker; false when the stop came
  // between rows.
  bool exportaPendentes(std::stop_token stop);
};

// What fills Iniciar_TThreadExportaProrrExpESocial's slot: a new thread,
// registered with the jobs' thread registry and suspended.
jobs::FabricaThread fabricaThreadExportaProrrExpESocial(jobs::AmbienteTarefas& ambiente);

}  // namespace zyn::hr_payroll
