/*
 * Coordinates the update manager and this server's restart. A manager swap stops the manager
 * service and waits for its processes, then replaces the manager and the updater executables with
 * their release copies, logging each step, and starts the service again. The restart notice takes
 * a named lock, writes two restart parameters to the database, stops threads and ends worker
 * processes. The migration mark is a held named lock, and the TUPDATE situation is cached until
 * "?" forces a reread. Every method works on a copy of the connections set by ligar, and lock_
 * guards only the object's own fields.
 */
#include "remote_methods/atualizacao_gerenciador.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/config/object_helpers.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/text_log.h"
#include "common/files/util_arquivos.h"
#include "common/text/hashes.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "platform/program_start.h"
#include "platform/service_control.h"
#include "platform/thread_registry.h"
#include "platform/windows_functions.h"
#include "remote_methods/ligacao_ausente.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/unit_globals.h"
#include "remote_methods/zyn_util.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;
using platform::ThreadRegistry;
using std::chrono::milliseconds;

namespace {

// Log name and day count passed to every setLog call that logProcesso makes for a swap step.
constexpr std::string_view kLogTroca = "TrocaGZYN";
constexpr int kDiasLogTroca = 7;

// Capitalised "True"/"False", as the swap log lines print their results.
std::string textoBool(bool valor) { return valor ? "True" : "False"; }
std::string entreAspas(std::string_view texto) { return "\"" + std::string(texto) + "\""; }

// TDateTime 0, what a date-time field without value reads as.
LocalDateTime dataZero() { return makeDateTime(1899, 12, 30); }

}  // namespace

// ------------------------------------------------------------- restart lock

TControleReinicioServidor::TControleReinicioServidor(platform::NamedLocks& travas, Sleeper& sleeper,
                                                     int tentativas,
                                                     std::function<void(std::string_view)> log)
    : travas_(travas),
      sleeper_(sleeper),
      tentativas_(tentativas < 1 ? 1 : tentativas),
      log_(std::move(log)) {}

// Tries a shared take up to tentativas_ times, sleeping kIntervalo between tries. The constructor
// raises any count below 1 to 1, so at least one try happens; with 3, that is three tries and two
// one-second sleeps.
std::optional<platform::NamedLock> TControleReinicioServidor::lock() {
  for (int rodada = 1;; ++rodada) {
    if (auto trava = travas_.acquireShared(kTravaReinicioServidor)) return trava;
    // The check comes before the sleep, so no sleep follows the last refusal.
    if (rodada >= tentativas_) break;
    sleeper_.sleepFor(kIntervalo);
  }
  // The refusal is logged only when a log callback was given; the caller gets an empty optional
  // either way.
  if (log_)
    log_("TControleReinicioServidor.lock: a trava " + std::string(kTravaReinicioServidor) +
         " não foi obtida após " + std::to_string(tentativas_) + " tentativas; seguindo sem ela");
  return std::nullopt;
}

// Empties the optional, destroying any held lock object; an already empty optional is left as it
// is.
void TControleReinicioServidor::leave(std::optional<platform::NamedLock>& prHandle) { prHandle.reset(); }

// ------------------------------------------------------------- file helpers

fs::path nomeArquivoOld(const fs::path& atual) {
  // Only the file name is upper-cased: "Gerenciador.exe" becomes "GERENCIADOR", then
  // "GERENCIADOR.OLD" in the same folder.
  std::string nome = upperLatin(atual.filename().string());
  const size_t ponto = nome.rfind('.');
  // A dot at position 0 is kept, so ".cfg" becomes ".CFG.OLD"; "a.b.exe" loses only ".exe" and
  // becomes "A.B.OLD".
  if (ponto != std::string::npos && ponto != 0) nome.erase(ponto);
  return atual.parent_path() / (nome + ".OLD");
}

void copiaArquivoSubstituindo(const fs::path& origem, const fs::path& destino) {
  // The source is stat'ed first, both to fail early and to read the mode the copy must keep.
  struct stat st {};
  if (::stat(origem.c_str(), &st) != 0)
    throw EInOutError("Não foi possível ler \"" + origem.string() + "\": " + std::strerror(errno));
  // The temporary file sits in the destination folder, so the final rename stays within one
  // filesystem; the pid keeps processes apart, e.g. "/x/Up.exe" in pid 42 gives
  // "/x/.Up.exe.tmp42".
  const fs::path temporario =
      destino.parent_path() / ("." + destino.filename().string() + ".tmp" + std::to_string(::getpid()));
  std::error_code ec;
  fs::copy_file(origem, temporario, fs::copy_options::overwrite_existing, ec);
  // Masking with 07777 copies the permission, setuid, setgid and sticky bits, not the file type
  // bits.
  if (!ec && ::chmod(temporario.c_str(), st.st_mode & 07777) != 0) ec.assign(errno, std::generic_category());
  // The rename replaces the destination in one step, so it is never seen half written.
  if (!ec) fs::rename(temporario, destino, ec);
  // On any failure the temporary file is removed, with that removal's own error ignored, and the
  // first error is raised.
  if (ec) {
    std::error_code ignorado;
    fs::remove(temporario, ignorado);
    throw EInOutError("Não foi possível copiar \"" + origem.string() + "\" para \"" + destino.string() +
                      "\": " + ec.message());
  }
}

// ------------------------------------------------------------- start-up repair

bool tryTrocaVersaoGerenciadorIncorreto(const ReparoGerenciador& reparo, platform::ServiceManager& servicos,
                                        const Clock& clock, Sleeper& sleeper) {
  // Polls once a second while an update is reported running. Without an atualizacaoEmProcesso
  // callback there is no wait at all.
  const auto limite = clock.steadyNow() + reparo.esperaAtualizacao;
  while (reparo.atualizacaoEmProcesso && reparo.atualizacaoEmProcesso() && clock.steadyNow() < limite)
    sleeper.sleepFor(std::chrono::milliseconds(1000));
  // An injected version reader wins; otherwise getVersaoExecutavel reads the file.
  auto versao = [&reparo](const fs::path& arquivo) {
    return reparo.versaoExecutavel ? reparo.versaoExecutavel(arquivo) : getVersaoExecutavel(arquivo);
  };
  const std::string va = versao(reparo.atual);
  const std::string vr = versao(reparo.release);
  if (TApplicationUtil::fVersaoMaior("8.3.5.6", va, ".") || va == vr) return false;
  std::error_code ec;
  // A missing release is found before the service stops, so nothing is touched.
  if (!fs::is_regular_file(reparo.release, ec)) return false;
  platform::TServiceHelperZYN helper(servicos, clock, sleeper);
  // The service stops before the rename, so the running executable is not the one being moved.
  helper.ServiceStop("", kServicoGerenciador);
  // The kept copy is the full name plus "_old", e.g. "GerenciadorZYNServico.exe_old".
  fs::path old = reparo.atual;
  old += "_old";
  // A leftover copy from an earlier run is removed first, or the rename could not take its name;
  // this call's error is not checked.
  fs::remove(old, ec);
  // Each call with an error_code clears it on success, so the check below sees only the rename's
  // result.
  fs::rename(reparo.atual, old, ec);
  if (ec) return false;
  try {
    copiaArquivoSubstituindo(reparo.release, reparo.atual);
  } catch (const std::exception&) {
    // The restore's error is not checked; the service is started again either way.
    fs::rename(old, reparo.atual, ec);  // the manager keeps an executable
    helper.ServiceStart("", kServicoGerenciador, false);
    return false;
  }
  helper.ServiceStart("", kServicoGerenciador, false);
  // The old copy is removed only after the service has started again on the new file.
  fs::remove(old, ec);
  return true;
}

// ------------------------------------------------------------- coordination

CoordenacaoAtualizacao::CoordenacaoAtualizacao(TServidorMetodosGlobais& globais)
    : globais_(globais), sleeperSistema_(std::make_unique<SystemSleeper>()) {}

CoordenacaoAtualizacao::~CoordenacaoAtualizacao() = default;

// Checks only the eleven connections; the executable names and the wait bounds have defaults and
// are not checked.
void CoordenacaoAtualizacao::Ligacoes::exigeCompletas() const {
  exigeLigacoes("CoordenacaoAtualizacao", {{"servicos", servicos != nullptr},
                                           {"travas", travas != nullptr},
                                           {"processos", processos != nullptr},
                                           {"threads", threads != nullptr},
                                           {"pastaAtualizacao", !pastaAtualizacao.empty()},
                                           {"versaoExecutavel", versaoExecutavel != nullptr},
                                           {"copiaArquivo", copiaArquivo != nullptr},
                                           {"ultimoAcesso", ultimoAcesso != nullptr},
                                           {"pedeEncerramento", pedeEncerramento != nullptr},
                                           {"clock", clock != nullptr},
                                           {"sleeper", sleeper != nullptr}});
}

// Replaces the whole set at once; a call already running keeps the copy it took from copia.
void CoordenacaoAtualizacao::ligar(Ligacoes ligacoes) {
  std::lock_guard lock(lock_);
  ligacoes_ = std::move(ligacoes);
}

// Returned by value, so callers use the connections without holding lock_.
CoordenacaoAtualizacao::Ligacoes CoordenacaoAtualizacao::copia() const {
  std::lock_guard lock(lock_);
  return ligacoes_;
}

// With no clock connected, the waits use the clock from the unit's dependencies.
const Clock& CoordenacaoAtualizacao::clock(const Ligacoes& l) const {
  return l.clock ? *l.clock : globais_.deps().clock;
}

Sleeper& CoordenacaoAtualizacao::sleeper(const Ligacoes& l) {
  return l.sleeper ? *l.sleeper : *sleeperSistema_;
}

// The lock calls raise here when no named locks were connected.
platform::NamedLocks& CoordenacaoAtualizacao::travas(const Ligacoes& l) const {
  if (l.travas == nullptr) throw Exception("As travas nomeadas do servidor não foram ligadas.");
  return *l.travas;
}

// Each step is written twice: to the default log folder and, when an update folder is set, to its
// "Log/" subfolder, which is created on demand with its error ignored.
void CoordenacaoAtualizacao::logProcesso(const Ligacoes& l, std::string_view texto) {
  TGravaLogArquivoTXT* log = globais_.deps().textLog;
  if (log == nullptr) return;
  try {
    log->setLog(kLogTroca, texto, true, true, false, true, "", kDiasLogTroca);
    if (!l.pastaAtualizacao.empty()) {
      const fs::path pasta = l.pastaAtualizacao / "Log";
      std::error_code ec;
      fs::create_directories(pasta, ec);
      log->setLog(kLogTroca, texto, true, true, false, true, pasta.string() + "/", kDiasLogTroca);
    }
  } catch (const std::exception&) {
    // a log that cannot be written never stops the swap
  }
}

// Logging errors are swallowed, so a failed write never changes a remote call's outcome.
void CoordenacaoAtualizacao::logServidor(std::string_view texto) {
  TGravaLogArquivoTXT* log = globais_.deps().textLog;
  if (log == nullptr) return;
  try {
    log->setLog(texto, true, true, true);
  } catch (const std::exception&) {
  }
}

// The Windows program's debugger output; here the process's text log.
void CoordenacaoAtualizacao::depurador(std::string_view texto) { logServidor(texto); }

// Answers false when no swap was tried: a file is missing or neither the version rule nor the
// contents rule asks for one. Once the files start changing it answers true, even when the rename
// or the copy failed.
bool CoordenacaoAtualizacao::internalTrocaExecutavel(const std::function<void()>& antes,
                                                     const std::function<void()>& depois,
                                                     const fs::path& atual, const fs::path& release,
                                                     const std::optional<zyn::JsonValue>& opcoes,
                                                     bool* versaoIndisponivelDita) {
  // One copy serves the whole swap, so a ligar call made meanwhile does not mix two sets of
  // connections.
  const Ligacoes l = copia();
  logProcesso(l, "Verificando se o arquivo existe");
  std::error_code ec;
  // Both the current file and the release must be regular files.
  if (!fs::is_regular_file(atual, ec) || !fs::is_regular_file(release, ec)) return false;

  auto versao = [&l](const fs::path& arquivo) {
    return l.versaoExecutavel ? l.versaoExecutavel(arquivo) : getVersaoExecutavel(arquivo);
  };
  const std::string versaoAtual = versao(atual);
  const std::string versaoRelease = versao(release);
  logProcesso(l, "Verificando versões. Release: " + versaoRelease + " Atual: " + versaoAtual);
  // Programs built for this system carry no version to read: the version
  // rule cannot swap, only the contents option can. Said once per call.
  if ((versaoAtual.empty() || versaoRelease.empty()) &&
      (versaoIndisponivelDita == nullptr || !std::exchange(*versaoIndisponivelDita, true)))
    logProcesso(l,
                "versão não disponível: a troca por versão não acontece neste sistema; só a opção "
                "AtualizacaoZYN, com conteúdos diferentes, troca o executável");

  // Numbers, not text: as text 1.0.10.0 would rank below 1.0.9.0.
  bool trocar = TApplicationUtil::fVersaoMaior(versaoAtual, versaoRelease, ".");
  // Only the presence of the "AtualizacaoZYN" key counts, not its value; then the MD5 hashes of
  // the two files decide.
  if (!trocar && opcoes && opcoes->find("AtualizacaoZYN") != nullptr)
    trocar = HashMD5File(atual) != HashMD5File(release);
  if (!trocar) return false;

  logProcesso(l, "(1)Versão diferente, efetuando troca do executável");
  // Runs before any file changes; for the manager it stops the service and waits for its
  // processes.
  if (antes) antes();
  const fs::path old = nomeArquivoOld(atual);
  logProcesso(l, "(2)Arquivo OLD: " + entreAspas(old.string()));
  // Also false when no OLD file existed; the result is only logged.
  const bool excluiu = fs::remove(old, ec);
  logProcesso(l, "(3)Exclusão do arquivo OLD: " + entreAspas(textoBool(excluiu)));
  fs::rename(atual, old, ec);
  const bool renomeou = !ec;
  logProcesso(l, "(4)Renomeando arquivo (" + entreAspas(atual.string()) + " para " +
                     entreAspas(old.string()) + "): " + entreAspas(textoBool(renomeou)));
  // The original was not moved, so no copy is made; the call still answers true.
  if (!renomeou) return true;

  bool copiou = true;
  std::string erro;
  try {
    // An injected copy wins; any exception from either copy counts as a failed copy.
    if (l.copiaArquivo)
      l.copiaArquivo(release, atual);
    else
      copiaArquivoSubstituindo(release, atual);
  } catch (const std::exception& e) {
    copiou = false;
    erro = e.what();
  }
  logProcesso(l, "(4)Copiando arquivo (" + entreAspas(release.string()) + " para " +
                     entreAspas(atual.string()) + "): " + entreAspas(textoBool(copiou)));
  // The OLD file is renamed back so the program's path still holds an executable; the rename's
  // result is logged.
  if (!copiou) {
    // The manager must keep an executable: the old one goes back.
    fs::rename(old, atual, ec);
    logProcesso(l,
                "(5)Cópia falhou (" + erro + "); arquivo anterior restaurado: " + entreAspas(textoBool(!ec)));
    return true;
  }
  // Runs only after a successful copy.
  if (depois) depois();
  return true;
}

void CoordenacaoAtualizacao::antesTrocaGerenciador(const Ligacoes& l) {
  // The restart lock's tries and sleeps use the connected sleeper, and its refusal goes to the
  // server log.
  TControleReinicioServidor controle(travas(l), sleeper(l), l.tentativasTravaReinicio,
                                     [this](std::string_view m) { logServidor(m); });
  if (auto trava = controle.lock()) {
    // Kept until the process ends, as the manager expects of a server that
    // replaced it.
    std::lock_guard lock(lock_);
    // The lock is stored in travasReinicio_, so it stays held after this call;
    // travasReinicioMantidas counts these locks.
    travasReinicio_.push_back(std::move(*trava));
  }
  // Checked after the restart lock is taken, so that lock stays held even when this raises.
  if (l.servicos == nullptr) throw Exception("O gerenciador de serviços não foi ligado.");
  platform::TServiceHelperZYN servicos(*l.servicos, clock(l), sleeper(l));
  depurador("TZYNMetodos.UpdateZYN_Atualizar_ComOpcoes - Parando serviço do GerenciadorZYNServico...");
  servicos.ServiceStop("", kServicoGerenciador);
  // A 100 ms pause before the first check of the manager's process.
  sleeper(l).sleepFor(kPasso);
  // The manager's processes are waited for, never killed: they run outside
  // the installation's server folder, which the process layer may not end.
  const auto limite = clock(l).steadyNow() + l.esperaParadaGerenciador;
  // Polls every kPasso until the manager's program no longer runs or the bound passes. With a 5000
  // ms bound, that is about 50 rounds before the log line and moving on.
  while (platform::ProcessoAtivo(l.executavelGerenciador)) {
    if (clock(l).steadyNow() >= limite) {
      logProcesso(l,
                  "Processo " + l.executavelGerenciador + " ainda ativo após a parada do serviço; seguindo");
      break;
    }
    depurador("TZYNMetodos.UpdateZYN_Atualizar_ComOpcoes - Fechando exe do GerenciadorZYNServico...");
    sleeper(l).sleepFor(kPasso);
  }
}

bool CoordenacaoAtualizacao::getUpdateZYN_Atualizar_ComOpcoes(std::string_view prOpcoes) {
  const Ligacoes l = copia();
  // Text that does not parse, or parses to something other than an object, counts as no options,
  // leaving only the version rule.
  std::optional<zyn::JsonValue> opcoes = TJSONHelper_ZYN::tryParseJSONValue(prOpcoes);
  if (opcoes && !opcoes->isObject()) opcoes.reset();

  const fs::path pasta = l.pastaAtualizacao;
  // Releases come from "<update>/Release/Update/", under the same file names as the installed
  // programs.
  const fs::path release = pasta / "Release" / "Update";
  // Shared by both swaps, so "versão não disponível" is logged at most once per call.
  bool versaoIndisponivelDita = false;
  // The manager swap alone stops the service first; the updater is swapped without hooks. The
  // answer is true when either swap began.
  bool resultado =
      internalTrocaExecutavel([this, &l] { antesTrocaGerenciador(l); }, {}, pasta / l.executavelGerenciador,
                              release / l.executavelGerenciador, opcoes, &versaoIndisponivelDita);
  if (internalTrocaExecutavel({}, {}, pasta / kExecutavelUpdate, release / kExecutavelUpdate, opcoes,
                              &versaoIndisponivelDita))
    resultado = true;

  // The start loop runs whether or not anything was swapped; a manager already running ends it at
  // once.
  if (l.servicos == nullptr) throw Exception("O gerenciador de serviços não foi ligado.");
  platform::TServiceHelperZYN servicos(*l.servicos, clock(l), sleeper(l));
  const auto limite = clock(l).steadyNow() + l.esperaInicioGerenciador;
  while (servicos.ServiceGetStatus("", kServicoGerenciador) != platform::ServiceState::Running) {
    if (clock(l).steadyNow() >= limite) {
      logProcesso(l, "Serviço " + std::string(kServicoGerenciador) + " não chegou a rodar no prazo");
      break;
    }
    // Asks for a start with the argument "UPDATE " every kPasso until the service reports Running
    // or esperaInicioGerenciador passes.
    servicos.ServiceStart("", kServicoGerenciador, std::vector<std::string>{"UPDATE "}, false);
    sleeper(l).sleepFor(kPasso);
  }
  sleeper(l).sleepFor(kPasso);
  return resultado;
}

// Reads the service state once, without waiting.
bool CoordenacaoAtualizacao::getGerenciadorZYNRodando() {
  const Ligacoes l = copia();
  if (l.servicos == nullptr) throw Exception("O gerenciador de serviços não foi ligado.");
  platform::TServiceHelperZYN servicos(*l.servicos, clock(l), sleeper(l));
  return servicos.ServiceGetStatus("", kServicoGerenciador) == platform::ServiceState::Running;
}

// Counts the restart locks held until the process ends.
size_t CoordenacaoAtualizacao::travasReinicioMantidas() const {
  std::lock_guard lock(lock_);
  return travasReinicio_.size();
}

// ------------------------------------------------------------- restart notice

bool CoordenacaoAtualizacao::NotificadoReinicio() {
  // Checks the lock name itself, so a notice given by any process counts.
  return travas(copia()).exists(ThreadRegistry::kTravaNotificarReinicio);
}

// Writes the current timestamp, as text, into two TPARAMETRO rows, creating them when missing. An
// error is logged, not raised; a failure on the first row skips the second.
void CoordenacaoAtualizacao::gravaParametrosReinicio() {
  try {
    auto conexao = globais_.deps().connectDb.criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN query(conexao.get());
    for (const char* nome : {"'REINICIOQUELT'", "'REINICIOVENDRIXDIRECT'"}) {
      query.setSQL(std::string("UPDATE OR INSERT INTO TPARAMETRO (BDPARAM, BDVALORSTR) values (") + nome +
                   ",CAST(localtimestamp as varchar(256))) matching (bdparam)");
      query.ExecSQL();
    }
  } catch (const std::exception& e) {
    logServidor(std::string("TZYNMetodos.notificarReinicio: ") + e.what());
  }
}

void CoordenacaoAtualizacao::notificarReinicio() {
  const Ligacoes l = copia();
  // A notice already given, here or elsewhere, skips the lock and the database write, but threads
  // and workers are still stopped below.
  const bool anunciado = travas(l).exists(ThreadRegistry::kTravaNotificarReinicio);
  logServidor("TZYNMetodos.notificarReinicio: NotificadoReinicio(" + textoBool(anunciado) + ")");
  if (!anunciado) {
    logServidor("TZYNMetodos.notificarReinicio: notificando reinício");
    // When the take fails, no hold or time is stored, so verificaReinicioExpirado will not act;
    // the database rows are still written.
    if (auto trava = travas(l).acquire(ThreadRegistry::kTravaNotificarReinicio)) {
      std::lock_guard lock(lock_);
      FMutexVerificandoReinicio_ = std::move(trava);
      FHoraMutexVerificandoReincio_ = clock(l).now();
    }
    gravaParametrosReinicio();
  }
  // Threads are stopped and awaited before the wait for worker processes.
  if (l.threads) {
    l.threads->pararThreads();
    l.threads->aguardarThreads({});
  }
  // Waits up to kEsperaWorkers, 1800 s or 30 minutes, polling every kPasso for the worker count to
  // reach zero.
  const auto inicio = clock(l).steadyNow();
  while (platform::ContaProcessos(l.executavelWorker) > 0) {
    if (clock(l).steadyNow() - inicio >= kEsperaWorkers) break;
    sleeper(l).sleepFor(kPasso);
  }
  // Workers still running after the wait are ended by program name, only when a process registry
  // is connected.
  if (l.processos)
    platform::TWindowsFunctions_ZYN(*l.processos, sleeper(l))
        .fechaTodasOcorrenciasProcesso(l.executavelWorker);
}

// Acts only on a notice this process made and only after a full hour: taken at 10:00, a tick at
// 10:59 returns, and one at 11:00 releases it.
void CoordenacaoAtualizacao::verificaReinicioExpirado() {
  const Ligacoes l = copia();
  {
    std::lock_guard lock(lock_);
    if (!FMutexVerificandoReinicio_ || !FHoraMutexVerificandoReincio_) return;
    if (clock(l).now() - *FHoraMutexVerificandoReincio_ < std::chrono::hours(1)) return;
  }
  // The named lock is checked after lock_ is released, keeping lock_ a leaf; a name that no longer
  // exists leaves the hold in place.
  if (l.travas == nullptr || !l.travas->exists(ThreadRegistry::kTravaNotificarReinicio)) return;
  {
    std::lock_guard lock(lock_);
    // Dropping the hold and its time lets the notice go, so a later notificarReinicio can take it
    // again.
    FMutexVerificandoReinicio_.reset();
    FHoraMutexVerificandoReincio_.reset();
  }
  logServidor(kMensagemReinicioExpirado);
}

// ------------------------------------------------------------- migration mark

bool CoordenacaoAtualizacao::controlaMutexMigracaoServidor(bool prCriaMutex) {
  // false drops any hold and answers true. true answers true when this process already holds the
  // mark, false when another process holds it, and otherwise whether the take succeeded.
  const Ligacoes l = copia();
  std::lock_guard lock(lock_);
  if (!prCriaMutex) {
    FMutexMigracao_.reset();
    return true;
  }
  if (FMutexMigracao_) return true;
  // Held by another process: it is theirs, not this server's.
  if (travas(l).exists(kTravaMigracao)) return false;
  FMutexMigracao_ = travas(l).acquire(kTravaMigracao);
  return FMutexMigracao_.has_value();
}

// Answers for the mark held by any process, this one included.
bool CoordenacaoAtualizacao::getEstaEmMigracaoAgora() { return travas(copia()).exists(kTravaMigracao); }

// ------------------------------------------------------------- idle close

LocalDateTime CoordenacaoAtualizacao::getTempoDesdeUltimaConexao(bool prForceClose) {
  // Answers the last access time itself, not a duration. With prForceClose, one hour or more of
  // idleness asks the host to close: last access 09:00 and now 10:05 asks.
  const Ligacoes l = copia();
  if (!l.ultimoAcesso) throw Exception("O último acesso dos provedores não foi ligado.");
  const LocalDateTime ultimo = l.ultimoAcesso();
  if (prForceClose && clock(l).now() - ultimo >= std::chrono::hours(1) && l.pedeEncerramento)
    l.pedeEncerramento();
  return ultimo;
}

// ------------------------------------------------------------- TUPDATE

void CoordenacaoAtualizacao::CheckTUpdate(std::string_view processo) {
  {
    std::lock_guard lock(lock_);
    // "?" means not yet read; any other value, "" included, is answered from the cache without the
    // database.
    if (FTUpdatebdSituacao_ != "?") return;
  }
  SecaoPID secao(globais_.FZYN_Util(), std::string(processo));
  // The query belongs to FZYN_Util and is shared, so it is closed before use and after it, on
  // failure as well.
  TSQLQueryZYN& query = globais_.FZYN_Util().FPIDSQLQuery();
  query.Close();
  query.setSQL(" select BDSITUACAO, BDSITUACAODESDE from TUPDATE ");
  std::string situacao;
  std::optional<LocalDateTime> desde;
  try {
    // A failed read raises and leaves the cache unread ("?"), so the next
    // call reads again; swallowed, it cached an empty situation for good.
    query.openOrRaise();
    // An empty table stores "" with no date, and GetTUPDATEbdSituacaoDesde then answers dataZero.
    if (!query.IsEmpty()) {
      situacao = query.FieldByName("bdSITUACAO").asString().value_or("");
      desde = query.FieldByName("bdSITUACAODESDE").asDateTime();
    }
  } catch (...) {
    query.Close();
    throw;
  }
  query.Close();
  // Stored only after a successful read; two callers that both found "?" may both read the table.
  std::lock_guard lock(lock_);
  FTUpdatebdSituacao_ = situacao;
  FTUpdatebdSituacaoDesde_ = desde;
}

std::string CoordenacaoAtualizacao::GetTUPDATEbdSituacao() {
  CheckTUpdate("TZYNMetodos.GetTUPDATEbdSituacao");
  std::lock_guard lock(lock_);
  return FTUpdatebdSituacao_;
}

LocalDateTime CoordenacaoAtualizacao::GetTUPDATEbdSituacaoDesde() {
  CheckTUpdate("TZYNMetodos.GetTUPDATEbdSituacaoDesde");
  std::lock_guard lock(lock_);
  // With no date stored, answers TDateTime 0 rather than an empty value.
  return FTUpdatebdSituacaoDesde_.value_or(dataZero());
}

// Replaces the cache without reading the table; passing "?" makes the next reader load it again.
void CoordenacaoAtualizacao::setSituacaoUpdate(std::string situacao, std::optional<LocalDateTime> desde) {
  std::lock_guard lock(lock_);
  FTUpdatebdSituacao_ = std::move(situacao);
  FTUpdatebdSituacaoDesde_ = desde;
}

// ------------------------------------------------------------- published

bool TZYNMetodos::getUpdateZYN_Atualizar_ComOpcoes(const std::string& prOpcoes) {
  return globais().atualizacao().getUpdateZYN_Atualizar_ComOpcoes(prOpcoes);
}
// Empty options parse to no object, so only the version rule can swap.
bool TZYNMetodos::getUpdateZYN_Atualizar() { return getUpdateZYN_Atualizar_ComOpcoes(""); }
bool TZYNMetodos::getGerenciadorZYNRodando() { return globais().atualizacao().getGerenciadorZYNRodando(); }
void TZYNMetodos::notificarReinicio() { globais().atualizacao().notificarReinicio(); }
bool TZYNMetodos::controlaMutexMigracaoServidor(bool prCriaMutex) {
  return globais().atualizacao().controlaMutexMigracaoServidor(prCriaMutex);
}
bool TZYNMetodos::getEstaEmMigracaoAgora() { return globais().atualizacao().getEstaEmMigracaoAgora(); }
LocalDateTime TZYNMetodos::getTempoDesdeUltimaConexao(bool prForceClose) {
  return globais().atualizacao().getTempoDesdeUltimaConexao(prForceClose);
}
std::string TZYNMetodos::GetTUPDATEbdSituacao() { return globais().atualizacao().GetTUPDATEbdSituacao(); }
LocalDateTime TZYNMetodos::GetTUPDATEbdSituacaoDesde() {
  return globais().atualizacao().GetTUPDATEbdSituacaoDesde();
}

// Publishes each method under its own name, with the parameter names the remote callers send.
void registrarAtualizacaoGerenciador(rpc::ClassDefinition<TZYNMetodos>& zyn) {
  zyn.method("getUpdateZYN_Atualizar_ComOpcoes", &TZYNMetodos::getUpdateZYN_Atualizar_ComOpcoes, {"prOpcoes"})
      .method("getUpdateZYN_Atualizar", &TZYNMetodos::getUpdateZYN_Atualizar, {})
      .method("getGerenciadorZYNRodando", &TZYNMetodos::getGerenciadorZYNRodando, {})
      .method("notificarReinicio", &TZYNMetodos::notificarReinicio, {})
      .method("controlaMutexMigracaoServidor", &TZYNMetodos::controlaMutexMigracaoServidor, {"prCriaMutex"})
      .method("getEstaEmMigracaoAgora", &TZYNMetodos::getEstaEmMigracaoAgora, {})
      .method("getTempoDesdeUltimaConexao", &TZYNMetodos::getTempoDesdeUltimaConexao, {"prForceClose"})
      .method("GetTUPDATEbdSituacao", &TZYNMetodos::GetTUPDATEbdSituacao, {})
      .method("GetTUPDATEbdSituacaoDesde", &TZYNMetodos::GetTUPDATEbdSituacaoDesde, {});
}

}  // namespace zyn::remote_methods
