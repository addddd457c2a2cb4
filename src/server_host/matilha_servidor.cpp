/*
 * Builds the server's utility object and fills its thread slots with the starters of the menu,
 * scheduled, payroll-export, bridge, DCTFWeb-download, Vendrix and Veltra threads, each given only
 * the service parts it uses. criaUtilitarioServidor comes first, then preencheSlotsThreads
 * receives that utility and the jobs environment. Many slot lambdas hold references to the log,
 * thread registry, globals, e-mail environment, update coordination and the utility itself, so all
 * of these must outlive the slots.
 */
#include "server_host/matilha_servidor.h"

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/text/string_ciphers.h"
#include "common/text/util_geral.h"
#include "gov_portals/criptografia_pfx.h"
#include "gov_portals/gov_portals.h"
#include "gov_portals/thread_download_guias_dctfweb.h"
#include "hr_payroll/thread_exporta_prorr_exp.h"
#include "jobs/email_servidor.h"
#include "jobs/thread_menu.h"
#include "jobs/threads_agendadas.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/unit_globals.h"
#include "server_host/partes_servico.h"
#include "server_host/service_options.h"
#include "server_host/status_files.h"
#include "vendor_services/thread_bridge.h"
#include "vendor_services/thread_veltra.h"
#include "vendor_services/thread_vendrix.h"
#include "vendor_services/vendor_services.h"

namespace zyn::server_host {

namespace fs = std::filesystem;

// A relative data setting is joined to the base folder, e.g. "dados" under /opt/zyn gives
// /opt/zyn/dados; an absolute one is kept as it is.
fs::path pastaDados(ServerConfig& config, const fs::path& baseDir) {
  fs::path dados = config.read(settings::kData);
  return dados.is_relative() ? baseDir / dados : dados;
}

std::unique_ptr<jobs::TUtilitarioServidorZYN> criaUtilitarioServidor(const PartesServico& p) {
  MessageLog& log = p.messageLog;
  // The message log is captured by reference, so it must outlive the utility; the utility's
  // messages are logged as information.
  auto utilitario = std::make_unique<jobs::TUtilitarioServidorZYN>(jobs::TUtilitarioServidorZYN::Dependencias{
      p.baseDir, p.layout.modulesDir(),
      [&log](std::string_view m) { log.MeuLogMessage(m, MessageLog::kInformacao); }});
  return utilitario;
}

void preencheSlotsThreads(jobs::TUtilitarioServidorZYN& utilitario, jobs::AmbienteTarefas& ambiente,
                          const PartesServico& p) {
  jobs::SlotsThreads& slots = utilitario.slots();
  MessageLog& log = p.messageLog;
  // These dependencies are copied into the slot's lambda, so every start of the menu thread gets
  // the same folders and files; the menu thread's messages are logged as errors.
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
  // The vendor services start the bridge thread through this utility, which must therefore live as
  // long as they do.
  p.vendorServices.setIniciarThreadBridgeZYN([&utilitario] { utilitario.Iniciar_ThreadBridgeZYN(); });
  HttpClientOptions opcoesHttp;
  opcoesHttp.caFile = p.enderecosWeb.caFile;
  remote_methods::TServidorMetodosGlobais& globais = p.globais;
  // The certificate store is fetched from the globals at each call rather than now; the passphrase
  // falls back to the built-in one when the secrets file has none.
  slots.ThreadDownloadGuiasDCTFWeb = gov_portals::fabricaThreadDownloadGuiasDCTFWeb(
      ambiente, {[&globais]() -> platform::ArmazemCertificados& { return gov_portals::armazemServidor(globais); },
                 p.secrets.getOr(gov_portals::kSecretCryptStringPassphrase, kCryptStringPassphrase),
                 opcoesHttp});
  slots.ThreadVendrix = vendor_services::fabricaThreadVendrix(
      {ambiente, p.vendorServices, p.http, p.config.read(settings::kVendrixUrl)});
  jobs::AmbienteEmail& email = p.email;
  remote_methods::CoordenacaoAtualizacao& atualizacao = p.globais.atualizacao();
  // Veltra reports the update situation to the global update coordination and can start the bridge
  // thread through the utility.
  slots.ThreadVeltra = vendor_services::fabricaThreadVeltra(
      {ambiente, p.vendorServices, p.http, p.webSql, p.email, p.secrets, p.layout.modulesDir(),
       p.layout.updateDir(), drawMinutoSorteio(), [&email] { return email.baseTeste(); },
       [&atualizacao](std::string situacao, std::optional<LocalDateTime> desde) {
         atualizacao.setSituacaoUpdate(std::move(situacao), desde);
       },
       [&utilitario] { utilitario.Iniciar_ThreadBridgeZYN(); }});
}

}  // namespace zyn::server_host
