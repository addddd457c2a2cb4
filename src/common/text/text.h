#pragma once
// Small text primitives on UTF-8 strings shared by the helpers. Case rules
// cover ASCII unless the name says Latin (see win1252.h for Latin-1 letters).

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

// Removes leading and trailing characters up to and including the blank
// (control characters too), as the Windows programs' Trim does.
std::string_view trim(std::string_view text);
std::string_view trimLeft(std::string_view text);
std::string_view trimRight(std::string_view text);

std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);  // ASCII letters
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool endsWithIgnoreCase(std::string_view text, std::string_view suffix);

// Every occurrence, scanning left to right; an empty `from` changes nothing.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// Same, matching `from` without regard to ASCII letter case.
std::string replaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to);

// The digits 0-9 of the text, in order.
std::string digitsOnly(std::string_view text);

// Which blanks (as trim counts them) around the number a whole-text integer
// may carry.
enum class IntegerBlanks : uint8_t {
  None,     // any blank makes the text no integer
  Leading,  // blanks before the number are skipped, none may follow it
  Around,   // blanks on both sides are skipped
};

// The whole text as a decimal integer of T: an optional "-" and digits, no
// "+". An empty text, anything else in it or a value outside T raises
// EConvertError "'<text>' is not a valid integer value", quoting the text as
// given (blanks included).
template <class T>
requires std::same_as<T, int32_t> || std::same_as<T, int64_t> T
parseWholeInteger(std::string_view text, IntegerBlanks blanks = IntegerBlanks::None);

// Splits at every occurrence of the separator (no quoting); "" gives one empty field.
std::vector<std::string> splitAll(std::string_view text, char separator);

// The Windows programs' string list: lines end at CR LF, CR or LF, and a
// break at the very end opens no further line ("" gives no line at all).
std::vector<std::string> splitLines(std::string_view text);

// The parts with the separator between each two ("" for none).
std::string join(std::span<const std::string> parts, std::string_view separator);

// Single-quoted SQL literal with inner quotes doubled.
std::string quotedSql(std::string_view text);

}  // namespace zyn
