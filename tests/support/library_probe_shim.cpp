// Preloaded into the test processes (CTest's environment): answers the
// Firebird engine's search for ICU libraries by looking for the file itself.
//
// Each engine start (every test process, every isql-fb a test runs) asks the
// loader for a few hundred ICU names of versions that are not installed
// before it reaches the one that is. A failed dlopen maps and unmaps the
// loader's cache, and on the virtual machines the suite runs on an unmap
// costs about half a millisecond, so that search was half a second of kernel
// time per process: more than most tests spend on their own work. A name
// that no library folder holds fails here at once; every other call goes to
// the loader unchanged.

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kFolders[] = {ZYN_LIBRARY_FOLDERS};

bool installed(const char* name) {
  for (const char* folder : kFolders) {
    if (::access((std::string(folder) + "/" + name).c_str(), F_OK) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
  using Dlopen = void* (*)(const char*, int);
  static const auto next = reinterpret_cast<Dlopen>(::dlsym(RTLD_NEXT, "dlopen"));
  const bool icuByName =
      file != nullptr && std::strncmp(file, "libicu", 6) == 0 && std::strchr(file, '/') == nullptr;
  // A path names one file, so the loader fails it without its cache and
  // dlerror() still tells why.
  if (icuByName && !installed(file)) return next((std::string(kFolders[0]) + "/" + file).c_str(), mode);
  return next(file, mode);
}
