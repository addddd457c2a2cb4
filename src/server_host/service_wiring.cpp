// The start-up's calls into the parts of this server that exist: the
// database checks, the provider modules with their key cache, and the
// temporary tables. What they still lack goes on to the pending stand-ins.

#include <optional>

#include <fmt/format.h>

#include "common/net/http_client.h"
#include "common/config/layout.h"
#include "common/net/support_downloads.h"
#include "common/config/server_config.h"
#include "database/admin/db_maintenance.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "server_host/async_sql.h"
#include "server_host/controla_provider.h"
#include "server_host/provider_module.h"
#include "server_host/provider_modules.h"
#include "server_host/service_start.h"
#include "server_host/startup_checks.h"
#include "server_host/status_files.h"
#include "server_host/temp_tables.h"
#include "vendor_services/vendor_services.h"

namespace zyn::server_host {

namespace fs = std::filesystem;

namespace {

// The modules' navigation tool and support tool, kept current from the
// maker's download service when the installation names one.
class VerificadorArquivosNavegacaoServidor final : public VerificadorArquivosNavegacao {
 public:
  explicit VerificadorArquivosNavegacaoServidor(TServidorZYNServico& s) : s_(s) {
    if (!s.enderecosWeb().downloads.empty())
      selenium_.emplace(fs::path(), s.http(), s.webStamp(), s.clock(), s.sleeper(),
                        SupportDownloadSettings{s.enderecosWeb().downloads});
  }

  void verificaArquivosSelenium(const fs::path& prPastaModulos, const TProxyNavZYN& prProxy) override {
    if (!selenium_) {
      s_.diario().registra(
          "Ferramentas de navegação e suporte não verificadas: [WEB] DOWNLOADS_ADDRESS não configurado", false);
      return;
    }
    const TRetornoArqSelenium retorno = selenium_->fVerificaArquivosSelenium(
        false, prProxy.host, prProxy.userName, prProxy.password, prProxy.port, prPastaModulos);
    if (!retorno.OK) s_.diario().registra("Ferramentas de navegação e suporte: " + retorno.MsgErro, false);
  }

 private:
  TServidorZYNServico& s_;
  std::optional<TArqSelenium> selenium_;
};

class VerificacoesServidor final : public VerificacoesInicio {
 public:
  VerificacoesServidor(TServidorZYNServico& s, std::function<std::string(std::string_view)> cifra)
      : s_(s), cifra_(std::move(cifra)), verificador_(s) {}

  // The update manager is not part of this server: the repair stays a
  // recorded call.
  void tryTrocaVersaoGerenciadorIncorreto() override {
    s_.diario().registra("tryTrocaVersaoGerenciadorIncorreto");
  }

  bool versaoFirebirdAceita(const std::string& versao) override {
    try {
      testaVersaoFirebird(versao, s_.paths().bdcliDir());
      return true;
    } catch (const EFalhaFatalInicializacao& e) {
      s_.MeuLogMessage(e.what());
      return false;
    }
  }

  bool bancoIncorreto(TSQLQueryZYN& query) override {
    return bancoInadequado(query, MinimosEsquema::ler(s_.config()), s_.textLog());
  }
  void GravaAlertaIdxInativosSeNecessario(TSQLQueryZYN& query) override {
    server_host::GravaAlertaIdxInativosSeNecessario(query);
  }
  bool TryAtivaTriggersConsistemDados(TSQLQueryZYN& query) override {
    return server_host::TryAtivaTriggersConsistemDados(query);
  }

  void iniciaThreadTemporariosENavZYN(const TProxy& proxy) override {
    TProxyNavZYN p;
    if (proxy.bdUsaProxy) p = {proxy.bdHost, proxy.bdUserName, proxy.bdPassword, proxy.bdPorta};
    auto thread = std::make_shared<TThreadTemporariosENavZYN>(
        LimpezaTemporarios{s_.baseDir(), s_.layout().modulesDir(), s_.clock(), s_.sleeper(), verificador_}, p);
    // Registered, so the stop ends a download still running before the
    // objects it uses go.
    s_.threads().adicionarThread(thread);
    thread->start();
  }

  void reconciliaCriptografia(TSQLConnectionZYN& conexao) override {
    TSQLQueryZYN query(&conexao);
    const CatalogoPluginsEmbutido catalogo(conexao.Params().database);
    server_host::reconciliaCriptografia(conexao, query, s_.firebird(), catalogo,
                                        [this](std::string_view m) { s_.MeuLogMessage(m); });
  }

  void CriptografaPFXs(TSQLQueryZYN& query) override { server_host::CriptografaPFXs(query, cifra_); }
  void LimpaLogeSocial() override { server_host::LimpaLogeSocial(s_.baseDir()); }

 private:
  TServidorZYNServico& s_;
  std::function<std::string(std::string_view)> cifra_;
  VerificadorArquivosNavegacaoServidor verificador_;
};

// The thread pack of the first TZYN module belongs to the jobs subsystem.
class MatilhaPendente final : public MatilhaDeThreads {
 public:
  explicit MatilhaPendente(DiarioChamadas& diario) : diario_(diario) {}
  void iniciaMatilha() override { diario_.registra("matilha de threads do primeiro TZYN"); }

 private:
  DiarioChamadas& diario_;
};

class ServicosVizinhosServidor final : public ServicosVizinhosPendentes {
 public:
  explicit ServicosVizinhosServidor(TServidorZYNServico& s)
      : ServicosVizinhosPendentes(s.diario()),
        s_(s),
        controla_(s.clock(), s.contextos()),
        matilha_(s.diario()),
        inicioMatilha_(matilha_) {}

  void CarregarOqueJaTem() override { s_.vendorServices().wpWallpaperZYN().CarregarOqueJaTem(); }

  void CarregarCacheTabelas(TSQLConnectionZYN& conexao) override {
    controla_.CarregarCacheTabelas(s_.globais(), conexao);
  }

  void DetoursWEBInicia(int32_t codigo, const std::string& versao, const TProxy& proxy) override {
    AuthServiceSettings auth;
    auth.productionAddress = s_.enderecosWeb().autenticacao;
    auth.developmentSwitch = s_.paths().wsdevZynFile();
    auth.token = loadAuthorizationToken(s_.secrets());
    if (C_HOST_AUTH(auth).empty())
      s_.diario().registra(
          "Verificação do proxy reverso não feita: [WEB] AUTH_ADDRESS não configurado", false);
    s_.webStamp().DetoursWEBInicia_SoPersonalizacaoEVersao(codigo, versao, proxy, s_.http(), auth);
  }

  void registraModulosProvedores(rpc::ClassRegistry& registry) override {
    servicos_.emplace(ServicosModulos{*s_.binding(), s_.contextos(), controla_, &inicioMatilha_});
    fs::path dados = s_.config().readString("PATHS", "DATA", "data");
    if (dados.is_relative()) dados = s_.baseDir() / dados;
    registerProviderModules(registry, *servicos_, dados / "provider_modules");
    async_ = std::make_unique<TClientDatasetAsyncGlobais>(
        TClientDatasetAsyncGlobais::Dependencies{s_.fabricaConexoes(), s_.clock(), s_.sleeper(), &s_.textLog()});
    registerClientDatasetAsync(registry, *servicos_, *async_);
  }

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
  void servidorParado() override { async_.reset(); }
  void cancelaOperacoes() override {
    if (async_) async_->cancelaOperacoes();
  }

  void pCarregarTabelasTemporarias() override {
    server_host::pCarregarTabelasTemporarias(s_.globais(), s_.messageLog());
  }

  void iniciaCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais) override {
    reinicio_ = std::make_unique<ReinicioTabelasTemporariasProvisorio>(globais, s_.clock());
    loader_ = std::make_unique<TThreadCarregaTabelasTemporarias>(globais, *reinicio_, s_.messageLog());
    loader_->iniciar();
  }

 private:
  TServidorZYNServico& s_;
  TControla_Provider controla_;
  MatilhaPendente matilha_;
  InicioMatilhaDeThreads inicioMatilha_;
  std::optional<ServicosModulos> servicos_;
  std::unique_ptr<TClientDatasetAsyncGlobais> async_;
  std::unique_ptr<ReinicioTabelasTemporarias> reinicio_;
  std::unique_ptr<TThreadCarregaTabelasTemporarias> loader_;
};

}  // namespace

std::unique_ptr<VerificacoesInicio> criaVerificacoesServidor(TServidorZYNServico& servico,
                                                             std::function<std::string(std::string_view)> cifraPFX) {
  return std::make_unique<VerificacoesServidor>(servico, std::move(cifraPFX));
}

std::unique_ptr<ServicosVizinhos> criaServicosVizinhosServidor(TServidorZYNServico& servico) {
  return std::make_unique<ServicosVizinhosServidor>(servico);
}

std::unique_ptr<vendor_services::VendorServices> criaVendorServices(TServidorZYNServico& s) {
  auto servicos = std::make_unique<vendor_services::VendorServices>(vendor_services::VendorServices::Dependencies{
      s.baseDir(), s.config(), s.secrets(), s.http(), s.clock(), s.nomeSistema(),
      [&s] { return s.fabricaConexoes().criaeRetornaSQLConnectionBanco(); },
      [&s](std::string_view mensagem) { s.MeuLogMessage(mensagem, MessageLog::kInformacao); }});
  servicos->instalaOnGetIP();
  return servicos;
}

}  // namespace zyn::server_host
