#pragma once
// Starting programs, capturing their output and ending a process with its
// children. Programs take an argument vector, never a command line for a
// shell to read, and are started and tracked by the ProcessRegistry. There
// are no windows on a server: a start has no show mode and waits, where asked,
// for the program's end.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/windows_functions.h"

namespace zyn::platform {

// Special folders of a Windows user, for shortcuts.
enum class TWindowsFoldersZYN {
  wf_AppData,
  wf_Desktop,
  wf_Documents,
  wf_Programs,
  wf_Start_Menu,
  wf_Startup,
  wf_Templates
};

enum class TDotNETVer {
  tDNetFrameworkv1,
  tDNetFrameworkv1_1,
  tDNetFrameworkv2,
  tDNetFrameworkv3,
  tDNetFrameworkv3_5,
  tDNetFrameworkv4,
  tDNetFrameworkv4_5
};

class TWindowsFunctionsZYN : public TWindowsFunctions_ZYN {
 public:
  using TWindowsFunctions_ZYN::TWindowsFunctions_ZYN;

  // True when the program started; with `aguardar`, also waits for its end
  // without limit.
  bool RunExe(const std::vector<std::string>& argumentos, bool aguardar);
  // The started program, for the caller to wait on; nullopt when it did not start.
  std::optional<ChildProcess> RunExe_RetornandoHandle(const std::vector<std::string>& argumentos,
                                                      bool aguardar = false);
  // Runs the program in the base folder and answers what it wrote to standard
  // output and error, byte for byte; "" when it cannot start.
  std::string GetResultShellExecute(std::string_view programa, const std::vector<std::string>& argumentos);
  // Same, and the program's exit code (-1 when it did not start).
  std::string GetResultShellExecute(std::string_view programa, const std::vector<std::string>& argumentos,
                                    int& codigoSaida);
  // Verb "open" (or none) runs the file with the parameters and waits for its
  // end; raises EOSError when it cannot start or for any other verb.
  void ShellExecute_AndWait(std::string_view verbo, const std::filesystem::path& arquivo,
                            const std::vector<std::string>& parametros);
  // Starts the program hidden; with `aguardar`, waits for its end.
  void ShellExecute_CompativelComServico(const std::vector<std::string>& argumentos, bool aguardar);

  // Not applicable on Linux: no shortcuts, no WOW64, no DEP policy, no .NET,
  // no Internet options.
  static bool Atalho([[maybe_unused]] TWindowsFoldersZYN pasta,
                     [[maybe_unused]] const std::filesystem::path& alvo,
                     [[maybe_unused]] std::string_view argumentos,
                     [[maybe_unused]] const std::filesystem::path& iniciarEm) {
    return false;
  }
  static bool Processo32Bits_RodandoEmWindows64Bits() { return false; }
  static bool TemDEPAtiva() { return false; }
  // False and `caminhoInstalacao` unchanged.
  static bool TemDotNETFramework([[maybe_unused]] TDotNETVer versao,
                                 [[maybe_unused]] std::string& caminhoInstalacao) {
    return false;
  }
  static void pRegistraDLL_XMLSignZYN([[maybe_unused]] const std::filesystem::path& pastaSistema,
                                      [[maybe_unused]] const std::filesystem::path& pastaDotNet) {}
  static bool fTemPrtocoloTLS_1_2_Configurado() { return false; }
};

// Ends the direct children of `pid` (not their children) that this
// installation may end and are not excepted, then `pid` itself when asked.
// Nothing waits for the ends; a process that may not be ended is skipped.
void fechaProcessoEFilhos(ProcessRegistry& processos, uint32_t pid, const std::vector<uint32_t>& excecoes,
                          bool fecharProprio);
void fechaProcessoEFilhos(ProcessRegistry& processos, uint32_t pid, bool fecharProprio);
// The same for every process of that executable name, in pid order; the first
// excepted one met ends the whole operation.
void fechaProcessoEFilhos(ProcessRegistry& processos, std::string_view nomeExe,
                          const std::vector<uint32_t>& excecoes, bool fecharProprios);
void fechaProcessoEFilhos(ProcessRegistry& processos, std::string_view nomeExe, bool fecharProprios);

void FechaProcesso(TWindowsFunctions_ZYN& funcoes, std::string_view nomeExe);
int ContaProcessos(std::string_view nomeExe, std::string_view filtro);
int ContaProcessos(std::string_view nomeExe);
// The lower-case executable name of the process; "" when there is none.
std::string nomeProcessoPorPID(uint32_t pid);
bool ProcessoAtivo(std::string_view nomeExe);

// Starts the program without waiting; with `capturarErros` its standard error
// replaces "output.txt" in the base folder. Always answers ""; raises EOSError
// when the program cannot start.
std::string ExecutarComando(ProcessRegistry& processos, const std::vector<std::string>& argumentos,
                            bool capturarErros);
// 33 when the program started (above 31, as the Windows call answers), 2 when
// it was not found, 0 for any other failure.
int WinExecZYN(ProcessRegistry& processos, const std::vector<std::string>& argumentos);

bool IsJava8Instalado();  // false: the Windows registry holds no Java here
// Resident memory of this process in bytes; raises EOSError when unreadable.
int64_t CurrentProcessMemory();
// Free bytes for this user on the file system holding the path (its nearest
// existing folder); -1 for "", a drive letter or an unreadable file system.
int64_t getEspacoLivreEmDisco(std::string_view caminho);
std::string getErrorMessageA3(std::string_view erro);

}  // namespace zyn::platform
