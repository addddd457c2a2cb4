#include "database/transaction_scope.h"

namespace zyn {

TransactionScope::TransactionScope(TSQLConnectionZYN& connection, const fb::TransactionOptions& options)
    : connection_(connection), options_(options), transaction_(connection.BeginTransaction(options)) {}

TransactionScope::~TransactionScope() {
  try {
    rollback();
  } catch (...) {
    // Removed from the connection already; the engine ends it on its own.
  }
}

// An ended scope never reaches the connection: after abandon it may be gone.
void TransactionScope::commit() {
  if (transaction_ != nullptr) connection_.endTransaction(transaction_, true);
}

void TransactionScope::rollback() {
  if (transaction_ != nullptr) connection_.endTransaction(transaction_, false);
}

void TransactionScope::restart() {
  rollback();
  transaction_ = connection_.BeginTransaction(options_);
}

TDBXTransaction& TransactionScope::get() const {
  if (transaction_ == nullptr) throw EDatabaseError("TransactionScope: a transação já terminou.");
  return *transaction_;
}

}  // namespace zyn
