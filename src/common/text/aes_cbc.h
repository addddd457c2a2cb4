#pragma once
// AES-128 in CBC mode, the cipher the maker's web services speak. The first
// 16 bytes of `key` and `iv` are used; shorter ones are refused.

#include <string>
#include <string_view>

namespace zyn {

// Pads as PKCS #7: 1 to 16 bytes of that value, a whole block when the text
// already fills its last one.
std::string aes128CbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
// Deciphers the whole blocks of `cipher` (a trailing partial block is
// ignored) and leaves whatever padding they hold in place: the peers that
// use it trim the text themselves.
std::string aes128CbcDecryptBlocks(std::string_view cipher, std::string_view key, std::string_view iv);

}  // namespace zyn
