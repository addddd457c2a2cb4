#pragma once
// A file stream whose data is on disk when it closes, and the string-list and
// registry-value helpers that save through it or read files other programs
// still write.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"

namespace zyn {

// The run-time library's stream errors, raised with its messages
// ("Cannot create file "x". reason").
ZYN_DECLARE_EXCEPTION(EStreamError, Exception);
ZYN_DECLARE_EXCEPTION(EFCreateError, EStreamError);
ZYN_DECLARE_EXCEPTION(EFOpenError, EStreamError);
ZYN_DECLARE_EXCEPTION(EReadError, EStreamError);
ZYN_DECLARE_EXCEPTION(EWriteError, EStreamError);

// File modes of the Windows programs' streams.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmExclusive = 0x0004;  // with fmCreate: fail when the file exists
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;

// A file stream that flushes the file to disk (fsync) before it closes.
// Linux has no share modes: the share bits are checked for a valid value and
// otherwise have no effect, so exclusion between processes needs a FileLock.
class TFileStreamSemCache {
 public:
  // Without fmCreate opens the file with the access of the low bits (EFOpenError
  // on failure). With fmCreate creates it for reading and writing, replacing an
  // existing file, or failing when it exists if fmExclusive is set (EFCreateError
  // on failure, and for a share value beyond fmShareDenyNone). `Rights` is
  // not used.
  TFileStreamSemCache(const std::filesystem::path& AFileName, uint16_t Mode, uint32_t Rights = 0);
  ~TFileStreamSemCache();
  TFileStreamSemCache(const TFileStreamSemCache&) = delete;
  TFileStreamSemCache& operator=(const TFileStreamSemCache&) = delete;

  // Up to `count` bytes at the position; 0 at the end.
  size_t read(char* buffer, size_t count);
  // All bytes at the position, or EWriteError.
  void write(std::string_view bytes);
  // SEEK_SET, SEEK_CUR or SEEK_END; answers the new position.
  int64_t seek(int64_t offset, int origin);
  int64_t size() const;
  void setSize(int64_t size);
  const std::filesystem::path& fileName() const { return fileName_; }

 private:
  std::filesystem::path fileName_;
  int fd_ = -1;
};

// Encodings of text files shared with the Windows programs. UTF-8 files are
// written with the byte-order mark, as those programs write them, and read
// with or without one.
enum class TextEncoding { kAnsi, kUtf8 };

// String lists are vectors of UTF-8 lines.
class TStringListHelper {
 public:
  enum class Duplicates { kIgnore, kAccept, kError };

  // Removes every line whose name (the text before the first "=", the whole
  // line's name being empty when it has none) equals the name of an earlier
  // line, exactly; the first stays and the order is kept.
  static void eliminaDuplicados(std::vector<std::string>& list);
  // Adds the text unless the rule is to ignore duplicates and the list
  // already holds it (compared as the list compares: without regard to the
  // case of Latin letters unless `caseSensitive`).
  static void add_Dup_Ignore_Nao_Sorted(std::vector<std::string>& list, std::string_view text,
                                        Duplicates rule = Duplicates::kIgnore, bool caseSensitive = false);
  // Replaces the list with the file's lines (CR, LF or CR LF end a line),
  // reading while other programs may keep writing the file. EFOpenError when
  // the file cannot be opened.
  static void loadFromFile_Compartilhado(std::vector<std::string>& list,
                                         const std::filesystem::path& FileName, TextEncoding Encoding);
  // The same for a file of a folder others write (the modules share), read
  // as PastaSemLinks::leOuRemove reads it: a link at its name refused, at
  // most `limite` bytes, a larger file removed and EArquivoGrandeDemais
  // raised. EFOpenError when it is absent.
  static void loadFromFile_Limitado(std::vector<std::string>& list, const std::filesystem::path& FileName,
                                    TextEncoding Encoding, size_t limite);
  // Makes the list's text (each line ended by CR LF) the whole content of the
  // file, in place: an existing file keeps its identity and only loses its
  // surplus bytes; a missing one is created.
  static void saveToFile_Compartilhado(const std::vector<std::string>& list,
                                       const std::filesystem::path& FileName, TextEncoding Encoding);
  // The bytes of the list's text in the encoding, byte-order mark included.
  static std::string encodedText(const std::vector<std::string>& list, TextEncoding Encoding);
};

class TStringsHelper {
 public:
  // Saves the list so that its content is on disk when the call returns:
  // written to a temporary file beside the target, flushed, renamed over it.
  static void SaveToFile_Imediato(const std::vector<std::string>& list, const std::filesystem::path& FileName,
                                  TextEncoding Encoding);
};

// Multi-string values as the registry holds them: UTF-16LE texts, each ended
// by a zero character, and one more zero character at the end.
class TRegistryHelper {
 public:
  // False for an empty value; otherwise appends every non-empty text that a
  // zero character ends (an unterminated last run is dropped) and answers true.
  static bool ReadMultiSz(std::string_view value, std::vector<std::string>& Strings);
  static std::string WriteMultiSz(const std::vector<std::string>& value);
};

// The date ("dd/mm/yyyy") on the first line of one of the share's check
// stamps ("navstatus.zyn", "spedstatus.zyn"), read as loadFromFile_Limitado
// reads within kLimiteArquivoPequeno. None when the stamp is missing,
// unreadable or holds no date, which counts as expired; one past the bound
// is gone by now, and `registra` is told.
std::optional<LocalDateTime> leCarimboDoCompartilhamento(
    const std::filesystem::path& arquivo, const std::function<void(std::string_view)>& registra);

}  // namespace zyn
