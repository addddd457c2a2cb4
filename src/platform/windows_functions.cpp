/*
 * Implements the machine-facing helpers on Linux. Name lookups walk listProcesses and match with
 * sameName, and command lines, threads and executables come from /proc. FechaProcesso picks one
 * process the ProcessRegistry lets it end, opens a ProcessHandle and retries termination with
 * pauses through the Sleeper, logging each step; fechaTodasOcorrenciasProcesso repeats it in
 * rounds. The architecture checks read up to 64 header bytes and decode little-endian fields,
 * while the Windows-only operations return fixed empty, false or unsupported answers.
 */
#include "platform/windows_functions.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "common/core/call_stack.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace zyn::platform {

namespace {

bool sameName(const ProcessInfo& process, std::string_view name) {
  return equalsIgnoreCase(process.name, name);
}

// "<errno> - <the system's text>", the tail of each line FechaProcesso logs.
std::string errorPart(int error) {
  return std::to_string(error) + " - " + std::system_category().message(error);
}

// Reads the first bytes of a file; fewer bytes than asked is not an error.
std::string readHead(std::ifstream& in, std::streamoff offset, size_t size) {
  std::string bytes(size, '\0');
  // Clearing the stream flags matters on the second call in Is64BitFile: a short first read leaves
  // eof set, and the next seek and read would fail.
  in.clear();
  in.seekg(offset);
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // gcount gives the bytes actually read, so asking 64 of a 20-byte file returns 20 bytes.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// Reads at and at+1 unchecked, so callers test the length first.
uint16_t le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

uint32_t le32(std::string_view bytes, size_t at) {
  // Bytes 80 00 00 00 at offset 60 give 0x80, that is 128.
  return le16(bytes, at) | (static_cast<uint32_t>(le16(bytes, at + 2)) << 16);
}

constexpr uint16_t kMachineX86_64Elf = 62;
constexpr uint16_t kMachineX86_64Pe = 0x8664;

bool isElf64(std::string_view head, bool executableOnly) {
  // Twenty bytes are the least that holds the machine field at offsets 18 and 19.
  if (head.size() < 20 || head.substr(0, 4) !=
                              "\x7F"
                              "ELF")
    return false;
  if (head[4] != 2 || head[5] != 1) return false;  // 64-bit, little-endian
  if (le16(head, 18) != kMachineX86_64Elf) return false;
  const uint16_t type = le16(head, 16);
  // With executableOnly false, any x86-64 ELF type passes, object files included.
  return !executableOnly || type == 2 || type == 3;  // ET_EXEC, ET_DYN
}

std::optional<std::ifstream> openForHeaders(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return in;
}

}  // namespace

int TWindowsFunctions_ZYN::ContaProcessos(std::string_view nomeExe, std::string_view identificador) {
  // Only a non-empty identifier switches to the filtered count, so the default argument counts by
  // name alone.
  if (!identificador.empty()) return ContaProcessosFiltro(nomeExe, identificador);
  int count = 0;
  for (const auto& process : listProcesses())
    if (sameName(process, nomeExe)) ++count;
  return count;
}

int TWindowsFunctions_ZYN::ContaProcessosFiltro(std::string_view nomeExe, std::string_view identificador) {
  // Both sides are uppercased so the containment test ignores case; an empty identifier matches
  // every readable command line, since find of "" returns 0.
  const auto wanted = upperLatin(identificador);
  int count = 0;
  for (const auto& process : listProcesses()) {
    if (!sameName(process, nomeExe)) continue;
    const auto commandLine = readCommandLine(process.pid);
    if (commandLine.empty()) continue;
    if (upperLatin(commandLine).find(wanted) != std::string::npos) ++count;
  }
  return count;
}

uint32_t TWindowsFunctions_ZYN::PIDPorNomeProcesso(std::string_view nome, bool excetoAtual) {
  const int self = ::getpid();
  for (const auto& process : listProcesses()) {
    // The first match in listProcesses order wins; the caller's own pid is skipped only when
    // excetoAtual is set.
    if (excetoAtual && process.pid == self) continue;
    if (sameName(process, nome)) return static_cast<uint32_t>(process.pid);
  }
  return 0;
}

uint32_t TWindowsFunctions_ZYN::PIDPorNomeProcessoExcetoAtual(std::string_view nome) {
  return PIDPorNomeProcesso(nome, true);
}

std::vector<uint32_t> TWindowsFunctions_ZYN::getPIDsNomeProcesso(std::string_view nome) {
  std::vector<uint32_t> pids;
  for (const auto& process : listProcesses())
    if (sameName(process, nome)) pids.push_back(static_cast<uint32_t>(process.pid));
  return pids;
}

uint32_t TWindowsFunctions_ZYN::PidProcessoPai() { return static_cast<uint32_t>(::getppid()); }

std::vector<uint64_t> TWindowsFunctions_ZYN::getThreadsFromProcess(uint64_t pid) {
  std::vector<uint64_t> threads;
  std::error_code ec;
  // A vanished or unknown pid sets ec on opening, the loop never runs and the result is empty.
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto name = it->path().filename().string();
    // Only all-digit entries are taken, so stoull never sees a non-numeric name.
    if (!name.empty() && digitsOnly(name) == name) threads.push_back(std::stoull(name));
  }
  // Directory order is unspecified, so the ids are sorted ascending.
  std::sort(threads.begin(), threads.end());
  return threads;
}

bool TWindowsFunctions_ZYN::getProcessoAtivo(uint32_t pid) { return processAlive(static_cast<int>(pid)); }

std::string TWindowsFunctions_ZYN::GetCommandLineProcesso(uint32_t pid) {
  return readCommandLine(static_cast<int>(pid));
}

void TWindowsFunctions_ZYN::FechaProcesso(std::string_view nomeExe, const TLogProc& log) {
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  // Only a process this installation may end is ever chosen, so a name shared
  // with another user's or the system's program never reaches it.
  const auto firstToEnd = [&]() -> int {
    for (const auto& process : listProcesses())
      if (sameName(process, nomeExe) && processes_.mayEnd(process)) return process.pid;
    return 0;
  };

  say("FechaProcesso (nome do exe a ser fechado): " + std::string(nomeExe));
  if (log) say("FechaProcesso (call stack da chamada):\r\n" + GetCallStack());
  const int pid = firstToEnd();
  // This step is logged with code 0 whether or not a process was found; pid 0 then ends the call.
  say("FechaProcesso (TWindowsFunctions_ZYN.PIDPorNomeProcesso()): " + errorPart(0));
  if (pid == 0) return;

  ProcessHandle handle = processes_.open(pid);
  say("FechaProcesso (OpenProcess()): " + errorPart(handle.valid() ? 0 : handle.error()));
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (handle.terminate()) {
      say("FechaProcesso (TerminateProcess() - sucesso): " + errorPart(0));
      sleeper_.sleepFor(milliseconds(2000));
      break;
    }
    // errno is copied before logging, because building and sending the log line may change it.
    const int error = errno;
    say("FechaProcesso (TerminateProcess() - insucesso): " + errorPart(error));
    // The retry looks up by name again, not by pid: once no endable process of that name is left,
    // retrying stops.
    if (firstToEnd() == 0) {
      say("FechaProcesso (getHandle()): " + errorPart(error));
      break;
    }
    sleeper_.sleepFor(milliseconds(1000));
  }
  if (handle.valid()) {
    // Assigning an empty handle drops the open one before the close is logged.
    handle = ProcessHandle{};
    say("FechaProcesso (CloseHandle()): " + errorPart(0));
  }
}

void TWindowsFunctions_ZYN::fechaTodasOcorrenciasProcesso(std::string_view nome) {
  // A process that outlives SIGKILL (stuck in uninterruptible sleep) must not
  // hold the caller for ever.
  for (int round = 0; round < kMaxCloseRounds; ++round) {
    bool remains = false;
    for (const auto& process : listProcesses()) {
      if (sameName(process, nome) && processes_.mayEnd(process)) {
        // One match is enough to run another round, so the scan stops there.
        remains = true;
        break;
      }
    }
    if (!remains) return;
    // Each FechaProcesso ends at most one process, so five matching processes need five rounds,
    // within the limit of kMaxCloseRounds.
    FechaProcesso(nome);
  }
}

bool TWindowsFunctions_ZYN::Is64BitProcess(uint32_t pid) {
  auto in = openForHeaders("/proc/" + std::to_string(pid) + "/exe");
  // When the open failed without setting errno, ESRCH is raised instead of 0.
  if (!in) raiseOSError(errno != 0 ? errno : ESRCH);
  const auto head = readHead(*in, 0, 64);
  // Five bytes reach the class byte at offset 4; the machine field is not checked here, so any
  // 64-bit ELF counts.
  if (head.size() < 5) raiseOSError(EIO);
  return head.substr(0, 4) ==
             "\x7F"
             "ELF" &&
         head[4] == 2;
}

bool TWindowsFunctions_ZYN::Is64BitsExe(const fs::path& file) {
  auto in = openForHeaders(file);
  if (!in) return false;
  return isElf64(readHead(*in, 0, 64), true);
}

bool TWindowsFunctions_ZYN::Is64BitFile(const fs::path& file) {
  auto in = openForHeaders(file);
  if (!in)
    throw EInOutError("Cannot open file \"" + file.string() + "\". " + std::system_category().message(errno));
  const auto head = readHead(*in, 0, 64);
  if (isElf64(head, false)) return true;
  // 23117 is 0x5A4D, "MZ" read little-endian; 64 bytes are needed because the PE header offset
  // sits at 60.
  if (head.size() < 64 || le16(head, 0) != 23117) return false;  // "MZ"
  // If the offset at 60 is 0x80, the read starts at 128 and the machine field sits at 132, after
  // the four signature bytes.
  const auto headers = readHead(*in, le32(head, 60), 248);
  return headers.size() >= 6 && le16(headers, 4) == kMachineX86_64Pe;
}

std::string TWindowsFunctions_ZYN::getPCname() {
  char name[256] = {};
  // Passing one less than the zero-filled buffer keeps a terminating NUL even when the name is cut
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string_view host(name);
  // "host.lan" gives "host"; a name without a dot comes back whole, since find returns npos.
  return std::string(host.substr(0, host.find('.')));
}

std::string TWindowsFunctions_ZYN::getWinUser() {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  // An error or a uid with no entry gives "".
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_name;
}

std::string TWindowsFunctions_ZYN::getIP() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string address, loopback;
  // The loop stops at the first non-loopback address; the first loopback one is kept in case no
  // other exists.
  for (const ifaddrs* it = list; it != nullptr && address.empty(); it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if (!(it->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) continue;
    if (it->ifa_flags & IFF_LOOPBACK) {
      if (loopback.empty()) loopback = text;
    } else {
      address = text;
    }
  }
  ::freeifaddrs(list);
  return address.empty() ? loopback : address;
}

int64_t TWindowsFunctions_ZYN::getFileSize(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  // A missing path or a status error gives -1, a directory 0.
  if (ec || !fs::exists(status)) return -1;
  if (fs::is_directory(status)) return 0;
  const auto size = fs::file_size(file, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

std::vector<std::string> TWindowsFunctions_ZYN::getDrivesLogicos() { return {}; }

std::string TWindowsFunctions_ZYN::getExplorer_EXE() { return {}; }

bool TWindowsFunctions_ZYN::fAbreExplorerPasta(const fs::path&, bool, bool) { return false; }

bool TWindowsFunctions_ZYN::fAbreExplorerSelecionando(const fs::path&, bool) { return false; }

uint32_t TWindowsFunctions_ZYN::MudarRecuperacaoServicoParaNone(std::string_view) {
  return kErrorNotSupported;
}

std::string getPCname() { return TWindowsFunctions_ZYN::getPCname(); }

std::string fGetComputerNetName() { return TWindowsFunctions_ZYN::getPCname(); }

std::string fGetUserName() { return TWindowsFunctions_ZYN::getWinUser(); }

}  // namespace zyn::platform
