/*
 * Answers questions about disks for a path: a file's size, free space, and which kind of drive
 * holds it. The drive comes from mountinfo-format text read from mountInfo_: each line becomes a
 * Montagem with device number, mount point, type and source. The longest mount point containing
 * the path is chosen. It is then classified by filesystem type, or, for a /dev device, by the
 * sysfs "removable" flag found under sysDevBlock_.
 */
#include "platform/disk_facts.h"

#include <fstream>
#include <sstream>

#include "platform/program_start.h"

namespace zyn::platform {

namespace fs = std::filesystem;

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as "\ooo".
std::string decodificaOctal(std::string_view campo) {
  std::string texto;
  for (size_t i = 0; i < campo.size(); ++i) {
    // Needs three characters after the backslash; a backslash not followed by three octal digits
    // is kept as it is. Example: "\040" gives 0*64+4*8+0 = 32, a blank. A first digit of at most 3
    // keeps the value within 255.
    if (campo[i] == '\\' && i + 3 < campo.size()) {
      const std::string_view o = campo.substr(i + 1, 3);
      if (o[0] >= '0' && o[0] <= '3' && o[1] >= '0' && o[1] <= '7' && o[2] >= '0' && o[2] <= '7') {
        texto.push_back(static_cast<char>((o[0] - '0') * 64 + (o[1] - '0') * 8 + (o[2] - '0')));
        i += 3;
        continue;
      }
    }
    texto.push_back(campo[i]);
  }
  return texto;
}

bool dentroDe(const std::string& caminho, const std::string& ponto) {
  if (ponto == "/") return caminho.starts_with('/');
  // The '/' check stops "/mnt/a" from holding "/mnt/ab"; "/" holds every absolute path.
  return caminho == ponto || (caminho.starts_with(ponto) && caminho[ponto.size()] == '/');
}

bool removivel(const fs::path& dispositivo) {
  std::ifstream in(dispositivo / "removable");
  char c = 0;
  // A missing or unreadable "removable" file counts as not removable.
  return in >> c && c == '1';
}

}  // namespace

std::vector<Montagem> lerMountInfo(std::string_view texto) {
  std::vector<Montagem> montagens;
  std::istringstream linhas{std::string(texto)};
  for (std::string linha; std::getline(linhas, linha);) {
    std::istringstream campos(linha);
    std::vector<std::string> c;
    for (std::string campo; campos >> campo;) c.push_back(campo);
    // id parent major:minor root mountpoint options [optional...] - type source superoptions
    size_t separador = 6;
    while (separador < c.size() && c[separador] != "-") ++separador;
    if (c.size() < 5 || separador + 2 >= c.size()) continue;
    montagens.push_back({c[2], decodificaOctal(c[4]), c[separador + 1], decodificaOctal(c[separador + 2])});
  }
  return montagens;
}

TipoUnidade tipoDaMontagem(const Montagem& m, const fs::path& sysDevBlock) {
  // Network types are checked first, then optical, then RAM. Only then is a block device checked
  // for removability; anything left is Fixo.
  static constexpr std::string_view kRemotos[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p"};
  for (std::string_view t : kRemotos)
    if (m.tipo == t) return TipoUnidade::Remoto;
  if (m.tipo == "iso9660" || m.tipo == "udf") return TipoUnidade::CDROM;
  if (m.tipo == "tmpfs" || m.tipo == "ramfs") return TipoUnidade::RamDisk;
  if (m.origem.starts_with("/dev/") && !m.majorMinor.empty()) {
    // A partition's sysfs folder lies inside its disk's, which says whether
    // the medium is removable.
    std::error_code ec;
    // canonical resolves /sys/dev/block/<major:minor> to the device's folder, whose parent is the
    // whole disk for a partition.
    const fs::path dispositivo = fs::canonical(sysDevBlock / m.majorMinor, ec);
    if (!ec && (removivel(dispositivo) || removivel(dispositivo.parent_path())))
      return TipoUnidade::Removivel;
  }
  return TipoUnidade::Fixo;
}

std::optional<uint64_t> FatosDiscoLinux::tamanhoArquivo(const fs::path& arquivo) const {
  std::error_code ec;
  // Missing files, folders and other non-regular entries give no size.
  if (!fs::is_regular_file(arquivo, ec)) return std::nullopt;
  const auto tamanho = fs::file_size(arquivo, ec);
  if (ec) return std::nullopt;
  return tamanho;
}

int64_t FatosDiscoLinux::espacoLivre(const fs::path& caminho) const {
  return getEspacoLivreEmDisco(caminho.string());
}

Unidade FatosDiscoLinux::unidade(const fs::path& caminho) const {
  if (!caminho.is_absolute()) return {TipoUnidade::SemRaiz, {}};
  std::ifstream in(mountInfo_, std::ios::binary);
  std::stringstream texto;
  if (!(in && texto << in.rdbuf())) return {TipoUnidade::Desconhecido, {}};
  const auto montagens = lerMountInfo(texto.str());
  if (montagens.empty()) return {TipoUnidade::Desconhecido, {}};
  // lexically_normal folds "..", so "/mnt/x/../y" becomes "/mnt/y"; symlinks are not resolved.
  const std::string alvo = caminho.lexically_normal().string();
  // The longest mount point that holds the path; the later of two equal ones
  // (a mount over another) is the one in use.
  const Montagem* achada = nullptr;
  for (const auto& m : montagens)
    if (dentroDe(alvo, m.pontoMontagem) &&
        (!achada || m.pontoMontagem.size() >= achada->pontoMontagem.size()))
      achada = &m;
  if (!achada) return {TipoUnidade::Desconhecido, {}};
  return {tipoDaMontagem(*achada, sysDevBlock_), achada->pontoMontagem};
}

}  // namespace zyn::platform
