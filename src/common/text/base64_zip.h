#pragma once
// The payload form exchanged with the bridge service and the clients: a ZIP
// archive holding one Deflate entry, written as Base64 in lines of 76
// characters separated by CR LF. Files and streams travel byte for byte in an
// entry "arq.zyn"; texts travel as Windows-1252 bytes in an entry "arq.txt"
// (characters the code page lacks become "?"), since the Windows peers read
// ANSI text.
//
// Readers take the first entry whatever its name. A malformed Base64 text or
// a damaged archive raises EArchiveError; a file that cannot be read raises
// EInOutError.
//
// Every reader inflates under a bound its caller gives (`limite`, bytes of
// one entry): a few kilobytes of Deflate can inflate to gigabytes. The
// entry's declared size is checked first, and the stream is cut one byte
// past the bound, since a declared size can lie; either way the read raises
// EArchiveError and nothing is answered.

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn {

class TBase64ZipUtils {
 public:
  static std::string arquivoToBase64Zipado(const std::filesystem::path& file);
  // Reads the whole stream from its start, whatever its position.
  static std::string arquivoStreamToBase64Zipado(std::istream& stream);
  static std::string stringParaBase64Zipada(std::string_view text);

  // The first entry's bytes; empty for an empty text. An archive without
  // entries raises EArchiveError, as there is nothing to give.
  static std::string arquivoBase64ZipadoToStream(std::string_view payload, size_t limite);
  // The entry's text; empty when the archive does not hold exactly one entry,
  // when the entry is empty, or for an empty text.
  static std::string stringDeBase64Zipada(std::string_view payload, size_t limite);
  // The bytes of the first entry whose name, after its last "\\" or "/",
  // equals `fileName` without regard to ASCII case; none when no entry
  // matches. Read in memory: nothing is extracted.
  static std::optional<std::string> entradaBase64Zipada(std::string_view payload, std::string_view fileName,
                                                        size_t limite);
};

}  // namespace zyn
