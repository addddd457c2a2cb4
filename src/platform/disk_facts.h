#pragma once
// What the server asks the system about a path's storage: a file's size, the
// free space of the file system holding a path, and what kind of file system
// that is. Windows answered with drive letters and drive types; here the
// "drive" of a path is the mount point of the file system holding it and its
// kind comes from the mount table.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zyn::platform {

// The drive types the clients know, in the system's order.
enum class TipoUnidade { Desconhecido, SemRaiz, Removivel, Fixo, Remoto, CDROM, RamDisk };

struct Unidade {
  TipoUnidade tipo = TipoUnidade::Desconhecido;
  std::string pontoMontagem;  // empty when no mount holds the path (a relative path, an unreadable table)
};

class FatosDisco {
 public:
  virtual ~FatosDisco() = default;
  // The size of a regular file; none when it cannot be read.
  virtual std::optional<uint64_t> tamanhoArquivo(const std::filesystem::path& arquivo) const = 0;
  // Free bytes for this user on the file system holding the path (its
  // nearest existing folder); -1 when unknown.
  virtual int64_t espacoLivre(const std::filesystem::path& caminho) const = 0;
  // The mount holding the path, found by the path's text: the path need not exist.
  virtual Unidade unidade(const std::filesystem::path& caminho) const = 0;
};

// One line of /proc/<pid>/mountinfo.
struct Montagem {
  std::string majorMinor;  // "8:17"
  std::string pontoMontagem;
  std::string tipo;    // the file system type ("ext4", "nfs4", "tmpfs")
  std::string origem;  // the mount source ("/dev/sdb1", "nas:/export")
};

// The lines that parse; octal escapes of the kernel ("\040") decoded.
std::vector<Montagem> lerMountInfo(std::string_view texto);

// The kind of a mount: network and FUSE-over-SSH file systems are remote,
// iso9660/udf CD-ROM, tmpfs/ramfs RAM disk, a block device that sysfs marks
// removable is removable, anything else fixed.
TipoUnidade tipoDaMontagem(const Montagem& montagem, const std::filesystem::path& sysDevBlock);

class FatosDiscoLinux final : public FatosDisco {
 public:
  explicit FatosDiscoLinux(std::filesystem::path mountInfo = "/proc/self/mountinfo",
                           std::filesystem::path sysDevBlock = "/sys/dev/block")
      : mountInfo_(std::move(mountInfo)), sysDevBlock_(std::move(sysDevBlock)) {}

  std::optional<uint64_t> tamanhoArquivo(const std::filesystem::path& arquivo) const override;
  int64_t espacoLivre(const std::filesystem::path& caminho) const override;
  Unidade unidade(const std::filesystem::path& caminho) const override;

 private:
  std::filesystem::path mountInfo_;
  std::filesystem::path sysDevBlock_;
};

}  // namespace zyn::platform
