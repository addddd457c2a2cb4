/*
 * Starts console worker processes for numbered job kinds and talks to them through a per-thread
 * mailbox row in TTHREAD. A thread first waits for permission to start. For most kinds that means
 * the count of running worker programs is below a cap; for tpDCTFWeb_Baixas it means this thread
 * has no marked mailbox row. The thread then writes its parameters as a JSON blob keyed by its
 * mailbox id and starts the program with that id. After that it polls until the process is gone,
 * reads up to 16384 characters of reply and deletes the row. Failing tries repeat until a time
 * bound, then they either raise or are logged.
 */
#include "jobs/servico_nivra.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/config/server_config.h"
#include "common/files/file_stream.h"
#include "common/files/ini_file.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/thread_registry.h"
#include "remote_methods/informacoes_processos.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

namespace {

// Written to BDVALORSTR for DCTFWeb rows and counted by checaDeveIniciarZoririzEvudeRezazer; a row
// is also marked when its JSON contains kClasseDctfWeb.
constexpr std::string_view kMarcaDctfWeb = "DCTFWEB";
constexpr std::string_view kClasseDctfWeb = "TAutoThreadDCTFWeb_Baixas";

// What a worker's environment holds: the engine root, its lock folder (the
// server's own: one per database file) and the base folder, never a password.
std::vector<std::string> ambienteWorker(const fs::path& baseDir) {
  // Only those listed variables that are set in this process are copied: with TZ unset, for
  // example, no TZ entry is added. No other variable of the server is added here.
  std::vector<std::string> env{"ZYN_BASE_DIR=" + baseDir.string()};
  for (const char* nome : {"FIREBIRD", "FIREBIRD_LOCK", "PATH", "TZ", "LANG"})
    if (const char* valor = std::getenv(nome)) env.push_back(std::string(nome) + "=" + valor);
  return env;
}

}  // namespace

TServicoNivra_Helper::TServicoNivra_Helper(AmbienteTarefas& ambiente)
    : ambiente_(ambiente), FLogAtivo_(ambiente.existe("ativalog.ini")) {}

std::string TServicoNivra_Helper::idMailbox() {
  // Process id plus kernel thread id, so each launcher thread has its own key and gets the same
  // key on every call. This lets the insert, the worker's /ID argument, the reply read and the
  // delete all meet on one row; for example, pid 1200 and thread 1207 give QUELT_1200_1207.
  return "QUELT_" + std::to_string(::getpid()) + "_" + std::to_string(::syscall(SYS_gettid));
}

bool TServicoNivra_Helper::NotificadoReinicio() { return ambiente_.threads().NotificadoReinicio(); }

bool TServicoNivra_Helper::dorme(std::chrono::milliseconds tempo, const std::stop_token& stop) {
  // Gives false without sleeping once a stop is requested, and false after the sleep if a stop
  // arrived during it.
  if (stop.stop_requested()) return false;
  ambiente_.sleeper().sleepFor(tempo);
  return !stop.stop_requested();
}

int TServicoNivra_Helper::getQuantidadeMaxima() {
  EstadoLancador& estado = ambiente_.lancador();
  std::lock_guard lock(estado.FCSServicos());
  const auto agora = ambiente_.clock().steadyNow();
  if (estado.FUltimaConsultaQuantidadeMaxima &&
      agora - *estado.FUltimaConsultaQuantidadeMaxima < kValidadeLimite)
    return estado.FQuantidadeMaxima;
  // The time is stored before the file is read, so every call within kValidadeLimite of this
  // moment returns the cached cap without reopening the file.
  estado.FUltimaConsultaQuantidadeMaxima = agora;
  const IniFile ini = IniFile::load(ambiente_.arquivo(kArquivoServerDesempenho));
  if (ambiente_.foraDoExpediente()) {
    estado.FQuantidadeMaxima = ini.readInteger("quelt", "noite", 8);
  } else {
    // At least one: a machine with one processor still runs its workers.
    const int padrao = std::clamp(ambiente_.processadores() / 2, 1, 8);
    estado.FQuantidadeMaxima = ini.readInteger("quelt", "dia", padrao);
  }
  return estado.FQuantidadeMaxima;
}

bool TServicoNivra_Helper::workerEmExecucao(int32_t pid, const std::string& executavel) {
  // Ended children are collected first: a child that has ended but has not been collected keeps
  // its pid and could still look alive to the check below.
  ambiente_.processos().reap();
  if (pid <= 0 || !platform::processAlive(pid)) return false;
  const auto info = platform::readProcessInfo(pid);
  // Comparing the program name, without regard to case, keeps a pid reused by some other program
  // from counting as the worker.
  return info && equalsIgnoreCase(info->executable.filename().string(), executavel);
}

bool TServicoNivra_Helper::checaDeveIniciarZoririzEvudeRezazer(TTipoProcessoServicoNivra prProcesso) {
  if (NotificadoReinicio()) return false;
  // DCTFWeb workers skip the cap: one may start only when this thread's mailbox carries no DCTFWEB
  // mark, so one thread runs at most one of them at a time.
  if (prProcesso == TTipoProcessoServicoNivra::tpDCTFWeb_Baixas) {
    std::lock_guard lock(ambiente_.lancador().FCSControleInicio_Insercao_Svc_Nivra());
    TSQLQueryZYN& q = ambiente_.lancador().FQueryInicio_Insercao_Svc_Nivra(ambiente_.fabricaConexoes());
    q.setSQL("select count(bdparam) from TTHREAD where (bdparam = " + quotedSql(idMailbox()) +
             ") and (BDVALORSTR = " + quotedSql(kMarcaDctfWeb) + ")");
    q.openOrRaise();
    const int64_t contagem = q.Fields(0).asInt64().value_or(0);
    q.Close();
    return contagem == 0;
  }
  const std::string executavel = ambiente_.executavelWorker();
  int rodando = 0;
  // Every process whose program file has the worker's name counts, whoever started it; with a cap
  // of 6 and 6 running, the answer is no and the caller waits.
  for (const auto& p : platform::listProcesses())
    if (!p.executable.empty() && equalsIgnoreCase(p.executable.filename().string(), executavel)) ++rodando;
  return rodando < getQuantidadeMaxima();
}

int32_t TServicoNivra_Helper::IniciarZoririzEvudeRezazer(int32_t prPorta,
                                                         TTipoProcessoServicoNivra prProcesso,
                                                         std::string_view prCmd, std::stop_token stop,
                                                         const JsonValue* prParametros) {
  // Checked again after each kEsperaPermissao pause; a stop during the wait returns 0, so nothing
  // is started.
  while (!checaDeveIniciarZoririzEvudeRezazer(prProcesso))
    if (!dorme(kEsperaPermissao, stop)) return 0;
  if (stop.stop_requested()) return 0;
  // After the permission: code 34's looks for a row of this thread.
  if (prParametros != nullptr) insertSvcNivraLista(prProcesso, idMailbox(), prParametros->toJson(), {});

  const fs::path programa = ambiente_.pastaWorker() / ambiente_.executavelWorker();
  platform::ProcessOptions opcoes;
  opcoes.arguments = {programa.string(), "/ID", idMailbox()};
  // Appended directly after the prefix: a command "X" becomes the argument "CmDX".
  if (!prCmd.empty()) opcoes.arguments.push_back("CmD" + std::string(prCmd));
  opcoes.environment = ambienteWorker(ambiente_.baseDir());
  int32_t pid = 0;
  try {
    pid = ambiente_.processos().start(opcoes).pid();
  } catch (const platform::EProcessStartError&) {
    pid = 0;  // the callers read a failed creation as no worker
  }
  Log("Porta: " + std::to_string(prPorta) + " - PID: " + std::to_string(pid));
  // Only a row this call wrote is removed; with no parameters, no row was written here.
  if (pid == 0 && prParametros != nullptr) {
    try {
      deleteSvcNivraLista(idMailbox());
    } catch (const std::exception& e) {
      // The next service start removes it with the other leftovers.
      Log(std::string("Caixa postal do worker que não iniciou ficou para a próxima partida: ") + e.what());
    }
  }
  return pid;
}

int32_t TServicoNivra_Helper::IniciarServicoNivraRetornandoPID(TTipoProcessoServicoNivra prProcesso,
                                                               std::string_view prCmd, std::stop_token stop,
                                                               const JsonValue* prParametros,
                                                               std::chrono::milliseconds prLimite,
                                                               QuandoDesiste desiste) {
  if (!dorme(kEsperaAntesDeIniciar, stop)) return 0;
  Log("Iniciando busca por PID...");
  int32_t pid = 0;
  // The bound is time on the clock, not a count of tries: a try that waits
  // on the engine (an attach to a server that does not answer) takes far
  // longer than the pause between tries.
  const auto inicio = ambiente_.clock().steadyNow();
  // Keeps the last try's exception, so that it can be raised again when the bound is reached with
  // lancaErro.
  std::exception_ptr falha;
  for (;;) {
    std::string erro;
    {
      // Held for one try: a try that waits on the engine never keeps the
      // other threads' starts waiting through the pause after it.
      std::lock_guard lock(ambiente_.lancador().FCSServicos());
      try {
        pid = IniciarZoririzEvudeRezazer(0, prProcesso, prCmd, stop, prParametros);
        // Any return ends the loop, including pid 0 from a stop or from a failed creation; only an
        // exception leads to another try.
        break;
      } catch (const std::exception& e) {
        erro = e.what();
        falha = std::current_exception();
        Log("PID: " + std::to_string(pid) + " - Removendo da lista... Exceção: " + erro);
      }
    }
    // No try starts at or past the bound.
    if (ambiente_.clock().steadyNow() - inicio + kEsperaNovaTentativa >= prLimite) {
      const std::string processo = "O worker de console (processo " + std::to_string(ordinal(prProcesso));
      if (desiste == QuandoDesiste::lancaErro) {
        ambiente_.logServico(processo + ") pedido por um cliente não foi iniciado: " + erro, true);
        Log("Finalizando busca por PID...");
        // No row was left: the one written last is the statement that failed.
        std::rethrow_exception(falha);
      }
      // With the other choice, the failure is logged and pid 0 is returned, leaving the retry to
      // the caller's next pass.
      ambiente_.logServico(processo + ") não foi iniciado; a próxima passagem tenta de novo: " + erro, true);
      break;
    }
    // A stop during the pause ends the loop with pid 0, and nothing is raised even when the choice
    // was lancaErro.
    if (!dorme(kEsperaNovaTentativa, stop)) break;
  }
  Log("Finalizando busca por PID...");
  return pid;
}

// Every TTHREAD and TZORIRIZEVUDEREZAZER write goes through this one shared query under its lock;
// with comBlob set, the statement must carry a :BLOB parameter.
void TServicoNivra_Helper::executa(const std::string& sql, std::string_view blob, bool comBlob) {
  std::lock_guard lock(ambiente_.lancador().FCSControleInicio_Insercao_Svc_Nivra());
  TSQLQueryZYN& q = ambiente_.lancador().FQueryInicio_Insercao_Svc_Nivra(ambiente_.fabricaConexoes());
  q.setSQL(sql);
  if (comBlob) q.ParamByName("BLOB").setString(blob);
  q.ExecSQL();
}

void TServicoNivra_Helper::insertSvcNivraLista(TTipoProcessoServicoNivra prProcesso, std::string_view prID,
                                               std::string_view prJSON, std::string_view) {
  const bool dctfWeb = prProcesso == TTipoProcessoServicoNivra::tpDCTFWeb_Baixas ||
                       prJSON.find(kClasseDctfWeb) != std::string_view::npos;
  // UPDATE OR INSERT ... matching (BDPARAM) overwrites this thread's earlier row, so a mailbox
  // holds one request; the job code's ordinal goes into BDVALORINT, and the description argument
  // is not stored.
  executa("UPDATE OR INSERT INTO TTHREAD (BDPARAM, BDVALORBLOB, BDVALORINT" +
              std::string(dctfWeb ? ", BDVALORSTR" : "") + ") values (" + quotedSql(prID) + ", :BLOB, " +
              std::to_string(ordinal(prProcesso)) + (dctfWeb ? ", " + quotedSql(kMarcaDctfWeb) : "") +
              ") matching (BDPARAM)",
          prJSON, true);
}

std::string TServicoNivra_Helper::retornoSvcNivraLista(std::string_view prID) {
  std::lock_guard lock(ambiente_.lancador().FCSControleInicio_Insercao_Svc_Nivra());
  TSQLQueryZYN& q = ambiente_.lancador().FQueryInicio_Insercao_Svc_Nivra(ambiente_.fabricaConexoes());
  // The reply's first 16384 characters: a plain cast of a longer blob fails
  // with "string right truncation" and the reply would be lost.
  q.setSQL(
      "select first 1 cast(substring(BDVALORBLOB from 1 for 16384) as varchar(16384)) from TTHREAD where "
      "BDPARAM = " +
      quotedSql(prID));
  q.openOrRaise();
  // With no row, the reply is an empty string, so a caller cannot tell a missing row from an empty
  // reply.
  std::string resposta = q.IsEmpty() ? "" : q.Fields(0).asString().value_or("");
  q.Close();
  return resposta;
}

void TServicoNivra_Helper::deleteSvcNivraLista(std::string_view prID) {
  executa("delete from TTHREAD where BDPARAM = " + quotedSql(prID));
}

void TServicoNivra_Helper::insertDescricao(int32_t prPID, std::string_view prDescricao) {
  // Keyed by pid, so a reused pid replaces the earlier description instead of adding a second row.
  executa("UPDATE OR INSERT INTO TZORIRIZEVUDEREZAZER (BDPID, BDDESCRICAO) values (" + std::to_string(prPID) +
          "," + quotedSql(prDescricao) + ")");
}

void TServicoNivra_Helper::deleteDescricao(int32_t prPID) {
  executa("delete from TZORIRIZEVUDEREZAZER  where BDPID = " + std::to_string(prPID));
}

void TServicoNivra_Helper::Log(std::string_view prTexto) {
  // FLogAtivo_ is set once at construction from whether ativalog.ini exists, so creating the file
  // later needs a new helper.
  if (!FLogAtivo_) return;
  std::lock_guard lock(ambiente_.lancador().FCSLog());
  try {
    // The file is opened for each line and appended to, with CRLF line ends; any failure is
    // swallowed by the catch below.
    std::ofstream(ambiente_.arquivo(kArquivoLog), std::ios::app | std::ios::binary)
        << br::formatDateTime(ambiente_.clock().now(), "dd/mm/yyyy hh:nn:ss") << " " << prTexto << "\r\n";
  } catch (...) {
    // the launcher's log never stops a start
  }
}

bool TServicoNivra_Helper::entregaEAguarda(TTipoProcessoServicoNivra prProcesso,
                                           const JsonValue& prParametros, int32_t prPID,
                                           std::string_view prDescricao, std::stop_token stop,
                                           std::string* prResposta) {
  // For a worker that is already running: the mailbox is written first and then waited on, without
  // any start or cap check.
  insertSvcNivraLista(prProcesso, idMailbox(), prParametros.toJson(), prDescricao);
  return aguardaWorker(prPID, prDescricao, stop, prResposta);
}

bool TServicoNivra_Helper::aguardaWorker(int32_t prPID, std::string_view prDescricao, std::stop_token stop,
                                         std::string* prResposta) {
  const std::string id = idMailbox();
  insertDescricao(prPID, prDescricao);
  const std::string executavel = ambiente_.executavelWorker();
  // On a stop this returns false and leaves both the description row and the mailbox row in place.
  while (workerEmExecucao(prPID, executavel))
    if (!dorme(kIntervaloEsperaWorker, stop)) return false;
  deleteDescricao(prPID);
  // The reply is read before the row is deleted; the delete runs even when no reply is wanted.
  if (prResposta != nullptr) *prResposta = retornoSvcNivraLista(id);
  deleteSvcNivraLista(id);
  return true;
}

TServicoNivra_Helper::Entrega TServicoNivra_Helper::IniciarComParametros(
    TTipoProcessoServicoNivra prProcesso, std::string_view prCmd, const JsonValue& prParametros,
    std::string_view prDescricao, std::stop_token stop, std::string* prResposta,
    const std::function<void(int32_t)>& aoIniciar, QuandoDesiste desiste,
    std::chrono::milliseconds prLimite) {
  Entrega entrega;
  entrega.pid = IniciarServicoNivraRetornandoPID(prProcesso, prCmd, stop, &prParametros, prLimite, desiste);
  // Called even with pid 0, so the caller also learns that the start failed.
  if (aoIniciar) aoIniciar(entrega.pid);
  if (entrega.pid == 0) return entrega;
  entrega.terminou = aguardaWorker(entrega.pid, prDescricao, stop, prResposta);
  return entrega;
}

void TServicoNivra_Helper::verificaExecutavelNativo() {
  const std::string executavel = ambiente_.executavelWorker();
  const fs::path programa = ambiente_.pastaWorker() / executavel;
  std::error_code ec;
  // A missing worker file gives no message here.
  if (!fs::is_regular_file(programa, ec)) return;
  // /proc/<pid>/exe names the end of every link: a worker file that links
  // to a program of another name would count as ended at once.
  const fs::path alvo = fs::canonical(programa, ec);
  char cabeca[4] = {};
  std::ifstream(programa, std::ios::binary).read(cabeca, sizeof cabeca);
  // A pass needs both: the first four bytes are the ELF magic, and the link-resolved path ends in
  // the configured name. A script, or a link to a program of another name, fails.
  if (std::string_view(cabeca, sizeof cabeca) == "\177ELF" && !ec &&
      equalsIgnoreCase(alvo.filename().string(), executavel))
    return;
  ambiente_.logServico("O worker de console " + programa.string() +
                           " não é um programa nativo de mesmo nome (script, carregador ou link para um "
                           "programa de outro nome): o servidor conta e aguarda "
                           "os workers pelo nome do programa, e este pareceria terminar assim que "
                           "começasse. [SERVER] " +
                           std::string(settings::kExecutavelWorker.key) +
                           " deve nomear o próprio executável.",
                       true);
}

int32_t IniciadorWorkers::IniciarComParametros(int32_t prProcesso, const JsonValue& prParametros,
                                               std::string_view descricao) {
  // A new helper is made for each call. The call uses the starter's own stop token and bound, asks
  // for no reply and chooses lancaErro, so a start still failing at the bound raises to the
  // caller; only the pid is returned.
  return TServicoNivra_Helper(ambiente_)
      .IniciarComParametros(static_cast<TTipoProcessoServicoNivra>(prProcesso), {}, prParametros, descricao,
                            stop_, nullptr, {}, TServicoNivra_Helper::QuandoDesiste::lancaErro, limite_)
      .pid;
}

}  // namespace zyn::jobs
