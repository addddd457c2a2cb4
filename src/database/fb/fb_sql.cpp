// ":NAME" parameters, as the system's queries write them, become the engine's
// "?" markers.

#include "common/text/text.h"
#include "database/fb/fb.h"

namespace zyn::fb {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// End (one past) of a literal or identifier opened by `quote` at `start`; a
// doubled quote stands for one. An unterminated one runs to the end.
size_t endOfQuoted(std::string_view sql, size_t start, char quote) {
  for (size_t pos = start + 1; pos < sql.size(); ++pos) {
    if (sql[pos] != quote) continue;
    if (pos + 1 < sql.size() && sql[pos + 1] == quote) {
      ++pos;
      continue;
    }
    return pos + 1;
  }
  return sql.size();
}

char closingDelimiter(char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

// q'{...}' (the engine's alternative quoting): `start` is at the q.
size_t endOfAlternativeQuoted(std::string_view sql, size_t start) {
  const char close = closingDelimiter(sql[start + 2]);
  for (size_t pos = start + 3; pos + 1 < sql.size(); ++pos)
    if (sql[pos] == close && sql[pos + 1] == '\'') return pos + 2;
  return sql.size();
}

bool opensAlternativeQuoted(std::string_view sql, size_t pos) {
  return (sql[pos] == 'q' || sql[pos] == 'Q') && pos + 2 < sql.size() && sql[pos + 1] == '\'' &&
         (pos == 0 || !isNamePart(sql[pos - 1]));
}

size_t endOfLine(std::string_view sql, size_t start) {
  const size_t end = sql.find('\n', start);
  return end == std::string_view::npos ? sql.size() : end;
}

size_t endOfBlockComment(std::string_view sql, size_t start) {
  const size_t end = sql.find("*/", start + 2);
  return end == std::string_view::npos ? sql.size() : end + 2;
}

// End of the text starting at `pos` that can hold no parameter, or `pos` itself.
size_t skipInert(std::string_view sql, size_t pos) {
  const char c = sql[pos];
  const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
  if (c == '\'' || c == '"') return endOfQuoted(sql, pos, c);
  if (opensAlternativeQuoted(sql, pos)) return endOfAlternativeQuoted(sql, pos);
  if (c == '-' && next == '-') return endOfLine(sql, pos);
  if (c == '/' && next == '*') return endOfBlockComment(sql, pos);
  return pos;
}

}  // namespace

ParsedSql parseNamedParameters(std::string_view sql) {
  ParsedSql parsed;
  parsed.sql.reserve(sql.size());
  size_t pos = 0;
  while (pos < sql.size()) {
    if (const size_t end = skipInert(sql, pos); end != pos) {
      parsed.sql.append(sql.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (sql[pos] == '?') {
      parsed.names.emplace_back();
    } else if (sql[pos] == ':' && pos + 1 < sql.size() && isNameStart(sql[pos + 1])) {
      size_t end = pos + 1;
      while (end < sql.size() && isNamePart(sql[end])) ++end;
      parsed.names.push_back(upperAscii(sql.substr(pos + 1, end - pos - 1)));
      parsed.sql += '?';
      pos = end;
      continue;
    }
    parsed.sql += sql[pos++];
  }
  return parsed;
}

}  // namespace zyn::fb
