/*
 * Maps Windows-style calls for starting and ending programs onto the ProcessRegistry. Each start
 * builds ProcessOptions from an argument vector, which inherits the current environment. It then
 * turns EProcessStartError into what that caller answers: a bool, nullopt, an exit code of -1, a
 * WinExec-style number or an EOSError. Ending by pid or by executable name works from one
 * listProcesses snapshot and asks ProcessRegistry::end for each direct child before the process
 * itself, so the registry decides what may really be ended. Small readers of /proc and statvfs
 * report memory and disk space.
 */
#include "platform/program_start.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>

#include "common/text/text.h"

namespace fs = std::filesystem;

namespace zyn::platform {

namespace {

// A linear search; the pid is cast to the list's unsigned type before it is compared.
bool excepted(const std::vector<uint32_t>& excecoes, int pid) {
  return std::find(excecoes.begin(), excecoes.end(), static_cast<uint32_t>(pid)) != excecoes.end();
}

// Children are found through parentPid in the given snapshot, so only direct children are reached,
// and a process started after the snapshot is not seen.
void closeById(ProcessRegistry& processos, const std::vector<ProcessInfo>& snapshot, int pid,
               const std::vector<uint32_t>& excecoes, bool fecharProprio) {
  for (const auto& process : snapshot)
    if (process.parentPid == pid && !excepted(excecoes, process.pid)) processos.end(process.pid);
  if (fecharProprio && !excepted(excecoes, pid)) processos.end(pid);
}

// Only the arguments are set; the environment is the server's own through ProcessOptions'
// initializer, and an empty working directory means the server's.
ProcessOptions optionsFor(const std::vector<std::string>& argumentos) {
  ProcessOptions options;
  options.arguments = argumentos;
  return options;
}

// Matches a lone letter or a letter followed by ':', e.g. "D" and "D:\dados" are true, "/d" is
// false.
bool isDriveForm(std::string_view text) {
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  return (text.size() == 1 && letter(text[0])) || (text.size() >= 2 && letter(text[0]) && text[1] == ':');
}

}  // namespace

bool TWindowsFunctionsZYN::RunExe(const std::vector<std::string>& argumentos, bool aguardar) {
  return RunExe_RetornandoHandle(argumentos, aguardar).has_value();
}

std::optional<ChildProcess> TWindowsFunctionsZYN::RunExe_RetornandoHandle(
    const std::vector<std::string>& argumentos, bool aguardar) {
  try {
    auto child = processes_.start(optionsFor(argumentos));
    // An unbounded wait blocks until the program ends; its exit status is not kept.
    if (aguardar) child.wait();
    return child;
  } catch (const EProcessStartError&) {
    return std::nullopt;
  }
}

std::string TWindowsFunctionsZYN::GetResultShellExecute(std::string_view programa,
                                                        const std::vector<std::string>& argumentos) {
  int codigoSaida = 0;
  return GetResultShellExecute(programa, argumentos, codigoSaida);
}

std::string TWindowsFunctionsZYN::GetResultShellExecute(std::string_view programa,
                                                        const std::vector<std::string>& argumentos,
                                                        int& codigoSaida) {
  // The program becomes arguments[0], which start resolves on the PATH unless it holds a '/'.
  std::vector<std::string> arguments{std::string(programa)};
  arguments.insert(arguments.end(), argumentos.begin(), argumentos.end());
  auto options = optionsFor(arguments);
  options.workingDirectory = processes_.baseDir();
  try {
    // With no bound, run waits without limit for the program's end.
    auto result = processes_.run(options);
    codigoSaida = result.exit.code;
    return std::move(result.output);
  } catch (const EProcessStartError&) {
    codigoSaida = -1;
    return {};
  }
}

void TWindowsFunctionsZYN::ShellExecute_AndWait(std::string_view verbo, const fs::path& arquivo,
                                                const std::vector<std::string>& parametros) {
  // The verb is compared without case, so "OPEN" is accepted; any other verb raises EOSError with
  // ENOTSUP before anything starts.
  if (!verbo.empty() && !equalsIgnoreCase(verbo, "open")) raiseOSError(ENOTSUP);
  std::vector<std::string> arguments{arquivo.string()};
  arguments.insert(arguments.end(), parametros.begin(), parametros.end());
  try {
    processes_.start(optionsFor(arguments)).wait();
  } catch (const EProcessStartError& failure) {
    // The errno that stopped the start becomes the EOSError's code.
    raiseOSError(failure.error());
  }
}

void TWindowsFunctionsZYN::ShellExecute_CompativelComServico(const std::vector<std::string>& argumentos,
                                                             bool aguardar) {
  // The started-or-not answer is dropped; there is no hidden mode, so this is a plain start.
  RunExe(argumentos, aguardar);
}

void fechaProcessoEFilhos(ProcessRegistry& processos, uint32_t pid, const std::vector<uint32_t>& excecoes,
                          bool fecharProprio) {
  closeById(processos, listProcesses(), static_cast<int>(pid), excecoes, fecharProprio);
}

void fechaProcessoEFilhos(ProcessRegistry& processos, uint32_t pid, bool fecharProprio) {
  fechaProcessoEFilhos(processos, pid, {}, fecharProprio);
}

void fechaProcessoEFilhos(ProcessRegistry& processos, std::string_view nomeExe,
                          const std::vector<uint32_t>& excecoes, bool fecharProprios) {
  const auto snapshot = listProcesses();
  for (const auto& process : snapshot) {
    // A process whose name could not be read has name "", so it never matches a non-empty name.
    if (!equalsIgnoreCase(process.name, nomeExe)) continue;
    // This leaves the whole loop: processes of this name with higher pids are not touched, while
    // those met before it have already been ended.
    if (excepted(excecoes, process.pid)) return;
    // The same snapshot is passed on, so every match looks up its children in one consistent
    // listing.
    closeById(processos, snapshot, process.pid, excecoes, fecharProprios);
  }
}

void fechaProcessoEFilhos(ProcessRegistry& processos, std::string_view nomeExe, bool fecharProprios) {
  fechaProcessoEFilhos(processos, nomeExe, {}, fecharProprios);
}

void FechaProcesso(TWindowsFunctions_ZYN& funcoes, std::string_view nomeExe) {
  funcoes.FechaProcesso(nomeExe);
}

int ContaProcessos(std::string_view nomeExe, std::string_view filtro) {
  return TWindowsFunctions_ZYN::ContaProcessos(nomeExe, filtro);
}

int ContaProcessos(std::string_view nomeExe) { return TWindowsFunctions_ZYN::ContaProcessos(nomeExe); }

std::string nomeProcessoPorPID(uint32_t pid) {
  const auto process = readProcessInfo(static_cast<int>(pid));
  // Lower-cased so it compares with names given in any case.
  return process ? lowerAscii(process->name) : std::string();
}

bool ProcessoAtivo(std::string_view nomeExe) { return TWindowsFunctions_ZYN::ContaProcessos(nomeExe) > 0; }

std::string ExecutarComando(ProcessRegistry& processos, const std::vector<std::string>& argumentos,
                            bool capturarErros) {
  auto options = optionsFor(argumentos);
  // The error file is replaced by the program's standard error, not appended to.
  if (capturarErros) options.errorFile = processos.baseDir() / "output.txt";
  try {
    // The returned ChildProcess is dropped; the registry still tracks the program and reaps it.
    processos.start(options);
  } catch (const EProcessStartError& failure) {
    raiseOSError(failure.error());
  }
  return {};
}

int WinExecZYN(ProcessRegistry& processos, const std::vector<std::string>& argumentos) {
  constexpr int kStarted = 33, kFileNotFound = 2, kFailed = 0;
  try {
    processos.start(optionsFor(argumentos));
    return kStarted;
  } catch (const EProcessStartError& failure) {
    // ENOENT, a program that was not found, is the only errno given its own answer.
    return failure.error() == ENOENT ? kFileNotFound : kFailed;
  }
}

bool IsJava8Instalado() { return false; }

int64_t CurrentProcessMemory() {
  std::ifstream statm("/proc/self/statm");
  long long totalPages = 0, residentPages = 0;
  // statm holds sizes in pages, total first and resident second; when the read fails without errno
  // set, EIO is raised instead.
  if (!(statm >> totalPages >> residentPages)) raiseOSError(errno != 0 ? errno : EIO);
  // Pages times page size, e.g. 2500 resident pages of 4096 bytes give 10,240,000 bytes.
  return static_cast<int64_t>(residentPages) * ::sysconf(_SC_PAGESIZE);
}

int64_t getEspacoLivreEmDisco(std::string_view caminho) {
  if (caminho.empty() || isDriveForm(caminho)) return -1;
  std::error_code ec;
  // A relative path is resolved against the server's working directory.
  fs::path folder = fs::absolute(fs::path(caminho), ec);
  if (ec) return -1;
  while (!fs::exists(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return -1;
  // f_bavail counts blocks free for unprivileged users; times the fragment size, e.g. 1000 × 4096
  // gives 4,096,000 bytes.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

std::string getErrorMessageA3(std::string_view erro) {
  struct Known {
    std::string_view code, message;
  };
  static constexpr Known kKnown[] = {
      {"80090020",
       "Você deve estar logado na conta correta do Windows e com o certificado conectado na "
       "máquina."},
  };
  // The code may appear anywhere in the text; with no match the text is answered unchanged.
  for (const auto& known : kKnown)
    if (erro.find(known.code) != std::string_view::npos) return std::string(known.message);
  return std::string(erro);
}

}  // namespace zyn::platform
