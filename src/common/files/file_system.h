#pragma once
// File and folder operations of the maintenance and configuration code,
// including copies, moves, renames and deletions that keep retrying once a
// minute until a deadline while another program holds the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/datetime.h"

namespace zyn {

// Receives one progress or log text.
using TOnLogProc = std::function<void(const std::string&)>;

// Attribute filter of findFirstArquivo, with the Windows programs' values.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;  // on Linux: a name starting with "."
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faNormal = 0x80;
inline constexpr int faAnyFile = 0x1FF;

// One rename that never replaces an existing target, as a Windows rename
// does; 0, or the errno that refused it (EEXIST when the target exists).
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the file exists; one that cannot be looked at counts as absent.
bool existsQuietly(const std::filesystem::path& file);
// Removes the file if it can; a missing or held file is left as it is.
void removeQuietly(const std::filesystem::path& file);

// The regular file of `pasta` whose name equals `nome` ignoring letter case
// (files the Windows programs ship keep no one spelling); the file of
// exactly that name wins when several are there. None when absent.
std::optional<std::filesystem::path> arquivoIgnorandoCaixa(const std::filesystem::path& pasta,
                                                           std::string_view nome);
// The file `caminho` names, found as arquivoIgnorandoCaixa finds it in its
// folder; `caminho` itself when none is there.
std::filesystem::path caminhoIgnorandoCaixa(const std::filesystem::path& caminho);

class TFileSystemUtils_ZYN {
 public:
  // Deletes the files of the folder matching the mask (a deletion that fails
  // is ignored); with `prRecursive` empties and removes every subfolder the
  // same way; then removes the folder, raising EInOutError when it is not
  // empty. A missing folder is left alone. Symbolic links are deleted, never
  // followed.
  static void DeleteAllDir(const std::filesystem::path& prPath, std::string_view prMask, bool prRecursive);
  // Deletes the matching files last written before `prOlderThan`; with
  // `prRecursive` does the same in the subfolders, removing a subfolder that
  // is left empty. The folder itself stays.
  static void DeleteAllDirOlderThan(const std::filesystem::path& prPath, LocalDateTime prOlderThan,
                                    std::string_view prMask, bool prRecursive);

  // The name of the first entry (in name order) that the mask of the last
  // path component matches; folders only when the filter has faDirectory,
  // hidden names only with faHidden. Empty when none.
  static std::string findFirstArquivo(const std::filesystem::path& prCaminhoEMascara, int prAttr = faAnyFile);
  // The Windows programs' file masks: "*" any run, "?" one character, "*.*"
  // everything. Letter case counts, as Linux names do.
  static bool matchesMask(std::string_view name, std::string_view mask);

  // The file's size; raises EFOpenError when a file of size 0 in its entry
  // cannot be opened for reading.
  static int64_t fRetornaTamanhoArquivo(const std::filesystem::path& prCaminhoArquivo);
  static std::filesystem::path getCurrentDirectory();
  // Whether a new file can be created in the folder (made and deleted at once).
  static bool PossuiDireitosEscrita(const std::filesystem::path& prDiretorio);
  // "0 bytes" for -1, "1023bytes", "1,50KB", "2,00MB", "1,00GB".
  static std::string RetornaTamanhoFormatado(int64_t prTamanhoArquivoOuUnidade);

  // The retrying operations: before each attempt they answer false when the
  // clock has reached the deadline; a refusal is reported to `prLogProc` and
  // waited out for 60 seconds, an exception is reported and waited out for 1
  // second. The deadline is only checked between attempts.
  //
  // Copies into a temporary file beside the target, renamed into place, so a
  // reader never sees half a copy; mode and last-write time go with it.
  static bool waitForCopyFile(const std::filesystem::path& prArquivoAntigo,
                              const std::filesystem::path& prArquivoNovo, bool prFailIfExists,
                              LocalDateTime prDateTimeTimeout, const TOnLogProc& prLogProc,
                              const Clock& clock, Sleeper& sleeper);
  // True at once when the file is missing.
  static bool waitForDeleteFile(const std::filesystem::path& prArquivo, LocalDateTime prDateTimeTimeout,
                                const TOnLogProc& prLogProc, const Clock& clock, Sleeper& sleeper);
  // Moves without replacing an existing target; across file systems by copy
  // and delete, reporting "Movendo... n%" to `progress` at each whole
  // percentage. False at once when the target is the source itself.
  static bool waitForMoveFile(const std::filesystem::path& prArquivoAntigo,
                              const std::filesystem::path& prArquivoNovo, LocalDateTime prDateTimeTimeout,
                              const TOnLogProc& prLogProc, const Clock& clock, Sleeper& sleeper,
                              const TOnLogProc& progress = {});
  // Renames within one file system, never replacing an existing target.
  static bool waitForRenameFile(const std::filesystem::path& prArquivoAntigo,
                                const std::filesystem::path& prArquivoNovo, LocalDateTime prDateTimeTimeout,
                                const TOnLogProc& prLogProc, const Clock& clock, Sleeper& sleeper);
};

}  // namespace zyn
