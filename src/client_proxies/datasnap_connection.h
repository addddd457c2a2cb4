#pragma once
// The client side of a remote-method link: the connection callers configure
// with the parameters the suite names ("HostName", "Port",
// "DSAuthenticationUser", the "DSProxy..." parameters, the client
// properties), open, hand to proxies (client_proxies/ds_admin_client.h),
// close and free, in that order. It speaks the TCP protocol of
// docs/protocol.md through rpc::RpcClient.
//
// A connection serves one thread at a time, as do the proxies on it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/json_helper.h"
#include "rpc/client.h"

namespace zyn {
class ServerConfig;
}

namespace zyn::proxies {

// The client properties the server copies into its session (the connect
// hook and the live-session record read them).
inline constexpr std::string_view kClientComputer = "client_computer";
inline constexpr std::string_view kClientCurrentUser = "client_currentuser";
inline constexpr std::string_view kClientIp = "client_ip";
inline constexpr std::string_view kRemoteProcessAndPid = "remoteProcess_and_PID";

// The connection's parameters; each field notes the name the suite gives it.
struct DataSnapParams {
  static constexpr std::string_view kDriverDataSnap = "DataSnap";
  // Without a time-out of its own a connect waits about as long as the
  // Windows stack let an unset one wait, so no connect waits without bound.
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{20'000};
  static constexpr int32_t kDefaultProxyPort = 8888;

  std::string connectionName = "DataSnapCONNECTION";
  std::string driverName = std::string(kDriverDataSnap);  // the product the connection reports

  std::string hostName;  // "HostName"
  int32_t port = 211;    // "Port"
  // "DataSnapContext": the path of the HTTP transport ("datasnap/"); the TCP
  // transport has no path, so it is kept only for the callers that set it.
  std::string dataSnapContext;
  std::string dsAuthenticationUser;      // "DSAuthenticationUser"
  std::string dsAuthenticationPassword;  // "DSAuthenticationPassword": the access key; never logged

  // "DSProxyHost", "DSProxyPort", "DSProxyUsername", "DSProxyPassword": an
  // HTTP proxy reached with CONNECT; none while the host is empty.
  std::string dsProxyHost;
  int32_t dsProxyPort = kDefaultProxyPort;
  std::string dsProxyUsername;
  std::string dsProxyPassword;

  // "ConnectTimeout". Calls have no time-out: they wait as long as their
  // method runs (TCP keep-alive notices a peer that went away).
  std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;

  // "client_computer", "client_currentuser", "client_ip",
  // "remoteProcess_and_PID" and any other property the server should see.
  rpc::Properties properties;

  // Sets a property, replacing one of the same name.
  void setProperty(std::string_view name, std::string value);
};

class DataSnapConnection {
 public:
  DataSnapConnection() = default;
  explicit DataSnapConnection(DataSnapParams params) : params_(std::move(params)) {}
  ~DataSnapConnection();  // closes
  DataSnapConnection(const DataSnapConnection&) = delete;
  DataSnapConnection& operator=(const DataSnapConnection&) = delete;

  DataSnapParams& params() { return params_; }
  const DataSnapParams& params() const { return params_; }

  // Connects and opens the session; nothing when already open. Raises the
  // transport's errors: EIdSocketError (10061 refused, 10060 timed out,
  // 10049 for a port outside 1..65535, 11001 unknown host),
  // rpc::EIdHttpProxyError, and rpc::RemoteException with the server's
  // class and message when it refuses the session.
  void open();
  void close();
  // False also after the link broke during a call.
  bool connected() const;

  // The product the connection belongs to: its driver name ("DataSnap").
  const std::string& productName() const { return params_.driverName; }

  // One remote call on the session: the result array (OUT and INOUT
  // parameters, then the return value). Raises EIdSocketError 10057 when
  // the connection is not open.
  std::vector<zyn::JsonValue> call(std::string_view className, std::string_view methodName,
                                   std::vector<zyn::JsonValue> params);

 private:
  DataSnapParams params_;
  std::unique_ptr<rpc::RpcClient> client_;
};

// A new, closed connection to the local update manager: 127.0.0.1, the port
// of [GERENCIADOR] PORT of ServidorZYN.ini (default 57076) and a connect
// time-out of 5000 ms. The caller sets the credentials the manager expects,
// opens it and owns it.
std::unique_ptr<DataSnapConnection> CriarConexaoGerenciador(ServerConfig& config);

}  // namespace zyn::proxies
