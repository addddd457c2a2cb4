#pragma once
// An explicit transaction of a connection held by a scope: it commits only
// when told, and one still open when the scope ends is rolled back, so no
// way out of a block (an exception, an early return) leaves it behind.

#include "database/sql_connection.h"

namespace zyn {

class TransactionScope {
 public:
  // Begins the transaction (TSQLConnectionZYN::BeginTransaction: raises
  // EDatabaseError when the connection is closed, fb::FbError when the
  // engine refuses).
  explicit TransactionScope(TSQLConnectionZYN& connection, const fb::TransactionOptions& options = {});
  // Rolls back a transaction still open; an engine error then is dropped
  // (the transaction is gone either way).
  ~TransactionScope();
  TransactionScope(const TransactionScope&) = delete;
  TransactionScope& operator=(const TransactionScope&) = delete;

  // End the transaction; queries of the connection reading through it are
  // closed first. The scope is ended whatever the engine answers (a failed
  // commit leaves the transaction rolled back) and the engine's error passes
  // on. Ending an ended scope does nothing.
  void commit();
  void rollback();
  // Ends the current transaction (rolled back) and begins a new one with the
  // same options: a retry that must not see what the last attempt wrote.
  void restart();

  // Forgets the transaction without touching the connection: for a holder
  // that learns its connection was destroyed (and its transactions with it)
  // before the scope ends. The scope is ended afterwards.
  void abandon() noexcept { transaction_ = nullptr; }

  bool active() const { return transaction_ != nullptr; }
  // The open transaction; raises EDatabaseError once the scope has ended.
  TDBXTransaction& get() const;
  TSQLConnectionZYN& connection() const { return connection_; }

 private:
  TSQLConnectionZYN& connection_;
  fb::TransactionOptions options_;
  TDBXTransaction* transaction_;
};

}  // namespace zyn
