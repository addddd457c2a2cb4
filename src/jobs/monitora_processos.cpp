/*
 * Keeps the monitored jobs running as child processes. execute spaces passes by the configured
 * pause, and passagem runs internalCheckThread for each job. A job set to 0 is skipped. A running
 * job is ended when it goes over the memory or descriptor limit. A stopped one is started, either
 * at once (setting 1) or only when its probe finds work. PIDs live in FPIDThreads_ under pids_ and
 * in the shared threads file under a named lock. inicio_ and parando_ let pararInicios block
 * further starts.
 */
#include "jobs/monitora_processos.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "common/config/object_helpers.h"
#include "common/config/server_config.h"
#include "common/diagnostics/text_log.h"
#include "common/files/file_stream.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "platform/named_lock.h"
#include "platform/process.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

namespace {

// The existence of this named lock is how threadJaSubiu tells that the job's process is up.
std::string travaDaTarefa(std::string_view tarefa) { return "Global\\" + std::string(tarefa); }

// The jobs whose memory is never checked: they hold large archives by design.
bool semLimiteMemoria(std::string_view tarefa) {
  return tarefa == "TThreadArquivamento" || tarefa == "TThreadArquivamentoContabil";
}

// Tries the file operation up to `tentativas` times, 1 ms apart.
template <class Operacao>
bool comTentativas(int tentativas, Sleeper& sleeper, Operacao&& operacao) {
  // Example with tentativas 3: at most three calls and two 1 ms sleeps, and false after the third
  // failure, never a throw.
  for (int tentativa = 1;; ++tentativa) {
    try {
      operacao();
      return true;
    } catch (const std::exception&) {
      if (tentativa >= tentativas) return false;
      sleeper.sleepFor(std::chrono::milliseconds(1));
    }
  }
}

// The job's "name=pid" line, the name compared ignoring case.
std::string* linhaDaTarefa(std::vector<std::string>& linhas, std::string_view tarefa) {
  for (std::string& linha : linhas) {
    const auto igual = linha.find('=');
    // Lines without '=' are skipped and the first match wins, so "TThreadX=5" answers to
    // "tthreadx".
    if (igual != std::string::npos && equalsIgnoreCase(linha.substr(0, igual), tarefa)) return &linha;
  }
  return nullptr;
}

}  // namespace

std::optional<MetricasProcesso> LeitorMetricasProc::ler(int pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc / "status");
  // None when there is no status file, as for a process that is already gone.
  if (!status) return std::nullopt;
  MetricasProcesso m;
  bool temMemoria = false;
  for (std::string linha; std::getline(status, linha);) {
    // VmRSS is given in kB: "VmRSS:  2048 kB" gives 2048*1024 = 2097152 bytes. A process without
    // the line yields none.
    if (!linha.starts_with("VmRSS:")) continue;
    std::istringstream in(linha.substr(6));
    int64_t kb = 0;
    if (in >> kb) {
      m.memoria = kb * 1024;
      temMemoria = true;
    }
  }
  std::error_code ec;
  fs::directory_iterator it(proc / "fd", ec);
  // Both readings are needed. An fd folder that cannot be listed gives none, so the limits are not
  // checked this pass.
  if (ec || !temMemoria) return std::nullopt;
  for (fs::directory_iterator fim; it != fim; it.increment(ec)) {
    if (ec) return std::nullopt;
    ++m.descritores;
  }
  return m;
}

TThreadMonitoraProcessosFilhos::TThreadMonitoraProcessosFilhos(AmbienteTarefas& ambiente,
                                                               LeitorMetricasProcesso* leitor)
    : ambiente_(ambiente),
      sondas_(ambiente),
      leitor_(leitor != nullptr ? *leitor : leitorProc_),
      banco_(ambiente) {}

TThreadMonitoraProcessosFilhos::~TThreadMonitoraProcessosFilhos() = default;

int TThreadMonitoraProcessosFilhos::getPIDThread(std::string_view prThread) const {
  std::lock_guard lock(pids_);
  const auto it = FPIDThreads_.find(prThread);
  // 0 means no known process; ativo treats any pid up to 0 as not running.
  return it == FPIDThreads_.end() ? 0 : it->second;
}

void TThreadMonitoraProcessosFilhos::setPIDThread(std::string_view prThread, int prPID) {
  std::lock_guard lock(pids_);
  FPIDThreads_[std::string(prThread)] = prPID;
}

int TThreadMonitoraProcessosFilhos::getStatusRodarThread(std::string_view prThread) {
  // As internalCheckThread reads it: 0 is off, 1 starts the job whenever it is down, and other
  // values start it only when its probe finds work.
  return ambiente_.config().read(settings::kServThreads.member(prThread));
}

bool TThreadMonitoraProcessosFilhos::getPodeRodarTreadProcessoFilho(std::string_view prThread) {
  return getStatusRodarThread(prThread) != 0;
}

int TThreadMonitoraProcessosFilhos::lePIDArquivo(std::string_view prThread) {
  std::optional<platform::NamedLock> trava;
  try {
    // The file is read and written only while this lock is held; it is released when trava goes
    // out of scope.
    trava = ambiente_.travas().acquire(kTravaArquivoThreads);
  } catch (const std::exception&) {
    return 0;  // no lock can be made: the file is skipped
  }
  const fs::path arquivo = ambiente_.arquivo(kArquivoThreads);
  std::error_code ec;
  // A missing file, a load that fails every try, no line for the job, or a value that is not a
  // whole number each give 0.
  if (!fs::exists(arquivo, ec)) return 0;
  std::vector<std::string> linhas;
  if (!comTentativas(kTentativasArquivo, ambiente_.sleeper(), [&] {
        TStringListHelper::loadFromFile_Compartilhado(linhas, arquivo, TextEncoding::kAnsi);
      }))
    return 0;
  const std::string* linha = linhaDaTarefa(linhas, prThread);
  if (linha == nullptr) return 0;
  // The text after the first '=' is trimmed: "TThreadX= 123 " gives 123, "12a" gives 0.
  const std::string valor(trim(linha->substr(linha->find('=') + 1)));
  int pid = 0;
  const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), pid);
  return erro == std::errc() && fim == valor.data() + valor.size() ? pid : 0;
}

void TThreadMonitoraProcessosFilhos::gravaPIDArquivo(std::string_view prThread, int prPID) {
  std::optional<platform::NamedLock> trava;
  try {
    trava = ambiente_.travas().acquire(kTravaArquivoThreads);
  } catch (const std::exception&) {
    return;
  }
  const fs::path arquivo = ambiente_.arquivo(kArquivoThreads);
  std::vector<std::string> linhas;
  std::error_code ec;
  // A missing file starts an empty list and is created. If an existing file cannot be loaded,
  // nothing is written, so other jobs' lines are not lost.
  if (fs::exists(arquivo, ec) && !comTentativas(kTentativasArquivo, ambiente_.sleeper(), [&] {
        TStringListHelper::loadFromFile_Compartilhado(linhas, arquivo, TextEncoding::kAnsi);
      }))
    return;
  const std::string nova = std::string(prThread) + "=" + std::to_string(prPID);
  // The job's line is replaced in place and the others are kept; otherwise the line is appended.
  if (std::string* linha = linhaDaTarefa(linhas, prThread))
    *linha = nova;
  else
    linhas.push_back(nova);
  // A save that fails every try is dropped without notice; the pid in FPIDThreads_ still holds.
  comTentativas(kTentativasArquivo, ambiente_.sleeper(),
                [&] { TStringsHelper::SaveToFile_Imediato(linhas, arquivo, TextEncoding::kAnsi); });
}

bool TThreadMonitoraProcessosFilhos::threadJaSubiu(std::string_view prThread) {
  // With the lock present, the pid is re-read from the file, which may give 0. Without it the map
  // is left untouched.
  if (!ambiente_.travas().exists(travaDaTarefa(prThread))) return false;
  setPIDThread(prThread, lePIDArquivo(prThread));
  return true;
}

bool TThreadMonitoraProcessosFilhos::ativo(int pid) {
  if (pid <= 0) return false;
  // Reaping first keeps an ended child of ours from still looking alive.
  ambiente_.processos().reap();  // an own child that ended is no zombie holding its pid
  return platform::processAlive(pid);
}

void TThreadMonitoraProcessosFilhos::encerra(std::string_view prThread, int pid, std::string_view motivo) {
  // Only where the process layer's rule allows (own children, or programs
  // of the installation run by this user).
  if (!ambiente_.processos().end(pid)) return;
  ambiente_.logServico("Thread " + std::string(prThread) + " terminada por excesso de " + std::string(motivo),
                       true, true);
}

void TThreadMonitoraProcessosFilhos::startThread(std::string_view prThread) {
  std::lock_guard lock(inicio_);
  // parando_ is read under inicio_, so once pararInicios holds the lock no start can begin.
  if (parando_) return;
  if (threadJaSubiu(prThread)) return;
  const auto programa = ambiente_.programaTarefas();
  if (!programa) return;
  platform::ProcessOptions opcoes;
  opcoes.arguments = {programa->string(), std::string(prThread)};
  // The child's listed environment is the base folder plus whichever of the five variables below
  // are set in this process.
  opcoes.environment = {"ZYN_BASE_DIR=" + ambiente_.baseDir().string()};
  for (const char* nome : {"FIREBIRD", "FIREBIRD_LOCK", "PATH", "TZ", "LANG"})
    if (const char* valor = std::getenv(nome)) opcoes.environment.push_back(std::string(nome) + "=" + valor);
  int pid = 0;
  try {
    pid = ambiente_.processos().start(opcoes).pid();
  } catch (const platform::EProcessStartError&) {
    return;  // the next pass tries again
  }
  // Memory is written before the file, so this pass knows the pid even when the file save is lost.
  setPIDThread(prThread, pid);
  gravaPIDArquivo(prThread, pid);
  ambiente_.utilitarioThreads().limpaPodeRodarTreadProcessoFilho(prThread);
}

void TThreadMonitoraProcessosFilhos::internalCheckThread(std::string_view prThread,
                                                         TPrecisaExecutar::Sonda prSonda) {
  const int chave = getStatusRodarThread(prThread);
  if (chave == 0) return;

  // A live pid without the job's lock is some other process that reuses the number.
  if (ativo(getPIDThread(prThread))) {
    if (!threadJaSubiu(prThread)) {
      setPIDThread(prThread, 0);  // the pid belongs to another process now
      return;
    }
    const int pid = getPIDThread(prThread);
    const auto metricas = leitor_.ler(pid);
    if (!metricas) return;  // unreadable this pass; the next one looks again
    // Memory is checked first, so at most one end is asked for per pass.
    if (!semLimiteMemoria(prThread) && metricas->memoria > kLimiteMemoria) {
      encerra(prThread, pid, "memória (mais que 1GB)");
      return;
    }
    if (metricas->descritores > kLimiteHandles) encerra(prThread, pid, "handles (mais que 3000)");
    return;
  }

  // Not running: the pid is forgotten. Setting 1 skips the probe and starts the job directly.
  setPIDThread(prThread, 0);
  if (chave != 1) {
    // The engine found unreachable earlier in this pass: no probe can tell
    // whether there is work, and each would wait for the engine again.
    if (motorInacessivelNaPassagem_) return;
    bool trabalho = true;
    try {
      TSQLQueryZYN& q = banco_.query(banco_.conexao());
      CloseOnExit fecha(q);
      try {
        // The probe is a member of sondas_ called on the shared query. CloseOnExit closes the
        // query on any exit.
        trabalho = (sondas_.*prSonda)(q);
      } catch (const std::exception& e) {
        // A lost connection goes to the outer catch. Any other probe error leaves trabalho true,
        // so the job starts, unless it is "TABLE UNKNOWN".
        if (isLostConnection(e)) throw;
        // The job's tables do not exist in this database: nothing to run.
        if (upperLatin(e.what()).find("TABLE UNKNOWN") != std::string::npos) trabalho = false;
      }
      // The probe ran, with or without its own error, so the engine answered and an outage ends
      // here.
      motorResponde();
    } catch (const std::exception& e) {
      // Any other failure to connect reaches the pass, which logs it and
      // starts nothing.
      if (!isLostConnection(e)) throw;
      motorInacessivel(e);
      return;
    }
    if (!trabalho) return;
  }
  startThread(prThread);
}

void TThreadMonitoraProcessosFilhos::motorInacessivel(const std::exception& e) {
  // foraDoAr_ makes an outage log once until motorResponde. The per-pass flag only spares this
  // pass's other probes.
  motorInacessivelNaPassagem_ = true;
  if (foraDoAr_) return;
  foraDoAr_ = true;
  ambiente_.logServico(className() +
                           ": o banco de dados não responde; nenhuma tarefa é iniciada por sonda até ele "
                           "voltar: " +
                           e.what(),
                       true);
}

void TThreadMonitoraProcessosFilhos::motorResponde() {
  if (!foraDoAr_) return;
  foraDoAr_ = false;
  ambiente_.logServico(className() + ": o banco de dados voltou a responder; as sondas seguem.", false);
}

void TThreadMonitoraProcessosFilhos::passagem() {
  // Reset each pass, so the next pass tries one probe against the engine again.
  motorInacessivelNaPassagem_ = false;
  for (const auto& tarefa : TPrecisaExecutar::tarefasDoMonitor()) {
    if (parando_) return;
    try {
      internalCheckThread(tarefa.nome, tarefa.sonda);
    } catch (const std::exception& e) {
      // A job that cannot be checked (the database away) waits for the
      // next pass; the others are still checked.
      try {
        ambiente_.textLog().setLog(className() + " " + std::string(tarefa.nome) + ": " + e.what(), true, true,
                                   true);
      } catch (...) {
      }
    }
  }
}

void TThreadMonitoraProcessosFilhos::pararInicios() {
  parando_ = true;
  terminate();
  // Taking and releasing inicio_ waits for a start in progress; later calls see parando_ and
  // return.
  std::lock_guard lock(inicio_);
}

bool TThreadMonitoraProcessosFilhos::dorme(std::chrono::milliseconds tempo, const std::stop_token& stop) {
  TThreadHelper::SleepThread(tempo, stop, ambiente_.sleeper());
  // True when the full time passed, false when stop was asked.
  return !stop.stop_requested();
}

void TThreadMonitoraProcessosFilhos::execute(std::stop_token stop) {
  using std::chrono::milliseconds;
  while (!stop.stop_requested()) {
    // Passes start at least 1000 ms apart on the steady clock, so a configured pause of 0 still
    // waits about a second.
    if (FUltimoTempo_ && ambiente_.clock().steadyNow() - *FUltimoTempo_ < milliseconds(1000)) {
      dorme(milliseconds(900), stop);
      continue;
    }
    if (!ambiente_.programaTarefas()) {
      dorme(milliseconds(900), stop);
      continue;
    }
    // While the ignore file exists, the monitor looks again once a minute.
    if (ambiente_.existe(kArquivoIgnora)) {
      dorme(milliseconds(60000), stop);
      continue;
    }
    if (ambiente_.carregandoTabelasTemporarias()) {
      dorme(milliseconds(1000), stop);
      continue;
    }
    FUltimoTempo_ = ambiente_.clock().steadyNow();
    passagem();
    // The pause is counted after the pass ends, in whole seconds from the setting.
    const int32_t pausa = ambiente_.config().read(settings::kIntervaloMonitorProcessos);
    dorme(std::chrono::seconds(pausa), stop);
  }
}

}  // namespace zyn::jobs
