#include "database/fb/engine_lock.h"

#include <cstdlib>
#include <filesystem>

namespace zyn::fb {

std::string engineLockFolder(const char* lockVariable, const char* engineRoot) {
  if (lockVariable && *lockVariable) return lockVariable;
  if (engineRoot && *engineRoot) return (std::filesystem::path(engineRoot) / "lock").string();
  return {};
}

void settleEngineLockFolder() {
  const std::string folder = engineLockFolder(std::getenv(kLockVariable), std::getenv(kEngineRootVariable));
  if (!folder.empty()) ::setenv(kLockVariable, folder.c_str(), 1);
}

}  // namespace zyn::fb
