#pragma once
// What the HR web-portal client takes from the server: the HTTP client (TLS
// verified against the system store and [SERVER] CA_FILE), the request
// stamp, the base folder and the [PATHS] files, the portal's secrets, the
// configuration, the clock and sleeper and new database connections. The
// start-up makes one and hands it to every portal object; it also serialises
// the writers of the trace file debugTalvo.txt.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "common/text/types_unificado.h"
#include "hr_payroll/portal/enderecos_talvo.h"

namespace zyn {
class HttpClient;
class InstallationPaths;
class SecretsFile;
class ServerConfig;
class TSQLConnectionZYN;
class WebRequestStamp;
}  // namespace zyn

namespace zyn::hr_payroll {

class AmbienteTalvo {
 public:
  static constexpr std::string_view kArquivoDebug = "debugTalvo.txt";
  // Loading and saving the trace file are tried this many times, a random
  // pause of up to 99 ms apart, before the trace of one address is given up.
  static constexpr int kTentativasDebug = 20;

  struct Dependencies {
    HttpClient& http;
    const WebRequestStamp& carimbo;
    std::filesystem::path baseDir;
    const InstallationPaths& paths;  // ZYN_ENV and BDCLI
    const SecretsFile& secrets;
    ServerConfig& config;  // [TALVOSOCIAL] Versao_Manual
    const Clock& clock;
    Sleeper& sleeper;
    // A new connection to the main database, open (ConnectDB).
    std::function<std::unique_ptr<TSQLConnectionZYN>()> abreConexao;
  };

  explicit AmbienteTalvo(Dependencies dependencies);
  AmbienteTalvo(const AmbienteTalvo&) = delete;
  AmbienteTalvo& operator=(const AmbienteTalvo&) = delete;

  HttpClient& http() const { return http_; }
  const WebRequestStamp& carimbo() const { return carimbo_; }
  const std::filesystem::path& baseDir() const { return baseDir_; }
  const std::filesystem::path& zynEnv() const { return zynEnv_; }
  const SegredosTalvo& segredos() const { return segredos_; }
  ServerConfig& config() const { return config_; }
  const Clock& clock() const { return clock_; }
  Sleeper& sleeper() const { return sleeper_; }
  std::unique_ptr<TSQLConnectionZYN> abreConexao() const;

  // GetCaminhoEnvioArquivoTalvo on this installation's zyn.env and secrets.
  std::string endereco(TTipoArquivoTalvo tipo) const;

  // Only while the BDCLI folder exists: the address, its secrets masked,
  // becomes the last line of debugTalvo.txt in the base folder, whose first
  // line counts the addresses written. Writers of this process take turns,
  // and other processes are kept out by a lock file beside it. A failure
  // only loses this line of the trace.
  void IncDebug(std::string_view endereco);

 private:
  bool tentaDebug(const std::function<void()>& passo);

  HttpClient& http_;
  const WebRequestStamp& carimbo_;
  std::filesystem::path baseDir_;
  std::filesystem::path zynEnv_;
  std::filesystem::path bdcliDir_;
  SegredosTalvo segredos_;
  ServerConfig& config_;
  const Clock& clock_;
  Sleeper& sleeper_;
  std::function<std::unique_ptr<TSQLConnectionZYN>()> abreConexao_;
  std::mutex turnoDepuracao_;
};

}  // namespace zyn::hr_payroll
