/*
 * Builds the XML data packet from the fields and rows held by DataPacketXml. body() writes
 * DATAPACKET, METADATA/FIELDS and ROWDATA with no declaration, and plainText() and utf8Text() each
 * put their own declaration in front, the first converting the body to Windows-1252.
 */
#include "database/data_packet.h"

#include <cstdio>
#include <sstream>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/text/win1252.h"

namespace zyn {

std::string DataPacketXml::body() const {
  pugi::xml_document doc;
  auto pacote = doc.append_child("DATAPACKET");
  pacote.append_attribute("Version") = "2.0";
  auto fields = pacote.append_child("METADATA").append_child("FIELDS");
  for (const Field& f : fields_) {
    auto node = fields.append_child("FIELD");
    node.append_attribute("attrname") = f.name.c_str();
    node.append_attribute("fieldtype") = f.fieldType.c_str();
    // Zero decimals or width leave the attribute out, so zero cannot be written explicitly.
    if (f.decimals != 0) node.append_attribute("DECIMALS") = f.decimals;
    if (f.width != 0) node.append_attribute("WIDTH") = f.width;
    if (!f.subType.empty()) node.append_attribute("SUBTYPE") = f.subType.c_str();
  }
  fields.parent().append_child("PARAMS");
  auto rowdata = pacote.append_child("ROWDATA");
  for (const Row& r : rows_) {
    auto row = rowdata.append_child("ROW");
    // Stops at the shorter of fields and row: missing trailing values stay null, and extra values
    // are dropped.
    for (size_t i = 0; i < fields_.size() && i < r.size(); ++i)
      if (r[i]) row.append_attribute(fields_[i].name.c_str()) = r[i]->c_str();
  }
  std::ostringstream out;
  // Raw output with no indentation and no declaration, since each caller prepends its own.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

std::string DataPacketXml::plainText() const {
  return "<?xml version=\"1.0\" standalone=\"yes\"?>" + toWin1252(body());
}

std::string DataPacketXml::utf8Text() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + body();
}

std::string DataPacketXml::dateText(LocalDateTime moment) {
  const CivilTime c = civil(moment);
  return fmt::format("{:04}{:02}{:02}", c.year, c.month, c.day);
}

std::string DataPacketXml::timeText(LocalDateTime moment) {
  const CivilTime c = civil(moment);
  // Milliseconds follow seconds with no separator, for example 09:05:07 and 42 ms give
  // "09:05:07042".
  return fmt::format("{:02}:{:02}:{:02}{:03}", c.hour, c.minute, c.second, c.millisecond);
}

std::string DataPacketXml::dateTimeText(LocalDateTime moment) {
  return dateText(moment) + "T" + timeText(moment);
}

std::optional<LocalDateTime> DataPacketXml::parseDateTimeText(std::string_view s) {
  int y, mo, d, h, mi, se, ms;
  // 20 is 8 date digits, "T", 8 for hh:nn:ss and 3 millisecond digits.
  if (s.size() != 20 ||
      std::sscanf(std::string(s).c_str(), "%4d%2d%2dT%2d:%2d:%2d%3d", &y, &mo, &d, &h, &mi, &se, &ms) != 7)
    return std::nullopt;
  return tryMakeDateTime(y, mo, d, h, mi, se, ms);
}

}  // namespace zyn
