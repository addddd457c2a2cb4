#pragma once
// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a crash
// file and ends the process with that signal; the next start files each
// crash file as an access-violation incident, which is reported whatever the
// throttle.
//
// The signal handler only uses calls that are safe in a signal handler: the
// path is formatted when the handler is installed, and the handler writes
// with open(2), read(2) and write(2). The stack comes from backtrace(3),
// loaded at installation so that the handler never allocates. A copy of
// /proc/self/maps in the file lets the next start name the module and offset
// of each frame (addr2line -e <module> <offset> gives the source line).
//
// The signal handler can only reach process-wide storage: one installed
// CrashHandler at a time holds it. A stack overflow is recorded on the thread
// that installed the handler (it gets an alternate signal stack); on other
// threads it ends the process without a crash file.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zyn {
class ExceptionHook;
}

namespace zyn::platform {

class CrashHandler {
 public:
  static constexpr std::string_view kExtension = ".crash";

  // Creates the folder and installs the signal handlers; the crash file will
  // be "<executable>.<pid>.<start time>.crash" there. Raises zyn::Exception
  // when another CrashHandler is installed or the path does not fit.
  CrashHandler(const std::filesystem::path& pasta, std::string_view executableName);
  // Restores the previous handlers; destroy it on the thread that created it.
  ~CrashHandler();
  CrashHandler(const CrashHandler&) = delete;
  CrashHandler& operator=(const CrashHandler&) = delete;

  const std::filesystem::path& crashFile() const { return crashFile_; }

 private:
  std::filesystem::path crashFile_;
  std::unique_ptr<char[]> alternateStack_;
  bool alternateStackSet_ = false;
};

// Hands every crash file that earlier runs of the executable left in the
// folder to the hook as an EAccessViolation with the crash's stack, then
// deletes it. Answers how many were filed. The start-up calls it once the
// exception handler is installed, so that the incident reaches it.
int fileCrashReports(ExceptionHook& hook, const std::filesystem::path& pasta,
                     std::string_view executableName);

}  // namespace zyn::platform
