#pragma once
// The database connection every part of the server uses, over the Firebird
// layer (database/fb.h): connection parameters as the suite names them, an
// optional log of each attachment (ConnectionLog.txt), connect failures that
// carry the connection's details into exception files, and the connection's
// transactions.
//
// Transactions: queries of a connection run in its innermost explicit
// transaction (the last one begun and not yet ended); without one, each query
// runs in a read-committed transaction of its own that commits when the
// statement has run, or, for an open dataset, when the dataset closes.
//
// Threads: a connection, its transactions and its queries are used by one
// thread at a time; making or freeing a query counts as a use (see
// database/query_list.h, which checks it wherever lock-order checks are on).
//
// A lost connection (an engine error of the lost-connection family,
// fb::kConnectionErrorCodes, seen by any statement, fetch, commit or
// transaction start of the connection or its queries) marks the connection
// closed at once, where the error is seen: Connected() answers false, its
// queries let go of their cursors and statements, and the statement that
// failed is not run again. The next statement of a query, or the owner's
// own reopen, attaches anew. Explicit transactions open at the loss stay
// until their holders end them: their statements fail, a commit raises and
// a rollback ends them quietly, and no query reopens the connection
// meanwhile, so nothing meant for them runs outside them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "database/fb/fb.h"
#include "database/query_list.h"

namespace zyn {

class QueryLog;
class TSQLQueryZYN;
class TSQLConnectionZYN;
class TransactionScope;

// A misuse of a connection or a dataset (closed dataset, unknown field or
// parameter, no connection); engine failures are fb::FbError.
ZYN_DECLARE_EXCEPTION(EDatabaseError, Exception);
// A caller broke a precondition (a callback that must be given was not).
ZYN_DECLARE_EXCEPTION(EAssertionFailed, Exception);

// An EDatabaseError because the connection was lost (a failed open read
// back through TSQLQueryZYN::raiseIfClosed, a transaction that died with
// it, a closed connection used after a loss); the class name clients and
// logs see stays EDatabaseError.
class EConnectionLost : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// The error says the connection is gone: an engine error of the
// lost-connection family, or EConnectionLost. Callers that must tell "the
// engine is unreachable" from other failures ask this, never the text.
bool isLostConnection(const std::exception& error);

// What the process's connections and queries share: the folder of the switch
// files ("ativalog2.ini" turns the connection log on; the command log's own
// switch is QueryLog's), the command log and the lock of the connection log.
// The start-up makes one and hands it to the connections it creates; it must
// outlive them.
class DatabaseLogs {
 public:
  static constexpr std::string_view kConnectionLogSwitch = "ativalog2.ini";
  static constexpr std::string_view kConnectionLogName = "ConnectionLog.txt";

  // `queryLog` may be null: failing statements are then not written anywhere.
  DatabaseLogs(std::filesystem::path baseDir, QueryLog* queryLog, const Clock& clock);
  DatabaseLogs(const DatabaseLogs&) = delete;
  DatabaseLogs& operator=(const DatabaseLogs&) = delete;

  // Looked at on every connect.
  bool connectionLogActive() const;
  std::filesystem::path connectionLogFile() const { return baseDir_ / kConnectionLogName; }
  QueryLog* queryLog() const { return queryLog_; }
  const Clock& clock() const { return clock_; }
  // FCSServicos: held for a whole connection-log entry, its query included.
  std::mutex& connectionLogMutex() { return connectionLogMutex_; }

 private:
  std::filesystem::path baseDir_;
  QueryLog* queryLog_;
  const Clock& clock_;
  std::mutex connectionLogMutex_;
};

// The connection's Params, as the suite names them.
struct TSQLConnectionParams {
  std::string connectionName;           // "FBConection" for the server's own
  std::string driverName = "Firebird";  // the connection log is written for Firebird only
  std::string database;                 // "path" (embedded) or "host/port:path"
  std::string userName;                 // User_Name
  std::string password;                 // Password; never logged, never in messages
  std::string roleName;                 // RoleName
  std::string serverCharSet = "WIN1252";
  int sqlDialect = 3;
};

// A connect failure: the engine's message and codes, and the connection's
// user and database. The exception file shows the password only as "***"
// (empty when none was given): the object never holds it.
class TDBXError_ZYN : public fb::FbError, public IExceptionTratadaParaLoggerExcecao {
 public:
  TDBXError_ZYN(const fb::FbError& error, const TSQLConnectionZYN& connection);
  std::string_view className() const override { return "TDBXError_ZYN"; }

  // "Usuário: <user>" CR LF "Senha: ***" CR LF "Caminho do banco: <database>".
  std::string retornaDetalheExcecao() const override;

  const std::string& FUsuario() const { return user_; }
  const std::string& FCaminhoBanco() const { return databasePath_; }

 private:
  std::string user_;
  bool hasPassword_;
  std::string databasePath_;
};

// One explicit transaction of a connection; owned by the connection from
// BeginTransaction until CommitFreeAndNil or RollbackFreeAndNil (or until the
// connection closes, which rolls it back).
class TDBXTransaction {
 public:
  explicit TDBXTransaction(fb::Attachment& attachment, const fb::TransactionOptions& options)
      : transaction_(attachment, options) {}
  TDBXTransaction(const TDBXTransaction&) = delete;
  TDBXTransaction& operator=(const TDBXTransaction&) = delete;

  // For statements of the Firebird layer run in the same transaction;
  // EConnectionLost once the connection was lost under it.
  fb::Transaction& transaction();
  bool lost() const { return lost_; }
  void markLost() { lost_ = true; }

 private:
  fb::Transaction transaction_;
  bool lost_ = false;
};

using TExecEmSQLConn = std::function<void(TSQLQueryZYN&)>;

class TSQLConnectionZYN {
 public:
  // `logs` may be null (no connection log, no command log); `ownerClassName`
  // names the owner in the connection log, none when absent.
  explicit TSQLConnectionZYN(DatabaseLogs* logs = nullptr,
                             std::optional<std::string> ownerClassName = std::nullopt);
  // Closes the connection (rolling back open transactions) and detaches the
  // queries still bound to it.
  ~TSQLConnectionZYN();
  TSQLConnectionZYN(const TSQLConnectionZYN&) = delete;
  TSQLConnectionZYN& operator=(const TSQLConnectionZYN&) = delete;

  TSQLConnectionParams& Params() { return params_; }
  const TSQLConnectionParams& Params() const { return params_; }

  // Attaches with the parameters (DoConnect). An engine failure raises
  // TDBXError_ZYN and leaves the connection closed. Unless NaoLogar, a
  // successful connect is recorded with GravarAttachmentID; an error of that
  // record propagates and the connection stays open. Opening an open
  // connection does nothing.
  void Open();
  // Closes the queries bound to the connection, rolls back its transactions
  // and detaches; a connection already lost to the engine closes quietly,
  // forgetting the transactions that died with it.
  void Close();
  bool Connected() const { return attachment_ != nullptr; }
  // An error seen on this connection or one of its queries: one of the
  // lost-connection family marks the connection closed (see the top of this
  // file), once per loss. Answers whether the error is of the family.
  bool connectionLostOn(const std::exception& error);
  // For TSQLQueryZYN, before a statement: opens a closed connection as Open
  // does, except while transactions that died with a loss are still held
  // (EConnectionLost, nothing opened).
  void openForStatement();
  // Cancels the statement the connection runs now, from any thread (the
  // stop's way to end a call that would not finish); nothing when closed.
  void cancelaOperacao() noexcept;
  // Closes every open query bound to the connection; they stay bound and
  // may be opened again. Transactions and the attachment are left alone.
  void CloseDataSets();
  void setConnected(bool value) { value ? Open() : Close(); }

  bool NaoLogar() const { return noLog_; }
  void SetNaoLogar(bool value) { noLog_ = value; }

  // Appends one entry to ConnectionLog.txt while "ativalog2.ini" exists and
  // the driver is Firebird (any letter case); the complement line only when
  // `prComplemento` is not empty. Errors of the attachment query or the file
  // propagate.
  void GravarAttachmentID(std::string_view prComplemento = {});

  // Begins a transaction, read committed with record versions unless asked
  // otherwise; queries run in it until it ends. Raises EDatabaseError when
  // closed, fb::FbError when the engine refuses.
  TDBXTransaction* BeginTransaction(const fb::TransactionOptions& options = {});
  // End that transaction (open datasets of the connection that read through
  // it are closed first) and set the pointer to null. Ending a transaction
  // that is not this connection's raises EDatabaseError. The framework's
  // pair, kept for callers that name it; the server's own code holds a
  // TransactionScope (database/transaction_scope.h).
  void CommitFreeAndNil(TDBXTransaction*& transaction);
  void RollbackFreeAndNil(TDBXTransaction*& transaction);
  // Ends the innermost transaction, committing or rolling back; nothing when
  // none is open.
  void FreeTransaction(bool Commit);
  bool InTransaction() const { return !transactions_.empty(); }
  // The innermost transaction, or null.
  TDBXTransaction* currentTransaction() const;

  // A read-only read-committed transaction the connection keeps from its
  // first use until it closes, for short reads that run often (queries that
  // ask for it with TSQLQueryZYN::setLeituraMantida). The engine counts such
  // a transaction as committed from its start: keeping it holds back no
  // garbage collection, and each statement in it sees what was committed
  // before the statement began. A transaction per read would cost two page
  // writes each time (the header's next transaction number and the
  // transaction inventory page), synchronous with forced writes. Raises
  // EDatabaseError when closed, fb::FbError when the engine refuses.
  fb::Transaction& heldRead();

  // Runs SQL as it stands, without parameters, in the innermost transaction
  // or in one of its own that commits. Answers nothing; errors propagate.
  void ExecuteDirect(std::string_view sql);

  // Runs the callback with a new query bound to this connection, freed
  // afterwards, also when the callback raises. An empty callback raises
  // EAssertionFailed.
  void execEmSQLConn(const TExecEmSQLConn& prExecEmSQLConn);

  // The Firebird attachment, for code that uses the Firebird layer directly;
  // raises EDatabaseError when closed (EConnectionLost after a loss).
  fb::Attachment& attachment() const;
  DatabaseLogs* logs() const { return logs_; }
  const std::optional<std::string>& ownerClassName() const { return ownerClassName_; }

  // Called with the SQL text of every statement this connection's queries
  // run (each open, re-run and execution) and of ExecuteDirect, just before
  // the engine gets it; empty: none.
  void setStatementObserver(std::function<void(std::string_view)> observer) {
    observer_ = std::move(observer);
  }

  // For TSQLQueryZYN only.
  void registerQuery(TSQLQueryZYN* query);
  void unregisterQuery(TSQLQueryZYN* query);
  void notifyStatement(std::string_view sql) const {
    if (observer_) observer_(sql);
  }

 private:
  friend class TransactionScope;
  void endTransaction(TDBXTransaction*& transaction, bool commit);
  void closeQueriesUsing(const fb::Transaction* transaction);
  // The queries let go of every engine object (a close or a loss).
  void releaseQueryEngineObjects(std::string_view walk);
  void markLost();
  // Ends what a loss left behind: the dead transactions, then the attachment.
  void forgetLost();

  DatabaseLogs* logs_;
  std::optional<std::string> ownerClassName_;
  TSQLConnectionParams params_;
  bool noLog_ = false;
  std::unique_ptr<fb::Attachment> attachment_;
  // The attachment a loss ended, kept while objects made from it (the dead
  // transactions, statements of the Firebird layer in their scopes) may
  // still be alive; ended by the next Open or Close.
  std::unique_ptr<fb::Attachment> lostAttachment_;
  // Held while attachment_ changes and while another thread cancels on it.
  std::mutex attachmentMutex_;
  std::vector<std::unique_ptr<TDBXTransaction>> transactions_;  // innermost last
  std::unique_ptr<fb::Transaction> heldRead_;
  BasicQueryList<TSQLQueryZYN> queries_;
  std::function<void(std::string_view)> observer_;
};

// The helper's operation on any connection.
struct TSQLConnectionHelper {
  static void execEmSQLConn(TSQLConnectionZYN& connection, const TExecEmSQLConn& prExecEmSQLConn) {
    connection.execEmSQLConn(prExecEmSQLConn);
  }
};

}  // namespace zyn
