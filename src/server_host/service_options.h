#pragma once
// The plain values the service object is made with and hands out: its
// options, the outside addresses of [WEB] and the provider modules'
// counters.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {
class KeptFolder;
class ServerConfig;
}  // namespace zyn

namespace zyn::server_host {

// The provider modules' counters that the status snapshot shows.
struct ContadoresProvedores {
  int64_t providersAtuais = 0;
  int64_t providersPico = 0;
  int64_t providersCriados = 0;
  int64_t asyncAtuais = 0;
  int64_t asyncPico = 0;
  int64_t asyncCancelados = 0;
};

// [WEB] of ServidorZYN.ini: the maker's services the start talks to. They
// have no built-in defaults: without one the step is skipped with a line in
// the process log.
struct EnderecosWeb {
  std::string autenticacao;  // AUTH_ADDRESS, the authentication service, ending in "/v1"
  std::string downloads;     // DOWNLOADS_ADDRESS, the support tools' download service
  std::filesystem::path
      caFile;  // [SERVER] CA_FILE, authorities trusted beside the system's (every TLS client)

  static EnderecosWeb ler(ServerConfig& config);
};

struct OpcoesServico {
  std::filesystem::path baseDir;
  std::string nomeExecutavel = "ServidorZYN64";
  std::string versao;
  // The program's positional arguments: start parameters of the service, as
  // the lines service control leaves in run/<unit>.args.
  std::vector<std::string> parametros;
  // The service manager's notices (sd_notify); empty: none.
  std::function<void(std::string_view)> notificar;
  // Ends the process; the fatal exit and the maintenance gate call it with
  // their codes after the logs are flushed. Never returns.
  std::function<void(int)> encerrarProcesso;
  // The engine's lock folder, held open by main.cpp for the process's life:
  // no program starts once its path leads elsewhere. Null: not looked at.
  const KeptFolder* pastaTravasMotor = nullptr;
};

}  // namespace zyn::server_host
