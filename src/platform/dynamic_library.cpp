/*
 * Thin wrappers over dlopen and dlsym; the loaded check probes with RTLD_NOLOAD and gives back the
 * reference that probe added.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace zyn::platform {

void* loadLibrary(const std::filesystem::path& file) {
  ::dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return handle;
  const char* erro = ::dlerror();
  throw EPackageError(erro != nullptr ? erro : "dlopen: " + file.string());
}

void* librarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

bool isLibraryLoaded(const std::filesystem::path& file) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // NOLOAD still counted a reference
  return true;
}

}  // namespace zyn::platform
