/*
 * Holds the settings for the manager's RPC service and opens an rpc::RpcClient from them. open
 * copies the parameters into client options and checks both ports. call forwards to the client and
 * needs open first. CriarConexaoGerenciador prepares, without opening, a local connection to the
 * configured manager port with a 5-second connect timeout.
 */
#include "client_proxies/datasnap_connection.h"

#include "common/config/server_config.h"

namespace zyn::proxies {

void DataSnapParams::setProperty(std::string_view name, std::string value) {
  // Names are compared exactly, so the first equal name gets the new value, and insertion order is
  // kept.
  for (auto& [n, v] : properties) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  properties.emplace_back(std::string(name), std::move(value));
}

DataSnapConnection::~DataSnapConnection() { close(); }

void DataSnapConnection::open() {
  // Calling open while connected does nothing; a client that exists but has lost its connection is
  // discarded and rebuilt.
  if (connected()) return;
  client_.reset();
  // Windows refuses a connect to port 0 with this code; a port beyond the
  // 16 bits cannot be addressed at all.
  auto checkPort = [](int32_t port) {
    // Port 0 or 70000 raises 10049 before any client is built.
    if (port < 1 || port > 65535) throw EIdSocketError(10049, "Porta inválida: " + std::to_string(port));
    return static_cast<uint16_t>(port);
  };
  rpc::ClientOptions options;
  options.host = params_.hostName;
  options.port = checkPort(params_.port);
  options.user = params_.dsAuthenticationUser;
  options.password = params_.dsAuthenticationPassword;
  options.properties = params_.properties;
  options.connectTimeout = params_.connectTimeout;
  if (!params_.dsProxyHost.empty()) {
    // The proxy is used only when its host is set, and its port gets the same check.
    options.proxy = rpc::HttpConnectProxy{params_.dsProxyHost, checkPort(params_.dsProxyPort),
                                          params_.dsProxyUsername, params_.dsProxyPassword};
  }
  client_ = std::make_unique<rpc::RpcClient>(std::move(options));
}

void DataSnapConnection::close() { client_.reset(); }

bool DataSnapConnection::connected() const { return client_ && client_->connected(); }

std::vector<zyn::JsonValue> DataSnapConnection::call(std::string_view className, std::string_view methodName,
                                                     std::vector<zyn::JsonValue> params) {
  // 10057 comes only when no client exists, that is never opened or closed; a client that lost its
  // link gets the call.
  if (!client_) throw EIdSocketError(10057, "Socket is not connected.");
  return client_->call(className, methodName, std::move(params));
}

std::unique_ptr<DataSnapConnection> CriarConexaoGerenciador(ServerConfig& config) {
  auto connection = std::make_unique<DataSnapConnection>();
  DataSnapParams& p = connection->params();
  // Loopback: the manager is reached on this same machine.
  p.hostName = "127.0.0.1";
  p.port = config.read(settings::kGerenciadorPort);
  p.connectTimeout = std::chrono::milliseconds(5000);
  return connection;
}

}  // namespace zyn::proxies
