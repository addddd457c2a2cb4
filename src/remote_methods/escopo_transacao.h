#pragma once
// A transaction the calling code began, ended on purpose with commit() or
// rollback(); leaving the scope otherwise rolls it back (never raising).

#include "database/sql_connection.h"
#include "remote_methods/command_text.h"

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

// A bulk job's frame on the shared command connection and lock: "TRANCOU"
// in the mutex log and the transaction begun; on leaving, "LIBEROU" and the
// commit, which also releases the lock.
class EscopoCommandText {
 public:
  EscopoCommandText(TCommandText& kit, std::string_view nome) : kit_(kit), nome_(nome) {
    kit_.SaveLogMutex(nome_, TTipoAcaoMutex::taTranca);
    kit_.IniciaTransacaoCommandText(nullptr, nullptr);
  }
  ~EscopoCommandText() {
    try {
      kit_.SaveLogMutex(nome_, TTipoAcaoMutex::taLibera);
    } catch (...) {
    }
    try {
      kit_.FinalizaTransacaoCommandText(nullptr, nullptr);
    } catch (...) {
    }
  }
  EscopoCommandText(const EscopoCommandText&) = delete;
  EscopoCommandText& operator=(const EscopoCommandText&) = delete;

 private:
  TCommandText& kit_;
  std::string_view nome_;
};

}  // namespace zyn::remote_methods
