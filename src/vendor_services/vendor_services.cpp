#include "vendor_services/vendor_services.h"

#include "common/config/server_config.h"

namespace zyn::vendor_services {

ConfiguracaoBridge ConfiguracaoBridge::ler(ServerConfig& config) {
  ConfiguracaoBridge c;
  c.host = config.readString(kSecao, "HOST", "");
  c.portaHttp = config.readInteger(kSecao, "HTTP_PORT", kPortaHttpPadrao);
  c.porta = config.readInteger(kSecao, "PORT", kPortaPadrao);
  return c;
}

VendorServices::VendorServices(Dependencies d)
    : baseDir_(d.baseDir),
      bridgeConfig_(ConfiguracaoBridge::ler(d.config)),
      bridge_(TClientMetodosBridge::Dependencies{d.http, d.clock, bridgeConfig_.host, bridgeConfig_.portaHttp,
                                                 d.logInformacao}),
      conexaoBridge_(bridgeConfig_.host, bridgeConfig_.porta, d.secrets),
      bridgeUtil_(TBridgeZYN_Util::Dependencies{bridge_, {}}),
      wallpaper_(TWallpaperZYN::Dependencies{d.baseDir, d.nomeSistema, std::move(d.abreConexao), d.clock}) {}

void VendorServices::instalaOnGetIP() {
  bridge_.setOnGetIP(
      [base = baseDir_, padrao = bridgeConfig_.host](std::string& host) { OnGetIP(base, padrao, host); });
}

}  // namespace zyn::vendor_services
