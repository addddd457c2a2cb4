/*
 * Tests the process layer. ProcessRegistry starts and runs programs with a chosen argument list,
 * environment and error file. It bounds waits, kills runs that pass their bound, and refuses every
 * start once a KeptFolder's path leads to another folder. TWindowsFunctionsZYN and the free
 * helpers wrap the registry under Windows-style names. OutsideProcess spawns programs behind the
 * registry's back, to check that closing by pid or by name ends only what may be ended while
 * counts and lookups still see every process. The remaining tests query /proc-backed facts, PE
 * header bitness, free disk space and certificate messages.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "common/files/kept_folder.h"
#include "common/text/datetime.h"
#include "common/text/text.h"
#include "platform/program_start.h"
#include "platform/windows_functions.h"
#include "support/temp_dir.h"
#include "support/wait.h"

// environ is declared by hand because POSIX leaves that to the program, and posix_spawn takes the
// environment explicitly.
extern char** environ;

namespace zyn::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Only the argument list is set; every other option keeps its default.
ProcessOptions command(std::vector<std::string> arguments) {
  ProcessOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// A program this server did not start through its process layer, as another
// program of the machine would be.
class OutsideProcess {
 public:
  // args points into argv's strings, which live until the constructor returns, long enough for
  // posix_spawn to copy them.
  explicit OutsideProcess(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so callers pass full paths such as /usr/bin/sleep.
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("cannot start " + argv[0]);
    // Its arguments show in /proc a moment after the spawn returns.
    EXPECT_TRUE(zyn::test::waitUntil([&] { return !readCommandLine(pid_).empty() || !processAlive(pid_); },
                                     "its arguments to show in /proc"))
        << argv[0];
  }
  // Kills and reaps any child that waitForSignal has not already reaped; waitForSignal sets pid_
  // to 0.
  ~OutsideProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int pid() const { return pid_; }
  // Alive and not yet ended (an ended child stays a zombie until reaped).
  bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0 && processAlive(pid_); }
  // Blocks until the child ends, then returns its terminating signal, or 0 if it exited normally.
  // Zeroing pid_ keeps the destructor from killing a pid that may since have been reused.
  int waitForSignal() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  pid_t pid_ = 0;
};

struct ProcessFixture : ::testing::Test {
  zyn::test::TempDir temp;
  fs::path base = fs::canonical(temp.path()) / "servidor";
  // The comma expression creates the base folder before the registry is built on it. base is
  // declared earlier, so it is already set.
  ProcessRegistry registry{(fs::create_directories(base), base)};
  FakeClock clock{makeDateTime(2024, 3, 1, 10)};
  FakeSleeper sleeper{&clock};
  // functions shares the fixture's registry and sleeper, so its starts show in registry.started
  // and its sleeps in the sleeper's counts.
  TWindowsFunctionsZYN functions{registry, sleeper};
};

using ProcessRun = ProcessFixture;

TEST_F(ProcessRun, CapturedOutputAndExitCodeComeBackFromTheBaseFolder) {
  int exitCode = 0;
  // Standard output and standard error come back together in the order written. The child runs in
  // the base folder, so pwd prints it.
  const auto output = functions.GetResultShellExecute(
      "sh", {"-c", "printf 'saída\\n'; pwd; echo erro >&2; exit 3"}, exitCode);
  EXPECT_EQ(output, "saída\n" + base.string() + "\nerro\n");
  EXPECT_EQ(exitCode, 3);
  // The overload without an exit code returns the output alone.
  EXPECT_EQ(functions.GetResultShellExecute("sh", {"-c", "printf x; exit 0"}), "x");
}

TEST_F(ProcessRun, TheChildSeesOnlyTheGivenEnvironmentAndErrorFile) {
  ProcessOptions options;
  options.arguments = {"env"};
  // Only these two variables reach the child, and env prints them in the given order.
  options.environment = {"ZYN_A=1", "PATH=/usr/bin:/bin"};
  const auto result = registry.run(options);
  EXPECT_EQ(result.output, "ZYN_A=1\nPATH=/usr/bin:/bin\n");
  EXPECT_EQ(result.exit.code, 0);

  ProcessOptions failing;
  failing.arguments = {"sh", "-c", "echo falhou >&2; exit 1"};
  // errorFile sends the child's standard error to a file, which holds "falhou" once the child
  // ends.
  failing.errorFile = base / "output.txt";
  const auto exit = registry.start(failing).wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 1);
  EXPECT_EQ(zyn::test::readFile(base / "output.txt"), "falhou\n");
}

TEST_F(ProcessRun, AProgramThatCannotStartIsReportedByEachHelper) {
  const std::vector<std::string> missing{"zyn-no-such-program"};
  try {
    // start throws EProcessStartError carrying errno, which is ENOENT for a missing program.
    registry.start(command(missing));
    FAIL() << "started a missing program";
  } catch (const EProcessStartError& error) {
    EXPECT_EQ(error.error(), ENOENT);
  }
  // Each helper maps the same failure to its own answer. RunExe gives false,
  // RunExe_RetornandoHandle an empty handle, and GetResultShellExecute empty output with exit code
  // -1. WinExecZYN gives 2, while ExecutarComando and ShellExecute_AndWait throw EOSError.
  EXPECT_FALSE(functions.RunExe(missing, true));
  EXPECT_FALSE(functions.RunExe_RetornandoHandle(missing));
  int exitCode = 0;
  EXPECT_EQ(functions.GetResultShellExecute("zyn-no-such-program", {}, exitCode), "");
  EXPECT_EQ(exitCode, -1);
  EXPECT_EQ(WinExecZYN(registry, missing), 2);
  EXPECT_THROW(ExecutarComando(registry, missing, false), EOSError);
  EXPECT_THROW(functions.ShellExecute_AndWait("open", "/nonexistent/prog", {}), EOSError);
  // The runas verb is refused even for a program that exists.
  EXPECT_THROW(functions.ShellExecute_AndWait("runas", "/bin/true", {}), EOSError);
  // On a successful start WinExecZYN returns 33.
  EXPECT_EQ(WinExecZYN(registry, {"true"}), 33);
}

TEST_F(ProcessRun, WaitsAreBoundedAndARunPastItsBoundIsKilled) {
  const auto child = registry.start(command({"sleep", "30"}));
  // A zero bound returns at once, with no exit, while sleep 30 is still running.
  EXPECT_FALSE(child.wait(milliseconds(0)));
  EXPECT_TRUE(registry.started(child.pid()));
  // The command line reads back as the arguments joined by single spaces.
  EXPECT_EQ(TWindowsFunctions_ZYN::GetCommandLineProcesso(child.pid()), "sleep 30");

  // With a 100 ms bound, run kills the sleep with SIGKILL and marks the result as timed out.
  const auto result = registry.run(command({"sleep", "30"}), milliseconds(100));
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.exit.signal, SIGKILL);

  // end kills a child the registry started. Its exit shows the signal and a code of 128 plus the
  // signal, and the registry no longer knows the pid once it has been waited on.
  ASSERT_TRUE(registry.end(child.pid()));
  const auto exit = child.wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGKILL);
  EXPECT_EQ(exit->code, 128 + SIGKILL);
  EXPECT_FALSE(registry.started(child.pid()));
}

// A program started once the shared folder's path leads to another folder
// would work apart from this process (the engine's lock folder: a second
// lock table on one database), so the start is refused, naming the folder;
// with the folder held back at its path, programs start again.
TEST(ProcessStartOnASharedFolder, NoProgramStartsWhileThePathLeadsToAnotherFolder) {
  const zyn::test::TempDir temp;
  const fs::path pasta = temp / "travas";
  std::vector<std::string> linhas;
  const KeptFolder compartilhada(pasta, "A pasta compartilhada",
                                 [&](const std::string& linha) { linhas.push_back(linha); });
  // The registry is given the KeptFolder and checks it before starting any program.
  ProcessRegistry registry(temp.path(), &compartilhada);
  const auto toca = [&](const std::string& nome) { return command({"touch", (temp / nome).string()}); };
  EXPECT_EQ(registry.run(toca("antes"), milliseconds(30'000)).exit.code, 0);

  // Moving the folder away and making a new one at the same path leaves the path leading to a
  // different folder.
  fs::rename(pasta, temp / "antiga");
  fs::create_directory(pasta);
  const std::string recusa = "A pasta compartilhada \"" + pasta.string() +
                             "\" foi removida ou trocada depois do início do servidor: nenhum programa é "
                             "iniciado (touch); reinicie o servidor";
  // start and run are each refused the same way, with ESTALE and a message naming the folder and
  // the program.
  for (const auto& inicia : std::vector<std::function<void()>>{[&] { registry.start(toca("depois")); },
                                                               [&] { registry.run(toca("depois")); }}) {
    try {
      inicia();
      ADD_FAILURE() << "started";
    } catch (const EProcessStartError& e) {
      EXPECT_EQ(e.error(), ESTALE);
      EXPECT_EQ(std::string(e.what()), recusa);
    }
  }
  // The KeptFolder's report callback received the refusal once per attempt, so two identical
  // lines.
  EXPECT_EQ(linhas, std::vector<std::string>(2, recusa));
  EXPECT_FALSE(fs::exists(temp / "depois"));

  // Putting the original folder back at its path lets programs start again.
  fs::remove(pasta);
  fs::rename(temp / "antiga", pasta);
  EXPECT_EQ(registry.run(toca("depois"), milliseconds(30'000)).exit.code, 0);
  EXPECT_TRUE(fs::exists(temp / "depois"));
}

using EndingProcesses = ProcessFixture;

TEST_F(EndingProcesses, ClosingTheServersChildrenEndsWhatItStartedAndSparesTheRest) {
  const auto started = functions.RunExe_RetornandoHandle({"sleep", "30"});
  ASSERT_TRUE(started);
  // outside is also a direct child of this process, but the registry did not start it.
  OutsideProcess outside({"/usr/bin/sleep", "30"});

  // As the service stop does: every direct child, the server itself kept.
  fechaProcessoEFilhos(registry, static_cast<uint32_t>(::getpid()), false);
  // Only the registered sleep is killed, even though outside has the same parent.
  const auto exit = started->wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGKILL);
  EXPECT_TRUE(outside.running());

  // By name, closing the processes themselves: still only what may be ended.
  fechaProcessoEFilhos(registry, "SLEEP", true);
  EXPECT_TRUE(outside.running());
  // end refuses a pid the registry did not start and leaves errno set to EPERM.
  EXPECT_FALSE(registry.end(outside.pid()));
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(outside.running());
}

TEST_F(EndingProcesses, ExceptedProcessesAreKeptAndAnExceptedNameMatchStopsTheClose) {
  const auto first = functions.RunExe_RetornandoHandle({"sleep", "30"});
  const auto second = functions.RunExe_RetornandoHandle({"sleep", "31"});
  ASSERT_TRUE(first && second);
  // low and high are sorted because closing by name visits matches in pid order.
  const auto low = std::min(first->pid(), second->pid());
  const auto high = std::max(first->pid(), second->pid());

  // The first match in pid order is excepted: the later one is not visited.
  fechaProcessoEFilhos(registry, "sleep", {static_cast<uint32_t>(low)}, true);
  // The stop at the excepted match keeps high alive as well.
  EXPECT_TRUE(registry.started(low));
  EXPECT_TRUE(registry.started(high));

  // Closing by parent pid only skips the excepted low; high is killed.
  fechaProcessoEFilhos(registry, static_cast<uint32_t>(::getpid()), {static_cast<uint32_t>(low)}, false);
  EXPECT_TRUE(registry.started(low));
  const auto exit = (first->pid() == high ? first : second)->wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGKILL);
  // low is still running after the closes, so it is ended here.
  registry.end(low);
}

TEST_F(EndingProcesses, InstallationProgramsAreFoundByTheirWholeNameAndEndedByName) {
  // Longer than the kernel's 15-character name, so only the executable tells
  // them apart; the pid keeps test runs on one machine apart.
  const std::string name = "ServidorThreads-" + std::to_string(::getpid()) + ".exe";
  const auto inside = base / name;
  const auto elsewhere = temp / "outra" / name;
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file("/usr/bin/sleep", inside);
  fs::copy_file("/usr/bin/sleep", elsewhere);
  OutsideProcess ours({inside.string(), "30"});
  // An argument that no path of the test holds (the pid in the name may
  // hold any digits).
  OutsideProcess theirs({elsewhere.string(), "31.25"});

  // Counting ignores case and counts both copies, wherever they run and whoever started them.
  EXPECT_EQ(ContaProcessos(upperAscii(name)), 2);
  // The second argument narrows the count by command-line text, leaving only the copy started with
  // 31.25.
  EXPECT_EQ(ContaProcessos(name, "31.25"), 1);
  // The first 15 characters, all the kernel's short name holds, match nothing, so matching uses
  // the whole executable name.
  EXPECT_EQ(ContaProcessos(name.substr(0, 15)), 0);
  EXPECT_TRUE(ProcessoAtivo(upperAscii(name)));
  // The name comes back in lower case.
  EXPECT_EQ(nomeProcessoPorPID(static_cast<uint32_t>(ours.pid())), lowerAscii(name));
  EXPECT_EQ(TWindowsFunctions_ZYN::GetCommandLineProcesso(static_cast<uint32_t>(ours.pid())),
            inside.string() + " 30");

  std::vector<std::string> log;
  // FechaProcesso ends only the copy inside the base folder, though neither was started by the
  // registry, and it logs each step through the callback.
  functions.FechaProcesso(lowerAscii(name), [&](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(ours.waitForSignal(), SIGKILL);
  EXPECT_TRUE(theirs.running());
  // A successful close logs six lines, against three when nothing matches.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "FechaProcesso (nome do exe a ser fechado): " + lowerAscii(name));
  EXPECT_EQ(log[3], "FechaProcesso (OpenProcess()): 0 - Success");
  EXPECT_EQ(log[4], "FechaProcesso (TerminateProcess() - sucesso): 0 - Success");
  EXPECT_EQ(log[5], "FechaProcesso (CloseHandle()): 0 - Success");
  // The close asked the fake sleeper for 2000 ms in all.
  EXPECT_EQ(sleeper.slept(), milliseconds(2000));

  // Nothing of the installation is left, so this returns at once.
  functions.fechaTodasOcorrenciasProcesso(name);
  EXPECT_TRUE(theirs.running());
  // No sleep was added, so the call returned without waiting.
  EXPECT_EQ(sleeper.slept(), milliseconds(2000));
}

TEST_F(EndingProcesses, ClosingANameWithoutProcessesLogsThreeLinesAndOpensNothing) {
  std::vector<std::string> log;
  // With no match, logging stops after the pid lookup: the name, the call stack and the lookup's
  // result, with no sleep.
  functions.FechaProcesso("zyn-nada.exe", [&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "FechaProcesso (nome do exe a ser fechado): zyn-nada.exe");
  EXPECT_TRUE(log[1].starts_with("FechaProcesso (call stack da chamada):\r\n"));
  EXPECT_EQ(log[2], "FechaProcesso (TWindowsFunctions_ZYN.PIDPorNomeProcesso()): 0 - Success");
  EXPECT_EQ(sleeper.sleeps(), 0);
}

TEST(ProcessQueries, AnsweringAboutProcessesOfThisMachine) {
  // Linux pids stay below pid_max, so the value read here names no process.
  std::ifstream pidMax("/proc/sys/kernel/pid_max");
  uint32_t neverAPid = 0;
  pidMax >> neverAPid;
  EXPECT_EQ(nomeProcessoPorPID(neverAPid), "");
  EXPECT_FALSE(TWindowsFunctions_ZYN::getProcessoAtivo(neverAPid));
  EXPECT_EQ(TWindowsFunctions_ZYN::GetCommandLineProcesso(neverAPid), "");

  const auto self = static_cast<uint32_t>(::getpid());
  EXPECT_TRUE(TWindowsFunctions_ZYN::getProcessoAtivo(self));
  EXPECT_EQ(TWindowsFunctions_ZYN::PidProcessoPai(), static_cast<uint32_t>(::getppid()));
  const auto threads = TWindowsFunctions_ZYN::getThreadsFromProcess(self);
  EXPECT_NE(std::find(threads.begin(), threads.end(), self), threads.end());
  // The lookup skips the current process, so it never returns this pid.
  EXPECT_NE(TWindowsFunctions_ZYN::PIDPorNomeProcessoExcetoAtual("platform_tests"), self);
  EXPECT_GT(CurrentProcessMemory(), 0);

  // An ended child that nobody reaped yet is not active.
  OutsideProcess ended({"/bin/true"});
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(ended.pid()), &info, WEXITED | WNOWAIT);
  EXPECT_FALSE(TWindowsFunctions_ZYN::getProcessoAtivo(static_cast<uint32_t>(ended.pid())));
}

TEST(ProcessQueries, ProgramFilesAreToldApartByTheirHeaders) {
  zyn::test::TempDir temp;
  // A 64-byte DOS header starting with "MZ" is followed by the PE signature and two bytes after
  // it. Those two bytes are the only difference between the two files.
  std::string pe(64, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[60] = 64;  // the PE headers follow the DOS header
  // 64 + 6 + 242 bytes gives each file 312 bytes.
  std::string x64 = pe + std::string("PE\0\0\x64\x86", 6) + std::string(242, '\0');
  std::string x86 = pe + std::string("PE\0\0\x4c\x01", 6) + std::string(242, '\0');
  struct Case {
    fs::path file;
    bool is64;
  } cases[] = {
      {temp.write("texto.txt", "apenas texto"), false},
      {temp.write("prog64.exe", x64), true},
      {temp.write("prog32.exe", x86), false},
      {"/proc/self/exe", true},
  };
  // The ELF binary at /proc/self/exe also counts as 64-bit for Is64BitFile.
  for (const auto& c : cases) EXPECT_EQ(TWindowsFunctions_ZYN::Is64BitFile(c.file), c.is64) << c.file;
  EXPECT_TRUE(TWindowsFunctions_ZYN::Is64BitsExe("/proc/self/exe"));
  // Is64BitsExe answers false for the crafted PE file that Is64BitFile accepts as 64-bit.
  EXPECT_FALSE(TWindowsFunctions_ZYN::Is64BitsExe(temp / "prog64.exe"));
  EXPECT_TRUE(TWindowsFunctions_ZYN::Is64BitProcess(static_cast<uint32_t>(::getpid())));
  // A missing file throws EInOutError, whereas a text file just gives false.
  EXPECT_THROW(TWindowsFunctions_ZYN::Is64BitFile(temp / "nada.exe"), EInOutError);
}

TEST(ProcessQueries, FreeSpaceAndCertificateMessages) {
  zyn::test::TempDir temp;
  for (const char* drive : {"", "C", "c:", "C:\\dados\\arquivo.txt"})
    EXPECT_EQ(getEspacoLivreEmDisco(drive), -1) << drive;
  EXPECT_GE(getEspacoLivreEmDisco(temp.path().string()), 0);
  // A path that does not exist yet still gets a free-space answer of zero or more.
  EXPECT_GE(getEspacoLivreEmDisco((temp / "ainda/nao/existe.txt").string()), 0);

  // A message containing that code is replaced by fixed advice; any other message passes through
  // unchanged.
  EXPECT_EQ(getErrorMessageA3("Falha 0x80090020 ao assinar"),
            "Você deve estar logado na conta correta do Windows e com o certificado conectado na "
            "máquina.");
  EXPECT_EQ(getErrorMessageA3("outro erro"), "outro erro");
  EXPECT_EQ(TWindowsFunctions_ZYN::getFileSize(temp.write("cinco.txt", "12345")), 5);
  // A missing file has size -1.
  EXPECT_EQ(TWindowsFunctions_ZYN::getFileSize(temp / "nada.txt"), -1);
}

}  // namespace
}  // namespace zyn::platform
