/*
 * Runs the server's start-up as a fixed sequence of steps in ServiceStart and holds the objects
 * the running service needs. The steps read settings, clean leftover files, connect the database
 * under the key-allocation section, run checks, load caches, start the remote-method container,
 * and then start the status timer and the worker threads. A failure in any step after the base
 * objects lands in falhaInicio, and the service reports that it did not start. Checks and
 * neighbouring jobs go through VerificacoesPendentes and ServicosVizinhosPendentes, which record
 * each call in the DiarioChamadas journal and return fixed answers.
 */
#include "server_host/service_start.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/config/update_state.h"
#include "common/core/call_stack.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/incident_reports.h"
#include "common/diagnostics/query_log.h"
#include "common/diagnostics/server_exception_handler.h"
#include "common/files/exclusive_access.h"
#include "common/files/file_system.h"
#include "common/files/ini_file.h"
#include "common/files/pasta_sem_links.h"
#include "common/net/web_sql.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/admin/db_maintenance.h"
#include "database/admin/engine_admin.h"
#include "database/connection_factory.h"
#include "database/fb/attachment_cut.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/email/email_servidor.h"
#include "jobs/network_time/hora_rede.h"
#include "jobs/thread_acesso_banco.h"
#include "platform/crash_handler.h"
#include "platform/current_process.h"
#include "platform/event_log.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/service_auxiliar.h"
#include "platform/service_control.h"
#include "platform/system_facts.h"
#include "platform/thread_registry.h"
#include "platform/windows_functions.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/bloqueios_operacao.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/product_names.h"
#include "remote_methods/unit_globals.h"
#include "rpc/registry.h"
#include "rpc/server_classes.h"
#include "rpc/server_container.h"
#include "server_host/composition_root.h"
#include "server_host/connection_binding.h"
#include "server_host/partes_servico.h"
#include "server_host/port_failure.h"
#include "server_host/server_log.h"
#include "server_host/sessions.h"
#include "server_host/status_files.h"
#include "vendor_services/vendor_services.h"

namespace zyn::server_host {

namespace fs = std::filesystem;

// The start-up's abort of a test-restore database.
ZYN_DECLARE_EXCEPTION(EAbort, Exception);

// Deletes files and links whose names end in .TMP, in any case, directly inside the modules
// folder's temp subfolder. It passes each entry's identity to remove. A refused link is reported
// through log, a missing folder (EInOutError) is skipped quietly, and any other exception reaches
// the caller.
void limpaTemporariosModulos(const fs::path& pastaModulos,
                             const std::function<void(const std::string&)>& log) {
  try {
    const auto temp = PastaSemLinks::abre(pastaModulos).subpastaSeExiste("temp");
    if (!temp) return;
    for (const PastaSemLinks::Entrada& e : temp->lista()) {
      // A link goes as a link, never what it leads to.
      const bool arquivoOuLink =
          e.tipo == PastaSemLinks::Tipo::kArquivo || e.tipo == PastaSemLinks::Tipo::kLink;
      // The size() > 4 test skips a name that is only the extension. Example: "a.Tmp" upper-cases
      // its last four characters to ".TMP" and is removed, while ".tmp" alone stays.
      if (arquivoOuLink && e.nome.size() > 4 && upperLatin(e.nome.substr(e.nome.size() - 4)) == ".TMP")
        temp->remove(e.nome, e.identidade);
    }
  } catch (const ELinkRecusado& e) {
    log(e.what());
  } catch (const EInOutError&) {
    // no modules folder yet: nothing to clean
  }
}

// ---------------------------------------------------------------------------
// The call journal

DiarioChamadas::DiarioChamadas(TGravaLogArquivoTXT& log, fs::path arquivo)
    : log_(log), arquivo_(std::move(arquivo)) {}

// Numbers each call under mutex_, and when a journal file is set, appends "<number> <call>" to it.
// The call is then copied into the text log with the "Chamada pendente: " prefix when pendente is
// true.
void DiarioChamadas::registra(std::string_view chamada, bool pendente) {
  int numero;
  {
    std::lock_guard lock(mutex_);
    numero = ++sequencia_;
    if (!arquivo_.empty()) {
      const std::string linha = fmt::format("{} {}\n", numero, chamada);
      // The file is opened and closed for each line and is created with owner-only permissions
      // 0600. If the open fails, only the file line is lost; the number and the text log entry
      // still go ahead.
      const int fd = ::open(arquivo_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, linha.data(), linha.size());
        ::close(fd);
      }
    }
  }
  try {
    // The text log is written after the journal lock is released. A slow log therefore never holds
    // up other callers' numbering.
    log_.setLog(pendente ? "Chamada pendente: " + std::string(chamada) : std::string(chamada), true, true,
                true);
  } catch (...) {
    // the journal never stops the caller
  }
}

// ---------------------------------------------------------------------------
// Stand-ins of the subsystems not written yet

// Stands for the timer-process runner: a registered thread that holds the
// processes it is given and ends when asked.
class ThreadProcessosTimersPendente final : public platform::WorkerThread {
 public:
  explicit ThreadProcessosTimersPendente(DiarioChamadas& diario) : diario_(diario) {}
  // Journals the release, so the journal shows when the registry or the owner let go of the last
  // reference.
  ~ThreadProcessosTimersPendente() override { diario_.registra("TThreadProcessosTimers liberada", false); }
  std::string className() const override { return "TThreadProcessosTimers"; }

 protected:
  // Parks the thread until a stop is requested. The predicate is never true, so wait returns only
  // through the stop token, and then the end is journalled.
  void execute(std::stop_token stop) override {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    diario_.registra("TThreadProcessosTimers terminou", false);
  }

 private:
  DiarioChamadas& diario_;
};

// The jobs' stand-ins as the method unit reaches them: no console worker
// and no push process starts, and the finance requests go nowhere, each as
// the methods answer without the jobs.
class TarefasPendentes final : public remote_methods::ConsoleWorkerStarter,
                               public remote_methods::PushStarter,
                               public remote_methods::PedidosTarefasFinanceiro {
 public:
  explicit TarefasPendentes(DiarioChamadas& diario) : diario_(diario) {}
  // Starts no console worker and always answers 0.
  int32_t IniciarComParametros(int32_t, const JsonValue&, std::string_view) override { return 0; }
  // The mailbox row is written already: the process log says so.
  void IniciarProcessoPush(int32_t prCodigoProcesso, const std::string&) override {
    // Only records that the push process code has no starter. The process row itself is left as it
    // was written.
    diario_.registra("Processo do Push " + std::to_string(prCodigoProcesso) +
                         " gravado, mas nenhum iniciador de processos do Push está registrado.",
                     false);
  }
  void ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso() override {}
  void ExecuteThreadRecebimentoAutomatico() override {}
  void InicarCobrarSobre(const std::string&, const std::string&, int32_t, int32_t, int32_t) override {}

 private:
  DiarioChamadas& diario_;
};

ServicosVizinhosPendentes::ServicosVizinhosPendentes(DiarioChamadas& diario)
    : diario_(diario), tarefas_(std::make_shared<TarefasPendentes>(diario)) {}

ServicosVizinhosPendentes::~ServicosVizinhosPendentes() = default;

// The three job interfaces all point at the one TarefasPendentes held by tarefas_. The hooks stay
// valid only while this object lives.
GanchosTarefas ServicosVizinhosPendentes::ganchosTarefas() {
  GanchosTarefas ganchos;
  ganchos.workers = tarefas_.get();
  ganchos.push = tarefas_.get();
  ganchos.pedidosFinanceiro = tarefas_.get();
  // Neither vendor thread runs.
  ganchos.threadVendrix = [] { return std::shared_ptr<remote_methods::TThreadVendrixConsulta>(); };
  ganchos.threadVeltra = [] { return std::shared_ptr<remote_methods::TThreadVeltraEnvio>(); };
  return ganchos;
}

void ServicosVizinhosPendentes::CarregarOqueJaTem() { diario_.registra("wpWallpaperZYN.CarregarOqueJaTem"); }
void ServicosVizinhosPendentes::registraModulosProvedores(rpc::ClassRegistry&, BindingSessoes&) {
  diario_.registra("registro dos módulos provedores");
}
void ServicosVizinhosPendentes::CarregarCacheTabelas(TSQLConnectionZYN&) {
  diario_.registra("CarregarCacheTabelas");
}
void ServicosVizinhosPendentes::pCarregarTabelasTemporarias() {
  diario_.registra("pCarregarTabelasTemporarias");
}
void ServicosVizinhosPendentes::DetoursWEBInicia(int32_t codigo, const std::string& versao, const TProxy&) {
  diario_.registra(fmt::format("DetoursWEBInicia_SoPersonalizacaoEVersao({}, {})", codigo, versao));
}
bool ServicosVizinhosPendentes::iniciarServiceSignZYN() {
  diario_.registra("TServiceSignZYNAux.iniciarServiceSignZYN");
  // Returning false reports that the signing service did not start, and passosFinais then logs its
  // warning.
  return false;
}
void ServicosVizinhosPendentes::pararServiceSignZYN() {
  diario_.registra("TServiceSignZYNAux.pararServiceSignZYN");
}

// The runner is registered before it starts, so the registry knows the thread for its whole run.
// timers_ keeps a handle for terminaProcessosTimers.
void ServicosVizinhosPendentes::iniciaProcessosTimers(ThreadRegistry& threads) {
  auto runner = std::make_shared<ThreadProcessosTimersPendente>(diario_);
  threads.adicionarThread(runner);
  runner->start();
  timers_ = runner;
  diario_.registra("TThreadProcessosTimers.addProcesso(TProcessoExclusaoEmpresas)");
  diario_.registra("TThreadProcessosTimers.addProcesso(TProcessoTimerMigracaoCertificado)");
}

void ServicosVizinhosPendentes::terminaProcessosTimers() {
  diario_.registra("TThreadProcessosTimers.Terminate");
  // A second call finds timers_ empty and only journals.
  if (timers_) timers_->terminate();
  timers_.reset();  // the registry keeps the thread until the stop frees it
}

void ServicosVizinhosPendentes::iniciaMonitorProcessosFilhos(platform::ProcessRegistry&) {
  diario_.registra("TThreadMonitoraProcessosFilhos.Start");
}

void ServicosVizinhosPendentes::iniciaCarregaTabelasTemporarias(
    remote_methods::TServidorMetodosGlobais& globais) {
  diario_.registra("TThreadCarregaTabelasTemporarias.Start");
  // Clears the loading flag at once, so the status snapshot never reports that temporary tables
  // are loading.
  globais.carga().FLoadingTempTables() = false;
}

void ServicosVizinhosPendentes::IniciarProcessosPendentes() {
  diario_.registra("TThreadProcessoPush.IniciarProcessosPendentes");
}
void ServicosVizinhosPendentes::terminaThreadsPortalEBridge() {
  diario_.registra("FinalizarApplication: TThreadVeltra e TThreadBridgeZYN");
}

void VerificacoesPendentes::tryTrocaVersaoGerenciadorIncorreto() {
  diario_.registra("tryTrocaVersaoGerenciadorIncorreto");
}
bool VerificacoesPendentes::versaoFirebirdAceita(const std::string& versao) {
  diario_.registra("teste da versão do Firebird " + versao);
  // Accepts any engine version; the version only appears in the journal.
  return true;
}
bool VerificacoesPendentes::bancoIncorreto(TSQLQueryZYN&) {
  diario_.registra("teste das quantidades do esquema");
  // Reports the schema as correct, so verificacoesBanco goes on to the next check.
  return false;
}
void VerificacoesPendentes::GravaAlertaIdxInativosSeNecessario(TSQLQueryZYN&) {
  diario_.registra("GravaAlertaIdxInativosSeNecessario");
}
bool VerificacoesPendentes::TryAtivaTriggersConsistemDados(TSQLQueryZYN&) {
  diario_.registra("TryAtivaTriggersConsistemDados");
  // Reports success, so the trigger failure branch is never taken.
  return true;
}
void VerificacoesPendentes::iniciaThreadTemporariosENavZYN(const TProxy&) {
  diario_.registra("TThreadTemporariosENavZYN.Start");
}
void VerificacoesPendentes::reconciliaCriptografia(TSQLConnectionZYN&) {
  diario_.registra("reconciliação da criptografia do banco");
}
void VerificacoesPendentes::CriptografaPFXs(TSQLQueryZYN&) { diario_.registra("CriptografaPFXs"); }
void VerificacoesPendentes::LimpaLogeSocial() { diario_.registra("LimpaLogeSocial"); }

// ---------------------------------------------------------------------------
// Adapters of the service's objects

namespace {

// Passes the container's parameter reads straight to the server configuration with the caller's
// defaults. It keeps no copy, so later changes to the configuration are seen.
class ParametrosServidor final : public rpc::ParameterSource {
 public:
  explicit ParametrosServidor(ServerConfig& config) : config_(config) {}
  int readInteger(std::string_view section, std::string_view key, int defaultValue) const override {
    return config_.readInteger(section, key, defaultValue);
  }
  bool readBool(std::string_view section, std::string_view key, bool defaultValue) const override {
    return config_.readBool(section, key, defaultValue);
  }
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const override {
    return config_.readString(section, key, defaultValue);
  }

 private:
  ServerConfig& config_;
};

std::string textoExcecao(const std::exception& e) { return e.what(); }

// Builds the log text as the exception's class name, " - ", and then what().
std::string classeEMensagem(const std::exception& e) { return exceptionClassName(e) + " - " + e.what(); }

// Opens a check query on the connection; a failed open raises, since the
// start cannot go on without the answer.
void abre(TSQLQueryZYN& query, std::string_view sql) {
  // Closing first lets the same query serve several checks in a row. An Open that leaves the query
  // inactive raises with the statement text.
  query.Close();
  query.setSQL(sql);
  query.Open();
  if (!query.Active()) throw Exception("Falha ao executar: " + std::string(sql));
}

}  // namespace

// What the status file reads, from the collaborators the service hands it.
class ServicoStatusSources final : public StatusSources {
 public:
  // Reads each status value from its owner at the moment of the call. The container pointer may be
  // null, and then the default port is reported.
  ServicoStatusSources(TControlaConexoesBanco& registro, const rpc::TServerContainerZYN* container,
                       TUtilitarioServidorZYN_ServidorInterface_Update& fabrica, ModulosDasSessoes& modulos,
                       remote_methods::EstadoCarga& carga)
      : registro_(registro), container_(container), fabrica_(fabrica), modulos_(modulos), carga_(carga) {}
  // Both calls use the name "TimerTimer", so the take and the release match in the registry.
  bool tryTravaControleAcessoBanco() override { return registro_.tryTravaControleAcessoBanco("TimerTimer"); }
  void destravaControleAcessoBanco() override { registro_.destravaControleAcessoBanco("TimerTimer"); }
  int totalSlots() override { return static_cast<int>(registro_.ListConns().size()); }
  int getPorta() override {
    return container_ ? container_->getPorta() : rpc::TServerContainerZYN::kDefaultPort;
  }
  int getPortaGerenciador() override { return fabrica_.getPortaGerenciador(); }
  // Each counter calls contadoresProvedores() again instead of keeping a copy.
  int64_t providersAtuais() override { return modulos_.contadoresProvedores().providersAtuais; }
  int64_t providersPico() override { return modulos_.contadoresProvedores().providersPico; }
  int64_t providersCriados() override { return modulos_.contadoresProvedores().providersCriados; }
  int64_t asyncAtuais() override { return modulos_.contadoresProvedores().asyncAtuais; }
  int64_t asyncPico() override { return modulos_.contadoresProvedores().asyncPico; }
  int64_t asyncCancelados() override { return modulos_.contadoresProvedores().asyncCancelados; }
  bool carregandoTabelasTemporarias() override { return carga_.FLoadingTempTables().load(); }

 private:
  TControlaConexoesBanco& registro_;
  const rpc::TServerContainerZYN* container_;
  TUtilitarioServidorZYN_ServidorInterface_Update& fabrica_;
  ModulosDasSessoes& modulos_;
  remote_methods::EstadoCarga& carga_;
};

// ---------------------------------------------------------------------------
// The service

TServidorZYNServico::TServidorZYNServico(OpcoesServico opcoes,
                                         std::unique_ptr<VerificacoesInicio> verificacoes,
                                         std::unique_ptr<ServicosVizinhos> vizinhos)
    : opcoes_(std::move(opcoes)), verificacoes_(std::move(verificacoes)), vizinhos_(std::move(vizinhos)) {
  // Without a given exit function, the process ends at once with _exit, so encerrar always has
  // something to call.
  if (!opcoes_.encerrarProcesso) opcoes_.encerrarProcesso = [](int codigo) { ::_exit(codigo); };
}

TServidorZYNServico::~TServidorZYNServico() = default;

void TServidorZYNServico::setFabricas(FabricaVerificacoes verificacoes, FabricaVizinhos vizinhos) {
  fabricaVerificacoes_ = std::move(verificacoes);
  fabricaVizinhos_ = std::move(vizinhos);
}

void TServidorZYNServico::setRegistrosBibliotecas(std::vector<RegistroBiblioteca> registros) {
  registrosBibliotecas_ = std::move(registros);
}

TGravaLogArquivoTXT& TServidorZYNServico::textLog() { return *textLog_; }

void TServidorZYNServico::MeuLogMessage(std::string_view mensagem, int tipo) {
  // Every message goes to stderr first, even before the message log exists. The copy to the
  // message log is attempted only once messageLogAberto_ is set and the log exists.
  std::cerr << "ServidorZYN64: " << mensagem << std::endl;
  if (!messageLogAberto_ || !messageLog_) return;
  try {
    messageLog_->MeuLogMessage(mensagem, tipo);
  } catch (...) {
    // a message that cannot be written never stops the start
  }
}

void TServidorZYNServico::notificar(std::string_view texto) {
  if (opcoes_.notificar) opcoes_.notificar(texto);
}

void TServidorZYNServico::estenderPrazo(std::chrono::seconds prazo) {
  // The manager's extend notice is in microseconds. Example: 120 s is sent as
  // EXTEND_TIMEOUT_USEC=120000000.
  notificar(fmt::format("EXTEND_TIMEOUT_USEC={}", std::chrono::microseconds(prazo).count()));
}

// Flushes the C++ standard streams, all C stdio streams (fflush(nullptr)) and then the text log,
// if it exists, ahead of exits that skip destructors.
void TServidorZYNServico::flushLogs() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (textLog_) textLog_->finalizar();
}

EnderecosWeb EnderecosWeb::ler(ServerConfig& config) {
  EnderecosWeb e;
  // Values are trimmed. An empty CA_FILE leaves caFile as an empty path.
  e.autenticacao = trim(config.read(settings::kWebAuthAddress));
  e.downloads = trim(config.read(settings::kWebDownloadsAddress));
  const std::string ca(trim(config.read(settings::kCaFile)));
  if (!ca.empty()) e.caFile = ca;
  return e;
}

void TServidorZYNServico::encerrar(int codigo) {
  // Logs are flushed before the exit function runs, because that function does not return to let
  // them be flushed later.
  flushLogs();
  opcoes_.encerrarProcesso(codigo);
  ::_exit(codigo);  // encerrarProcesso never returns; this keeps the promise
}

// Step 8. Read with a plain INI reader before anything touches the database.
void TServidorZYNServico::portaoManutencao() {
  const fs::path arquivo = layout_->modulesDir() / "update.unx";
  // Only update.unx in the modules folder, with [UPDATE] IniciouPontoCriticoManutencao equal to 1,
  // stops the start. A missing file or any other value lets the start go on.
  if (!fs::exists(arquivo)) return;
  if (IniFile::load(arquivo).readInteger("UPDATE", "IniciouPontoCriticoManutencao", 0) != 1) return;
  MeuLogMessage(kMensagemBackupManutencao, MessageLog::kInformacao);
  // Exits with the maintenance code after the message, before anything opens the database.
  encerrar(kSaidaBackupManutencao);
}

// Steps 5 to 8.
void TServidorZYNServico::passosIniciais() {
  // Each diagnostic file left by an earlier run is removed, and failures to remove are ignored.
  for (const char* nome : {"excs.zyn", "logcs.zyn", "debug.zyn", "importacaodebug.zyn", "debug1.zyn",
                           "infos.xml", "debugTalvo.txt", "ativalog.ini"})
    removeQuietly(layout_->file(nome));

  // An older bridge host file names a host that no longer serves.
  std::error_code ec;
  const fs::path bridge = layout_->file("BridgeZYN.ini");
  // A time that cannot be read, for example because the file is missing, sets ec and leaves
  // nothing to do.
  const auto escrita = fs::last_write_time(bridge, ec);
  if (!ec) {
    const auto instante = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(escrita));
    // The file time is converted to system time and then to local time, then compared with a fixed
    // cutoff. Only files written before the cutoff are removed.
    if (toLocal(instante) < makeDateTime(2025, 4, 24)) removeQuietly(bridge);
  }

  // The TLS libraries are the system's: nothing to add to PATH here.
  portaoManutencao();
}

// Step 9.
void TServidorZYNServico::pastasTemporariasFirebird() {
  // Compares the engine's temp parameter with the expected folder, ignoring case. firebird.conf is
  // rewritten only when they differ and a conf file is known, and then both TempTableDirectory and
  // TempDirectories are set to that folder.
  const std::string parametro = firebird_->GetParamDirTemp();
  const std::string atual = firebird_->getConfigFirebirdConf(parametro);
  const std::string pasta = firebird_->getDirectoryTempFirebird();
  if (upperLatin(atual) != upperLatin(pasta) && !firebird_->arquivoFirebirdConf().empty()) {
    firebird_->setConfigsFirebirdConf({"TempTableDirectory", "TempDirectories"}, {pasta, pasta},
                                      {"TempTableDirectory=" + pasta, "TempDirectories=" + pasta},
                                      [this](const std::string& l) { MeuLogMessage(l); });
  }
  // The folder is created even when the conf was already right. create_directories raises on
  // failure, which fails the start.
  if (!pasta.empty()) fs::create_directories(pasta);
}

// Steps 10 to 17.
void TServidorZYNServico::limpezasIniciais() {
  verificacoes_->tryTrocaVersaoGerenciadorIncorreto();

  // One save for the 35 switches.
  IniFile ini = config_->internalCreateMemIniFile(config_->sARQUIVO_INI());
  // Each implemented job gets the default switch in the in-memory copy, and the whole set is
  // written back in one update.
  for (std::string_view job : jobs::C_PROCESSOS_IMPLEMENTADOS)
    ini.writeInteger(settings::kServThreads.section, job, settings::kServThreads.defaultValue);
  config_->internalUpdateMemIniFile(ini);

  // The job program the supervisor starts: the same setting names it here.
  platform::TWindowsFunctions_ZYN(*processos_, sleeper_)
      .fechaTodasOcorrenciasProcesso(config_->read(settings::kExecutavelTarefas));

  // Leftover module temp files go before the server takes any new work.
  limpaTemporariosModulos(layout_->modulesDir(), [this](const std::string& l) { MeuLogMessage(l); });
  std::error_code ec;
  // The error goes into ec, so a missing configThreads folder is no failure.
  fs::remove_all(layout_->file("configThreads"), ec);

  if (fs::exists(paths_->rapidaZynFile(), ec)) {
    try {
      IniFile rapida = IniFile::load(paths_->rapidaZynFile());
      // Writes debug back with its own value, false when absent, so the key is present in the file
      // afterwards.
      rapida.writeBool("ServidorZYN", "debug", rapida.readBool("ServidorZYN", "debug", false));
      rapida.save();
    } catch (const std::exception&) {
      // a development switch file that cannot be written changes nothing
    }
  }

  // FINICIO is the start time that the status snapshot receives in passosFinais.
  FINICIO = clock_.now();

  // A write probe in the base folder. A failure only logs that write permission is missing, and
  // the start goes on.
  const fs::path teste = layout_->file("writetest.tmp");
  try {
    fs::remove(teste);
    std::ofstream out(teste, std::ios::binary | std::ios::trunc);
    if (!out) throw EInOutError("Não foi possível criar o arquivo " + teste.string());
  } catch (const std::exception& e) {
    MeuLogMessage("A pasta '" + layout_->baseDir().string() +
                  "/' está sem permissão de gravação: " + e.what());
  }
}

// Step 18.
void TServidorZYNServico::criaDatasets() {
  // The live-session dataset is kept in cdsactive.xml in the base folder. activeUserRows_ is a
  // view over it, so it must be created after it.
  liveSessions_ = std::make_unique<LiveSessions>(layout_->file("cdsactive.xml"));
  activeUserRows_ = std::make_unique<ActiveUserRows>(*liveSessions_);
}

// Steps 19 to 23, and the first hold of the key-allocation section.
void TServidorZYNServico::conectaBanco() {
  firebird_->setFLogProc([this](const std::string& l) { MeuLogMessage(l); });
  std::string pausaForaDosLimites;
  // A value outside its bounds comes back as a message through the second argument and is logged.
  // The value read is still used.
  fb::setReattachPause(
      std::chrono::milliseconds(config_->read(settings::kPausaReaberturaBancoMs, &pausaForaDosLimites)));
  if (!pausaForaDosLimites.empty()) MeuLogMessage(pausaForaDosLimites);
  std::string esperaForaDosLimites;
  fb::setAttachTimeout(
      std::chrono::seconds(config_->read(settings::kEsperaConexaoBancoSegundos, &esperaForaDosLimites)));
  if (!esperaForaDosLimites.empty()) MeuLogMessage(esperaForaDosLimites);
  // Asks the manager for 120 more seconds before connecting, since the attach may wait up to the
  // configured timeout.
  estenderPrazo(std::chrono::seconds(120));
  try {
    // Creates the section, holds it while the connection opens, binds the
    // query and creates the import locks; the start holds it again at once,
    // before any thread that could use it exists.
    globais_->iniciarServico();
    // Takes the key-allocation section again and keeps it in secaoInicio_ until passosFinais or
    // falhaInicio releases it.
    secaoInicio_ = std::unique_lock(*globais_->secao().FPIDMutex());
    // A database path that contains _TESTERESTORE, in any case, aborts the start with EAbort.
    if (upperLatin(globais_->secao()._FPIDConnection()->Params().database).find("_TESTERESTORE") !=
        std::string::npos) {
      MeuLogMessage(kMensagemTesteRestore);
      throw EAbort("Operation aborted");
    }
  } catch (const std::exception& e) {
    // Every failure here, including the abort, is logged with the connection message and rethrown,
    // so ServiceStart ends in falhaInicio.
    MeuLogMessage(std::string(kMensagemConexao) + classeEMensagem(e));
    throw;
  }
}

// Steps 24 to 29, under the nested hold.
void TServidorZYNServico::verificacoesBanco() {
  TSQLConnectionZYN& conexao = *globais_->secao()._FPIDConnection();
  // The query goes before the section is left.
  std::lock_guard secao(*globais_->secao().FPIDMutex());
  auto query = std::make_unique<TSQLQueryZYN>(&conexao);

  try {
    abre(*query, "select RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') as VERSAO_FIREBIRD from rdb$database");
    const std::string versao = query->FieldByName("VERSAO_FIREBIRD").asString().value_or("");
    query->Close();
    if (messageLog_) {
      try {
        messageLog_->MeuLogMessage("Inicializando em " + br::formatDateTime(clock_.now()), MessageLog::kErro,
                                   0, 0, true, true);
      } catch (...) {
      }
    }
    // A rejected engine version goes to FinalizarApplication before any schema check runs.
    if (!verificacoes_->versaoFirebirdAceita(versao)) FinalizarApplication();

    if (verificacoes_->bancoIncorreto(*query)) {
      MeuLogMessage(kMensagemBancoIncorreto);
      FinalizarApplication();
    }
    verificacoes_->GravaAlertaIdxInativosSeNecessario(*query);

    if (!verificacoes_->TryAtivaTriggersConsistemDados(*query)) {
      MeuLogMessage(kMensagemTriggers);
      FinalizarApplication();
    }

    // The parameter reset, the proxy row and the NAVZYN start share their own try. A failure there
    // is only logged, and the remaining checks go on.
    try {
      query->Close();
      query->setSQL("update or insert into TPARAMETRO(bdPARAM, bdVALORINT) values ('BALANCETES_RODANDO',0)");
      query->ExecSQL();
      abre(*query, "select * from TPROXY");
      const auto linha = jobs::linhaTProxy(*query);
      query->Close();
      // When TPROXY has no row, fromDataSet receives null.
      proxy_.fromDataSet(linha ? &*linha : nullptr);
      verificacoes_->iniciaThreadTemporariosENavZYN(proxy_);
    } catch (const std::exception& e) {
      MeuLogMessage("NAVZYN erro: " + textoExcecao(e));
    }

    try {
      // Failures are ignored, so a database that is not in backup state does not stop the start.
      conexao.ExecuteDirect("alter database end backup");
    } catch (const std::exception&) {
      // no backup state to end
    }
    try {
      verificacoes_->reconciliaCriptografia(conexao);
    } catch (const std::exception&) {
      // the encryption stays as it is; the next start tries again
    }
  } catch (const std::exception& e) {
    // A failure of the version query or of any check that raises is logged under the version
    // message and goes to FinalizarApplication.
    MeuLogMessage("Ocorreu uma exceção ao retornar a versão do Firebird: " + textoExcecao(e));
    FinalizarApplication();
  }
}

// Steps 30 to 46.
void TServidorZYNServico::passosAposVerificacoes() {
  TSQLConnectionZYN& conexao = *globais_->secao()._FPIDConnection();
  // Resource strings are loaded through a factory call, so the loader gets its own database
  // connection instead of the section's.
  nomeSistema_->loadResStr([this] { return fabrica_->criaeRetornaSQLConnectionBanco(); });
  // Steps 31 and 32 tune Windows and its service manager: the unit file
  // carries the restart policy here.

  try {
    // Failures of this load are ignored.
    vizinhos_->CarregarOqueJaTem();
  } catch (const std::exception&) {
  }

  TSQLQueryZYN query(&conexao);
  abre(query, "Select * from tpersonalizacao");
  // An empty personalization table gives code 0 and an empty name. A null field also falls back to
  // 0 or an empty name.
  const int32_t codigo =
      query.IsEmpty() ? 0 : static_cast<int32_t>(query.FieldByName("BDCODIGO").asInt64().value_or(0));
  const std::string nome =
      query.IsEmpty() ? "" : query.FieldByName("BDPERSONALIZACAO").asString().value_or("");
  query.Close();

  // The exception handler is given the system name, personalization and database version before it
  // is installed. The same values identify the monitoring records.
  auto tratador = std::make_unique<TTratadorExcecoesServidor>(
      *hook_, layout_->modulesDir() / "mon", IncidentEnvironment{clock_, *facts_, *acessoExclusivo_},
      paths_->rapidaZynFile());
  tratador->FSistema = "NIVRA_SERVIDOR.EXE";
  tratador->FPersonalizacao = codigo;
  tratador->FPersonalizacaoNome = nome;
  TSQLQueryZYN versaoQuery(&conexao);
  abre(versaoQuery, "Select * from tversaofdb");
  tratador->FVersao =
      versaoQuery.IsEmpty() ? "" : versaoQuery.FieldByName("BDVERSAO").asString().value_or("");
  versaoQuery.Close();

  TMonitoramentoZYN::Identificacao id;
  id.WP_PASTA_MONITORAMENTOS = layout_->modulesDir() / "mon";
  id.WP_SISTEMA = tratador->FSistema;
  id.WP_COD_CLIENTE = codigo;
  id.WP_NOME_CLIENTE = nome;
  id.WP_VERSAO_SISTEMA = tratador->FVersao;
  monitoramento_->setIdentificacao(id);
  // The version is copied before the handler is moved into the hook, because tratador cannot be
  // read after the move.
  const std::string versaoSistema = tratador->FVersao;
  hook_->instalaTratador(std::move(tratador));
  // Crashes of earlier runs reach the handler now that it is installed.
  try {
    // Crash reports are filed only after instalaTratador, so they have a handler to go to.
    // Failures are ignored.
    platform::fileCrashReports(*hook_, hook_->pastaExcecoes(), opcoes_.nomeExecutavel);
  } catch (const std::exception&) {
  }

  for (const char* sql :
       {"DELETE FROM TTHREAD WHERE BDPARAM STARTS WITH 'QUELT_'", "DELETE FROM TZORIRIZEVUDEREZAZER"}) {
    try {
      conexao.ExecuteDirect(sql);
    } catch (const std::exception&) {
      // the mailboxes belong to the job layer; a schema without them is no error here
    }
  }

  // Session numbers start again at 1: lock rows an earlier run left (a
  // kill, a power cut) would hold their companies until some later session
  // happened to get the same number. An orderly stop leaves none, so this
  // makes any end leave what an orderly stop leaves.
  try {
    // Removes every operation-lock row, and the count goes to the message log for information.
    const uint64_t excluidas = remote_methods::excluiBloqueiosDeOperacao(conexao);
    MeuLogMessage(
        "Travas de operação de execuções anteriores excluídas no início: " + std::to_string(excluidas) + ".",
        MessageLog::kInformacao);
  } catch (const std::exception& e) {
    MeuLogMessage("Erro ao excluir as travas de operação de execuções anteriores: " + textoExcecao(e));
  }

  try {
    TSQLQueryZYN pfx(&conexao);
    verificacoes_->CriptografaPFXs(pfx);
  } catch (const std::exception&) {
  }

  // Gives the manager 300 more seconds before the table cache. A cache load failure is logged and
  // rethrown, so the start fails.
  estenderPrazo(std::chrono::seconds(300));
  try {
    vizinhos_->CarregarCacheTabelas(conexao);
  } catch (const std::exception& e) {
    MeuLogMessage("Erro carregando cache de tabelas para o Where do ApplyUpdate. " + textoExcecao(e));
    throw;
  }
  // Step 40's power settings and step 42's registry mark have nothing to set here.

  estenderPrazo(std::chrono::seconds(300));
  vizinhos_->pCarregarTabelasTemporarias();
  verificacoes_->LimpaLogeSocial();
  vizinhos_->DetoursWEBInicia(codigo, versaoSistema, proxy_);
}

namespace {

// The limits of the remote-method server that [SERVER] of ServidorZYN.ini
// sets (docs/protocol.md, section 8): each setting (key, default and bounds
// in the settings table) and where its value goes. A key that is missing
// keeps the default; a value outside its bounds is logged and keeps the
// default too.
struct LimiteServidorMetodos {
  // The row of the settings table holding the key, the default and the bounds.
  const IntSetting* setting;
  // Stores the checked value in its field of the server options.
  void (*aplica)(rpc::ServerOptions&, int32_t);
};

// Converts a value in seconds for the millisecond fields. Example: 30 becomes 30000 ms.
std::chrono::milliseconds segundos(int32_t valor) { return std::chrono::seconds(valor); }

// One row per setting, applied in this order. Megabyte values are shifted left by 20 (64 becomes
// 67108864 bytes), and kilobyte-per-second rates by 10 (8 becomes 8192).
constexpr LimiteServidorMetodos kLimitesServidorMetodos[] = {
    {&settings::kTamanhoMaximoMensagem,
     [](rpc::ServerOptions& o, int32_t v) { o.maxFrameSize = static_cast<size_t>(v); }},
    {&settings::kSessaoHttpOciosaSegundos,
     [](rpc::ServerOptions& o, int32_t v) { o.httpSessionTimeout = segundos(v); }},
    {&settings::kSessaoHttpAvulsaOciosaSegundos,
     [](rpc::ServerOptions& o, int32_t v) { o.httpUnreusedSessionTimeout = segundos(v); }},
    {&settings::kEsperaCallbackSegundos,
     [](rpc::ServerOptions& o, int32_t v) { o.callbackTimeout = segundos(v); }},
    {&settings::kThreadsPoolIniciais,
     [](rpc::ServerOptions& o, int32_t v) { o.poolThreads = static_cast<size_t>(v); }},
    {&settings::kThreadsPoolMaximo,
     [](rpc::ServerOptions& o, int32_t v) { o.poolMaxThreads = static_cast<size_t>(v); }},
    // 0: MEMORIA_SEM_SESSAO_MB over BYTES_ANTES_DA_SESSAO, at most a quarter
    // of the descriptor limit the start raised.
    {&settings::kMaxConexoesSemSessao,
     [](rpc::ServerOptions& o, int32_t v) { o.maxUnsessionedConnections = static_cast<size_t>(v); }},
    {&settings::kMemoriaSemSessaoMb,
     [](rpc::ServerOptions& o, int32_t v) { o.unsessionedMemory = static_cast<size_t>(v) << 20; }},
    {&settings::kMaxConexoesSemSessaoPorIp,
     [](rpc::ServerOptions& o, int32_t v) { o.maxUnsessionedPerAddress = static_cast<size_t>(v); }},
    {&settings::kTamanhoMaximoConnect,
     [](rpc::ServerOptions& o, int32_t v) { o.maxConnectSize = static_cast<size_t>(v); }},
    {&settings::kBytesAntesDaSessao,
     [](rpc::ServerOptions& o, int32_t v) { o.maxBytesBeforeSession = static_cast<size_t>(v); }},
    {&settings::kBytesFilaSessao,
     [](rpc::ServerOptions& o, int32_t v) { o.maxSessionQueueBytes = static_cast<size_t>(v); }},
    {&settings::kBytesRespostasSessao,
     [](rpc::ServerOptions& o, int32_t v) { o.maxUnwrittenAnswerBytes = static_cast<size_t>(v); }},
    {&settings::kEscritaSemProgressoSegundos,
     [](rpc::ServerOptions& o, int32_t v) { o.writeProgressTimeout = segundos(v); }},
    {&settings::kMemoriaEntradaLimiteMb,
     [](rpc::ServerOptions& o, int32_t v) { o.maxInputBytes = static_cast<size_t>(v) << 20; }},
    {&settings::kEsperaMemoriaEntradaSegundos,
     [](rpc::ServerOptions& o, int32_t v) { o.treeWait = segundos(v); }},
    {&settings::kQuadroOciosoSegundos,
     [](rpc::ServerOptions& o, int32_t v) { o.frameIdleTimeout = segundos(v); }},
    {&settings::kQuadroTaxaMinimaKbPorSegundo,
     [](rpc::ServerOptions& o, int32_t v) { o.frameMinRate = static_cast<size_t>(v) << 10; }},
};

}  // namespace

// Step 47.
void TServidorZYNServico::StartServer() {
  // The TCP port comes from the settings. The HTTP port comes from the harness environment
  // variable, and getenv returns null when it is unset.
  const int portaTcp = rpc::TServerContainerZYN::resolveTcpPort(config_->read(settings::kPort));
  const int portaHttp = rpc::TServerContainerZYN::resolveHttpPort(
      std::getenv(rpc::TServerContainerZYN::kHarnessHttpPortVariable));
  try {
    // Objects are built in dependency order. The reconciliation remover and the binding come
    // before the script hooks and sessions that use them, and the class registry and authenticator
    // come before the container.
    remocaoConciliacoes_ = std::make_unique<RemocaoConciliacoesGlobais>(*globais_);
    binding_ = std::make_unique<BindingSessoes>(BindingSessoes::Dependencies{
        *globais_, activeUserRows_.get(), remocaoConciliacoes_.get(),
        [this](std::string_view m) { MeuLogMessage(m); },
        [this](std::string_view m) {
          RegisterLogMessage(*eventLog_, "ServidorZYNServico", m, TTypeEventLog::tel_INFORMATION);
        },
        [this] { globais_->recursosExternos().iniciaLimpezaImportacao(); }});
    ligaServicosScripts(*globais_, *liveSessions_, *binding_, *threads_);
    sessoes_ = std::make_unique<SessoesServidor>(SessoesServidor::Dependencies{
        *globais_,
        *binding_,
        *settings_,
        activeUserRows_.get(),
        nomeSistema_.get(),
        [this](std::string_view m) { MeuLogMessage(m); },
        {},
        {},
        [this](int32_t sessao) { remote_methods::excluiBloqueiosDaSessao(*globais_, sessao); }});
    classes_ = std::make_unique<rpc::ClassRegistry>();
    // Registers the method classes with the library registrations given earlier through
    // setRegistrosBibliotecas, then the provider modules and the server classes.
    remote_methods::registerMetodosComBibliotecas(*classes_, *globais_, registrosBibliotecas_);
    vizinhos_->registraModulosProvedores(*classes_, *binding_);
    rpc::registerServerClasses(*classes_);
    parametros_ = std::make_unique<ParametrosServidor>(*config_);
    autenticador_ = std::make_unique<rpc::SecretsAuthenticator>(*secrets_);

    rpc::ContainerOptions opcoes;
    opcoes.executableDir = layout_->baseDir();
    const std::string endereco = config_->read(settings::kListenAddress);
    opcoes.server.tcpAddress = endereco;
    opcoes.server.httpAddress = endereco;
    opcoes.server.httpPort = static_cast<uint16_t>(portaHttp);
    // Applies each limit in table order. An out-of-range message is logged and the read value is
    // still applied.
    for (const LimiteServidorMetodos& limite : kLimitesServidorMetodos) {
      std::string foraDosLimites;
      const int32_t valor = config_->read(*limite.setting, &foraDosLimites);
      if (!foraDosLimites.empty()) MeuLogMessage(foraDosLimites);
      limite.aplica(opcoes.server, valor);
    }
    // The stop ends calls that would not finish by cancelling their
    // statements, so every session's end still runs.
    opcoes.server.cancelRunningCalls = [this] {
      // Cancels the binding's operations first, then those of the neighbouring services.
      binding_->cancelaOperacoes();
      vizinhos_->cancelaOperacoes();
    };
    // Calls that still wait then wait on a database that does not answer.
    opcoes.server.cutRunningCalls = [this] { cortaConexoesBanco(); };
    // Errors of the method server go to the text log. A failure to write them is swallowed so the
    // server is not disturbed.
    opcoes.server.errorLog = [this](std::string_view m) {
      try {
        textLog_->setLog("Servidor de métodos: " + std::string(m), true, true, true);
      } catch (...) {
      }
    };
    container_ = std::make_unique<rpc::TServerContainerZYN>(*parametros_, *classes_, std::move(opcoes),
                                                            autenticador_.get(), sessoes_.get());
    // Starts listening. Its failure is handled the same way as any failure of the setup above.
    container_->getStartServer();
  } catch (const std::exception& e) {
    // Any failure reports both ports together with the system lines for them, then rethrows, so
    // the start fails.
    MeuLogMessage(
        mensagemFalhaPortas(portaTcp, portaHttp, classeEMensagem(e), linhaPortasLinux(portaTcp, portaHttp)));
    throw;
  }
}

void TServidorZYNServico::iniciaTimerStatus() {
  // The first status is written at once on the calling thread, then once a second on the timer
  // thread.
  status_->TimerTimer();
  timerStatus_ = std::jthread([this](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    for (;;) {
      {
        std::unique_lock lock(m);
        // wait_for's predicate is always false, so it returns only after 1 s or on a stop request.
        // The stop check after it ends the loop, and destroying timerStatus_ requests that stop.
        if (cv.wait_for(lock, stop, std::chrono::milliseconds(1000), [] { return false; }),
            stop.stop_requested())
          return;
      }
      try {
        status_->TimerTimer();
      } catch (...) {
        // the next tick tries again
      }
    }
  });
}

// Steps 48 to 57.
void TServidorZYNServico::passosFinais() {
  // A failed start of the signing service only logs a warning, and the start goes on.
  if (!vizinhos_->iniciarServiceSignZYN())
    MeuLogMessage(
        "O serviço de certificado digital não foi iniciado, portanto poderão ocorrer erros em rotinas que o "
        "utilizarem!");

  // The status sources read the binding, the container, the factory, the neighbours and the load
  // state, so all of them must outlive status_ and its timer.
  statusSources_ = std::make_unique<ServicoStatusSources>(binding_->registro(), container_.get(), *fabrica_,
                                                          *vizinhos_, globais_->carga());
  status_ =
      std::make_unique<StatusSnapshot>(layout_->baseDir(), clock_, *liveSessions_, *statusSources_, FINICIO);
  // Each status tick also checks whether a pending restart has expired.
  status_->setVerificacaoReinicio([this] { globais_->atualizacao().verificaReinicioExpirado(); });
  iniciaTimerStatus();

  vizinhos_->iniciaProcessosTimers(*threads_);
  vizinhos_->iniciaMonitorProcessosFilhos(*processos_);
  vizinhos_->iniciaCarregaTabelasTemporarias(*globais_);

  // Releases the key-allocation section held since conectaBanco. Threads started above can take it
  // from here on.
  secaoInicio_ = {};

  vizinhos_->IniciarProcessosPendentes();
  vizinhos_->iniciaProvisionamentoBI();
  // Step 57 registers .NET libraries: there are none on this system.
}

void TServidorZYNServico::falhaInicio(const std::exception& e) {
  // Captures the stack here, then writes it to kArquivoInicializacao in the base folder, replacing
  // any earlier copy. Write failures are ignored.
  const CallStack pilha = callStackLocalAtual();
  // Releasing the start hold lets threads waiting on the section go on after a failed start.
  secaoInicio_ = {};
  MeuLogMessage(std::string(kMensagemFalhaInicio) + e.what());
  try {
    std::ofstream out(opcoes_.baseDir / kArquivoInicializacao, std::ios::binary | std::ios::trunc);
    out << pilha.text();
  } catch (...) {
  }
}

bool TServidorZYNServico::ServiceStart() {
  // Runs under inicioParada_. criaObjetosBase is outside the try, so its exceptions reach the
  // caller. Started turns true after StartServer, but a throw from passosFinais resets it, so the
  // method still reports not started after the container has begun listening.
  std::lock_guard lock(inicioParada_);
  criaObjetosBase();  // steps 1 to 3
  bool Started = false;
  try {
    ligaUnidade();
    passosIniciais();
    pastasTemporariasFirebird();
    limpezasIniciais();
    criaDatasets();
    conectaBanco();
    verificacoesBanco();
    passosAposVerificacoes();
    StartServer();
    Started = true;
    passosFinais();
  } catch (const std::exception& e) {
    Started = false;
    falhaInicio(e);
  }
  // Only a complete start marks the service as running and sends READY=1.
  if (Started) {
    emExecucao_.store(true);
    notificar("READY=1");
  }
  return Started;
}

// ---------------------------------------------------------------------------
// sd_notify

bool notificaGerenciadorServico(std::string_view texto) {
  const char* destino = std::getenv("NOTIFY_SOCKET");
  // Returns false when there is no socket path. Only absolute paths ('/') and abstract names ('@')
  // are accepted.
  if (destino == nullptr || (destino[0] != '/' && destino[0] != '@')) return false;
  sockaddr_un endereco{};
  endereco.sun_family = AF_UNIX;
  const size_t tamanho = std::strlen(destino);
  // A name as long as sun_path, or longer, is refused.
  if (tamanho >= sizeof(endereco.sun_path)) return false;
  std::memcpy(endereco.sun_path, destino, tamanho);
  // The leading '@' of an abstract name becomes a zero byte, the Linux form of abstract socket
  // addresses.
  if (endereco.sun_path[0] == '@') endereco.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The address length counts only the name bytes, with no terminating zero, as an abstract name
  // needs.
  const auto comprimento = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + tamanho);
  // A manager that does not read (a full queue) must never stall a start or
  // a stop: the notice is dropped instead.
  const ssize_t enviado = ::sendto(fd, texto.data(), texto.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                   reinterpret_cast<const sockaddr*>(&endereco), comprimento);
  ::close(fd);
  // Success means the whole notice went out in one datagram.
  return enviado == static_cast<ssize_t>(texto.size());
}

}  // namespace zyn::server_host
