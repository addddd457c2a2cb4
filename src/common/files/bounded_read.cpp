/*
 * Reads a whole file under a byte bound. The path form opens the file read-only and hands the
 * descriptor to the descriptor form. That form rejects a regular file whose size already passes
 * the bound, then reads it in chunks of at most 64 KiB.
 */
#include "common/files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/core/unique_fd.h"

namespace zyn {

namespace {

[[noreturn]] void grandeDemais(const std::filesystem::path& arquivo, size_t limite) {
  throw EArquivoGrandeDemais("O arquivo " + arquivo.string() + " passa do limite de " +
                             std::to_string(limite) + " bytes.");
}

}  // namespace

std::optional<std::string> lerArquivoLimitado(const std::filesystem::path& arquivo, size_t limite) {
  UniqueFd fd(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
  // A file that cannot be opened answers nullopt; only stat and read failures raise.
  if (!fd.valid()) return std::nullopt;
  return lerArquivoLimitado(fd.get(), arquivo, limite);
}

std::string lerArquivoLimitado(int descritor, const std::filesystem::path& arquivo, size_t limite) {
  struct stat st {};
  if (::fstat(descritor, &st) != 0)
    throw EInOutError("Não foi possível ler o arquivo " + arquivo.string() + ": " + std::strerror(errno));
  // Pipes and other non-regular files have no usable size, so they are bounded only by the loop
  // below.
  if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > limite)
    grandeDemais(arquivo, limite);
  std::string bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    // One byte past the room left. With limite 10 and 10 bytes held, espaco is 1, so any further
    // byte raises instead of cutting the file short. The check below keeps bytes.size() at or
    // under limite, so this never wraps.
    const size_t espaco = limite - bytes.size() + 1;
    const ssize_t n = ::read(descritor, buffer, espaco < sizeof buffer ? espaco : sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw EInOutError("Não foi possível ler o arquivo " + arquivo.string() + ": " + std::strerror(errno));
    if (n == 0) return bytes;
    if (static_cast<size_t>(n) > limite - bytes.size()) grandeDemais(arquivo, limite);
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace zyn
