#pragma once
// The vendor web-portal thread (TThreadVeltra): one per process, lowest
// priority. Every 30 s (60 sleeps of 500 ms, cut short by a stop or a
// run-now request) it runs a pass on its own connection, in one transaction
// that the pass's end commits whatever happened:
// - the monitoring upload (monitoramento.h), every pass;
// - at most once a day (on request, after a modules update, or while the
//   help package "AJUDA.PAK" lies in the modules folder, at once): the
//   portal call getMultiValues2022_06_Nivra with the installation's
//   identity, versions and, when due, the company data (dados_empresas.h);
//   from its reply the new-version flag, the office's situation, the news
//   and courses files (noticias_cursos.h); the maintenance alert e-mail; the
//   partner and BI usage upload (parceiros.h).
// After a pass that reached the call's reply, or failed unexpectedly, it
// idles in 1 s steps while a help package lies in the modules folder.
//
// Settings, [VELTRA] of ServidorZYN.ini: URL (the portal's full address; no
// default: a pass without it fails before any request); SMTP_HOST (no
// default: no alert is sent), SMTP_PORT (587), SMTP_USER, SMTP_FROM,
// SMTP_TO, SMTP_USETLS (the SMTP sender's UseTLS, default 2: STARTTLS
// required) and the secret VELTRA_SMTP_PASSWORD.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "jobs/thread_com_variaveis_publicas.h"
#include "jobs/utilitario_servidor.h"
#include "vendor_services/parceiros.h"

namespace zyn {
class HttpClient;
class SecretsFile;
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TransactionScope;
struct WebSqlSettings;
namespace jobs {
class AmbienteEmail;
class AmbienteTarefas;
}  // namespace jobs
}  // namespace zyn

namespace zyn::vendor_services {

class VendorServices;
class EstadoVeltra;

// The module version of "nivra.ver" ([Version] Version, default "1.0.0.0"):
// the text before its first blank, at most 16 characters ("1.2.3.4" of
// "1.2.3.4 2024-01-31"); empty for a version without a blank or when the
// file does not exist.
std::string versaoModulos(const std::filesystem::path& arquivoNivraVer);

class TThreadVeltra final : public gov_portals::TThreadComVariaveisPublicas {
 public:
  static constexpr std::chrono::milliseconds kFatiaEspera{500};
  static constexpr int kFatiasEspera = 60;
  static constexpr std::chrono::milliseconds kEsperaAjuda{1000};
  static constexpr std::string_view kSecretSenhaSmtp = "VELTRA_SMTP_PASSWORD";

  struct Dependencias {
    // The base folder (the switch files), the settings, the connections and
    // the start gate, the clock and the sleeper, the thread registry, the
    // text log and the service's message log.
    jobs::AmbienteTarefas& ambiente;
    // The class-wide state.
    VendorServices& vendor;
    HttpClient& http;
    const WebSqlSettings& webSql;
    // The maintenance alert's sender.
    jobs::AmbienteEmail& email;
    const SecretsFile& secrets;
    std::filesystem::path pastaModulos;
    std::filesystem::path pastaUpdate;
    // The minute drawn once per process for the once-a-day rule.
    int minutoSorteio = 1;
    // TServidorZYNServico.BaseTeste; none: never a test database.
    std::function<bool()> baseTeste;
    // Where GetTUPDATEbdSituacao reads the office's situation from.
    std::function<void(std::string situacao, std::optional<LocalDateTime> desde)> setSituacaoUpdate;
    // TUtilitarioServidorZYN.Iniciar_ThreadBridgeZYN; none: nothing.
    std::function<void()> Iniciar_ThreadBridgeZYN;
  };

  explicit TThreadVeltra(Dependencias d);
  ~TThreadVeltra() override;

  std::string className() const override { return "TThreadVeltra"; }

  // Cycles ended since the start (skipped passes included), counted as
  // GotIt is set.
  int32_t ciclosConcluidos() const { return ciclos_.load(); }

 protected:
  void execute(std::stop_token stop) override;

 private:
  enum class FimPasso { pulado, chamadaFalhou, concluido };

  FimPasso passo(std::stop_token stop, LocalDateTime inicio, std::optional<TransactionScope>& transacao);
  void alertaManutencao(int32_t codigo);
  void enviaEmailAlerta(int32_t codigo, const std::string& corpo);
  bool ajudaNaPasta() const;
  void executaSql(const std::string& sql);
  void log(std::string_view texto);

  Dependencias d_;
  EstadoVeltra& estado_;
  std::string FModulo_Nivra_;
  std::unique_ptr<TSQLConnectionZYN> FConexao_;
  // Kept from pass to pass: a pass that finds no proxy row or cannot read
  // the maintenance date keeps the last values.
  ProxyPasso FProxy_;
  LocalDateTime FUltimaManutencao_;
  std::atomic<int32_t> ciclos_{0};
};

// The starter's slot: TThreadVeltra.Instancia, the singleton made
// suspended and registered with the jobs' registry on its first call.
jobs::FabricaThread fabricaThreadVeltra(TThreadVeltra::Dependencias d);

}  // namespace zyn::vendor_services
