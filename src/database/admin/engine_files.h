#pragma once
// The engine's surroundings that the server keeps in the state it needs: the
// keys it sets in the engine root's firebird.conf, the match between a
// database or backup file and the engine, and the count of inactive indices.
//
// On Linux the package manager owns the engine's files: the client library,
// the UDF and plug-in libraries and the runtime libraries come with Debian's
// packages, and service dependencies live in the systemd units. The
// operations that copied or installed them answer "not applicable"; the
// decisions they took (which libraries, which command lines) are still
// built, so callers and tests can see them.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/admin/db_maintenance.h"

namespace zyn {

class TSQLConnectionZYN;
class TSQLQueryZYN;

// The engine-file operations of the server's update interface
// (TUtilitarioServidorZYN_ServidorInterface_Update), over the engine
// administration they use.
class EngineFileUpkeep {
 public:
  using TSetLogProc = std::function<void(const std::string&)>;
  using TOnAntesReinicioFirebird = std::function<void(bool)>;
  using TOnBeforeDesinstalacaoFB = std::function<void()>;
  using TOnAfterInstalacaoFB = std::function<void()>;

  // The folder beside the database where its external files live; the only
  // one the engine may read or write external files in.
  static constexpr std::string_view kPastaArquivosExternos = "DadosBanco";

  explicit EngineFileUpkeep(TUtilFirebird_ZYN_Nivra& motor) : engine_(motor) {}

  // Writes the server's keys into the engine root's firebird.conf: the
  // group of every engine, the engine-3-or-4 group, the engine-4 group.
  // With `prAtuPageBuffers` the callback hears true and the engine is
  // restarted (nothing to restart for the embedded one). Answers
  // `prAtuPageBuffers`. A failure is logged as "Erro ao atualizar o
  // firebird.conf: " with its class and message and raised again.
  bool AtualizaFirebirdConf(const TSetLogProc& prSetLogProc,
                            const TOnAntesReinicioFirebird& prOnAntesReinicioFirebird, bool prAtuPageBuffers);

  // The client library comes with the engine's packages: nothing to copy,
  // nothing failed.
  bool CopyDLLs() { return true; }
  void CopiarUDFs(const TSetLogProc& prSetLogProc, const TSetLogProc& prSetLogProcInfra);

  // One library that DefineVersaoDLL would place in a folder.
  struct VersaoDLL {
    std::string alvo;
    std::string fonte32;
    std::string fonte64;
    std::filesystem::path pastaReserva;  // where a missing source is taken from
  };
  // The rows that apply to a target folder for an engine, in order.
  static std::vector<VersaoDLL> versoesDLL(std::string_view prDirFB, TFirebirdVersion versao,
                                           const std::filesystem::path& pastaExecutavel);
  void DefineVersaoDLL(std::string_view prDirFB, const TSetLogProc& prSetLogProc,
                       const TSetLogProc& prSetLogProcInfra);

  // The runtime installers' command lines of engine 4.
  static std::vector<std::string> comandosDependenciasFB4(const std::filesystem::path& pastaUpdate, bool x64);
  void instalaDepenenciasFB4(const TSetLogProc& prSetLogProc, const TSetLogProc& prSetLogProcInfra);
  // Service dependencies are in the systemd units: nothing to remove.
  void removeDependenciaFBServicos() {}

  // Returns when the file suits the engine or is in use (ETimeOutBancoEmUsoFB
  // ends it silently); otherwise raises EExceptionTratadaInformativa_ZYN:
  // the file is invalid, or it needs another engine, which only the package
  // manager installs. The callbacks are never called: nothing is removed or
  // installed here.
  void validaODSBanco_Backup_ComFBInstalado(const TOnBeforeDesinstalacaoFB& prOnBeforeDesinstalacaoFB,
                                            const TOnAfterInstalacaoFB& prOnAfterInstalacaoFB, bool prBackup,
                                            const std::filesystem::path& prCaminhoArquivo);

  // User indices left inactive, except those of the four staging tables
  // whose indices the temporary-table load switches off on purpose.
  static int checkQtdeIndicesInativos(TSQLQueryZYN& prSQLQuery);
  static bool checkIndicesOk(TSQLQueryZYN& prSQLQuery);
  static bool checkIndicesOk(TSQLConnectionZYN& prSQLConnection);

 private:
  TUtilFirebird_ZYN_Nivra& engine_;
};

}  // namespace zyn
