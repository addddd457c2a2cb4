/*
 * Base administration of the Firebird engine: reads its settings, finds the client library and
 * version, classifies database and backup files by a header byte read under a lock probe, reads
 * and rewrites firebird.conf, manages the engine's temporary folder and its free space, and
 * restarts a local engine service. firebird.conf reads go through a parse cache guarded by
 * confMutex_, writes are serialized by writeMutex_, and the log callback is swapped under
 * logMutex_. Version text from the client library, the engine or a file header feeds
 * firebirdVersionFromText and odsServeMotor to decide whether a file matches the installed engine.
 * Installation, uninstallation and the client library swap only validate their input and log that
 * they do not apply.
 */
#include "database/admin/engine_admin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/config/server_config.h"
#include "common/core/unique_fd.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/fb/fb_internal.h"
#include "database/fb/fb_services.h"
#include "database/sql_connection.h"
#include "platform/service_control.h"
#include "platform/windows_functions.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

std::vector<int> versionNumbers(std::string_view text) {
  std::vector<int> numbers;
  for (const auto& part : splitAll(trim(text), '.')) {
    // Parsing stops at the first empty, non-digit or over-nine-digit part, which keeps stoi within
    // int range: "2.5.8" gives {2,5,8}, "4.0.1-rc" gives {4,0}.
    if (part.empty() || digitsOnly(part) != part || part.size() > 9) break;
    numbers.push_back(std::stoi(part));
  }
  return numbers;
}

// The first entry of a ";" list of folders.
std::string firstFolder(std::string_view list) {
  const auto parts = splitAll(list, ';');
  // For example, " /a ; /b" gives "/a"; a list with nothing in it gives an empty string.
  return parts.empty() ? std::string() : std::string(trim(parts.front()));
}

TFirebirdODS odsFromHeader(unsigned char minor) {
  switch (minor) {
    case 13: return TFirebirdODS::tods13;
    case 12: return TFirebirdODS::tods12;
    case 11: return TFirebirdODS::tods11_2;
    default: return TFirebirdODS::todsInvalid;
  }
}

TFirebirdODS odsFromBackupFormat(unsigned char format) {
  switch (format) {
    case 11: return TFirebirdODS::tods13;
    case 10: return TFirebirdODS::tods12;
    case 9: return TFirebirdODS::tods11_2;
    default: return TFirebirdODS::todsInvalid;
  }
}

}  // namespace

std::string_view TFirebirdVersionHelper::toString(TFirebirdVersion version) {
  switch (version) {
    case TFirebirdVersion::tfbNaoEncontrado: return "Não encontrado";
    case TFirebirdVersion::tfbFirebird2_5_1: return "Firebird 2.5.1";
    case TFirebirdVersion::tfbFirebird2_5_8: return "Firebird 2.5.8";
    case TFirebirdVersion::tfbFirebirdSS2_5_1: return "Firebird SuperServer 2.5.1";
    case TFirebirdVersion::tfbFirebirdSS2_5_8: return "Firebird SuperServer 2.5.8";
    case TFirebirdVersion::tfbFirebird3: return "Firebird 3";
    case TFirebirdVersion::tfbFirebird4: return "Firebird 4";
  }
  // Reached only for values outside the listed enumerators, which the switch does not cover.
  return "Não encontrado";
}

bool ehFirebird3ou4(TFirebirdVersion version) {
  return version == TFirebirdVersion::tfbFirebird3 || version == TFirebirdVersion::tfbFirebird4;
}

bool ehClassic25(TFirebirdVersion version) {
  return version == TFirebirdVersion::tfbFirebird2_5_1 || version == TFirebirdVersion::tfbFirebird2_5_8;
}

TFirebirdVersion firebirdVersionFromText(std::string_view version) {
  // Whole numbers are compared, so "2.5.10" is not taken for 2.5.1.
  const auto numbers = versionNumbers(version);
  if (numbers.empty()) return TFirebirdVersion::tfbNaoEncontrado;
  if (numbers[0] == 4) return TFirebirdVersion::tfbFirebird4;
  if (numbers[0] == 3) return TFirebirdVersion::tfbFirebird3;
  if (numbers.size() >= 3 && numbers[0] == 2 && numbers[1] == 5) {
    if (numbers[2] == 1) return TFirebirdVersion::tfbFirebird2_5_1;
    if (numbers[2] == 8) return TFirebirdVersion::tfbFirebird2_5_8;
  }
  return TFirebirdVersion::tfbNaoEncontrado;
}

TFirebirdVersion TFirebirdODSHelper::toTFirebirdVersion(TFirebirdODS ods) {
  switch (ods) {
    // ODS 11.2 maps to 2.5.8, never to 2.5.1, since both share that structure.
    case TFirebirdODS::tods11_2: return TFirebirdVersion::tfbFirebird2_5_8;
    case TFirebirdODS::tods12: return TFirebirdVersion::tfbFirebird3;
    case TFirebirdODS::tods13: return TFirebirdVersion::tfbFirebird4;
    default: return TFirebirdVersion::tfbNaoEncontrado;
  }
}

std::string_view TFirebirdODSHelper::toVersaoFirebird(TFirebirdODS ods) {
  switch (ods) {
    case TFirebirdODS::tods11_2: return "Firebird 2.5.8";
    case TFirebirdODS::tods12: return "Firebird 3";
    case TFirebirdODS::tods13: return "Firebird 4";
    default: return "Banco inválido";
  }
}

FirebirdEngineSettings FirebirdEngineSettings::read(ServerConfig& config, const char* firebirdVariable) {
  FirebirdEngineSettings result;
  result.installDir = config.read(settings::kFirebirdDir);
  // The engine root defaults to the given FIREBIRD value, or to empty when the pointer is null.
  result.engineRoot = config.read(settings::kFirebirdRoot, firebirdVariable ? firebirdVariable : "");
  result.gfix = config.read(settings::kGfix);
  result.serverProgram = config.read(settings::kFirebirdExe);
  return result;
}

TUtilFirebird_ZYN::TUtilFirebird_ZYN(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void TUtilFirebird_ZYN::setFLogProc(TFirebirdLogProc log) {
  std::lock_guard lock(logMutex_);
  FLogProc_ = std::move(log);
}

void TUtilFirebird_ZYN::logClasse(const std::string& line) const {
  // The callback is copied under the lock and called outside it, so a callback that logs again or
  // replaces itself does not block on logMutex_.
  TFirebirdLogProc log;
  {
    std::lock_guard lock(logMutex_);
    log = FLogProc_;
  }
  if (log) log(line);
}

std::string TUtilFirebird_ZYN::getFBClient() const {
  Dl_info info{};
  // dladdr on a function of the client library finds the file that library was actually loaded
  // from; an empty string means it could not be found.
  if (::dladdr(reinterpret_cast<void*>(&Firebird::fb_get_master_interface), &info) == 0 || !info.dli_fname)
    return {};
  std::error_code error;
  const fs::path resolved = fs::canonical(info.dli_fname, error);
  // Symbolic links are resolved; if that fails, the name the loader reported is returned as it is.
  return error ? std::string(info.dli_fname) : resolved.string();
}

std::string TUtilFirebird_ZYN::getFirebirdExe() const {
  // Only Firebird 3 and 4 have the server program setting; any other detected version raises an
  // informative exception.
  if (!ehFirebird3ou4(getFirebirdVersion()))
    throw EExceptionTratadaInformativa_ZYN(
        "TUtilFirebird_ZYN.getFirebirdExe: não preparado para retornar o exe do firebird em versões "
        "diferentes da 3 e 4!");
  return deps_.settings.serverProgram.string();
}

TFirebirdVersion TUtilFirebird_ZYN::getFirebirdVersion() const {
  const unsigned version = fb::detail::util()->getClientVersion();
  // The client version packs the major number in the high byte and the minor in the low one: 1024
  // gives "4.0", hence tfbFirebird4; a 2.5 client gives "2.5", which lacks a third number and
  // yields tfbNaoEncontrado.
  return firebirdVersionFromText(std::to_string(version >> 8) + "." + std::to_string(version & 0xFF));
}

TFirebirdVersion TUtilFirebird_ZYN::getFirebirdVersion(fb::Attachment& attachment) {
  fb::Transaction transaction(attachment, fb::TransactionOptions{.readOnly = true});
  fb::Statement statement(attachment, transaction,
                          "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from RDB$DATABASE");
  fb::ResultSet rows = statement.openCursor(transaction);
  // No row or a null value gives "", which maps to tfbNaoEncontrado.
  const std::string version = rows.fetch() ? rows.getString(size_t{0}).value_or("") : "";
  rows.close();
  transaction.commit();
  return firebirdVersionFromText(version);
}

TFirebirdODS TUtilFirebird_ZYN::probe(const fs::path& file, size_t size, size_t offset,
                                      TFirebirdODS (*decode)(unsigned char)) const {
  // Each try opens, locks and reads afresh; the descriptor, and with it the lock, is released at
  // the end of each iteration. Open errors other than a missing file are retried like a file in
  // use, until kTentativasSonda tries end in ETimeOutBancoEmUsoFB.
  for (int attempt = 1;; ++attempt) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    int error = fd.get() < 0 ? errno : 0;
    if (error == ENOENT || error == ENOTDIR) {
      // A folder that is not there will not come: only a missing file in an
      // existing folder is waited for, as a file being copied in would be.
      struct stat folder;
      const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
      // ENOTDIR, or a parent that is not a directory, fails at once with EInOutError instead of
      // using up the retries.
      if (error == ENOTDIR || ::stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw EInOutError(std::string(std::strerror(error)) + " (" + file.string() + ")");
    }
    // The engine holds its open databases under flock; a plain read would
    // succeed on a file in use.
    if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) error = errno;
    if (fd.get() >= 0 && error == 0) {
      unsigned char header[32] = {};
      // The header buffer holds 32 bytes, so size must not exceed that; the callers ask for 19 and
      // 4 bytes.
      const ssize_t read = ::pread(fd.get(), header, size, 0);
      if (read >= 0) {
        // A file shorter than a header is no database or backup of any version.
        return static_cast<size_t>(read) < size ? TFirebirdODS::todsInvalid : decode(header[offset]);
      }
    }
    // A read error also lands here and is retried like a lock failure.
    if (attempt >= kTentativasSonda) throw ETimeOutBancoEmUsoFB("");
    deps_.sleeper.sleepFor(kIntervaloSonda);
  }
}

TFirebirdODS TUtilFirebird_ZYN::getODS_Database(const fs::path& database) const {
  // Byte 18 is the low byte of the header's on-disk-structure version.
  return probe(database, 19, 18, odsFromHeader);
}

TFirebirdODS TUtilFirebird_ZYN::checkVersaoBackupFirebird(const fs::path& backup) const {
  // Byte 3 is the backup-format number of the first record.
  return probe(backup, 4, 3, odsFromBackupFormat);
}

bool TUtilFirebird_ZYN::odsServeMotor(TFirebirdODS ods, TFirebirdVersion installed) {
  switch (ods) {
    // ODS 11.2 is served by either Classic 2.5 build; the SuperServer 2.5 values match no case and
    // give false.
    case TFirebirdODS::tods11_2: return ehClassic25(installed);
    case TFirebirdODS::tods12: return installed == TFirebirdVersion::tfbFirebird3;
    case TFirebirdODS::tods13: return installed == TFirebirdVersion::tfbFirebird4;
    default: return false;
  }
}

bool TUtilFirebird_ZYN::isDB_SameVersion_AsInstalledFB(const fs::path& database) const {
  return odsServeMotor(getODS_Database(database), getFirebirdVersion());
}

bool TUtilFirebird_ZYN::isBackup_SameVersion_AsInstalledFB(const fs::path& backup) const {
  return odsServeMotor(checkVersaoBackupFirebird(backup), getFirebirdVersion());
}

bool TUtilFirebird_ZYN::getDatabaseIsFullShutdown(const fs::path& database) {
  UniqueFd fd(::open(database.c_str(), O_RDONLY | O_CLOEXEC));
  // Unlike probe, this takes no lock and does not retry: an unopenable or short file simply reads
  // as not shut down.
  if (fd.get() < 0) return false;
  unsigned char flags[2];
  if (::pread(fd.get(), flags, 2, 42) != 2) return false;
  // The two bytes at offset 42 are combined little-endian, so bytes 0x00 and 0x10 give 0x1000.
  const unsigned value = flags[0] | (flags[1] << 8);
  // Full shutdown, as opposed to the multi-user (0x0080) and single-user
  // (0x1080) forms.
  return (value & 0x1000) != 0 && (value & 0x0080) == 0;
}

int TUtilFirebird_ZYN::ServerModeString_To_Int(std::string_view mode) {
  // Each mode's two names map to one number; anything else, the empty string included, counts as
  // Super (0).
  if (mode == "SuperClassic" || mode == "ThreadedShared") return 1;
  if (mode == "Classic" || mode == "MultiProcess") return 2;
  return 0;
}

std::string TUtilFirebird_ZYN::ServerModeInt_To_String(int mode) {
  // Round trip with ServerModeString_To_Int: 1 gives "SuperClassic", 2 gives "Classic", any other
  // number gives "Super".
  if (mode == 2) return "Classic";
  if (mode == 1) return "SuperClassic";
  return "Super";
}

fs::path TUtilFirebird_ZYN::arquivoFirebirdConf() const {
  // An empty path tells callers that there is no file to read or write.
  if (deps_.settings.engineRoot.empty()) return {};
  return deps_.settings.engineRoot / "firebird.conf";
}

std::string TUtilFirebird_ZYN::getConfigFirebirdConf(std::string_view key) const {
  const fs::path file = arquivoFirebirdConf();
  // The lock is held through the load, so concurrent callers wait for one parse instead of each
  // parsing the file.
  std::lock_guard lock(confMutex_);
  struct stat info;
  if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // A missing or non-regular file clears the cache, so a file that reappears later is always
    // parsed fresh.
    cache_ = {};
    return {};
  }
  // Modification time in nanoseconds: 10 s and 5 ns give 10000000005.
  const int64_t age = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  // The time alone misses a replace within the same tick: the file's
  // identity and size go with it.
  if (!cache_.FSLConf || cache_.file != file || cache_.FAgeConf != age || cache_.inode != info.st_ino ||
      cache_.size != info.st_size) {
    try {
      cache_.FSLConf = FirebirdConfFile::load(file);
    } catch (const EInOutError&) {
      cache_ = {};
      return {};
    }
    cache_.file = file;
    cache_.FAgeConf = age;
    cache_.inode = info.st_ino;
    cache_.size = info.st_size;
  }
  // An absent key yields "", the same as a key set to nothing.
  return cache_.FSLConf->value(key).value_or("");
}

bool TUtilFirebird_ZYN::setConfigsFirebirdConf(const std::vector<std::string>& keys,
                                               const std::vector<std::string>& values,
                                               const std::vector<std::string>& descriptions,
                                               const TFirebirdLogProc& log) {
  // descriptions may be empty, meaning nothing is logged per key; if given, it must match keys one
  // to one.
  if (keys.size() != values.size())
    throw EAssertionFailed("Quantidade de parâmetros não corresponde a quantidade de valores!");
  if (!descriptions.empty() && descriptions.size() != keys.size())
    throw EAssertionFailed(
        "Quantidade de descrições de parâmetros informadas não corresponde a quantidade de parâmetros!");
  const fs::path file = arquivoFirebirdConf();
  std::error_code error;
  // A missing firebird.conf, or no engine root, gives false without touching anything.
  if (file.empty() || !fs::is_regular_file(file, error)) return false;
  std::lock_guard lock(writeMutex_);

  FirebirdConfFile conf = FirebirdConfFile::load(file);
  bool changed = false;
  // Dropping duplicate keys counts as a change, so the file can be rewritten even when every value
  // already matches.
  if (ehFirebird3ou4(getFirebirdVersion())) changed = conf.removeDuplicateKeys();
  const std::string tempKey = GetParamDirTemp();

  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    // "@DirFirebird" in a value becomes the engine folder before any comparison.
    std::string value = replaceAll(values[i], "@DirFirebird", GetDirFirebird());
    if (key == "FileSystemCacheSize") continue;  // never written

    if (key == tempKey) {
      // The temporary folder is created even when the value is unchanged, so a folder removed
      // since still comes back.
      if (!value.empty()) fs::create_directories(value, error);
    } else if (key == "UDFAccess") {
      if (value.empty()) {
        // An empty UDFAccess removes the key, and counts as a change only when erase reports that
        // something was removed.
        changed = conf.erase(key) || changed;
        continue;
      }
      // The 9 characters of "RESTRICT " are cut, leaving the ";" folder list that is created
      // before the value is written.
      if (startsWithIgnoreCase(value, "RESTRICT ")) ForceDirectoriesUDF(value.substr(9));
    } else if (key == "LockHashSlots") {
      const auto current = versionNumbers(conf.value(key).value_or(""));
      const auto wanted = versionNumbers(value);
      const int64_t currentNumber = current.size() == 1 ? current[0] : 0;
      const int64_t wantedNumber = wanted.size() == 1 ? wanted[0] : 0;
      // The slot count is never lowered: current 2039 and wanted 1009 keep 2039. A value that is
      // not a single number counts as 0.
      if (wantedNumber < currentNumber) value = std::to_string(currentNumber);
    }

    // Unchanged values are skipped with no log line and no write.
    if (conf.value(key).value_or("") == value) continue;
    // Runs before the new value is set, so it reads the old folder from the file still on disk and
    // empties that one.
    if (key == tempKey) DeleteArquivosWindowsTempFB();
    if (log && !descriptions.empty() && !descriptions[i].empty()) log(descriptions[i]);
    if (value.empty())
      conf.erase(key);
    else
      conf.set(key, value);
    changed = true;
  }

  if (!changed) return false;
  try {
    // The whole text is written at once. With a log callback a write failure is logged and gives
    // false; without one the error propagates.
    replaceFileContent(file, conf.text());
  } catch (const EInOutError& failure) {
    if (!log) throw;
    log("FALHA ATUALIZANDO FIREBIRD.CONF: " + std::string(failure.what()));
    return false;
  }
  return true;
}

std::string TUtilFirebird_ZYN::GetParamDirTemp() const {
  // Firebird 4 names the setting TempTableDirectory; every other version, the unknown one
  // included, uses TempDirectories.
  return getFirebirdVersion() == TFirebirdVersion::tfbFirebird4 ? "TempTableDirectory" : "TempDirectories";
}

std::string TUtilFirebird_ZYN::getDirTemporario() const {
  const std::string configured = firstFolder(getConfigFirebirdConf(GetParamDirTemp()));
  if (!configured.empty()) return configured;
  const char* engineTemp = std::getenv("FIREBIRD_TMP");
  // Falls back from the first configured folder, to a non-empty FIREBIRD_TMP, to "/tmp".
  return engineTemp && *engineTemp ? engineTemp : "/tmp";
}

int64_t TUtilFirebird_ZYN::getEspacoLivreDiscoDirTemporario() const {
  struct statvfs info;
  // A statvfs failure reports 0 bytes free; otherwise free space is the blocks available to
  // unprivileged users times the fragment size.
  if (::statvfs(getDirTemporario().c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool TUtilFirebird_ZYN::getPossuiEspacoLivreSuficienteDiretorioTemporarioFB(std::string_view database,
                                                                            int64_t& livre,
                                                                            int64_t& necessario) const {
  const std::string path = fb::splitDatabaseName(database).path;
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // For example, a 10 GiB database needs 536870912 bytes; a path that cannot be sized, as on
  // another machine, needs 0.
  necessario = error ? 0 : static_cast<int64_t>(size / 20);  // 5 %, truncated
  livre = getEspacoLivreDiscoDirTemporario();
  // The comparison is strict, so 0 free is not enough even when 0 is needed.
  return livre > necessario;
}

void TUtilFirebird_ZYN::apagaArquivosTemporariosFB(const fs::path& folder) {
  std::error_code error;
  // Iteration stops at the first error; the "fb" prefix is matched without regard to case.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!startsWithIgnoreCase(name, "fb")) continue;
    // Only the server's own ordinary files: never a link, a folder (the
    // engine's lock folder among them) or another user's file.
    struct stat info;
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    ::unlink(it->path().c_str());
  }
}

void TUtilFirebird_ZYN::DeleteArquivosWindowsTempFB() const {
  // Only the first configured folder is emptied; with no folder in firebird.conf nothing is
  // deleted, unlike getDirTemporario, which falls back.
  const std::string folder = firstFolder(getConfigFirebirdConf(GetParamDirTemp()));
  if (!folder.empty()) apagaArquivosTemporariosFB(folder);
}

void TUtilFirebird_ZYN::ForceDirectoriesUDF(std::string_view folders) const {
  for (const auto& part : splitAll(folders, ';')) {
    fs::path folder(std::string(trim(part)));
    if (folder.empty()) continue;
    // Relative entries are resolved against the engine root and skipped when there is none;
    // creation errors are ignored.
    if (folder.is_relative()) {
      if (deps_.settings.engineRoot.empty()) continue;
      folder = deps_.settings.engineRoot / folder;
    }
    std::error_code error;
    fs::create_directories(folder, error);
  }
}

std::string TUtilFirebird_ZYN::linhaComandoInstalacao(TFirebirdVersion version, std::string_view senha,
                                                      bool windows64, std::string_view pastaUpdate) {
  // Selects the installer by version and bitness; any version other than 4, 3 or 2.5.8 raises.
  const char* const bits = windows64 ? "_64.exe" : "_32.exe";
  std::string installer;
  switch (version) {
    case TFirebirdVersion::tfbFirebird4: installer = std::string("firebird4") + bits; break;
    case TFirebirdVersion::tfbFirebird3: installer = std::string("firebird3") + bits; break;
    case TFirebirdVersion::tfbFirebird2_5_8: installer = std::string("firebird25") + bits; break;
    default: throw Exception("TUtilFirebird_ZYN.installFirebird: Versão incompatível do Firebird informada!");
  }
  std::string line = "\"" + std::string(pastaUpdate) + installer + "\"";
  // The 2.5.8 installer gets a component list and never a password option.
  if (version == TFirebirdVersion::tfbFirebird2_5_8) {
    return line +
           " /LOG /sp- /verysilent /supressmsgboxes /norestart /closeapplications /COMPONENTS="
           "\"ServerComponent\\ClassicServerComponent,ServerComponent,DevAdminComponent,ClientComponent\"";
  }
  line +=
      " /log /sp- /verysilent /supressmsgboxes /norestart /closeapplications /TASKS=\""
      "UseClassicServerTask,UseServiceTask,AutoStartTask,CopyFbClientToSysTask";
  // Only Firebird 3 adds the legacy client authentication task.
  if (version == TFirebirdVersion::tfbFirebird3) line += ",EnableLegacyClientAuth";
  line += "\"";
  // The installer's own default applies when the engine's documented one is asked for.
  if (senha != TUtilitarioServidorZYN_ServidorInterface_Update::kSenhaPadrao)
    line += " /SYSDBAPASSWORD=\"" + std::string(senha) + "\"";
  return line;
}

std::string TUtilFirebird_ZYN::linhaComandoDesinstalacao(std::string_view desinstalador) {
  return "\"" + std::string(desinstalador) + "\" /log /silent /NORESTART /clean /supressmessages";
}

bool TUtilFirebird_ZYN::installFirebird(TFirebirdVersion version, [[maybe_unused]] uint32_t& exitCode,
                                        std::string_view senha) {
  // The version check stays: a caller asking for an engine nobody ships still hears so.
  linhaComandoInstalacao(version, senha, true, {});
  logClasse("TUtilFirebird_ZYN.installFirebird: " + std::string(kNaoAplicavel));
  return false;
}

bool TUtilFirebird_ZYN::uninstallFirebird([[maybe_unused]] uint32_t& exitCode) {
  // Always false and exitCode untouched; only the log line records the call.
  logClasse("TUtilFirebird_ZYN.uninstallFirebird: " + std::string(kNaoAplicavel));
  return false;
}

void TUtilFirebird_ZYN::reiniciaServicoFirebird(const TFirebirdLogProc& log) {
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  // Only an engine served from this machine goes on to a restart; the other kinds log why and
  // return.
  switch (engineKind()) {
    case FirebirdEngineKind::kEmbedded: say("Motor Firebird embutido no servidor: nada a reiniciar"); return;
    case FirebirdEngineKind::kRemoteServer:
      say("Motor Firebird em outra máquina: nada a reiniciar nesta");
      return;
    case FirebirdEngineKind::kLocalServer: break;
  }
  if (!deps_.servicos) {
    say("Motor Firebird desta máquina sem controle de serviços: nada a reiniciar");
    return;
  }
  platform::TServiceHelperZYN& servicos = *deps_.servicos;
  // The pid is taken before the stop so the check below can tell whether the service came back
  // under a new process.
  const uint32_t pid = servicos.ServiceGetPid("", kServicoFirebird);
  say("PID do serviço do firebird: " + std::to_string(pid));
  say("Parando o serviço do firebird (1)");
  servicos.ServiceStop("", kServicoFirebird);
  // The service manager ends the unit's processes; the server never ends
  // processes it did not start, so a second stop is all it can add.
  const int remaining =
      platform::TWindowsFunctions_ZYN::ContaProcessos(deps_.settings.serverProgram.filename().string());
  // With no program processes left the code goes straight to the start; otherwise a changed pid
  // counts as stopped, and the same pid gets one more stop.
  if (remaining > 0) {
    say("Existe(m) " + std::to_string(remaining) + " processo(s) do firebird ativo(s)");
    if (servicos.ServiceGetPid("", kServicoFirebird) != pid) {
      say("Firebird parado com sucesso");
    } else {
      say("Parando o serviço do firebird (2)");
      servicos.ServiceStop("", kServicoFirebird);
    }
  }
  say("Reiniciando serviço do firebird");
  // The start follows every path that reaches this point, whatever the stops achieved.
  servicos.ServiceStart("", kServicoFirebird, false);
}

void TUtilFirebird_ZYN::trocaDLLsFirebird_402_p_401(const fs::path& fbclient64, const fs::path& fbclient32,
                                                    const TFirebirdLogProc& log) {
  const std::string prefix = "TUtilFirebird_ZYN.trocaDLLsFirebird_402_p_401: ";
  // The log callback is required because every outcome of this method is reported only through it.
  if (!log) throw EAssertionFailed(prefix + "processo de log deve estar criado!");
  if (getFirebirdVersion() != TFirebirdVersion::tfbFirebird4) {
    log(prefix + "Versão do firebird é diferente da 4, nada a fazer");
    return;
  }
  std::error_code error;
  if (!fs::exists(fbclient64, error)) {
    log(prefix + "Arquivo fbclient.dll da versão 4.0.1 (64 bits) não encontrado (" + fbclient64.string() +
        ")");
    return;
  }
  if (!fs::exists(fbclient32, error)) {
    log(prefix + "Arquivo fbclient.dll da versão 4.0.1 (32 bits) não encontrado (" + fbclient32.string() +
        ")");
    return;
  }
  // Even with Firebird 4 and both files present, nothing is copied: the call only logs that it
  // does not apply.
  log(prefix + std::string(kNaoAplicavel));
}

}  // namespace zyn
