/*
 * Helpers for text that ends up in error messages: they quote names sent by clients, refuse NUL in
 * SQL, cap message length at a UTF-8 boundary and map errno values to Windows socket codes.
 */
#include "rpc/errors.h"

#include <cerrno>

namespace zyn::rpc {

namespace {

constexpr std::string_view kEllipsis = "…";

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the longest prefix of at most `bytes` bytes that does not
// end inside a UTF-8 sequence.
size_t characterBoundary(std::string_view text, size_t bytes) {
  if (bytes >= text.size()) return text.size();
  while (bytes > 0 && continuationByte(text[bytes])) --bytes;
  return bytes;
}

}  // namespace

std::string quoteArgument(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t characters = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Counts characters, not bytes: a continuation byte is never counted, so a multi-byte
    // character is never split, and the loop stops at the first byte of the character past the
    // limit.
    if (!continuationByte(text[i]) && characters++ == kQuotedArgumentChars) break;
    // Control bytes and DEL are written as \x plus two hex digits, e.g. a newline as \x0A and NUL
    // as \x00; bytes of 0x80 and above pass unchanged.
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  // A cut name ends in an ellipsis and the full length in bytes.
  if (i < text.size()) out.append(kEllipsis).append(" (" + std::to_string(text.size()) + " bytes)");
  return out;
}

void refuseNulInSql(std::string_view sql, std::string_view parameter) {
  if (sql.find('\0') == std::string_view::npos) return;
  throw EInvalidParameters("O parâmetro " + quoteArgument(parameter) +
                           " contém o caractere NUL (\\x00), que um texto SQL não pode ter.");
}

std::string boundErrorMessage(std::string message) {
  if (message.size() <= kMaxErrorMessageBytes) return message;
  // Room is left for the 3-byte UTF-8 ellipsis, so the result never exceeds kMaxErrorMessageBytes.
  message.resize(characterBoundary(message, kMaxErrorMessageBytes - kEllipsis.size()));
  message.append(kEllipsis);
  return message;
}

int windowsSocketCode(int error) {
  switch (error) {
    case EACCES: return 10013;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // A code with no mapping passes through as the errno value itself.
    default: return error;
  }
}

}  // namespace zyn::rpc
