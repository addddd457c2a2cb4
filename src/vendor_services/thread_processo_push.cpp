/*
 * Runs push processes as database worker threads. Each thread carries a process code and a JSON
 * text of parameters, turns the parameters into text members of the job's JSON, and in Execute
 * hands the job to the console service under the name "Processo do Push <code>". Threads are made
 * either one at a time by inicia or in bulk from the PUSH_ rows of TTHREAD at service start, where
 * every row is read before any thread starts.
 */
#include "vendor_services/thread_processo_push.h"

#include <vector>

#include "common/core/exceptions.h"
#include "common/text/text.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/servico_nivra.h"
#include "platform/event_log.h"
#include "remote_methods/zyn_util.h"

namespace zyn::vendor_services {

namespace {

void depuracao(jobs::AmbienteTarefas& ambiente, std::string_view texto) {
  ambiente.eventLog().escreve("ServidorZYN", platform::TipoEventoLog::Depuracao, texto);
}

}  // namespace

void TThreadProcessoPush::depura(std::string_view texto) { depuracao(ambiente(), texto); }

std::string TThreadProcessoPush::GetNomeProcesso() { throw Exception("Rotina não implementada"); }

// The base's members are added first, and an empty parameter text stops there without logging.
// Example: {"a":1,"b":true,"c":[1,2]} adds a="1", b="true" and c="[1,2]", each value as a JSON
// string.
void TThreadProcessoPush::AddParametros(JsonValue& prJson) {
  TThreadAcessoBancoBase::AddParametros(prJson);
  if (FParametros.empty()) return;
  const std::optional<JsonValue> lido = JsonValue::parse(FParametros);
  if (!lido || !lido->isObject()) {
    logMessage("TThreadProcessoPush: parâmetros do processo do push " + std::to_string(FCodigoProcesso) +
                   " não são um objeto JSON.",
               true);
    return;
  }
  for (const JsonMember& par : lido->members()) {
    const JsonValue& v = par.value;
    std::string texto;
    if (v.isString() || v.isNumber())
      texto = v.text();
    else if (v.isBoolean())
      texto = v.asBool() ? "true" : "false";
    else
      texto = v.toJson();  // null, arrays and objects as their JSON text
    prJson.add(par.name, JsonValue::string(std::move(texto)));
  }
}

void TThreadProcessoPush::Execute(std::stop_token) {
  // A code still at -1 means SetCodigoProcesso was not called, or the TTHREAD row had no
  // BDVALORINT; the thread then ends with an exception.
  if (FCodigoProcesso == -1) throw Exception("O tipo do processo não foi definido!");
  // When a restart has been notified, the job is not handed to the console.
  if (jobs::TServicoNivra_Helper(ambiente()).NotificadoReinicio()) return;
  IniciarServiceNivraConsole("Processo do Push " + std::to_string(FCodigoProcesso), "");
}

std::shared_ptr<TThreadProcessoPush> TThreadProcessoPush::inicia(jobs::AmbienteTarefas& ambiente,
                                                                 std::string parametros, int32_t codigo) {
  auto thread = Create<TThreadProcessoPush>(ambiente);
  thread->SetParametros(std::move(parametros));
  thread->SetCodigoProcesso(codigo);
  thread->start();
  return thread;
}

void TThreadProcessoPush::IniciarProcessosPendentes(jobs::AmbienteTarefas& ambiente,
                                                    remote_methods::TZYN_Util& util) {
  depuracao(ambiente, "TThreadProcessoPush.IniciarProcessosPendentes: Reiniciando processos do push");
  std::vector<std::shared_ptr<TThreadProcessoPush>> threads;
  {
    remote_methods::SecaoPID secao(util, "TZYNMetodos.IniciarProcessoPush");
    TSQLQueryZYN& q = util.FPIDSQLQuery();
    q.Close();
    q.setSQL("select BDVALORBLOB, BDVALORINT from TTHREAD where BDPARAM STARTS WITH " + quotedSql("PUSH_"));
    q.openOrRaise();
    for (; !q.Eof(); q.Next()) {
      auto thread = Create<TThreadProcessoPush>(ambiente);
      thread->SetParametros(q.Fields(0).asBlob().value_or(""));
      thread->SetCodigoProcesso(static_cast<int32_t>(q.Fields(1).asInt64().value_or(-1)));
      threads.push_back(std::move(thread));
      depuracao(ambiente, "TThreadProcessoPush.IniciarProcessosPendentes: Possui processo do push (" +
                              std::to_string(threads.size()) + ")");
    }
    q.Close();
  }
  // Threads start only after the section and the query are released, so their work does not run
  // inside the key-allocation section.
  for (const auto& thread : threads) thread->start();
}

}  // namespace zyn::vendor_services
