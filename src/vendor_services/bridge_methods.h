#pragma once
// The bridge's remote methods (server class TBridgeZYNMethods, TCP [BRIDGE]
// PORT) and the connection set the service keeps for them.
//
// The proxy reaches only bridges that speak this project's remote-method
// protocol (docs/protocol.md).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "client_proxies/datasnap_connection.h"
#include "client_proxies/ds_admin_client.h"

namespace zyn {
class SecretsFile;
}

namespace zyn::vendor_services {

class TBridgeZYNMethodsClient : public proxies::TDSAdminClient {
 public:
  using TDSAdminClient::TDSAdminClient;

  std::string EchoString(const std::string& Value);
  std::string ReverseString(const std::string& Value);
  void RestartBridgeZYN(const std::string& AUsuario);
};

// The service's bridge connection as a set of parameters: host and port of
// [BRIDGE], the context "datasnap/" and the property "VersaoBridge". The
// bridge is the vendor's remote host, reached without TLS, so it never sees
// the pair this server presents to its local siblings (SERVIDOR_USUARIO and
// SERVIDOR_CHAVE); it gets a user and key only when the secrets BRIDGE_USUARIO
// and BRIDGE_CHAVE are both set (none by default). Each user opens a
// connection of its own from a copy taken under the set's lock; the
// synchroniser's wallpaper step adds and removes "Origem" on the set.
class ConexaoBridge {
 public:
  static constexpr std::string_view kVersaoBridge = "VersaoBridge";
  static constexpr std::string_view kValorVersaoBridge = "2019060401";
  static constexpr std::string_view kSecretUsuarioBridge = "BRIDGE_USUARIO";
  static constexpr std::string_view kSecretChaveBridge = "BRIDGE_CHAVE";

  ConexaoBridge(std::string host, int32_t porta, const SecretsFile& secrets);

  proxies::DataSnapParams copia() const;
  void setPropriedade(std::string_view nome, std::string valor);
  void removePropriedade(std::string_view nome);

  // A new connection from a copy of the set, opened; its errors raise
  // (EIdSocketError 10061 when none listens).
  std::unique_ptr<proxies::DataSnapConnection> abre() const;

 private:
  mutable std::mutex lock_;
  proxies::DataSnapParams params_;
};

}  // namespace zyn::vendor_services
