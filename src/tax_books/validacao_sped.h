#pragma once
// The driver of the outside SPED validator: the program kept current from
// the maker's download service and started when it does not run, requests
// handed over as JSON files in a folder beside the server, results read
// back from the validator's JSON files. Offered to code running in the same
// process; no remote method calls it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/files/pasta_sem_links.h"
#include "common/net/http_client.h"
#include "common/text/datetime.h"

namespace zyn {
class ServerConfig;
}
namespace zyn::platform {
class NamedLocks;
class ProcessRegistry;
}  // namespace zyn::platform

namespace zyn::tax_books {

enum class TTipoSped { tsECD, tsECF, tsFiscal, tsContribuicoes };

struct TDadosValidacao {
  int32_t Id = 0;
  std::string ArquivoImportacao;
  std::string CaminhoPrograma;
  std::string PastaPDF;
  TTipoSped Rotina = TTipoSped::tsECD;
  std::string CaminhoArquivosAnteriores;
  std::string CNPJ;
  LocalDateTime DataIncial{};
  LocalDateTime DataFinal{};
};

enum class TTipoRetorno { trNenhum, trRegistro, trDataReboot, trStatus };

struct TRetornoValidacaoSped {
  std::string NomeArquivo;
  TTipoRetorno TipoRetorno = TTipoRetorno::trNenhum;
  // In UTC.
  std::chrono::sys_time<std::chrono::seconds> DataReboot{};
  std::string Computador;
  std::string Usuario;
  int32_t Id = 0;
  bool Ok = false;
  std::string CaminhoPDF;
  std::string Erro;
  std::string ErroCompleto;
  std::string Status;
};

// What the driver uses of the process: the settings ([WEB]
// DOWNLOADS_ADDRESS, the download service; [SERVER]
// VALIDACAO_SPED_ESPERA_SEGUNDOS, how long a caller waits for another
// terminal's update, default 300), the TLS-verifying HTTP client, the clock
// of the version check, the sleeper of that wait, the named locks ("ZedaRID")
// and the process layer that starts the validator; and where the driver
// writes what no caller is told (a stamp or result file past its bound
// removed, the program's download stopped at its bound; none: not written).
struct DependenciasValidacaoSped {
  ServerConfig& config;
  HttpClient& http;
  const Clock& clock;
  Sleeper& sleeper;
  platform::NamedLocks& travas;
  platform::ProcessRegistry& processos;
  std::function<void(std::string_view)> registra = {};
};

class TUtilValidacaoSped {
 public:
  // `pastaModulos` is the base folder.
  TUtilValidacaoSped(std::filesystem::path pastaModulos, DependenciasValidacaoSped dependencias);

  // The proxy of the download service's requests, used when its port is
  // above 0; empty after construction.
  RProxy Proxy;

  // <base>/validacao_sped/<host>_<user>/; empty arguments: this machine and
  // this process's user. Created when asked for.
  std::filesystem::path GetPastaUsuario(std::string prPCName = {}, std::string prWinUser = {}) const;
  // <base>/validacao_sped/, created when asked for.
  std::filesystem::path GetPastaPrincipal() const;

  // Brings "zedarid.exe" up to date: a download replaces it only when its
  // MD5 equals the published one, and a failed download or swap keeps the
  // working program (the old one is kept as "zedarid.exe.old"); a download
  // stops at the request's bound (HttpRequest::maxSinkBytes). The check's
  // stamp "spedstatus.zyn" is bounded as the share's small files are
  // (kLimiteArquivoPequeno: past it removed and taken as absent). One terminal
  // of the installation updates at a time (lock "attspedzyn"); another one
  // waits for it, within the bound, and does not download. A failed version
  // check reaches the caller.
  void DownloadNovaVersao();
  // Updates when allowed, then starts the validator unless it runs (named
  // lock "ZedaRID"), without waiting for it.
  void IniciaValidacaoSped(bool prPodeBaixar);

  // Writes "<Id>.json" to the user folder in Windows-1252, through a
  // temporary file renamed into place.
  void SalvarArquivoValidacaoSped(const TDadosValidacao& prDados, std::string prPCName = {},
                                  std::string prWinUser = {}) const;
  // "devefechar.txt" in the user folder.
  void AvisaSpedQuePodeFechar(std::string prPCName = {}, std::string prWinUser = {}) const;
  // The first "*.json" of the main folder (by name, any letter case; a link
  // is not one); the file stays where it is. One past [SERVER]
  // ARQUIVO_CLIENTE_LIMITE_MB is removed and taken as absent.
  TRetornoValidacaoSped LerRetornoValidacaoSped() const;

 private:
  PastaSemLinks pastaPrincipal() const;
  PastaSemLinks pastaUsuario(std::string prPCName, std::string prWinUser) const;
  // Whether the program must be downloaded; with the published MD5 when the
  // check fetched it.
  bool PrecisaBaixarNovaVersao(std::optional<std::string>& md5Publicado);
  void CriarArquivosParaTestes() const;
  HttpRequest pedido(std::string_view caminho) const;
  void baixaPrograma(std::optional<std::string> md5Publicado);

  std::filesystem::path pastaModulos_;
  DependenciasValidacaoSped deps_;
};

}  // namespace zyn::tax_books
