#pragma once
// Facts about the running process that the Windows programs took from the
// system: its ids and its executable.

#include <cstdint>
#include <filesystem>

namespace zyn::platform {

int64_t currentProcessId();
// The kernel's id of the calling thread, as logs and thread registries show it.
int64_t currentThreadId();
// The running program's file, symlinks resolved.
std::filesystem::path executablePath();

}  // namespace zyn::platform
