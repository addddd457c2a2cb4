#pragma once
// The reversible cipher of stored certificate passwords and certificate files,
// and the keyless scramblers of the constants the programs keep scrambled.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn {

// The cipher library refused a step of CryptString.
ZYN_DECLARE_EXCEPTION(ECryptError, Exception);

// The passphrase of the texts already stored by the Windows programs; the
// server passes the one from its secrets file.
inline constexpr std::string_view kCryptStringPassphrase = "QT4@262";

// RC4 over the text's Windows-1252 bytes; enciphering answers Base64 (padded,
// one line), deciphering takes that Base64 and answers UTF-8 text. The key is
// what the Windows programs' CryptoAPI derives, so both sides read each
// other's texts: SHA-1 of as many bytes of the passphrase's UTF-16LE form as
// it has characters (its first half), whose first 5 bytes followed by 11 zero
// bytes make the 40-bit RC4 key of the default full-RSA provider.
// Raises ECryptError when the cipher library fails and EArchiveError when a
// text to decipher is not Base64.
std::string CryptString(std::string_view text, bool encrypt,
                        std::string_view passphrase = kCryptStringPassphrase);

// The scramblers work on UTF-16 code units and keep the text's length. Values
// kept in scrambled form were made with this shift.
inline constexpr std::uint16_t kScrambleShift = 3;

std::string fCriptografa(std::string_view text);
std::string fDescriptografa(std::string_view text);
std::string fDescriptografaSimples(std::string_view text);
// `code` modulo 8 (sign kept) plus one passes; see the source for how a text
// of even length holds its last character back.
std::string fCriptografaCod(int code, std::string_view text);
std::string fDescriptografaCod(int code, std::string_view text);

}  // namespace zyn
