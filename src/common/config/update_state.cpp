/*
 * Implements the shared update state file as a set of keyed reads and writes, each of which opens
 * the file anew. Reads load it through internalGetIniFile with short retries and fall back to each
 * key's default. Writes go through update, which takes the lock file beside the data file,
 * reloads, applies one change and saves, all while that lock is held. The two test-and-set methods
 * do their read and their write inside one such update, so no other writer that takes the lock can
 * step in between.
 */
#include "common/config/update_state.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/file_lock.h"
#include "common/text/datetime.h"

namespace zyn {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The update manager rewrites the file now and then; a reader that meets a
// passing failure tries again every millisecond, for about a second.
constexpr int kLoadAttempts = 1000;
constexpr auto kLoadInterval = 1ms;

// A writer holds the lock only for one load and one save of a small file;
// waiting longer than this means something is wrong with the folder.
constexpr int kLockAttempts = 1000;
constexpr auto kLockInterval = 10ms;

constexpr std::string_view kAtualizacaoRapida = "AtualizacaoRapida";
constexpr std::string_view kHashOld = "HashOld";
constexpr std::string_view kBPLs = "BPLs";
constexpr std::string_view kEmProcesso = "EmProcesso";
constexpr std::string_view kEmProcessoBI = "EmProcessoBI";
constexpr std::string_view kFechouGerenciadorCorretamente = "FechouGerenciadorCorretamente";
constexpr std::string_view kEnviouEmailErro = "EnviouEmailErro";
constexpr std::string_view kIniciouPontoCritico = "IniciouPontoCritico";
constexpr std::string_view kIniciouPontoCriticoManutencao = "IniciouPontoCriticoManutencao";
constexpr std::string_view kUpdateKey = "updateKey";
constexpr std::string_view kNomeArquivoHashOld = "nomeArquivoHashOld";
constexpr std::string_view kNomeBackupBpl = "nomeBackupBpl";
constexpr std::string_view kTipoProcesso = "TipoProcesso";

// The value meaning no process holds the working mark. It is both the read default for
// TipoProcesso and the value written when the mark is cleared.
constexpr int kSemTipoProcesso = -1;

// Tries the lock without blocking, sleeping 10 ms between tries. Waiting ends after 1000 tries,
// which is 999 sleeps or about 10 s.
FileLock lockBeside(const fs::path& file, Sleeper& sleeper) {
  // The lock is taken on a separate file in the same folder, so saving a new copy of the data file
  // leaves the lock's file where it was.
  const fs::path lockFile = file.parent_path() / TSettings::kLockFileName;
  int error = 0;
  for (int attempt = 1;; ++attempt) {
    FileLock lock = FileLock::tryAcquire(lockFile, error);
    if (lock.held()) return lock;
    // Only EWOULDBLOCK, meaning another holder, is worth waiting out. Any other error from
    // tryAcquire throws at once, with its errno text from the generic category.
    if (error != EWOULDBLOCK || attempt >= kLockAttempts)
      throw EInOutError("Não foi possível travar o arquivo \"" + lockFile.string() +
                        "\": " + std::generic_category().message(error));
    sleeper.sleepFor(kLockInterval);
  }
}

}  // namespace

TSettings::TSettings(const InstallationLayout& layout, Sleeper& sleeper)
    : TSettings(layout.modulesDir() / kFileName, sleeper) {}

TSettings::TSettings(fs::path file, Sleeper& sleeper) : file_(std::move(file)), sleeper_(sleeper) {}

// Load retries share the same sleeper_ that lock waits use.
IniFile::RetryPolicy TSettings::retryPolicy() const {
  return {.attempts = kLoadAttempts, .interval = kLoadInterval, .sleeper = &sleeper_};
}

IniFile TSettings::internalGetIniFile() const {
  try {
    return IniFile::load(file_, retryPolicy());
  } catch (const Exception& e) {
    // Any Exception from loading is rethrown as the informative type, keeping only the original
    // what() text.
    throw EExceptionTratadaInformativa_ZYN(std::string("Erro ao carregar arquivo de dados: ") + e.what());
  }
}

template <typename Change>
bool TSettings::update(Change&& change) {
  // The lock is taken before the load and kept until update returns, so another writer's save
  // cannot land between this load and this save. When change answers false, save is skipped and
  // the file is left as it was.
  const FileLock lock = lockBeside(file_, sleeper_);
  IniFile ini = internalGetIniFile();
  if (!change(ini)) return false;
  ini.save();
  return true;
}

bool TSettings::readBool(std::string_view key) const {
  return internalGetIniFile().readBool(kSection, key, false);
}

std::string TSettings::readString(std::string_view key) const {
  return internalGetIniFile().readString(kSection, key, "");
}

void TSettings::writeBool(std::string_view key, bool value) {
  update([&](IniFile& ini) {
    ini.writeBool(kSection, key, value);
    return true;
  });
}

void TSettings::writeString(std::string_view key, std::string_view value) {
  update([&](IniFile& ini) {
    ini.write(kSection, key, value);
    return true;
  });
}

bool TSettings::GetAtualizacaoRapida() const { return readBool(kAtualizacaoRapida); }
void TSettings::SetAtualizacaoRapida(bool value) { writeBool(kAtualizacaoRapida, value); }
std::string TSettings::getHashOld() const { return readString(kHashOld); }
void TSettings::SetHashOld(std::string_view value) { writeString(kHashOld, value); }
bool TSettings::getBPLs() const { return readBool(kBPLs); }
void TSettings::setBPLs(bool value) { writeBool(kBPLs, value); }
bool TSettings::getEmProcesso() const { return readBool(kEmProcesso); }

// Both keys change in one locked save, so no reader ever sees EmProcesso=0 while the old
// TipoProcesso is still in place.
void TSettings::setEmProcesso(bool value) {
  update([&](IniFile& ini) {
    ini.writeBool(kSection, kEmProcesso, value);
    if (!value) ini.writeInteger(kSection, kTipoProcesso, kSemTipoProcesso);
    return true;
  });
}

bool TSettings::getFechouGerenciadorCorretamente() const { return readBool(kFechouGerenciadorCorretamente); }
void TSettings::setFechouGerenciadorCorretamente(bool value) {
  writeBool(kFechouGerenciadorCorretamente, value);
}
bool TSettings::getEnviouEmailErro() const { return readBool(kEnviouEmailErro); }
void TSettings::SetEnviouEmailErro(bool value) { writeBool(kEnviouEmailErro, value); }
bool TSettings::GetIniciouPontoCritico() const { return readBool(kIniciouPontoCritico); }
void TSettings::SetIniciouPontoCritico(bool value) { writeBool(kIniciouPontoCritico, value); }
bool TSettings::getIniciouPontoCriticoManutencao() const { return readBool(kIniciouPontoCriticoManutencao); }
void TSettings::setIniciouPontoCriticoManutencao(bool value) {
  writeBool(kIniciouPontoCriticoManutencao, value);
}
std::string TSettings::getKey() const { return readString(kUpdateKey); }
void TSettings::setKey(std::string_view value) { writeString(kUpdateKey, value); }
std::string TSettings::getNomeArquivoHashOld() const { return readString(kNomeArquivoHashOld); }
void TSettings::SetNomeArquivoHashOld(std::string_view value) { writeString(kNomeArquivoHashOld, value); }
std::string TSettings::GetNomeBackupBpl() const { return readString(kNomeBackupBpl); }
void TSettings::SetNomeBackupBpl(std::string_view value) { writeString(kNomeBackupBpl, value); }

int TSettings::getTipoProcesso() const {
  return internalGetIniFile().readInteger(kSection, kTipoProcesso, kSemTipoProcesso);
}

void TSettings::setTipoProcesso(int value) {
  update([&](IniFile& ini) {
    ini.writeInteger(kSection, kTipoProcesso, value);
    return true;
  });
}

bool TSettings::getEmProcessoBI() const { return readBool(kEmProcessoBI); }
void TSettings::SetEmProcessoBI(bool value) { writeBool(kEmProcessoBI, value); }

// Example: with EmProcesso=1 this answers false and saves nothing. With the key missing, it reads
// false, then writes EmProcesso=1 and, for prTipoProcesso=3, TipoProcesso=3 in one save.
bool TSettings::getNaoEstaEmProcessoTrava(int prTipoProcesso) {
  return update([&](IniFile& ini) {
    if (ini.readBool(kSection, kEmProcesso, false)) return false;
    ini.writeBool(kSection, kEmProcesso, true);
    ini.writeInteger(kSection, kTipoProcesso, prTipoProcesso);
    return true;
  });
}

// Unlike getNaoEstaEmProcessoTrava, this leaves any earlier TipoProcesso value in the file as it
// was.
bool TSettings::testAndSetEmProcesso() {
  return update([&](IniFile& ini) {
    if (ini.readBool(kSection, kEmProcesso, false)) return false;
    ini.writeBool(kSection, kEmProcesso, true);
    return true;
  });
}

}  // namespace zyn
