// The scheduled-plan feature's reports (task status and message, extra
// inconsistency rows, the plan worker's log of a day), the client modules'
// use counter, and the start of push processes and console workers.
//
// Statements on the section's PID connection run without a transaction of
// the caller's, so each commits at once: a worker process reads the rows.

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "common/files/file_stream.h"
#include "common/text/base64_zip.h"
#include "common/text/text.h"
#include "remote_methods/informacoes_processos.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/trabalho_command_text.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

// Thrown as an informative error when the host reports a pending restart, before any lock is taken
// or row written.
constexpr std::string_view kMensagemReinicio =
    "TZYNMetodos.IniciarProcessoPush: Está em processo de reinício, portanto não será possível iniciar novos "
    "processos do Push!";
// Passed as the description of every worker started through IniciarZoririzEvudeRezazer.
constexpr std::string_view kDescricaoWorker = "Iniciado por fonte desconhecida (uServidorMetodos)";

ServicosHost& host(TZYNMetodos& m) { return m.globais().servicosHost(); }

// The clock the host hands back when given the dependencies' clock. setContaProcesso takes its
// current time from it.
const Clock& relogio(TZYNMetodos& m) { return host(m).clock(m.globais().deps().clock); }

// One statement on the section's PID query, as the client or the method
// wrote it: one line, reaching the engine unchanged.
void executaNoPID(TZYNMetodos& m, const std::string& sql) {
  TSQLQueryZYN& q = m.util().FPIDSQLQuery();
  // The PID query is shared across the section, so its previous result is closed before new SQL is
  // set.
  q.Close();
  q.setSQLLines({sql});
  q.ExecSQL();
}

bool GetQueltProcessando(TZYNMetodos& m) {
  // Only enters and leaves the section. The answer is always false.
  SecaoPID secao(m.util(), "TZYNMetodos.GetQueltProcessando");
  return false;
}

void SetStatusProcessoQuelt(TZYNMetodos& m, int32_t prCodAgendamento, int32_t prCodPlanoQuelt,
                            int32_t prCodEmp, int32_t prOrdemAgendamento, const std::string& prMessage,
                            int32_t prStatus) {
  SecaoPID secao(m.util(), "TZYNMetodos.SetStatusProcessoQuelt");
  TSQLQueryZYN q(&m.util().FPIDConnection());
  // The message is quoted once and used by both statements.
  const std::string mensagem = quotedSql(prMessage);
  // The status row's description is cut to its first 473 characters, while the occurrence row
  // below gets the whole message. A status update that matches no row changes nothing, yet the
  // occurrence is still inserted or replaced.
  q.setSQLLines({" UPDATE VQT_EMP_TLISTA_PROCESSOS E ", " SET E.BDCODSTATUS = " + std::to_string(prStatus),
                 "   , E.BDDESCPROCESSO = SUBSTRING(" + mensagem + " FROM 1 FOR 473) ",
                 " WHERE E.BDCODAGENDAMENTO = " + std::to_string(prCodAgendamento),
                 " AND E.BDCODPLANOQUELT = " + std::to_string(prCodPlanoQuelt),
                 " AND E.BDCODEMP = " + std::to_string(prCodEmp),
                 " AND E.BDORDEMAGENDAMENTO = " + std::to_string(prOrdemAgendamento)});
  q.ExecSQL();
  q.setSQLLines(
      {"UPDATE OR INSERT INTO VQT_EMP_TOCORRENCIA_PROCESSO(BDCODAGENDAMENTO, BDCODEMP, BDCODPLANOQUELT, "
       "BDORDEMAGENDAMENTO, BDDESC) VALUES (" +
       std::to_string(prCodAgendamento) + ", " + std::to_string(prCodEmp) + ", " +
       std::to_string(prCodPlanoQuelt) + ", " + std::to_string(prOrdemAgendamento) + ", " + mensagem +
       ") MATCHING(BDCODAGENDAMENTO, BDCODEMP, BDCODPLANOQUELT, BDORDEMAGENDAMENTO) "});
  q.ExecSQL();
}

std::string AdicionarInconsistenciaQuelt(TZYNMetodos& m, const std::string& prSQLInconsistencia) {
  SecaoPID secao(m.util(), "TZYNMetodos.AdicionarInconsistenciaQuelt");
  // The client's SQL runs as sent. A failure does not propagate: its message is returned instead,
  // and an empty string means success.
  try {
    executaNoPID(m, prSQLInconsistencia);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The local date of the file's last write, as DDMMYYYY.
std::optional<std::string> dataEscrita(const fs::path& arquivo) {
  struct stat info {};
  // A missing path, a failed stat or anything other than a regular file gives no date, so that
  // entry never matches a requested day.
  if (::stat(arquivo.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto instante = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
  const CivilTime c = civil(toLocal(instante));
  char texto[16];
  // Day, month and year are zero-padded to 2, 2 and 4 digits, so the text lines up with the
  // DDMMYYYY value a client sends.
  std::snprintf(texto, sizeof texto, "%02d%02d%04d", c.day, c.month, c.year);
  return std::string(texto);
}

std::string GetFileNameLogThreadQuelt(TZYNMetodos& m, const std::string& prDataCriacao) {
  SecaoPID secao(m.util(), "TZYNMetodos.GetFileNameLogThreadQuelt");
  const fs::path pasta = m.globais().deps().baseDir / "log";
  std::error_code ec;
  // An error opening or walking the log folder ends the scan quietly with an empty result.
  // Directory order is not fixed, so when several files match, whichever is met first is returned.
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    if (!startsWithIgnoreCase(nome, "ThreadQuelt") || !endsWithIgnoreCase(nome, ".txt")) continue;
    if (dataEscrita(it->path()) != prDataCriacao) continue;
    std::vector<std::string> linhas;
    TStringListHelper::loadFromFile_Compartilhado(linhas, it->path(), TextEncoding::kUtf8);
    std::string texto;
    for (const auto& linha : linhas) texto += linha + "\r\n";
    // The file's content, not its name, is returned: lines rejoined with CRLF, zipped and
    // Base64-encoded. The file is read in shared mode.
    return TBase64ZipUtils::stringParaBase64Zipada(texto);
  }
  return {};
}

// Both statements run in the job's own transaction on the shared command
// connection, under its lock (a statement's own nested transaction would
// close the read before its count is taken); the job commits at its end.
void setContaProcesso(TZYNMetodos& m, int32_t prCODEMP, int32_t prID) {
  TrabalhoCommandText job(m.globais().commandText(), "setContaProcesso");
  // The host computes the new total from the id, company and current time. The lambda supplies the
  // count stored for today, which is 0 when there is no row yet.
  const int32_t total = host(m).contaProcesso(prID, prCODEMP, relogio(m).now(), [&] {
    auto q =
        m.ExecuteCommandText("SELECT BDCOUNT FROM TPROCESSCOUNT WHERE(BDID=" + std::to_string(prID) +
                                 ")AND(BDCODEMP=" + std::to_string(prCODEMP) + ")AND(BDDATA=current_date)",
                             false, false);
    if (!q || !q->Active())
      throw Exception("Não foi possível ler a contagem do processo " + std::to_string(prID));
    return static_cast<int32_t>(q->IsEmpty() ? 0 : q->FieldByName("BDCOUNT").asInt64().value_or(0));
  });
  // The total is written back keyed by id, company and today, and BDENVIADO is set to 'FALSE'
  // again on every write.
  m.ExecuteCommandText("UPDATE OR INSERT INTO TPROCESSCOUNT(BDID,BDCODEMP,BDDATA,BDCOUNT,BDENVIADO)VALUES(" +
                           std::to_string(prID) + "," + std::to_string(prCODEMP) + ",current_date," +
                           std::to_string(total) + ",'FALSE')MATCHING(BDID,BDCODEMP,BDDATA);",
                       true, false);
}

void IniciarProcessoPush(TZYNMetodos& m, int32_t prCodigoProcesso, rpc::JsonObject prParametros) {
  const auto l = host(m).ligacoes();
  // The restart check runs before the lock, so a refused start neither waits for the lock nor
  // writes anything.
  if (l.notificadoReinicio && l.notificadoReinicio())
    throw EExceptionTratadaInformativa_ZYN(std::string(kMensagemReinicio));
  auto* trava = m.globais().travas().FCSProcessoPush();
  if (trava == nullptr) throw Exception("Os bloqueios do serviço ainda não foram criados.");
  // The lock is held through both the write of the parameters and the start, so two starts are
  // never interleaved between those steps.
  std::lock_guard lock(*trava);
  const std::string parametros = prParametros.value.toJson();
  {
    SecaoPID secao(m.util(), "TZYNMetodos.IniciarProcessoPush");
    // The parameters are stored as JSON under "PUSH_<code>" (for example "PUSH_7"), replacing any
    // earlier row for that code, before the process is started.
    executaNoPID(m, "UPDATE OR INSERT INTO TTHREAD(BDPARAM, BDVALORBLOB, BDVALORINT) values (" +
                        quotedSql("PUSH_" + std::to_string(prCodigoProcesso)) + "," + quotedSql(parametros) +
                        "," + std::to_string(prCodigoProcesso) + ") matching(BDPARAM)");
  }
  // With no starter connected, the row stays written and the call still returns normally. Only a
  // log line, if a logger is connected, records that nothing was started.
  if (l.push == nullptr) {
    if (l.logProcesso)
      l.logProcesso("Processo do Push " + std::to_string(prCodigoProcesso) +
                    " gravado, mas nenhum iniciador de processos do Push está registrado.");
    return;
  }
  l.push->IniciarProcessoPush(prCodigoProcesso, parametros);
}

void IniciarZoririzEvudeRezazer(TZYNMetodos& m, int32_t prProcesso, rpc::JsonObject prParametros) {
  ConsoleWorkerStarter* workers = host(m).ligacoes().workers;
  // Returns without error or log when no worker starter is connected.
  if (workers == nullptr) return;  // no worker could be started
  workers->IniciarComParametros(prProcesso, prParametros.value, kDescricaoWorker);
}

rpc::JsonArray GetZoririzEvudeRezazers(TZYNMetodos& m) {
  const std::string executavel = m.globais().recursosExternos().ler(settings::kExecutavelWorker);
  const auto l = host(m).ligacoes();
  JsonValue pids = JsonValue::array();
  // By the executable's own name: the kernel's short name is cut at 15
  // characters, and another user's process, whose executable cannot be
  // read, is not counted.
  for (const auto& p : l.processos ? l.processos() : platform::listProcesses())
    if (!p.executable.empty() && equalsIgnoreCase(p.executable.filename().string(), executavel))
      pids.append(JsonValue::number(static_cast<int64_t>(p.pid)));
  return {std::move(pids)};
}

}  // namespace

void registrarProcessosQuelt(rpc::ClassDefinition<TZYNMetodos>& zyn) {
  // Free functions are registered with the object as their first argument. The quoted names and
  // parameter names are what clients call and send.
  zyn.method("GetQueltProcessando", &GetQueltProcessando, {})
      .method(
          "SetStatusProcessoQuelt", &SetStatusProcessoQuelt,
          {"prCodAgendamento", "prCodPlanoQuelt", "prCodEmp", "prOrdemAgendamento", "prMessage", "prStatus"})
      .method("AdicionarInconsistenciaQuelt", &AdicionarInconsistenciaQuelt, {"prSQLInconsistencia"})
      .method("GetFileNameLogThreadQuelt", &GetFileNameLogThreadQuelt, {"prDataCriacao"})
      .method("setContaProcesso", &setContaProcesso, {"prCODEMP", "prID"})
      .method("IniciarProcessoPush", &IniciarProcessoPush, {"prCodigoProcesso", "prParametros"})
      .method("IniciarZoririzEvudeRezazer", &IniciarZoririzEvudeRezazer, {"prProcesso", "prParametros"})
      .method("GetZoririzEvudeRezazers", &GetZoririzEvudeRezazers, {});
}

}  // namespace zyn::remote_methods
