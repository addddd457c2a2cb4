#pragma once
// A bulk command-text job for the length of a scope: its name logged with
// "TRANCOU", the command lock and the shared command transaction taken at the
// start; "LIBEROU" logged, the transaction committed and the lock released at
// the end, whatever way the scope is left (command_text.h).

#include <memory>
#include <string>

#include "remote_methods/command_text.h"

namespace zyn::remote_methods {

class TrabalhoCommandText {
 public:
  TrabalhoCommandText(TCommandText& kit, std::string nome)
      : kit_(kit), log_(kit, std::move(nome)), transacao_(kit, nullptr, nullptr) {}
  // LIBEROU is written while the lock is still held, so that the log never
  // shows two holders at once; then the commit and the release.
  ~TrabalhoCommandText() { log_.encerra(); }
  TrabalhoCommandText(const TrabalhoCommandText&) = delete;
  TrabalhoCommandText& operator=(const TrabalhoCommandText&) = delete;

  // A read on the shared connection: its query, not open when it failed.
  std::unique_ptr<TSQLQueryZYN> consulta(const std::string& sql) {
    return kit_.ExecuteCommandText(sql, false, false, nullptr, nullptr);
  }
  // A statement on the shared connection; its error goes to the command log.
  void executa(const std::string& sql) { kit_.ExecuteCommandText(sql, true, false, nullptr, nullptr); }

 private:
  TCommandText& kit_;
  EscopoLogMutex log_;
  TransacaoCommandText transacao_;
};

}  // namespace zyn::remote_methods
