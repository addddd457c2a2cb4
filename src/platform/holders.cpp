#include "platform/holders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process.h"

namespace zyn::platform {
namespace fs = std::filesystem;

namespace {

template <typename T>
bool parseNumber(std::string_view text, T& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(std::move(w));
  return out;
}

// Inodes of the sockets listening on the port, from one of /proc/net/tcp and
// tcp6 ("local_address" is ADDR:PORT in hexadecimal, state 0A is LISTEN).
void listeningInodes(const char* table, uint16_t port, std::set<unsigned long>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto w = words(line);
    if (w.size() < 10 || w[3] != "0A") continue;
    const size_t colon = w[1].rfind(':');
    unsigned localPort = 0;
    unsigned long inode = 0;
    if (colon == std::string::npos || !parseNumber(std::string_view(w[1]).substr(colon + 1), localPort, 16) ||
        localPort != port || !parseNumber(w[9], inode))
      continue;
    inodes.insert(inode);
  }
}

std::optional<int> processWithSocket(const std::set<unsigned long>& inodes) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    int pid = 0;
    if (!parseNumber(entry.path().filename().string(), pid)) continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd.path(), linkError).string();
      unsigned long inode = 0;
      if (linkError || !target.starts_with("socket:[") || !target.ends_with("]") ||
          !parseNumber(std::string_view(target).substr(8, target.size() - 9), inode))
        continue;
      if (inodes.contains(inode)) return pid;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> lockHolderPid(const fs::path& lockFile) {
  struct stat info {};
  if (::stat(lockFile.c_str(), &info) != 0) return std::nullopt;
  // Lines "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiters carry
  // "->" after the number. A stacked file system may report its own device
  // for the file, so a line naming the inode on another device still counts
  // when no line names the exact device.
  std::ifstream in("/proc/locks");
  std::optional<int> sameInode;
  for (std::string line; std::getline(in, line);) {
    const auto w = words(line);
    if (w.size() < 6 || w[1] != "FLOCK") continue;
    int pid = 0;
    if (!parseNumber(w[4], pid) || pid <= 0) continue;
    const std::string& id = w[5];
    const size_t first = id.find(':');
    const size_t second = id.find(':', first + 1);
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (first == std::string::npos || second == std::string::npos ||
        !parseNumber(std::string_view(id).substr(0, first), major, 16) ||
        !parseNumber(std::string_view(id).substr(first + 1, second - first - 1), minor, 16) ||
        !parseNumber(std::string_view(id).substr(second + 1), inode) || inode != info.st_ino)
      continue;
    if (major == ::major(info.st_dev) && minor == ::minor(info.st_dev)) return pid;
    if (!sameInode) sameInode = pid;
  }
  return sameInode;
}

PortHolder tcpPortHolder(uint16_t port) {
  std::set<unsigned long> inodes;
  listeningInodes("/proc/net/tcp", port, inodes);
  listeningInodes("/proc/net/tcp6", port, inodes);
  PortHolder holder;
  holder.listening = !inodes.empty();
  // A socket owned by the kernel or by a process this user cannot see has
  // inode 0 or no visible descriptor.
  inodes.erase(0);
  if (!inodes.empty()) holder.pid = processWithSocket(inodes);
  return holder;
}

std::string describeProcess(int pid) {
  std::string text = "processo " + std::to_string(pid);
  if (const auto info = readProcessInfo(pid); info && !info->name.empty()) text += " (" + info->name + ")";
  return text;
}

std::string describeTcpPort(uint16_t port) {
  const std::string name = "porta " + std::to_string(port) + "/tcp";
  const PortHolder holder = tcpPortHolder(port);
  if (!holder.listening) return name + " livre";
  if (!holder.pid) return name + " em uso (processo não identificado)";
  return name + " em uso pelo " + describeProcess(*holder.pid);
}

}  // namespace zyn::platform
