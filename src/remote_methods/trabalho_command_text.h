#pragma once
// A bulk command-text job for the length of a scope: its name logged with
// "TRANCOU", the command lock and the shared command transaction taken at the
// start; "LIBEROU" logged, the transaction committed and the lock released at
// the end, whatever way the scope is left (command_text.h).

#include <memory>
#include <string>

#include "remote_methods/metodos_padrao.h"

namespace zyn::remote_methods {

class TrabalhoCommandText {
 public:
  TrabalhoCommandText(TMetodosPadrao& metodos, std::string nome) : metodos_(metodos), nome_(std::move(nome)) {
    metodos_.SaveLogMutex(nome_, TTipoAcaoMutex::taTranca);
    metodos_.IniciaTransacaoCommandText(nullptr, nullptr);
  }
  ~TrabalhoCommandText() {
    try {
      metodos_.SaveLogMutex(nome_, TTipoAcaoMutex::taLibera);
    } catch (...) {
    }
    try {
      metodos_.FinalizaTransacaoCommandText(nullptr, nullptr);
    } catch (...) {
    }
  }
  TrabalhoCommandText(const TrabalhoCommandText&) = delete;
  TrabalhoCommandText& operator=(const TrabalhoCommandText&) = delete;

  // A read on the shared connection: its query, not open when it failed.
  std::unique_ptr<TSQLQueryZYN> consulta(const std::string& sql) { return metodos_.ExecuteCommandText(sql, false, false); }
  // A statement on the shared connection; its error goes to the command log.
  void executa(const std::string& sql) { metodos_.ExecuteCommandText(sql, true, false); }

 private:
  TMetodosPadrao& metodos_;
  std::string nome_;
};

}  // namespace zyn::remote_methods
