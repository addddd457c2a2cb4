#pragma once
// The Firebird layer: RAII over the client library's object interface
// (attachments, transactions, statements, cursors), typed values and one error
// type carrying the engine's status.
//
// A database name without a host opens the embedded engine under the engine
// root named by FIREBIRD; "host/port:path" goes to a Firebird server.
//
// Text is UTF-8 on this side and the connection's character set (WIN1252) on
// the engine's side: SQL text, parameters, column values, column names and
// error messages are converted here and nowhere else.
//
// Threads: an Attachment and everything made from it (its transactions,
// statements and result sets) is used by one thread at a time; different
// threads use different attachments. Objects made from an attachment must end
// before it does, and a result set before its statement.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "common/text/money.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace zyn::fb {

// A failure reported by the engine, or a misuse this layer detects (unknown
// parameter or column, a value of the wrong kind); the latter carry zero codes.
// Callers branch on the codes, never on the text.
class FbError : public Exception {
 public:
  explicit FbError(const std::string& message, int sqlCode = 0, std::vector<int64_t> errorCodes = {});
  // The class name of the database framework's errors, which clients know.
  std::string_view className() const override { return "TDBXError"; }

  int sqlCode() const { return sqlCode_; }  // SQLCODE, e.g. -803 for a duplicate key
  int64_t gdsCode() const { return errorCodes_.empty() ? 0 : errorCodes_.front(); }
  // Every engine error code of the status (isc_...), most general first.
  const std::vector<int64_t>& errorCodes() const { return errorCodes_; }
  bool hasErrorCode(int64_t code) const;

 private:
  int sqlCode_;
  std::vector<int64_t> errorCodes_;
};

// The engine's answers about the attachment itself, in one table. `lost`: the
// lost-connection family, the attachment is gone (ended by the engine or an
// administrator, its server or the network to it went away) and nothing run
// on it can succeed again; only a new attachment works. `shutdown`: the
// database is shut down for maintenance, which an open waits out.
struct ConnectionErrorCode {
  int64_t code;
  std::string_view name;
  bool lost;
  bool shutdown;
};
inline constexpr ConnectionErrorCode kConnectionErrorCodes[] = {
    {335544721, "isc_network_error", true, false}, {335544726, "isc_net_read_err", true, false},
    {335544727, "isc_net_write_err", true, false}, {335544741, "isc_lost_db_connection", true, false},
    {335544648, "isc_conn_lost", true, false},     {335544856, "isc_att_shutdown", true, true},
    {335544528, "isc_shutdown", true, true},       {335544324, "isc_bad_db_handle", true, false},
    {335544506, "isc_shutinprog", false, true},
};
// Any code of the status in the family (see the table).
bool isLostConnection(const FbError& error);
bool isShutdown(const FbError& error);
// The engine could not read or write the database file (a full disk, a
// failing device: isc_io_error), or invalidated the transaction after such
// a failure (isc_trans_invalid): the transaction that met it cannot commit.
bool isIoFailure(const FbError& error);
// Another transaction holds what the statement wanted: a lock conflict
// without wait (isc_lock_conflict), a wait that reached its bound (Firebird
// 3 ends it with isc_deadlock and isc_update_conflict, the lock-timeout
// code is isc_lock_timeout), an update conflict or a deadlock. The same
// work may succeed once the holder ends.
bool isLockConflict(const FbError& error);

struct ConnectionOptions {
  std::string database;  // "path" (embedded) or "host/port:path"
  std::string user{};    // empty: none given (the embedded engine needs none)
  std::string password{};
  std::string role{};
  std::string charset = "WIN1252";
  int dialect = 3;
};

class Transaction;

class Attachment {
 public:
  explicit Attachment(ConnectionOptions options);  // attaches or throws FbError
  ~Attachment();                                   // detaches; never throws
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  // Detaches; the engine refuses while a transaction is still open.
  void close();
  bool isConnected() const { return handle_ != nullptr; }
  // A round trip to the engine; throws FbError when the connection is gone.
  void ping();
  // Makes the statement this attachment runs now fail with "operation was
  // cancelled". The one call that may come from another thread while the
  // attachment is in use; never throws (nothing running is no error).
  void cancelOperation() noexcept;
  // Runs SQL as it stands, without parameters or named-parameter rewriting
  // (EXECUTE BLOCK bodies use ":variable" for their own variables). Not for
  // COMMIT or ROLLBACK: a transaction ends through its own object.
  void executeDirect(Transaction& transaction, std::string_view sql);

  const ConnectionOptions& options() const { return options_; }
  // True when the connection's character set is UTF-8 rather than a code page.
  bool utf8Connection() const { return utf8_; }
  Firebird::IAttachment* handle() const;  // throws FbError when closed

 private:
  ConnectionOptions options_;
  bool utf8_ = false;
  Firebird::IAttachment* handle_ = nullptr;
};

enum class Isolation {
  ReadCommitted,  // sees other transactions' commits (record versions)
  Snapshot,       // one view of the database from the start
  Consistency,    // snapshot with table reservation
};

struct TransactionOptions {
  Isolation isolation = Isolation::ReadCommitted;
  bool wait = true;            // on a lock conflict: wait, or fail at once
  int lockTimeoutSeconds = 0;  // with wait: 0 waits until the holder ends
  bool readOnly = false;
};

// An attachment may hold several transactions at once.
class Transaction {
 public:
  explicit Transaction(Attachment& attachment, const TransactionOptions& options = {});
  ~Transaction();  // rolls back a transaction still active; never throws
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback();
  void commitRetaining();  // commits and stays active with the same context
  bool isActive() const { return handle_ != nullptr; }

  Attachment& attachment() const { return attachment_; }
  Firebird::ITransaction* handle() const;  // throws FbError when ended

 private:
  Attachment& attachment_;
  Firebird::ITransaction* handle_ = nullptr;
};

// SQL with ":NAME" parameters rewritten to "?", positions in order. Names are
// recognised outside string literals (also q'{...}'), quoted identifiers and
// comments; a name may repeat; a plain "?" is a parameter without name.
struct ParsedSql {
  std::string sql;
  std::vector<std::string> names;  // one per "?", upper-cased; "" for a plain "?"
};
ParsedSql parseNamedParameters(std::string_view sql);

enum class ColumnType {
  SmallInt,
  Integer,
  BigInt,  // with a negative scale: NUMERIC/DECIMAL
  Float,
  Double,
  Char,
  VarChar,
  Date,
  Time,
  Timestamp,
  Blob,
  Boolean,
  Other,
};

struct Column {
  std::string name;      // the alias, as callers look the column up
  std::string field;     // the table's column name; empty for expressions
  std::string relation;  // the table; empty for expressions
  ColumnType type = ColumnType::Other;
  int subType = 0;       // blobs: 0 binary, 1 text
  unsigned length = 0;   // bytes in the engine's message
  int scale = 0;         // -4 for NUMERIC(18,4)
  unsigned charSet = 0;  // engine character set id; 1 is OCTETS
  bool nullable = true;

  // Bytes as they stand rather than text: OCTETS columns and binary blobs.
  bool isBinary() const;
};

class ResultSet;
struct ParameterValue;

// A prepared statement. Parameters are set by name (every position of a
// repeated name) or by position (0-based), and keep their values between
// executions until set again or cleared.
class Statement {
 public:
  Statement(Attachment& attachment, Transaction& transaction, std::string_view sql);
  ~Statement();  // frees the engine's statement; never throws
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  size_t parameterCount() const;
  // The engine's description of each result column.
  const std::vector<Column>& columns() const;
  bool hasCursor() const;  // a SELECT

  Statement& setNull(std::string_view name);
  Statement& setNull(size_t index);
  Statement& setBool(std::string_view name, bool value);
  Statement& setBool(size_t index, bool value);
  Statement& setInt64(std::string_view name, int64_t value);
  Statement& setInt64(size_t index, int64_t value);
  Statement& setDouble(std::string_view name, double value);
  Statement& setDouble(size_t index, double value);
  // UTF-8 text; also fills text blobs of any size.
  Statement& setString(std::string_view name, std::string_view text);
  Statement& setString(size_t index, std::string_view text);
  Statement& setMoney(std::string_view name, Money value);
  Statement& setMoney(size_t index, Money value);
  // Also for DATE (the time is dropped) and TIME (the date is dropped).
  Statement& setDateTime(std::string_view name, LocalDateTime value);
  Statement& setDateTime(size_t index, LocalDateTime value);
  // Bytes as they stand: binary blobs and OCTETS columns.
  Statement& setBytes(std::string_view name, std::string_view bytes);
  Statement& setBytes(size_t index, std::string_view bytes);
  void clearParameters();

  // Runs a statement without a cursor; answers the rows it inserted, updated
  // or deleted. Every parameter must have a value (null counts).
  uint64_t execute(Transaction& transaction);
  // Runs a SELECT and opens its cursor; for EXECUTE PROCEDURE and RETURNING
  // answers their one row.
  ResultSet openCursor(Transaction& transaction);

  struct Impl;

 private:
  Statement& assign(std::string_view name, ParameterValue value);
  Statement& assign(size_t index, ParameterValue value);
  std::unique_ptr<Impl> impl_;
};

// Rows of a statement, one at a time. The getters answer empty for NULL and
// convert between kinds only where nothing is lost:
// - getInt64: integers (scaled ones only when whole), whole doubles, integer text;
// - getDouble: any number, numeric text;
// - getMoney: integers and scaled integers exactly (more than four decimals
//   round half to even), doubles rounded to four decimals, decimal text;
// - getString: text as Firebird returns it (CHAR keeps its trailing blanks),
//   text blobs, OCTETS and binary blobs as bytes, and numbers, booleans and
//   dates in the engine's own text forms ("12.3400", "TRUE", "2024-01-31
//   10:20:30.1230");
// - getDateTime: TIMESTAMP, DATE (at midnight), TIME (on 30/12/1899, the
//   Windows programs' day zero);
// - getBool: BOOLEAN and integers (non-zero is true);
// - getBlob: blobs and text columns; text converted, binary as bytes.
// Anything else throws EConvertError.
class ResultSet {
 public:
  ResultSet(ResultSet&&) noexcept;
  ResultSet& operator=(ResultSet&&) noexcept;
  ~ResultSet();  // closes the cursor; never throws

  // Moves to the next row; false after the last.
  bool fetch();
  void close();

  const std::vector<Column>& columns() const;
  // Lookup by alias, ignoring the case of Latin letters; throws FbError for
  // an unknown name.
  size_t columnIndex(std::string_view name) const;

  bool isNull(size_t index) const;
  bool isNull(std::string_view name) const { return isNull(columnIndex(name)); }
  std::optional<int64_t> getInt64(size_t index) const;
  std::optional<int64_t> getInt64(std::string_view name) const { return getInt64(columnIndex(name)); }
  std::optional<double> getDouble(size_t index) const;
  std::optional<double> getDouble(std::string_view name) const { return getDouble(columnIndex(name)); }
  std::optional<std::string> getString(size_t index) const;
  std::optional<std::string> getString(std::string_view name) const { return getString(columnIndex(name)); }
  std::optional<Money> getMoney(size_t index) const;
  std::optional<Money> getMoney(std::string_view name) const { return getMoney(columnIndex(name)); }
  std::optional<LocalDateTime> getDateTime(size_t index) const;
  std::optional<LocalDateTime> getDateTime(std::string_view name) const {
    return getDateTime(columnIndex(name));
  }
  std::optional<bool> getBool(size_t index) const;
  std::optional<bool> getBool(std::string_view name) const { return getBool(columnIndex(name)); }
  std::optional<std::string> getBlob(size_t index) const;
  std::optional<std::string> getBlob(std::string_view name) const { return getBlob(columnIndex(name)); }
  // getString and getBlob into `out`, replacing what it held, so that a
  // reader of many rows reuses one buffer; false (and `out` as it was) for
  // NULL.
  bool getString(size_t index, std::string& out) const;
  bool getBlob(size_t index, std::string& out) const;

  struct Impl;

 private:
  friend class Statement;
  explicit ResultSet(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The database's encryption as its engine reports it (the database-info
// item fb_info_crypt_state): enciphered, and whether an enciphering or
// deciphering is still running.
struct CryptState {
  bool encrypted = false;
  bool inProcess = false;
};
CryptState cryptState(Attachment& attachment);

// Whether the engine of this process can load the plug-in: a database
// encryption plug-in or a key holder. Only the embedded engine answers here;
// a Firebird server loads its plug-ins itself. A name that is not a plain
// identifier is never looked up (false).
enum class PluginKind { DbCrypt, KeyHolder };
bool pluginAvailable(PluginKind kind, std::string_view name);

}  // namespace zyn::fb
