/*
 * Reads typed values out of the current row of a query result. ResultSet::fetch fills the Impl's
 * row buffer from the engine cursor, or hands out the single row an execute already wrote. Every
 * getter finds its field through fieldAt, which requires a current row, checks the index and turns
 * a set null flag into an empty result. The getters then convert from the engine's storage type to
 * the asked type: they scale integers by their decimal scale, parse text, format dates and times,
 * or read blobs through the attachment and transaction kept in the Impl. A value that cannot be
 * converted raises EConvertError naming the column, while a missing row or a bad index raises
 * FbError.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/fb/fb_internal.h"

namespace zyn::fb {
namespace {

using detail::checked;
using detail::FieldLayout;

// kPowersOf10[p] is 10^p for p from 0 through 18. 10^18 is the largest power of ten an int64_t
// holds, so every index into the table is checked against kMaxPower first.
constexpr int64_t kPowersOf10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000,
                                   100000000000,
                                   1000000000000,
                                   10000000000000,
                                   100000000000000,
                                   1000000000000000,
                                   10000000000000000,
                                   100000000000000000,
                                   1000000000000000000};
constexpr int kMaxPower = 18;

// Copies sizeof(T) bytes rather than casting the pointer, so a field at an offset that is not
// aligned for T can still be read.
template <typename T>
T load(const unsigned char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// One field of the current row.
struct Field {
  const Column& column;
  const FieldLayout& layout;
  // Points into the shared row buffer at layout.offset, so it is only meaningful until the next
  // fetch writes the buffer again.
  const unsigned char* data;
};

// Only builds the exception; callers throw it, and the message names the column alias and the kind
// asked for.
EConvertError cannotRead(const Field& field, std::string_view as) {
  return EConvertError("Column '" + field.column.name + "' cannot be read as " + std::string(as) + ".");
}

// Only these three types carry a decimal scale that the getters apply.
bool isInteger(const FieldLayout& layout) {
  return layout.type == SQL_SHORT || layout.type == SQL_LONG || layout.type == SQL_INT64;
}

bool isText(const FieldLayout& layout) { return layout.type == SQL_TEXT || layout.type == SQL_VARYING; }

// The default branch reads SQL_INT64; every caller checks isInteger first, so no other type
// reaches it.
int64_t integerOf(const Field& field) {
  switch (field.layout.type) {
    case SQL_SHORT: return load<int16_t>(field.data);
    case SQL_LONG: return load<int32_t>(field.data);
    default: return load<int64_t>(field.data);
  }
}

// Any type other than SQL_FLOAT is read as a double; callers pass only SQL_FLOAT or SQL_DOUBLE.
double floatingOf(const Field& field) {
  return field.layout.type == SQL_FLOAT ? load<float>(field.data) : load<double>(field.data);
}

// SQL_TEXT is fixed length, so the view spans the whole declared length, including any padding.
// SQL_VARYING starts with an ISC_USHORT byte count, followed by that many bytes.
std::string_view rawTextOf(const Field& field) {
  const char* data = reinterpret_cast<const char*>(field.data);
  if (field.layout.type == SQL_TEXT) return {data, field.layout.length};
  return {data + sizeof(ISC_USHORT), load<ISC_USHORT>(field.data)};
}

// value * 10^power, or nothing when it leaves int64.
std::optional<int64_t> scaleUp(int64_t value, int power) {
  // Zero stays zero for any power, even one beyond the table.
  if (value == 0) return 0;
  // 10^19 already exceeds int64, so a nonzero value at a larger power cannot fit.
  if (power > kMaxPower) return std::nullopt;
  int64_t result;
  // The GCC/Clang builtin reports whether the exact product fits: 10^17 at power 2 is refused, and
  // 5 at power 3 gives 5000.
  if (__builtin_mul_overflow(value, kPowersOf10[power], &result)) return std::nullopt;
  return result;
}

// value / 10^power, halves to even, as money conversions round.
int64_t scaleDownHalfEven(int64_t value, int power) {
  if (power > kMaxPower) return 0;
  const int64_t divisor = kPowersOf10[power];
  int64_t quotient = value / divisor;
  const int64_t remainder = value % divisor;
  const int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);  // below 2 * 10^18: no overflow
  // The division truncates toward zero, so the remainder keeps the value's sign. Example at power
  // 1: 125 gives quotient 12 with twice 10, which equals the divisor, and 12 is even, so the
  // result stays 12. 135 gives 13, which is odd, so it becomes 14. -135 gives -13 and moves away
  // from zero to -14.
  if (twice > divisor || (twice == divisor && quotient % 2 != 0)) quotient += value < 0 ? -1 : 1;
  return quotient;
}

// A scaled integer as a whole number, or nothing when it has a fraction.
std::optional<int64_t> wholeValueOf(int64_t value, int scale) {
  // A non-negative scale multiplies: 12 at scale 2 is 1200. A negative scale divides and refuses
  // any remainder: 1200 at scale -2 is 12, but 1250 at scale -2 has a fraction and gives nothing.
  if (scale >= 0) return scaleUp(value, scale);
  if (value == 0) return 0;
  if (-scale > kMaxPower) return std::nullopt;  // |value| < 10^19 has a fraction
  const int64_t divisor = kPowersOf10[-scale];
  if (value % divisor != 0) return std::nullopt;
  return value / divisor;
}

// After trimming, the whole text must be consumed. from_chars takes an optional minus but no plus
// sign, so "+5", "12abc", empty text and values outside int64 all give nothing.
std::optional<int64_t> parseInteger(std::string_view text) {
  text = trim(text);
  int64_t value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// from_chars in its general format takes fixed or scientific notation and also inf and nan, but no
// leading plus. As in parseInteger, the whole trimmed text must be consumed and out-of-range
// values are refused.
std::optional<double> parseDouble(std::string_view text) {
  text = trim(text);
  double value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The exact decimal text of a scaled integer: 123400 at scale -4 is "12.3400".
void assignScaledText(std::string& out, int64_t value, int scale) {
  out.clear();
  char text[24];
  if (scale >= 0) {
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    // A non-negative scale appends zeros: 12 at scale 2 becomes "1200".
    out.append(static_cast<size_t>(scale), '0');
    return;
  }
  // The magnitude is taken by unsigned negation, so INT64_MIN converts even though its absolute
  // value does not fit in int64_t.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string_view digits(
      text, static_cast<size_t>(std::to_chars(text, text + sizeof text, magnitude).ptr - text));
  const size_t decimals = static_cast<size_t>(-scale);
  if (value < 0) out += '-';
  // Too few digits need leading zeros: 5 at scale -3 gives "0.005", and 123 at scale -3 gives
  // "0.123".
  if (digits.size() <= decimals) {
    out += "0.";
    out.append(decimals - digits.size(), '0');
    out.append(digits);
    return;
  }
  // Otherwise the point splits the digits: 123400 at scale -4 splits after "12".
  out.append(digits.substr(0, digits.size() - decimals));
  out += '.';
  out.append(digits.substr(digits.size() - decimals));
}

template <typename T>
void assignShortestText(std::string& out, T value) {
  char text[64];
  out.assign(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Converts through the shared civil calendar, then zero-pads year, month and day.
std::string dateText(ISC_DATE date) {
  const CivilTime day = civil(detail::fromDate(date));
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

// Ten-thousandths of a second, as the engine keeps and prints them.
std::string timeText(ISC_TIME time) {
  char text[24];
  // 36000000 is 3600 seconds times 10000. Minutes and seconds wrap at 60, and the last four digits
  // are the fraction, so 453000000 prints as 12:35:00.0000.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%04u", time / 36000000, time / 600000 % 60,
                time / 10000 % 60, time % 10000);
  return text;
}

}  // namespace

// These are defined here, where Impl is a complete type, so the unique_ptr can be moved and
// destroyed.
ResultSet::ResultSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::~ResultSet() = default;

// With a cursor, each call writes the next row into the shared buffer, and any result other than
// RESULT_OK leaves no current row. Without a cursor, the single row that openCursor's execute
// wrote is offered once: the first fetch returns it and later ones return false.
bool ResultSet::fetch() {
  Impl& rows = *impl_;
  if (rows.cursor) {
    const int result = checked([&](auto* st) { return rows.cursor->fetchNext(st, rows.row.data()); });
    rows.onRow = result == Firebird::IStatus::RESULT_OK;
  } else {
    rows.onRow = rows.pendingRow;
    rows.pendingRow = false;
  }
  return rows.onRow;
}

void ResultSet::close() {
  Impl& rows = *impl_;
  // The row state is cleared before the engine call, so getters refuse to read even if closing the
  // cursor throws.
  rows.onRow = rows.pendingRow = false;
  if (!rows.cursor) return;
  checked([&](auto* st) { rows.cursor->close(st); });
  rows.cursor = nullptr;  // a closed cursor is released by the engine
}

const std::vector<Column>& ResultSet::columns() const { return impl_->columns; }

// Compares aliases case-insensitively by upper-casing both sides. With repeated names the first
// one wins, and a miss throws rather than returning a sentinel.
size_t ResultSet::columnIndex(std::string_view name) const {
  const auto& columns = impl_->columns;
  const std::string key = upperLatin(name);
  for (size_t i = 0; i < columns.size(); ++i)
    if (upperLatin(columns[i].name) == key) return i;
  throw FbError("Field '" + std::string(name) + "' not found.");
}

namespace {

// The field at `index` of the current row, or nothing when it is NULL.
std::optional<Field> fieldAt(const ResultSet::Impl& rows, size_t index) {
  if (!rows.onRow) throw FbError("There is no current row.");
  if (index >= rows.layout.size()) throw FbError("Field index " + std::to_string(index) + " out of range.");
  const FieldLayout& layout = rows.layout[index];
  // The engine keeps a short null flag for each field. A nonzero flag is reported as an empty
  // optional, or as false by the out-parameter getters.
  if (load<short>(rows.row.data() + layout.nullOffset) != 0) return std::nullopt;
  return Field{rows.columns[index], layout, rows.row.data() + layout.offset};
}

// Reads the whole blob named by the ISC_QUAD id, within the result set's transaction. Only
// sub-type 1 (text) is converted from its character set; any other sub-type comes back as raw
// bytes.
std::string blobOf(const ResultSet::Impl& rows, const Field& field) {
  std::string bytes = detail::readBlob(*rows.attachment, *rows.transaction, load<ISC_QUAD>(field.data));
  if (field.layout.subType != 1) return bytes;
  return detail::fromEngineText(bytes, field.layout.charSet, rows.attachment->utf8Connection());
}

// Converts the raw CHAR or VARCHAR bytes as they are; trimming is left to the callers that parse
// numbers.
std::string textOf(const ResultSet::Impl& rows, const Field& field) {
  return detail::fromEngineText(rawTextOf(field), field.layout.charSet, rows.attachment->utf8Connection());
}

}  // namespace

// Still throws when there is no current row or the index is out of range.
bool ResultSet::isNull(size_t index) const { return !fieldAt(*impl_, index).has_value(); }

std::optional<int64_t> ResultSet::getInt64(size_t index) const {
  const auto field = fieldAt(*impl_, index);
  if (!field) return std::nullopt;
  const FieldLayout& layout = field->layout;
  std::optional<int64_t> value;
  if (isInteger(layout)) {
    value = wholeValueOf(integerOf(*field), layout.scale);
  } else if (layout.type == SQL_FLOAT || layout.type == SQL_DOUBLE) {
    const double raw = floatingOf(*field);
    // 0x1p63 is 2^63. Values at or above it, or below -2^63, would overflow the cast, while -2^63
    // itself fits. NaN fails the trunc comparison.
    if (std::trunc(raw) == raw && raw >= -0x1p63 && raw < 0x1p63) value = static_cast<int64_t>(raw);
  } else if (isText(layout)) {
    value = parseInteger(textOf(*impl_, *field));
  }
  if (!value) throw cannotRead(*field, "a whole number");
  return value;
}

std::optional<double> ResultSet::getDouble(size_t index) const {
  const auto field = fieldAt(*impl_, index);
  if (!field) return std::nullopt;
  const FieldLayout& layout = field->layout;
  if (isInteger(layout)) {
    const double raw = static_cast<double>(integerOf(*field));
    // A scaled integer becomes value times 10^scale, so 12345 at scale -2 gives 123.45, within
    // double precision.
    return layout.scale == 0 ? raw : raw * std::pow(10.0, layout.scale);
  }
  if (layout.type == SQL_FLOAT || layout.type == SQL_DOUBLE) return floatingOf(*field);
  if (isText(layout))
    if (const auto value = parseDouble(textOf(*impl_, *field))) return value;
  throw cannotRead(*field, "a number");
}

std::optional<Money> ResultSet::getMoney(size_t index) const {
  const auto field = fieldAt(*impl_, index);
  if (!field) return std::nullopt;
  const FieldLayout& layout = field->layout;
  if (isInteger(layout)) {
    const int64_t raw = integerOf(*field);
    const int power = layout.scale + 4;  // ten-thousandths
    // Scales finer than four decimals round half to even. For example, 123455 at scale -5 gives
    // power -1, so 12345.5 becomes 12346 units.
    if (power < 0) return Money::fromUnits(scaleDownHalfEven(raw, -power));
    // Coarser scales multiply: 12 at scale 0 is 120000 units. An overflow falls through to the
    // throw.
    if (const auto units = scaleUp(raw, power)) return Money::fromUnits(*units);
  } else if (layout.type == SQL_FLOAT || layout.type == SQL_DOUBLE) {
    return Money::fromDouble(floatingOf(*field));
  } else if (isText(layout)) {
    // The text is trimmed first because CHAR values are padded.
    if (const auto value = Money::parse(trim(textOf(*impl_, *field)))) return value;
  }
  throw cannotRead(*field, "money");
}

std::optional<std::string> ResultSet::getString(size_t index) const {
  std::string text;
  if (!getString(index, text)) return std::nullopt;
  return text;
}

// Renders every supported type as text: scaled integers exactly, floats in shortest form, booleans
// as TRUE or FALSE, and dates and times as zero-padded numbers. On NULL it returns false and
// leaves out unchanged.
bool ResultSet::getString(size_t index, std::string& out) const {
  const auto field = fieldAt(*impl_, index);
  if (!field) return false;
  const FieldLayout& layout = field->layout;
  if (isText(layout)) {
    detail::assignFromEngineText(out, rawTextOf(*field), layout.charSet, impl_->attachment->utf8Connection());
    return true;
  }
  if (isInteger(layout)) {
    assignScaledText(out, integerOf(*field), layout.scale);
    return true;
  }
  switch (layout.type) {
    case SQL_FLOAT: assignShortestText(out, load<float>(field->data)); break;
    case SQL_DOUBLE: assignShortestText(out, load<double>(field->data)); break;
    // Any nonzero byte counts as TRUE.
    case SQL_BOOLEAN: out = load<FB_BOOLEAN>(field->data) ? "TRUE" : "FALSE"; break;
    case SQL_TYPE_DATE: out = dateText(load<ISC_DATE>(field->data)); break;
    case SQL_TYPE_TIME: out = timeText(load<ISC_TIME>(field->data)); break;
    case SQL_TIMESTAMP: {
      const auto stamp = load<ISC_TIMESTAMP>(field->data);
      // Date and time are joined by a single space.
      out = dateText(stamp.timestamp_date) + " " + timeText(stamp.timestamp_time);
      break;
    }
    case SQL_BLOB: out = blobOf(*impl_, *field); break;
    default: throw cannotRead(*field, "text");
  }
  return true;
}

// Only the three date and time types are accepted; text is not parsed here.
std::optional<LocalDateTime> ResultSet::getDateTime(size_t index) const {
  const auto field = fieldAt(*impl_, index);
  if (!field) return std::nullopt;
  switch (field->layout.type) {
    case SQL_TIMESTAMP: return detail::fromTimestamp(load<ISC_TIMESTAMP>(field->data));
    case SQL_TYPE_DATE: return detail::fromDate(load<ISC_DATE>(field->data));
    case SQL_TYPE_TIME: return detail::fromTime(load<ISC_TIME>(field->data));
    default: throw cannotRead(*field, "a date and time");
  }
}

std::optional<bool> ResultSet::getBool(size_t index) const {
  const auto field = fieldAt(*impl_, index);
  if (!field) return std::nullopt;
  if (field->layout.type == SQL_BOOLEAN) return load<FB_BOOLEAN>(field->data) != 0;
  // Tests the raw stored integer, ignoring the scale, so 0.5 stored as 5 at scale -1 is true.
  if (isInteger(field->layout)) return integerOf(*field) != 0;
  throw cannotRead(*field, "a boolean");
}

std::optional<std::string> ResultSet::getBlob(size_t index) const {
  std::string contents;
  if (!getBlob(index, contents)) return std::nullopt;
  return contents;
}

// Besides blobs, CHAR and VARCHAR are accepted and converted from their character set as in
// getString. On NULL it returns false and leaves out unchanged.
bool ResultSet::getBlob(size_t index, std::string& out) const {
  const auto field = fieldAt(*impl_, index);
  if (!field) return false;
  if (field->layout.type == SQL_BLOB) {
    out = blobOf(*impl_, *field);
  } else if (isText(field->layout)) {
    detail::assignFromEngineText(out, rawTextOf(*field), field->layout.charSet,
                                 impl_->attachment->utf8Connection());
  } else {
    throw cannotRead(*field, "a blob");
  }
  return true;
}

}  // namespace zyn::fb
