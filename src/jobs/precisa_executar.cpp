/*
 * Probes, one per supervised job, each answering whether its job has work to do. Most ask the
 * database whether a first row exists; others look at a file, the local hour, or a flag or day
 * kept in the jobs' shared probe state. tarefasDoMonitor pairs each job name with its probe in the
 * supervisor's order. A query that fails to open raises out of the probe to its caller.
 */
#include "jobs/precisa_executar.h"

#include <cstdio>

#include "common/text/text.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

// Replaces the query's statement and opens it, raising on failure; true when at least one row
// comes back. The query is left open, so a caller can read the current row's fields.
bool TPrecisaExecutar::temLinha(TSQLQueryZYN& q, std::string_view sql) {
  q.setSQL(sql);
  q.openOrRaise();
  return !q.IsEmpty();
}

// Once a day: after the probe succeeded on a given date, later calls that day return false without
// calling `sonda`. A false `sonda` records nothing, so it is asked again next pass. Example: `dia`
// holds day 3; on day 3 this returns false, and on day 4 `sonda` runs; if it returns true, `dia`
// becomes day 4. A clock set back to an earlier date also returns false, because of the <=
// comparison.
bool TPrecisaExecutar::umaVezPorDia(std::optional<LocalDateTime>& dia, const std::function<bool()>& sonda) {
  const LocalDateTime hoje = dateOf(ambiente_.clock().now());
  if (dia && hoje <= *dia) return false;
  if (!sonda()) return false;
  dia = hoje;
  return true;
}

// True only on the first call while the shared flag is clear; the call sets the flag, so every
// later call returns false.
bool TPrecisaExecutar::ApagaExternalFiles(TSQLQueryZYN&) {
  const bool primeira = !ambiente_.sondas().FExecutouApagaExternalFiles;
  ambiente_.sondas().FExecutouApagaExternalFiles = true;
  return primeira;
}

// Once a day. On the last day of a 30-day month, rows with BDDIAPROC 30, 31, 0 or null match; on
// day 10 only rows with exactly 10 match.
bool TPrecisaExecutar::DepreciacaoAutomatica(TSQLQueryZYN& q) {
  return umaVezPorDia(ambiente_.sondas().FDiaExecutouDepreciacaoAutomatica, [&] {
    const CivilTime c = civil(ambiente_.clock().now());
    const std::string dia = std::to_string(c.day);
    // Days configured beyond the month's end run on its last day.
    if (c.day == daysInMonth(c.year, c.month))
      return temLinha(
          q,
          "select first 1 1 from VDSR_DEPRECIACAO_AUTO WHERE BDDIAPROC IS NULL or BDDIAPROC = 0 or "
          "BDDIAPROC >= " +
              dia);
    return temLinha(q, "select first 1 1 from VDSR_DEPRECIACAO_AUTO WHERE BDDIAPROC = " + dia);
  });
}

bool TPrecisaExecutar::RecebimentoAutomatico(TSQLQueryZYN& q) {
  return temLinha(q, "select first 1 1 from VFIN_BASE_TCONFIGARQRET");
}

// Once a day, when a row is configured for today's day of the month.
bool TPrecisaExecutar::BloqueioAutomatico(TSQLQueryZYN& q) {
  return umaVezPorDia(ambiente_.sondas().FDiaExecutouBloqueioAutomatico, [&] {
    return temLinha(q, "select first 1 1 from VKRD_CONFIG_BLOQUEIO_AUTO WHERE BDDIA = " +
                           std::to_string(civil(ambiente_.clock().now()).day));
  });
}

// Once a day, on the first pass from 20:00 to 05:59 local time. The night spans two dates, so the
// probe can succeed at 20:00 and again after midnight. Before 20:00 it returns false and records
// nothing.
bool TPrecisaExecutar::ExclusaoLixeiraContabil(TSQLQueryZYN&) {
  return umaVezPorDia(ambiente_.sondas().FDiaExecutouExclusaoLixeiraContabil, [&] {
    const int hora = civil(ambiente_.clock().now()).hour;
    return hora >= 20 || hora < 6;
  });
}

// These probes always report work, so the job is started whenever it is not running.
bool TPrecisaExecutar::ReinicioGerenciador(TSQLQueryZYN&) { return true; }
bool TPrecisaExecutar::Paralelismo(TSQLQueryZYN&) { return true; }

// Schedules still below status 3 whose start time has been reached.
bool TPrecisaExecutar::ValidacaoSped(TSQLQueryZYN& q) {
  return temLinha(
      q,
      "select first 1 BDID from TVALIDACAOSPED_AGENDAMENTOS where BDSTATUS < 3 and BDDATAINICIAR <= "
      "localtimestamp");
}

// Work exists when any row is queued or any file row has status 2. Otherwise the answer is the
// parameter BDDirect_Sem_Quelt_Ativo.
bool TPrecisaExecutar::IntegracaoArquivosCliente(TSQLQueryZYN& q) {
  if (temLinha(q,
               "select first 1 1 as BDTESTE from TINTEGRACAO_ARQ_CLIENTE_FILA  union all select first 1 1 as "
               "BDTESTE from TINTEGRACAO_ARQ_CLIENTE WHERE BDSTATUSPROCESSO = 2"))
    return true;
  // The first result is closed before the same query object takes the second statement.
  q.Close();
  if (!temLinha(q, "select BDVALORINT from VEF_BASE_TPARAM where bdPARAM = " +
                       quotedSql("BDDirect_Sem_Quelt_Ativo")))
    return false;
  // Reads the first column of the parameter's row; only a value of exactly 1 counts. A missing row
  // already returned false above.
  return q.Fields(0).asInt64() == 1;
}

bool TPrecisaExecutar::FilaSecundariaTalvo(TSQLQueryZYN&) { return true; }

// The marker file forces true on every pass. Otherwise the first call answers true once, and later
// calls look for rows in stages 4 or 5 of the same table that BackupPorEmpresa reads at stages 2
// and 3.
bool TPrecisaExecutar::EnvioArquivoZYN(TSQLQueryZYN& q) {
  if (ambiente_.existe("envioStorage.txt")) return true;
  if (!ambiente_.sondas().FExecutouEnvioArquivoZYN) {
    ambiente_.sondas().FExecutouEnvioArquivoZYN = true;
    return true;
  }
  return temLinha(q, "select first 1 1 from TENVIOARQUIVOSZYN where BDETAPA in (4,5)");
}

bool TPrecisaExecutar::IntegracaoImendes(TSQLQueryZYN& q) {
  return temLinha(q, "select first 1 1 from VEF_EMP_TAUDIMENDES");
}

bool TPrecisaExecutar::ThreadSimulador_RT_IMendes(TSQLQueryZYN& q) {
  return temLinha(
      q,
      "select first 1 1 from VEF_EMP_IM_SIMULADOR_REF_TRIB TRIB\r"
      "where ((TRIB.BDSTATUS < 51) or ((TRIB.BDSTATUS = 62) and exists (select 1 from "
      "VEF_EMP_IM_SIMULADOR_REF_TRIB_PROT PROT where PROT.BDCHAVE = TRIB.BDCHAVE and PROT.BDSTATUS in (0, "
      "4))))\r"
      "and (coalesce(TRIB.BDPROCESSANDO, false) = false)\r"
      "and ((TRIB.BDDTPROXIMOPROC is null) or (TRIB.BDDTPROXIMOPROC < current_timestamp))");
}

// Shared by two jobs, TThreadGeraTarefas and TThreadFinalizaTarefas, which therefore see the same
// answer.
bool TPrecisaExecutar::Tarefas(TSQLQueryZYN& q) {
  return temLinha(q, "select first 1 * from VCT_CONFIG_DATAS where bddatatarefa <= CURRENT_DATE");
}

bool TPrecisaExecutar::ScriptsAsynchonos(TSQLQueryZYN&) { return true; }

// Either an active schedule or a process in status 1 or 12.
bool TPrecisaExecutar::Quelt(TSQLQueryZYN& q) {
  return temLinha(q,
                  " select first 1 1 from VQT_BASE_TAGENDAMENTO WHERE BDINATIVO <> 'TRUE' union all  select "
                  "first 1 1 from VQT_EMP_TLISTA_PROCESSOS WHERE BDCODSTATUS IN (1,12)");
}

bool TPrecisaExecutar::BackupPorEmpresa(TSQLQueryZYN& q) {
  return temLinha(q, "select first 1 1 from TENVIOARQUIVOSZYN where BDETAPA in (2,3)");
}

bool TPrecisaExecutar::EnvioeSocial(TSQLQueryZYN&) { return true; }
bool TPrecisaExecutar::EnvioEventosReinf(TSQLQueryZYN&) { return true; }
bool TPrecisaExecutar::TalvoSocial(TSQLQueryZYN&) { return true; }

bool TPrecisaExecutar::DownloadSocialPortal(TSQLQueryZYN& q) {
  return temLinha(q,
                  "select first 1 1 as BDTESTE from VRH_EMP_ESOCIAL_BAIXAR where BDSITUACAO = 0  union all "
                  "select first 1 1 as BDTESTE from VRH_EMP_ESOCIAL_BAIXAR_DATA where BDCODSIT in (1, 3)");
}

bool TPrecisaExecutar::Notificacoes(TSQLQueryZYN&) { return true; }

bool TPrecisaExecutar::DashboardTarefas(TSQLQueryZYN& q) {
  return temLinha(
      q, "select first 1 * from VCT_CONFIG_DATAS where Upper(BDTASKDASHBOARD) = " + quotedSql("TRUE"));
}

// From 06:00 to 19:59 the probe answers false unless the force file exists. With the error_code
// overload, a failed existence check reads as absent. Outside those hours the file does not
// matter.
bool TPrecisaExecutar::IntegracoesParceiros(TSQLQueryZYN& q) {
  const CivilTime c = civil(ambiente_.clock().now());
  std::error_code ec;
  if (c.hour >= 6 && c.hour < 20 && !fs::exists(ambiente_.arquivoForcaParceiros(), ec)) return false;
  // Four-digit year plus two-digit month make six characters, plus the terminator, which fits the
  // 8-byte buffer. Rows with a reference up to the current month match.
  char referencia[8];
  std::snprintf(referencia, sizeof referencia, "%04d%02d", c.year, c.month);
  return temLinha(
      q,
      "select P.BDEMPRESA, P.BDREFERENCIA, P.BDPERIODO, E.BDCNPJEMP, E.BDIE, ER.BDNOMEMP as BDNOMEEMP  "
      "from TTOTALINTPARCEIRO P  join TEMPRESAS E on E.BDCODEMP = P.BDEMPRESA  join VW_TEMPRESAS_REF ER "
      "on E.BDCODEMP = ER.BDCODEMP  where (BDENVIAR = 1)   AND (BDREFERENCIA <= " +
          quotedSql(referencia) + ") ORDER BY BDEMPRESA, BDREFERENCIA");
}

bool TPrecisaExecutar::ThreadArquivamento(TSQLQueryZYN& q) {
  return temLinha(
      q,
      "select first 1 1 from tarquivamento_job where BDERRO is null and (BDFEITO is false or BDFEITO "
      "is null)");
}

bool TPrecisaExecutar::ThreadArquivamentoContabil(TSQLQueryZYN& q) {
  return temLinha(
      q,
      "select first 1 1 from tarquivamento_contabil_job where BDERRO is null and (BDFEITO is false "
      "or BDFEITO is null)");
}

bool TPrecisaExecutar::ConsultaIntegraContador(TSQLQueryZYN&) { return true; }
bool TPrecisaExecutar::RelatoriosZYNReport(TSQLQueryZYN&) { return true; }
bool TPrecisaExecutar::AutomatizaProcesso(TSQLQueryZYN&) { return true; }

bool TPrecisaExecutar::ProcessosZAZozazavezi(TSQLQueryZYN& q) {
  return temLinha(q, "select first 1 1 from TPEDIDOS_BI where BDPRONTO = 0");
}

// Once a day, on the first pass at 17:00 or later local time; earlier passes record nothing.
bool TPrecisaExecutar::FinanceiroRemAPI(TSQLQueryZYN&) {
  return umaVezPorDia(ambiente_.sondas().FDiaExecutouFinanceiroRemAPI,
                      [&] { return civil(ambiente_.clock().now()).hour >= 17; });
}

bool TPrecisaExecutar::ConsultaDirbi(TSQLQueryZYN& q) {
  return temLinha(
      q,
      "SELECT FIRST 1 1 FROM VQT_EMP_TRETORNO_DIRBI WHERE (BDNUMERODECLARACAO IS NULL) OR (BDPDF IS "
      "NULL)");
}

bool TPrecisaExecutar::QualificacaoCadastral(TSQLQueryZYN&) { return true; }
bool TPrecisaExecutar::VendrixDirectMonPasta(TSQLQueryZYN&) { return true; }
bool TPrecisaExecutar::PreviaRescisaoTalvo(TSQLQueryZYN&) { return true; }

// Built once on first use, with 35 entries in the order the supervisor visits them. Several names
// share one probe: both task jobs use Tarefas, and three eSocial jobs use EnvioeSocial.
const std::vector<TPrecisaExecutar::Tarefa>& TPrecisaExecutar::tarefasDoMonitor() {
  using P = TPrecisaExecutar;
  static const std::vector<Tarefa> tarefas{
      {"TThreadApagaExternalFiles", &P::ApagaExternalFiles},
      {"TThreadDepreciacaoAutomatica", &P::DepreciacaoAutomatica},
      {"TThreadRecebimentoAutomatico", &P::RecebimentoAutomatico},
      {"TThreadBloqueioAutomatico", &P::BloqueioAutomatico},
      {"TThreadExclusaoLixeiraContabil", &P::ExclusaoLixeiraContabil},
      {"TThreadReinicioGerenciador", &P::ReinicioGerenciador},
      {"TThreadParalelismo", &P::Paralelismo},
      {"TThreadValidacaoSped", &P::ValidacaoSped},
      {"TThreadIntegracaoArquivosCliente", &P::IntegracaoArquivosCliente},
      {"TThreadFilaSecundariaTalvo", &P::FilaSecundariaTalvo},
      {"TThreadEnvioArquivosZYN", &P::EnvioArquivoZYN},
      {"TThreadIntegracaoImendes", &P::IntegracaoImendes},
      {"TThreadSimuladorRT_Imendes", &P::ThreadSimulador_RT_IMendes},
      {"TThreadGeraTarefas", &P::Tarefas},
      {"TThreadFinalizaTarefas", &P::Tarefas},
      {"TThreadGestaoScriptAsynchrono", &P::ScriptsAsynchonos},
      {"TThreadQuelt", &P::Quelt},
      {"TThreadBackupEmpresas", &P::BackupPorEmpresa},
      {"TThreadEnvioLoteESocial", &P::EnvioeSocial},
      {"TThreadConsultaLoteESocial", &P::EnvioeSocial},
      {"TThreadConsultaProtocolosESocial", &P::EnvioeSocial},
      {"TThreadEnvioLoteREINF", &P::EnvioEventosReinf},
      {"TThreadTalvo_Social", &P::TalvoSocial},
      {"TThreadDownloadESocial", &P::DownloadSocialPortal},
      {"TThreadNotificacoes", &P::Notificacoes},
      {"TThreadDashboardTarefas", &P::DashboardTarefas},
      {"TThreadIntegracoesParceiros", &P::IntegracoesParceiros},
      {"TThreadArquivamento", &P::ThreadArquivamento},
      {"TThreadArquivamentoContabil", &P::ThreadArquivamentoContabil},
      {"TThreadConsultaIntegraContador", &P::ConsultaIntegraContador},
      {"TThreadRelatoriosZYNReport", &P::RelatoriosZYNReport},
      {"TThreadAutomatizaProcesso", &P::AutomatizaProcesso},
      {"TThreadProcessoPedidosZAZozazavezi", &P::ProcessosZAZozazavezi},
      {"TThreadFinanceiroRemAPI", &P::FinanceiroRemAPI},
      {"TThreadConsultaDirbi", &P::ConsultaDirbi},
  };
  // A function-local static, so the returned reference stays valid for the rest of the program.
  return tarefas;
}

}  // namespace zyn::jobs
