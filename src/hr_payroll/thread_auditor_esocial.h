#pragma once
// The eSocial payroll auditor, one client company at a time in a console
// worker, outside office hours (weekends, and 19:00 to 04:59), each company
// at most once per server process; "RodarAuditor.zyn" forces it,
// "CancelaAuditor.zyn" stops it. After each company the thread waits for
// the desktop auditor's lock file, so a manual audit on a terminal holds
// the next company back.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

// Saturday or Sunday, or the hour written "HH" compares as text at or
// above "19" or below "05".
bool janelaAuditorESocial(LocalDateTime agora);

class TThreadProcessoAuditoreSocial final : public TThreadAcessoBancoBase {
 public:
  static constexpr std::string_view kCancela = "CancelaAuditor.zyn";
  static constexpr std::string_view kRodar = "RodarAuditor.zyn";
  // The desktop auditor's lock (its file "aeauditorautomatico.bin").
  static constexpr std::string_view kTrava = "auditorAutomatico";
  static constexpr std::chrono::milliseconds kPasso{100};
  static constexpr int kPassosPausa = 601;

  explicit TThreadProcessoAuditoreSocial(AmbienteTarefas& ambiente) : TThreadAcessoBancoBase(ambiente) {}

  std::string className() const override { return "TThreadProcessoAuditoreSocial"; }
  std::string GetDescricaoLogProcesso() override { return ""; }
  TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return TTipoProcessoServicoNivra::tpAuditoreSocial;
  }
  std::string GetNomeProcesso() override { return "Processo auditor eSocial - Folha"; }
  void AddParametros(JsonValue& prJson) override;

  bool fPodeRodarAgora();
  bool PodeRodarEmpresaAtual();
  // The candidates' codes sorted as text.
  std::vector<std::string> getListaEmpresas();

  int32_t FEmpresa = 0;

 protected:
  void Execute(std::stop_token stop) override;

 private:
  void passo(std::stop_token stop);
  void aguardaTrava(std::stop_token stop);

  std::vector<std::string> iniciadas_;
};

}  // namespace zyn::jobs
