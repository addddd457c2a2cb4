#pragma once
// Certificate files (PFX as Base64) stored in the database are kept marked
// and enciphered: the mark "ì" (U+00EC) followed by CryptString of the
// Base64 text. Rows written before the enciphering are plain Base64, which
// never starts with the mark, so both kinds are told apart by the first
// character and readers take either.

#include <string>
#include <string_view>

#include "common/text/string_ciphers.h"

namespace zyn::gov_portals {

// The secrets-file entry holding CryptString's passphrase; while the file
// does not name it, kCryptStringPassphrase (the Windows programs' own) holds.
inline constexpr std::string_view kSecretCryptStringPassphrase = "CRYPTSTRING_PASSPHRASE";

class TCriptografiaPFX {
 public:
  // U+00EC in UTF-8; in the database's Windows-1252 it is the byte 0xEC.
  static constexpr std::string_view kMarca = "\xC3\xAC";

  // The mark followed by the enciphered text. A text that already carries
  // the mark is answered unchanged: enciphering it again would leave a value
  // that Descriptografa no longer brings back. `passphrase` is the secrets
  // file's CryptString passphrase.
  static std::string Criptografa(std::string_view prBase64,
                                 std::string_view passphrase = kCryptStringPassphrase);
  // The deciphered text after the mark; a text without the mark unchanged.
  // Raises EArchiveError when the text after the mark is not Base64 and
  // ECryptError when the cipher library fails.
  static std::string Descriptografa(std::string_view prPFXCriptografado,
                                    std::string_view passphrase = kCryptStringPassphrase);

  static bool criptografado(std::string_view prPFX) { return prPFX.starts_with(kMarca); }
};

}  // namespace zyn::gov_portals
