#pragma once
// The checks and one-time preparations the start-up runs on the shared
// connection before it accepts clients: whether the engine and the database
// are fit (engine version, schema size, inactive indices, data-consistency
// triggers), the reconciliation of the database encryption with TPARAMETRO,
// the one-time enciphering of the stored certificate files, and the clean-up
// of the server's temporary and log files; and the room rule of the engine's
// lock folder, which main applies before anything else.
//
// None of these ends the process. A check whose failure must end the start
// raises EFalhaFatalInicializacao carrying the text the start-up records
// before its fatal exit; the rest report through their answer or their log.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/files/kept_folder.h"
#include "common/text/datetime.h"
#include "platform/thread_registry.h"

namespace zyn {
class ServerConfig;
class TGravaLogArquivoTXT;
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TUtilFirebird_ZYN;
}  // namespace zyn

namespace zyn::server_host {

using platform::WorkerThread;

// The engine or the database is unfit: the start-up records what() and makes
// the fatal exit.
ZYN_DECLARE_EXCEPTION(EFalhaFatalInicializacao, Exception);

// Receives one message for the administrator (the service's message log).
using TLogInicializacao = std::function<void(std::string_view)>;

// ---- The engine's lock folder ------------------------------------------------

// The room rule of the engine's lock folder (KeptFolder::RoomRule), for the
// sizes of the engine's tables that the firebird.conf of the engine root
// `raizMotor` sets, read now: the engine reads it once a process. An empty
// root, a missing or unreadable file: the engine's defaults.
KeptFolder::RoomRule regraEspacoPastaTravas(const std::filesystem::path& raizMotor);

// ---- Engine version ---------------------------------------------------------

// ENGINE_VERSION of the engine that serves the connection. Raises
// EDatabaseError when the statement cannot be read.
std::string leVersaoFirebird(TSQLQueryZYN& prQuery);
// Versions the server runs on: the listed ones, any 3 or 4, and any at all on
// a development machine (the BDCLI folder exists).
bool versaoFirebirdAceita(std::string_view prVersao, bool prPastaBdcliExiste);
// The refusal, with the product-name placeholder the message log replaces.
std::string mensagemVersaoFirebird(std::string_view prVersao);
// Raises EFalhaFatalInicializacao with mensagemVersaoFirebird when the
// version is refused.
void testaVersaoFirebird(std::string_view prVersao, const std::filesystem::path& prPastaBdcli);

// ---- Schema counts, inactive indices, consistency triggers -------------------

// The smallest schema a real database of the suite has; [SERVER] settings of
// ServidorZYN.ini so that a starter installation can lower them.
struct MinimosEsquema {
  int32_t procedures = settings::kMinimoProcedures.defaultValue;
  int32_t tabelas = settings::kMinimoTabelas.defaultValue;
  int32_t indices = settings::kMinimoIndices.defaultValue;

  static MinimosEsquema ler(ServerConfig& config);
};

inline constexpr std::string_view kMsgBancoIncorreto =
    "Banco de dados selecionado pode estar incorreto ou corrompido de forma irreparável, "
    "contate o suporte da ZYN!";
inline constexpr std::string_view kMsgTriggersNaoAtivadas =
    "Não foi possível ativar as triggers que consistem os dados, contate o suporte da ZYN!";

// True when the database is unfit: procedures, then tables, then indices are
// counted, each only when the one before passed; the failing count goes to
// the program's process log ("Banco incorreto (procedures) 1299"). A count
// that cannot be read raises EDatabaseError.
bool bancoInadequado(TSQLQueryZYN& prQuery, const MinimosEsquema& prMinimos,
                     TGravaLogArquivoTXT& prLogProcesso);

// When user indices are inactive and no damage has been recorded yet, writes
// the notice into TPERSONALIZACAO (once: later starts find the date set).
void GravaAlertaIdxInativosSeNecessario(TSQLQueryZYN& prQuery);

// Activates the inactive user triggers that raise EX_CHAVE_ESTRANGEIRA or
// EX_DELETE; false when one cannot be activated (those done stay active).
bool TryAtivaTriggersConsistemDados(TSQLQueryZYN& prQuery);

// The start's schema step: bancoInadequado, then the inactive-index alert.
// Raises EFalhaFatalInicializacao(kMsgBancoIncorreto) when unfit.
void verificaEsquemaBanco(TSQLQueryZYN& prQuery, const MinimosEsquema& prMinimos,
                          TGravaLogArquivoTXT& prLogProcesso);
// Raises EFalhaFatalInicializacao(kMsgTriggersNaoAtivadas) on false.
void verificaTriggersConsistencia(TSQLQueryZYN& prQuery);

// ---- Database encryption ----------------------------------------------------

// Which plug-ins the engine serving the database can load.
class CatalogoPluginsMotor {
 public:
  virtual ~CatalogoPluginsMotor() = default;
  // Empty when this process cannot tell (a Firebird server elsewhere): the
  // engine's own answer to the statement decides then.
  virtual std::optional<bool> criptografiaDisponivel(std::string_view nome) const = 0;
  virtual std::optional<bool> keyHolderDisponivel(std::string_view nome) const = 0;
};

// The embedded engine's plug-in manager, for a database without a host part;
// a "host:path" or "host/port:path" database answers empty.
class CatalogoPluginsEmbutido final : public CatalogoPluginsMotor {
 public:
  explicit CatalogoPluginsEmbutido(std::string database) : database_(std::move(database)) {}
  std::optional<bool> criptografiaDisponivel(std::string_view nome) const override;
  std::optional<bool> keyHolderDisponivel(std::string_view nome) const override;

 private:
  bool local() const;
  std::string database_;
};

enum class TResultadoCriptografia {
  nada,                // the database already is as configured
  keyHolderRemovido,   // no plug-in configured, not encrypted: KeyHolderPlugin cleared
  decriptografando,    // "alter database decrypt" started
  criptografando,      // "alter database encrypt with" started
  emAndamento,         // the engine is still enciphering or deciphering: left alone
  nomeRecusado,        // the configured name is not a plain identifier: nothing changed
  pluginIndisponivel,  // the engine cannot load the plug-in: nothing changed
};

// The key holder firebird.conf names while the database is encrypted.
inline constexpr std::string_view kKeyHolderPlugin = "KeyFile";

// A plug-in name that may stand in "alter database encrypt with": a letter,
// then letters, digits and "_", at most 63 in all.
bool nomePluginCriptografiaValido(std::string_view nome);

// Brings the database's encryption in line with TPARAMETRO "Criptografia"
// on the shared connection (closed and reopened around a change). A refused
// name or a plug-in the engine lacks is reported once to `prLog` and changes
// nothing: not firebird.conf, not the connection, not the database. Engine
// failures of the change itself raise (the start-up ignores them).
TResultadoCriptografia reconciliaCriptografia(TSQLConnectionZYN& prConexao, TSQLQueryZYN& prQuery,
                                              TUtilFirebird_ZYN& prMotor,
                                              const CatalogoPluginsMotor& prCatalogo,
                                              const TLogInicializacao& prLog);

// ---- Certificate files --------------------------------------------------------

// TCriptografiaPFX.Criptografa, handed in by the start-up (the cipher lives in
// a later subsystem): answers the marked, enciphered text.
using TCifraPFX = std::function<std::string(std::string_view)>;

inline constexpr std::string_view kParametroCriptografouPFXs = "CriptografouPFXs";

// Enciphers, once per database, every certificate file still stored plain in
// TCADCERTIFICADO, TCONTADOR_PADRAO and EMPRESAS_TSOC, then inserts the
// marker row. Answers false when the marker was there (nothing touched).
// A failure raises and leaves the marker unwritten; the next start goes on
// from the rows still plain.
bool CriptografaPFXs(TSQLQueryZYN& prQuery, const TCifraPFX& prCifra);
// One table; answers the rows enciphered.
int CriptografaPFXTabela(TSQLConnectionZYN& prConexao, const std::vector<std::string>& prCamposChave,
                         std::string_view prTabela, const TCifraPFX& prCifra);

// ---- Files ------------------------------------------------------------------

// Deletes the "*.tmp" files of the base folder's "logeSocialTempoReal".
void LimpaLogeSocial(const std::filesystem::path& prPastaBase);

// The proxy the navigation-tool download goes through; empty and 0 unless
// TPROXY says BDUSAPROXY = TRUE.
struct TProxyNavZYN {
  std::string host;
  std::string userName;
  std::string password;
  int32_t port = 0;

  bool operator==(const TProxyNavZYN&) const = default;
};
// From the current row of "select * from TPROXY" (empty when none).
TProxyNavZYN proxyDeTPROXY(const TSQLQueryZYN& prQuery);

// Checks and downloads the modules' navigation tool and its browser files;
// `stop` (the calling thread's) ends the downloads under way.
class VerificadorArquivosNavegacao {
 public:
  virtual ~VerificadorArquivosNavegacao() = default;
  virtual void verificaArquivosSelenium(const std::filesystem::path& prPastaModulos,
                                        const TProxyNavZYN& prProxy, std::stop_token stop) = 0;
};

// Stands in for the download where it is not wired: records each call.
class VerificadorArquivosNavegacaoRegistrado final : public VerificadorArquivosNavegacao {
 public:
  struct Chamada {
    std::filesystem::path pastaModulos;
    TProxyNavZYN proxy;
  };
  void verificaArquivosSelenium(const std::filesystem::path& prPastaModulos, const TProxyNavZYN& prProxy,
                                std::stop_token stop) override;
  std::vector<Chamada> chamadas() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Chamada> chamadas_;
};

struct LimpezaTemporarios {
  std::filesystem::path pastaBase;     // the exe dir: "T*.tmp" and "LogThreadZYN"
  std::filesystem::path pastaModulos;  // where the navigation tool lives
  const Clock& clock;
  Sleeper& sleeper;
  VerificadorArquivosNavegacao& verificador;
};

// In the base folder deletes the "T*.tmp" files last written a whole day or
// more ago; has the navigation tool checked; in "LogThreadZYN" packs each
// "TThread*.txt" of the same age into "<name>.zip" (one deflated entry of
// the file's name, an older archive replaced) and deletes the text file.
// Only ordinary files the server's user may write, directly in those
// folders, are touched; links are never followed. Pauses 1 ms after each
// file and stops between files once `stop` asks. Each part's failure is
// swallowed so the next part still runs.
void ExcluirArquivosTemporariosEBaixaNAVZYN_exe(const LimpezaTemporarios& prLimpeza,
                                                const TProxyNavZYN& prProxy, std::stop_token stop = {});

// The background run of that clean-up after the start; ends by itself.
class TThreadTemporariosENavZYN final : public WorkerThread {
 public:
  TThreadTemporariosENavZYN(LimpezaTemporarios limpeza, TProxyNavZYN proxy)
      : limpeza_(std::move(limpeza)), proxy_(std::move(proxy)) {}
  std::string className() const override { return "TThreadTemporariosENavZYN"; }

 protected:
  void execute(std::stop_token stop) override;

 private:
  LimpezaTemporarios limpeza_;
  TProxyNavZYN proxy_;
};

// The repair of an outdated update-manager executable, started in the
// background by the start-up (its subsystem is the update manager's).
class ReparoGerenciadorAtualizacao {
 public:
  virtual ~ReparoGerenciadorAtualizacao() = default;
  virtual void tryTrocaVersaoGerenciadorIncorreto() = 0;
};

// Stands in for the repair: records that the start asked for it.
class ReparoGerenciadorRegistrado final : public ReparoGerenciadorAtualizacao {
 public:
  void tryTrocaVersaoGerenciadorIncorreto() override { ++chamadas_; }
  int chamadas() const { return chamadas_; }

 private:
  std::atomic<int> chamadas_{0};
};

}  // namespace zyn::server_host
