#pragma once
// The call's own transaction on a connection, held by a TransactionScope
// (database/transaction_scope.h): ended on purpose with commit() or
// rollback(); leaving the scope otherwise rolls it back (never raising).
// It may own none: begun later (inicia), or not at all when the connection
// already had one open and the call works inside that one.

#include <optional>

#include "database/sql_connection.h"
#include "database/transaction_scope.h"

namespace zyn::remote_methods {

class EscopoTransacao {
 public:
  // Owns nothing until inicia.
  EscopoTransacao() = default;
  // Begins a transaction on the connection; with `somenteSemOutra` only when
  // the connection has none open.
  explicit EscopoTransacao(TSQLConnectionZYN& conexao, bool somenteSemOutra = false) {
    inicia(conexao, !somenteSemOutra);
  }
  EscopoTransacao(const EscopoTransacao&) = delete;
  EscopoTransacao& operator=(const EscopoTransacao&) = delete;

  // Begins one, unless `sempre` is false and the connection has one open.
  void inicia(TSQLConnectionZYN& conexao, bool sempre) {
    if (!sempre && conexao.InTransaction()) return;
    escopo_.emplace(conexao);
  }
  bool propria() const { return escopo_.has_value() && escopo_->active(); }
  // The engine's error of the commit or rollback passes on (the transaction
  // is ended either way); with none owned they do nothing.
  void commit() {
    if (escopo_) escopo_->commit();
  }
  void rollback() {
    if (escopo_) escopo_->rollback();
  }
  // Rolls back, dropping the engine's error: for a way out that already
  // carries one.
  void desfaz() noexcept { escopo_.reset(); }

 private:
  std::optional<TransactionScope> escopo_;
};

}  // namespace zyn::remote_methods
