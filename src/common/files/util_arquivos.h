#pragma once
// File and folder lists of the general helpers, and the small file queries
// that go with them. A "path and mask" is a folder, "/", and a mask of the
// Windows programs ("*" any run, "?" one character, "*.*" everything; see
// TFileSystemUtils_ZYN::matchesMask). Each folder is searched in name order
// (letter case aside, as the Windows programs' file system gives them), so a
// list cut at a maximum is the same on every run. Names that begin with "."
// are hidden files and are never listed or entered, and symbolic links to
// folders are never entered, so a link cannot make a walk loop.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_system.h"

namespace zyn {

// The entries that a path and mask names. A text holding ";" is a folder and
// masks separated by ";" ("/bk/*.fbk;*.zip"): each mask is listed on its own,
// without maximum, and the lists are joined, testing the maximum after each.
// Files are always listed, folders only when `prAtributos` has faDirectory;
// the entry is the bare name, or the folder as written with the name when
// `prIncluiPasta`. With `prSubDiretorios` the matches of each subfolder come
// first, the maximum tested after each subfolder. The list stops once it holds
// `prMaximo` entries (below 1: no maximum) and is sorted at the end, so it may
// exceed the maximum by the entries of the last subfolder or mask added whole.
// A mask without a folder, or in a folder that does not exist, lists nothing.
std::vector<std::string> fListaArq(std::string_view prPathEMascara, int prAtributos, bool prIncluiPasta,
                                   bool prSubDiretorios, int prMaximo = 0);

// An entry of the second form of fListaArq: its caption and its full path.
struct TArquivoListado {
  std::string texto;
  std::filesystem::path caminho;
};

// How the second form of fListaArq captions the entries of subfolders.
enum class TLegendaSubpastas : uint8_t {
  caminhoCompleto,        // the full path
  relativaPastaEscolhida  // the path below the chosen folder ("sub/a.txt")
};

// The same walk without maximum; every entry carries its full path. Entries
// of the chosen folder are captioned with the full path when `prIncluiPasta`,
// else with the bare name; entries of subfolders as `legenda` says. Sorted by
// caption.
std::vector<TArquivoListado> fListaArq(std::string_view prPathEMascara, int prAtributos, bool prIncluiPasta,
                                       bool prSubDiretorios, TLegendaSubpastas legenda);

// The full names of the files (never folders) that a folder, a path and mask
// or a file names. A folder lists all its files; a path and mask the files
// its mask matches, exactly as written. With `prSubDiretorios` the folders of
// fSubDiretorios are searched first, then the folder itself. An existing file
// gives itself; anything else nothing.
std::vector<std::string> fListaArquivos(std::string_view prArquivoMascaraOuPasta, bool prSubDiretorios);

// Every folder below the folder, as full paths, depth first: a folder, then
// the folders below it, siblings in name order.
std::vector<std::string> fSubDiretorios(std::string_view prPasta);

// Whether a new file can be created in the folder: an unnamed temporary file
// where the file system has them, else a uniquely named one deleted at once.
bool IsDirectoryWriteable(const std::filesystem::path& prPasta);

// The file version of a program or package from its version resource, four
// numbers joined by ".". Programs built for Linux carry no version resource,
// so the answer is the empty text, as for a missing file.
std::string getVersaoExecutavel(const std::filesystem::path& prArquivo);

// The serial number of the volume that holds the folder, as 10 decimal
// digits zero-padded: the low 32 bits of the file system's id (the Windows
// programs read the drive's volume serial, 32 bits too). "0000000000" when
// the folder cannot be read.
std::string fNumeroHD(const std::filesystem::path& prPasta);

}  // namespace zyn
