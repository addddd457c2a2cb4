/*
 * Brings the Firebird engine's files in line with what the server needs. AtualizaFirebirdConf
 * writes firebird.conf keys in batches chosen by engine version through the engine's
 * setConfigsFirebirdConf, then may restart the engine. The DLL, UDF and dependency actions only
 * log kNaoAplicavel, and only when there is something they would otherwise act on.
 * validaODSBanco_Backup_ComFBInstalado probes a database or backup header and raises an
 * informative exception when it doesn't suit the installed engine. The index checks run a count
 * query on a caller's query or connection.
 */
#include "database/admin/engine_files.h"

#include "common/diagnostics/exception_hook.h"
#include "common/text/text.h"
#include "database/fb/fb_services.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

// One firebird.conf setting: its key, the value to write and the log line that describes the
// change.
struct Chave {
  std::string key;
  std::string value;
  std::string descricao;
};

// Splits the settings into the three parallel arrays setConfigsFirebirdConf takes, so their
// lengths always match and its length assertion cannot fire from here. Keys are set in the given
// order and the file is saved once per call. The returned "saved" flag is ignored by the callers
// in this file.
bool grava(TUtilFirebird_ZYN& motor, const std::vector<Chave>& chaves,
           const EngineFileUpkeep::TSetLogProc& log) {
  std::vector<std::string> keys, values, descriptions;
  for (const auto& chave : chaves) {
    keys.push_back(chave.key);
    values.push_back(chave.value);
    descriptions.push_back(chave.descricao);
  }
  return motor.setConfigsFirebirdConf(keys, values, descriptions, log);
}

// The generic description for a key, e.g. "AuthServer" gives: Ajustando configuração "AuthServer"
// do banco.
std::string configuracao(std::string_view key) {
  return "Ajustando configuração \"" + std::string(key) + "\" do banco";
}

}  // namespace

// Writes up to three batches, each its own save: common keys for every version, then the 3/4 keys,
// then the key only engine 4 has. Returns true only when a restart was asked for and made. Any
// failure is logged with its class name and rethrown.
bool EngineFileUpkeep::AtualizaFirebirdConf(const TSetLogProc& prSetLogProc,
                                            const TOnAntesReinicioFirebird& prOnAntesReinicioFirebird,
                                            bool prAtuPageBuffers) {
  try {
    const TFirebirdVersion versao = engine_.getFirebirdVersion();
    const bool fb3ou4 = ehFirebird3ou4(versao);

    // External tables may use only the database's own folder for them:
    // "Full" would let any client with a SQL console read and write every
    // file of the server's user.
    const fs::path banco(fb::splitDatabaseName(engine_.getDataBaseName(false)).path);
    // For a database at /dados/banco.fdb this is "Restrict " plus /dados/ joined with
    // kPastaArquivosExternos. A relative name (an alias) yields no folder, so external files are
    // refused with "None".
    const std::string acessoExterno =
        banco.is_absolute() ? "Restrict " + (banco.parent_path() / kPastaArquivosExternos).string() : "None";
    // 96001 for engines 3 and 4; any other version, tfbNaoEncontrado included, gets 49009.
    const std::string lockHashSlots = fb3ou4 ? "96001" : "49009";
    grava(engine_,
          {{"LockHashSlots", lockHashSlots, "Ajustando LockHashSlots para " + lockHashSlots},
           {"ExternalFileAccess", acessoExterno, "Ajustando ExternalFileAccess para " + acessoExterno},
           {"UDFAccess", "Restrict UDF", "Removendo UDFAccess"}},
          prSetLogProc);

    // Providers is only reported here, never written.
    if (fb3ou4) {
      // The embedded engine reads this file: with Providers "Loopback,..."
      // every local open would go to a Firebird server that is not there.
      if (prSetLogProc)
        prSetLogProc(std::string("\"Providers\" não é ajustado para \"Loopback,") +
                     (versao == TFirebirdVersion::tfbFirebird4 ? "Engine13" : "Engine12") +
                     "\": o motor embutido deixaria de abrir o banco");
      // The same folder goes to both TempTableDirectory and TempDirectories, so whichever of the
      // two keys the running version reads gets it.
      const std::string temporaria = engine_.getDirectoryTempFirebird();
      grava(engine_,
            {{"AuthServer", "Srp", configuracao("AuthServer")},
             {"AuthClient", "Srp", configuracao("AuthClient")},
             {"UserManager", "Srp", configuracao("UserManager")},
             {"TempCacheLimit", "364M", "Ajustando \"TempCacheLimit\" para 364MB"},
             {"TempBlockSize", "2M", "Ajustando \"TempBlockSize\" para 2MB"},
             {"WireCrypt", "enabled", "Ajustando configuração \"WireCyrpt\" para enabled"},
             {"LockMemSize", "5M", "Ajustando \"LockMemSize\" para 5MB"},
             {"DefaultDbCachePages", "2000", "Ajustando páginas de cache do banco"},
             {"TempTableDirectory", temporaria, "Ajustando pasta temporária do Firebird"},
             {"TempDirectories", temporaria, "Ajustando pasta temporária do Firebird"}},
            prSetLogProc);
    }
    // A separate save, made only for engine 4.
    if (versao == TFirebirdVersion::tfbFirebird4)
      grava(engine_, {{"DataTypeCompatibility", "2.5", configuracao("DataTypeCompatibility")}}, prSetLogProc);

    // The callback hears true before the restart. For the embedded engine, reiniciaServicoFirebird
    // has nothing to restart.
    if (prAtuPageBuffers) {
      if (prOnAntesReinicioFirebird) prOnAntesReinicioFirebird(true);
      engine_.reiniciaServicoFirebird(prSetLogProc);
    }
    return prAtuPageBuffers;
  } catch (const std::exception& error) {
    // Logged first so the reason reaches the caller's log; the rethrow still ends the operation.
    if (prSetLogProc)
      prSetLogProc("Erro ao atualizar o firebird.conf: " + exceptionClassName(error) + " - " + error.what());
    throw;
  }
}

void EngineFileUpkeep::CopiarUDFs(const TSetLogProc& prSetLogProc,
                                  [[maybe_unused]] const TSetLogProc& prSetLogProcInfra) {
  // With no install folder configured, nothing is logged.
  if (engine_.GetDirFirebird().empty()) return;
  if (prSetLogProc) prSetLogProc("CopiarUDFs: " + std::string(TUtilFirebird_ZYN::kNaoAplicavel));
}

// Matches the folder case-insensitively. Each row holds the target name, the 32-bit and 64-bit
// sources, and the folder they come from. Example: "/opt/firebird/udf" with engine 4 gives
// DLLExternalFile, ib_udf, fbudf and the three msvc rows, six in all.
std::vector<EngineFileUpkeep::VersaoDLL> EngineFileUpkeep::versoesDLL(std::string_view prDirFB,
                                                                      TFirebirdVersion versao,
                                                                      const fs::path& pastaExecutavel) {
  const std::string pasta = upperAscii(prDirFB);
  const bool udf = pasta.find("/UDF") != std::string::npos;
  const bool udr = pasta.find("PLUGINS/UDR") != std::string::npos;
  const bool fb4 = versao == TFirebirdVersion::tfbFirebird4;
  const fs::path banco = pastaExecutavel / "release" / "banco" / "udf";
  const fs::path update = pastaExecutavel / "release" / "update";

  std::vector<VersaoDLL> rows;
  if (udf) rows.push_back({"DLLExternalFile.dll", "DLLExternalFile32.dll", "DLLExternalFile64.dll", banco});
  if (fb4 && udf) {
    rows.push_back({"ib_udf.dll", "ib_udf_3_32.dll", "ib_udf_3_64.dll", update});
    rows.push_back({"fbudf.dll", "fbudf_3_32.dll", "fbudf_3_64.dll", update});
  }
  if (fb4) {
    rows.push_back({"msvcp100.dll", "msvcp100_32.dll", "msvcp100_64.dll", update});
    rows.push_back({"msvcr100.dll", "msvcr100_32.dll", "msvcr100_64.dll", update});
    rows.push_back({"msvcr100_clr0400.dll", "msvcr100_clr0400_32.dll", "msvcr100_clr0400_64.dll", update});
  }
  if (udr) rows.push_back({"DLLExternalFile.dll", "DLLExternalFile32.dll", "DLLExternalFile64.dll", banco});
  return rows;
}

void EngineFileUpkeep::DefineVersaoDLL(std::string_view prDirFB, const TSetLogProc& prSetLogProc,
                                       [[maybe_unused]] const TSetLogProc& prSetLogProcInfra) {
  // Only whether any row exists matters here, so no executable folder is passed.
  if (versoesDLL(prDirFB, engine_.getFirebirdVersion(), {}).empty()) return;
  if (prSetLogProc) prSetLogProc("DefineVersaoDLL: " + std::string(TUtilFirebird_ZYN::kNaoAplicavel));
}

// The x86 installers always run and the x64 ones are added for 64-bit. Each path is quoted and run
// silently without restart; x64 false gives two lines.
std::vector<std::string> EngineFileUpkeep::comandosDependenciasFB4(const fs::path& pastaUpdate, bool x64) {
  std::vector<std::string> installers{"RELEASE/UPDATE/vcredist_x86_2010.exe",
                                      "RELEASE/UPDATE/VC_redist_x86_2015_2022.exe"};
  if (x64) {
    installers.push_back("RELEASE/UPDATE/vcredist_x64_2010.exe");
    installers.push_back("RELEASE/UPDATE/VC_redist_x64_2015_2022.exe");
  }
  std::vector<std::string> lines;
  for (const auto& installer : installers)
    lines.push_back("\"" + (pastaUpdate / installer).string() + "\" /q /norestart");
  return lines;
}

void EngineFileUpkeep::instalaDepenenciasFB4(const TSetLogProc& prSetLogProc,
                                             [[maybe_unused]] const TSetLogProc& prSetLogProcInfra) {
  // Only engine 4 has these dependencies; for any other version nothing is logged.
  if (engine_.getFirebirdVersion() != TFirebirdVersion::tfbFirebird4) return;
  if (prSetLogProc) prSetLogProc("instalaDepenenciasFB4: " + std::string(TUtilFirebird_ZYN::kNaoAplicavel));
}

void EngineFileUpkeep::validaODSBanco_Backup_ComFBInstalado(
    [[maybe_unused]] const TOnBeforeDesinstalacaoFB& prOnBeforeDesinstalacaoFB,
    [[maybe_unused]] const TOnAfterInstalacaoFB& prOnAfterInstalacaoFB, bool prBackup,
    const fs::path& prCaminhoArquivo) {
  // A missing folder's EInOutError and any other probe failure propagate. Only the lock timeout is
  // swallowed below, leaving the operation to continue.
  try {
    const TFirebirdODS ods = prBackup ? engine_.checkVersaoBackupFirebird(prCaminhoArquivo)
                                      : engine_.getODS_Database(prCaminhoArquivo);
    const TFirebirdVersion instalada = engine_.getFirebirdVersion();
    // A matching structure ends the check without a message.
    if (TUtilFirebird_ZYN::odsServeMotor(ods, instalada)) return;
    const std::string tipo = prBackup ? "backup" : "banco";
    // An unreadable header is reported as an invalid file, not as a version mismatch.
    if (ods == TFirebirdODS::todsInvalid)
      throw EExceptionTratadaInformativa_ZYN("O arquivo de " + tipo +
                                             " selecionado é inválido, portanto não será possível iniciar o "
                                             "servidor de aplicação!");
    // The engine that would suit the file is installed by the package
    // manager, not from here: the operation ends as a declined one does.
    throw EExceptionTratadaInformativa_ZYN(
        "A versão do " + tipo +
        " selecionada não corresponde a versão do Firebird que você está rodando:\r\n" +
        "Versão do Firebird: " + std::string(TFirebirdVersionHelper::toString(instalada)) + "\r\n" +
        "Versão do " + tipo + ": " + std::string(TFirebirdODSHelper::toVersaoFirebird(ods)) + "\r\n\r\n" +
        "A instalação do Firebird compatível " + std::string(TUtilFirebird_ZYN::kNaoAplicavel));
  } catch (const ETimeOutBancoEmUsoFB&) {
    // A file in use is no verdict on its version.
  }
}

// Counts inactive non-system indices, excluding the four TMP_ tables listed. The query is closed
// before and after, so the caller's query can be reused.
int EngineFileUpkeep::checkQtdeIndicesInativos(TSQLQueryZYN& prSQLQuery) {
  prSQLQuery.Close();
  prSQLQuery.setSQL(
      "select count(*) from RDB$INDICES where (RDB$SYSTEM_FLAG = 0) and       (RDB$INDEX_INACTIVE <> 0) and  "
      "     not (RDB$RELATION_NAME in "
      "('TMP_TTERCEIRO','TMP_TCADPRO','TMP_TCADPRO_PART','TMP_VEF_BASE_TCADINFCOM'))");
  prSQLQuery.Open();
  // Open leaves a failed query closed (the failure is in the command log):
  // the count must not read as zero then.
  if (!prSQLQuery.Active())
    throw EDatabaseError("checkQtdeIndicesInativos: não foi possível contar os índices inativos");
  // A null count reads as zero.
  const int count = static_cast<int>(prSQLQuery.Fields(0).asInt64().value_or(0));
  prSQLQuery.Close();
  return count;
}

bool EngineFileUpkeep::checkIndicesOk(TSQLQueryZYN& prSQLQuery) {
  return checkQtdeIndicesInativos(prSQLQuery) == 0;
}

// The count runs on a query the connection supplies. The result leaves the callback through the
// captured flag, which stays false if the callback never runs.
bool EngineFileUpkeep::checkIndicesOk(TSQLConnectionZYN& prSQLConnection) {
  bool ok = false;
  prSQLConnection.execEmSQLConn([&](TSQLQueryZYN& query) { ok = checkIndicesOk(query); });
  return ok;
}

}  // namespace zyn
