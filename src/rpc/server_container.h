#pragma once
// TServerContainerZYN: the remote-method server of the service, configured
// from ServidorZYN.ini and started once by the service start-up.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "common/config/settings.h"
#include "rpc/server.h"

namespace zyn::rpc {

// Typed reads of ServidorZYN.ini ([SECTION] KEY), as the configuration layer
// offers them: a missing or unreadable value gives the default.
class ParameterSource {
 public:
  virtual ~ParameterSource() = default;
  virtual int readInteger(std::string_view section, std::string_view key, int defaultValue) const = 0;
  virtual bool readBool(std::string_view section, std::string_view key, bool defaultValue) const = 0;
  virtual std::string readString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const = 0;

  // A setting of the table (common/config/settings.h), within its bounds.
  int read(const IntSetting& setting) const {
    return applyBounds(setting, readInteger(setting.section, setting.key, setting.defaultValue));
  }
  bool read(const BoolSetting& setting) const {
    return readBool(setting.section, setting.key, setting.defaultValue);
  }
  std::string read(const TextSetting& setting) const {
    return readString(setting.section, setting.key, setting.defaultValue);
  }
};

struct ContainerOptions {
  // The executable's folder, the base of getPathImagem.
  std::filesystem::path executableDir;
  // Listen addresses, limits and authentication. The TCP port comes from
  // [SERVER] PORT at getStartServer; the HTTP port is the one given here
  // (the service passes resolveHttpPort's).
  ServerOptions server;
};

class TServerContainerZYN {
 public:
  static constexpr int kDefaultPort = settings::kPort.defaultValue;
  // The HTTP port is fixed, as the service has always had it, and no setting
  // changes it. Only the test and bench harnesses, which run beside a server
  // already on 8080, choose another through this environment variable.
  static constexpr int kHttpPort = 8080;
  static constexpr const char* kHarnessHttpPortVariable = "ZYN_HARNESS_HTTP_PORT";

  // The registry (with the server classes registered), the configuration,
  // the authenticator and the hooks must outlive the container.
  TServerContainerZYN(const ParameterSource& config, const ClassRegistry& registry, ContainerOptions options,
                      const Authenticator* authenticator, SessionHooks* hooks = nullptr);
  ~TServerContainerZYN();

  // [SERVER] PORT, default 211, as configured.
  int getPorta() const;
  // [GERENCIADOR] PORT, default 57076.
  int getPortaGerenciador() const;
  // [SERVER] AUTOSTART, default true; nothing acts on it.
  bool getStart() const;
  // The executable's folder with a trailing delimiter, then [FILE] PATH_IMAGEM.
  std::string getPathImagem() const;
  // Sets the TCP port (getPorta, 211 when 0 or negative), starts the server
  // when it is not running and answers whether it runs. A port in use raises
  // EIdSocketError.
  bool getStartServer();
  bool getStartedServer() const;
  // Answers true and does nothing else: the service stop stops the server.
  bool getStopServer() const { return true; }

  // The port getStartServer listens on for a configured value.
  static int resolveTcpPort(int configured) { return configured <= 0 ? kDefaultPort : configured; }
  // kHttpPort, or the harness's port: the value of kHarnessHttpPortVariable
  // (null or empty when unset), a decimal number from 1 to 65535. Any other
  // value raises EConvertError rather than listening somewhere unexpected.
  static int resolveHttpPort(const char* harnessValue);

  RpcServer& server() { return server_; }

 private:
  const ParameterSource& config_;
  std::filesystem::path executableDir_;
  mutable std::mutex mutex_;
  RpcServer server_;
};

}  // namespace zyn::rpc
