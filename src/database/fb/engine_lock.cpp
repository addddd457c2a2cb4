#include "database/fb/engine_lock.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "common/files/kept_folder.h"
#include "database/fb/fb_internal.h"

namespace zyn::fb {
namespace {

// Process-wide, as the engine inside the process is (see watchEngineLockFolder).
std::atomic<const KeptFolder*> watchedLockFolder{nullptr};

}  // namespace

std::string engineLockFolder(const char* lockVariable, const char* engineRoot) {
  if (lockVariable && *lockVariable) return lockVariable;
  if (engineRoot && *engineRoot) return (std::filesystem::path(engineRoot) / "lock").string();
  return {};
}

std::string settleEngineLockFolder() {
  std::string folder = engineLockFolder(std::getenv(kLockVariable), std::getenv(kEngineRootVariable));
  if (!folder.empty()) ::setenv(kLockVariable, folder.c_str(), 1);
  return folder;
}

std::string lockFolderRisk(const KeptFolder& folder) {
  if (folder.onTmpfs()) return {};
  return std::string(kLockFolderDescription) + " \"" + folder.path().string() +
         "\" não está num sistema de arquivos em memória (tmpfs): o motor embutido mapeia nela os seus "
         "arquivos de travas, e com o disco dela cheio o próximo crescimento da tabela de travas termina o "
         "servidor (SIGBUS). Monte um tmpfs próprio nela (README, Configuração).";
}

void watchEngineLockFolder(const KeptFolder* folder) { watchedLockFolder.store(folder); }

namespace detail {

void requireEngineLockFolder(std::string_view refused) {
  const KeptFolder* folder = watchedLockFolder.load();
  if (folder == nullptr) return;
  if (auto line = folder->refusal(refused)) throw FbError(*line);
}

}  // namespace detail
}  // namespace zyn::fb
