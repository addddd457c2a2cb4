#pragma once
// A folder that other machines write (the modules share): it is opened once
// by its path, a link there followed, since an installation may place it
// anywhere; everything below it is reached from its descriptor and never
// through a link. A subfolder or a file read that is a link is refused with
// an error naming it; a file written is made new under a temporary name and
// renamed over its name within the folder, so a link at that name is
// replaced and its target left alone; a file removed goes only while its
// name still holds the file that was looked at.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "common/core/unique_fd.h"

namespace zyn {

// "Link simbólico recusado: <path> (...)".
ZYN_DECLARE_EXCEPTION(ELinkRecusado, EInOutError);

class PastaSemLinks {
 public:
  // One file as a device and inode pair.
  struct Identidade {
    dev_t dispositivo = 0;
    ino_t inode = 0;
    bool operator==(const Identidade&) const = default;
  };
  enum class Tipo { kArquivo, kPasta, kLink, kOutro };
  struct Entrada {
    std::string nome;
    Tipo tipo = Tipo::kOutro;
    Identidade identidade;
  };
  // A regular file opened for reading, with the identity fstat gave it.
  struct Arquivo {
    UniqueFd descritor;
    Identidade identidade;
    std::filesystem::path caminho;  // for messages
  };

  // The folder at `caminho` (an empty path is the current folder); a link
  // at `caminho` itself is followed. EInOutError when it is no folder.
  static PastaSemLinks abre(const std::filesystem::path& caminho);

  // The folder below this one by the relative path, each step opened
  // without following a link ("." and ".." refused); with `criar` missing
  // steps are made. ELinkRecusado for a link, EInOutError otherwise.
  PastaSemLinks subpasta(const std::filesystem::path& relativo, bool criar = false) const;
  // The same, none when a step is absent.
  std::optional<PastaSemLinks> subpastaSeExiste(const std::filesystem::path& relativo) const;

  // The entries of the folder (not "." and ".."), each typed as its name
  // holds it, a link as a link.
  std::vector<Entrada> lista() const;

  // The regular file of that name opened for reading (never blocking on a
  // FIFO). None when the name is absent; ELinkRecusado for a link,
  // EInOutError for anything else that is not a regular file.
  std::optional<Arquivo> abreArquivo(std::string_view nome) const;
  // Its bytes, at most `limite` (EArquivoGrandeDemais past it); none when
  // the name is absent.
  std::optional<std::string> le(std::string_view nome, size_t limite) const;
  // The same for a file whose readers take an oversize one as absent: past
  // the bound it is removed, only while its name still holds the file
  // measured, and EArquivoGrandeDemais says so. Left in place it would be
  // refused again at every later read.
  std::optional<std::string> leOuRemove(std::string_view nome, size_t limite) const;

  // Makes `bytes` the whole content of the file of that name: written to a
  // new file beside it, flushed to disk, renamed over the name. A regular
  // file that is replaced keeps its mode.
  void grava(std::string_view nome, std::string_view bytes) const;
  // A new file of that name, open for reading and writing, made only when
  // the name is free: none when it is taken (by anything, a link too);
  // EInOutError for other failures.
  std::optional<UniqueFd> criaNovo(std::string_view nome) const;
  // Renames within the folder, over whatever holds `para` (a link goes as a
  // link); only while `de` still holds the file of `identidade`.
  void renomeia(std::string_view de, const Identidade& identidade, std::string_view para) const;

  // Removes the name only while it holds the file of `identidade`; false
  // when it was left.
  bool remove(std::string_view nome, const Identidade& identidade) const;
  // Removes what the name holds unless it is a folder: a link goes as a
  // link. False when nothing went.
  bool removeEntrada(std::string_view nome) const;

  int descritor() const { return pasta_.get(); }
  const std::filesystem::path& caminho() const { return caminho_; }
  Identidade identidade() const;
  // The identity of the file open at the descriptor.
  static Identidade identidadeDe(int descritor, const std::filesystem::path& caminho);

  // Called with the path of a name just before this class opens, makes,
  // writes or removes it by that name: where a test changes the folder in
  // between. None outside tests.
  using Gancho = std::function<void(const std::filesystem::path&)>;
  static void defineGancho(Gancho gancho);

 private:
  PastaSemLinks(UniqueFd pasta, std::filesystem::path caminho);
  void avisa(std::string_view nome) const;
  PastaSemLinks caminha(const std::filesystem::path& relativo, bool criar, bool* ausente) const;

  UniqueFd pasta_;
  std::filesystem::path caminho_;
};

// Writes all the bytes to the descriptor; EInOutError naming `arquivo`.
void escreveTudo(int descritor, std::string_view bytes, const std::filesystem::path& arquivo);

}  // namespace zyn
