/*
 * Converts dataset field values between kinds, builds and searches dataset rows, and maps record
 * classes onto JSON objects, dataset rows and SQL text. A row reaches a record through fromQuery,
 * which picks a field type per column and fills the fields. Parse(row) then checks the names and
 * hands each matching field to the record's own field object, and setFields writes those objects
 * back. The record constructor walks the description chain once and fills colunas_ and campos_ as
 * parallel vectors. Every later operation pairs them by index, so index i always names one column
 * and its field object.
 */
#include "database/record_base.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn {
namespace {

constexpr std::string_view kObjetoNaoInstanciado = "Objeto não instanciado!";

// The kinds whose value_ holds a std::string. ftUnknown is among them, so a column of unknown type
// reads and writes as text. ftFMTBcd also holds a string but is handled separately, because it
// must stay a valid decimal.
bool isText(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftMemo:
    case TFieldType::ftBlob:
    case TFieldType::ftBytes:
    case TFieldType::ftUnknown: return true;
    default: return false;
  }
}

bool isInteger(TFieldType type) {
  return type == TFieldType::ftSmallint || type == TFieldType::ftInteger || type == TFieldType::ftLargeint;
}

bool isDateTime(TFieldType type) {
  return type == TFieldType::ftDate || type == TFieldType::ftTime || type == TFieldType::ftDateTime ||
         type == TFieldType::ftTimeStamp;
}

// Letter case is ignored by upper-casing both sides. Row lookup, validation and the ignore lists
// all compare names through this.
bool sameName(std::string_view a, std::string_view b) { return upperLatin(a) == upperLatin(b); }

// Takes the whole text as one int64_t. AsLargeInt and SetAsString use it for text, so "2,5" in a
// text field cannot be read as an integer.
int64_t parseInteger(std::string_view text) {
  return parseWholeInteger<int64_t>(text, IntegerBlanks::Around);
}

// Plain text with "." ("2.5") or the regional form with the decimal comma
// ("1.234,5"), which is what AsString writes.
double parseFloat(std::string_view text) {
  // A comma picks the regional parser: "1.234,5" goes to br::parseNumber. Without a comma,
  // from_chars must consume the whole trimmed text, so "2.5x" stops early and raises, and so does
  // empty text.
  const std::string_view plain = trim(text);
  if (plain.find(',') != std::string_view::npos) {
    if (const auto value = br::parseNumber(plain)) return *value;
  } else {
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (!plain.empty() && ec == std::errc{} && end == plain.data() + plain.size()) return value;
  }
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// Uses the same comma rule as parseFloat, with Money's own parsers, so the amount never passes
// through a double.
Money parseMoneyText(std::string_view text) {
  const std::string_view plain = trim(text);
  const auto value = plain.find(',') != std::string_view::npos ? br::parseMoney(plain) : Money::parse(plain);
  if (!value) throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return *value;
}

// Exact decimal text with "." and without superfluous zeros: "12.3400" is
// "12.34", "5.000" is "5".
std::string trimDecimal(std::string text) {
  // Text without a dot is returned unchanged. Without this guard, "100" would lose its zeros and
  // become "1".
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Writes at most 15 significant digits in general format: 0.1 gives "0.1" and 1e20 gives "1e+20".
// If to_chars fails, end is set back to buffer and the text is empty.
std::string floatText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, ec == std::errc{} ? end : buffer);
}

// Swaps every "." for "," and adds no thousands grouping, so 1234.5 becomes "1234,5".
std::string regionalDecimal(std::string text) { return replaceAll(text, ".", ","); }

// The regional date-time text: the time only when it is not midnight.
std::string regionalDateTime(LocalDateTime value) {
  // A value equal to its own date has no time part, so it is written as a date only.
  if (value == dateOf(value)) return br::formatDate(value);
  return br::formatDateTime(value);
}

// A TIME field's text gets a fixed date in front, so "14:30" parses as a full date-time and only
// its time of day counts. Text fields pass their own type and always take the plain parse.
LocalDateTime parseDateTimeText(std::string_view text, TFieldType type) {
  const std::string plain(trim(text));
  std::optional<LocalDateTime> value =
      type == TFieldType::ftTime ? br::parseDate("30/12/1899 " + plain) : br::parseDate(plain);
  if (!value) throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  return *value;
}

// The negated test also rejects NaN, because any comparison with NaN is false.
LocalDateTime dateTimeFromOle(double days) {
  if (!(days >= -693593.0 && days < 2958466.0))
    throw EConvertError(floatText(days) + " is not a valid date and time");
  return fromOleDate(days);
}

// Only ftSmallint and ftInteger narrow the bounds; ftLargeint keeps the whole int64_t range. For
// example, 40000 into an ftSmallint field raises.
int64_t checkedRange(int64_t value, TFieldType type, const std::string& name) {
  int64_t low = INT64_MIN, high = INT64_MAX;
  if (type == TFieldType::ftSmallint) low = INT16_MIN, high = INT16_MAX;
  if (type == TFieldType::ftInteger) low = INT32_MIN, high = INT32_MAX;
  if (value < low || value > high)
    throw EConvertError(std::to_string(value) + " is not a valid value for field '" + name + "'");
  return value;
}

// Under the default rounding mode, 2.5 rounds to 2 and 3.5 to 4. The upper bound is exclusive
// because 2^63 does not fit in int64_t. NaN and the infinities fail the negated test.
int64_t roundedInteger(double value) {
  const double rounded = std::nearbyint(value);  // halves to even
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    throw EConvertError(floatText(value) + " is not a valid integer value");
  return static_cast<int64_t>(rounded);
}

// A TClasseCampo value outside the six handled cases falls out of the switch into the logic_error.
std::unique_ptr<TCampoBase> criarCampo(const TColunaMapeada& coluna) {
  std::string nome(coluna.nome);
  switch (coluna.classe) {
    case TClasseCampo::Boolean: return std::make_unique<TCampoBoolean>(std::move(nome));
    case TClasseCampo::Integer: return std::make_unique<TCampoInteger>(std::move(nome));
    case TClasseCampo::Extended: return std::make_unique<TCampoExtended>(std::move(nome));
    case TClasseCampo::Currency: return std::make_unique<TCampoCurrency>(std::move(nome));
    case TClasseCampo::String: return std::make_unique<TCampoString>(std::move(nome));
    case TClasseCampo::DateTime: return std::make_unique<TCampoDateTime>(std::move(nome));
  }
  throw std::logic_error("classe de campo desconhecida");
}

}  // namespace

// TDataSetField: readers

void TDataSetField::accessError(std::string_view kind) const {
  // Never returns. Each reader and writer ends with it, so no return is needed after the call.
  throw EDatabaseError("Cannot access field '" + name_ + "' as type " + std::string(kind));
}

// Reads text by its first letter: "yes" and "True" give true, while "no" and "" give false. Float,
// currency, NUMERIC and date kinds raise.
bool TDataSetField::AsBoolean() const {
  if (IsNull()) return false;
  if (type_ == TFieldType::ftBoolean) return std::get<bool>(value_);
  if (isInteger(type_)) return std::get<int64_t>(value_) != 0;
  if (isText(type_)) {
    // A text field answers by its first letter, as a dataset's text field does.
    const std::string& text = std::get<std::string>(value_);
    return !text.empty() && std::string_view("TtYy").find(text[0]) != std::string_view::npos;
  }
  accessError("Boolean");
}

// NUMERIC text is parsed as a double and then rounded, so "12.5" gives 12. Booleans and dates
// raise.
int64_t TDataSetField::AsLargeInt() const {
  if (IsNull()) return 0;
  if (isInteger(type_)) return std::get<int64_t>(value_);
  if (type_ == TFieldType::ftFloat) return roundedInteger(std::get<double>(value_));
  if (type_ == TFieldType::ftCurrency) return roundedInteger(std::get<Money>(value_).toDouble());
  if (type_ == TFieldType::ftFMTBcd) return roundedInteger(parseFloat(std::get<std::string>(value_)));
  if (isText(type_)) return parseInteger(std::get<std::string>(value_));
  accessError("LargeInt");
}

// Rounds first, through AsLargeInt, and checks the range afterwards, so a float of 3e9 raises here
// even though AsLargeInt accepts it.
int32_t TDataSetField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    throw EConvertError(std::to_string(value) + " is not a valid integer value");
  return static_cast<int32_t>(value);
}

// Date and time kinds give their day number from toOleDate. Booleans raise.
double TDataSetField::AsFloat() const {
  if (IsNull()) return 0;
  if (isInteger(type_)) return static_cast<double>(std::get<int64_t>(value_));
  if (type_ == TFieldType::ftFloat) return std::get<double>(value_);
  if (type_ == TFieldType::ftCurrency) return std::get<Money>(value_).toDouble();
  if (type_ == TFieldType::ftFMTBcd || isText(type_)) return parseFloat(std::get<std::string>(value_));
  if (isDateTime(type_)) return toOleDate(std::get<LocalDateTime>(value_));
  accessError("Float");
}

// Compares against kScale before fromInteger, so scaling the integer cannot overflow int64_t.
// Booleans and dates raise.
Money TDataSetField::AsCurrency() const {
  if (IsNull()) return Money{};
  if (isInteger(type_)) {
    const int64_t value = std::get<int64_t>(value_);
    if (value > INT64_MAX / Money::kScale || value < INT64_MIN / Money::kScale)
      throw EConvertError(std::to_string(value) + " is not a valid currency value");
    return Money::fromInteger(value);
  }
  if (type_ == TFieldType::ftFloat) return Money::fromDouble(std::get<double>(value_));
  if (type_ == TFieldType::ftCurrency) return std::get<Money>(value_);
  if (type_ == TFieldType::ftFMTBcd || isText(type_)) return parseMoneyText(std::get<std::string>(value_));
  accessError("Currency");
}

// For example, a float 2.5 gives "2,5" and NUMERIC "12.3400" gives "12,34". Every other kind is
// handled before the default branch, so only ftDateTime and ftTimeStamp reach it.
std::string TDataSetField::AsString() const {
  if (IsNull()) return {};
  if (isText(type_)) return std::get<std::string>(value_);
  if (isInteger(type_)) return std::to_string(std::get<int64_t>(value_));
  switch (type_) {
    case TFieldType::ftBoolean: return std::get<bool>(value_) ? "True" : "False";
    case TFieldType::ftFloat: return regionalDecimal(floatText(std::get<double>(value_)));
    case TFieldType::ftCurrency: return regionalDecimal(std::get<Money>(value_).toString());
    case TFieldType::ftFMTBcd: return regionalDecimal(trimDecimal(std::get<std::string>(value_)));
    case TFieldType::ftDate: return br::formatDate(std::get<LocalDateTime>(value_));
    case TFieldType::ftTime: return br::formatTime(std::get<LocalDateTime>(value_));
    default: return regionalDateTime(std::get<LocalDateTime>(value_));
  }
}

// A null field reads as fromOleDate(0.0). A float must pass the day-number range check. Integers,
// currency and NUMERIC raise.
LocalDateTime TDataSetField::AsDateTime() const {
  if (IsNull()) return fromOleDate(0.0);
  if (isDateTime(type_)) return std::get<LocalDateTime>(value_);
  if (type_ == TFieldType::ftFloat) return dateTimeFromOle(std::get<double>(value_));
  if (isText(type_)) return parseDateTimeText(std::get<std::string>(value_), type_);
  accessError("DateTime");
}

// TDataSetField: writers

void TDataSetField::Clear() { value_ = std::monostate{}; }

// A text field gets "True" or "False", which AsBoolean reads back by the first letter.
void TDataSetField::SetAsBoolean(bool value) {
  if (type_ == TFieldType::ftBoolean)
    value_ = value;
  else if (isInteger(type_))
    value_ = int64_t{value ? 1 : 0};
  else if (isText(type_))
    value_ = std::string(value ? "True" : "False");
  else
    accessError("Boolean");
}

// Uses the same kScale guard as AsCurrency, so a NUMERIC field gets no value that currency could
// not hold either.
void TDataSetField::SetAsLargeInt(int64_t value) {
  if (isInteger(type_))
    value_ = checkedRange(value, type_, name_);
  else if (type_ == TFieldType::ftFloat)
    value_ = static_cast<double>(value);
  else if (type_ == TFieldType::ftCurrency || type_ == TFieldType::ftFMTBcd) {
    if (value > INT64_MAX / Money::kScale || value < INT64_MIN / Money::kScale)
      throw EConvertError(std::to_string(value) + " is not a valid value for field '" + name_ + "'");
    if (type_ == TFieldType::ftCurrency)
      value_ = Money::fromInteger(value);
    else
      value_ = std::to_string(value);
  } else if (isText(type_))
    value_ = std::to_string(value);
  else
    accessError("LargeInt");
}

// Only widens the value. A narrow field still checks its range, so 40000 into ftSmallint raises.
void TDataSetField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

// Only an ftFloat field accepts NaN or infinity; any other kind raises before rounding or parsing.
// Date kinds go through the day-number range check, and SetAsDateTime then keeps the part that the
// kind stores.
void TDataSetField::SetAsFloat(double value) {
  if (!std::isfinite(value) && type_ != TFieldType::ftFloat)
    throw EConvertError(floatText(value) + " is not a valid value for field '" + name_ + "'");
  if (type_ == TFieldType::ftFloat)
    value_ = value;
  else if (isInteger(type_))
    value_ = checkedRange(roundedInteger(value), type_, name_);
  else if (type_ == TFieldType::ftCurrency)
    value_ = Money::fromDouble(value);
  else if (type_ == TFieldType::ftFMTBcd)
    setDecimalText(floatText(value));
  else if (isText(type_))
    value_ = regionalDecimal(floatText(value));
  else if (isDateTime(type_))
    SetAsDateTime(dateTimeFromOle(value));
  else
    accessError("Float");
}

// NUMERIC gets Money's text unchanged. AsString later strips its trailing zeros and swaps in the
// comma.
void TDataSetField::SetAsCurrency(Money value) {
  if (type_ == TFieldType::ftCurrency)
    value_ = value;
  else if (type_ == TFieldType::ftFloat)
    value_ = value.toDouble();
  else if (isInteger(type_))
    value_ = checkedRange(roundedInteger(value.toDouble()), type_, name_);
  else if (type_ == TFieldType::ftFMTBcd)
    value_ = value.toString();
  else if (isText(type_))
    value_ = regionalDecimal(value.toString());
  else
    accessError("Currency");
}

// Allows one optional sign, then digits with at most one dot. "-12,50" is stored as "-12.50".
// "1.2.3", "-" and "1e5" raise: the first has two dots, the second has no digit, and the third
// stops at "e" before the end.
void TDataSetField::setDecimalText(std::string_view text) {
  // Kept exact: NUMERIC columns may have more decimals than a Money.
  const std::string plain = replaceAll(trim(text), ",", ".");
  size_t pos = plain.size() > 0 && (plain[0] == '-' || plain[0] == '+') ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (; pos < plain.size(); ++pos) {
    if (plain[pos] == '.')
      ++dots;
    else if (plain[pos] >= '0' && plain[pos] <= '9')
      ++digits;
    else
      break;
  }
  if (pos != plain.size() || digits == 0 || dots > 1)
    throw EConvertError("'" + std::string(text) + "' is not a valid BCD value");
  value_ = plain;
}

// For NUMERIC, a comma means dots are thousands separators: "1.234,5" becomes "1234,5" and is
// stored as "1234.5", while "1.5" stays as it is. Booleans accept only TRUE, T, FALSE or F,
// trimmed and in any case, so "yes" raises here although AsBoolean reads a text "Y" as true.
void TDataSetField::SetAsString(std::string value) {
  if (isText(type_))
    value_ = std::move(value);
  else if (isInteger(type_))
    value_ = checkedRange(parseInteger(value), type_, name_);
  else if (type_ == TFieldType::ftFloat)
    value_ = parseFloat(value);
  else if (type_ == TFieldType::ftCurrency)
    value_ = parseMoneyText(value);
  else if (type_ == TFieldType::ftFMTBcd) {
    // The regional form may group thousands with dots: "1.234,5".
    if (value.find(',') != std::string::npos) value = replaceAll(value, ".", "");
    setDecimalText(value);
  } else if (type_ == TFieldType::ftBoolean) {
    const std::string upper = upperAscii(trim(value));
    if (upper == "TRUE" || upper == "T")
      value_ = true;
    else if (upper == "FALSE" || upper == "F")
      value_ = false;
    else
      throw EConvertError("'" + value + "' is not a valid boolean value");
  } else if (isDateTime(type_))
    SetAsDateTime(parseDateTimeText(value, type_));
  else
    accessError("String");
}

// TIME keeps only the time offset, placed on fromOleDate(0.0), so two TIME values differ only by
// time of day. ftFloat stores the day number. Text gets the regional form, without the time at
// midnight.
void TDataSetField::SetAsDateTime(LocalDateTime value) {
  switch (type_) {
    case TFieldType::ftDate: value_ = dateOf(value); return;
    case TFieldType::ftTime: value_ = fromOleDate(0.0) + (value - dateOf(value)); return;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: value_ = value; return;
    case TFieldType::ftFloat: value_ = toOleDate(value); return;
    default:
      if (isText(type_))
        value_ = regionalDateTime(value);
      else
        accessError("DateTime");
  }
}

// TDataSetRow

TDataSetField& TDataSetRow::Add(std::string name, TFieldType type) {
  // Duplicate names are accepted. FindField then returns the first of them.
  return fields_.emplace_back(std::move(name), type);
}

// Scans in field order and returns the first match, ignoring letter case.
TDataSetField* TDataSetRow::FindField(std::string_view name) {
  for (auto& field : fields_)
    if (sameName(field.FieldName(), name)) return &field;
  return nullptr;
}

const TDataSetField* TDataSetRow::FindField(std::string_view name) const {
  // The const overloads reuse the non-const lookup and change nothing.
  return const_cast<TDataSetRow*>(this)->FindField(name);
}

TDataSetField& TDataSetRow::FieldByName(std::string_view name) {
  if (auto* field = FindField(name)) return *field;
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

const TDataSetField& TDataSetRow::FieldByName(std::string_view name) const {
  return const_cast<TDataSetRow*>(this)->FieldByName(name);
}

// Each column is mapped to a field type and added before its value is read. A null source leaves
// the field in the row, null.
TDataSetRow TDataSetRow::fromQuery(const TSQLQueryZYN& query) {
  TDataSetRow row;
  for (size_t i = 0; i < query.FieldCount(); ++i) {
    const TField source = query.Fields(i);
    const fb::Column& column = source.column();
    TFieldType type = TFieldType::ftUnknown;
    switch (column.type) {
      case fb::ColumnType::SmallInt:
      case fb::ColumnType::Integer:
      case fb::ColumnType::BigInt:
        // An integer column with a nonzero scale becomes NUMERIC, so it is read below as exact
        // text, not as an integer.
        if (column.scale != 0)
          type = TFieldType::ftFMTBcd;
        else if (column.type == fb::ColumnType::SmallInt)
          type = TFieldType::ftSmallint;
        else if (column.type == fb::ColumnType::Integer)
          type = TFieldType::ftInteger;
        else
          type = TFieldType::ftLargeint;
        break;
      case fb::ColumnType::Float:
      case fb::ColumnType::Double: type = TFieldType::ftFloat; break;
      case fb::ColumnType::Char:
        type = column.isBinary() ? TFieldType::ftBytes : TFieldType::ftFixedChar;
        break;
      case fb::ColumnType::VarChar:
        type = column.isBinary() ? TFieldType::ftBytes : TFieldType::ftString;
        break;
      case fb::ColumnType::Date: type = TFieldType::ftDate; break;
      case fb::ColumnType::Time: type = TFieldType::ftTime; break;
      case fb::ColumnType::Timestamp: type = TFieldType::ftTimeStamp; break;
      case fb::ColumnType::Blob: type = column.subType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob; break;
      case fb::ColumnType::Boolean: type = TFieldType::ftBoolean; break;
      case fb::ColumnType::Other: type = TFieldType::ftUnknown; break;
    }
    TDataSetField& field = row.Add(source.FieldName(), type);
    if (source.IsNull()) continue;
    switch (type) {
      case TFieldType::ftSmallint:
      case TFieldType::ftInteger:
      // SetAsLargeInt checks the value against the width of the column's own type.
      case TFieldType::ftLargeint: field.SetAsLargeInt(*source.asInt64()); break;
      // setDecimalText is private; the friend declaration lets the row call it.
      case TFieldType::ftFMTBcd: field.setDecimalText(*source.asString()); break;
      case TFieldType::ftFloat: field.SetAsFloat(*source.asDouble()); break;
      case TFieldType::ftDate:
      case TFieldType::ftTime:
      case TFieldType::ftTimeStamp: field.SetAsDateTime(*source.asDateTime()); break;
      case TFieldType::ftBoolean: field.SetAsBoolean(*source.asBool()); break;
      case TFieldType::ftMemo:
      case TFieldType::ftBlob: field.SetAsString(*source.asBlob()); break;
      // FixedChar, String, Bytes and Unknown columns are all read as text.
      default: field.SetAsString(*source.asString()); break;
    }
  }
  return row;
}

// TBaseClienteServidor

const TDescricaoRegistro TBaseClienteServidor::kDescricao{
    "TBaseClienteServidor", TBaseClienteServidor::kColunas, nullptr,
    []() -> std::unique_ptr<TBaseClienteServidor> {
      // Builds a base record with the base description. A derived class supplies its own
      // description, whose factory builds that class. Clonar relies on the factory and the
      // description matching.
      return std::unique_ptr<TBaseClienteServidor>(
          new TBaseClienteServidor(TBaseClienteServidor::kDescricao));
    }};

// Visits the class's own columns first, then each ancestor's. For own columns A and B, both
// vectors hold A, B, BDSESSAO, BDEDITCHAVE, so index i in one matches index i in the other.
TBaseClienteServidor::TBaseClienteServidor(const TDescricaoRegistro& descricao) : descricao_(&descricao) {
  for (const TDescricaoRegistro* classe = descricao_; classe; classe = classe->ancestral) {
    for (const TColunaMapeada& coluna : classe->colunas) {
      colunas_.push_back(&coluna);
      campos_.push_back(criarCampo(coluna));
    }
  }
}

// Adds up the column counts of the descriptions before dono on the chain. For BDEDITCHAVE in a
// class with two own columns, inicio is 2 and indice is 1, which gives position 3.
TCampoBase& TBaseClienteServidor::campoDe(const TDescricaoRegistro& dono, size_t indice,
                                          TClasseCampo classe) const {
  size_t inicio = 0;
  const TDescricaoRegistro* atual = descricao_;
  while (atual && atual != &dono) {
    inicio += atual->colunas.size();
    atual = atual->ancestral;
  }
  const size_t posicao = inicio + indice;
  // Raises when dono is not on the chain, when the index is past dono's table, or when the field
  // class differs. This keeps the static_cast in campo on the right type. The index test comes
  // before colunas_ is read.
  if (!atual || indice >= dono.colunas.size() || colunas_[posicao]->classe != classe)
    throw std::logic_error("coluna fora da descrição de " + std::string(descricao_->nomeClasse));
  return *campos_[posicao];
}

// Resets each field object in place, so references held by callers stay valid.
void TBaseClienteServidor::Inicializar() {
  for (auto& campo : campos_) campo->Inicializar();
}

// The factory must return a record with the same description. Only then do the two campos_ vectors
// line up index by index for CloneFrom.
std::unique_ptr<TBaseClienteServidor> TBaseClienteServidor::Clonar() const {
  std::unique_ptr<TBaseClienteServidor> copia = descricao_->criar();
  if (!copia || copia->descricao_ != descricao_)
    throw std::logic_error("construtor de " + std::string(descricao_->nomeClasse) +
                           " não corresponde à sua descrição");
  for (size_t i = 0; i < campos_.size(); ++i) copia->campos_[i]->CloneFrom(*campos_[i]);
  return copia;
}

// Skips the base names after upper-casing, so a derived column spelled "bdsessao" would be skipped
// as well.
std::vector<std::string> TBaseClienteServidor::GetPropertiesName() const {
  std::vector<std::string> nomes;
  for (const TColunaMapeada* coluna : colunas_) {
    std::string nome = upperLatin(coluna->nome);
    if (nome == "BDSESSAO" || nome == "BDEDITCHAVE") continue;
    nomes.push_back(std::move(nome));
  }
  return nomes;
}

// Each required name must appear in prNomes, ignoring case, and extra names are allowed. The first
// missing name raises, naming itself and the source.
void TBaseClienteServidor::Validar(const std::vector<std::string>& prNomes, std::string_view prOrigem) const {
  for (const std::string& nome : GetPropertiesName()) {
    bool presente = false;
    for (const std::string& outro : prNomes) presente = presente || sameName(nome, outro);
    if (!presente)
      throw EClienteServidorException("Propriedade \"" + nome + "\" não possui campo correspondente no \"" +
                                      std::string(prOrigem) + "\"");
  }
}

// Upper-cases the field names first, although sameName ignores case anyway.
void TBaseClienteServidor::Validar(const TDataSetRow& prFields) const {
  std::vector<std::string> nomes;
  for (size_t i = 0; i < prFields.Count(); ++i) nomes.push_back(upperLatin(prFields.Fields(i).FieldName()));
  Validar(nomes, "DataSet");
}

// Every validation error is raised before any field object is touched, so a missing own column
// leaves the record unchanged.
void TBaseClienteServidor::Parse(const JsonValue& prJSONObject) {
  if (!prJSONObject.isObject()) throw EAssertionFailed(std::string(kObjetoNaoInstanciado));
  std::vector<std::string> nomes;
  for (const JsonMember& par : prJSONObject.members()) nomes.push_back(upperLatin(par.name));
  Validar(nomes, "JSON Object");
  for (size_t i = 0; i < campos_.size(); ++i) {
    // Exact name here, although validation ignored letter case: a key in
    // another case passes validation and stops the parse at this column.
    const JsonValue* valor = prJSONObject.find(colunas_[i]->nome);
    // The base columns are not validated, so a JSON object without BDSESSAO or BDEDITCHAVE fails
    // here, after the earlier columns are already filled.
    if (!valor) throw EAssertionFailed(std::string(kObjetoNaoInstanciado));
    campos_[i]->ParseJSONValue(*valor);
  }
}

// An empty row is rejected before validation. After Validar, only a base column can be missing,
// and it is skipped.
void TBaseClienteServidor::Parse(const TDataSetRow& prFields) {
  if (prFields.Count() == 0)
    throw EAssertionFailed("Quantidade de campos no DataSet tem que ser maior do que zero!");
  Validar(prFields);
  for (size_t i = 0; i < campos_.size(); ++i)
    if (const TDataSetField* field = prFields.FindField(colunas_[i]->nome)) campos_[i]->ParseField(*field);
}

// Fields of the row that match no column are left untouched.
void TBaseClienteServidor::setFields(TDataSetRow& prFields) const {
  Validar(prFields);
  for (size_t i = 0; i < campos_.size(); ++i)
    if (TDataSetField* field = prFields.FindField(colunas_[i]->nome)) campos_[i]->SetField(*field);
}

// The keys keep their declared case, and each value comes from its field object.
JsonValue TBaseClienteServidor::ToJSON() const {
  JsonValue objeto = JsonValue::object();
  for (size_t i = 0; i < campos_.size(); ++i)
    objeto.add(std::string(colunas_[i]->nome), campos_[i]->GetJSONValue());
  return objeto;
}

std::string TBaseClienteServidor::ToString() const { return ToJSON().toJson(); }

// Returns every column. Ignored columns are dropped later, in the fold.
std::vector<TItemCampoValor> TBaseClienteServidor::GetItensCampoValor() const {
  std::vector<TItemCampoValor> itens;
  for (size_t i = 0; i < campos_.size(); ++i)
    itens.push_back({std::string(colunas_[i]->nome), campos_[i]->GetSqlValor()});
  return itens;
}

// A separator goes only between kept items: columns A, B, BDSESSAO, with {"bdsessao"} ignored and
// ", " as separator, give "A, B".
template <class Funcao>
std::string TBaseClienteServidor::FoldItensCampoValor(const std::vector<std::string>& prIgnorar,
                                                      std::string_view prSeparador, Funcao prFuncao) const {
  std::string texto;
  for (const TItemCampoValor& item : GetItensCampoValor()) {
    bool ignorado = false;
    for (const std::string& nome : prIgnorar) ignorado = ignorado || sameName(item.Campo, nome);
    if (ignorado) continue;
    if (!texto.empty()) texto += prSeparador;
    texto += prFuncao(item);
  }
  return texto;
}

std::string TBaseClienteServidor::GetSqlCampos(const std::vector<std::string>& prIgnorar,
                                               std::string_view prSeparador) const {
  return FoldItensCampoValor(prIgnorar, prSeparador, [](const TItemCampoValor& item) { return item.Campo; });
}

std::string TBaseClienteServidor::GetSqlValores(const std::vector<std::string>& prIgnorar,
                                                std::string_view prSeparador) const {
  return FoldItensCampoValor(prIgnorar, prSeparador, [](const TItemCampoValor& item) { return item.Valor; });
}

std::string TBaseClienteServidor::GetSqlCampoValor(const std::vector<std::string>& prIgnorar,
                                                   std::string_view prSeparador) const {
  // Each kept item becomes "NAME = literal", with the literal from GetSqlValor.
  return FoldItensCampoValor(prIgnorar, prSeparador,
                             [](const TItemCampoValor& item) { return item.Campo + " = " + item.Valor; });
}

}  // namespace zyn
