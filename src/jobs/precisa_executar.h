#pragma once
// The job probes: before the supervisor starts a job process that is not
// running and whose switch is automatic, it asks the job's probe whether
// there is work. Most look for a pending row in the job's tables (on the
// supervisor's query, which the supervisor closes afterwards), some answer
// from the clock, some always say yes. A probe does not catch the errors of
// its statement; the supervisor decides what they mean.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"

namespace zyn {
class TSQLQueryZYN;
}

namespace zyn::jobs {

class AmbienteTarefas;

class TPrecisaExecutar {
 public:
  explicit TPrecisaExecutar(AmbienteTarefas& ambiente) : ambiente_(ambiente) {}

  bool ApagaExternalFiles(TSQLQueryZYN& q);
  bool DepreciacaoAutomatica(TSQLQueryZYN& q);
  bool RecebimentoAutomatico(TSQLQueryZYN& q);
  bool BloqueioAutomatico(TSQLQueryZYN& q);
  bool ExclusaoLixeiraContabil(TSQLQueryZYN& q);
  bool ReinicioGerenciador(TSQLQueryZYN& q);
  bool Paralelismo(TSQLQueryZYN& q);
  bool ValidacaoSped(TSQLQueryZYN& q);
  bool IntegracaoArquivosCliente(TSQLQueryZYN& q);
  bool FilaSecundariaTalvo(TSQLQueryZYN& q);
  bool EnvioArquivoZYN(TSQLQueryZYN& q);
  bool IntegracaoImendes(TSQLQueryZYN& q);
  bool ThreadSimulador_RT_IMendes(TSQLQueryZYN& q);
  bool Tarefas(TSQLQueryZYN& q);
  bool ScriptsAsynchonos(TSQLQueryZYN& q);
  bool Quelt(TSQLQueryZYN& q);
  bool BackupPorEmpresa(TSQLQueryZYN& q);
  bool EnvioeSocial(TSQLQueryZYN& q);
  bool EnvioEventosReinf(TSQLQueryZYN& q);
  bool TalvoSocial(TSQLQueryZYN& q);
  bool DownloadSocialPortal(TSQLQueryZYN& q);
  bool Notificacoes(TSQLQueryZYN& q);
  bool DashboardTarefas(TSQLQueryZYN& q);
  bool IntegracoesParceiros(TSQLQueryZYN& q);
  bool ThreadArquivamento(TSQLQueryZYN& q);
  bool ThreadArquivamentoContabil(TSQLQueryZYN& q);
  bool ConsultaIntegraContador(TSQLQueryZYN& q);
  bool RelatoriosZYNReport(TSQLQueryZYN& q);
  bool AutomatizaProcesso(TSQLQueryZYN& q);
  bool ProcessosZAZozazavezi(TSQLQueryZYN& q);
  bool FinanceiroRemAPI(TSQLQueryZYN& q);
  bool ConsultaDirbi(TSQLQueryZYN& q);
  // Not asked by the supervisor.
  bool QualificacaoCadastral(TSQLQueryZYN& q);
  bool VendrixDirectMonPasta(TSQLQueryZYN& q);
  bool PreviaRescisaoTalvo(TSQLQueryZYN& q);

  using Sonda = bool (TPrecisaExecutar::*)(TSQLQueryZYN&);
  struct Tarefa {
    std::string_view nome;
    Sonda sonda;
  };
  // The 35 jobs in the supervisor's order, each with its probe.
  static const std::vector<Tarefa>& tarefasDoMonitor();

 private:
  // Opens the statement; true when it returned a row.
  static bool temLinha(TSQLQueryZYN& q, std::string_view sql);
  // A once-a-day probe: no on a day not later than the stored one;
  // `sonda` decides, and a yes stores today.
  bool umaVezPorDia(std::optional<LocalDateTime>& dia, const std::function<bool()>& sonda);

  AmbienteTarefas& ambiente_;
};

}  // namespace zyn::jobs
