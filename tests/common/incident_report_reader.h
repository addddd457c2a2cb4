#pragma once
// Reads a saved incident report back as a mail reader would: unfolds the
// headers, decodes the subject's encoded words and the quoted-printable body
// from Windows-1252 to UTF-8.

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/hashes.h"
#include "common/text/win1252.h"
#include "support/temp_dir.h"

namespace zyn::test {

struct SavedReport {
  std::string raw;                             // the file's bytes
  std::map<std::string, std::string> headers;  // unfolded, as written
  std::string subject;                         // decoded
  std::string body;                            // decoded (single-part reports)
};

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string decodeQuotedPrintable(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      bytes += text[i];
      continue;
    }
    if (text.substr(i + 1, 2) == "\r\n") {  // soft line break
      i += 2;
      continue;
    }
    const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) throw std::runtime_error("bad quoted-printable text");
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return fromWin1252(bytes);
}

// "=?windows-1252?B?...?=" words separated by blanks, or plain text.
inline std::string decodeHeader(std::string_view value) {
  constexpr std::string_view kPrefix = "=?windows-1252?B?";
  if (!value.starts_with(kPrefix)) return std::string(value);
  std::string bytes;
  size_t at = 0;
  while ((at = value.find(kPrefix, at)) != std::string_view::npos) {
    const size_t start = at + kPrefix.size();
    const size_t end = value.find("?=", start);
    bytes += base64Decode(value.substr(start, end - start));
    at = end + 2;
  }
  return fromWin1252(bytes);
}

inline SavedReport readSavedReport(const std::filesystem::path& file) {
  SavedReport report;
  report.raw = readFile(file);
  const size_t split = report.raw.find("\r\n\r\n");
  if (split == std::string::npos) throw std::runtime_error("no header end");
  std::string last;
  size_t at = 0;
  const std::string_view head = std::string_view(report.raw).substr(0, split + 2);
  while (at < head.size()) {
    const size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    if (!line.empty() && line[0] == ' ') {
      report.headers[last] += std::string(line);
      continue;
    }
    const size_t colon = line.find(": ");
    last = std::string(line.substr(0, colon));
    report.headers[last] = std::string(line.substr(colon + 2));
  }
  report.subject = decodeHeader(report.headers["Subject"]);
  report.body = decodeQuotedPrintable(std::string_view(report.raw).substr(split + 4));
  // Every line of the file ends in CR LF; the last one is the file's, not the body's.
  if (report.body.ends_with("\r\n")) report.body.resize(report.body.size() - 2);
  return report;
}

// The ".tmp" reports of a folder, in name order.
inline std::vector<std::filesystem::path> savedReports(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".tmp") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace zyn::test
