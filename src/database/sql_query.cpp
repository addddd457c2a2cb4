/*
 * Runs a connection's queries over the Firebird layer: SQL text is kept as lines and joined into
 * one command, named parameters are mapped onto statement positions, and a dataset is opened in
 * the connection's innermost transaction, in its held read, or in a transaction of the query's own
 * that commits when the dataset closes or the statement has run. TField and TParam are views of a
 * query by index, so they read and write its state directly. Every engine error seen here goes
 * through connectionLostOn before it leaves, so a loss marks the connection closed where it
 * happens. Open failures are recorded in lastActiveError_ and the command log, and raiseIfClosed
 * reads them back.
 */
#include "database/sql_query.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/diagnostics/query_log.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {

namespace {

// The prefix of every EDatabaseError message this file raises.
std::string className() { return std::string(TSQLQueryZYN::kClassName); }

// isc_dsql_cursor_open_err, "Attempt to reopen an open cursor" (SQLCODE -502).
constexpr int64_t kCursorAindaAberto = 335544576;

}  // namespace

// ---- TField ----------------------------------------------------------------

const fb::Column& TField::column() const { return query_->openRows().columns().at(index_); }
const std::string& TField::FieldName() const { return column().name; }

namespace {

// Every reader: a closed query raises, the end of the rows reads as null.
// A blob is read from the engine here, so a lost connection shows here too.
template <typename T>
std::optional<T> readField(const TSQLQueryZYN& query, size_t index,
                           std::optional<T> (fb::ResultSet::*getter)(size_t) const) {
  // Called only for its exception on a closed dataset; the result is not used.
  query.openRows();
  const fb::ResultSet* row = query.currentRow();
  // With no current row, the getter is never called and the field reads as absent.
  if (!row) return std::nullopt;
  try {
    return (row->*getter)(index);
  } catch (const std::exception& error) {
    // The loss is marked before the original error propagates unchanged.
    if (TSQLConnectionZYN* connection = query.SQLConnection()) connection->connectionLostOn(error);
    throw;
  }
}

}  // namespace

// Unlike readField, no engine error is routed to connectionLostOn here; with no current row, every
// field counts as null.
bool TField::IsNull() const {
  query_->openRows();
  const fb::ResultSet* row = query_->currentRow();
  return !row || row->isNull(index_);
}
std::optional<int64_t> TField::asInt64() const {
  return readField(*query_, index_, &fb::ResultSet::getInt64);
}
std::optional<double> TField::asDouble() const {
  return readField(*query_, index_, &fb::ResultSet::getDouble);
}
std::optional<std::string> TField::asString() const {
  return readField(*query_, index_, &fb::ResultSet::getString);
}
std::optional<Money> TField::asMoney() const { return readField(*query_, index_, &fb::ResultSet::getMoney); }
std::optional<LocalDateTime> TField::asDateTime() const {
  return readField(*query_, index_, &fb::ResultSet::getDateTime);
}
std::optional<bool> TField::asBool() const { return readField(*query_, index_, &fb::ResultSet::getBool); }
std::optional<std::string> TField::asBlob() const {
  return readField(*query_, index_, &fb::ResultSet::getBlob);
}

// ---- TParam ----------------------------------------------------------------

const std::string& TParam::Name() const { return query_->paramNames_.at(index_); }

// A monostate value counts as set, so the statement gets an explicit null; a parameter never set
// is not given one.
TParam& TParam::setNull() {
  query_->setParam(index_, std::monostate{});
  return *this;
}
TParam& TParam::setInt64(int64_t value) {
  query_->setParam(index_, value);
  return *this;
}
TParam& TParam::setDouble(double value) {
  query_->setParam(index_, value);
  return *this;
}
// Text and bytes share one stored string; the bytes flag decides, at apply time, between setBytes
// and setString.
TParam& TParam::setString(std::string_view value) {
  query_->setParamText(index_, value, false);
  return *this;
}
TParam& TParam::setMoney(Money value) {
  query_->setParam(index_, value);
  return *this;
}
TParam& TParam::setDateTime(LocalDateTime value) {
  query_->setParam(index_, value);
  return *this;
}
TParam& TParam::setBool(bool value) {
  query_->setParam(index_, value);
  return *this;
}
TParam& TParam::setBytes(std::string_view bytes) {
  query_->setParamText(index_, bytes, true);
  return *this;
}

// ---- TSQLQueryZYN ------------------------------------------------------------

TSQLQueryZYN::TSQLQueryZYN(TSQLConnectionZYN* connection, std::optional<std::string> ownerClassName)
    : connection_(connection), ownerClassName_(std::move(ownerClassName)) {
  // Registration lets the connection close this query's dataset or cut it loose through
  // connectionGone.
  if (connection_) connection_->registerQuery(this);
}

// Order matters: closing commits the implicit transaction; if that fails, releaseEngineObjects
// below still drops it, which rolls it back.
TSQLQueryZYN::~TSQLQueryZYN() {
  try {
    closeDataset();
  } catch (...) {
    // A destructor cannot report; the implicit transaction is rolled back.
  }
  // Runs even after a failed close, so no cursor, transaction or statement of this query outlives
  // it.
  releaseEngineObjects();
  if (connection_) connection_->unregisterQuery(this);
}

TSQLConnectionZYN& TSQLQueryZYN::connection() const {
  if (!connection_) throw EDatabaseError(className() + ": Missing SQLConnection property");
  return *connection_;
}

// Same connection: nothing is closed or re-prepared.
void TSQLQueryZYN::setSQLConnection(TSQLConnectionZYN* connection) {
  if (connection == connection_) return;
  // The dataset closes and the statement goes while they still belong to the old connection's
  // attachment.
  SetActive(false);
  releaseEngineObjects();
  if (connection_) connection_->unregisterQuery(this);
  connection_ = connection;
  if (connection_) connection_->registerQuery(this);
}

// ---- SQL text and parameters -------------------------------------------------

void TSQLQueryZYN::setSQL(std::string_view text) {
  // Splits on CR, LF or CR LF: "a\r\nb\n" gives ["a", "b"], and "a\n\nb" gives ["a", "", "b"].
  lines_.clear();
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines_.push_back(std::move(line));
    line.clear();
  }
  // A final line break ends the last line rather than starting an empty one.
  if (!line.empty()) lines_.push_back(std::move(line));
  sqlChanged();
}

void TSQLQueryZYN::addSQL(std::string_view line) {
  lines_.emplace_back(line);
  sqlChanged();
}

void TSQLQueryZYN::setSQLLines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  sqlChanged();
}

void TSQLQueryZYN::clearSQL() {
  lines_.clear();
  sqlChanged();
}

// Any change to the text closes the dataset, drops the prepared statement and the last open error,
// and resets every parameter value to unset.
void TSQLQueryZYN::sqlChanged() {
  SetActive(false);
  lastActiveError_.clear();
  statement_.reset();
  commandText_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) commandText_ += '\n';
    commandText_ += lines_[i];
  }
  params_.clear();
  paramNames_.clear();
  positions_.clear();
  // Names keep their first-occurrence order, and a repeated name shares one stored value: ":A, :B,
  // :A" gives paramNames_ [A, B] and positions_ [0, 1, 0]. An empty name gets -1, which
  // applyParameters skips.
  for (const std::string& name : fb::parseNamedParameters(commandText_).names) {
    if (name.empty()) {
      positions_.push_back(-1);
      continue;
    }
    auto it = std::find(paramNames_.begin(), paramNames_.end(), name);
    if (it == paramNames_.end()) it = paramNames_.insert(paramNames_.end(), name);
    positions_.push_back(static_cast<int>(it - paramNames_.begin()));
  }
  params_.resize(paramNames_.size());
}

TParam TSQLQueryZYN::ParamByName(std::string_view name) {
  // The lookup compares the ASCII-uppercased name with the names exactly as parsed.
  const std::string key = upperAscii(name);
  const auto it = std::find(paramNames_.begin(), paramNames_.end(), key);
  if (it == paramNames_.end())
    throw EDatabaseError(className() + ": Parameter '" + std::string(name) + "' not found");
  return TParam(*this, static_cast<size_t>(it - paramNames_.begin()));
}

// Indexes count distinct names in first-occurrence order, not placeholder positions.
TParam TSQLQueryZYN::Params(size_t index) {
  if (index >= paramNames_.size())
    throw EDatabaseError(className() + ": Parameter index out of range: " + std::to_string(index));
  return TParam(*this, index);
}

// `index` comes only from a TParam, whose makers, ParamByName and Params, check its range.
void TSQLQueryZYN::setParam(size_t index, ParamValue value, bool bytes) {
  StoredParam& stored = params_[index];
  stored.value = std::move(value);
  stored.bytes = bytes;
  stored.isSet = true;
}

void TSQLQueryZYN::setParamText(size_t index, std::string_view text, bool bytes) {
  StoredParam& stored = params_[index];
  // A statement run many times keeps one buffer per text parameter.
  if (auto* held = std::get_if<std::string>(&stored.value))
    held->assign(text);
  else
    stored.value = std::string(text);
  stored.bytes = bytes;
  stored.isSet = true;
}

void TSQLQueryZYN::applyParameters(fb::Statement& statement) {
  // A position left without a value must fail the run, not keep the value of
  // the run before; when every position gets one, the statement keeps its
  // buffers.
  const bool complete = std::all_of(positions_.begin(), positions_.end(),
                                    [&](int p) { return p >= 0 && params_[static_cast<size_t>(p)].isSet; });
  // Example: with positions [0, 1, 0] and only name 0 set, the statement's old values are cleared,
  // so position 1 is left without a value.
  if (!complete) statement.clearParameters();
  for (size_t position = 0; position < positions_.size(); ++position) {
    if (positions_[position] < 0) continue;
    const StoredParam& stored = params_[static_cast<size_t>(positions_[position])];
    if (!stored.isSet) continue;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            statement.setNull(position);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            statement.setInt64(position, v);
          } else if constexpr (std::is_same_v<T, double>) {
            statement.setDouble(position, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            stored.bytes ? statement.setBytes(position, v) : statement.setString(position, v);
          } else if constexpr (std::is_same_v<T, Money>) {
            statement.setMoney(position, v);
          } else if constexpr (std::is_same_v<T, LocalDateTime>) {
            statement.setDateTime(position, v);
          } else {
            statement.setBool(position, v);
          }
        },
        stored.value);
  }
}

// ---- Running -----------------------------------------------------------------

fb::Transaction& TSQLQueryZYN::transactionForRun() {
  // An explicit transaction always wins; otherwise one implicit transaction is made lazily and
  // reused until it commits or is dropped.
  TSQLConnectionZYN& con = connection();
  if (TDBXTransaction* current = con.currentTransaction()) return current->transaction();
  if (!implicit_) implicit_ = std::make_unique<fb::Transaction>(con.attachment());
  return *implicit_;
}

fb::Statement& TSQLQueryZYN::prepared(fb::Transaction& transaction) {
  // Prepared once, in the transaction of its first run, and reused until sqlChanged, Unprepare or
  // a release.
  if (!statement_)
    statement_ = std::make_unique<fb::Statement>(connection().attachment(), transaction, CommandText());
  return *statement_;
}

void TSQLQueryZYN::Prepare() {
  // An already prepared statement is kept as is.
  if (statement_) return;
  TSQLConnectionZYN& con = connection();
  con.openForStatement();
  try {
    fb::Transaction& transaction = transactionForRun();
    prepared(transaction);
    // An implicit transaction made only to prepare commits here, so no transaction is left open
    // after Prepare.
    commitImplicit();
  } catch (const std::exception& error) {
    // A loss cuts the attachment before anything of it is freed.
    con.connectionLostOn(error);
    dropImplicit();
    throw;
  }
}

void TSQLQueryZYN::Unprepare() {
  SetActive(false);
  statement_.reset();
}

void TSQLQueryZYN::commitImplicit() {
  if (!implicit_) return;
  // implicit_ is emptied before the commit, so a failed commit never leaves it in place; `own`
  // then ends it on the way out.
  std::unique_ptr<fb::Transaction> own = std::move(implicit_);
  try {
    own->commit();
  } catch (const std::exception& error) {
    // Before `own` rolls back: a loss cuts the attachment first.
    if (connection_ != nullptr) connection_->connectionLostOn(error);
    throw;
  }
}

void TSQLQueryZYN::dropImplicit() noexcept { implicit_.reset(); }  // rolls back

// Failures are not rethrown: they are recorded, the loss is marked, the cursor and the implicit
// transaction are dropped, and the error is logged. openOrRaise turns them into exceptions.
void TSQLQueryZYN::SetActive(bool Value) {
  try {
    if (Value) {
      openDataset();
      lastActiveError_.clear();
    } else {
      closeDataset();
    }
  } catch (const std::exception& error) {
    lastActiveError_ = error.what();
    lastActiveLost_ = isLostConnection(error);
    if (connection_ != nullptr) connection_->connectionLostOn(error);
    releaseCursor();
    dropImplicit();
    LancaExcecao(error.what());
  }
}

// Precedence: an open dataset passes; with no recorded error, the generic closed-dataset error;
// after a loss, EConnectionLost; otherwise the recorded text as EDatabaseError.
void TSQLQueryZYN::raiseIfClosed() const {
  if (Active()) return;
  if (lastActiveError_.empty())
    throw EDatabaseError(className() + ": Cannot perform this operation on a closed dataset");
  if (lastActiveLost_) throw EConnectionLost(lastActiveError_);
  throw EDatabaseError(lastActiveError_);
}

void TSQLQueryZYN::openOrRaise() {
  Open();
  raiseIfClosed();
}

void TSQLQueryZYN::openDataset() {
  // Opening an open dataset does nothing; its position is kept.
  if (rows_) return;
  TSQLConnectionZYN& con = connection();
  con.openForStatement();
  fb::Transaction& transaction =
      heldRead_ && con.currentTransaction() == nullptr ? con.heldRead() : transactionForRun();
  fb::Statement* statement = &prepared(transaction);
  // A statement with no output columns is refused before any parameter is applied or any text
  // reaches the observer.
  if (statement->columns().empty()) throw EDatabaseError(className() + ": Cursor not returned from Query");
  applyParameters(*statement);
  con.notifyStatement(CommandText());
  const auto abre = [&] {
    rows_ = std::make_unique<fb::ResultSet>(statement->openCursor(transaction));
    eof_ = !rows_->fetch();
  };
  try {
    abre();
  } catch (const fb::FbError& error) {
    // Through a server, a kept statement whose attachment the engine ended
    // first fails as "Attempt to reopen an open cursor" (the client library
    // still holds the cursor whose close never reached the engine), which
    // hides the loss. Prepared anew it meets the loss itself (or, alive,
    // reads).
    if (!error.hasErrorCode(kCursorAindaAberto)) throw;
    // A single retry: the statement is prepared anew, and a second failure of any kind propagates.
    rows_.reset();
    statement_.reset();
    statement = &prepared(transaction);
    applyParameters(*statement);
    abre();
  }
  // reading_ lets First rerun in the same transaction and lets closeIfReadingThrough find this
  // dataset. singleRow_ marks procedure outputs with no cursor. hadRow_ keeps IsEmpty true for a
  // result with no row.
  reading_ = &transaction;
  singleRow_ = !statement->hasCursor();
  bof_ = true;
  hadRow_ = !eof_;
}

void TSQLQueryZYN::closeDataset() {
  // The cursor closes before its implicit transaction commits.
  releaseCursor();
  commitImplicit();
}

void TSQLQueryZYN::releaseCursor() noexcept {
  rows_.reset();  // closes the cursor quietly
  reading_ = nullptr;
  eof_ = bof_ = true;
  hadRow_ = false;
}

void TSQLQueryZYN::releaseEngineObjects() {
  releaseCursor();
  dropImplicit();
  statement_.reset();
}

// Only a dataset open through that transaction closes; the statement and any implicit transaction
// stay.
void TSQLQueryZYN::closeIfReadingThrough(const fb::Transaction* transaction) {
  if (rows_ && reading_ == transaction) releaseCursor();
}

void TSQLQueryZYN::connectionGone() {
  releaseEngineObjects();
  // With the pointer cleared, the destructor and setSQLConnection skip unregistering, and later
  // statements raise Missing SQLConnection.
  connection_ = nullptr;
}

const fb::ResultSet& TSQLQueryZYN::openRows() const {
  if (!rows_) throw EDatabaseError(className() + ": Cannot perform this operation on a closed dataset");
  return *rows_;
}

// A closed dataset reads as Eof, Bof and IsEmpty all at once.
bool TSQLQueryZYN::Eof() const { return !rows_ || eof_; }
bool TSQLQueryZYN::Bof() const { return !rows_ || bof_; }
bool TSQLQueryZYN::IsEmpty() const { return !rows_ || !hadRow_; }

void TSQLQueryZYN::Next() {
  openRows();
  if (eof_) return;
  bof_ = false;
  // The one row of a procedure's outputs stays readable for First.
  if (singleRow_) {
    eof_ = true;
    return;
  }
  try {
    eof_ = !rows_->fetch();
  } catch (const std::exception& error) {
    if (connection_ != nullptr) connection_->connectionLostOn(error);
    throw;
  }
}

void TSQLQueryZYN::First() {
  openRows();
  if (bof_) return;
  if (singleRow_) {
    // A single row is not fetched again: Eof comes back false only if the row existed.
    eof_ = !hadRow_;
    bof_ = true;
    return;
  }
  // A forward cursor starts over by running the statement again, in the
  // same transaction and with the same parameter values.
  fb::Transaction* transaction = reading_;
  rows_.reset();
  connection().notifyStatement(CommandText());
  try {
    rows_ = std::make_unique<fb::ResultSet>(statement_->openCursor(*transaction));
    eof_ = !rows_->fetch();
  } catch (const std::exception& error) {
    connection().connectionLostOn(error);
    releaseCursor();
    throw;
  }
  bof_ = true;
  hadRow_ = !eof_;
}

std::optional<size_t> TSQLQueryZYN::findIndex(std::string_view name) const {
  const std::vector<fb::Column>& columns = openRows().columns();
  // Case is folded with upperLatin on both sides; when names repeat, the first matching column
  // wins.
  const std::string wanted = upperLatin(name);
  for (size_t i = 0; i < columns.size(); ++i)
    if (upperLatin(columns[i].name) == wanted) return i;
  return std::nullopt;
}

size_t TSQLQueryZYN::FieldCount() const { return openRows().columns().size(); }

TField TSQLQueryZYN::FieldByName(std::string_view name) const {
  const auto index = findIndex(name);
  if (!index) throw EDatabaseError(className() + ": Field '" + std::string(name) + "' not found");
  return TField(*this, *index);
}

std::optional<TField> TSQLQueryZYN::FindField(std::string_view name) const {
  const auto index = findIndex(name);
  if (!index) return std::nullopt;
  return TField(*this, *index);
}

TField TSQLQueryZYN::Fields(size_t index) const {
  if (index >= FieldCount())
    throw EDatabaseError(className() + ": Field index out of range: " + std::to_string(index));
  return TField(*this, index);
}

uint64_t TSQLQueryZYN::ExecSQL(bool ExecDirect) {
  // Outside the try: on a loss the attachment is cut before the cursor goes.
  std::optional<fb::ResultSet> rows;
  try {
    // A dataset left open is closed first, and its implicit transaction commits before the new
    // statement starts.
    closeDataset();
    TSQLConnectionZYN& con = connection();
    con.openForStatement();
    if (ExecDirect) {
      con.ExecuteDirect(CommandText());
      // The direct path runs the text without parameters and always reports zero affected rows.
      rowsAffected_ = 0;
      lastActiveError_.clear();
      return 0;
    }
    fb::Transaction& transaction = transactionForRun();
    fb::Statement& statement = prepared(transaction);
    applyParameters(statement);
    con.notifyStatement(CommandText());
    uint64_t affected = 0;
    if (statement.hasCursor()) {
      // A select run as a statement still does its work: the engine
      // evaluates the select list (RDB$SET_CONTEXT, a selectable
      // procedure's body) only when a row is fetched.
      rows.emplace(statement.openCursor(transaction));
      rows->fetch();
      rows->close();
      rows.reset();
    } else {
      // Only a non-select reports an affected-row count; the select path above leaves 0.
      affected = statement.execute(transaction);
    }
    commitImplicit();
    rowsAffected_ = affected;
    lastActiveError_.clear();
    return affected;
  } catch (const std::exception& error) {
    if (connection_ != nullptr) connection_->connectionLostOn(error);
    rows.reset();
    releaseCursor();
    dropImplicit();
    // Unlike SetActive, the failure is recorded and logged and then also rethrown.
    lastActiveError_ = error.what();
    lastActiveLost_ = isLostConnection(error);
    LancaExcecao(error.what());
    throw;
  }
}

void TSQLQueryZYN::LancaExcecao(std::string_view prErro) {
  // With no connection, no logs, no command log, or the log switched off, nothing is written.
  QueryLog* log = connection_ && connection_->logs() ? connection_->logs()->queryLog() : nullptr;
  if (!log || !log->logAtivo()) return;
  std::optional<std::string_view> owner;
  if (ownerClassName_) owner = *ownerClassName_;
  const std::string& text = CommandText();
  // The joined command text is written once, then each line again separately, all with the same
  // error.
  if (!text.empty()) log->SalvaLogCommandText(kClassName, owner, text, prErro, TTipoCamada::tcServidor);
  for (const std::string& line : lines_)
    log->SalvaLogCommandText(kClassName, owner, line, prErro, TTipoCamada::tcServidor);
}

}  // namespace zyn
