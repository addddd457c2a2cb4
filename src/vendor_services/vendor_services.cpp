/*
 * Builds the vendor-service clients from one set of dependencies and guards the two worker-thread
 * slots. The constructor reads the bridge's host and ports first, then builds every client from
 * them and the shared clock, HTTP client and configuration. The synchroniser, the invoice-notice
 * thread and the synchroniser's starter sit under lockThread_ and are handed out as shared_ptr
 * copies, so callers use them without the lock. Stopping asks the synchroniser to end, then polls
 * it against a deadline.
 */
#include "vendor_services/vendor_services.h"

#include "common/config/server_config.h"
#include "database/sql_connection.h"
#include "platform/thread_registry.h"
#include "vendor_services/thread_vendrix.h"

namespace zyn::vendor_services {

ConfiguracaoBridge ConfiguracaoBridge::ler(ServerConfig& config) {
  ConfiguracaoBridge c;
  c.host = config.read(settings::kBridgeHost);
  c.portaHttp = config.read(settings::kBridgeHttpPort);
  c.porta = config.read(settings::kBridgePort);
  return c;
}

// Members are built in declaration order, not in this list's order: bridgeConfig_ is declared
// before bridge_ and conexaoBridge_, so both read a host and ports already filled, and moving the
// field below them would hand them an empty host. The MiB settings become bytes by the shift, e.g.
// 64 << 20 = 67,108,864.
VendorServices::VendorServices(Dependencies d)
    : baseDir_(d.baseDir),
      nomeSistema_(d.nomeSistema),
      abreConexao_(d.abreConexao),
      bridgeConfig_(ConfiguracaoBridge::ler(d.config)),
      bridge_(TClientMetodosBridge::Dependencies{d.http, d.clock, bridgeConfig_.host, bridgeConfig_.portaHttp,
                                                 d.logInformacao, d.limitePacoteBridge}),
      conexaoBridge_(bridgeConfig_.host, bridgeConfig_.porta, d.secrets),
      bridgeUtil_(TBridgeZYN_Util::Dependencies{bridge_, {}}),
      wallpaper_(TWallpaperZYN::Dependencies{
          d.baseDir, d.nomeSistema, d.abreConexao, d.clock, d.logInformacao,
          static_cast<uint64_t>(d.config.read(settings::kImagemLimiteMb)) << 20,
          static_cast<uint64_t>(d.config.read(settings::kCacheImagensLimiteMb)) << 20}),
      importacaoPush_(
          TImportacaoTabelasPush_Servico::Dependencies{d.abreConexao, d.clock, d.http, &d.config}),
      webservices_(TUtilWebservices_ZYN::Ligacoes{&d.http, &d.config,
                                                  d.pastaBdcli.empty() ? d.baseDir / "bdcli" : d.pastaBdcli,
                                                  ChaveCifra::deSegredos(d.secrets)}),
      logInformacao_(d.logInformacao) {}

std::shared_ptr<platform::WorkerThread> VendorServices::wpTThreadBridgeZYN() const {
  std::lock_guard lock(lockThread_);
  return threadBridge_;
}

void VendorServices::setThreadBridgeZYN(std::shared_ptr<platform::WorkerThread> thread) {
  std::lock_guard lock(lockThread_);
  threadBridge_ = std::move(thread);
}

void VendorServices::setIniciarThreadBridgeZYN(std::function<void()> iniciar) {
  std::lock_guard lock(lockThread_);
  iniciarThreadBridge_ = std::move(iniciar);
}

void VendorServices::Iniciar_ThreadBridgeZYN() {
  std::function<void()> iniciar;
  {
    std::lock_guard lock(lockThread_);
    // The callback is copied under the lock so a concurrent setIniciarThreadBridgeZYN cannot
    // destroy it mid-call; lockThread_ is not recursive, so calling it while held would deadlock
    // once it stores its thread.
    iniciar = iniciarThreadBridge_;
  }
  // Outside the lock: the starter's slot keeps the new thread here.
  if (iniciar) iniciar();
}

void VendorServices::logInformacao(std::string_view texto) const {
  if (logInformacao_) logInformacao_(texto);
}

bool VendorServices::terminaThreadBridgeZYN(std::chrono::milliseconds limite, const Clock& clock,
                                            Sleeper& sleeper) {
  // The shared_ptr copy keeps the thread alive through the wait even if its slot is replaced. A
  // thread never started counts as ended; otherwise it is checked every 50 ms, and with limite 200
  // ms a thread that never finishes gets false at the check made at 200 ms.
  const std::shared_ptr<platform::WorkerThread> thread = wpTThreadBridgeZYN();
  if (!thread) return true;
  thread->terminate();
  if (!thread->started()) return true;
  const auto fim = clock.steadyNow() + limite;
  while (!thread->finished()) {
    if (clock.steadyNow() >= fim) return false;
    sleeper.sleepFor(std::chrono::milliseconds(50));
  }
  return true;
}

std::shared_ptr<TThreadVendrix> VendorServices::wpTThreadVendrix() const {
  std::lock_guard lock(lockThread_);
  return threadVendrix_;
}

void VendorServices::setThreadVendrix(std::shared_ptr<TThreadVendrix> thread) {
  std::lock_guard lock(lockThread_);
  threadVendrix_ = std::move(thread);
}

void VendorServices::instalaOnGetIP() {
  // The hook captures copies of the base folder and configured host, not this, and passes them to
  // OnGetIP with the host string the bridge hands in by reference.
  bridge_.setOnGetIP(
      [base = baseDir_, padrao = bridgeConfig_.host](std::string& host) { OnGetIP(base, padrao, host); });
}

}  // namespace zyn::vendor_services
