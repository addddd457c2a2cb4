#pragma once
// Watches the folder where the office's bank drops its return files and,
// when files are there, hands the folder to a console worker that books
// them as automatic receipts. The configuration is read again every 240
// minutes, after each worker and on the finance methods' run-now request;
// a missing folder stays unused until then.

#include <chrono>
#include <filesystem>
#include <string>

#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

class TThreadRecebimentoAutomatico final : public TThreadAcessoBancoBase {
 public:
  static constexpr std::chrono::minutes kIntervaloRecarga{240};
  static constexpr std::chrono::milliseconds kPasso{1000};
  static constexpr std::chrono::milliseconds kPausaSemPermissao{5000};
  static constexpr std::chrono::milliseconds kPausaAposWorker{31000};

  explicit TThreadRecebimentoAutomatico(AmbienteTarefas& ambiente) : TThreadAcessoBancoBase(ambiente) {}

  std::string className() const override { return "TThreadRecebimentoAutomatico"; }
  std::string GetDescricaoLogProcesso() override {
    return "Iniciando thread de recebimento automático do financeiro";
  }
  TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return TTipoProcessoServicoNivra::tpRecebimentoAutomatico;
  }
  std::string GetNomeProcesso() override { return "Recebimento automatizado de arquivos de retorno."; }
  void AddParametros(JsonValue& prJson) override;

  // One pass, without its closing sleep.
  void executaPasso(std::stop_token stop);

  std::string FDirArqRet;
  std::string FDirArqReceb;

 protected:
  void Execute(std::stop_token stop) override;

 private:
  void recarrega();
  bool pastaGravavel(const std::filesystem::path& pasta);

  LocalDateTime proximaRecarga_{};
  bool pastaInutilizavel_ = false;
};

// The first file (not folder) of `pasta` whose extension is ".CRT", then
// ".TXT", then ".RET", ignoring letter case; none when there is none.
bool temArquivoRetorno(const std::filesystem::path& pasta);

}  // namespace zyn::jobs
