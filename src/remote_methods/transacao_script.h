#pragma once
// The session's script transaction as TZYNMetodos' ExecutaScriptTrans_*
// calls keep it: at most one at a time, begun on the session's connection
// and kept across calls until a commit or a rollback ends it. It lives with
// the session's TZYNMetodos, whose calls never run at the same time, so it
// needs no lock (as VinculoBancoSessao in session_database.h).

#include <memory>
#include <utility>

#include "database/transaction_scope.h"

namespace zyn {
class TSQLConnectionZYN;
}

namespace zyn::remote_methods {

class TransacaoScriptSessao {
 public:
  bool aberta() const { return transacao_ != nullptr; }
  // The connection of the latest transaction, kept after it ends: a later
  // start on a session without a bound connection begins on it again. Not
  // owned.
  TSQLConnectionZYN* FConn() const { return conexao_; }

  // Begins on `conexao`, which becomes FConn (also when the begin fails).
  void inicia(TSQLConnectionZYN& conexao) {
    conexao_ = &conexao;
    transacao_ = std::make_unique<TransactionScope>(conexao);
  }
  // Hands the open transaction over to be ended; none when none is open.
  // Dropping what it answers rolls the transaction back.
  std::unique_ptr<TransactionScope> encerra() { return std::move(transacao_); }
  // Forgets the open transaction without touching its connection, which
  // went away with it (closing it rolled the transaction back).
  void abandona() {
    if (transacao_) transacao_->abandon();
    transacao_.reset();
  }

 private:
  TSQLConnectionZYN* conexao_ = nullptr;
  std::unique_ptr<TransactionScope> transacao_;
};

}  // namespace zyn::remote_methods
