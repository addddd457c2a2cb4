#pragma once
// The state of the vendor-service clients, one object the start-up makes
// and the stop destroys: the bridge's HTTP client with its two hooks, the
// bridge's remote-method connection set, the bridge file utilities, the
// branding image cache (wpWallpaperZYN), the content synchroniser
// (wpTThreadBridgeZYN) with its download request, the lock of wsize.ini and
// the portal thread's class-wide state.
//
// Settings, [BRIDGE] of ServidorZYN.ini: HOST (the bridge's host; no
// default), HTTP_PORT (16385) and PORT (16384).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/config/settings.h"
#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "vendor_services/bridge_client.h"
#include "vendor_services/bridge_methods.h"
#include "vendor_services/bridge_util.h"
#include "vendor_services/estado_veltra.h"
#include "vendor_services/importacao_tabelas_push.h"
#include "vendor_services/util_webservices.h"
#include "vendor_services/wallpaper.h"

namespace zyn::platform {
class WorkerThread;
}

namespace zyn {
class SecretsFile;
class ServerConfig;
class TControleNomeSistema;
}  // namespace zyn

namespace zyn::vendor_services {

class TThreadVendrix;

struct ConfiguracaoBridge {
  std::string host;
  int32_t portaHttp = settings::kBridgeHttpPort.defaultValue;
  int32_t porta = settings::kBridgePort.defaultValue;

  static ConfiguracaoBridge ler(ServerConfig& config);
};

class VendorServices {
 public:
  struct Dependencies {
    std::filesystem::path baseDir;
    ServerConfig& config;
    const SecretsFile& secrets;
    HttpClient& http;
    const Clock& clock;
    TControleNomeSistema& nomeSistema;
    // A new open connection to the main database.
    TWallpaperZYN::AbreConexao abreConexao;
    // The service's message log (logerr.xml) as information.
    std::function<void(std::string_view)> logInformacao;
    // [PATHS] BDCLI, the development machine's folder; empty: <base>/bdcli.
    std::filesystem::path pastaBdcli = {};
    // What one bridge payload entry may inflate to (tests make it small).
    size_t limitePacoteBridge = TClientMetodosBridge::kLimitePacote;
  };

  explicit VendorServices(Dependencies dependencies);
  VendorServices(const VendorServices&) = delete;
  VendorServices& operator=(const VendorServices&) = delete;

  const ConfiguracaoBridge& configuracaoBridge() const { return bridgeConfig_; }
  TClientMetodosBridge& bridge() { return bridge_; }
  ConexaoBridge& conexaoBridge() { return conexaoBridge_; }
  TBridgeZYN_Util& bridgeUtil() { return bridgeUtil_; }
  TWallpaperZYN& wpWallpaperZYN() { return wallpaper_; }
  TControleNomeSistema& nomeSistema() { return nomeSistema_; }
  const TWallpaperZYN::AbreConexao& abreConexao() const { return abreConexao_; }
  const std::filesystem::path& baseDir() const { return baseDir_; }

  // "Download everything on the next pass": set by the content methods,
  // read and cleared by the synchroniser.
  std::atomic<bool>& wpTThreadBridgeZYN_Download() { return download_; }
  // The synchroniser once its starter made it; none before.
  std::shared_ptr<platform::WorkerThread> wpTThreadBridgeZYN() const;
  void setThreadBridgeZYN(std::shared_ptr<platform::WorkerThread> thread);
  // Asks the synchroniser to end and waits for it up to `limite`; true when
  // there is none or it ended in time.
  bool terminaThreadBridgeZYN(std::chrono::milliseconds limite, const Clock& clock, Sleeper& sleeper);
  // TUtilitarioServidorZYN.Iniciar_ThreadBridgeZYN, which the start-up
  // connects once the starters exist; unconnected, nothing starts.
  void setIniciarThreadBridgeZYN(std::function<void()> iniciar);
  void Iniciar_ThreadBridgeZYN();
  // The service's message log, as information.
  void logInformacao(std::string_view texto) const;

  // Held while wsize.ini is read, changed and saved, by every writer and
  // reader of the process.
  std::mutex& lockWSize() { return lockWSize_; }
  std::filesystem::path arquivoWSize() const { return baseDir_ / "wsize.ini"; }

  // Installs the host hook of BridgeZYN.ini in the base folder.
  void instalaOnGetIP();

  // TThreadVeltra's class-wide state; the import methods reach it as
  // TThreadVeltraEnvio.
  const std::shared_ptr<EstadoVeltra>& estadoVeltra() const { return estadoVeltra_; }

  // The legal-table importer the push service's method calls.
  TImportacaoTabelasPush_Servico& importacaoPush() { return importacaoPush_; }
  // The invoice-notice thread (wpTThreadVendrix), none until its starter
  // made it, and wpMutexVendrix, held before the thread's own lock.
  std::shared_ptr<TThreadVendrix> wpTThreadVendrix() const;
  void setThreadVendrix(std::shared_ptr<TThreadVendrix> thread);
  std::mutex& wpMutexVendrix() { return mutexVendrix_; }

  // The maker's REST services (the BI provisioning's password).
  TUtilWebservices_ZYN& webservices() { return webservices_; }

 private:
  std::filesystem::path baseDir_;
  TControleNomeSistema& nomeSistema_;
  TWallpaperZYN::AbreConexao abreConexao_;
  ConfiguracaoBridge bridgeConfig_;
  TClientMetodosBridge bridge_;
  ConexaoBridge conexaoBridge_;
  TBridgeZYN_Util bridgeUtil_;
  TWallpaperZYN wallpaper_;
  std::atomic<bool> download_{false};
  mutable std::mutex lockThread_;
  std::shared_ptr<platform::WorkerThread> threadBridge_;
  std::mutex lockWSize_;
  std::shared_ptr<EstadoVeltra> estadoVeltra_ = std::make_shared<EstadoVeltra>();
  std::mutex mutexVendrix_;
  std::shared_ptr<TThreadVendrix> threadVendrix_;  // under lockThread_
  TImportacaoTabelasPush_Servico importacaoPush_;
  TUtilWebservices_ZYN webservices_;
  std::function<void()> iniciarThreadBridge_;  // under lockThread_
  std::function<void(std::string_view)> logInformacao_;
};

}  // namespace zyn::vendor_services
