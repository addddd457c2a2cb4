#pragma once
// INI files shared with the Windows programs of the suite, read and written
// with the rules of their run-time library's INI class so that both sides see
// the same settings. Every line that a write does not touch keeps its bytes
// (comments, blank lines, odd lines, line endings and the byte-order mark), so
// a file edited by hand or by a Windows program survives the server's writes.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

class Sleeper;

class IniFile {
 public:
  // The encoding comes from the byte-order mark; a file without one is in the
  // Windows ANSI code page (1252), as the Windows programs read it.
  enum class Encoding { kWin1252, kUtf8Bom, kUtf16LeBom };

  // Opening a file that another program holds can fail for a moment; a load
  // with a sleeper tries up to `attempts` times, `interval` apart, before the
  // error reaches the caller. Saving uses the same policy.
  struct RetryPolicy {
    int attempts = 1;
    std::chrono::milliseconds interval{500};
    Sleeper* sleeper = nullptr;
  };

  // The largest file loaded: past it the load raises EArquivoGrandeDemais
  // (common/files/bounded_read.h), checked before the bytes are taken.
  static constexpr size_t kMaxBytes = size_t{16} << 20;

  // A missing file gives an empty object that `save` creates as Windows-1252
  // with CR LF line ends. Raises EInOutError when the file cannot be read.
  static IniFile load(const std::filesystem::path& path);
  static IniFile load(const std::filesystem::path& path, const RetryPolicy& retry);

  // Lookups ignore the case of ASCII and accented Latin letters; the first
  // section of a name and the first key of a name within it win.
  std::optional<std::string> read(std::string_view section, std::string_view key) const;
  std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x"/"0X"; anything else, or a number that
  // does not fit 32 bits, gives the default.
  int readInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // Read as an integer: 0 is false, any other integer true, else the default.
  bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Replaces the value of the first matching key in its line, or adds the key
  // after the last non-blank line of the first matching section, or adds the
  // section at the end. Names and values holding a line break, a key holding
  // "=" or starting with ";" or "[", and empty names are refused (zyn::Exception),
  // since they would read back as other lines.
  void write(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, int value);
  void writeBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

  // Removes the line of the first matching key of the first matching section.
  void eraseKey(std::string_view section, std::string_view key);
  // Removes the first matching section: its header and every line up to the
  // next section header.
  void eraseSection(std::string_view section);

  // Names as first spelled in the file, each once, in file order.
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;

  // Replaces the file atomically (temporary file in the same folder, flushed,
  // renamed over it) keeping its mode and owner; a symbolic link stays a link
  // and its target is replaced. Raises EInOutError on failure, leaving the
  // file as it was.
  void save() const;
  // Saves to another file, which becomes this object's file.
  void saveAs(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  Encoding encoding() const { return encoding_; }

 private:
  struct Line {
    std::string text;    // UTF-8, without the line end
    std::string raw;     // the bytes as they stand in the file, without the line end
    std::string ending;  // "\r\n", "\n" or "" (last line), before encoding
  };
  struct Range {
    size_t header;  // index of the section header line
    size_t end;     // one past the section's last line
  };

  IniFile() = default;

  std::optional<Range> findSection(std::string_view section) const;
  std::optional<size_t> findKey(const Range& range, std::string_view key) const;
  void setText(Line& line, std::string text) const;
  void insertLine(size_t at, std::string text);
  std::string newLineEnding() const;
  std::string encode(std::string_view text) const;
  std::string contents() const;

  std::filesystem::path path_;
  Encoding encoding_ = Encoding::kWin1252;
  std::vector<Line> lines_;
  RetryPolicy retry_;
};

}  // namespace zyn
