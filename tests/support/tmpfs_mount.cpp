#include "support/tmpfs_mount.h"

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zyn::test {
namespace {

// The mount namespace is the thread's, so the flag is too.
thread_local bool privateNamespace = false;

}  // namespace

TmpfsMount::TmpfsMount(std::filesystem::path where, const std::string& options) : where_(std::move(where)) {
  if (!privateNamespace) {
    // A copy of the machine's mounts that propagates nothing back.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      failure_ = std::string("a mount namespace of the test's own needs root: ") + std::strerror(errno);
      return;
    }
    privateNamespace = true;
  }
  // The words mount(8) takes as flags; the rest is the tmpfs's own.
  unsigned long flags = 0;
  std::string own;
  for (size_t at = 0; at <= options.size();) {
    const size_t end = std::min(options.find(',', at), options.size());
    const std::string word = options.substr(at, end - at);
    at = end + 1;
    if (word == "ro")
      flags |= MS_RDONLY;
    else if (word == "nosuid")
      flags |= MS_NOSUID;
    else if (word == "nodev")
      flags |= MS_NODEV;
    else if (word == "noexec")
      flags |= MS_NOEXEC;
    else if (!word.empty())
      own += (own.empty() ? "" : ",") + word;
  }
  if (::mount("tmpfs", where_.c_str(), "tmpfs", flags, own.c_str()) != 0)
    failure_ = "mounting a tmpfs at " + where_.string() + " was refused: " + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  if (mounted()) ::umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace zyn::test
