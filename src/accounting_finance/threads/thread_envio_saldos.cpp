/*
 * Once per day, finds the companies whose balance-sending day matches and hands them to one
 * console worker. Execute keeps a day cursor that starts at today's date and sleeps in short steps
 * until the clock reaches it. It then runs processaDia for that day and moves the cursor on by 24
 * hours. processaDia fills FEmpresas and FMes, the fields AddParametros reads, so it must run
 * before the worker starts.
 */
#include "accounting_finance/threads/thread_envio_saldos.h"

#include "common/text/util_geral.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"

namespace zyn::jobs {

std::string comparacaoDiaSaldos(LocalDateTime prDia) {
  const CivilTime c = civil(prDia);
  // On the last day of a month, ">=" also takes configurations for days that month lacks: on a
  // 30th that ends the month, day-31 configurations match too.
  return c.day == GetUltimoDiaMes(c.month, c.year) ? ">=" : "=";
}

void TThreadEnvioSaldosMorvex::AddParametros(JsonValue& prJson) {
  prJson.add("empresas", JsonValue::string(FEmpresas));
  prJson.add("anomes", JsonValue::string(std::to_string(FMes)));
}

void TThreadEnvioSaldosMorvex::processaDia(LocalDateTime prDia) {
  const CivilTime c = civil(prDia);
  // FMes is year times 100 plus month, so 2025 and 3 give 202503, the value the query compares
  // with BDREFERENCIA.
  FMes = c.year * 100 + c.month;
  TSQLQueryZYN q(&Connection());
  q.setSQL(
      "select AVAEMP.BDCODEMP from VKRD_CONFIG_MORVEX AVA  inner join VKRD_CONFIG_MORVEX_EMP AVAEMP on "
      "(AVAEMP.BDCHAVE = AVA.BDCHAVE) where AVA.BDDIA " +
      comparacaoDiaSaldos(prDia) + std::to_string(c.day) +
      " and AVA.BDREFERENCIA <= " + std::to_string(FMes));
  q.openOrRaise();
  // It is cleared every day, so a day without rows leaves it empty and starts no worker.
  FEmpresas.clear();
  for (; !q.Eof(); q.Next()) {
    if (!FEmpresas.empty()) FEmpresas += ", ";
    FEmpresas += q.Fields(0).asString().value_or("");
  }
  q.Close();
  if (!FEmpresas.empty()) IniciarServiceNivraConsole("Envio dos Saldos Morvex", "");
}

void TThreadEnvioSaldosMorvex::Execute(std::stop_token stop) {
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), true)) return;
  gravaLogArquivoTXT("Iniciando a thread de envio de saldos Morvex");
  LocalDateTime proximo = dateOf(ambiente().clock().now());
  TThreadHelper::SleepThread(std::chrono::seconds(1), stop, ambiente().sleeper());
  const TRetornoAbortarProcesso parado = [&stop] { return stop.stop_requested(); };
  while (!stop.stop_requested()) {
    if (ambiente().clock().now() < proximo) {
      TThreadHelper::sleepCondicional(kPasso, kPassosPausa, parado, ambiente().sleeper());
      continue;
    }
    try {
      processaDia(proximo);
    } catch (const std::exception&) {
      // the day counts as processed
    }
    // The cursor moves from the processed date, not from now, so days that went by during a long
    // worker run on the following passes without waiting.
    proximo += std::chrono::hours(24);
  }
}

}  // namespace zyn::jobs
