/*
 * Runs a background loop that starts the billing-calculation console for up to ten companies at a
 * time. A pass runs only inside a night window from the 15th to the 20th of the month and only
 * when the backup checks allow it. executaPasso stores the codes in FEmpresasAProcessar, which
 * AddParametros writes as cod_empresas. Execute waits one minute after a pass that ran or met a
 * lost connection, and kMinutosForaDaJanela minutes after a pass that could not run.
 */
#include "accounting_finance/threads/thread_calculo_faturamento.h"

#include "client_proxies/datasnap_connection.h"
#include "client_proxies/datasnap_util.h"
#include "client_proxies/gerenciador_zyn.h"
#include "common/core/exceptions.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "platform/event_log.h"

namespace zyn::jobs {

bool janelaCalculoFaturamento(LocalDateTime agora) {
  const CivilTime c = civil(agora);
  // Days 15 to 20 inclusive, hours 0 to 6 or 20 to 23. Example: the 17th at 06:59 passes (hour 6),
  // 07:00 fails, and 20:00 passes again.
  if (c.day < 15 || c.day > 20) return false;
  return c.hour <= 6 || c.hour >= 20;
}

void TThreadEnvioCalculoFaturamento::AddParametros(JsonValue& prJson) {
  prJson.add("cod_empresas", JsonValue::string(FEmpresasAProcessar));
}

bool TThreadEnvioCalculoFaturamento::PodeExecutarProcesso() {
  if (!janelaCalculoFaturamento(ambiente().clock().now())) return false;
  if (PossuiAgendamentoBackup()) return false;
  return !BackupEmExecucao();
}

bool TThreadEnvioCalculoFaturamento::PossuiAgendamentoBackup() {
  TSQLQueryZYN& q = Query();
  q.Close();
  q.setSQL(
      "SELECT * FROM (select dateDiff(minute from current_time to TAGENDABACKUP.BDHORA) as bdhoras from "
      "TAGENDABACKUP) WHERE BDHORAS BETWEEN 0 AND 120");
  q.openOrRaise();
  // Only the first row's minutes are read. No row, a null value or 0 minutes all give 0, which
  // does not block.
  const int64_t minutos = q.IsEmpty() ? 0 : q.Fields(0).asInt64().value_or(0);
  q.Close();
  return minutos > 0;
}

bool TThreadEnvioCalculoFaturamento::BackupEmExecucao() {
  auto conexao = proxies::CriarConexaoGerenciador(ambiente().config());
  proxies::aplicaCredenciaisServidor(conexao->params(), ambiente().fabricaConexoes().secrets());
  try {
    conexao->open();
    return proxies::TDataSnapUtil::CriaMetodosClient<proxies::TGerenciadorZYNMetodosClient>(conexao.get(),
                                                                                            true)
        ->BackupRuning();
  } catch (const EIdSocketError& e) {
    // A refused connection is taken as no backup running; any other socket error leaves the pass.
    if (e.code() == kConexaoRecusada) return false;
    throw;
  }
}

std::string TThreadEnvioCalculoFaturamento::RetornaListaEmpresasProcessar() {
  auto lista = [this] {
    TSQLQueryZYN& q = Query();
    q.Close();
    q.setSQL("select first 10 bdcodemp from SP_TDADOS_EMPRESAS_PROXIMA");
    q.openOrRaise();
    std::string codigos;
    // Codes are joined with ';', giving for example 12;15;40 once the trailing separator is
    // dropped.
    for (; !q.Eof(); q.Next()) codigos += q.Fields(0).asString().value_or("") + ";";
    q.Close();
    if (!codigos.empty()) codigos.pop_back();
    return codigos;
  };
  std::string codigos = lista();
  if (codigos.empty()) codigos = lista();
  return codigos;
}

bool TThreadEnvioCalculoFaturamento::executaPasso() {
  if (!PodeExecutarProcesso()) return false;
  FEmpresasAProcessar = RetornaListaEmpresasProcessar();
  // An empty list starts nothing but still counts as a pass that ran, so the loop waits one
  // minute.
  if (!FEmpresasAProcessar.empty())
    IniciarServiceNivraConsole("Envio de Cálculo do Faturamento Empresas " + FEmpresasAProcessar, "");
  return true;
}

void TThreadEnvioCalculoFaturamento::Execute(std::stop_token stop) {
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), false)) return;
  const TRetornoAbortarProcesso parado = [&stop] { return stop.stop_requested(); };
  try {
    while (!stop.stop_requested()) {
      int minutos = kMinutosForaDaJanela;
      try {
        minutos = executaPasso() ? 1 : kMinutosForaDaJanela;
      } catch (const std::exception& e) {
        // The engine went away under the pass: the connection reopens on
        // the next one, which looks again at the same window.
        if (!isLostConnection(e)) throw;
        ambiente().eventLog().escreve("ServidorZYN", platform::TipoEventoLog::Erro, e.what());
        minutos = 1;
      }
      // The wait is made of separate sleepCondicional calls, and the stop token is checked between
      // them, so a stop request ends the wait early.
      for (int i = 0; i < minutos && !stop.stop_requested(); ++i)
        TThreadHelper::sleepCondicional(kPausa, kPassosPausaMinuto, parado, ambiente().sleeper());
    }
  } catch (const std::exception& e) {
    // Any other failure is logged and ends the thread.
    ambiente().eventLog().escreve("ServidorZYN", platform::TipoEventoLog::Erro, e.what());
  }
}

}  // namespace zyn::jobs
