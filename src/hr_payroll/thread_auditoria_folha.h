#pragma once
// The daily automatic payroll audit at the hour the office configured: the
// expiry alerts the database computes are stored, one per company,
// employee, kind and due date, and the affected companies' audit goes to
// a console worker. The run stamps its day, so it runs once a day, also
// across restarts. An error of a run ends the thread; the message log has
// it. A run that lost the connection ends that check only: the next one
// reopens it and, with the day not stamped, runs again (alerts already
// stored are not stored twice).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

// The configured "hh:mm" is set and compares as text not greater than
// now's.
bool horaAuditoriaChegou(const std::string& configurada, LocalDateTime agora);

class TThreadAuditoriaFolha final : public TThreadAcessoBancoBase {
 public:
  static constexpr std::chrono::milliseconds kIntervalo{10000};

  explicit TThreadAuditoriaFolha(AmbienteTarefas& ambiente);
  ~TThreadAuditoriaFolha() override;

  std::string className() const override { return "TThreadAuditoriaFolha"; }
  std::string GetDescricaoLogProcesso() override { return ""; }
  TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return TTipoProcessoServicoNivra::tpAuditoriaFolha;
  }
  std::string GetNomeProcesso() override { return "Processo automático da Auditoria Folha."; }
  void AddParametros(JsonValue& prJson) override;

  // One look at the schedule; the run when it is due.
  void verificaAgenda();
  void IniciarProcesso();
  void InserirAlerta(int32_t prEmpresa, int32_t prColaborador, int32_t prTipoAlerta, int32_t prUsuario,
                     int32_t prCadastro, int32_t prTipo, const std::string& prDataVenc,
                     const std::string& prCaminho, const std::string& prDescricao,
                     const std::string& prChaveCad, const std::string& prCampo);

  std::string FFiltroEmpresa;
  int32_t FAnoMes = 0;
  bool FFeriasPriVenc = false;
  bool FFeriasSegVenc = false;
  int32_t FDiasFeriasPriVenc = 0;
  int32_t FDiasFeriasSegVenc = 0;

 protected:
  void Execute(std::stop_token stop) override;

 private:
  TSQLQueryZYN& FProcessos();

  std::unique_ptr<TSQLQueryZYN> FProcessos_;
  std::optional<LocalDateTime> ultimaExecucao_;
  std::string horaExecucao_;
};

}  // namespace zyn::jobs
