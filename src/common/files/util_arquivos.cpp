/*
 * Lists files and folders by path and wildcard mask, in the order the Windows programs produced.
 * lerPasta reads one folder through std::filesystem, skips names that begin with a dot, types each
 * entry and sorts the entries case-insensitively, with bytes breaking ties. percorrer walks one
 * mask, or several separated by ';', descending into real subfolders before each folder's own
 * matches, and can stop at a maximum. The two fListaArq forms turn its matches into plain strings,
 * or into text and path pairs, and sort them again. The remaining helpers list files or
 * subfolders, test whether a folder accepts new files, and format a file system id.
 */
#include "common/files/util_arquivos.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "common/text/util_geral.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

enum class Tipo : uint8_t { arquivo, pasta, ligacaoPasta, outro };

struct Entrada {
  std::string nome;
  Tipo tipo;
};

// Letter case aside first, so the order is the one the Windows programs saw;
// the bytes break ties between names Linux tells apart.
bool antesNaLista(const std::string& a, const std::string& b) {
  // For example, with "a" and "B" the byte order puts "B" first (66 < 97), but the uppercased
  // forms "A" < "B" put "a" first. "A" and "a" compare equal here, so the bytes decide and "A"
  // comes first.
  const std::string ua = upperLatin(a), ub = upperLatin(b);
  if (ua != ub) return ua < ub;
  return a < b;
}

Tipo tipoDe(const fs::directory_entry& entry) {
  std::error_code ec;
  // symlink_status describes the entry itself. Any error types it as outro, which every caller
  // skips.
  const fs::file_status own = entry.symlink_status(ec);
  if (ec) return Tipo::outro;
  if (fs::is_symlink(own)) {
    const fs::file_status target = entry.status(ec);
    if (ec) return Tipo::outro;
    if (fs::is_regular_file(target)) return Tipo::arquivo;
    // A link to a folder is kept apart from a real folder: it can match as a folder, but no walk
    // descends into it, so a link cycle cannot loop.
    return fs::is_directory(target) ? Tipo::ligacaoPasta : Tipo::outro;
  }
  if (fs::is_regular_file(own)) return Tipo::arquivo;
  return fs::is_directory(own) ? Tipo::pasta : Tipo::outro;
}

// The visible entries of a folder in search order; none when the folder is
// missing or cannot be read, as a search that finds nothing. A read that
// breaks off keeps what it had.
std::vector<Entrada> lerPasta(const std::string& pasta) {
  std::vector<Entrada> entradas;
  std::error_code ec;
  fs::directory_iterator it(pasta, ec);
  if (ec) return entradas;
  // increment(ec) reports failure through ec instead of throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string nome = it->path().filename().string();
    if (nome.starts_with('.')) continue;
    entradas.push_back({std::move(nome), tipoDe(*it)});
  }
  if (ec) entradas.clear();
  std::sort(entradas.begin(), entradas.end(),
            [](const Entrada& a, const Entrada& b) { return antesNaLista(a.nome, b.nome); });
  return entradas;
}

// One match of a walk: the folder as written (ending "/"), the name, and the
// folders between the chosen folder and this one ("" in the chosen folder).
struct Achado {
  std::string pasta;
  std::string nome;
  std::string relativa;
};

// The folder part of a path and mask, ending "/", and the mask; an empty
// folder when the text has none.
std::pair<std::string, std::string> separarPastaMascara(std::string_view texto) {
  const size_t barra = texto.rfind('/');
  if (barra == std::string_view::npos) return {std::string(), std::string(texto)};
  return {std::string(texto.substr(0, barra + 1)), std::string(texto.substr(barra + 1))};
}

void listarMascara(const std::string& pasta, const std::string& relativa, std::string_view mascara,
                   int atributos, bool subDiretorios, int maximo, std::vector<Achado>& lista) {
  // A maximo below 1 means no limit.
  const auto cheia = [&] { return maximo >= 1 && static_cast<int>(lista.size()) >= maximo; };
  const std::vector<Entrada> entradas = lerPasta(pasta);
  // Each real subfolder is walked fully before this folder's own entries, and `relativa` grows one
  // name per level, for example "a/" then "a/b/".
  if (subDiretorios) {
    for (const Entrada& entrada : entradas) {
      if (entrada.tipo != Tipo::pasta) continue;
      std::vector<Achado> daSubpasta;
      listarMascara(pasta + entrada.nome + "/", relativa + entrada.nome + "/", mascara, atributos, true,
                    maximo, daSubpasta);
      lista.insert(lista.end(), std::make_move_iterator(daSubpasta.begin()),
                   std::make_move_iterator(daSubpasta.end()));
      if (cheia()) return;
    }
  }
  for (const Entrada& entrada : entradas) {
    if (!TFileSystemUtils_ZYN::matchesMask(entrada.nome, mascara)) continue;
    const bool ehPasta = entrada.tipo == Tipo::pasta || entrada.tipo == Tipo::ligacaoPasta;
    // Folders and folder links pass only when the faDirectory bit is set. Entries typed outro
    // never pass.
    if (entrada.tipo == Tipo::outro || (ehPasta && (atributos & faDirectory) == 0)) continue;
    lista.push_back({pasta, entrada.nome, relativa});
    if (cheia()) return;
  }
}

// The walk behind both forms of fListaArq, before sorting.
std::vector<Achado> percorrer(std::string_view prPathEMascara, int prAtributos, bool prSubDiretorios,
                              int prMaximo) {
  std::vector<Achado> lista;
  const size_t pontoEVirgula = prPathEMascara.find(';');
  if (pontoEVirgula == std::string_view::npos) {
    const auto [pasta, mascara] = separarPastaMascara(prPathEMascara);
    // A text without '/' has an empty folder part, so it lists nothing. For example, "*.txt" alone
    // finds nothing.
    if (!pasta.empty()) listarMascara(pasta, "", mascara, prAtributos, prSubDiretorios, prMaximo, lista);
    return lista;
  }
  const size_t barra = prPathEMascara.substr(0, pontoEVirgula).rfind('/');
  if (barra == std::string_view::npos) return lista;
  const std::string pasta(prPathEMascara.substr(0, barra + 1));
  for (const std::string& mascara : fExplode(prPathEMascara.substr(barra + 1), ";", "")) {
    // Empty pieces, from ";;" or a trailing ';', are skipped.
    if (mascara.empty()) continue;
    std::vector<Achado> daMascara;
    listarMascara(pasta, "", mascara, prAtributos, prSubDiretorios, 0, daMascara);
    lista.insert(lista.end(), std::make_move_iterator(daMascara.begin()),
                 std::make_move_iterator(daMascara.end()));
    if (prMaximo >= 1 && static_cast<int>(lista.size()) >= prMaximo) break;
  }
  return lista;
}

void arquivosDaPasta(const std::string& pasta, std::string_view mascara, std::vector<std::string>& lista) {
  for (const Entrada& entrada : lerPasta(pasta)) {
    if (entrada.tipo == Tipo::arquivo && TFileSystemUtils_ZYN::matchesMask(entrada.nome, mascara))
      lista.push_back(pasta + entrada.nome);
  }
}

void subDiretorios(const std::string& pasta, std::vector<std::string>& lista) {
  for (const Entrada& entrada : lerPasta(pasta)) {
    if (entrada.tipo != Tipo::pasta) continue;
    lista.push_back(pasta + entrada.nome);
    subDiretorios(pasta + entrada.nome + "/", lista);
  }
}

}  // namespace

std::vector<std::string> fListaArq(std::string_view prPathEMascara, int prAtributos, bool prIncluiPasta,
                                   bool prSubDiretorios, int prMaximo) {
  std::vector<std::string> lista;
  // The limit cuts the walk before this sort, so the names kept are the first ones found in walk
  // order, not the first in sorted order.
  for (Achado& achado : percorrer(prPathEMascara, prAtributos, prSubDiretorios, prMaximo))
    lista.push_back(prIncluiPasta ? achado.pasta + achado.nome : std::move(achado.nome));
  std::sort(lista.begin(), lista.end(), antesNaLista);
  return lista;
}

std::vector<TArquivoListado> fListaArq(std::string_view prPathEMascara, int prAtributos, bool prIncluiPasta,
                                       bool prSubDiretorios, TLegendaSubpastas legenda) {
  std::vector<TArquivoListado> lista;
  for (const Achado& achado : percorrer(prPathEMascara, prAtributos, prSubDiretorios, 0)) {
    std::string caminho = achado.pasta + achado.nome;
    std::string texto;
    // Matches in the chosen folder show the full path or the bare name, as prIncluiPasta says.
    // Deeper matches show "sub/x.txt" under relativaPastaEscolhida and the full path otherwise,
    // whatever prIncluiPasta says.
    if (achado.relativa.empty())
      texto = prIncluiPasta ? caminho : achado.nome;
    else if (legenda == TLegendaSubpastas::relativaPastaEscolhida)
      texto = achado.relativa + achado.nome;
    else
      texto = caminho;
    lista.push_back({std::move(texto), fs::path(std::move(caminho))});
  }
  std::sort(lista.begin(), lista.end(), [](const TArquivoListado& a, const TArquivoListado& b) {
    return antesNaLista(a.texto, b.texto);
  });
  return lista;
}

std::vector<std::string> fListaArquivos(std::string_view prArquivoMascaraOuPasta, bool prSubDiretorios) {
  std::vector<std::string> lista;
  const std::string texto(prArquivoMascaraOuPasta);
  std::error_code ec;
  // Any '*' or '?' makes the text a path and mask, even when a folder of that name exists.
  const bool temMascara = texto.find_first_of("*?") != std::string::npos;
  if (temMascara || fs::is_directory(texto, ec)) {
    // The mask is searched as written: appending "*.*" to it, as the Windows
    // programs did, would let *.txt match a.txt.bak as well.
    std::string pasta, mascara;
    if (temMascara)
      std::tie(pasta, mascara) = separarPastaMascara(texto);
    else
      std::tie(pasta, mascara) = std::pair(fDirBarra(texto), std::string("*.*"));
    // A mask with no folder part lists nothing.
    if (pasta.empty()) return lista;
    if (prSubDiretorios) {
      // Files of the subfolders, found depth-first, come before the folder's own files, and the
      // result is not sorted again.
      for (const std::string& subpasta : fSubDiretorios(pasta))
        arquivosDaPasta(subpasta + "/", mascara, lista);
    }
    arquivosDaPasta(pasta, mascara, lista);
    return lista;
  }
  // When the text is neither a mask nor a folder, only a regular file (a link to one counts) is
  // listed.
  if (fs::is_regular_file(texto, ec)) lista.push_back(texto);
  return lista;
}

std::vector<std::string> fSubDiretorios(std::string_view prPasta) {
  std::vector<std::string> lista;
  // Paths come back without a trailing slash, each folder before its own subfolders, and links to
  // folders are never entered.
  if (!prPasta.empty()) subDiretorios(fDirBarra(prPasta), lista);
  return lista;
}

bool IsDirectoryWriteable(const fs::path& prPasta) {
  if (prPasta.empty()) return false;
  // O_TMPFILE needs write and search rights on the folder, so its success shows that a file can be
  // made there.
  const int fd = ::open(prPasta.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);  // an unnamed file: gone with its last descriptor
    return true;
  }
  // File systems without unnamed files: a unique name, deleted at once.
  if (errno == EOPNOTSUPP || errno == EISDIR) return TFileSystemUtils_ZYN::PossuiDireitosEscrita(prPasta);
  // Any other failure, such as EACCES or ENOENT, answers false.
  return false;
}

std::string getVersaoExecutavel([[maybe_unused]] const fs::path& prArquivo) { return {}; }

std::string fNumeroHD(const fs::path& prPasta) {
  struct statvfs info {};
  // A failed statvfs gives id 0 and so "0000000000". The low 32 bits are printed as ten
  // zero-padded decimal digits; 4294967295 is the largest, so the 16-byte buffer is enough. For
  // example, 0x1234 gives "0000004660".
  const unsigned long id = ::statvfs(prPasta.c_str(), &info) == 0 ? info.f_fsid : 0;
  char texto[16];
  std::snprintf(texto, sizeof texto, "%010lu", id & 0xFFFFFFFFul);
  return texto;
}

}  // namespace zyn
