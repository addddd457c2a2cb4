#pragma once
// The query every part of the server uses: SQL text with ":NAME" parameters,
// prepared once and run many times, a forward dataset cursor over the rows of
// a SELECT, and the failure rules the server relies on:
// - a failing open (or close) is written to the command log while
//   "ativalog.ini" exists and is swallowed; the query stays closed, so a
//   caller that must know asks Active();
// - a failing ExecSQL is written the same way and raised again, unchanged;
// - reading a field of a closed query raises EDatabaseError;
// - an error of the lost-connection family marks the connection closed
//   (database/sql_connection.h) before it is swallowed or raised.
//
// Opening a SELECT fetches its first row. At the end of the rows (and in an
// open that found none) Eof() is true and every field reads as null. Opening
// EXECUTE PROCEDURE (or a statement with RETURNING) runs it once and shows
// its output values as the one row. Opening a statement that answers no
// values refuses before running it ("Cursor not returned from Query").

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/money.h"
#include "database/fb/fb.h"
#include "database/sql_connection.h"

namespace zyn {

class TSQLQueryZYN;

// One column of a query's current row, read in the kind the caller wants;
// every reader answers empty for NULL and at the end of the rows, converts as
// fb::ResultSet does (EConvertError when it cannot) and raises EDatabaseError
// on a closed query.
class TField {
 public:
  TField(const TSQLQueryZYN& query, size_t index) : query_(&query), index_(index) {}

  const std::string& FieldName() const;
  size_t Index() const { return index_; }
  const fb::Column& column() const;

  bool IsNull() const;
  std::optional<int64_t> asInt64() const;
  std::optional<double> asDouble() const;
  std::optional<std::string> asString() const;
  std::optional<Money> asMoney() const;
  std::optional<LocalDateTime> asDateTime() const;
  std::optional<bool> asBool() const;
  // Blob contents: text converted to UTF-8, binary blobs as bytes.
  std::optional<std::string> asBlob() const;

 private:
  const TSQLQueryZYN* query_;
  size_t index_;
};

// The value given to one named parameter; every occurrence of the name in
// the SQL takes it. Values stay until set again or the SQL text changes.
class TParam {
 public:
  // The query's `index`th distinct name (as ParamNames lists them).
  TParam(TSQLQueryZYN& query, size_t index) : query_(&query), index_(index) {}

  const std::string& Name() const;
  TParam& setNull();
  TParam& setInt64(int64_t value);
  TParam& setDouble(double value);
  // UTF-8 text; also fills text blobs of any size.
  TParam& setString(std::string_view value);
  TParam& setMoney(Money value);
  TParam& setDateTime(LocalDateTime value);
  TParam& setBool(bool value);
  // Bytes as they stand: binary blobs and OCTETS columns.
  TParam& setBytes(std::string_view bytes);

 private:
  TSQLQueryZYN* query_;
  size_t index_;
};

class TSQLQueryZYN {
 public:
  static constexpr std::string_view kClassName = "TSQLQueryZYN";

  // `ownerClassName` names the owner in the command log, none when absent.
  explicit TSQLQueryZYN(TSQLConnectionZYN* connection = nullptr,
                        std::optional<std::string> ownerClassName = std::nullopt);
  // Closes the dataset quietly and leaves its connection.
  ~TSQLQueryZYN();
  TSQLQueryZYN(const TSQLQueryZYN&) = delete;
  TSQLQueryZYN& operator=(const TSQLQueryZYN&) = delete;

  // Closes the dataset and binds the query to another connection (or none).
  void setSQLConnection(TSQLConnectionZYN* connection);
  TSQLConnectionZYN* SQLConnection() const { return connection_; }

  // The SQL is held as lines (the SQL property) and as one text, the lines
  // joined by line breaks (the command text). Changing it closes the dataset,
  // drops the prepared statement and the parameter values.
  void setSQL(std::string_view text);  // split at CR LF, LF or CR
  void addSQL(std::string_view line);  // SQL.Add
  void clearSQL();                     // SQL.Clear
  // Replaces the lines as they stand: a line keeps any CR or LF it holds
  // (a script's statements, whose text must reach the engine unchanged).
  void setSQLLines(std::vector<std::string> lines);
  const std::string& CommandText() const { return commandText_; }
  const std::vector<std::string>& SQLLines() const { return lines_; }

  // The parameter of that name (letter case ignored); EDatabaseError when
  // the SQL has none of that name.
  TParam ParamByName(std::string_view name);
  // Distinct parameter names of the SQL, upper-cased, in order of appearance.
  const std::vector<std::string>& ParamNames() const { return paramNames_; }
  // The parameter of the `index`th of those names, without a look-up by
  // name (a statement run many times); EDatabaseError when out of range.
  TParam Params(size_t index);

  // The dataset. Open and Close never raise (see the top of this file).
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void SetActive(bool Value);
  bool Active() const { return rows_ != nullptr; }
  // The message of the last failure that Open or Close swallowed, or that
  // ExecSQL raised; empty after an open or a run that succeeded.
  const std::string& LastActiveError() const { return lastActiveError_; }
  // For callers that must not read a failed open as an empty result:
  // raiseIfClosed raises EDatabaseError when the dataset is closed, with the
  // engine's text of the open that failed (LastActiveError) or, when none
  // failed, the closed-dataset text; openOrRaise opens, then does the same.
  // The error reaches clients and logs with the engine's own words; an open
  // that failed because the connection was lost raises EConnectionLost.
  void raiseIfClosed() const;
  void openOrRaise();
  bool Eof() const;      // true on a closed query
  bool Bof() const;      // on the first row (or none)
  bool IsEmpty() const;  // open without rows, or closed
  // Moves to the next row; at the end it stays there. Errors of the engine
  // raise. EDatabaseError on a closed query.
  void Next();
  // Back to the first row: the statement runs again when the cursor has
  // moved on, as a forward-only cursor can only start over.
  void First();

  size_t FieldCount() const;
  TField FieldByName(std::string_view name) const;  // EDatabaseError when unknown
  std::optional<TField> FindField(std::string_view name) const;
  TField Fields(size_t index) const;  // EDatabaseError when out of range

  // Runs the statement and answers the rows it changed; with `ExecDirect`
  // the text runs as it stands, without preparing and without parameters
  // (EXECUTE BLOCK bodies keep their ":variables"). A failure is logged and
  // raised again.
  uint64_t ExecSQL(bool ExecDirect = false);
  uint64_t RowsAffected() const { return rowsAffected_; }

  // Opens read through the connection's kept read-only transaction
  // (TSQLConnectionZYN::heldRead) while no explicit transaction is
  // open, instead of a transaction of their own: nothing is started or
  // committed per open, and the statement stays prepared while the text
  // does not change. For short reads that run often; not for statements
  // that change data, nor for the monitoring tables, whose snapshot is
  // taken at a transaction's first read of them. ExecSQL is not affected.
  void setLeituraMantida(bool value) { heldRead_ = value; }

  // Prepares now rather than at the first run; errors raise.
  void Prepare();
  bool Prepared() const { return statement_ != nullptr; }
  void Unprepare();

  // Writes the command text and then each line of the SQL to the command
  // log, with the error text, while "ativalog.ini" exists.
  void LancaExcecao(std::string_view prErro);

  // For the connection: ends the dataset when it reads through that
  // transaction, and lets go of every engine object before a close.
  void closeIfReadingThrough(const fb::Transaction* transaction);
  void releaseEngineObjects();
  void connectionGone();

  // For TField: the current row, null at the end or when closed.
  const fb::ResultSet* currentRow() const { return eof_ ? nullptr : rows_.get(); }
  const fb::ResultSet& openRows() const;  // EDatabaseError when closed

 private:
  friend class TParam;
  using ParamValue = std::variant<std::monostate, int64_t, double, std::string, Money, LocalDateTime, bool>;
  struct StoredParam {
    ParamValue value;
    bool bytes = false;  // the text is bytes, not UTF-8
    bool isSet = false;
  };

  void sqlChanged();
  void openDataset();
  void closeDataset();  // commits the query's own transaction
  void releaseCursor() noexcept;
  void commitImplicit();
  void dropImplicit() noexcept;  // rolls back
  fb::Statement& prepared(fb::Transaction& transaction);
  void applyParameters(fb::Statement& statement);
  fb::Transaction& transactionForRun();
  void setParam(size_t index, ParamValue value, bool bytes = false);
  void setParamText(size_t index, std::string_view text, bool bytes);
  std::optional<size_t> findIndex(std::string_view name) const;
  TSQLConnectionZYN& connection() const;

  TSQLConnectionZYN* connection_;
  std::optional<std::string> ownerClassName_;
  std::vector<std::string> lines_;
  std::string commandText_;              // the lines joined
  std::vector<std::string> paramNames_;  // distinct, upper-cased
  std::vector<StoredParam> params_;      // one per distinct name
  // The distinct name of each "?" of the statement, in order; -1 for a
  // plain "?", which no name reaches.
  std::vector<int> positions_;

  std::unique_ptr<fb::Statement> statement_;
  std::unique_ptr<fb::Transaction> implicit_;  // a transaction of the query's own
  fb::Transaction* reading_ = nullptr;         // the transaction the open cursor reads through
  std::unique_ptr<fb::ResultSet> rows_;
  bool eof_ = true;
  bool bof_ = true;
  bool hadRow_ = false;     // the open found at least one row
  bool singleRow_ = false;  // outputs of EXECUTE PROCEDURE or RETURNING, no cursor
  bool heldRead_ = false;
  uint64_t rowsAffected_ = 0;
  std::string lastActiveError_;
  bool lastActiveLost_ = false;  // that failure was a lost connection
};

// Closes the query when the scope ends, however it ends: a shared query is
// left closed for its next user.
class CloseOnExit {
 public:
  explicit CloseOnExit(TSQLQueryZYN& query) : query_(query) {}
  ~CloseOnExit() { query_.Close(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  TSQLQueryZYN& query_;
};

}  // namespace zyn
