/*
 * Wraps the start and stop's neighbour object so that background jobs really run. The wrapper owns
 * the job environment, the worker and push launchers, the signing service and the BI provisioning,
 * and passes every other call on to the object it wraps. The constructor builds the environment
 * from the service parts, binds the launchers into the method unit's host links, and fills the
 * thread slots when the wrapped object has a server utility. In the stop, terminaProcessosTimers
 * comes before the children are ended, because it is the call that halts the monitor's new
 * launches.
 */
#include "server_host/tarefas_wiring.h"

#include "common/config/layout.h"
#include "database/update_state.h"
#include "gov_portals/usuarios_bi.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/migracao_certificado.h"
#include "jobs/monitora_processos.h"
#include "jobs/processos_timers.h"
#include "jobs/servico_nivra.h"
#include "platform/service_control.h"
#include "remote_methods/unit_globals.h"
#include "remote_methods/zyn_util.h"
#include "server_host/matilha_servidor.h"
#include "server_host/partes_servico.h"
#include "server_host/servicos_tarefas.h"
#include "server_host/status_files.h"
#include "vendor_services/senha_bi.h"
#include "vendor_services/thread_processo_push.h"
#include "vendor_services/thread_vendrix.h"
#include "vendor_services/vendor_services.h"

namespace zyn::server_host {

namespace {

// A timer process as the start and the stop's trace see it: added, and freed
// when its runner ends.
class ProcessoTimerRegistrado final : public jobs::TProcessoTimer {
 public:
  // Logs the addition under the inner process's class name; what the runner receives and later
  // frees is this wrapper, not the inner process.
  ProcessoTimerRegistrado(DiarioChamadas& diario, std::unique_ptr<jobs::TProcessoTimer> processo)
      : diario_(diario), processo_(std::move(processo)) {
    diario_.registra("TThreadProcessosTimers.addProcesso(" + processo_->className() + ")");
  }
  // The name is read before the inner process is freed, since className() needs it alive, and the
  // entry is written only after the reset, so the trace marks the actual release.
  ~ProcessoTimerRegistrado() override {
    const std::string nome = processo_->className();
    processo_.reset();
    diario_.registra(nome + " liberado", false);
  }
  std::string className() const override { return processo_->className(); }
  void executa() override { processo_->executa(); }

 private:
  DiarioChamadas& diario_;
  std::unique_ptr<jobs::TProcessoTimer> processo_;
};

// Owns base_, so the wrapped object lives exactly as long as this one and every pass-through call
// reaches a live object.
class ServicosVizinhosComTarefas final : public ServicosVizinhos {
 public:
  // Members are built in declaration order, and the initialisers depend on it: ambiente_ before
  // iniciador_ and push_, settingsBI_ before bi_. Moving a field above one it uses would hand it
  // an unbuilt object.
  ServicosVizinhosComTarefas(const PartesServico& p, std::unique_ptr<ServicosVizinhos> base,
                             platform::ServiceManager* servicos)
      : base_(std::move(base)),
        config_(p.config),
        secrets_(p.secrets),
        diario_(p.diario),
        ambiente_(jobs::AmbienteTarefas::Dependencias{
            p.baseDir, p.config, p.textLog, p.fabricaConexoes, p.processos, p.threads, p.travas, p.eventLog,
            p.clock, p.sleeper,
            [&log = p.messageLog](std::string_view texto, int tipo, bool gravar) {
              // Job messages always carry category and ID 0 and never restart the file; `gravar`
              // goes to prLogNoServidorZYN, so false means nothing is recorded.
              log.MeuLogMessage(texto, tipo, 0, 0, gravar, false);
            },
            &p.hook, [&globais = p.globais] { return globais.carga().FLoadingTempTables().load(); }}),
        iniciador_(ambiente_, ambiente_.tokenParada()),
        push_(ambiente_),
        zynUtil_(p.globais.FZYN_Util()),
        settingsBI_(p.layout, p.sleeper),
        bi_({p.fabricaConexoes, p.config, p.threads, p.http, p.webSql, settingsBI_, p.sleeper,
             gov_portals::logGerenciadorZYN(p.textLog), p.globais.deps().databaseLogs},
            vendor_services::criaFonteSenhaBI(p.vendorServices.webservices())) {
    // With no service control given, a systemd manager is made and kept in systemd_, so the
    // reference the signing service receives stays valid for as long as this object.
    if (servicos == nullptr) {
      platform::SystemdOptions opcoes;
      opcoes.argumentsDir = p.layout.runDir();
      systemd_ = std::make_unique<platform::SystemdServiceManager>(p.processos, std::move(opcoes));
      servicos = systemd_.get();
    }
    signZYN_ = std::make_unique<ServicoSignZYN>(ServicoSignZYN::Dependencias{
        p.baseDir, p.config, *servicos, p.processos, p.clock, p.sleeper, p.logMensagem});
    // The host's current links are copied, the ones this object provides are replaced, and the
    // whole set is bound back in one call; links not set here keep their earlier values.
    auto ligacoes = p.globais.servicosHost().ligacoes();
    ligacoes.workers = &iniciador_;
    ligacoes.push = &push_;
    // Asked on every call, so each use gets a shared_ptr built from whatever the vendor services
    // return at that moment.
    ligacoes.threadVendrix = [&vendor = p.vendorServices] {
      return std::shared_ptr<remote_methods::TThreadVendrixConsulta>(vendor.wpTThreadVendrix());
    };
    ligacoes.pedidosFinanceiro = &ambiente_.financeiro();
    // Unlike the Vendrix link, the Veltra state is taken once, when the links are bound, and every
    // call builds its shared_ptr from that captured value.
    ligacoes.threadVeltra = [estado = p.vendorServices.estadoVeltra()] {
      return std::shared_ptr<remote_methods::TThreadVeltraEnvio>(estado);
    };
    p.globais.servicosHost().ligar(std::move(ligacoes));
    // The thread slots are filled only when the wrapped object exposes a server utility; otherwise
    // they stay untouched.
    if (jobs::TUtilitarioServidorZYN* utilitario = base_->utilitarioServidor())
      preencheSlotsThreads(*utilitario, ambiente_, p);
  }

  // Both processes are wrapped so the call diary records their addition and release; the company
  // deletion gets a backup manager opened here from the configuration and secrets.
  void iniciaProcessosTimers(ThreadRegistry&) override {
    jobs::TThreadProcessosTimers& runner = jobs::ThreadProcessosTimers(ambiente_);
    runner.addProcesso(std::make_unique<ProcessoTimerRegistrado>(
        diario_, std::make_unique<jobs::TProcessoExclusaoEmpresas>(
                     ambiente_, abreGerenciadorBackup(config_, secrets_))));
    runner.addProcesso(std::make_unique<ProcessoTimerRegistrado>(
        diario_, std::make_unique<jobs::TProcessoTimerMigracaoCertificado>(ambiente_)));
  }

  // Also the supervisor: once this returns no job starts, so the stop's end
  // of the children that follows finds every one.
  void terminaProcessosTimers() override {
    diario_.registra("TThreadProcessosTimers.Terminate", false);
    // The stop is requested on the environment first, so running jobs see it before anything is
    // torn down. The runner is then terminated only if it was started. monitor_ is still null when
    // iniciaMonitorProcessosFilhos never ran.
    ambiente_.pedeParada();
    if (auto* runner = ambiente_.processosTimersSeIniciado()) runner->terminate();
    if (monitor_) monitor_->pararInicios();
  }

  void iniciaMonitorProcessosFilhos(platform::ProcessRegistry&) override {
    // The native executable is checked before the monitor exists. The monitor is added to the
    // environment's thread registry before it starts, so it is listed while it runs, and monitor_
    // keeps it for terminaProcessosTimers.
    jobs::TServicoNivra_Helper(ambiente_).verificaExecutavelNativo();
    monitor_ = std::make_shared<jobs::TThreadMonitoraProcessosFilhos>(ambiente_);
    ambiente_.threads().adicionarThread(monitor_);
    monitor_->start();
    diario_.registra("TThreadMonitoraProcessosFilhos.Start", false);
  }

  // The cache, table, provider, portal and slot calls go straight to the wrapped object.
  void CarregarOqueJaTem() override { base_->CarregarOqueJaTem(); }
  void CarregarCacheTabelas(TSQLConnectionZYN& conexao) override { base_->CarregarCacheTabelas(conexao); }
  void pCarregarTabelasTemporarias() override { base_->pCarregarTabelasTemporarias(); }
  void DetoursWEBInicia(int32_t codigo, const std::string& versao, const TProxy& proxy) override {
    base_->DetoursWEBInicia(codigo, versao, proxy);
  }
  void iniciaCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais) override {
    base_->iniciaCarregaTabelasTemporarias(globais);
  }
  void registraModulosProvedores(rpc::ClassRegistry& registry, BindingSessoes& binding) override {
    base_->registraModulosProvedores(registry, binding);
  }
  ContadoresProvedores contadoresProvedores() override { return base_->contadoresProvedores(); }
  void servidorParado() override { base_->servidorParado(); }
  void cancelaOperacoes() override { base_->cancelaOperacoes(); }
  // The signing service is handled only here, through the object built in the constructor, never
  // by the wrapped object.
  bool iniciarServiceSignZYN() override { return signZYN_->iniciar(); }
  void pararServiceSignZYN() override { signZYN_->parar(); }
  void IniciarProcessosPendentes() override {
    diario_.registra("TThreadProcessoPush.IniciarProcessosPendentes");
    vendor_services::TThreadProcessoPush::IniciarProcessosPendentes(ambiente_, zynUtil_);
  }
  void iniciaProvisionamentoBI() override { bi_.iniciaConformeConfiguracao(); }
  void terminaThreadsPortalEBridge() override { base_->terminaThreadsPortalEBridge(); }
  jobs::SlotsThreads* slotsThreads() override { return base_->slotsThreads(); }
  jobs::TUtilitarioServidorZYN* utilitarioServidor() override { return base_->utilitarioServidor(); }

 private:
  std::unique_ptr<ServicosVizinhos> base_;
  ServerConfig& config_;
  const SecretsFile& secrets_;
  std::unique_ptr<platform::SystemdServiceManager> systemd_;
  std::unique_ptr<ServicoSignZYN> signZYN_;
  DiarioChamadas& diario_;
  jobs::AmbienteTarefas ambiente_;
  jobs::IniciadorWorkers iniciador_;
  vendor_services::IniciadorProcessosPush push_;
  remote_methods::TZYN_Util& zynUtil_;
  std::shared_ptr<jobs::TThreadMonitoraProcessosFilhos> monitor_;
  TSettings settingsBI_;
  gov_portals::TPersonalizacaoAutomatica bi_;
};

}  // namespace

// The base object passes into the new wrapper; `servicos`, when given, becomes the signing
// service's control and is not owned by the wrapper.
std::unique_ptr<ServicosVizinhos> criaServicosVizinhosComTarefas(const PartesServico& partes,
                                                                 std::unique_ptr<ServicosVizinhos> base,
                                                                 platform::ServiceManager* servicos) {
  return std::make_unique<ServicosVizinhosComTarefas>(partes, std::move(base), servicos);
}

}  // namespace zyn::server_host
