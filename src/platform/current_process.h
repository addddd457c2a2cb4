#pragma once
// Facts about the running process that the Windows programs took from the
// system: its ids and its executable.

#include <cstdint>
#include <filesystem>

namespace zyn::platform {

int64_t currentProcessId();
// The kernel's id of the calling thread, as logs and thread registries show it.
int64_t currentThreadId();
// Gives the calling thread the lowest scheduling priority (nice 19 on its
// kernel id); a refusal leaves it as it was.
void prioridadeMinimaThreadAtual();
// The running program's file, symlinks resolved.
std::filesystem::path executablePath();

}  // namespace zyn::platform
