#pragma once
// A transaction the calling code began, ended on purpose with commit() or
// rollback(); leaving the scope otherwise rolls it back (never raising).

#include "database/sql_connection.h"

namespace zyn::remote_methods {

class EscopoTransacao {
 public:
  // Begins a transaction on the connection; with `somenteSemOutra` only when
  // the connection has none open (the scope then owns nothing, and commit
  // and rollback do nothing).
  explicit EscopoTransacao(TSQLConnectionZYN& conexao, bool somenteSemOutra = false)
      : conexao_(conexao),
        transacao_(somenteSemOutra && conexao.InTransaction() ? nullptr : conexao.BeginTransaction()) {}
  ~EscopoTransacao() {
    if (transacao_ == nullptr) return;
    try {
      conexao_.RollbackFreeAndNil(transacao_);
    } catch (...) {
      // the connection's close rolls it back in any case
    }
  }
  EscopoTransacao(const EscopoTransacao&) = delete;
  EscopoTransacao& operator=(const EscopoTransacao&) = delete;

  bool propria() const { return transacao_ != nullptr; }
  void commit() {
    if (transacao_ != nullptr) conexao_.CommitFreeAndNil(transacao_);
  }
  void rollback() {
    if (transacao_ != nullptr) conexao_.RollbackFreeAndNil(transacao_);
  }

 private:
  TSQLConnectionZYN& conexao_;
  TDBXTransaction* transacao_;
};

}  // namespace zyn::remote_methods
