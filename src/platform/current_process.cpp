#include "platform/current_process.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zyn::platform {

int64_t currentProcessId() { return ::getpid(); }

int64_t currentThreadId() { return static_cast<int64_t>(::gettid()); }

void prioridadeMinimaThreadAtual() {
  // Linux keeps the nice value per thread: PRIO_PROCESS with a thread id
  // changes that thread only.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

std::filesystem::path executablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace zyn::platform
