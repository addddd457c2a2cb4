/*
 * Wraps one RpcServer with reads of its settings: the port, manager port, auto-start flag and
 * image path are read from the parameter source on each call. The server starts on demand under a
 * mutex; each start resolves the TCP port from the configured value and sets it first, so a
 * changed setting applies at the next start. The destructor stops the server.
 */
#include "rpc/server_container.h"

#include <charconv>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn::rpc {

TServerContainerZYN::TServerContainerZYN(const ParameterSource& config, const ClassRegistry& registry,
                                         ContainerOptions options, const Authenticator* authenticator,
                                         SessionHooks* hooks)
    : config_(config),
      executableDir_(std::move(options.executableDir)),
      server_(registry, std::move(options.server), authenticator, hooks) {}

TServerContainerZYN::~TServerContainerZYN() { server_.stop(); }

int TServerContainerZYN::getPorta() const { return config_.read(settings::kPort); }

int TServerContainerZYN::getPortaGerenciador() const { return config_.read(settings::kGerenciadorPort); }

bool TServerContainerZYN::getStart() const { return config_.read(settings::kAutoStart); }

std::string TServerContainerZYN::getPathImagem() const {
  std::string folder = executableDir_.string();
  // Adds a separator only when missing: "/opt/app" and "/opt/app/" both give "/opt/app/" before
  // the configured path, and an empty directory gives a path that starts at "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + config_.read(settings::kPathImagem);
}

int TServerContainerZYN::resolveHttpPort(const char* harnessValue) {
  // A null or empty value keeps kHttpPort.
  if (harnessValue == nullptr || *harnessValue == '\0') return kHttpPort;
  const std::string_view text = harnessValue;
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number in 1..65535: "8080x" stops parsing before its end and "0"
  // falls below the range, so both raise EConvertError.
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
    throw EConvertError(std::string(kHarnessHttpPortVariable) + " não é uma porta TCP: " + std::string(text));
  return port;
}

bool TServerContainerZYN::getStartServer() {
  std::lock_guard lock(mutex_);
  if (!server_.running()) {
    const int port = resolveTcpPort(getPorta());
    if (port > 65535) throw EIdSocketError(10049, "Porta TCP inválida: " + std::to_string(port));
    server_.setTcpPort(static_cast<uint16_t>(port));
    server_.start();
  }
  return server_.running();
}

bool TServerContainerZYN::getStartedServer() const {
  std::lock_guard lock(mutex_);
  return server_.running();
}

}  // namespace zyn::rpc
