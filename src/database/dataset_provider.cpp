#include "database/dataset_provider.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <system_error>
#include <map>
#include <memory>

#include "common/br_format.h"
#include "common/exception_hook.h"
#include "common/hashes.h"
#include "common/text.h"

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

std::string textOf(const zyn::JsonValue& value) {
  if (value.isString() || value.isNumber()) return value.text();
  if (value.isBoolean()) return value.asBool() ? "true" : "false";
  throw EDatabaseError("Valor inválido: " + value.toJson());
}

LocalDateTime dateTimeOf(std::string_view type, const zyn::JsonValue& value) {
  std::string text = textOf(value);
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
    const std::string text = textOf(value);
    const auto integer = isIntegerText(text) ? int64Of(text) : std::nullopt;
    if (!integer) throw EDatabaseError("Número inteiro inválido: " + text);
    param.setInt64(*integer);
  } else if (type == "Double") {
    const std::string text = textOf(value);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
      throw EDatabaseError("Número inválido: " + text);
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

zyn::JsonValue fieldValue(const TField& field) {
  if (field.IsNull()) return {};
  const fb::Column& column = field.column();
  const std::string_view type = fieldTypeName(column);
  if (type == "Integer") return zyn::JsonValue::number(*field.asInt64());
  if (type == "Int64") return zyn::JsonValue::string(std::to_string(*field.asInt64()));
  if (type == "Double") return zyn::JsonValue::number(*field.asString());
  if (type == "Boolean") return zyn::JsonValue::boolean(*field.asBool());
  if (type == "Date") return zyn::JsonValue::string(br::formatIso(*field.asDateTime()).substr(0, 10));
  if (type == "Time") return zyn::JsonValue::string(br::formatIso(*field.asDateTime()).substr(11));
  if (type == "TDateTime") return zyn::JsonValue::string(br::formatIso(*field.asDateTime()));
  if (type == "Memo") return zyn::JsonValue::string(*field.asBlob());
  if (type == "Blob") return zyn::JsonValue::string(base64Encode(*field.asBlob()));
  if (type == "Bytes") return zyn::JsonValue::string(base64Encode(*field.asString()));
  return zyn::JsonValue::string(*field.asString());  // text and exact decimals
}

const zyn::JsonValue* memberIgnoringCase(const zyn::JsonValue* object, std::string_view name) {
  if (object == nullptr || !object->isObject()) return nullptr;
  for (const auto& member : object->members())
    if (equalsIgnoreCase(member.name, name)) return &member.value;
  return nullptr;
}

struct SqlParam {
  std::string name;
  std::string_view type;
  zyn::JsonValue value;
};

// One change of a delta, written as SQL on the target table.
class ChangeWriter {
 public:
  ChangeWriter(const TDataSetProvider& provider, std::string table, const std::vector<fb::Column>& columns,
               const std::vector<TDeltaField>& fields)
      : provider_(provider), table_(std::move(table)), columns_(columns), fields_(fields) {}

  void apply(TSQLConnectionZYN& connection, const zyn::JsonValue& entry) {
    const zyn::JsonValue* op = entry.isObject() ? entry.find("op") : nullptr;
    if (op == nullptr || !op->isString()) throw EDatabaseError("Alteração sem \"op\"");
    const zyn::JsonValue* oldValues = entry.find("old");
    const zyn::JsonValue* newValues = entry.find("new");
    checkNames(oldValues);
    checkNames(newValues);
    params_.clear();
    std::string sql;
    if (op->text() == "insert") {
      sql = insertSql(newValues);
    } else if (op->text() == "modify") {
      const std::string set = setList(newValues);
      if (set.empty()) return;  // nothing written: nothing to do
      sql = "update " + quotedName(table_) + " set " + set + " where " + whereClause(oldValues, newValues);
    } else if (op->text() == "delete") {
      sql = "delete from " + quotedName(table_) + " where " + whereClause(oldValues, nullptr);
    } else {
      throw EDatabaseError("Operação desconhecida: " + op->text());
    }
    TSQLQueryZYN& query = queryFor(connection, sql);
    for (const SqlParam& p : params_) setParamValue(query.ParamByName(p.name), p.type, p.value);
    const uint64_t rows = query.ExecSQL();
    if (rows == 0) throw EDatabaseError("Record not found or changed by another user");
    if (rows > 1) throw EDatabaseError("Update affected more than 1 record.");
  }

 private:
  // The changes of one delta mostly share a few texts (every insert of the
  // same columns is one): each is prepared once and run with new values.
  // The cap keeps a delta of ever-different texts from holding a statement
  // per change.
  static constexpr size_t kMaxPrepared = 64;

  TSQLQueryZYN& queryFor(TSQLConnectionZYN& connection, const std::string& sql) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) return *it->second;
    if (prepared_.size() >= kMaxPrepared) prepared_.clear();
    auto query = std::make_unique<TSQLQueryZYN>(&connection);
    query->setSQL(sql);
    return *prepared_.emplace(sql, std::move(query)).first->second;
  }

  const fb::Column* column(std::string_view name) const {
    for (const fb::Column& c : columns_)
      if (equalsIgnoreCase(c.name, name)) return &c;
    return nullptr;
  }

  // Only the target table's own columns are written or compared.
  bool writable(const fb::Column& c) const { return !c.field.empty() && c.relation == table_; }

  TProviderFlags flags(std::string_view name) const {
    for (const TDeltaField& f : fields_)
      if (equalsIgnoreCase(f.name, name)) return f.flags;
    return provider_.fieldFlags(name);
  }

  void checkNames(const zyn::JsonValue* values) const {
    if (values == nullptr) return;
    if (!values->isObject()) throw EDatabaseError("Valores de alteração devem ser um objeto");
    for (const auto& member : values->members())
      if (column(member.name) == nullptr) throw EDatabaseError("Field '" + member.name + "' not found");
  }

  std::string addParam(const fb::Column& c, const zyn::JsonValue& value) {
    std::string name = "ZP" + std::to_string(params_.size());
    params_.push_back({name, fieldTypeName(c), value});
    return ":" + name;
  }

  std::string insertSql(const zyn::JsonValue* newValues) {
    std::string names, values;
    if (newValues != nullptr)
      for (const auto& member : newValues->members()) {
        const fb::Column& c = *column(member.name);
        if (!writable(c) || !flags(c.name).pfInUpdate) continue;
        names += (names.empty() ? "" : ", ") + quotedName(c.field);
        values += (values.empty() ? "" : ", ") + addParam(c, member.value);
      }
    if (names.empty()) throw EDatabaseError("Nenhum campo a inserir em " + table_);
    return "insert into " + quotedName(table_) + " (" + names + ") values (" + values + ")";
  }

  std::string setList(const zyn::JsonValue* newValues) {
    std::string set;
    if (newValues == nullptr) return set;
    for (const auto& member : newValues->members()) {
      const fb::Column& c = *column(member.name);
      if (!writable(c) || !flags(c.name).pfInUpdate) continue;
      set += (set.empty() ? "" : ", ") + quotedName(c.field) + " = " + addParam(c, member.value);
    }
    return set;
  }

  std::string whereClause(const zyn::JsonValue* oldValues, const zyn::JsonValue* newValues) {
    std::string where;
    for (const fb::Column& c : columns_) {
      if (!writable(c)) continue;
      const zyn::JsonValue* old = memberIgnoringCase(oldValues, c.name);
      if (old == nullptr) continue;
      const TProviderFlags f = flags(c.name);
      bool compare = false;
      switch (provider_.UpdateMode) {
        case TUpdateMode::upWhereAll: compare = f.pfInWhere && !isBlob(c); break;
        case TUpdateMode::upWhereKeyOnly: compare = f.pfInKey; break;
        case TUpdateMode::upWhereChanged:
          compare = f.pfInKey || (memberIgnoringCase(newValues, c.name) != nullptr && !isBlob(c));
          break;
      }
      if (!compare) continue;
      where += where.empty() ? "" : " and ";
      where += old->isNull() ? quotedName(c.field) + " is null" : quotedName(c.field) + " = " + addParam(c, *old);
    }
    if (where.empty()) throw EDatabaseError("Unable to find record. No key specified.");
    return where;
  }

  const TDataSetProvider& provider_;
  std::string table_;
  const std::vector<fb::Column>& columns_;
  const std::vector<TDeltaField>& fields_;
  std::vector<SqlParam> params_;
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
    const zyn::JsonValue* name = p.isObject() ? p.find("name") : nullptr;
    if (name == nullptr || !name->isString()) throw EDatabaseError("Parâmetro sem \"name\"");
    const zyn::JsonValue* type = p.find("type");
    const zyn::JsonValue* value = p.find("value");
    setParamValue(ds.ParamByName(name->text()), type != nullptr && type->isString() ? type->text() : "",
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

zyn::JsonValue TDataSetProvider::GetRecords(std::string_view commandText, const zyn::JsonValue& params, int count,
                                            bool more) {
  TSQLQueryZYN& ds = dataset();
  const bool semParams = params.isNull() || (params.isArray() && params.elements().empty());
  if (more) {
    if (!cursorKept_ || !ds.Active()) throw EDatabaseError(name_ + ": não há leitura em andamento para continuar");
  } else if (commandText.empty() && semParams && ds.Active()) {
    // A dataset someone else opened (an asynchronous query's) or a page left
    // open: the rows are read on from where it stands, as the framework's
    // provider did, rather than running the query a second time.
  } else {
    Close();
    useCommandText(commandText);
    setParams(params);
    ds.Prepare();  // errors of the text reach the client; Open would only log them
    ds.Open();
    if (!ds.Active()) throw EDatabaseError(name_ + ": não foi possível abrir a consulta (veja o log de comandos)");
  }
  zyn::JsonValue result = zyn::JsonValue::object();
  result.add("fields", fieldsJson(ds.openRows().columns()));
  zyn::JsonValue rows = zyn::JsonValue::array();
  for (int n = 0; !ds.Eof() && (count < 0 || n < count); ++n) {
    zyn::JsonValue row = zyn::JsonValue::array();
    for (size_t i = 0; i < ds.FieldCount(); ++i) row.append(fieldValue(ds.Fields(i)));
    rows.append(std::move(row));
    ds.Next();
  }
  const bool eof = ds.Eof() || count == 0;
  if (eof)
    Close();
  else
    cursorKept_ = true;
  result.add("rows", std::move(rows));
  result.add("eof", zyn::JsonValue::boolean(eof));
  fireAfterExecute();
  return result;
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
    if ((i == 0 || !isWordChar(text[i - 1])) && i + 4 <= text.size() && equalsIgnoreCase(text.substr(i, 4), "FROM") &&
        (i + 4 == text.size() || !isWordChar(text[i + 4]))) {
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
    probe.Open();
    const bool procedure = probe.Active() && !probe.IsEmpty();
    probe.Close();
    if (procedure)
      throw EDatabaseError("Não é possível aplicar alterações: \"" + table +
                           "\" é um procedimento armazenado, não uma tabela");
  }

  // The delta's fields: every name its entries carry, in order of appearance.
  std::vector<TDeltaField> fields;
  for (const zyn::JsonValue& entry : delta.elements()) {
    if (!entry.isObject()) continue;
    for (const char* side : {"old", "new"}) {
      const zyn::JsonValue* values = entry.find(side);
      if (values == nullptr || !values->isObject()) continue;
      for (const auto& member : values->members()) {
        bool known = false;
        for (const TDeltaField& f : fields) known = known || equalsIgnoreCase(f.name, member.name);
        if (!known) fields.push_back({member.name, fieldFlags(member.name)});
      }
    }
  }
  if (OnUpdateData) OnUpdateData(*this, fields);

  TDBXTransaction* transaction = connection->BeginTransaction();
  int errorCount = 0;
  zyn::JsonValue errors = zyn::JsonValue::array();
  try {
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
        if (maxErrors >= 0 && errorCount > maxErrors) break;
      }
    }
  } catch (...) {
    connection->RollbackFreeAndNil(transaction);
    throw;
  }
  const bool commit = maxErrors < 0 || errorCount <= maxErrors;
  if (commit)
    connection->CommitFreeAndNil(transaction);
  else
    connection->RollbackFreeAndNil(transaction);

  zyn::JsonValue result = zyn::JsonValue::object();
  result.add("errorCount", zyn::JsonValue::number(int64_t{errorCount}));
  result.add("errors", std::move(errors));
  result.add("committed", zyn::JsonValue::boolean(commit));
  fireAfterExecute();
  return result;
}

void TDataSetProvider::Close() {
  if (dataset_ != nullptr) dataset_->Close();
  cursorKept_ = false;
}

void TDataSetProvider::fireAfterExecute() {
  if (AfterExecute) AfterExecute(*this);
}

}  // namespace zyn
