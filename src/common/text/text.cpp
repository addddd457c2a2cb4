/*
 * Implements the ASCII-level text primitives: trimming, case mapping and comparison, replacement,
 * digit filtering, whole-text integer parsing, splitting, joining and SQL quoting. The byte
 * helpers in the anonymous namespace change or test only ASCII bytes, so UTF-8 sequences pass
 * through every function unchanged and case mapping never changes a length. The trim functions
 * return views into the caller's text, which must outlive them.
 */
#include "common/text/text.h"

#include <algorithm>
#include <charconv>

#include "common/core/exceptions.h"

namespace zyn {

namespace {
// Every byte up to the space counts as blank; the unsigned cast keeps UTF-8 bytes (128 and above)
// from ever counting as blank.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string_view trimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  return text.substr(start);
}

std::string_view trimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trimRight(trimLeft(text)); }

std::string upperAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  // Matching resumes after the replaced text, so matches never overlap and the inserted `to` is
  // never rescanned: replacing "aa" in "aaa" gives `to` followed by "a".
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

std::string replaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  // Searching upper-cased copies works because ASCII upper-casing keeps every byte at its
  // position, so the hits found there index the original text, whose unmatched parts are copied as
  // written.
  const std::string upperText = upperAscii(text);
  const std::string upperFrom = upperAscii(from);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = upperText.find(upperFrom, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

std::string digitsOnly(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

template <class T>
requires std::same_as<T, int32_t> || std::same_as<T, int64_t> T parseWholeInteger(std::string_view text,
                                                                                  IntegerBlanks blanks) {
  const std::string_view number = blanks == IntegerBlanks::Around    ? trim(text)
                                  : blanks == IntegerBlanks::Leading ? trimLeft(text)
                                                                     : text;
  T value = 0;
  // from_chars takes no blanks and no "+", and the end check rejects anything after the digits. A
  // value outside T sets an error code and throws too. The empty check makes an empty or all-blank
  // text always throw.
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || ec != std::errc{} || end != number.data() + number.size())
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}
// Explicit instantiations are needed because the template's body exists only in this file.
template int32_t parseWholeInteger<int32_t>(std::string_view, IntegerBlanks);
template int64_t parseWholeInteger<int64_t>(std::string_view, IntegerBlanks);

std::vector<std::string> splitAll(std::string_view text, char separator) {
  std::vector<std::string> fields;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(separator, pos)) != std::string_view::npos; pos = hit + 1)
    fields.emplace_back(text.substr(pos, hit - pos));
  // The part after the last separator is always added, so "a,,b" gives "a", "", "b" and "a," ends
  // with an empty field.
  fields.emplace_back(text.substr(pos));
  return fields;
}

std::string join(std::span<const std::string> parts, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // A CR directly followed by LF is one break, so "a\r\n\nb" gives "a", "", "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only a non-empty remainder makes a last line, which is why a break at the very end opens no
  // line.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string quotedSql(std::string_view text) { return "'" + replaceAll(text, "'", "''") + "'"; }

}  // namespace zyn
