/*
 * Implements the bridge's three remote methods as calls on named server commands, plus the
 * connection parameter set that the service shares between threads. Each remote method fills
 * parameter 0, runs its command and, where it answers, reads parameter 1. ConexaoBridge keeps one
 * parameter set behind a mutex: copia, setPropriedade and removePropriedade take the lock, and
 * abre builds each connection from a copy.
 */
#include "vendor_services/bridge_methods.h"

#include <algorithm>

#include "common/config/secrets.h"

namespace zyn::vendor_services {

// The answer is read from parameter 1, the slot after the single input.
std::string TBridgeZYNMethodsClient::EchoString(const std::string& Value) {
  proxies::ServerMethodCommand& c = command("TBridgeZYNMethods.EchoString");
  c.parameter(0).setWideString(Value);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

std::string TBridgeZYNMethodsClient::ReverseString(const std::string& Value) {
  proxies::ServerMethodCommand& c = command("TBridgeZYNMethods.ReverseString");
  c.parameter(0).setWideString(Value);
  c.executeUpdate();
  return c.parameter(1).getWideString();
}

// Returns nothing, so only the input slot is set before the command runs.
void TBridgeZYNMethodsClient::RestartBridgeZYN(const std::string& AUsuario) {
  proxies::ServerMethodCommand& c = command("TBridgeZYNMethods.RestartBridgeZYN");
  c.parameter(0).setWideString(AUsuario);
  c.executeUpdate();
}

ConexaoBridge::ConexaoBridge(std::string host, int32_t porta, const SecretsFile& secrets) {
  params_.hostName = std::move(host);
  params_.port = porta;
  params_.dataSnapContext = "datasnap/";
  params_.setProperty(kVersaoBridge, std::string(kValorVersaoBridge));
  const auto usuario = secrets.get(kSecretUsuarioBridge);
  const auto chave = secrets.get(kSecretChaveBridge);
  // Both secrets must be present; if either is missing, the parameters carry no authentication at
  // all.
  if (usuario && chave) {
    params_.dsAuthenticationUser = *usuario;
    params_.dsAuthenticationPassword = *chave;
  }
}

proxies::DataSnapParams ConexaoBridge::copia() const {
  std::lock_guard lock(lock_);
  return params_;
}

void ConexaoBridge::setPropriedade(std::string_view nome, std::string valor) {
  std::lock_guard lock(lock_);
  params_.setProperty(nome, std::move(valor));
}

void ConexaoBridge::removePropriedade(std::string_view nome) {
  std::lock_guard lock(lock_);
  auto& p = params_.properties;
  // Removes every property with that name, duplicates included; a name that is not present leaves
  // the set as it was.
  p.erase(std::remove_if(p.begin(), p.end(), [&](const auto& par) { return par.first == nome; }), p.end());
}

// copia releases the lock before open runs, so a slow or failing open never holds up other threads
// that are copying or changing the set.
std::unique_ptr<proxies::DataSnapConnection> ConexaoBridge::abre() const {
  auto conexao = std::make_unique<proxies::DataSnapConnection>(copia());
  conexao->open();
  return conexao;
}

}  // namespace zyn::vendor_services
