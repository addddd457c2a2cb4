#pragma once
// The certificate migration timer process: every 60 s, while TPARAMETRO
// says the migration was asked for (FRCADCERTIFICADO) and not yet done
// (MIGROUCERTIFICADO), a console worker runs it; the worker marks it done.

#include <memory>
#include <string>

#include "common/text/datetime.h"
#include "jobs/processos_timers.h"

namespace zyn {
class TSQLConnectionZYN;
}

namespace zyn::jobs {

class AmbienteTarefas;

class TProcessoTimerMigracaoCertificado final : public TProcessoTimer {
 public:
  static constexpr std::chrono::seconds kPeriodo{60};

  explicit TProcessoTimerMigracaoCertificado(AmbienteTarefas& ambiente);
  ~TProcessoTimerMigracaoCertificado() override;
  std::string className() const override { return "TProcessoTimerMigracaoCertificado"; }
  void executa() override;

 private:
  bool parametroVerdadeiro(const std::string& nome);

  AmbienteTarefas& ambiente_;
  LocalDateTime FLastExec_;
  std::unique_ptr<TSQLConnectionZYN> FDConn_;
};

}  // namespace zyn::jobs
