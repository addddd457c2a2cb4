/*
 * Builds percent-encoded text byte by byte, keeping unreserved characters and any byte listed in
 * alsoKept.
 */
#include "common/text/percent_encoding.h"

namespace zyn {

std::string percentEncode(std::string_view bytes, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    // Read as unsigned so bytes above 0x7F give a valid kHex index, e.g. 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved || alsoKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace zyn
