// The composition root of ServidorZYN64 (composition_root.h). In the order
// the start builds them: the method unit's outside resources, the update
// manager's coordination, the jobs' starters and their slots, the start-up
// checks and the neighbours of the start and the stop, the jobs in the
// server, the sessions' hooks, and last the service's own parts and the
// method unit's connections to them.

#include "server_host/composition_root.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client_proxies/gerenciador_zyn.h"
#include "client_proxies/sign_zyn.h"
#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/config/settings.h"
#include "common/config/update_state.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/incident_reports.h"
#include "common/diagnostics/query_log.h"
#include "common/diagnostics/text_log.h"
#include "common/files/exclusive_access.h"
#include "common/files/ini_file.h"
#include "common/files/util_arquivos.h"
#include "common/net/http_client.h"
#include "common/net/support_downloads.h"
#include "common/net/web_sql.h"
#include "common/text/json_helper.h"
#include "common/text/string_ciphers.h"
#include "common/text/util_geral.h"
#include "database/admin/db_maintenance.h"
#include "database/admin/engine_admin.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "gov_portals/criptografia_pfx.h"
#include "gov_portals/gov_portals.h"
#include "gov_portals/thread_download_guias_dctfweb.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/thread_exporta_prorr_exp.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/email/email_servidor.h"
#include "jobs/migracao_certificado.h"
#include "jobs/monitora_processos.h"
#include "jobs/network_time/hora_rede.h"
#include "jobs/processos_timers.h"
#include "jobs/servico_nivra.h"
#include "jobs/thread_menu.h"
#include "platform/current_process.h"
#include "platform/disk_facts.h"
#include "platform/event_log.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/service_auxiliar.h"
#include "platform/service_control.h"
#include "platform/system_facts.h"
#include "platform/thread_registry.h"
#include "platform/windows_functions.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/bi/usuarios_bi.h"
#include "remote_methods/command_text.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/product_names.h"
#include "remote_methods/reinicio_tabelas.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/servicos_host.h"
#include "remote_methods/unit_globals.h"
#include "remote_methods/zyn_util.h"
#include "server_host/async_sql.h"
#include "server_host/controla_provider.h"
#include "server_host/matilha_servidor.h"
#include "server_host/partes_servico.h"
#include "server_host/provider_module.h"
#include "server_host/provider_modules.h"
#include "server_host/server_log.h"
#include "server_host/service_options.h"
#include "server_host/servicos_tarefas.h"
#include "server_host/startup_checks.h"
#include "server_host/status_files.h"
#include "server_host/temp_tables.h"
#include "server_host/threads_agendadas.h"
#include "vendor_services/senha_bi.h"
#include "vendor_services/thread_bridge.h"
#include "vendor_services/thread_processo_push.h"
#include "vendor_services/thread_veltra.h"
#include "vendor_services/thread_vendrix.h"
#include "vendor_services/vendor_services.h"

namespace zyn::server_host {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The method unit's outside resources

remote_methods::RecursosExternos::Ligacoes ligacoesRecursosExternos(
    ServerConfig& config, const SecretsFile& secrets, std::function<void(std::string_view)> logMensagemErro) {
  remote_methods::RecursosExternos::Ligacoes l;
  l.config = &config;
  l.logMensagemErro = std::move(logMensagemErro);
  // config and secrets are captured by reference, so this lambda works only while the objects
  // passed in still live; ligaUnidade passes the service's own members.
  l.enviaArquivoBancoZYN = [&config, &secrets](const std::string& arquivo) {
    proxies::enviaArquivoBancoZYN(config, secrets, arquivo);
  };
  // Each call builds a new certificate object and the bag shares ownership of it.
  l.certificadosSign = std::make_shared<proxies::CertificadosSignZYN>(config, secrets);
  return l;
}

// ---------------------------------------------------------------------------
// The update manager's coordination

namespace {

using Coordenacao = remote_methods::CoordenacaoAtualizacao;

// Worker thread that runs the manager repair once; className returns the fixed name this thread
// reports.
class ThreadReparoGerenciador final : public platform::WorkerThread {
 public:
  ThreadReparoGerenciador(remote_methods::ReparoGerenciador reparo, platform::ServiceManager& servicos,
                          const Clock& clock, Sleeper& sleeper)
      : reparo_(std::move(reparo)), servicos_(servicos), clock_(clock), sleeper_(sleeper) {}
  std::string className() const override { return "TThreadReparoGerenciador"; }

 protected:
  // The stop token reaches the repair only through the wrapped predicate, since
  // tryTrocaVersaoGerenciadorIncorreto is not given it.
  void execute(std::stop_token stop) override {
    // The wait for a running update ends with the stop too.
    auto emProcesso = reparo_.atualizacaoEmProcesso;
    // Example: after a stop the predicate is false even while an update runs, so the repair stops
    // waiting at once. An empty original also gives false.
    reparo_.atualizacaoEmProcesso = [emProcesso, stop] {
      return !stop.stop_requested() && emProcesso && emProcesso();
    };
    try {
      // A thread stopped before it got here does no repair at all.
      if (!stop.stop_requested())
        remote_methods::tryTrocaVersaoGerenciadorIncorreto(reparo_, servicos_, clock_, sleeper_);
    } catch (const std::exception&) {
      // the repair swallows its failures; the next start tries again
    }
  }

 private:
  remote_methods::ReparoGerenciador reparo_;
  platform::ServiceManager& servicos_;
  const Clock& clock_;
  Sleeper& sleeper_;
};

}  // namespace

// The manager stores start arguments under the run folder. It is owned here and outlives every
// pointer that ligacoes() hands out.
LigacaoAtualizacaoServidor::LigacaoAtualizacaoServidor(Dependencias d) : d_(std::move(d)) {
  platform::SystemdOptions opcoes;
  opcoes.argumentsDir = d_.layout.runDir();
  systemd_ = std::make_unique<platform::SystemdServiceManager>(d_.processos, std::move(opcoes));
}

LigacaoAtualizacaoServidor::~LigacaoAtualizacaoServidor() = default;

platform::ServiceManager& LigacaoAtualizacaoServidor::servicos() { return *systemd_; }

// Read on every call, not cached, so ligacoes, iniciaReparoGerenciador and criaReinicioTabelas
// each see the setting as it is at that moment.
std::string executavelGerenciador(ServerConfig& config) {
  return config.read(settings::kGerenciadorExecutavel);
}

// Each call builds a new bag and reads the settings again. The waits are given in milliseconds, so
// a setting of 5000 becomes std::chrono::milliseconds(5000). The pointers inside lead into d_ and
// systemd_, so the bag must not outlive this object.
Coordenacao::Ligacoes LigacaoAtualizacaoServidor::ligacoes() {
  Coordenacao::Ligacoes l;
  l.servicos = systemd_.get();
  l.travas = &d_.travas;
  l.processos = &d_.processos;
  l.threads = &d_.threads;
  l.pastaAtualizacao = d_.layout.updateDir();
  l.executavelGerenciador = executavelGerenciador(d_.config);
  l.executavelWorker = d_.config.read(settings::kExecutavelWorker);
  l.esperaInicioGerenciador = std::chrono::milliseconds(d_.config.read(settings::kGerenciadorEsperaInicioMs));
  l.esperaParadaGerenciador = std::chrono::milliseconds(d_.config.read(settings::kGerenciadorEsperaParadaMs));
  l.tentativasTravaReinicio = d_.config.read(settings::kGerenciadorTentativasTravaReinicio);
  l.ultimoAcesso = d_.ultimoAcesso;
  l.pedeEncerramento = d_.pedeEncerramento;
  l.clock = &d_.clock;
  l.sleeper = &d_.sleeper;
  // This system's own readings, named so that no field is left to a default.
  l.versaoExecutavel = [](const fs::path& arquivo) { return getVersaoExecutavel(arquivo); };
  l.copiaArquivo = [](const fs::path& origem, const fs::path& destino) {
    remote_methods::copiaArquivoSubstituindo(origem, destino);
  };
  return l;
}

// Example: with EXECUTAVEL set to X, atual is updateDir/X and release is
// updateDir/Release/Servidor/X. The thread is added to the registry before start() and the call
// returns without waiting for the repair.
void LigacaoAtualizacaoServidor::iniciaReparoGerenciador() {
  const std::string nome = executavelGerenciador(d_.config);
  remote_methods::ReparoGerenciador reparo;
  reparo.atual = d_.layout.updateDir() / nome;
  reparo.release = d_.layout.updateDir() / "Release" / "Servidor" / nome;
  auto settings = std::make_shared<TSettings>(d_.layout, d_.sleeper);
  reparo.atualizacaoEmProcesso = [settings] { return settings->getEmProcesso(); };
  auto thread = std::make_shared<ThreadReparoGerenciador>(std::move(reparo), *systemd_, d_.clock, d_.sleeper);
  d_.threads.adicionarThread(thread);
  thread->start();
}

// ---------------------------------------------------------------------------
// The jobs' starters and the thread pack

fs::path pastaDados(ServerConfig& config, const fs::path& baseDir) {
  // A relative DATA setting is placed under baseDir and an absolute one is kept as is. For
  // example, "dados" with baseDir /opt/zyn gives /opt/zyn/dados, while "/srv/d" stays /srv/d.
  fs::path dados = config.read(settings::kData);
  return dados.is_relative() ? baseDir / dados : dados;
}

std::unique_ptr<jobs::TUtilitarioServidorZYN> criaUtilitarioServidor(const PartesServico& p) {
  MessageLog& log = p.messageLog;
  // The info-log lambda captures the message log by reference, so the utility must not outlive the
  // service's MessageLog.
  auto utilitario = std::make_unique<jobs::TUtilitarioServidorZYN>(jobs::TUtilitarioServidorZYN::Dependencias{
      p.baseDir, p.layout.modulesDir(),
      [&log](std::string_view m) { log.MeuLogMessage(m, MessageLog::kInformacao); }});
  return utilitario;
}

void preencheSlotsThreads(jobs::TUtilitarioServidorZYN& utilitario, jobs::AmbienteTarefas& ambiente,
                          const PartesServico& p) {
  // Fills the job slots and starts nothing. The menu slot gets a lambda that calls Create each
  // time it is invoked. The lambdas below capture log, threads, globais, email, atualizacao and
  // utilitario by reference, so all of them must outlive the slots.
  jobs::SlotsThreads& slots = utilitario.slots();
  MessageLog& log = p.messageLog;
  // This struct is copied into the slot lambda, so pastaDados and the other paths are resolved
  // once, here, not when the thread is created.
  jobs::TThreadMenu::Dependencias menu{
      ambiente,
      p.globais.carga().wpThreadMenuUpdate(),
      p.sleeper,
      {pastaDados(p.config, p.baseDir) / "menu_forms", p.paths.menuFormsDir(),
       p.layout.modulesDir() / "nivra.ver", p.paths.menuDelFile()},
      [&log](std::string_view m) { log.MeuLogMessage(m, MessageLog::kErro); }};
  platform::ThreadRegistry& threads = p.threads;
  slots.ThreadMenu = [menu, &threads] { return jobs::TThreadMenu::Create(menu, threads); };
  jobs::preencheSlotsThreadsAgendadas(slots, ambiente);
  slots.ThreadExportaProrrExpESocial = hr_payroll::fabricaThreadExportaProrrExpESocial(ambiente);
  slots.ThreadBridgeZYN = vendor_services::fabricaThreadBridgeZYN(
      {ambiente, p.vendorServices, p.layout.modulesDir() / "nivra.ver",
       [&log](std::string_view m) { log.MeuLogMessage(m, MessageLog::kInformacao); }});
  // Vendor services can start the bridge synchroniser only through this callback into the utility,
  // which must therefore outlive vendor services' use of it.
  p.vendorServices.setIniciarThreadBridgeZYN([&utilitario] { utilitario.Iniciar_ThreadBridgeZYN(); });
  HttpClientOptions opcoesHttp;
  opcoesHttp.caFile = p.enderecosWeb.caFile;
  opcoesHttp.log = p.logMensagem;
  remote_methods::TServidorMetodosGlobais& globais = p.globais;
  // The certificate store is looked up through globais on each call, not fetched now. The
  // passphrase comes from the secrets file, or kCryptStringPassphrase when that key is absent.
  slots.ThreadDownloadGuiasDCTFWeb = gov_portals::fabricaThreadDownloadGuiasDCTFWeb(
      ambiente,
      {[&globais]() -> platform::ArmazemCertificados& { return gov_portals::armazemServidor(globais); },
       p.secrets.getOr(gov_portals::kSecretCryptStringPassphrase, kCryptStringPassphrase), opcoesHttp});
  slots.ThreadVendrix = vendor_services::fabricaThreadVendrix(
      {ambiente, p.vendorServices, p.http, p.config.read(settings::kVendrixUrl)});
  jobs::AmbienteEmail& email = p.email;
  remote_methods::CoordenacaoAtualizacao& atualizacao = p.globais.atualizacao();
  // drawMinutoSorteio() is evaluated once, when the slot is filled. The situation callback moves
  // the string into the update coordination together with its optional start time.
  slots.ThreadVeltra = vendor_services::fabricaThreadVeltra(
      {ambiente, p.vendorServices, p.http, p.webSql, p.email, p.secrets, p.layout.modulesDir(),
       p.layout.updateDir(), drawMinutoSorteio(), [&email] { return email.baseTeste(); },
       [&atualizacao](std::string situacao, std::optional<LocalDateTime> desde) {
         atualizacao.setSituacaoUpdate(std::move(situacao), desde);
       },
       [&utilitario] { utilitario.Iniciar_ThreadBridgeZYN(); }});
}

// ---------------------------------------------------------------------------
// The start-up checks and the neighbours of the start and the stop

namespace {

// The modules' navigation tool and support tool, kept current from the
// maker's download service when the installation names one.
class VerificadorArquivosNavegacaoServidor final : public VerificadorArquivosNavegacao {
 public:
  VerificadorArquivosNavegacaoServidor(DiarioChamadas& diario, HttpClient& http, WebRequestStamp& webStamp,
                                       const Clock& clock, Sleeper& sleeper, const EnderecosWeb& enderecos)
      : diario_(diario) {
    // Without a downloads address, selenium_ stays empty and each later check only writes a note
    // to the diary.
    if (enderecos.downloads.empty()) return;
    SupportDownloadSettings ajustes{enderecos.downloads};
    ajustes.log = [&diario](std::string_view texto) {
      diario.registra("Ferramentas de navegação e suporte: " + std::string(texto), false);
    };
    // The download helper is built only after the early return, so selenium_ holds a value exactly
    // when the downloads address is non-empty.
    selenium_.emplace(fs::path(), http, webStamp, clock, sleeper, std::move(ajustes));
  }

  void verificaArquivosSelenium(const fs::path& prPastaModulos, const TProxyNavZYN& prProxy,
                                std::stop_token stop) override {
    if (!selenium_) {
      diario_.registra(
          "Ferramentas de navegação e suporte não verificadas: [WEB] DOWNLOADS_ADDRESS não configurado",
          false);
      return;
    }
    // A failed check is written to the diary and not thrown. The stop token is moved on into the
    // download call.
    const TRetornoArqSelenium retorno =
        selenium_->fVerificaArquivosSelenium(false, prProxy.host, prProxy.userName, prProxy.password,
                                             prProxy.port, prPastaModulos, std::move(stop));
    if (!retorno.OK) diario_.registra("Ferramentas de navegação e suporte: " + retorno.MsgErro, false);
  }

 private:
  DiarioChamadas& diario_;
  std::optional<TArqSelenium> selenium_;
};

// SIGUSR1 asks main.cpp's signal thread for the idle close; it is sent only
// where that thread waits for it (the signal is blocked), never into a
// process that would die of it.
void pedeEncerramentoOcioso() {
  // Passing a null set makes pthread_sigmask only read the calling thread's mask. If that read
  // fails or SIGUSR1 is not blocked in the calling thread, nothing is sent.
  sigset_t atual;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &atual) == 0 && sigismember(&atual, SIGUSR1) == 1)
    ::kill(::getpid(), SIGUSR1);
}

std::unique_ptr<LigacaoAtualizacaoServidor> criaLigacaoAtualizacao(
    const PartesServico& p, std::function<LocalDateTime()> ultimoAcesso) {
  // The idle close is always pedeEncerramentoOcioso. ultimoAcesso may be an empty function, as in
  // the repair path of VerificacoesServidor.
  return std::make_unique<LigacaoAtualizacaoServidor>(
      LigacaoAtualizacaoServidor::Dependencias{p.config, p.layout, p.processos, p.threads, p.travas, p.clock,
                                               p.sleeper, std::move(ultimoAcesso), pedeEncerramentoOcioso});
}

class VerificacoesServidor final : public VerificacoesInicio {
 public:
  VerificacoesServidor(const PartesServico& p, std::function<std::string(std::string_view)> cifra)
      : p_(p),
        cifra_(std::move(cifra)),
        verificador_(p.diario, p.http, p.webStamp, p.clock, p.sleeper, p.enderecosWeb) {}

  void tryTrocaVersaoGerenciadorIncorreto() override {
    // Built on first use with an empty last-access function, because the repair needs only the
    // service manager. Later calls reuse the same connection, but each call starts another repair
    // thread.
    if (!atualizacao_) atualizacao_ = criaLigacaoAtualizacao(p_, {});
    atualizacao_->iniciaReparoGerenciador();
  }

  // Only EFalhaFatalInicializacao becomes false, after its message is logged. Any other exception
  // goes up to the caller.
  bool versaoFirebirdAceita(const std::string& versao) override {
    try {
      testaVersaoFirebird(versao, p_.paths.bdcliDir());
      return true;
    } catch (const EFalhaFatalInicializacao& e) {
      p_.logMensagem(e.what());
      return false;
    }
  }

  bool bancoIncorreto(TSQLQueryZYN& query) override {
    return bancoInadequado(query, MinimosEsquema::ler(p_.config), p_.textLog);
  }
  void GravaAlertaIdxInativosSeNecessario(TSQLQueryZYN& query) override {
    server_host::GravaAlertaIdxInativosSeNecessario(query);
  }
  bool TryAtivaTriggersConsistemDados(TSQLQueryZYN& query) override {
    return server_host::TryAtivaTriggersConsistemDados(query);
  }

  void iniciaThreadTemporariosENavZYN(const TProxy& proxy) override {
    TProxyNavZYN p;
    // Without the database proxy flag, a default-constructed TProxyNavZYN is passed to the thread.
    if (proxy.bdUsaProxy) p = {proxy.bdHost, proxy.bdUserName, proxy.bdPassword, proxy.bdPorta};
    auto thread = std::make_shared<TThreadTemporariosENavZYN>(
        LimpezaTemporarios{p_.baseDir, p_.layout.modulesDir(), p_.clock, p_.sleeper, verificador_}, p);
    // Registered, so the stop ends a download still running before the
    // objects it uses go.
    p_.threads.adicionarThread(thread);
    thread->start();
  }

  void reconciliaCriptografia(TSQLConnectionZYN& conexao) override {
    TSQLQueryZYN query(&conexao);
    // The plugin catalogue is built from the connection's database parameter and lives only for
    // this call.
    const CatalogoPluginsEmbutido catalogo(conexao.Params().database);
    server_host::reconciliaCriptografia(conexao, query, p_.firebird, catalogo, p_.logMensagem);
  }

  void CriptografaPFXs(TSQLQueryZYN& query) override { server_host::CriptografaPFXs(query, cifra_); }
  void LimpaLogeSocial() override { server_host::LimpaLogeSocial(p_.baseDir); }

 private:
  // A copy of the parts struct whose members are references, so the service's parts themselves
  // must outlive this object.
  const PartesServico p_;
  std::function<std::string(std::string_view)> cifra_;
  VerificadorArquivosNavegacaoServidor verificador_;
  // Stays empty until tryTrocaVersaoGerenciadorIncorreto is first called.
  std::unique_ptr<LigacaoAtualizacaoServidor> atualizacao_;
};

// The restart of the import staging tables on this server's parts: its
// settings, message log, sweep, installation code and start parameters.
std::unique_ptr<ReinicioTabelasTemporarias> criaReinicioTabelas(
    const PartesServico& p, remote_methods::TServidorMetodosGlobais& globais) {
  // The bag's clock, sleeper and parameters point into the parts, so the restart object must not
  // outlive them.
  remote_methods::TReinicioTabelasTemporarias::Ligacoes l;
  l.clock = &p.clock;
  l.sleeper = &p.sleeper;
  MessageLog& mensagens = p.messageLog;
  l.logMensagem = [&mensagens](std::string_view texto) { mensagens.MeuLogMessage(texto); };
  TUtilFirebird_ZYN_Nivra& firebird = p.firebird;
  l.sweep = [&firebird](int minutos) { firebird.FDBRunSweepPadrao(minutos); };
  ExceptionHook& hook = p.hook;
  // Read at each call: the result is 0 while the hook has no handler, and otherwise the handler's
  // FPersonalizacao.
  l.codigoInstalacao = [&hook] {
    const TTratadorExcecoesDeriva* tratador = hook.tratador();
    return tratador != nullptr ? tratador->FPersonalizacao : 0;
  };
  l.parametros = &p.parametrosServico;
  // The same path the manager repair uses as its current file, updateDir/EXECUTAVEL.
  l.gerenciador = p.layout.updateDir() / executavelGerenciador(p.config);
  return std::make_unique<remote_methods::TReinicioTabelasTemporarias>(globais, std::move(l));
}

class ServicosVizinhosServidor final : public ServicosVizinhosPendentes {
 public:
  // Members are built in declaration order: controla_, then utilitario_, then matilha_ over the
  // utility and inicioMatilha_ over matilha_. That order ensures each reference is taken from an
  // object that already exists.
  explicit ServicosVizinhosServidor(const PartesServico& p)
      : ServicosVizinhosPendentes(p.diario),
        p_(p),
        controla_(p.clock),
        utilitario_(criaUtilitarioServidor(p)),
        matilha_(*utilitario_),
        inicioMatilha_(matilha_) {}
  // Clears the load's restart pointer before reinicio_ is destroyed, so the globals never keep a
  // pointer to a freed restart, even when servidorParado never ran.
  ~ServicosVizinhosServidor() override { p_.globais.carga().setReinicio(nullptr); }

  void CarregarOqueJaTem() override { p_.vendorServices.wpWallpaperZYN().CarregarOqueJaTem(); }

  void CarregarCacheTabelas(TSQLConnectionZYN& conexao) override {
    controla_.CarregarCacheTabelas(p_.globais, conexao);
  }

  void DetoursWEBInicia(int32_t codigo, const std::string& versao, const TProxy& proxy) override {
    AuthServiceSettings auth;
    auth.productionAddress = p_.enderecosWeb.autenticacao;
    auth.developmentSwitch = p_.paths.wsdevZynFile();
    auth.token = loadAuthorizationToken(p_.secrets);
    // An empty authentication host only adds a note to the diary; the stamp call below still runs
    // with the settings as they are.
    if (C_HOST_AUTH(auth).empty())
      p_.diario.registra("Verificação do proxy reverso não feita: [WEB] AUTH_ADDRESS não configurado", false);
    p_.webStamp.DetoursWEBInicia_SoPersonalizacaoEVersao(codigo, versao, proxy, p_.http, auth);
  }

  // servicos_ and async_ are built here rather than in the constructor. Until this runs, the async
  // counters and cancelaOperacoes find async_ null.
  void registraModulosProvedores(rpc::ClassRegistry& registry, BindingSessoes& binding) override {
    servicos_.emplace(ServicosModulos{binding, controla_, &inicioMatilha_});
    registerProviderModules(registry, *servicos_, pastaDados(p_.config, p_.baseDir) / "provider_modules");
    async_ = std::make_unique<TClientDatasetAsyncGlobais>(
        TClientDatasetAsyncGlobais::Dependencies{p_.fabricaConexoes, p_.clock, p_.sleeper, &p_.textLog});
    registerClientDatasetAsync(registry, *servicos_, *async_);
  }

  // The update manager's coordination reads it for the idle close.
  std::function<LocalDateTime()> ultimoAcessoProvedores() override {
    // The returned function captures this, so it must not be called after this object is
    // destroyed.
    return [this] { return controla_.getTempoUltimoAcesso(); };
  }

  ContadoresProvedores contadoresProvedores() override {
    ContadoresProvedores c;
    // Each atomic is loaded separately, so the three provider numbers are not one consistent
    // snapshot.
    c.providersAtuais = controla_.wProviderCount.load();
    c.providersPico = controla_.wProviderCountMax.load();
    c.providersCriados = controla_.wCreatedProviders.load();
    // Before registraModulosProvedores runs or after servidorParado, async_ is null and the async
    // counters keep their default values.
    if (const TClientDatasetAsyncGlobais* async = async_.get()) {
      c.asyncAtuais = async->FAsyncNow();
      c.asyncPico = async->FAsyncPico();
      c.asyncCancelados = async->FAsyncCancelados();
    }
    return c;
  }

  // The sessions' query modules have gone with their sessions: the workers
  // they left and the pool end here, while the service's logs still stand.
  // The restart of the staging tables uses the method unit's service part,
  // which the stop ends next: a restart still running is asked to stop and
  // waited for here.
  void servidorParado() override {
    // The order holds: async_ goes first, then the loader, which may still be running the restart.
    // The globals' pointer is cleared next, and only then is the restart it pointed at freed.
    async_.reset();
    loader_.reset();
    p_.globais.carga().setReinicio(nullptr);
    reinicio_.reset();
  }
  void cancelaOperacoes() override {
    // Does nothing when async_ was never built or has already been reset by servidorParado.
    if (async_) async_->cancelaOperacoes();
  }

  jobs::SlotsThreads* slotsThreads() override { return &utilitario_->slots(); }
  jobs::TUtilitarioServidorZYN* utilitarioServidor() override { return utilitario_.get(); }

  // The portal thread (only one that was started) and then the
  // synchroniser end their passes and stop, each waited for within the
  // registry's bound for one thread.
  void terminaThreadsPortalEBridge() override {
    // The base's step runs first, then Veltra, then the bridge, each with its own kEsperaLiberar
    // wait. A timeout is only noted in the diary and the stop carries on.
    ServicosVizinhosPendentes::terminaThreadsPortalEBridge();
    if (!p_.vendorServices.estadoVeltra()->terminaInstancia(ThreadRegistry::kEsperaLiberar, p_.clock,
                                                            p_.sleeper))
      p_.diario.registra("FinalizarApplication: TThreadVeltra não terminou no prazo", false);
    if (!p_.vendorServices.terminaThreadBridgeZYN(ThreadRegistry::kEsperaLiberar, p_.clock, p_.sleeper))
      p_.diario.registra("FinalizarApplication: TThreadBridgeZYN não terminou no prazo", false);
  }

  void pCarregarTabelasTemporarias() override {
    server_host::pCarregarTabelasTemporarias(p_.globais, p_.messageLog);
  }

  void iniciaCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais) override {
    // The restart object exists, and the globals point at it, before the loader that uses it is
    // built and started.
    reinicio_ = criaReinicioTabelas(p_, globais);
    globais.carga().setReinicio(reinicio_.get());
    loader_ = std::make_unique<TThreadCarregaTabelasTemporarias>(globais, *reinicio_, p_.messageLog);
    loader_->iniciar();
  }

 private:
  const PartesServico p_;
  TControla_Provider controla_;
  std::unique_ptr<jobs::TUtilitarioServidorZYN> utilitario_;
  MatilhaServidor matilha_;
  InicioMatilhaDeThreads inicioMatilha_;
  std::optional<ServicosModulos> servicos_;
  std::unique_ptr<TClientDatasetAsyncGlobais> async_;
  // The loader goes first: it may still run the restart.
  std::unique_ptr<ReinicioTabelasTemporarias> reinicio_;
  std::unique_ptr<TThreadCarregaTabelasTemporarias> loader_;
};

}  // namespace

std::unique_ptr<VerificacoesInicio> criaVerificacoesServidor(
    const PartesServico& partes, std::function<std::string(std::string_view)> cifraPFX) {
  return std::make_unique<VerificacoesServidor>(partes, std::move(cifraPFX));
}

std::unique_ptr<ServicosVizinhos> criaServicosVizinhosServidor(const PartesServico& partes) {
  return std::make_unique<ServicosVizinhosServidor>(partes);
}

std::unique_ptr<vendor_services::VendorServices> criaVendorServices(
    const fs::path& baseDir, ServerConfig& config, const SecretsFile& secrets, HttpClient& http,
    const Clock& clock, TControleNomeSistema& nomeSistema,
    TUtilitarioServidorZYN_ServidorInterface_Update& fabricaConexoes,
    std::function<void(std::string_view)> logInformacao, const fs::path& pastaBdcli) {
  // The connection factory is captured by reference and called on each request, so it must outlive
  // the returned services.
  auto servicos =
      std::make_unique<vendor_services::VendorServices>(vendor_services::VendorServices::Dependencies{
          baseDir, config, secrets, http, clock, nomeSistema,
          [&fabricaConexoes] { return fabricaConexoes.criaeRetornaSQLConnectionBanco(); },
          std::move(logInformacao), pastaBdcli});
  // The IP handler and the bridge's proxy hook are installed before the object is returned, so no
  // caller ever holds it without them.
  servicos->instalaOnGetIP();
  servicos->bridge().setOnGetProxyInfo([&fabricaConexoes](vendor_services::TProxyInfo& proxy) {
    vendor_services::onGetProxyInfoBridge(fabricaConexoes, proxy);
  });
  return servicos;
}

// ---------------------------------------------------------------------------
// The jobs in the server

namespace {

// A timer process as the start and the stop's trace see it: added, and freed
// when its runner ends.
class ProcessoTimerRegistrado final : public jobs::TProcessoTimer {
 public:
  // Wraps a timer process so that adding and freeing it are written to the call diary. className
  // and executa forward to the wrapped process.
  ProcessoTimerRegistrado(DiarioChamadas& diario, std::unique_ptr<jobs::TProcessoTimer> processo)
      : diario_(diario), processo_(std::move(processo)) {
    diario_.registra("TThreadProcessosTimers.addProcesso(" + processo_->className() + ")");
  }
  ~ProcessoTimerRegistrado() override {
    // The name is read before reset because the wrapped process is gone afterwards. The diary line
    // is written after the process has been freed.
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

class ServicosVizinhosComTarefas final : public ServicosVizinhos {
 public:
  // Members are built in declaration order, so diario_ and ambiente_ exist before iniciador_,
  // push_ and bi_ take them, and settingsBI_ exists before bi_. systemd_ and signZYN_ are filled
  // in the body.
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
    // With no manager passed in, this object builds and owns its own systemd manager over the run
    // folder. Otherwise it borrows the caller's, which must outlive it.
    if (servicos == nullptr) {
      platform::SystemdOptions opcoes;
      opcoes.argumentsDir = p.layout.runDir();
      systemd_ = std::make_unique<platform::SystemdServiceManager>(p.processos, std::move(opcoes));
      servicos = systemd_.get();
    }
    signZYN_ = std::make_unique<ServicoSignZYN>(ServicoSignZYN::Dependencias{
        p.baseDir, p.config, *servicos, p.processos, p.clock, p.sleeper, p.logMensagem});
    ganchos_.workers = &iniciador_;
    ganchos_.push = &push_;
    // The Vendrix thread is fetched from vendor services at each call. The Veltra state is
    // captured once, when this object is built.
    ganchos_.threadVendrix = [&vendor = p.vendorServices] {
      return std::shared_ptr<remote_methods::TThreadVendrixConsulta>(vendor.wpTThreadVendrix());
    };
    ganchos_.pedidosFinanceiro = &ambiente_.financeiro();
    ganchos_.threadVeltra = [estado = p.vendorServices.estadoVeltra()] {
      return std::shared_ptr<remote_methods::TThreadVeltraEnvio>(estado);
    };
    // When the base offers no utility, no job slot is filled.
    if (jobs::TUtilitarioServidorZYN* utilitario = base_->utilitarioServidor())
      preencheSlotsThreads(*utilitario, ambiente_, p);
  }

  void iniciaProcessosTimers(ThreadRegistry&) override {
    // Adds two processes, each wrapped so the diary records when it is added and when it is freed.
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
    // The environment's stop is requested first. Then the runner is terminated, but only if it was
    // started. Last, the supervisor stops starting children; before iniciaMonitorProcessosFilhos
    // has run, monitor_ is null and that step is skipped.
    diario_.registra("TThreadProcessosTimers.Terminate", false);
    ambiente_.pedeParada();
    if (auto* runner = ambiente_.processosTimersSeIniciado()) runner->terminate();
    if (monitor_) monitor_->pararInicios();
  }

  void iniciaMonitorProcessosFilhos(platform::ProcessRegistry&) override {
    // The native executable check runs first. If it throws, no monitor is created, registered or
    // started.
    jobs::TServicoNivra_Helper(ambiente_).verificaExecutavelNativo();
    monitor_ = std::make_shared<jobs::TThreadMonitoraProcessosFilhos>(ambiente_);
    ambiente_.threads().adicionarThread(monitor_);
    monitor_->start();
    diario_.registra("TThreadMonitoraProcessosFilhos.Start", false);
  }

  // From here the neighbour calls pass straight to the base. Only the timers, the supervisor,
  // SignZYN, push and BI are handled in this class.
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
  std::function<LocalDateTime()> ultimoAcessoProvedores() override { return base_->ultimoAcessoProvedores(); }
  // Returns a copy of the hooks filled in the constructor. The pointers inside stay valid only
  // while this object lives.
  GanchosTarefas ganchosTarefas() override { return ganchos_; }
  void servidorParado() override { base_->servidorParado(); }
  void cancelaOperacoes() override { base_->cancelaOperacoes(); }
  // The constructor always sets signZYN_, so these two calls never see a null pointer.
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
  GanchosTarefas ganchos_;
};

}  // namespace

std::unique_ptr<ServicosVizinhos> criaServicosVizinhosComTarefas(const PartesServico& partes,
                                                                 std::unique_ptr<ServicosVizinhos> base,
                                                                 platform::ServiceManager* servicos) {
  return std::make_unique<ServicosVizinhosComTarefas>(partes, std::move(base), servicos);
}

// ---------------------------------------------------------------------------
// The sessions' hooks of the scripts, locks and session counts

void RemocaoConciliacoesGlobais::RemovePorID(int32_t prId) { globais_.conciliacoes().RemovePorID(prId); }

void ligaServicosScripts(TServidorMetodosGlobais& globais, LiveSessions& vivas, BindingSessoes& binding,
                         platform::ThreadRegistry& threads) {
  remote_methods::GanchosSessoes ganchos;
  // Each hook reads the calling thread's session through contextoSessaoAtual and handles its
  // absence: number 0, an empty user name, no sequence, or no update.
  ganchos.numeroSessao = [] {
    const ContextoSessao* contexto = contextoSessaoAtual();
    return contexto == nullptr ? 0 : contexto->numeroSessao;
  };
  ganchos.sessoesAtivas = [&vivas] {
    std::vector<remote_methods::SessaoAtivaResumo> resumo;
    // The summary is copied under the live sessions' lock, so no row can change while it is read.
    std::lock_guard lock(vivas.CDS_CS());
    for (const LiveSessionRow& row : vivas.rows()) resumo.push_back({row.procNamePID, row.user_nivra});
    return resumo;
  };
  ganchos.registraUsuarioNivra = [&vivas](std::string_view usuario, bool usuarioZYN) {
    ContextoSessao* contexto = contextoSessaoAtual();
    if (contexto == nullptr) return;
    contexto->FUsuarioNivra = std::string(usuario);
    contexto->FUsuarioNivraZYN = usuarioZYN;
    // HTTP sessions have no live row.
    if (contexto->FIdCanalSessao == 0) return;
    // The context is updated first. The live row is then looked up under the lock, and if it is
    // gone only the context keeps the new user.
    std::lock_guard lock(vivas.CDS_CS());
    auto row = vivas.find(contexto->FIdCanalSessao);
    if (!row) return;
    row->user_nivra = std::string(usuario);
    row->user_nivra_zyn = usuarioZYN ? 1 : 0;
    vivas.updateRow(*row);
  };
  ganchos.usuarioNivra = [] {
    const ContextoSessao* contexto = contextoSessaoAtual();
    return contexto == nullptr ? std::string() : contexto->FUsuarioNivra;
  };
  ganchos.quantidadeConexoesBanco = [&binding] {
    // The count is taken while the registry's lock is held, so the connection list cannot change
    // while it is counted.
    TravaRegistro trava(binding.registro(), "TZYNMetodos.getQuantidadeConexoesAtivasBancoServidor");
    return static_cast<int32_t>(binding.registro().ConnsBanco().size());
  };
  ganchos.sequencialSessao = [&binding](std::string_view rotina) -> std::optional<int32_t> {
    const ContextoSessao* contexto = contextoSessaoAtual();
    if (contexto == nullptr) return std::nullopt;
    TravaRegistro trava(binding.registro(), rotina);
    // The slot is looked up by the session number as text, so session 42 looks up "42". A negative
    // index gives no sequence instead of indexing the list.
    const int indice = binding.registro().indiceSlot(std::to_string(contexto->numeroSessao));
    if (indice < 0) return std::nullopt;
    return binding.registro().ListConns()[indice].numero.numero;
  };
  ganchos.threads = &threads;
  // vivas, binding and threads are captured by reference, so they must outlive the scripts part
  // that now holds these hooks.
  globais.scripts().setGanchos(std::move(ganchos));
}

// ---------------------------------------------------------------------------
// The service's parts and the method unit's connections to them

namespace {

// The engine, the restart notice (through the thread registry's named
// locks), network time and the process log.
remote_methods::ServicosHost::Ligacoes ligacoesServicosHost(TUtilFirebird_ZYN& firebird,
                                                            platform::ThreadRegistry& threads,
                                                            jobs::TDataHoraUTC& horaRede,
                                                            TGravaLogArquivoTXT& log) {
  // Every lambda captures the engine, thread registry, network time and log by reference.
  // ligaUnidade passes the service's own members, so the bag stays valid while the service lives.
  remote_methods::ServicosHost::Ligacoes l;
  l.horaUTC = [&horaRede] { return horaRede.HoraGlobal(); };
  l.configFirebirdConf = [&firebird](std::string_view chave) {
    return firebird.getConfigFirebirdConf(chave);
  };
  l.versaoFirebird = [&firebird] {
    return std::string(TFirebirdVersionHelper::toString(firebird.getFirebirdVersion()));
  };
  l.dirTemporarioFB = [&firebird] { return firebird.getDirTemporario(); };
  l.espacoTemporarioFB = [&firebird](std::string_view banco, int64_t& livre, int64_t& necessario) {
    return firebird.getPossuiEspacoLivreSuficienteDiretorioTemporarioFB(banco, livre, necessario);
  };
  l.notificadoReinicio = [&threads] { return threads.NotificadoReinicio(); };
  l.logProcesso = [&log](std::string_view texto) { log.setLog(texto, true, true, true); };
  return l;
}

}  // namespace

// Steps 1 to 3: the logs, the settings and the exception hook.
// The start parameters: the positional arguments, then the lines service
// control left for this unit, which the file gives to this start alone.
void TServidorZYNServico::criaControleServico() {
  // Needs processos_ and eventLog_ already built, which is why criaObjetosBase calls it right
  // after them. The manager, the helper and the auxiliary are built in that order because each
  // takes the one before it.
  platform::SystemdOptions opcoes;
  opcoes.argumentsDir = layout_->runDir();
  const std::string unidade = opcoes.units.unitFor("ServidorZYNServico");
  std::vector<std::string> parametros = opcoes_.parametros;
  // The unit's start-argument lines are taken once, here, and appended after the positional
  // parameters: parameters a b plus lines x y give a b x y.
  for (auto& linha : platform::SystemdServiceManager::takeStartArguments(opcoes.argumentsDir, unidade))
    parametros.push_back(std::move(linha));
  gerenciadorServicos_ = std::make_unique<platform::SystemdServiceManager>(*processos_, std::move(opcoes));
  servicoZYN_ = std::make_unique<platform::TServiceHelperZYN>(*gerenciadorServicos_, clock_, sleeper_,
                                                              std::move(parametros));
  parametrosServico_ = std::make_unique<platform::TServiceAuxiliarZYN>(servicoZYN_.get(), eventLog_.get());
}

void TServidorZYNServico::criaObjetosBase() {
  layout_ = std::make_unique<InstallationLayout>(opcoes_.baseDir);
  config_ = std::make_unique<ServerConfig>(*layout_, sleeper_);
  // Every JSON tree read from outside keeps this budget, the peers' answers
  // the start reads included.
  setJsonTreeBudget(static_cast<size_t>(config_->read(settings::kJsonArvoreLimiteMb)) << 20);
  const IniFile ini = IniFile::load(layout_->configFile());
  paths_ = std::make_unique<InstallationPaths>(*layout_, ini);
  textLog_ = std::make_unique<TGravaLogArquivoTXT_Servidor>(layout_->logDir(), opcoes_.nomeExecutavel, clock_,
                                                            *config_);
  ordemTravas_ = std::make_unique<LogOrdemTravas>(*textLog_);
  const char* diario = std::getenv(std::string(DiarioChamadas::kVariavel).c_str());
  // When the diary environment variable is unset, the diary gets an empty path.
  diario_ = std::make_unique<DiarioChamadas>(*textLog_, diario ? fs::path(diario) : fs::path());
  nomeSistema_ = std::make_unique<TControleNomeSistema>();
  messageLog_ =
      std::make_unique<MessageLog>(layout_->file("logerr.xml"), clock_, sleeper_, nomeSistema_.get());
  messageLogAberto_ = true;

  hook_ = std::make_unique<ExceptionHook>(layout_->baseDir(), opcoes_.nomeExecutavel, clock_,
                                          fs::exists(paths_->geradorVersaoDir()));
  hook_->startCustomExceptTracking();

  // The secrets file: [PATHS] SECRETS, default beside the settings.
  fs::path segredos = readSetting(ini, settings::kSecrets);
  // A relative SECRETS path is placed under the base folder. If no file exists there, an empty
  // SecretsFile is used and nothing is thrown.
  if (segredos.is_relative()) segredos = layout_->baseDir() / segredos;
  secrets_ =
      std::make_unique<SecretsFile>(fs::exists(segredos) ? SecretsFile::load(segredos) : SecretsFile());

  processos_ = std::make_unique<platform::ProcessRegistry>(layout_->baseDir(), opcoes_.pastaTravasMotor);
  eventLog_ = std::make_unique<platform::SyslogEventLog>();
  criaControleServico();
  travasNomeadas_ = std::make_unique<platform::NamedLocks>(layout_->runDir(), clock_, sleeper_);
  threads_ = std::make_unique<ThreadRegistry>(*textLog_, clock_, sleeper_);
  // The thread registry reads the restart notice through these named locks, so they must outlive
  // it.
  threads_->setTravasNomeadas(travasNomeadas_.get());
  facts_ = std::make_unique<platform::LinuxSystemFacts>();
  acessoExclusivo_ = std::make_unique<acesso_exclusivo::AcessoExclusivoProcesso>(
      layout_->baseDir(), clock_, sleeper_, opcoes_.nomeExecutavel);
  monitoramento_ =
      std::make_unique<TMonitoramentoZYN>(IncidentEnvironment{clock_, *facts_, *acessoExclusivo_});
  queryLog_ = std::make_unique<QueryLog>(paths_->queryLogFile(), layout_->baseDir(), clock_);
  databaseLogs_ = std::make_unique<DatabaseLogs>(layout_->baseDir(), queryLog_.get(), clock_);
  // The factory learns whether the service is running by reading emExecucao_ on each call, and it
  // logs through MeuLogMessage.
  fabrica_ = std::make_unique<TUtilitarioServidorZYN_ServidorInterface_Update>(
      TUtilitarioServidorZYN_ServidorInterface_Update::Dependencies{
          *config_, *secrets_, *paths_,
          MaquinaLocal{[](std::string_view a) { return platform::EhMaquinaLocal(a); },
                       [] { return platform::getPCname(); }},
          sleeper_, databaseLogs_.get(), [this] { return emExecucao_.load(); },
          [this](std::string_view mensagem) { MeuLogMessage(mensagem); }});
  enderecosWeb_ = EnderecosWeb::ler(*config_);
  HttpClientOptions opcoesHttp;
  opcoesHttp.caFile = enderecosWeb_.caFile;
  // A request ended by a bound or a stop is told in the message log.
  opcoesHttp.log = [this](std::string_view mensagem) { MeuLogMessage(mensagem); };
  http_ = std::make_unique<CurlHttpClient>(opcoesHttp);
  webSql_ = std::make_unique<WebSqlSettings>(readWebSqlSettings(*config_, *secrets_));
  email_ = std::make_unique<jobs::AmbienteEmail>(jobs::AmbienteEmail::Dependencies{
      jobs::AmbienteEmail::Opcoes::ler(*config_, layout_->baseDir(), enderecosWeb_.caFile), fabrica_.get(),
      [this] { return binding_ && binding_->BaseTeste(); },
      [this](std::string_view mensagem) { MeuLogMessage(mensagem); }});
  webStamp_ = std::make_unique<WebRequestStamp>(MachineIdentity{
      platform::getPCname(), platform::TWindowsFunctions_ZYN::getWinUser(), platform::executablePath()});
  settings_ = std::make_unique<TSettings>(*layout_, sleeper_);
  firebird_ = std::make_unique<TUtilFirebird_ZYN_Nivra>(TUtilFirebird_ZYN_Nivra::Dependencies{
      TUtilFirebird_ZYN::Dependencies{FirebirdEngineSettings::read(*config_, std::getenv("FIREBIRD")), clock_,
                                      sleeper_, nullptr},
      *fabrica_, *config_, *secrets_, *processos_, settings_.get()});
  globais_ = std::make_unique<remote_methods::TServidorMetodosGlobais>(
      remote_methods::TServidorMetodosGlobais::Dependencies{
          *fabrica_, layout_->baseDir(), clock_, textLog_.get(), queryLog_.get(), databaseLogs_.get(),
          remote_methods::relatorioIncidentesServidor(hook_.get(), monitoramento_.get())});
  ambienteTalvo_ = std::make_unique<hr_payroll::AmbienteTalvo>(hr_payroll::AmbienteTalvo::Dependencies{
      *http_, *webStamp_, layout_->baseDir(), *paths_, *secrets_, *config_, clock_, sleeper_,
      [this] { return globais_->commandText().CreateNewConnectionQuery(); }});
  vendorServices_ = criaVendorServices(
      layout_->baseDir(), *config_, *secrets_, *http_, clock_, *nomeSistema_, *fabrica_,
      [this](std::string_view mensagem) { MeuLogMessage(mensagem, MessageLog::kInformacao); },
      paths_->bdcliDir());
  horaRede_ = std::make_unique<jobs::TDataHoraUTC>(jobs::TDataHoraUTC::Opcoes::ler(*config_), clock_,
                                                   sleeper_, threads_.get());
  disco_ = std::make_unique<platform::FatosDiscoLinux>();

  if (!verificacoes_)
    verificacoes_ = fabricaVerificacoes_ ? fabricaVerificacoes_(partes())
                                         : std::make_unique<VerificacoesPendentes>(*diario_);
  if (!vizinhos_)
    vizinhos_ =
        fabricaVizinhos_ ? fabricaVizinhos_(partes()) : std::make_unique<ServicosVizinhosPendentes>(*diario_);
}

// Must only be called after criaObjetosBase has built every part it dereferences. The log hook
// captures this, so it lives only as long as the service.
PartesServico TServidorZYNServico::partes() {
  return PartesServico{
      opcoes_.baseDir,  *diario_,         *textLog_,
      *config_,         *secrets_,        *layout_,
      *paths_,          *globais_,        *fabrica_,
      *firebird_,       *processos_,      *threads_,
      *travasNomeadas_, clock_,           sleeper_,
      *messageLog_,     *http_,           *webStamp_,
      enderecosWeb_,    *vendorServices_, [this](std::string_view mensagem) { MeuLogMessage(mensagem); },
      *hook_,           *eventLog_,       *parametrosServico_,
      *email_,          *webSql_};
}

// The method unit's three connection bags, each built whole from the parts
// above and the neighbours' own hooks, checked, and connected once. The
// start runs this as its first step, so a bag missing a field fails the
// start naming it, reported as any other start failure; every bag is
// checked before any is connected.
void TServidorZYNServico::ligaUnidade() {
  // What the file, relay and load methods reach.
  auto ligacoes = ligacoesRecursosExternos(
      *config_, *secrets_, [this](std::string_view mensagem) { MeuLogMessage(mensagem, MessageLog::kErro); });
  ligacoes.ehMaquinaLocal = [](std::string_view endereco) { return platform::EhMaquinaLocal(endereco); };
  ligacoes.bridge = &vendorServices_->bridge();
  ligacoes.importacaoPush = &vendorServices_->importacaoPush();
  ligacoes.http = http_.get();
  ligacoes.logEventoErro = [this](std::string_view mensagem) {
    RegisterLogMessage(*eventLog_, "ServidorZYNServico", mensagem, TTypeEventLog::tel_ERROR);
  };
  ligacoes.clock = &clock_;
  ligacoes.sleeper = &sleeper_;
  // Checks the first bag right after it is filled; nothing is connected until the ligar calls at
  // the end.
  ligacoes.exigeCompletas();

  // What the information, plan-process and worker-start methods reach: the
  // engine, network time and the logs here, the jobs' starters from the
  // neighbours that run them.
  auto ligacoesHost = ligacoesServicosHost(*firebird_, *threads_, *horaRede_, *textLog_);
  ligacoesHost.clock = &clock_;
  ligacoesHost.disco = disco_.get();
  ligacoesHost.processos = [] { return platform::listProcesses(); };
  ligacoesHost.servicos = gerenciadorServicos_.get();
  // ganchosTarefas returns a copy, so moving the two thread hooks out of it leaves the neighbours'
  // own copy untouched.
  GanchosTarefas tarefas = vizinhos_->ganchosTarefas();
  ligacoesHost.workers = tarefas.workers;
  ligacoesHost.push = tarefas.push;
  ligacoesHost.pedidosFinanceiro = tarefas.pedidosFinanceiro;
  ligacoesHost.threadVendrix = std::move(tarefas.threadVendrix);
  ligacoesHost.threadVeltra = std::move(tarefas.threadVeltra);
  ligacoesHost.exigeCompletas();

  // The update manager's coordination needs the provider modules' last
  // access; a server built without provider modules (the neighbours' pending
  // stand-ins, in tests) leaves it unconnected, as such a server always had it.
  std::optional<remote_methods::CoordenacaoAtualizacao::Ligacoes> ligacoesAtualizacao;
  // An empty last-access function skips the update coordination: atualizacao_ is left as it was
  // and atualizacao().ligar is never called.
  if (auto ultimoAcesso = vizinhos_->ultimoAcessoProvedores()) {
    atualizacao_ = criaLigacaoAtualizacao(partes(), std::move(ultimoAcesso));
    ligacoesAtualizacao = atualizacao_->ligacoes();
    ligacoesAtualizacao->exigeCompletas();
  }

  // The bags are moved into the method unit in this order, after every present bag has already
  // passed its check.
  globais_->recursosExternos().ligar(std::move(ligacoes));
  globais_->servicosHost().ligar(std::move(ligacoesHost));
  if (ligacoesAtualizacao) globais_->atualizacao().ligar(std::move(*ligacoesAtualizacao));
}

}  // namespace zyn::server_host
