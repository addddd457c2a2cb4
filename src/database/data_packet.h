#pragma once
// The client dataset's XML data packet (DATAPACKET / METADATA / ROWDATA),
// the layout in which the Windows programs save and load datasets: the
// server's status files and the diagnostic copies of loaded tables. A field
// is described by its name and the packet's type name ("i4", "string",
// "dateTime", ...); a row holds one text per field, none for a null value
// (the attribute is then absent).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"

namespace zyn {

class DataPacketXml {
 public:
  struct Field {
    std::string name;
    std::string fieldType;  // "i2", "i4", "i8", "r8", "fixed", "boolean", "date", "time", "dateTime",
                            // "string", "bin.hex"
    int width = 0;          // strings and fixed decimals; 0: not written
    int decimals = 0;       // fixed decimals
    std::string subType{};  // "Text" or "Binary" for blobs; empty: not written
  };
  using Row = std::vector<std::optional<std::string>>;

  explicit DataPacketXml(std::vector<Field> fields) : fields_(std::move(fields)) {}

  // A row with one value per field, in the fields' order; missing values
  // at the end are null.
  void addRow(Row values) { rows_.push_back(std::move(values)); }

  // The plain single-byte form: no encoding named, text in Windows-1252.
  std::string plainText() const;
  // UTF-8, named in the declaration.
  std::string utf8Text() const;

  // The packet's texts of dates and times: yyyymmdd, hh:nn:sszzz and
  // yyyymmddThh:nn:sszzz.
  static std::string dateText(LocalDateTime moment);
  static std::string timeText(LocalDateTime moment);
  static std::string dateTimeText(LocalDateTime moment);
  static std::optional<LocalDateTime> parseDateTimeText(std::string_view text);

 private:
  std::string body() const;

  std::vector<Field> fields_;
  std::vector<Row> rows_;
};

}  // namespace zyn
