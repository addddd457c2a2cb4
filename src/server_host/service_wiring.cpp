// The start-up's calls into the parts of this server that exist: the
// database checks, the provider modules with their key cache, and the
// temporary tables. What they still lack goes on to the pending stand-ins.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "common/diagnostics/exception_hook.h"
#include "common/net/http_client.h"
#include "common/net/support_downloads.h"
#include "database/admin/db_maintenance.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/reinicio_tabelas.h"
#include "remote_methods/unit_globals.h"
#include "server_host/async_sql.h"
#include "server_host/atualizacao_wiring.h"
#include "server_host/controla_provider.h"
#include "server_host/matilha_servidor.h"
#include "server_host/partes_servico.h"
#include "server_host/provider_module.h"
#include "server_host/provider_modules.h"
#include "server_host/service_start.h"
#include "server_host/startup_checks.h"
#include "server_host/status_files.h"
#include "server_host/temp_tables.h"
#include "vendor_services/thread_bridge.h"
#include "vendor_services/vendor_services.h"

namespace zyn::server_host {

namespace fs = std::filesystem;

namespace {

// The modules' navigation tool and support tool, kept current from the
// maker's download service when the installation names one.
class VerificadorArquivosNavegacaoServidor final : public VerificadorArquivosNavegacao {
 public:
  // The download checker is built only when the installation names a downloads address; otherwise
  // `selenium_` stays empty and every check below only logs.
  VerificadorArquivosNavegacaoServidor(DiarioChamadas& diario, HttpClient& http, WebRequestStamp& webStamp,
                                       const Clock& clock, Sleeper& sleeper, const EnderecosWeb& enderecos)
      : diario_(diario) {
    // The checker is given an empty base path; the folder to check is passed on each call instead.
    if (!enderecos.downloads.empty())
      selenium_.emplace(fs::path(), http, webStamp, clock, sleeper,
                        SupportDownloadSettings{enderecos.downloads});
  }

  // With no checker the call logs the missing setting and returns; otherwise it hands the proxy's
  // host, user, password and port to the checker along with the modules folder.
  void verificaArquivosSelenium(const fs::path& prPastaModulos, const TProxyNavZYN& prProxy) override {
    if (!selenium_) {
      diario_.registra(
          "Ferramentas de navegação e suporte não verificadas: [WEB] DOWNLOADS_ADDRESS não configurado",
          false);
      return;
    }
    const TRetornoArqSelenium retorno = selenium_->fVerificaArquivosSelenium(
        false, prProxy.host, prProxy.userName, prProxy.password, prProxy.port, prPastaModulos);
    // A check that succeeds writes nothing; only a failure logs, with the checker's own message.
    if (!retorno.OK) diario_.registra("Ferramentas de navegação e suporte: " + retorno.MsgErro, false);
  }

 private:
  // Held by reference: the call log must outlive this checker.
  DiarioChamadas& diario_;
  std::optional<TArqSelenium> selenium_;
};

// SIGUSR1 asks main.cpp's signal thread for the idle close; it is sent only
// where that thread waits for it (the signal is blocked), never into a
// process that would die of it.
void pedeEncerramentoOcioso() {
  // A null new set only reads the calling thread's mask. The signal is sent only when
  // `sigismember` answers exactly 1; an error (-1) or an unblocked signal sends nothing.
  sigset_t atual;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &atual) == 0 && sigismember(&atual, SIGUSR1) == 1)
    ::kill(::getpid(), SIGUSR1);
}

// The update link gets this server's parts, a source for the last access time and the idle-close
// request above, which it may call when it wants the server closed while idle.
std::unique_ptr<LigacaoAtualizacaoServidor> criaLigacaoAtualizacao(
    const PartesServico& p, std::function<LocalDateTime()> ultimoAcesso) {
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

  // The update link is created on the first call, with no last-access source, and reused on later
  // calls.
  void tryTrocaVersaoGerenciadorIncorreto() override {
    if (!atualizacao_) atualizacao_ = criaLigacaoAtualizacao(p_, {});
    atualizacao_->iniciaReparoGerenciador();
  }

  // The version test rejects by throwing the fatal start-up error; here that becomes `false` with
  // its message logged, so the caller decides what follows.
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
    // The schema minima are read from the settings on each call, so a changed setting is seen on
    // the next check.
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
    // Proxy details are copied only when the database settings say to use a proxy; otherwise the
    // navigation proxy keeps its default, empty values.
    if (proxy.bdUsaProxy) p = {proxy.bdHost, proxy.bdUserName, proxy.bdPassword, proxy.bdPorta};
    auto thread = std::make_shared<TThreadTemporariosENavZYN>(
        LimpezaTemporarios{p_.baseDir, p_.layout.modulesDir(), p_.clock, p_.sleeper, verificador_}, p);
    // Registered, so the stop ends a download still running before the
    // objects it uses go.
    p_.threads.adicionarThread(thread);
    // It starts only after it is registered, so there is never a running download that the stop
    // does not know about.
    thread->start();
  }

  void reconciliaCriptografia(TSQLConnectionZYN& conexao) override {
    TSQLQueryZYN query(&conexao);
    // The plugin catalogue is built from the database named in this connection's parameters.
    const CatalogoPluginsEmbutido catalogo(conexao.Params().database);
    server_host::reconciliaCriptografia(conexao, query, p_.firebird, catalogo, p_.logMensagem);
  }

  void CriptografaPFXs(TSQLQueryZYN& query) override { server_host::CriptografaPFXs(query, cifra_); }
  void LimpaLogeSocial() override { server_host::LimpaLogeSocial(p_.baseDir); }

 private:
  const PartesServico p_;
  std::function<std::string(std::string_view)> cifra_;
  // Built in the initialiser list from the same parts as `p_`, after `cifra_`, in declaration
  // order.
  VerificadorArquivosNavegacaoServidor verificador_;
  std::unique_ptr<LigacaoAtualizacaoServidor> atualizacao_;
};

// The restart of the import staging tables on this server's parts: its
// settings, message log, sweep, installation code and start parameters.
std::unique_ptr<ReinicioTabelasTemporarias> criaReinicioTabelas(
    const PartesServico& p, remote_methods::TServidorMetodosGlobais& globais) {
  // Each binding captures references to the server's parts, so the message log, the engine helper
  // and the exception hook must outlive the restart object.
  remote_methods::TReinicioTabelasTemporarias::Ligacoes l;
  l.clock = &p.clock;
  l.sleeper = &p.sleeper;
  MessageLog& mensagens = p.messageLog;
  l.logMensagem = [&mensagens](std::string_view texto) { mensagens.MeuLogMessage(texto); };
  TUtilFirebird_ZYN_Nivra& firebird = p.firebird;
  l.sweep = [&firebird](int minutos) { firebird.FDBRunSweepPadrao(minutos); };
  ExceptionHook& hook = p.hook;
  l.codigoInstalacao = [&hook] {
    const TTratadorExcecoesDeriva* tratador = hook.tratador();
    // With no handler installed the installation code is 0.
    return tratador != nullptr ? tratador->FPersonalizacao : 0;
  };
  l.parametros = &p.parametrosServico;
  // The manager program is looked for in the update folder, under the name the settings give.
  l.gerenciador = p.layout.updateDir() / executavelGerenciador(p.config);
  return std::make_unique<remote_methods::TReinicioTabelasTemporarias>(globais, std::move(l));
}

class ServicosVizinhosServidor final : public ServicosVizinhosPendentes {
 public:
  // Members are built in declaration order: `matilha_` needs `utilitario_`, `inicioMatilha_` needs
  // `matilha_`, and the update link's lambda reads `controla_`. Moving any of those fields above
  // what it uses would hand it an unbuilt object.
  explicit ServicosVizinhosServidor(const PartesServico& p)
      : ServicosVizinhosPendentes(p.diario),
        p_(p),
        controla_(p.clock),
        utilitario_(criaUtilitarioServidor(p)),
        matilha_(*utilitario_),
        inicioMatilha_(matilha_),
        atualizacao_(criaLigacaoAtualizacao(p, [this] { return controla_.getTempoUltimoAcesso(); })) {
    // The method unit's update part is bound to this link as soon as the server's neighbour
    // services exist.
    p.globais.atualizacao().ligar(atualizacao_->ligacoes());
  }
  // The destructor body runs before the members go, so the loader's reference to the restart is
  // cleared before `reinicio_` is destroyed.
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
    // A missing authentication address is logged, but the proxy and version stamp is still sent
    // with the empty address.
    if (C_HOST_AUTH(auth).empty())
      p_.diario.registra("Verificação do proxy reverso não feita: [WEB] AUTH_ADDRESS não configurado", false);
    p_.webStamp.DetoursWEBInicia_SoPersonalizacaoEVersao(codigo, versao, proxy, p_.http, auth);
  }

  void registraModulosProvedores(rpc::ClassRegistry& registry, BindingSessoes& binding) override {
    // A second call replaces the earlier module services, since `emplace` ends the object it held
    // first.
    servicos_.emplace(ServicosModulos{binding, controla_, &inicioMatilha_});
    registerProviderModules(registry, *servicos_, pastaDados(p_.config, p_.baseDir) / "provider_modules");
    async_ = std::make_unique<TClientDatasetAsyncGlobais>(
        TClientDatasetAsyncGlobais::Dependencies{p_.fabricaConexoes, p_.clock, p_.sleeper, &p_.textLog});
    registerClientDatasetAsync(registry, *servicos_, *async_);
  }

  // Each counter is loaded on its own, so the figures need not come from one instant. The async
  // counters stay at their defaults when `async_` is absent, before registration or after the
  // server stops.
  ContadoresProvedores contadoresProvedores() override {
    ContadoresProvedores c;
    c.providersAtuais = controla_.wProviderCount.load();
    c.providersPico = controla_.wProviderCountMax.load();
    c.providersCriados = controla_.wCreatedProviders.load();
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
    // The async pool goes before the loader, and the restart's reference is cleared before the
    // restart itself is destroyed.
    async_.reset();
    loader_.reset();
    p_.globais.carga().setReinicio(nullptr);
    reinicio_.reset();
  }
  void cancelaOperacoes() override {
    // Does nothing when the async pool was never created or has already gone.
    if (async_) async_->cancelaOperacoes();
  }

  jobs::SlotsThreads* slotsThreads() override { return &utilitario_->slots(); }
  jobs::TUtilitarioServidorZYN* utilitarioServidor() override { return utilitario_.get(); }

  // The portal thread (only one that was started) and then the
  // synchroniser end their passes and stop, each waited for within the
  // registry's bound for one thread.
  void terminaThreadsPortalEBridge() override {
    ServicosVizinhosPendentes::terminaThreadsPortalEBridge();
    // A thread that does not end within its bound is only logged; the next one is still asked to
    // end.
    if (!p_.vendorServices.estadoVeltra()->terminaInstancia(ThreadRegistry::kEsperaLiberar, p_.clock, p_.sleeper))
      p_.diario.registra("FinalizarApplication: TThreadVeltra não terminou no prazo", false);
    if (!p_.vendorServices.terminaThreadBridgeZYN(ThreadRegistry::kEsperaLiberar, p_.clock, p_.sleeper))
      p_.diario.registra("FinalizarApplication: TThreadBridgeZYN não terminou no prazo", false);
  }

  void pCarregarTabelasTemporarias() override {
    server_host::pCarregarTabelasTemporarias(p_.globais, p_.messageLog);
  }

  void iniciaCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais) override {
    // The restart is handed to the loading part before the loader thread starts, so the loader
    // never sees it unset.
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
  std::unique_ptr<LigacaoAtualizacaoServidor> atualizacao_;
};

}  // namespace

// The returned checks hold a copy of the parts and the PFX cipher; the objects the parts refer to
// must outlive them.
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
  // The connection source is captured by reference, so `fabricaConexoes` must outlive the returned
  // services and the bridge's proxy callback.
  auto servicos =
      std::make_unique<vendor_services::VendorServices>(vendor_services::VendorServices::Dependencies{
          baseDir, config, secrets, http, clock, nomeSistema,
          [&fabricaConexoes] { return fabricaConexoes.criaeRetornaSQLConnectionBanco(); },
          std::move(logInformacao), pastaBdcli});
  // The IP lookup and the bridge's proxy lookup are installed before the services are returned, so
  // the caller never sees them without those hooks.
  servicos->instalaOnGetIP();
  servicos->bridge().setOnGetProxyInfo([&fabricaConexoes](vendor_services::TProxyInfo& proxy) {
    vendor_services::onGetProxyInfoBridge(fabricaConexoes, proxy);
  });
  return servicos;
}

}  // namespace zyn::server_host
