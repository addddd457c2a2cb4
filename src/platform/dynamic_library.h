#pragma once
// Shared libraries loaded at run time: the module packages of the suite,
// which the Windows programs loaded as run-time packages. A library is
// loaded with every symbol bound at once (RTLD_NOW) and kept out of the
// global symbol scope (RTLD_LOCAL), so two packages may define the same
// names. Nothing here unloads a library: a package stays for the life of
// the process, as the classes it registered point into it.

#include <filesystem>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn::platform {

// A library could not be loaded; the message is the loader's (dlerror).
ZYN_DECLARE_EXCEPTION(EPackageError, Exception);

// The library's handle; raises EPackageError with the loader's text when it
// does not load. Loading a library that is loaded already answers the same
// handle.
void* loadLibrary(const std::filesystem::path& file);
// The address of an exported symbol; none when the library lacks it.
void* librarySymbol(void* library, const char* name);
// Whether the library is loaded in this process; never loads it.
bool isLibraryLoaded(const std::filesystem::path& file);

}  // namespace zyn::platform
