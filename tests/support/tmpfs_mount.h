#pragma once
// A tmpfs mounted at a folder for one test, in a mount namespace of the
// calling thread's own (made at its first mount and kept), so that nothing
// stays mounted on the machine whatever becomes of the test process; the
// programs that thread starts afterwards inherit the mounts. The object's
// end unmounts it. Mounting needs root, as CI has: elsewhere the object is
// not mounted and says why, and the test skips.

#include <filesystem>
#include <string>

namespace zyn::test {

class TmpfsMount {
 public:
  // `options`: the mount options, as mount(8) takes them
  // ("size=16m,mode=0700,nosuid,nodev,noexec"; "ro" too).
  TmpfsMount(std::filesystem::path where, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return failure_.empty(); }
  // Why it is not mounted, for the skip's message.
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& where() const { return where_; }

 private:
  std::filesystem::path where_;
  std::string failure_;
};

}  // namespace zyn::test
