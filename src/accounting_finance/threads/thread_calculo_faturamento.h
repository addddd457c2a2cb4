#pragma once
// The monthly automatic calculation of the office's service billing: from
// the 15th to the 20th, at night, never while a database backup runs or is
// about to start, the companies the database names next, ten at a time,
// each batch handed to a console worker. An error ends the thread after
// the event log has it, except a lost connection: that pass ends, and the
// next one (a minute later) reopens it.

#include <chrono>
#include <memory>
#include <string>

#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

// Day 15 to 20, hour 0 to 6 or 20 to 23.
bool janelaCalculoFaturamento(LocalDateTime agora);

class TThreadEnvioCalculoFaturamento final : public TThreadAcessoBancoBase {
 public:
  static constexpr std::chrono::milliseconds kPausa{500};
  static constexpr int kPassosPausaMinuto = 120;
  static constexpr int kMinutosForaDaJanela = 60;
  // The manager is not running.
  static constexpr int kConexaoRecusada = 10061;

  explicit TThreadEnvioCalculoFaturamento(AmbienteTarefas& ambiente) : TThreadAcessoBancoBase(ambiente) {}

  std::string className() const override { return "TThreadEnvioCalculoFaturamento"; }
  std::string GetDescricaoLogProcesso() override { return "Executando cálculo faturamento"; }
  // Code 2 is the one the console worker reads as this calculation, though
  // the enumeration names it tpImportacaoEcac.
  TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return TTipoProcessoServicoNivra::tpImportacaoEcac;
  }
  std::string GetNomeProcesso() override { return "Cálculo faturamento de serviço automático"; }
  void AddParametros(JsonValue& prJson) override;

  bool PodeExecutarProcesso();
  bool PossuiAgendamentoBackup();
  bool BackupEmExecucao();
  std::string RetornaListaEmpresasProcessar();
  // One look: inside the window, the next batch handed to its worker.
  // Answers whether the window was open.
  bool executaPasso();

  std::string FEmpresasAProcessar;

 protected:
  void Execute(std::stop_token stop) override;
};

}  // namespace zyn::jobs
