#pragma once
// The one codec between the server's UTF-8 text and the Windows-1252 bytes of
// the files, hashes and database connections that Windows programs share.

#include <string>
#include <string_view>

namespace zyn {

// UTF-8 to Windows-1252. A character the code page lacks becomes '?'; so does
// a malformed UTF-8 sequence (one '?' per bad byte).
std::string toWin1252(std::string_view utf8);

// Windows-1252 to UTF-8. The five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to U+0081, U+008D, U+008F, U+0090, U+009D so that
// any file read and written back keeps its bytes.
std::string fromWin1252(std::string_view bytes);
// The same, appended to `out` (whose memory a caller may reuse).
void appendFromWin1252(std::string& out, std::string_view bytes);

// The text of a file as the Windows programs' loaders read it: the
// byte-order mark (UTF-8, UTF-16LE, UTF-16BE) chooses the encoding, and
// without one the bytes are Windows-1252. Answers UTF-8 without the mark.
std::string decodeTextFile(std::string_view bytes);
// UTF-16 bytes (little- or big-endian, no mark) to UTF-8. A pair of
// surrogates becomes its character, a lone surrogate U+FFFD; an odd last
// byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// True when every character of the UTF-8 text has a Windows-1252 byte.
bool fitsWin1252(std::string_view utf8);

// Decodes one UTF-8 code point at `pos`, advancing it; answers U+FFFD and
// advances one byte on a malformed sequence.
char32_t decodeUtf8(std::string_view text, size_t& pos);
// Length of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when there is
// none or `text` is empty.
size_t utf8SequenceLength(std::string_view text);
// Whether all of the bytes are well-formed UTF-8 in that sense.
bool isValidUtf8(std::string_view text);
// Text received from a peer that may send either: the bytes as they are when
// they are valid UTF-8, else read as Windows-1252.
std::string fromUtf8OrWin1252(std::string_view bytes);
void appendUtf8(std::string& out, char32_t cp);

// Upper and lower case of the Latin-1 range (ASCII and accented letters), the
// letters the system's texts hold; other characters are left as they are.
std::string upperLatin(std::string_view utf8);
std::string lowerLatin(std::string_view utf8);

}  // namespace zyn
