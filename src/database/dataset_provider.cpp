#include "database/dataset_provider.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "common/diagnostics/exception_hook.h"
#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "database/transaction_scope.h"

namespace zyn {

namespace {

// A savepoint per change, so that a change that hit no row or several rows
// is undone alone and the others stand.
constexpr std::string_view kSavepoint = "ZYN_PROVIDER_CHANGE";

std::string quotedName(std::string_view name) { return "\"" + replaceAll(name, "\"", "\"\"") + "\""; }

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

bool isIntegerText(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

int precisionOf(const fb::Column& column) {
  switch (column.type) {
    case fb::ColumnType::SmallInt: return 4;
    case fb::ColumnType::Integer: return 9;
    case fb::ColumnType::BigInt: return 18;
    case fb::ColumnType::Float: return 7;
    case fb::ColumnType::Double: return 15;
    default: return 0;
  }
}

bool isBlob(const fb::Column& column) { return column.type == fb::ColumnType::Blob; }

std::string_view textOf(const zyn::JsonValue& value) {
  if (value.isString() || value.isNumber()) return value.text();
  if (value.isBoolean()) return value.asBool() ? "true" : "false";
  throw EDatabaseError("Valor inválido: " + value.toJson());
}

LocalDateTime dateTimeOf(std::string_view type, const zyn::JsonValue& value) {
  std::string text(textOf(value));
  if (type == "Time" && text.find('-') == std::string::npos) text = "1899-12-30T" + text;
  const auto parsed = br::parseIso(text);
  if (!parsed) throw EDatabaseError("Data e hora inválida: " + text);
  return *parsed;
}

// The 64-bit value of an integer text; none when it does not fit.
std::optional<int64_t> int64Of(std::string_view text) {
  int64_t value = 0;
  const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives a parameter a JSON value of the field type named; without a type
// name the JSON kind decides.
void setParamValue(TParam param, std::string_view type, const zyn::JsonValue& value) {
  if (value.isNull()) {
    param.setNull();
    return;
  }
  if (type == "Integer" || type == "Int64") {
    const std::string_view text = textOf(value);
    const auto integer = isIntegerText(text) ? int64Of(text) : std::nullopt;
    if (!integer) throw EDatabaseError("Número inteiro inválido: " + std::string(text));
    param.setInt64(*integer);
  } else if (type == "Double") {
    const std::string_view text = textOf(value);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
      throw EDatabaseError("Número inválido: " + std::string(text));
    param.setDouble(number);
  } else if (type == "Boolean") {
    param.setBool(value.isBoolean() ? value.asBool() : equalsIgnoreCase(textOf(value), "true"));
  } else if (type == "Date" || type == "Time" || type == "TDateTime") {
    param.setDateTime(dateTimeOf(type, value));
  } else if (type == "Bytes" || type == "Blob") {
    param.setBytes(base64Decode(textOf(value)));
  } else if (type.empty() && value.isBoolean()) {
    param.setBool(value.asBool());
  } else if (type.empty() && value.isNumber() && isIntegerText(value.text()) && int64Of(value.text())) {
    param.setInt64(*int64Of(value.text()));
  } else {
    // Text, and exact decimals, which the engine converts without rounding.
    param.setString(textOf(value));
  }
}

// How a column's values travel (docs/protocol.md, section 9.1), decided once
// per read rather than per value.
enum class ValueForm { Integer, Number, Text, Boolean, Date, Time, DateTime, Memo, Base64Blob, Base64Bytes };

ValueForm valueForm(const fb::Column& column) {
  const std::string_view type = fieldTypeName(column);
  if (type == "Integer") return ValueForm::Integer;
  if (type == "Double") return ValueForm::Number;
  if (type == "Boolean") return ValueForm::Boolean;
  if (type == "Date") return ValueForm::Date;
  if (type == "Time") return ValueForm::Time;
  if (type == "TDateTime") return ValueForm::DateTime;
  if (type == "Memo") return ValueForm::Memo;
  if (type == "Blob") return ValueForm::Base64Blob;
  if (type == "Bytes") return ValueForm::Base64Bytes;
  return ValueForm::Text;  // text, exact decimals and Int64 (digits as text)
}

// One value of the current row. `scratch` carries texts from one value to
// the next without a new allocation each.
void writeValue(zyn::JsonWriter& out, const fb::ResultSet& row, size_t i, ValueForm form,
                std::string& scratch) {
  switch (form) {
    case ValueForm::Integer:
      if (const auto v = row.getInt64(i)) return out.number(*v);
      break;
    case ValueForm::Number:
      if (row.getString(i, scratch)) return out.number(scratch);
      break;
    case ValueForm::Text:
      if (row.getString(i, scratch)) return out.string(scratch);
      break;
    case ValueForm::Boolean:
      if (const auto v = row.getBool(i)) return out.boolean(*v);
      break;
    case ValueForm::Date:
    case ValueForm::Time:
    case ValueForm::DateTime:
      if (const auto v = row.getDateTime(i)) {
        br::IsoBuffer buffer;
        const std::string_view iso = br::formatIso(*v, buffer);
        if (form == ValueForm::Date) return out.string(iso.substr(0, 10));
        if (form == ValueForm::Time) return out.string(iso.substr(11));
        return out.string(iso);
      }
      break;
    case ValueForm::Memo:
      if (row.getBlob(i, scratch)) return out.string(scratch);
      break;
    case ValueForm::Base64Blob:
      if (row.getBlob(i, scratch)) return out.string(base64Encode(scratch));
      break;
    case ValueForm::Base64Bytes:
      if (row.getString(i, scratch)) return out.string(base64Encode(scratch));
      break;
  }
  out.null();
}

// The changes of one delta, written as SQL on the target table. A delta's
// changes mostly share a few shapes (every insert of the same columns is
// one): each shape's statement is written and prepared once, and a change of
// that shape only binds its values and runs. What the shapes depend on (the
// columns, their flags, the target table) is worked out once per apply.
class ChangeWriter {
 public:
  ChangeWriter(const TDataSetProvider& provider, std::string table, const std::vector<fb::Column>& columns,
               const std::vector<TDeltaField>& fields)
      : provider_(provider), table_(std::move(table)), columns_(columns) {
    for (size_t c = 0; c < columns_.size(); ++c) {
      const fb::Column& column = columns_[c];
      Facts facts;
      // Only the target table's own columns are written or compared.
      facts.writable = !column.field.empty() && column.relation == table_;
      facts.blob = isBlob(column);
      facts.type = fieldTypeName(column);
      facts.flags = provider_.fieldFlags(column.name);
      for (const TDeltaField& f : fields)
        if (equalsIgnoreCase(f.name, column.name)) {
          facts.flags = f.flags;
          break;
        }
      for (size_t t = 0; t < c; ++t)
        if (equalsIgnoreCase(columns_[t].name, column.name)) {
          facts.twins.push_back(t);
          facts_[t].twins.push_back(c);
        }
      facts_.push_back(std::move(facts));
    }
  }

  void apply(TSQLConnectionZYN& connection, const zyn::JsonValue& entry) {
    const zyn::JsonValue* op = entry.isObject() ? entry.find("op") : nullptr;
    if (op == nullptr || !op->isString()) throw EDatabaseError("Alteração sem \"op\"");
    old_.read(entry.find("old"), *this);
    new_.read(entry.find("new"), *this);
    values_.clear();
    if (op->text() == "insert") {
      shape_.assign(1, 'I');
      addWritten();
      if (values_.empty()) throw EDatabaseError("Nenhum campo a inserir em " + table_);
    } else if (op->text() == "modify") {
      shape_.assign(1, 'M');
      addWritten();
      if (values_.empty()) return;  // nothing written: nothing to do
      addWhere(true);
    } else if (op->text() == "delete") {
      shape_.assign(1, 'D');
      addWhere(false);
    } else {
      throw EDatabaseError("Operação desconhecida: " + op->text());
    }
    TSQLQueryZYN& query = queryFor(connection);
    for (size_t i = 0; i < values_.size(); ++i)
      setParamValue(query.Params(i), facts_[values_[i].column].type, *values_[i].value);
    const uint64_t rows = query.ExecSQL();
    if (rows == 0) throw EDatabaseError("Record not found or changed by another user");
    if (rows > 1) throw EDatabaseError("Update affected more than 1 record.");
  }

 private:
  // A statement per shape, up to a cap that keeps a delta of ever-different
  // shapes from holding a statement per change.
  static constexpr size_t kMaxPrepared = 64;

  struct Facts {
    bool writable = false;
    bool blob = false;
    std::string_view type;
    TProviderFlags flags;
    std::vector<size_t> twins;  // other columns of the same name, letter case ignored
  };

  // One side of a change ("old" or "new"): the column of each member, and
  // the member that each column reads (the first naming it).
  class Side {
   public:
    void read(const zyn::JsonValue* values, const ChangeWriter& writer) {
      values_ = values;
      columnOfMember_.clear();
      memberOfColumn_.assign(writer.columns_.size(), nullptr);
      if (values == nullptr) return;
      if (!values->isObject()) throw EDatabaseError("Valores de alteração devem ser um objeto");
      const auto& members = values->members();
      if (known_.size() < members.size()) known_.resize(members.size(), {std::string(), kNone});
      for (size_t m = 0; m < members.size(); ++m) {
        const std::string& name = members[m].name;
        // The members of a delta's changes mostly come in the same order
        // and spelling: the column found for this place last time is tried
        // first.
        if (known_[m].second == kNone || known_[m].first != name) known_[m] = {name, writer.column(name)};
        const size_t c = known_[m].second;
        columnOfMember_.push_back(c);
        if (memberOfColumn_[c] == nullptr) {
          memberOfColumn_[c] = &members[m].value;
          for (const size_t twin : writer.facts_[c].twins)
            if (memberOfColumn_[twin] == nullptr) memberOfColumn_[twin] = &members[m].value;
        }
      }
    }
    const zyn::JsonValue* values() const { return values_; }
    size_t column(size_t member) const { return columnOfMember_[member]; }
    const zyn::JsonValue* member(size_t column) const { return memberOfColumn_[column]; }

   private:
    const zyn::JsonValue* values_ = nullptr;
    std::vector<size_t> columnOfMember_;
    std::vector<const zyn::JsonValue*> memberOfColumn_;
    std::vector<std::pair<std::string, size_t>> known_;  // member's name and column, by place
  };

  struct Value {
    const zyn::JsonValue* value;
    size_t column;
  };

  static constexpr size_t kNone = SIZE_MAX;

  // The first column of that name, letter case ignored; raises when none.
  size_t column(std::string_view name) const {
    for (size_t c = 0; c < columns_.size(); ++c)
      if (equalsIgnoreCase(columns_[c].name, name)) return c;
    throw EDatabaseError("Field '" + std::string(name) + "' not found");
  }

  void addShape(char part, size_t column) {
    shape_ += part;
    shape_.append(reinterpret_cast<const char*>(&column), sizeof column);
  }

  // The new values written: the insert's columns, the update's set list.
  void addWritten() {
    if (new_.values() == nullptr) return;
    const auto& members = new_.values()->members();
    for (size_t m = 0; m < members.size(); ++m) {
      const size_t c = new_.column(m);
      if (!facts_[c].writable || !facts_[c].flags.pfInUpdate) continue;
      addShape('S', c);
      values_.push_back({&members[m].value, c});
    }
  }

  // The old values compared; "where changed" also compares the columns the
  // update writes.
  void addWhere(bool updating) {
    const size_t before = shape_.size();
    for (size_t c = 0; c < columns_.size(); ++c) {
      const Facts& f = facts_[c];
      const zyn::JsonValue* old = f.writable ? old_.member(c) : nullptr;
      if (old == nullptr) continue;
      bool compare = false;
      switch (provider_.UpdateMode) {
        case TUpdateMode::upWhereAll: compare = f.flags.pfInWhere && !f.blob; break;
        case TUpdateMode::upWhereKeyOnly: compare = f.flags.pfInKey; break;
        case TUpdateMode::upWhereChanged:
          compare = f.flags.pfInKey || (updating && new_.member(c) != nullptr && !f.blob);
          break;
      }
      if (!compare) continue;
      if (old->isNull()) {
        addShape('N', c);
      } else {
        addShape('W', c);
        values_.push_back({old, c});
      }
    }
    if (shape_.size() == before) throw EDatabaseError("Unable to find record. No key specified.");
  }

  TSQLQueryZYN& queryFor(TSQLConnectionZYN& connection) {
    auto it = prepared_.find(shape_);
    if (it != prepared_.end()) return *it->second;
    if (prepared_.size() >= kMaxPrepared) prepared_.clear();
    auto query = std::make_unique<TSQLQueryZYN>(&connection);
    query->setSQL(sqlOfShape());
    return *prepared_.emplace(shape_, std::move(query)).first->second;
  }

  // The statement of the shape in `shape_`; its parameters ZP0, ZP1 ...
  // take the values in order.
  std::string sqlOfShape() const {
    std::string written, names, where;
    size_t parameter = 0;
    const auto nextParameter = [&] { return ":ZP" + std::to_string(parameter++); };
    for (size_t at = 1; at < shape_.size(); at += 1 + sizeof(size_t)) {
      size_t c;
      std::memcpy(&c, shape_.data() + at + 1, sizeof c);
      const std::string field = quotedName(columns_[c].field);
      switch (shape_[at]) {
        case 'S':
          if (shape_[0] == 'I') {
            names += (names.empty() ? "" : ", ") + field;
            written += (written.empty() ? "" : ", ") + nextParameter();
          } else {
            written += (written.empty() ? "" : ", ") + field + " = " + nextParameter();
          }
          break;
        case 'N': where += (where.empty() ? "" : " and ") + field + " is null"; break;
        default: where += (where.empty() ? "" : " and ") + field + " = " + nextParameter(); break;
      }
    }
    const std::string table = quotedName(table_);
    if (shape_[0] == 'I') return "insert into " + table + " (" + names + ") values (" + written + ")";
    if (shape_[0] == 'M') return "update " + table + " set " + written + " where " + where;
    return "delete from " + table + " where " + where;
  }

  const TDataSetProvider& provider_;
  std::string table_;
  const std::vector<fb::Column>& columns_;
  std::vector<Facts> facts_;
  Side old_, new_;
  // The change under way: its shape (the operation, then each written or
  // compared column) and its values in parameter order.
  std::string shape_;
  std::vector<Value> values_;
  std::map<std::string, std::unique_ptr<TSQLQueryZYN>, std::less<>> prepared_;
};

}  // namespace

std::string_view fieldTypeName(const fb::Column& column) {
  switch (column.type) {
    case fb::ColumnType::SmallInt:
    case fb::ColumnType::Integer: return column.scale < 0 ? "FMTBcd" : "Integer";
    case fb::ColumnType::BigInt: return column.scale < 0 ? "FMTBcd" : "Int64";
    case fb::ColumnType::Float:
    case fb::ColumnType::Double: return "Double";
    case fb::ColumnType::Char:
    case fb::ColumnType::VarChar: return column.isBinary() ? "Bytes" : "string";
    case fb::ColumnType::Date: return "Date";
    case fb::ColumnType::Time: return "Time";
    case fb::ColumnType::Timestamp: return "TDateTime";
    case fb::ColumnType::Blob: return column.isBinary() ? "Blob" : "Memo";
    case fb::ColumnType::Boolean: return "Boolean";
    case fb::ColumnType::Other: break;
  }
  return "string";
}

TDataSetProvider::TDataSetProvider(std::string name) : name_(std::move(name)) {}

TDataSetProvider::~TDataSetProvider() {
  if (dataset_ != nullptr && dataset_ != owned_.get()) dataset_->Close();
}

void TDataSetProvider::setDataSet(TSQLQueryZYN* dataset) {
  Close();
  owned_.reset();
  dataset_ = dataset;
}

void TDataSetProvider::setOwnedDataSet(std::unique_ptr<TSQLQueryZYN> dataset) {
  Close();
  owned_ = std::move(dataset);
  dataset_ = owned_.get();
}

void TDataSetProvider::setFieldFlags(std::string_view field, TProviderFlags flags) {
  flags_[upperAscii(field)] = flags;
}

TProviderFlags TDataSetProvider::fieldFlags(std::string_view field) const {
  const auto it = flags_.find(upperAscii(field));
  return it == flags_.end() ? TProviderFlags{} : it->second;
}

TSQLQueryZYN& TDataSetProvider::dataset() const {
  if (dataset_ == nullptr) throw EDatabaseError(name_ + ": Missing DataSet property");
  return *dataset_;
}

void TDataSetProvider::useCommandText(std::string_view commandText) {
  if (commandText.empty()) return;
  if (!Options.poAllowCommandText) throw EDatabaseError(name_ + ": CommandText changes are not allowed");
  TSQLQueryZYN& ds = dataset();
  if (ds.CommandText() != commandText) ds.setSQL(commandText);
}

void TDataSetProvider::setParams(const zyn::JsonValue& params) {
  if (params.isNull()) return;
  if (!params.isArray()) throw EDatabaseError("Os parâmetros devem ser uma lista");
  TSQLQueryZYN& ds = dataset();
  for (const zyn::JsonValue& p : params.elements()) {
    const std::optional<std::string> name = zyn::jsonString(p, "name");
    if (!name) throw EDatabaseError("Parâmetro sem \"name\"");
    const zyn::JsonValue* value = p.find("value");
    setParamValue(ds.ParamByName(*name), zyn::jsonString(p, "type").value_or(""),
                  value != nullptr ? *value : zyn::JsonValue{});
  }
}

zyn::JsonValue TDataSetProvider::fieldsJson(const std::vector<fb::Column>& columns) const {
  zyn::JsonValue fields = zyn::JsonValue::array();
  for (const fb::Column& c : columns) {
    const std::string_view type = fieldTypeName(c);
    bool key = fieldFlags(c.name).pfInKey;
    if (!key && keyColumns && !c.relation.empty())
      if (const auto* keys = keyColumns(c.relation))
        for (const std::string& k : *keys) key = key || k == c.field;
    const bool text = type == "string" || type == "Bytes";
    zyn::JsonValue field = zyn::JsonValue::object();
    field.add("name", zyn::JsonValue::string(c.name));
    field.add("type", zyn::JsonValue::string(std::string(type)));
    field.add("size", zyn::JsonValue::number(int64_t{text ? c.length : 0}));
    field.add("precision", zyn::JsonValue::number(int64_t{type == "FMTBcd" ? precisionOf(c) : 0}));
    field.add("scale", zyn::JsonValue::number(int64_t{-c.scale > 0 ? -c.scale : 0}));
    field.add("required", zyn::JsonValue::boolean(!c.nullable));
    field.add("key", zyn::JsonValue::boolean(key));
    fields.append(std::move(field));
  }
  return fields;
}

// The answer of a read, written when the call's answer is.
class TDataSetProvider::Records final : public zyn::JsonSource {
 public:
  Records(TDataSetProvider& provider, zyn::JsonValue fields, int count)
      : provider_(provider),
        name_(provider.Name()),
        fields_(std::move(fields)),
        count_(count),
        reading_(provider.reading_) {}

  void writeTo(zyn::JsonWriter& out) override {
    if (reading_.expired())
      throw EDatabaseError(name_ + ": a leitura foi encerrada antes de sua resposta ser escrita");
    reading_.reset();  // written once
    provider_.writeRecords(out, fields_, count_);
  }

 private:
  TDataSetProvider& provider_;  // valid while `reading_` is
  std::string name_;
  zyn::JsonValue fields_;
  int count_;
  std::weak_ptr<const int> reading_;
};

zyn::JsonValue TDataSetProvider::startRead(std::string_view commandText, const zyn::JsonValue& params,
                                           bool more) {
  TSQLQueryZYN& ds = dataset();
  const bool semParams = params.isNull() || (params.isArray() && params.elements().empty());
  if (more) {
    if (!cursorKept_ || !ds.Active())
      throw EDatabaseError(name_ + ": não há leitura em andamento para continuar");
  } else if (commandText.empty() && semParams && ds.Active()) {
    // A dataset someone else opened (an asynchronous query's) or a page left
    // open: the rows are read on from where it stands, as the framework's
    // provider did, rather than running the query a second time.
  } else {
    Close();
    useCommandText(commandText);
    setParams(params);
    ds.Prepare();  // errors of the text reach the client as the engine raised them
    // Any other failure of the open (its first rows, a cancel) reaches the
    // client in the engine's words too: a default installation keeps no
    // command log to read them from.
    ds.openOrRaise();
  }
  reading_ = std::make_shared<const int>(0);
  return fieldsJson(ds.openRows().columns());
}

void TDataSetProvider::writeRecords(zyn::JsonWriter& out, const zyn::JsonValue& fields, int count) {
  TSQLQueryZYN& ds = dataset();
  try {
    out.startObject();
    out.key("fields");
    out.value(fields);
    out.key("rows");
    out.startArray();
    std::vector<ValueForm> forms;
    for (const fb::Column& c : ds.openRows().columns()) forms.push_back(valueForm(c));
    std::string scratch;
    for (int n = 0; !ds.Eof() && (count < 0 || n < count); ++n) {
      const fb::ResultSet& row = *ds.currentRow();
      out.startArray();
      for (size_t i = 0; i < forms.size(); ++i) writeValue(out, row, i, forms[i], scratch);
      out.endArray();
      ds.Next();
    }
    out.endArray();
    const bool eof = ds.Eof() || count == 0;
    if (eof)
      Close();
    else
      cursorKept_ = true;
    out.key("eof");
    out.boolean(eof);
    out.endObject();
  } catch (...) {
    // Rows already taken from the cursor are in no answer: what remains of
    // the read is of no use to the client, which starts it again.
    Close();
    throw;
  }
}

zyn::JsonValue TDataSetProvider::GetRecords(std::string_view commandText, const zyn::JsonValue& params,
                                            int count, bool more) {
  const zyn::JsonValue fields = startRead(commandText, params, more);
  zyn::JsonTreeWriter tree;
  writeRecords(tree, fields, count);
  fireAfterExecute();
  return tree.take();
}

zyn::JsonValue TDataSetProvider::StreamRecords(std::string_view commandText, const zyn::JsonValue& params,
                                               int count, bool more) {
  auto records = std::make_shared<Records>(*this, startRead(commandText, params, more), count);
  // The hook belongs to the call (it may look at the session), which ends
  // before the rows are written.
  fireAfterExecute();
  return zyn::JsonValue::streamed(std::move(records));
}

uint64_t TDataSetProvider::Execute(std::string_view commandText, const zyn::JsonValue& params) {
  TSQLQueryZYN& ds = dataset();
  Close();
  useCommandText(commandText);
  setParams(params);
  const uint64_t rows = ds.ExecSQL();
  fireAfterExecute();
  return rows;
}

zyn::JsonValue TDataSetProvider::GetParams(std::string_view commandText) {
  TSQLQueryZYN& ds = dataset();
  reading_.reset();
  useCommandText(commandText);
  zyn::JsonValue params = zyn::JsonValue::array();
  for (const std::string& name : ds.ParamNames()) {
    zyn::JsonValue p = zyn::JsonValue::object();
    p.add("name", zyn::JsonValue::string(name));
    p.add("type", zyn::JsonValue::string(""));
    p.add("value", zyn::JsonValue{});
    params.append(std::move(p));
  }
  return params;
}

std::string TDataSetProvider::tableFromCommandText(std::string_view text) {
  // The first FROM outside quotes and literals.
  size_t at = std::string_view::npos;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if ((i == 0 || !isWordChar(text[i - 1])) && i + 4 <= text.size() &&
        equalsIgnoreCase(text.substr(i, 4), "FROM") && (i + 4 == text.size() || !isWordChar(text[i + 4]))) {
      at = i + 4;
      break;
    }
  }
  if (at == std::string_view::npos) throw EDatabaseError("Unable to find table name in query");
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  std::string table;
  if (at < text.size() && text[at] == '"') {
    for (++at; at < text.size(); ++at) {
      if (text[at] == '"') {
        if (at + 1 < text.size() && text[at + 1] == '"') {
          table += '"';
          ++at;
          continue;
        }
        ++at;
        break;
      }
      table += text[at];
    }
  } else {
    while (at < text.size() && isWordChar(text[at])) table += text[at++];
    table = upperAscii(table);
  }
  if (table.empty()) throw EDatabaseError("Unable to find table name in query");
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && text[at] == '(')
    throw EDatabaseError("Não é possível aplicar alterações: \"" + table +
                         "\" é um procedimento armazenado, não uma tabela");
  return table;
}

zyn::JsonValue TDataSetProvider::ApplyUpdates(std::string_view commandText, const zyn::JsonValue& delta,
                                              int maxErrors) {
  TSQLQueryZYN& ds = dataset();
  Close();
  useCommandText(commandText);
  if (!delta.isArray()) throw EDatabaseError("As alterações devem ser uma lista");
  const std::string text = ds.CommandText();
  const std::string table = tableFromCommandText(text);
  TSQLConnectionZYN* connection = ds.SQLConnection();
  if (connection == nullptr) throw EDatabaseError(name_ + ": o conjunto de dados não tem conexão");

  {  // a selectable procedure named without arguments
    TSQLQueryZYN probe(connection);
    probe.setSQL("select 1 from RDB$PROCEDURES where RDB$PROCEDURE_NAME = :NOME");
    probe.ParamByName("NOME").setString(table);
    probe.Prepare();
    // A failed read is no answer: the apply must not go on as if the table
    // were no procedure.
    probe.openOrRaise();
    const bool procedure = !probe.IsEmpty();
    probe.Close();
    if (procedure)
      throw EDatabaseError("Não é possível aplicar alterações: \"" + table +
                           "\" é um procedimento armazenado, não uma tabela");
  }

  // The delta's fields: every name its entries carry, in order of appearance.
  std::vector<TDeltaField> fields;
  std::set<std::string_view> spellings;  // names seen, as written: most repeat exactly
  for (const zyn::JsonValue& entry : delta.elements()) {
    if (!entry.isObject()) continue;
    for (const char* side : {"old", "new"}) {
      const zyn::JsonValue* values = entry.find(side);
      if (values == nullptr || !values->isObject()) continue;
      for (const auto& member : values->members()) {
        if (!spellings.insert(member.name).second) continue;
        bool known = false;
        for (const TDeltaField& f : fields) known = known || equalsIgnoreCase(f.name, member.name);
        if (!known) fields.push_back({member.name, fieldFlags(member.name)});
      }
    }
  }
  if (OnUpdateData) OnUpdateData(*this, fields);

  TransactionScope scope(*connection);
  TDBXTransaction* transaction = &scope.get();
  int errorCount = 0;
  // A change that failed in a way the transaction cannot outlive (the
  // engine could not write, a full disk; the connection lost): the apply
  // stops there and rolls back. Going on would only wait on the engine
  // change after change (on a full disk, each on pages the other writers
  // cannot write to give up) for a commit that must fail.
  bool ruined = false;
  zyn::JsonValue errors = zyn::JsonValue::array();
  {
    std::vector<fb::Column> columns;
    {
      fb::Statement statement(connection->attachment(), transaction->transaction(), text);
      columns = statement.columns();
    }
    ChangeWriter writer(*this, table, columns, fields);
    const std::string savepoint(kSavepoint);
    // Set and released around every change: prepared once for the apply.
    // The connection's observer still sees each run, as ExecuteDirect shows it.
    const std::string setText = "savepoint " + savepoint;
    const std::string releaseText = "release savepoint " + savepoint + " only";
    fb::Statement setSavepoint(connection->attachment(), transaction->transaction(), setText);
    fb::Statement releaseSavepoint(connection->attachment(), transaction->transaction(), releaseText);
    for (size_t i = 0; i < delta.elements().size(); ++i) {
      const zyn::JsonValue& entry = delta.elements()[i];
      try {
        connection->notifyStatement(setText);
        setSavepoint.execute(transaction->transaction());
        writer.apply(*connection, entry);
        connection->notifyStatement(releaseText);
        releaseSavepoint.execute(transaction->transaction());
      } catch (const std::exception& e) {
        try {
          connection->ExecuteDirect("rollback to savepoint " + savepoint);
        } catch (const std::exception&) {
          // the transaction itself is gone; the rollback below ends it
        }
        ++errorCount;
        zyn::JsonValue error = zyn::JsonValue::object();
        error.add("index", zyn::JsonValue::number(static_cast<int64_t>(i)));
        const zyn::JsonValue* op = entry.isObject() ? entry.find("op") : nullptr;
        error.add("op", op != nullptr ? *op : zyn::JsonValue{});
        error.add("class", zyn::JsonValue::string(exceptionClassName(e)));
        error.add("message", zyn::JsonValue::string(e.what()));
        errors.append(std::move(error));
        const auto* engine = dynamic_cast<const fb::FbError*>(&e);
        ruined = (engine != nullptr && fb::isIoFailure(*engine)) || isLostConnection(e);
        if (ruined || (maxErrors >= 0 && errorCount > maxErrors)) break;
      }
    }
  }
  const bool commit = !ruined && (maxErrors < 0 || errorCount <= maxErrors);
  if (commit)
    scope.commit();
  else
    scope.rollback();

  zyn::JsonValue result = zyn::JsonValue::object();
  result.add("errorCount", zyn::JsonValue::number(int64_t{errorCount}));
  result.add("errors", std::move(errors));
  result.add("committed", zyn::JsonValue::boolean(commit));
  fireAfterExecute();
  return result;
}

void TDataSetProvider::Close() {
  reading_.reset();
  if (dataset_ != nullptr) dataset_->Close();
  cursorKept_ = false;
}

void TDataSetProvider::fireAfterExecute() {
  if (AfterExecute) AfterExecute(*this);
}

}  // namespace zyn
