/*
 * Builds the texts a start reports when the server cannot take its ports or the installation is
 * already running. mensagemFalhaPortas wraps the fixed service text around an exception's class
 * and message and one system line. linhaPortasLinux builds that line from a description of each
 * port. mensagemInstanciaEmExecucao first gathers the ports and the lock holder, keeping the
 * container's default ports when they cannot be resolved, then feeds both functions.
 */
#include "server_host/port_failure.h"

#include <cstdlib>

#include <fmt/format.h>

#include "common/config/layout.h"
#include "common/config/settings.h"
#include "common/files/ini_file.h"
#include "platform/holders.h"
#include "rpc/server_container.h"

namespace zyn::server_host {

namespace {

std::string descricaoPorta(int porta) {
  // Ports outside 1..65535 would wrap when narrowed to uint16_t (70000 would become 4464), so they
  // are reported as invalid instead of described.
  if (porta < 1 || porta > 65535) return fmt::format("porta {} inválida", porta);
  return platform::describeTcpPort(static_cast<uint16_t>(porta));
}

}  // namespace

std::string mensagemFalhaPortas(int portaTcp, int portaHttp, std::string_view classeEMensagem,
                                std::string_view linhaSistema) {
  return fmt::format(
      "Falha ao iniciar o Servidor ZYN. Não foi possível iniciar o servidor DataSnap, verifique se as portas "
      "{} e {} "
      "estão liberadas em seu servidor. \r\n{}\r\nUse o TCPViewer para ver se estas duas portas estão em uso "
      "e "
      "derrube o serviço que está usando-a. O serviço de outro sistema contábil costuma ocupar a porta HTTP "
      "(normalmente 8080).\r\n{}",
      portaTcp, portaHttp, classeEMensagem, linhaSistema);
}

std::string linhaPortasLinux(int portaTcp, int portaHttp, std::string_view prefixo) {
  return fmt::format("No Linux: {}{}; {}.", prefixo, descricaoPorta(portaTcp), descricaoPorta(portaHttp));
}

std::string mensagemInstanciaEmExecucao(const std::filesystem::path& baseDir,
                                        const std::filesystem::path& trava) {
  using rpc::TServerContainerZYN;
  int portaTcp = TServerContainerZYN::kDefaultPort;
  int portaHttp = TServerContainerZYN::kHttpPort;
  // Only read: the running server's files stay as they are.
  try {
    const IniFile ini = IniFile::load(InstallationLayout(baseDir).configFile());
    portaTcp = TServerContainerZYN::resolveTcpPort(readSetting(ini, settings::kPort));
  } catch (const std::exception&) {
  }
  // Each lookup has its own try, so an unreadable config file still lets the HTTP port come from
  // the environment, and a failed resolution leaves that port's default in place.
  try {
    portaHttp =
        TServerContainerZYN::resolveHttpPort(std::getenv(TServerContainerZYN::kHarnessHttpPortVariable));
  } catch (const std::exception&) {
  }
  const auto dono = platform::lockHolderPid(trava);
  // The exception is only built, never thrown, so its class name and message fill the slot a
  // caught start-up error would fill.
  const EInstanciaEmExecucao erro("O Servidor ZYN desta instalação já está em execução.");
  const std::string prefixo =
      fmt::format("esta instalação já está em execução ({} detém {}); ",
                  dono ? platform::describeProcess(*dono) : "outro processo", trava.string());
  return mensagemFalhaPortas(portaTcp, portaHttp, std::string(erro.className()) + " - " + erro.what(),
                             linhaPortasLinux(portaTcp, portaHttp, prefixo));
}

}  // namespace zyn::server_host
