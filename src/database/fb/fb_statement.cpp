/*
 * Prepares a statement, binds parameter values and runs it. The constructor rewrites :NAME
 * parameters into ? markers, prepares the text, and keeps the engine's input and output metadata,
 * their field layouts and the column descriptions in Impl. Setters store each value in a variant
 * slot per parameter position. At execute or openCursor, Impl::input checks that every slot is
 * set, turns each value into a WireValue through WireBuilder, writing a blob when the declared
 * field is a blob. buildMessage then lays the values into one input message whose field types are
 * the values' own. openCursor gives a ResultSet copies of the output layout and columns; a
 * statement without a cursor runs at once and leaves a single pending row.
 */
#include <algorithm>
#include <cstring>
#include <variant>

#include "common/text/text.h"
#include "database/fb/fb_internal.h"

namespace zyn::fb {

namespace {

struct NullValue {};
struct TextValue {
  // UTF-8 text, converted to the engine's character set only when the message is built.
  std::string utf8;
};
struct BytesValue {
  // Raw bytes, sent as OCTETS or as a binary blob.
  std::string bytes;
};

}  // namespace

struct ParameterValue {
  // monostate: not set yet.
  std::variant<std::monostate, NullValue, bool, int64_t, double, TextValue, Money, LocalDateTime, BytesValue>
      value;
};

namespace {

using detail::checked;
using detail::FieldLayout;
using detail::Ref;

// The longest VARCHAR the engine takes.
constexpr size_t kMaxVaryingLength = 32765;

bool isTextType(unsigned type) { return type == SQL_TEXT || type == SQL_VARYING; }

// Any engine type not listed maps to ColumnType::Other.
ColumnType columnTypeOf(unsigned type) {
  switch (type) {
    case SQL_SHORT: return ColumnType::SmallInt;
    case SQL_LONG: return ColumnType::Integer;
    case SQL_INT64: return ColumnType::BigInt;
    case SQL_FLOAT: return ColumnType::Float;
    case SQL_DOUBLE: return ColumnType::Double;
    case SQL_TEXT: return ColumnType::Char;
    case SQL_VARYING: return ColumnType::VarChar;
    case SQL_TYPE_DATE: return ColumnType::Date;
    case SQL_TYPE_TIME: return ColumnType::Time;
    case SQL_TIMESTAMP: return ColumnType::Timestamp;
    case SQL_BLOB: return ColumnType::Blob;
    case SQL_BOOLEAN: return ColumnType::Boolean;
    default: return ColumnType::Other;
  }
}

template <typename T>
std::string bytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A parameter as it goes into the engine's message: its type there and the
// exact bytes of its field.
struct WireValue {
  unsigned type = 0;
  int subType = 0;
  unsigned length = 0;
  int scale = 0;
  unsigned charSet = 0;
  bool isNull = false;
  std::string data;
};

// The length is the data size, so an int64_t gives 8 and an FB_BOOLEAN gives 1.
WireValue fixed(unsigned type, std::string data, int scale = 0) {
  WireValue wire;
  wire.type = type;
  wire.length = static_cast<unsigned>(data.size());
  wire.scale = scale;
  wire.data = std::move(data);
  return wire;
}

WireValue varying(std::string bytes, unsigned charSet) {
  if (bytes.size() > kMaxVaryingLength)
    throw FbError("A text of " + std::to_string(bytes.size()) +
                  " bytes is longer than a parameter can take.");
  WireValue wire;
  wire.type = SQL_VARYING;
  // The declared length is never zero: empty text is declared as 1 byte while its prefix says 0.
  wire.length = static_cast<unsigned>(std::max<size_t>(bytes.size(), 1));
  wire.charSet = charSet;
  const auto size = static_cast<ISC_USHORT>(bytes.size());
  wire.data = bytesOf(size) + bytes;
  // The field is the ISC_USHORT count followed by the text, zero-padded to the declared length.
  // "ab" gives length 2 and 4 bytes; empty text gives length 1 and 3 bytes.
  wire.data.resize(sizeof size + wire.length, '\0');
  return wire;
}

// Sub-type and character set are copied from the declared field, so the blob id travels with the
// declared blob's description.
WireValue blob(ISC_QUAD id, const FieldLayout& declared) {
  WireValue wire = fixed(SQL_BLOB, bytesOf(id));
  wire.subType = declared.subType;
  wire.charSet = declared.charSet;
  return wire;
}

// Each value goes in the type that holds it exactly; the engine converts it
// to the declared type as a CAST would.
class WireBuilder {
 public:
  // Keeps references, so it must not outlive the attachment, the transaction or the layout it was
  // given.
  WireBuilder(Attachment& attachment, Transaction& transaction, const FieldLayout& declared)
      : attachment_(attachment), transaction_(transaction), declared_(declared) {}

  // Never reached through input, because requireValues rejects unset slots first.
  WireValue operator()(std::monostate) const { return {}; }
  // A NULL travels in the declared description unchanged, with only the null flag set.
  WireValue operator()(NullValue) const {
    WireValue wire;
    wire.type = declared_.type;
    wire.subType = declared_.subType;
    wire.length = declared_.length;
    wire.scale = declared_.scale;
    wire.charSet = declared_.charSet;
    wire.isNull = true;
    return wire;
  }
  WireValue operator()(bool value) const {
    return fixed(SQL_BOOLEAN, bytesOf(static_cast<FB_BOOLEAN>(value ? FB_TRUE : FB_FALSE)));
  }
  WireValue operator()(int64_t value) const { return fixed(SQL_INT64, bytesOf(value)); }
  WireValue operator()(double value) const { return fixed(SQL_DOUBLE, bytesOf(value)); }
  // Money goes as INT64 at scale -4 in ten-thousandths, so 12.34 travels as 123400.
  WireValue operator()(Money value) const { return fixed(SQL_INT64, bytesOf(value.units()), -4); }
  WireValue operator()(LocalDateTime value) const {
    return fixed(SQL_TIMESTAMP, bytesOf(detail::toTimestamp(value)));
  }
  WireValue operator()(const TextValue& text) const {
    // Text and blob targets use the declared character set. Any other target, such as a number,
    // gets the text as NONE and lets the engine cast it.
    const unsigned charSet =
        isTextType(declared_.type) || declared_.type == SQL_BLOB ? declared_.charSet : detail::kCharSetNone;
    std::string bytes = detail::toEngineText(text.utf8, charSet, attachment_.utf8Connection());
    if (declared_.type != SQL_BLOB) return varying(std::move(bytes), charSet);
    // For a blob target the text is first written as a new blob, marked as text only when the
    // declared sub-type is 1.
    return blob(detail::writeBlob(attachment_, transaction_, bytes, declared_.subType == 1, charSet),
                declared_);
  }
  WireValue operator()(const BytesValue& bytes) const {
    if (declared_.type != SQL_BLOB) return varying(bytes.bytes, detail::kCharSetOctets);
    return blob(detail::writeBlob(attachment_, transaction_, bytes.bytes, false, 0), declared_);
  }

 private:
  Attachment& attachment_;
  Transaction& transaction_;
  const FieldLayout& declared_;
};

// Left empty when the statement has no parameters.
struct InputMessage {
  Ref<Firebird::IMessageMetadata> metadata;
  std::vector<unsigned char> buffer;
};

// The input message for wire values: the statement's own description with
// each field's type changed to the one its value travels in.
InputMessage buildMessage(Firebird::IMessageMetadata* declared, const std::vector<WireValue>& values) {
  // Starts from the statement's own description, so the field count and order match the markers.
  Ref<Firebird::IMetadataBuilder> builder(checked([&](auto* st) { return declared->getBuilder(st); }));
  for (unsigned i = 0; i < values.size(); ++i) {
    const WireValue& wire = values[i];
    checked([&](auto* st) {
      builder->setType(st, i, wire.type);
      builder->setSubType(st, i, wire.subType);
      builder->setLength(st, i, wire.length);
      builder->setScale(st, i, wire.scale);
      builder->setCharSet(st, i, wire.charSet);
    });
  }
  InputMessage message;
  message.metadata.reset(checked([&](auto* st) { return builder->getMetadata(st); }));
  const auto layout = detail::layoutOf(message.metadata.get());
  // The buffer starts zeroed; null fields keep zeros in their data area.
  message.buffer.assign(checked([&](auto* st) { return message.metadata->getMessageLength(st); }), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    // The null flag is -1 for NULL and 0 otherwise.
    const short nullFlag = values[i].isNull ? -1 : 0;
    std::memcpy(message.buffer.data() + layout[i].nullOffset, &nullFlag, sizeof nullFlag);
    if (!values[i].isNull)
      std::memcpy(message.buffer.data() + layout[i].offset, values[i].data.data(), values[i].data.size());
  }
  return message;
}

}  // namespace

namespace detail {

std::vector<FieldLayout> layoutOf(Firebird::IMessageMetadata* metadata) {
  std::vector<FieldLayout> fields(checked([&](auto* st) { return metadata->getCount(st); }));
  for (unsigned i = 0; i < fields.size(); ++i) {
    FieldLayout& field = fields[i];
    checked([&](auto* st) {
      // Clearing the low bit, which the engine sets on nullable types, lets each type compare
      // against one constant.
      field.type = metadata->getType(st, i) & ~1u;
      field.subType = metadata->getSubType(st, i);
      field.length = metadata->getLength(st, i);
      field.scale = metadata->getScale(st, i);
      field.charSet = metadata->getCharSet(st, i);
      field.offset = metadata->getOffset(st, i);
      field.nullOffset = metadata->getNullOffset(st, i);
    });
  }
  return fields;
}

std::vector<Column> describe(Firebird::IMessageMetadata* metadata, bool utf8Connection) {
  const auto layout = layoutOf(metadata);
  std::vector<Column> columns(layout.size());
  for (unsigned i = 0; i < columns.size(); ++i) {
    Column& column = columns[i];
    // The engine sends names in the connection's character set.
    const auto name = [&](const char* text) {
      // A missing name becomes an empty string.
      return fromEngineText(text ? text : "", kCharSetNone, utf8Connection);
    };
    checked([&](auto* st) {
      column.name = name(metadata->getAlias(st, i));
      column.field = name(metadata->getField(st, i));
      column.relation = name(metadata->getRelation(st, i));
      column.nullable = metadata->isNullable(st, i);
    });
    column.type = columnTypeOf(layout[i].type);
    column.subType = layout[i].subType;
    column.length = layout[i].length;
    column.scale = layout[i].scale;
    column.charSet = layout[i].charSet;
  }
  return columns;
}

}  // namespace detail

// Blobs are binary unless their sub-type is 1 (text); CHAR and VARCHAR only when their character
// set is OCTETS; no other type is binary.
bool Column::isBinary() const {
  if (type == ColumnType::Blob) return subType != 1;
  return (type == ColumnType::Char || type == ColumnType::VarChar) && charSet == detail::kCharSetOctets;
}

struct Statement::Impl {
  explicit Impl(Attachment& attachment) : attachment(attachment) {}
  ~Impl() {
    if (!statement) return;
    const detail::LostObjectRelease turn(&attachment);
    // free releases the statement when it succeeds; when it fails, release drops the reference
    // instead.
    if (!detail::quietly([&](auto* st) { statement->free(st); })) statement->release();
  }

  Attachment& attachment;
  Firebird::IStatement* statement = nullptr;  // released by the engine with free()
  std::vector<std::string> names;             // per parameter position
  Ref<Firebird::IMessageMetadata> inputMetadata;
  std::vector<FieldLayout> inputs;
  Ref<Firebird::IMessageMetadata> outputMetadata;
  std::vector<FieldLayout> outputs;
  std::vector<Column> columns;
  // One slot per marker position, left as monostate until a setter fills it.
  std::vector<ParameterValue> values;
  bool hasCursor = false;

  // Checked before anything is written, so that no blob is made for nothing.
  void requireValues() const {
    // A name is empty for a plain ? marker, so the error shows the position instead.
    for (size_t i = 0; i < values.size(); ++i)
      if (std::holds_alternative<std::monostate>(values[i].value))
        throw FbError("No value for parameter '" + (names[i].empty() ? std::to_string(i) : names[i]) + "'.");
  }

  InputMessage input(Transaction& transaction) const {
    requireValues();
    // Without parameters the message stays empty, and bufferOf later passes a null buffer.
    if (values.empty()) return {};
    std::vector<WireValue> wire;
    wire.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      wire.push_back(std::visit(WireBuilder(attachment, transaction, inputs[i]), values[i].value));
    return buildMessage(inputMetadata.get(), wire);
  }
};

Statement::Statement(Attachment& attachment, Transaction& transaction, std::string_view sql)
    : impl_(std::make_unique<Impl>(attachment)) {
  ParsedSql parsed = parseNamedParameters(sql);
  const std::string text = detail::statementText(parsed.sql, attachment.utf8Connection());
  Firebird::IAttachment* handle = attachment.handle();
  Firebird::ITransaction* tra = transaction.handle();
  Impl& impl = *impl_;
  impl.statement = checked([&](auto* st) {
    // The statement is prepared in the dialect taken from the attachment's options.
    return handle->prepare(st, tra, static_cast<unsigned>(text.size()), text.c_str(),
                           static_cast<unsigned>(attachment.options().dialect),
                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  });
  checked([&](auto* st) {
    impl.inputMetadata.reset(impl.statement->getInputMetadata(st));
    impl.outputMetadata.reset(impl.statement->getOutputMetadata(st));
    impl.hasCursor = impl.statement->getFlags(st) & Firebird::IStatement::FLAG_HAS_CURSOR;
  });
  impl.inputs = detail::layoutOf(impl.inputMetadata.get());
  impl.outputs = detail::layoutOf(impl.outputMetadata.get());
  impl.columns = detail::describe(impl.outputMetadata.get(), attachment.utf8Connection());
  // Names are matched to the engine's markers by position, so both must agree.
  if (impl.inputs.size() != parsed.names.size())
    throw FbError("The statement has " + std::to_string(impl.inputs.size()) + " parameters but " +
                  std::to_string(parsed.names.size()) + " were found in its text.");
  impl.names = std::move(parsed.names);
  // Every slot starts unset, so execute throws until all parameters are given.
  impl.values.resize(impl.inputs.size());
}

Statement::~Statement() = default;

size_t Statement::parameterCount() const { return impl_->values.size(); }
const std::vector<Column>& Statement::columns() const { return impl_->columns; }
bool Statement::hasCursor() const { return impl_->hasCursor; }

// Fills every position with that name, since one :NAME can appear more than once: ":A + :A" sets
// both positions. The value is copied, not moved, because it may be needed again.
Statement& Statement::assign(std::string_view name, ParameterValue value) {
  const std::string key = upperAscii(name);
  bool found = false;
  for (size_t i = 0; i < impl_->names.size(); ++i) {
    if (impl_->names[i] != key) continue;
    impl_->values[i] = value;
    found = true;
  }
  if (!found) throw FbError("Parameter '" + std::string(name) + "' not found.");
  return *this;
}

// Indexes are zero-based marker positions.
Statement& Statement::assign(size_t index, ParameterValue value) {
  if (index >= impl_->values.size())
    throw FbError("Parameter index " + std::to_string(index) + " out of range.");
  impl_->values[index] = std::move(value);
  return *this;
}

Statement& Statement::setNull(std::string_view name) { return assign(name, {NullValue{}}); }
Statement& Statement::setNull(size_t index) { return assign(index, {NullValue{}}); }
Statement& Statement::setBool(std::string_view name, bool value) { return assign(name, {value}); }
Statement& Statement::setBool(size_t index, bool value) { return assign(index, {value}); }
Statement& Statement::setInt64(std::string_view name, int64_t value) { return assign(name, {value}); }
Statement& Statement::setInt64(size_t index, int64_t value) { return assign(index, {value}); }
Statement& Statement::setDouble(std::string_view name, double value) { return assign(name, {value}); }
Statement& Statement::setDouble(size_t index, double value) { return assign(index, {value}); }
Statement& Statement::setString(std::string_view name, std::string_view text) {
  return assign(name, {TextValue{std::string(text)}});
}
Statement& Statement::setString(size_t index, std::string_view text) {
  // A statement run many times keeps one buffer per text parameter.
  if (index < impl_->values.size())
    if (auto* held = std::get_if<TextValue>(&impl_->values[index].value)) {
      held->utf8.assign(text);
      return *this;
    }
  return assign(index, {TextValue{std::string(text)}});
}
Statement& Statement::setMoney(std::string_view name, Money value) { return assign(name, {value}); }
Statement& Statement::setMoney(size_t index, Money value) { return assign(index, {value}); }
Statement& Statement::setDateTime(std::string_view name, LocalDateTime value) {
  return assign(name, {value});
}
Statement& Statement::setDateTime(size_t index, LocalDateTime value) { return assign(index, {value}); }
Statement& Statement::setBytes(std::string_view name, std::string_view bytes) {
  return assign(name, {BytesValue{std::string(bytes)}});
}
Statement& Statement::setBytes(size_t index, std::string_view bytes) {
  return assign(index, {BytesValue{std::string(bytes)}});
}

// Names stay in place; only the values return to unset.
void Statement::clearParameters() {
  for (auto& value : impl_->values) value.value = std::monostate{};
}

namespace {

// An empty vector gives a null pointer rather than data() of an empty buffer.
void* bufferOf(std::vector<unsigned char>& buffer) { return buffer.empty() ? nullptr : buffer.data(); }

}  // namespace

// Returns the number of records the engine reports as affected.
uint64_t Statement::execute(Transaction& transaction) {
  InputMessage in = impl_->input(transaction);
  // The engine wants somewhere to put the output of EXECUTE PROCEDURE and
  // RETURNING even when the caller does not read it.
  Firebird::IMessageMetadata* outMetadata = impl_->outputs.empty() ? nullptr : impl_->outputMetadata.get();
  std::vector<unsigned char> out(
      outMetadata ? checked([&](auto* st) { return outMetadata->getMessageLength(st); }) : 0);
  Firebird::ITransaction* tra = transaction.handle();
  return checked([&](auto* st) {
    impl_->statement->execute(st, tra, in.metadata.get(), bufferOf(in.buffer), outMetadata, bufferOf(out));
    return impl_->statement->getAffectedRecords(st);
  });
}

ResultSet Statement::openCursor(Transaction& transaction) {
  InputMessage in = impl_->input(transaction);
  auto rows = std::make_unique<ResultSet::Impl>();
  rows->attachment = &impl_->attachment;
  rows->transaction = &transaction;
  // The ResultSet gets copies of the columns and layout, so its rows are read without going back
  // to the statement.
  rows->columns = impl_->columns;
  rows->layout = impl_->outputs;
  rows->metadata = detail::share(impl_->outputMetadata.get());
  // The row buffer is sized from the output message and is overwritten by each fetch.
  rows->row.assign(checked([&](auto* st) { return rows->metadata->getMessageLength(st); }), 0);
  Firebird::ITransaction* tra = transaction.handle();
  void* inBuffer = bufferOf(in.buffer);
  if (impl_->hasCursor) {
    rows->cursor = checked([&](auto* st) {
      return impl_->statement->openCursor(st, tra, in.metadata.get(), inBuffer, rows->metadata.get(), 0);
    });
  } else {
    checked([&](auto* st) {
      impl_->statement->execute(st, tra, in.metadata.get(), inBuffer,
                                rows->layout.empty() ? nullptr : rows->metadata.get(), bufferOf(rows->row));
    });
    // A pending row exists only when there is output; the first fetch hands it out.
    rows->pendingRow = !rows->layout.empty();
  }
  return ResultSet(std::move(rows));
}

}  // namespace zyn::fb
