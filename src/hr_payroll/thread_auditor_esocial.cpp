/*
 * Runs the eSocial auditor for client companies one at a time. Execute repeats passo and then
 * pauses for kPassosPausa steps of kPasso, which it cuts short on stop. passo asks fPodeRodarAgora
 * whether the time and marker files allow a run, lists the candidate companies, and starts a
 * console worker for each company not yet in iniciadas_. After each such company it waits for the
 * desktop auditor's lock. FEmpresa holds the current company for AddParametros and
 * PodeRodarEmpresaAtual.
 */
#include "hr_payroll/thread_auditor_esocial.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "common/core/exceptions.h"
#include "common/files/exclusive_access.h"
#include "common/text/br_format.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "platform/event_log.h"

namespace zyn::jobs {

bool janelaAuditorESocial(LocalDateTime agora) {
  const int dia = dayOfWeek(agora);
  if (dia == 1 || dia == 7) return true;
  // The two-digit hour compares as text like a number: "04" is below "05" and runs, "05" to "18"
  // do not, "19" does.
  const std::string hora = br::formatDateTime(agora, "hh");
  return hora >= "19" || hora < "05";
}

void TThreadProcessoAuditoreSocial::AddParametros(JsonValue& prJson) {
  prJson.add("cod_emp", JsonValue::string(std::to_string(FEmpresa)));
}

// Inside the window a run needs the cancel file to be absent; outside it, the run file must be
// present.
bool TThreadProcessoAuditoreSocial::fPodeRodarAgora() {
  if (janelaAuditorESocial(ambiente().clock().now())) return !ambiente().existe(kCancela);
  return ambiente().existe(kRodar);
}

// Checked again for each company, since earlier workers and lock waits pass between building the
// list and reaching this company.
bool TThreadProcessoAuditoreSocial::PodeRodarEmpresaAtual() {
  TSQLQueryZYN& q = Query();
  q.Close();
  q.setSQL(
      "select emp.bdcodemp,emp.bdversaoauditor from tempresas emp where coalesce(emp.bdversaoauditor,0) < "
      "1000 "
      "and emp.bdcodemp = " +
      std::to_string(FEmpresa));
  q.openOrRaise();
  const bool pode = !q.IsEmpty();
  q.Close();
  return pode;
}

// Candidates have an auditor version below 1000, a latest reference whose situation is not set, an
// FPAS other than 868, no end of activity, a phasing table start and an eSocial situation other
// than 0. Sorted as text, "10" comes before "9".
std::vector<std::string> TThreadProcessoAuditoreSocial::getListaEmpresas() {
  TSQLQueryZYN& q = Query();
  q.Close();
  q.setSQL(
      "select emp.bdcodemp, emp.bdrazaoemp as bdnomemp, emp.bdesprocinconf, "
      "coalesce(emp.bdexpiniesocial, 'FALSE') as bdexpiniesocial, fas.bdopcaoesocial, emp.bddatainiperiod, "
      "emp.bdmatriznaocadsis, emp.bdcodmatriz "
      "from tempresas emp "
      "inner join tempresas_ref ref on (ref.bdcodemp = emp.bdcodemp and ref.bdrefemp = "
      "(select max(r.bdrefemp) from tempresas_ref r where r.bdcodemp = emp.bdcodemp)) "
      "inner join vrhf_base_tempgps gps on (gps.bdcodemp = emp.bdcodemp and gps.bdrefemp = ref.bdrefemp) "
      "left join vrh_esocial_tfaseamento fas on (fas.bdcodemp = emp.bdcodemp) "
      "left join vrh_base_tfpas_terceiros ter on (ter.bdcodfpasterc = ref.bdcodfpasterc) "
      "where coalesce(emp.bdversaoauditor, 0) < 1000 and coalesce(ref.bdsitemp, 'FALSE') = 'FALSE' "
      "and gps.bdcodfpas <> 868 and emp.bddatafimativemp is null and fas.bddatainitabela is not null "
      "and emp.bdsituacaoesocial <> 0");
  q.openOrRaise();
  std::vector<std::string> codigos;
  for (; !q.Eof(); q.Next()) codigos.push_back(q.FieldByName("bdcodemp").asString().value_or(""));
  q.Close();
  std::sort(codigos.begin(), codigos.end());
  return codigos;
}

void TThreadProcessoAuditoreSocial::Execute(std::stop_token stop) {
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), true)) return;
  logMessage("TThreadAuditorESocial ID: " + std::to_string(::syscall(SYS_gettid)), false);
  // Lets sleepCondicional end the pause early once a stop is requested.
  const TRetornoAbortarProcesso parado = [&stop] { return stop.stop_requested(); };
  while (!stop.stop_requested()) {
    try {
      passo(stop);
    } catch (const std::exception& e) {
      const auto* propria = dynamic_cast<const Exception*>(&e);
      ambiente().eventLog().escreve("ServidorZYN", platform::TipoEventoLog::Depuracao,
                                    "TThreadProcessoAuditoreSocial.Execute: " +
                                        std::string(propria ? propria->className() : "Exception") + " - " +
                                        e.what());
    }
    // Also after an error: a persistent one (a table missing) would
    // otherwise be queried and logged about a thousand times a second.
    TThreadHelper::sleepCondicional(kPasso, kPassosPausa, parado, ambiente().sleeper());
  }
}

void TThreadProcessoAuditoreSocial::passo(std::stop_token stop) {
  gravaLogArquivoTXT("Verificando existência de empresas para rodar");
  if (!fPodeRodarAgora()) return;
  for (const std::string& codigo : getListaEmpresas()) {
    // A null code read as "" makes std::stoi throw; Execute logs the exception and the pass ends.
    FEmpresa = std::stoi(codigo);
    // A company already started is skipped entirely, with no lock wait.
    if (std::find(iniciadas_.begin(), iniciadas_.end(), codigo) == iniciadas_.end()) {
      // fPodeRodarAgora is asked again for each company, so a cancel file or the end of the window
      // stops new starts in the middle of the list.
      if (PodeRodarEmpresaAtual() && fPodeRodarAgora()) {
        iniciadas_.push_back(codigo);
        gravaLogArquivoTXT("Rodando auditor (empresa: " + codigo + ")");
        const std::string resposta = IniciarServiceNivraConsole("Auditor eSocial", "");
        // No worker ran (its mailbox row could not be written, the engine
        // away; or its process could not be made): the company is not done
        // and the next pass tries it again.
        if (!workerIniciado()) iniciadas_.pop_back();
        if (!resposta.empty()) gravaLogArquivoTXT("Retorno : " + resposta);
      }
      // Runs even when the company was not started, so every company not yet started waits on the
      // lock.
      aguardaTrava(stop);
    }
    if (stop.stop_requested()) return;
  }
}

void TThreadProcessoAuditoreSocial::aguardaTrava(std::stop_token stop) {
  acesso_exclusivo::AcessoExclusivoProcesso processo(ambiente().baseDir(), ambiente().clock(),
                                                     ambiente().sleeper());
  acesso_exclusivo::TAcessoExclusivo trava(processo, ambiente().baseDir());
  // Retries every 100 ms until fTravaManual succeeds; a stop request returns without the lock.
  while (!trava.fTravaManual(kTrava)) {
    if (stop.stop_requested()) return;
    ambiente().sleeper().sleepFor(kPasso);
  }
}

}  // namespace zyn::jobs
