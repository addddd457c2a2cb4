#include "platform/current_process.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zyn::platform {

int64_t currentProcessId() { return ::getpid(); }

int64_t currentThreadId() { return static_cast<int64_t>(::gettid()); }

std::filesystem::path executablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace zyn::platform
