#pragma once
// Every ten minutes, the eSocial event files that must be regenerated in
// the current layout version, each handed to a console worker in turn. A
// stop file pauses the searches; the fast marker shortens the pause. An
// error ends the thread; the message log has it. A lost connection ends the
// search only: the next one reopens it.

#include <chrono>
#include <string>

#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

class TThreadAtualizacaoeSocial final : public TThreadAcessoBancoBase {
 public:
  // The stop file is [PATHS] PARAR_ESOCIAL, under the base folder unless absolute.
  static constexpr std::chrono::milliseconds kPasso{100};
  static constexpr std::chrono::milliseconds kPausa{600000};
  static constexpr std::chrono::milliseconds kPausaRapida{10000};
  static const std::string kBusca;

  explicit TThreadAtualizacaoeSocial(AmbienteTarefas& ambiente) : TThreadAcessoBancoBase(ambiente) {}

  std::string className() const override { return "TThreadAtualizacaoeSocial"; }
  std::string GetDescricaoLogProcesso() override {
    return "Iniciando o processo de atualização de eventos do eSocial.";
  }
  TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return TTipoProcessoServicoNivra::tpAtualizacaoEventoseSocial;
  }
  std::string GetNomeProcesso() override { return "Atualização de versão de eventos do eSocial."; }
  void AddParametros(JsonValue& prJson) override;

  // One search and its workers.
  void buscaEAtualiza();

  int32_t FCodigoEmpresa = 0;
  int32_t FCodigoColaborador = 0;
  int32_t FCodigoTipo = 0;
  LocalDateTime FDataEvento{};
  int32_t FCodigoVerba = 0;
  int32_t FCodigoPlanoFuncao = 0;
  int32_t FCodigoFuncao = 0;
  int32_t FCodigoHorario = 0;

 protected:
  void Execute(std::stop_token stop) override;
};

}  // namespace zyn::jobs
