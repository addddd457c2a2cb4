/*
 * Tests the crash handler end to end. One test starts this same binary again as a child that
 * installs a CrashHandler and writes through a bad pointer. It then checks that the child died of
 * SIGSEGV and left exactly one crash file named after the program. Next it builds the hook and
 * server exception handler as the next start would, and checks that fileCrashReports turns that
 * file into one saved report filed as an access violation and removes the file. A second test
 * checks that only one CrashHandler can be installed at a time.
 */
#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/server_exception_handler.h"
#include "common/files/exclusive_access.h"
#include "common/incident_report_reader.h"
#include "common/running_child.h"
#include "platform/system_facts.h"
#include "support/temp_dir.h"

namespace zyn::platform {
namespace {

namespace fs = std::filesystem;
using acesso_exclusivo::AcessoExclusivoProcesso;
using zyn::test::RunningChild;
using zyn::test::TempDir;

// Started again by the test below with ZYN_TEST_CRASH_DIR set: installs the
// crash handler as the server's start does and writes through a bad pointer.
[[noreturn]] void crashNow(const char* folder) {
  // A core limit of zero stops the kernel from writing a core dump for this deliberate crash.
  const rlimit noCoreFile{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCoreFile);
  CrashHandler handler(folder, "platform_tests");
  // The store through address 8 must raise SIGSEGV, and the report is later expected to name this
  // address. volatile keeps the compiler from dropping or folding the store.
  volatile uintptr_t bad = 8;
  *reinterpret_cast<volatile int*>(bad) = 1;
  std::_Exit(0);  // not reached
}

// Runs during static initialization, before gtest's main. A child started with ZYN_TEST_CRASH_DIR
// crashes here instead of running the tests; in the parent the value is just false.
[[maybe_unused]] const bool kRunsAsCrashingChild = [] {
  if (const char* folder = std::getenv("ZYN_TEST_CRASH_DIR")) crashNow(folder);
  return false;
}();

// Keeps only entries with the handler's crash extension. directory_iterator throws if the folder
// does not exist, so the child must have made it.
std::vector<fs::path> crashFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == CrashHandler::kExtension) files.push_back(entry.path());
  return files;
}

TEST(CrashHandler, ACrashLeavesAFileThatTheNextStartFilesAsAnAccessViolation) {
  TempDir root;
  const InstallationLayout layout(root / "servidor");
  const fs::path excecoes = layout.baseDir() / "excecoes";

  // The child is this executable, started again through /proc/self/exe with the crash folder in
  // its environment.
  RunningChild child({"/proc/self/exe"}, {"ZYN_TEST_CRASH_DIR=" + excecoes.string()});
  // A death by signal is expected to come back as 128 plus the signal number, so SIGSEGV (11)
  // gives 139.
  EXPECT_EQ(child.finish(), 128 + SIGSEGV);
  const auto crashes = crashFiles(excecoes);
  ASSERT_EQ(crashes.size(), 1u);
  // The crash file's name starts with the program name given to the CrashHandler, then a dot.
  EXPECT_TRUE(crashes[0].filename().string().starts_with("platform_tests."));

  // The next start: the hook, the server's handler, then the pending crashes.
  fs::create_directories(pastaMonitoramentos(layout));
  SystemClock clock;
  SystemSleeper sleeper;
  LinuxSystemFacts facts;
  AcessoExclusivoProcesso processo(layout.baseDir(), clock, sleeper);
  IncidentEnvironment ambiente{clock, facts, processo};
  ExceptionHook hook(layout.baseDir(), "platform_tests", clock);
  auto handler = std::make_unique<TTratadorExcecoesServidor>(hook, pastaMonitoramentos(layout), ambiente,
                                                             root / "rapida.zyn");
  handler->FSistema = "NIVRA_SERVIDOR.EXE";
  handler->FLastExcept = clock.now();  // a report was just filed: the crash ignores the interval
  hook.instalaTratador(std::move(handler));

  // fileCrashReports returns how many crash files it filed; here that is the single file the child
  // left.
  EXPECT_EQ(fileCrashReports(hook, excecoes, "platform_tests"), 1);

  EXPECT_TRUE(crashFiles(excecoes).empty());
  const auto reports = test::savedReports(pastaMonitoramentos(layout));
  ASSERT_EQ(reports.size(), 1u);
  const auto report = test::readSavedReport(reports[0]);
  // The subject carries FSistema, as set above, after the "0 AV " prefix.
  EXPECT_TRUE(report.subject.starts_with("0 AV NIVRA_SERVIDOR.EXE ")) << report.subject;
  EXPECT_NE(report.body.find("\r\nErro: Access violation: sinal SIGSEGV (11) no endereço "
                             "0000000000000008, thread "),
            std::string::npos)
      << report.body;
  // The stack names the module and offset of each frame, starting with the one that crashed.
  EXPECT_NE(report.body.find("\r\n\r\nCall stack:platform_tests +0x"), std::string::npos) << report.body;
  // The first pass removed the file, so a second pass files nothing and no crash is reported
  // twice.
  EXPECT_EQ(fileCrashReports(hook, excecoes, "platform_tests"), 0);
}

TEST(CrashHandler, OnlyOneInstallsAtATime) {
  TempDir folder;
  // While first lives, a second CrashHandler on the same folder throws Exception. The first's
  // crash file uses the .crash extension.
  CrashHandler first(folder.path(), "platform_tests");
  EXPECT_TRUE(first.crashFile().string().ends_with(".crash"));
  EXPECT_THROW(CrashHandler(folder.path(), "platform_tests"), Exception);
}

}  // namespace
}  // namespace zyn::platform
