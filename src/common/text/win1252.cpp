/*
 * Converts text between UTF-8 and Windows-1252, and decodes text files by their byte-order mark
 * into UTF-8. Everything passes through two helpers: decodeUtf8 reads one code point and advances
 * a position the caller holds, and appendUtf8 writes one code point. The private table kHigh and
 * its reverse lookup byteOf hold the only part of the code page that differs from Latin-1. A
 * malformed UTF-8 byte advances the position by one, so each bad byte becomes one U+FFFD, and in
 * Windows-1252 output one '?'.
 */
#include "common/text/win1252.h"

#include <array>

namespace zyn {
namespace {

// Code points of bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr std::array<char32_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Reverse of the code page. ASCII and 0xA0..0xFF are their own code points; anything else is
// searched linearly in kHigh, so U+20AC gives 0x80 while U+0085 or U+FFFD gives -1. The five
// undefined bytes sit in kHigh as themselves, so they round-trip.
int byteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

size_t utf8SequenceLength(std::string_view t) {
  if (t.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  // Only the lead bytes E0, ED, F0 and F4 narrow the second byte. So E0 80 80 is rejected as
  // overlong and ED A0 80 as a surrogate. C0, C1 and F5..FF fall to the final else and never count
  // as leads.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (t.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    // Runs of ASCII are the common case.
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    const size_t n = utf8SequenceLength(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

// ASCII-only input is valid UTF-8, so it comes back unchanged either way.
std::string fromUtf8OrWin1252(std::string_view bytes) {
  return isValidUtf8(bytes) ? std::string(bytes) : fromWin1252(bytes);
}

// The caller must ensure pos < text.size(). The lead byte picks how many continuation bytes
// follow, and range checks after assembly catch the rest. For example, C0 80 builds 0, which is
// below kMin[1], and F5 80 80 80 builds a value above U+10FFFF.
char32_t decodeUtf8(std::string_view text, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // pos + extra is the index of the last continuation byte, which must lie inside the text.
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return cp;
}

// Picks the shortest form by the thresholds; for example, U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string toWin1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[pos]);
    if (c < 0x80) {  // fast path for ASCII
      out += static_cast<char>(c);
      ++pos;
      continue;
    }
    // A malformed byte decodes to U+FFFD, which byteOf does not find, so each such byte becomes
    // one '?'.
    const int b = byteOf(decodeUtf8(utf8, pos));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string fromWin1252(std::string_view bytes) {
  std::string out;
  appendFromWin1252(out, bytes);
  return out;
}

void appendFromWin1252(std::string& out, std::string_view bytes) {
  // Bytes 0x80..0xFF grow to two or three UTF-8 bytes; the extra quarter is an allowance for them.
  out.reserve(out.size() + bytes.size() + bytes.size() / 4);
  while (!bytes.empty()) {
    // Runs of ASCII, the common case, go over whole.
    size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    out.append(bytes.data(), ascii);
    bytes.remove_prefix(ascii);
    if (bytes.empty()) break;
    const auto b = static_cast<unsigned char>(bytes.front());
    // Bytes 0x80..0x9F go through the table. 0xA0..0xFF are the Latin-1 code points themselves, so
    // 0xE9 gives U+00E9, written C3 A9.
    appendUtf8(out, b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
    bytes.remove_prefix(1);
  }
}

bool fitsWin1252(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size())
    if (byteOf(decodeUtf8(utf8, pos)) < 0) return false;
  return true;
}

namespace {
template <typename Map>
std::string mapLatin(std::string_view utf8, Map map) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) appendUtf8(out, map(decodeUtf8(utf8, pos)));
  return out;
}
}  // namespace

std::string upperLatin(std::string_view utf8) {
  return mapLatin(utf8, [](char32_t c) -> char32_t {
    if (c >= 'a' && c <= 'z') return c - 32;
    // 0xF7 is the division sign and has no case. 0xFF is left as it is because its capital lies
    // outside this range.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
  });
}

std::string lowerLatin(std::string_view utf8) {
  return mapLatin(utf8, [](char32_t c) -> char32_t {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign and is excluded.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
  });
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  // The condition i + 1 < size stops before an odd last byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    // A high surrogate is joined only when a low one follows. For example, D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = U+1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    appendUtf8(out, cp);
  }
  return out;
}

// The text of a file as the Windows programs' loaders read it: the byte-order
// mark chooses the encoding, and without one the bytes are ANSI.
std::string decodeTextFile(std::string_view bytes) {
  // The UTF-8 remainder is returned as it is, without validation.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16ToUtf8(bytes.substr(2), true);
  return fromWin1252(bytes);
}

}  // namespace zyn
