#pragma once
// What the server knows of its Firebird engine: version and server mode, the
// engine root's firebird.conf (read and edited), header probes of database
// and backup files, the engine's temporary folder and its free space, and
// the installation actions, which on Linux belong to the package manager.
//
// Linux layout: the engine is Debian's (install folder, gfix and the server
// program are settings with Debian's paths as defaults); the configuration
// the server reads and writes is the firebird.conf of the engine root that
// the in-process engine reads (FIREBIRD), never a remote engine's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "database/admin/firebird_conf.h"

namespace zyn {

class ServerConfig;

namespace fb {
class Attachment;
}
namespace platform {
class TServiceHelperZYN;
}

// A database or backup file stayed locked through every try of a header probe.
ZYN_DECLARE_EXCEPTION(ETimeOutBancoEmUsoFB, Exception);
// Removing the engine met services that depend on it.
ZYN_DECLARE_EXCEPTION(EDependenciaServicosFB, Exception);

// Receives one log line; empty: no log.
using TFirebirdLogProc = std::function<void(const std::string&)>;

enum class TFirebirdVersion {
  tfbNaoEncontrado,
  tfbFirebird2_5_1,
  tfbFirebird2_5_8,
  tfbFirebirdSS2_5_1,
  tfbFirebirdSS2_5_8,
  tfbFirebird3,
  tfbFirebird4,
};

struct TFirebirdVersionHelper {
  static std::string_view toString(TFirebirdVersion version);
};

// {tfbFirebird3, tfbFirebird4}.
bool ehFirebird3ou4(TFirebirdVersion version);
// {tfbFirebird2_5_1, tfbFirebird2_5_8}.
bool ehClassic25(TFirebirdVersion version);
// An engine version text ("3.0.11", "2.5.8.27089") as the version it names;
// a 2.5 version other than 2.5.1 and 2.5.8 is not one the server knows.
TFirebirdVersion firebirdVersionFromText(std::string_view version);

// The on-disk structure of a database, or the format of a backup.
enum class TFirebirdODS { todsInvalid, tods11_2, tods12, tods13 };

struct TFirebirdODSHelper {
  static TFirebirdVersion toTFirebirdVersion(TFirebirdODS ods);
  static std::string_view toVersaoFirebird(TFirebirdODS ods);
};

// Where the engine's files are, from [PATHS] of ServidorZYN.ini.
struct FirebirdEngineSettings {
  // Debian's engine folder, as stored (with its trailing "/").
  std::string installDir{settings::kFirebirdDir.defaultValue};
  // The engine root whose firebird.conf the server keeps; empty: none.
  std::filesystem::path engineRoot;
  std::filesystem::path gfix{settings::kGfix.defaultValue};
  std::filesystem::path serverProgram{settings::kFirebirdExe.defaultValue};

  // The keys of the settings file; the engine root defaults to
  // `firebirdVariable`, the FIREBIRD the process runs with (may be null).
  static FirebirdEngineSettings read(ServerConfig& config, const char* firebirdVariable);
};

// Where the engine that serves the main database runs.
enum class FirebirdEngineKind {
  kEmbedded,      // in this process, under the engine root
  kLocalServer,   // a Firebird server on this machine (a systemd unit)
  kRemoteServer,  // a Firebird server on another machine
};

class TUtilFirebird_ZYN {
 public:
  // Header probes: tries in all and the wait between two.
  static constexpr int kTentativasSonda = 7;
  static constexpr std::chrono::milliseconds kIntervaloSonda{1000};
  static constexpr std::string_view kServicoFirebird = "FirebirdServerDefaultInstance";
  // The answer of the installation actions that the package manager owns.
  static constexpr std::string_view kNaoAplicavel =
      "não se aplica no Linux: o motor Firebird é instalado, atualizado e removido pelo "
      "gerenciador de pacotes";

  struct Dependencies {
    FirebirdEngineSettings settings;
    const Clock& clock;
    Sleeper& sleeper;
    // Restarts a Firebird server of this machine; null: none to restart.
    platform::TServiceHelperZYN* servicos = nullptr;
  };

  explicit TUtilFirebird_ZYN(Dependencies dependencies);
  virtual ~TUtilFirebird_ZYN() = default;
  TUtilFirebird_ZYN(const TUtilFirebird_ZYN&) = delete;
  TUtilFirebird_ZYN& operator=(const TUtilFirebird_ZYN&) = delete;

  // FLogProc: the class log, which the service start points at the message
  // log; lines go to it only while it is set.
  void setFLogProc(TFirebirdLogProc log);
  void logClasse(const std::string& line) const;

  const FirebirdEngineSettings& settings() const { return deps_.settings; }

  // The install folder as stored; empty when none is configured.
  std::string GetDirFirebird() const { return deps_.settings.installDir; }
  // The client library this process has loaded.
  std::string getFBClient() const;
  // No 32-bit client beside a 64-bit engine on Linux: empty.
  std::string getFBClientWOW64() const { return {}; }
  // The engine's server program; raises EExceptionTratadaInformativa_ZYN
  // unless the engine is 3 or 4.
  std::string getFirebirdExe() const;

  // Without an attachment: the client library's version.
  TFirebirdVersion getFirebirdVersion() const;
  // With one: the ENGINE_VERSION of the engine that serves it.
  static TFirebirdVersion getFirebirdVersion(fb::Attachment& attachment);

  // Header probes. A file that another process locks (the engine holds its
  // databases under flock) or that is missing in an existing folder is tried
  // kTentativasSonda times, kIntervaloSonda apart, then ETimeOutBancoEmUsoFB;
  // a missing folder raises EInOutError at once.
  TFirebirdODS getODS_Database(const std::filesystem::path& database) const;
  TFirebirdODS checkVersaoBackupFirebird(const std::filesystem::path& backup) const;
  bool isDB_SameVersion_AsInstalledFB(const std::filesystem::path& database) const;
  bool isBackup_SameVersion_AsInstalledFB(const std::filesystem::path& backup) const;
  // The header marks a full shutdown; false for a missing or unreadable file.
  static bool getDatabaseIsFullShutdown(const std::filesystem::path& database);
  // Whether a structure suits an installed engine.
  static bool odsServeMotor(TFirebirdODS ods, TFirebirdVersion installed);

  static int ServerModeString_To_Int(std::string_view mode);
  static std::string ServerModeInt_To_String(int mode);

  // The engine root's firebird.conf; empty when no root is configured.
  std::filesystem::path arquivoFirebirdConf() const;
  // The value of one key; empty when the file or the key is missing. The
  // file is read again only when it changed.
  std::string getConfigFirebirdConf(std::string_view key) const;
  // Sets the keys in order and saves the file once; true when it saved.
  // EAssertionFailed when the arrays differ in length. A failed save goes
  // to `log` as "FALHA ATUALIZANDO FIREBIRD.CONF: " and the reason, or is
  // raised as EInOutError when no log is given.
  bool setConfigsFirebirdConf(const std::vector<std::string>& keys, const std::vector<std::string>& values,
                              const std::vector<std::string>& descriptions, const TFirebirdLogProc& log);

  // "TempTableDirectory" for engine 4, "TempDirectories" otherwise.
  std::string GetParamDirTemp() const;
  // The first folder of that key; else where the engine puts its temporary
  // files without one (FIREBIRD_TMP, else /tmp).
  std::string getDirTemporario() const;
  int64_t getEspacoLivreDiscoDirTemporario() const;
  // Free bytes of the temporary folder above 5 % of the database's size.
  bool getPossuiEspacoLivreSuficienteDiretorioTemporarioFB(std::string_view database, int64_t& livre,
                                                           int64_t& necessario) const;
  // Deletes the engine's leftover files ("fb*", ordinary files only) from
  // the temporary folder firebird.conf names; nothing without one.
  void DeleteArquivosWindowsTempFB() const;
  // Creates each folder of the ";" list; relative ones under the engine root.
  void ForceDirectoriesUDF(std::string_view folders) const;

  // Installation actions. The Windows installers' command lines are built
  // as the suite's Windows programs build them; on Linux nothing installs,
  // removes or swaps engine files.
  static std::string linhaComandoInstalacao(TFirebirdVersion version, std::string_view senha, bool windows64,
                                            std::string_view pastaUpdate);
  static std::string linhaComandoDesinstalacao(std::string_view desinstalador);
  // Raises for a version no installer exists for; otherwise logs
  // kNaoAplicavel and answers false, leaving `exitCode` as given.
  bool installFirebird(TFirebirdVersion version, uint32_t& exitCode, std::string_view senha);
  bool uninstallFirebird(uint32_t& exitCode);
  // Embedded: nothing to restart. A local server: stop and start of its
  // service unit. A remote one is not this machine's to restart.
  void reiniciaServicoFirebird(const TFirebirdLogProc& log);
  void trocaDLLsFirebird_402_p_401(const std::filesystem::path& fbclient64,
                                   const std::filesystem::path& fbclient32, const TFirebirdLogProc& log);

 protected:
  // The base knows no database: its engine is the embedded one.
  virtual FirebirdEngineKind engineKind() const { return FirebirdEngineKind::kEmbedded; }

  const Clock& clock() const { return deps_.clock; }
  Sleeper& sleeper() const { return deps_.sleeper; }
  // Deletes ordinary files named "fb*" (any letter case) directly in the folder.
  static void apagaArquivosTemporariosFB(const std::filesystem::path& folder);

 private:
  TFirebirdODS probe(const std::filesystem::path& file, size_t size, size_t offset,
                     TFirebirdODS (*decode)(unsigned char)) const;

  Dependencies deps_;
  mutable std::mutex logMutex_;
  TFirebirdLogProc FLogProc_;

  // FSLConf and FAgeConf: the cached file and the state it was read in.
  struct Cache {
    std::optional<FirebirdConfFile> FSLConf;
    std::filesystem::path file;
    int64_t FAgeConf = 0;  // last write, nanoseconds
    uint64_t inode = 0;
    int64_t size = -1;
  };
  mutable std::mutex confMutex_;
  mutable Cache cache_;
  // Writers of this process one at a time, so none loses another's change.
  std::mutex writeMutex_;
};

}  // namespace zyn
