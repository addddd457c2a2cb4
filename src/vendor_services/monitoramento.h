#pragma once
// The upload of the monitoring reports: every pass of the portal thread
// compresses the ".tmp" reports of the modules folder's "mon" into ".zlb"
// files (a zlib stream at level 9, the report deleted) and sends each
// ".zlb" to the maker's central server (TMetodosRemotos.EnviaMonitoramento,
// the installation code, the file's path and its Base64), deleting each file
// sent. Without a central host ([CENTRAL] HOST) the files are compressed and
// nothing connects; without any ".zlb" nothing connects either.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>

namespace zyn {
class SecretsFile;
class ServerConfig;
class TSQLConnectionZYN;
}  // namespace zyn

namespace zyn::vendor_services {

inline constexpr std::string_view kErroEnvioMonitoramento = "Erro conectando no servidor DataSnap:";

struct EnvioMonitoramento {
  std::filesystem::path pastaModulos;
  int32_t codigoInstalacao = 0;
  // The pass's connection: the proxy settings of TPROXY.
  TSQLConnectionZYN& banco;
  ServerConfig& config;
  const SecretsFile& secrets;
  // The service's message log (as an error).
  std::function<void(std::string_view)> log;
};

// Reports are regular files whose names do not start with "." and whose
// extension is ".tmp" (".zlb" for the upload) in any letter case. A stop
// leaves the reports not yet compressed for a later pass; what is compressed
// is still sent. A report or compression larger than [SERVER]
// ARQUIVO_CLIENTE_LIMITE_MB is not read: it stays, and the log gets
// kErroEnvioMonitoramento followed by the refusal; the others go on. Any
// other failure ends the step with kErroEnvioMonitoramento followed by its
// message in the log; files not sent stay. "mon" is listed, read and
// written from its descriptor without following a link: a link at "mon"
// or at a report's name is such a failure, named in the message; the
// ".zlb" is written new and renamed into place, and a file goes only while
// its name still holds the file read.
void enviaMonitoramentos(const EnvioMonitoramento& envio, std::stop_token stop);

}  // namespace zyn::vendor_services
