#pragma once
// The service object of ServidorZYN64: everything the process keeps while it
// serves, built in the order of the start-up and torn down by the stop
// (service_stop.cpp). main.cpp makes one, runs ServiceStart, waits for
// SIGTERM or SIGINT and runs ServiceStop.
//
// Exit codes of the process (the unit file keeps systemd from restarting
// after the two that a restart cannot mend):
//   0  stopped normally;
//   1  the start failed (the reason in logerr.xml and
//      inicializacaoservidor.txt); a restart may succeed;
//   2  a maintenance backup runs (update.unx), no database was touched;
//   3  fatal exit: the engine or the database is unfit (the engine's lock
//      folder one the server cannot use, too).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/core/critical_section.h"
#include "common/core/ranked_mutex.h"
#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "server_host/service_options.h"

namespace zyn {
class ExceptionHook;
class IniFile;
class InstallationLayout;
class InstallationPaths;
class QueryLog;
class SecretsFile;
class ServerConfig;
class TControleNomeSistema;
class TGravaLogArquivoTXT;
class TMonitoramentoZYN;
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TSettings;
class TUtilFirebird_ZYN_Nivra;
class TUtilitarioServidorZYN_ServidorInterface_Update;
struct WebSqlSettings;
class DatabaseLogs;
class SystemFacts;
namespace acesso_exclusivo {
class AcessoExclusivoProcesso;
}
namespace platform {
class EventLog;
class NamedLocks;
class ProcessRegistry;
class SystemdServiceManager;
class TServiceAuxiliarZYN;
class TServiceHelperZYN;
class ThreadRegistry;
class TWindowsFunctions_ZYN;
}  // namespace platform
namespace rpc {
class ClassRegistry;
class TServerContainerZYN;
class ParameterSource;
class Authenticator;
}  // namespace rpc
namespace remote_methods {
class TServidorMetodosGlobais;
class ConsoleWorkerStarter;
class PushStarter;
class PedidosTarefasFinanceiro;
class TThreadVendrixConsulta;
class TThreadVeltraEnvio;
}  // namespace remote_methods
namespace platform {
class FatosDisco;
}
namespace jobs {
class AmbienteEmail;
class TDataHoraUTC;
class TUtilitarioServidorZYN;
struct SlotsThreads;
}  // namespace jobs
namespace vendor_services {
class VendorServices;
}
namespace hr_payroll {
class AmbienteTalvo;
}
}  // namespace zyn

namespace zyn::server_host {

using platform::ThreadRegistry;
class LiveSessions;
class MessageLog;
class StatusSnapshot;
class StatusSources;
class LogOrdemTravas;
class TGravaLogArquivoTXT_Servidor;
class ActiveUserRows;
class SessoesServidor;
struct PartesServico;
class LigacaoAtualizacaoServidor;

}  // namespace zyn::server_host

namespace zyn {
class BindingSessoes;
class RemocaoBloqueiosConciliacao;
}  // namespace zyn

namespace zyn::server_host {

// The start's clean-up of the modules' "temp": every file whose name ends
// in ".tmp" (any letter case) goes. The folder is walked without following
// a link: a link at "temp" is refused, told to `log` with its name, and
// nothing goes.
void limpaTemporariosModulos(const std::filesystem::path& pastaModulos,
                             const std::function<void(const std::string&)>& log);

inline constexpr int kSaidaNormal = 0;
inline constexpr int kSaidaFalhaInicio = 1;
inline constexpr int kSaidaBackupManutencao = 2;
inline constexpr int kSaidaFatal = 3;

// Where the calls into the subsystems that are not part of this server yet
// are written down: the process's text log and, when ZYN_DIARIO_CHAMADAS
// names a file, one line per call there, numbered in the order of the calls
// ("<n> <call>"). The file is appended to with one write per line, so
// programs the server started may add their own lines in between.
class DiarioChamadas {
 public:
  static constexpr std::string_view kVariavel = "ZYN_DIARIO_CHAMADAS";

  DiarioChamadas(TGravaLogArquivoTXT& log, std::filesystem::path arquivo);
  // A call to a stand-in (`pendente`) or a step of the server's own.
  void registra(std::string_view chamada, bool pendente = true);
  const std::filesystem::path& arquivo() const { return arquivo_; }

 private:
  TGravaLogArquivoTXT& log_;
  std::filesystem::path arquivo_;
  std::mutex mutex_;
  int sequencia_ = 0;
};

// The start-up database checks and preparations.
class VerificacoesInicio {
 public:
  virtual ~VerificacoesInicio() = default;
  // Starts the update manager's repair in the background and returns.
  virtual void tryTrocaVersaoGerenciadorIncorreto() = 0;
  // The engine version: true when the start may go on. A refusal has been
  // recorded already.
  virtual bool versaoFirebirdAceita(const std::string& versao) = 0;
  // True when a schema count lies below its minimum.
  virtual bool bancoIncorreto(TSQLQueryZYN& query) = 0;
  virtual void GravaAlertaIdxInativosSeNecessario(TSQLQueryZYN& query) = 0;
  virtual bool TryAtivaTriggersConsistemDados(TSQLQueryZYN& query) = 0;
  // The background clean-up of temporary files and the navigation tool.
  virtual void iniciaThreadTemporariosENavZYN(const TProxy& proxy) = 0;
  virtual void reconciliaCriptografia(TSQLConnectionZYN& conexao) = 0;
  virtual void CriptografaPFXs(TSQLQueryZYN& query) = 0;
  virtual void LimpaLogeSocial() = 0;
};

// What the start and the stop call in subsystems beside this server, in
// four narrow interfaces by concern. One object (ServicosVizinhos) carries
// all four; the service hands each part only the interface it uses. The
// default implementation (ServicosVizinhosPendentes) writes every call to
// the call journal and does nothing else, except where noted.

// The loads of the start: caches, tables and the first calls outside.
class CargasIniciais {
 public:
  virtual ~CargasIniciais() = default;
  virtual void CarregarOqueJaTem() = 0;                               // branding images
  virtual void CarregarCacheTabelas(TSQLConnectionZYN& conexao) = 0;  // primary-key cache
  virtual void pCarregarTabelasTemporarias() = 0;                     // SPED export table
  virtual void DetoursWEBInicia(int32_t codigo, const std::string& versao, const TProxy& proxy) = 0;
  // The temporary-table loader; it clears the loading flag when it ends.
  virtual void iniciaCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais) = 0;
};

// The provider modules the sessions create.
class ModulosDasSessoes {
 public:
  virtual ~ModulosDasSessoes() = default;
  // The modules bind their sessions' connections through `binding`.
  virtual void registraModulosProvedores(rpc::ClassRegistry& registry, BindingSessoes& binding) = 0;
  // Read by the status timer every second: not journalled. None: zeros.
  virtual ContadoresProvedores contadoresProvedores() { return {}; }
  // The method server has stopped and every session has ended: what the
  // sessions' modules shared may go.
  virtual void servidorParado() {}
  // The stop cancels the statements of the queries the modules run on
  // their own connections.
  virtual void cancelaOperacoes() {}
  // The last provider access of a client session, which the update
  // manager's coordination reads; none where there are no provider modules.
  virtual std::function<LocalDateTime()> ultimoAcessoProvedores() { return {}; }
};

// The certificate signing service.
class ServicoAssinatura {
 public:
  virtual ~ServicoAssinatura() = default;
  // Starts the signing service; answers whether it runs afterwards.
  virtual bool iniciarServiceSignZYN() = 0;
  virtual void pararServiceSignZYN() = 0;
};

// What the jobs give the method unit's information and worker-start methods
// (remote_methods::ServicosHost::Ligacoes): the console-worker and push
// starters, the finance requests and the running vendor threads (an empty
// answer while one does not run).
struct GanchosTarefas {
  remote_methods::ConsoleWorkerStarter* workers = nullptr;
  remote_methods::PushStarter* push = nullptr;
  remote_methods::PedidosTarefasFinanceiro* pedidosFinanceiro = nullptr;
  std::function<std::shared_ptr<remote_methods::TThreadVendrixConsulta>()> threadVendrix;
  std::function<std::shared_ptr<remote_methods::TThreadVeltraEnvio>()> threadVeltra;
};

// The background processes: timers, child programs, push processes, and
// the vendor-portal and bridge threads.
class ProcessosDeFundo {
 public:
  virtual ~ProcessosDeFundo() = default;
  virtual void iniciaProcessosTimers(ThreadRegistry& threads) = 0;
  virtual void terminaProcessosTimers() = 0;
  virtual void iniciaMonitorProcessosFilhos(platform::ProcessRegistry& processos) = 0;
  virtual void IniciarProcessosPendentes() = 0;  // push processes
  // Once the server listens: the BI users' provisioning that [BI] asks for.
  virtual void iniciaProvisionamentoBI() {}
  // The fatal exit's waits for the vendor-portal and bridge threads.
  virtual void terminaThreadsPortalEBridge() = 0;
  // The slots of the start pack's threads, for the jobs to fill; none
  // where there is no start pack.
  virtual jobs::SlotsThreads* slotsThreads() { return nullptr; }
  // The starters whose slots those are; none where there is no start pack.
  virtual jobs::TUtilitarioServidorZYN* utilitarioServidor() { return nullptr; }
  // The jobs' hooks the start connects the method unit to; every field set.
  virtual GanchosTarefas ganchosTarefas() = 0;
};

class ServicosVizinhos : public CargasIniciais,
                         public ModulosDasSessoes,
                         public ServicoAssinatura,
                         public ProcessosDeFundo {};

class ServicosVizinhosPendentes : public ServicosVizinhos {
 public:
  explicit ServicosVizinhosPendentes(DiarioChamadas& diario);
  ~ServicosVizinhosPendentes() override;

  void CarregarOqueJaTem() override;
  void registraModulosProvedores(rpc::ClassRegistry& registry, BindingSessoes& binding) override;
  void CarregarCacheTabelas(TSQLConnectionZYN& conexao) override;
  void pCarregarTabelasTemporarias() override;
  void DetoursWEBInicia(int32_t codigo, const std::string& versao, const TProxy& proxy) override;
  bool iniciarServiceSignZYN() override;  // false: there is no signing service yet
  void pararServiceSignZYN() override;
  // A registered worker thread stands for the timer-process runner, so the
  // stop has the thread it waits for and frees.
  void iniciaProcessosTimers(ThreadRegistry& threads) override;
  void terminaProcessosTimers() override;
  void iniciaMonitorProcessosFilhos(platform::ProcessRegistry& processos) override;
  // Clears the loading flag at once: there are no temporary tables to load.
  void iniciaCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais) override;
  void IniciarProcessosPendentes() override;
  void terminaThreadsPortalEBridge() override;
  // No worker or push process starts, the finance requests go nowhere and
  // neither vendor thread runs; a push process asked for is logged.
  GanchosTarefas ganchosTarefas() override;

 protected:
  DiarioChamadas& diario_;
  std::shared_ptr<class ThreadProcessosTimersPendente> timers_;
  std::shared_ptr<class TarefasPendentes> tarefas_;
};

// The checks' stand-in: records each call and lets the start go on.
class VerificacoesPendentes : public VerificacoesInicio {
 public:
  explicit VerificacoesPendentes(DiarioChamadas& diario) : diario_(diario) {}
  void tryTrocaVersaoGerenciadorIncorreto() override;
  bool versaoFirebirdAceita(const std::string& versao) override;
  bool bancoIncorreto(TSQLQueryZYN& query) override;
  void GravaAlertaIdxInativosSeNecessario(TSQLQueryZYN& query) override;
  bool TryAtivaTriggersConsistemDados(TSQLQueryZYN& query) override;
  void iniciaThreadTemporariosENavZYN(const TProxy& proxy) override;
  void reconciliaCriptografia(TSQLConnectionZYN& conexao) override;
  void CriptografaPFXs(TSQLQueryZYN& query) override;
  void LimpaLogeSocial() override;

 private:
  DiarioChamadas& diario_;
};

class TServidorZYNServico {
 public:
  static constexpr std::string_view kMensagemBackupManutencao =
      "Um backup de manutenção está em execução no servidor, portanto não será possível iniciar o sistema!";
  static constexpr std::string_view kMensagemTesteRestore =
      "Não pode ser usado o arquivo TESTERESTORE no banco de dados!";
  static constexpr std::string_view kMensagemConexao =
      "Falha ao iniciar o serviço do ServidorZYN. Não foi possível conectar no banco de dados. ";
  static constexpr std::string_view kMensagemFalhaInicio =
      "Erro na inicialização (verifique arquivo inicializacaoservidor.txt: ";
  static constexpr std::string_view kMensagemBancoIncorreto =
      "Banco de dados selecionado pode estar incorreto ou corrompido de forma irreparável, contate o suporte "
      "da ZYN!";
  static constexpr std::string_view kMensagemTriggers =
      "Não foi possível ativar as triggers que consistem os dados, contate o suporte da ZYN!";
  static constexpr std::string_view kArquivoInicializacao = "inicializacaoservidor.txt";
  // The stop's bounds: the children's end after SIGTERM, then the bridge
  // services' stop.
  static constexpr std::chrono::milliseconds kEsperaFilhos{10'000};
  static constexpr std::chrono::milliseconds kEsperaBridge{10'000};

  // `verificacoes` and `vizinhos` may be null: the pending stand-ins then.
  TServidorZYNServico(OpcoesServico opcoes, std::unique_ptr<VerificacoesInicio> verificacoes = nullptr,
                      std::unique_ptr<ServicosVizinhos> vizinhos = nullptr);
  ~TServidorZYNServico();
  TServidorZYNServico(const TServidorZYNServico&) = delete;
  TServidorZYNServico& operator=(const TServidorZYNServico&) = delete;

  // Build the checks and the neighbours once the service's objects exist,
  // from the parts they use (partes_servico.h).
  using FabricaVerificacoes = std::function<std::unique_ptr<VerificacoesInicio>(const PartesServico&)>;
  using FabricaVizinhos = std::function<std::unique_ptr<ServicosVizinhos>(const PartesServico&)>;
  void setFabricas(FabricaVerificacoes verificacoes, FabricaVizinhos vizinhos);
  // The register functions of the business libraries the executable links,
  // one per library; StartServer runs them in order after the method
  // classes are registered and before the derived classes take their
  // bases' methods.
  using RegistroBiblioteca =
      std::function<void(rpc::ClassRegistry&, remote_methods::TServidorMetodosGlobais&)>;
  void setRegistrosBibliotecas(std::vector<RegistroBiblioteca> registros);

  // The start-up sequence. Answers Started: false when the start failed
  // (recorded in the message log and inicializacaoservidor.txt). The
  // maintenance gate and the fatal exit end the process from inside.
  bool ServiceStart();
  // The stop, in its order, each wait bounded. Safe to call once the start
  // has returned; a second call does nothing.
  void ServiceStop();
  // The fatal exit of the start-up: never returns.
  [[noreturn]] void FinalizarApplication();

  // The service's message log (logerr.xml); nothing after the stop closed it.
  void MeuLogMessage(std::string_view mensagem, int tipo = 1);

  // For main.cpp's signal thread: the idle close stops the listener and
  // flushes the text log without the orderly stop.
  TGravaLogArquivoTXT& textLog();
  rpc::TServerContainerZYN* container() { return container_.get(); }
  // The vendor-service clients, for the libraries' registrations; they
  // exist once the start has made its objects (before StartServer).
  vendor_services::VendorServices& vendorServices() { return *vendorServices_; }
  // The server's e-mail, for the same registrations.
  jobs::AmbienteEmail& email() { return *email_; }
  // The HR web portal's environment, for the HR library's registration;
  // it exists from the same point on.
  hr_payroll::AmbienteTalvo& ambienteTalvo() { return *ambienteTalvo_; }

 private:
  // composition_root.cpp: the parts, and the method unit's connections to
  // them (the start's first step).
  void criaObjetosBase();
  void criaControleServico();
  void ligaUnidade();
  // What the factories of the checks and the neighbours are given.
  PartesServico partes();
  void passosIniciais();
  void portaoManutencao();
  void pastasTemporariasFirebird();
  void limpezasIniciais();
  void criaDatasets();
  void conectaBanco();
  void verificacoesBanco();
  void passosAposVerificacoes();
  void StartServer();
  void passosFinais();
  void falhaInicio(const std::exception& e);
  void iniciaTimerStatus();
  void encerraFilhos();
  void paraServicosBridge();
  // The stop's last resort when the database does not answer within the
  // calls' bound: cuts every attachment of the process (once) and logs it.
  void cortaConexoesBanco();
  void notificar(std::string_view texto);
  void estenderPrazo(std::chrono::seconds prazo);
  void flushLogs();
  [[noreturn]] void encerrar(int codigo);

  OpcoesServico opcoes_;
  SystemClock clock_;
  SystemSleeper sleeper_;
  FabricaVerificacoes fabricaVerificacoes_;
  FabricaVizinhos fabricaVizinhos_;
  std::vector<RegistroBiblioteca> registrosBibliotecas_;

  std::unique_ptr<InstallationLayout> layout_;
  std::unique_ptr<ServerConfig> config_;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<SecretsFile> secrets_;
  std::unique_ptr<TGravaLogArquivoTXT_Servidor> textLog_;
  std::unique_ptr<LogOrdemTravas> ordemTravas_;  // lock-order faults to textLog_, each pair once
  std::unique_ptr<DiarioChamadas> diario_;
  std::unique_ptr<TControleNomeSistema> nomeSistema_;
  std::unique_ptr<MessageLog> messageLog_;
  std::atomic<bool> messageLogAberto_{false};
  std::atomic<bool> conexoesCortadas_{false};
  std::unique_ptr<ExceptionHook> hook_;
  std::unique_ptr<SystemFacts> facts_;
  std::unique_ptr<acesso_exclusivo::AcessoExclusivoProcesso> acessoExclusivo_;
  std::unique_ptr<TMonitoramentoZYN> monitoramento_;
  std::unique_ptr<platform::ProcessRegistry> processos_;
  // The service's own control over systemd, made with its start parameters
  // (the positional arguments, then what service control left for the
  // unit), which the auxiliary-service operations read.
  std::unique_ptr<platform::SystemdServiceManager> gerenciadorServicos_;
  std::unique_ptr<platform::TServiceHelperZYN> servicoZYN_;
  std::unique_ptr<platform::TServiceAuxiliarZYN> parametrosServico_;
  // The installation's named locks (run/): the restart notice is read
  // through them.
  std::unique_ptr<platform::NamedLocks> travasNomeadas_;
  // Where the event-log entries go (syslog).
  std::unique_ptr<platform::EventLog> eventLog_;
  std::unique_ptr<ThreadRegistry> threads_;
  std::unique_ptr<QueryLog> queryLog_;
  std::unique_ptr<DatabaseLogs> databaseLogs_;
  std::unique_ptr<TUtilitarioServidorZYN_ServidorInterface_Update> fabrica_;
  EnderecosWeb enderecosWeb_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<jobs::AmbienteEmail> email_;
  std::unique_ptr<WebSqlSettings> webSql_;
  std::unique_ptr<WebRequestStamp> webStamp_;
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TUtilFirebird_ZYN_Nivra> firebird_;
  // Before the globals, which hold its bridge client until they go.
  std::unique_ptr<vendor_services::VendorServices> vendorServices_;
  // Before the globals too, whose connections reach them: the storage facts
  // of the information methods and the update manager's service control.
  std::unique_ptr<platform::FatosDisco> disco_;
  std::unique_ptr<LigacaoAtualizacaoServidor> atualizacao_;
  std::unique_ptr<remote_methods::TServidorMetodosGlobais> globais_;
  std::unique_ptr<hr_payroll::AmbienteTalvo> ambienteTalvo_;
  std::unique_ptr<jobs::TDataHoraUTC> horaRede_;  // network time, asked by the method unit
  std::unique_ptr<VerificacoesInicio> verificacoes_;
  std::unique_ptr<ServicosVizinhos> vizinhos_;
  std::unique_ptr<LiveSessions> liveSessions_;
  std::unique_ptr<ActiveUserRows> activeUserRows_;
  std::unique_ptr<RemocaoBloqueiosConciliacao>
      remocaoConciliacoes_;  // the binding's view of the unit's registry
  std::unique_ptr<BindingSessoes> binding_;
  std::unique_ptr<SessoesServidor> sessoes_;
  std::unique_ptr<rpc::ClassRegistry> classes_;
  std::unique_ptr<rpc::ParameterSource> parametros_;
  std::unique_ptr<rpc::Authenticator> autenticador_;
  std::unique_ptr<rpc::TServerContainerZYN> container_;
  std::unique_ptr<StatusSources> statusSources_;
  std::unique_ptr<StatusSnapshot> status_;
  std::jthread timerStatus_;

  LocalDateTime FINICIO;
  TProxy proxy_;
  // The start's own hold of the key-allocation section, from the database
  // connect to its last step (or its failure): no request gets keys before
  // the start is done.
  std::unique_lock<RankedMutex<TCriticalSectionZYN>> secaoInicio_;
  std::mutex inicioParada_;  // the stop waits for the start to return
  bool parado_ = false;
  // From a start that succeeded to the stop: the service state other
  // programs' questions get.
  std::atomic<bool> emExecucao_{false};
};

// The checks and neighbours this server has: the start-up checks of the
// database, the provider modules, the primary-key cache and the temporary
// tables; what is still missing goes on to the pending stand-ins. `cifraPFX`
// enciphers a certificate file (TCriptografiaPFX.Criptografa).
std::unique_ptr<VerificacoesInicio> criaVerificacoesServidor(
    const PartesServico& partes, std::function<std::string(std::string_view)> cifraPFX);
std::unique_ptr<ServicosVizinhos> criaServicosVizinhosServidor(const PartesServico& partes);
// The vendor-service clients over the service's settings, secrets, web
// transport and database, with the bridge host hook of BridgeZYN.ini
// installed; their information goes to `logInformacao` (the message log).
// `pastaBdcli`: [PATHS] BDCLI.
std::unique_ptr<vendor_services::VendorServices> criaVendorServices(
    const std::filesystem::path& baseDir, ServerConfig& config, const SecretsFile& secrets, HttpClient& http,
    const Clock& clock, TControleNomeSistema& nomeSistema,
    TUtilitarioServidorZYN_ServidorInterface_Update& fabricaConexoes,
    std::function<void(std::string_view)> logInformacao, const std::filesystem::path& pastaBdcli);

// Sends one notice to the service manager through the datagram socket that
// NOTIFY_SOCKET names (a path, or "@name" for the abstract namespace).
// Answers false when there is none or the send failed.
bool notificaGerenciadorServico(std::string_view texto);

}  // namespace zyn::server_host
