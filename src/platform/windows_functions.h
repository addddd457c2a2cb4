#pragma once
// The server's dealings with the machine it runs on: finding, counting and
// ending processes by executable name, the machine's name, user and address.
// The Windows programs reached the system directly; here every operation has
// its Linux meaning over the process layer, and the operations that only mean
// something on Windows (registry settings, service recovery, network files,
// the file manager) give the answer a Windows machine gives when the thing
// they look for is absent.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "platform/process.h"

namespace zyn::platform {

// Receives one line of a helper's log; an empty function logs nothing.
using TLogProc = std::function<void(const std::string&)>;

class TWindowsFunctions_ZYN {
 public:
  // Ending processes needs the registry (which processes may be ended) and
  // waits between attempts through the sleeper.
  TWindowsFunctions_ZYN(ProcessRegistry& processes, Sleeper& sleeper)
      : processes_(processes), sleeper_(sleeper) {}

  // Executable names are whole file names compared without regard to ASCII
  // letter case; process ids are those of /proc, 0 meaning none.
  static int ContaProcessos(std::string_view nomeExe, std::string_view identificador = {});
  // Processes of that name whose command line contains the identifier
  // (letter case ignored); a process whose command line cannot be read is not counted.
  static int ContaProcessosFiltro(std::string_view nomeExe, std::string_view identificador);
  static uint32_t PIDPorNomeProcesso(std::string_view nome, bool excetoAtual);
  static uint32_t PIDPorNomeProcessoExcetoAtual(std::string_view nome);
  static std::vector<uint32_t> getPIDsNomeProcesso(std::string_view nome);
  static uint32_t PidProcessoPai();
  static std::vector<uint64_t> getThreadsFromProcess(uint64_t pid);
  static bool getProcessoAtivo(uint32_t pid);
  static std::string GetCommandLineProcesso(uint32_t pid);

  // Ends the first process of that name that this installation may end (see
  // ProcessRegistry), logging each step; only one process per call.
  void FechaProcesso(std::string_view nomeExe, const TLogProc& log = {});
  // Repeats FechaProcesso while a process of that name that may be ended
  // remains, at most kMaxCloseRounds times.
  void fechaTodasOcorrenciasProcesso(std::string_view nome);
  static constexpr int kMaxCloseRounds = 100;

  // Whether the process's executable is a 64-bit program; raises EOSError when
  // the executable cannot be read.
  static bool Is64BitProcess(uint32_t pid);
  // An x86-64 ELF program.
  static bool Is64BitsExe(const std::filesystem::path& file);
  // An x86-64 program file: a Windows one (MZ and PE headers) or an ELF one.
  // Raises EInOutError when the file cannot be opened.
  static bool Is64BitFile(const std::filesystem::path& file);

  static std::string getPCname();  // the host name without its domain
  static std::string getWinUser();
  // The first IPv4 address of an interface that is up, loopback only when
  // there is no other; "" when the interfaces cannot be read.
  static std::string getIP();
  static int64_t getFileSize(const std::filesystem::path& file);

  // Not applicable on Linux: no drive letters, no file manager, no registry,
  // no service recovery actions, no network file sessions.
  static std::vector<std::string> getDrivesLogicos();  // empty
  static std::string getExplorer_EXE();                // ""
  static bool fAbreExplorerPasta(const std::filesystem::path& caminho, bool comExplorer,
                                 bool comoRaiz);  // false
  static bool fAbreExplorerSelecionando(const std::filesystem::path& caminho,
                                        bool comExplorer);  // false
  static void fechaArquivosEmRede([[maybe_unused]] std::string_view servidor,
                                  [[maybe_unused]] std::string_view caminhoLocal) {}
  static void SetSharedSectionWindows([[maybe_unused]] const TLogProc& log) {}
  // ERROR_NOT_SUPPORTED: the unit file carries the restart policy.
  static uint32_t MudarRecuperacaoServicoParaNone(std::string_view servico);
  static constexpr uint32_t kErrorNotSupported = 50;
  static int getWin32PrioritySeparation() { return -1; }
  static void setWin32PrioritySeparation([[maybe_unused]] int valor) {}
  static void disableFastBoot() {}
  static bool checaProgramaEstaInstalado([[maybe_unused]] std::string_view nomeExibicao) { return false; }

 protected:
  ProcessRegistry& processes_;
  Sleeper& sleeper_;
};

// The general-utilities duplicates.
std::string getPCname();
std::string fGetComputerNetName();
std::string fGetUserName();

}  // namespace zyn::platform
