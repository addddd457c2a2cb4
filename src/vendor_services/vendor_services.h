#pragma once
// The state of the vendor-service clients, one object the start-up makes
// and the stop destroys: the bridge's HTTP client with its two hooks, the
// bridge's remote-method connection set, the bridge file utilities and the
// branding image cache (wpWallpaperZYN).
//
// Settings, [BRIDGE] of ServidorZYN.ini: HOST (the bridge's host; no
// default), HTTP_PORT (16385) and PORT (16384).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "vendor_services/bridge_client.h"
#include "vendor_services/bridge_methods.h"
#include "vendor_services/bridge_util.h"
#include "vendor_services/wallpaper.h"

namespace zyn {
class SecretsFile;
class ServerConfig;
class TControleNomeSistema;
}  // namespace zyn

namespace zyn::vendor_services {

struct ConfiguracaoBridge {
  static constexpr std::string_view kSecao = "BRIDGE";
  static constexpr int32_t kPortaHttpPadrao = 16385;
  static constexpr int32_t kPortaPadrao = 16384;

  std::string host;
  int32_t portaHttp = kPortaHttpPadrao;
  int32_t porta = kPortaPadrao;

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
    const TControleNomeSistema& nomeSistema;
    // A new open connection to the main database.
    TWallpaperZYN::AbreConexao abreConexao;
    // The service's message log (logerr.xml) as information.
    std::function<void(std::string_view)> logInformacao;
  };

  explicit VendorServices(Dependencies dependencies);
  VendorServices(const VendorServices&) = delete;
  VendorServices& operator=(const VendorServices&) = delete;

  const ConfiguracaoBridge& configuracaoBridge() const { return bridgeConfig_; }
  TClientMetodosBridge& bridge() { return bridge_; }
  ConexaoBridge& conexaoBridge() { return conexaoBridge_; }
  TBridgeZYN_Util& bridgeUtil() { return bridgeUtil_; }
  TWallpaperZYN& wpWallpaperZYN() { return wallpaper_; }

  // Installs the host hook of BridgeZYN.ini in the base folder.
  void instalaOnGetIP();

 private:
  std::filesystem::path baseDir_;
  ConfiguracaoBridge bridgeConfig_;
  TClientMetodosBridge bridge_;
  ConexaoBridge conexaoBridge_;
  TBridgeZYN_Util bridgeUtil_;
  TWallpaperZYN wallpaper_;
};

}  // namespace zyn::vendor_services
