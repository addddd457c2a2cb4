#pragma once
// The kit of bulk server methods: many statements in one transaction on a
// server-side connection, one job at a time per lock. A job on the shared
// connection and lock holds a TrabalhoCommandText (trabalho_command_text.h)
// for its scope: the mutex-log records and the lock-and-transaction pair
// (TransacaoCommandText) in their order.
//
// SQL errors of the statements never reach the job: they go to the command
// log and the job goes on, committing what succeeded. The job's lock comes
// before the global key-allocation section (unit_globals.h).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/money.h"
#include "remote_methods/unit_globals.h"

namespace zyn::remote_methods {

enum class TTipoAcaoMutex { taTranca, taLibera, taExecucao };

// A value bound to the ":NAME" parameter of a statement instead of being
// written into its text: a text of any length (it also fills a text blob,
// where a literal stops at the engine's 65,535 bytes of statement), an
// integer, an amount, a date-time, or null.
struct ValorVinculado {
  std::string nome;
  std::variant<std::monostate, std::string, int64_t, Money, LocalDateTime> valor;
};
using ValoresVinculados = std::vector<ValorVinculado>;

// Gives each value to the query's parameter of its name; a name the
// statement does not hold raises EDatabaseError.
void vinculaValores(TSQLQueryZYN& query, const ValoresVinculados& valores);

class TCommandText {
 public:
  static constexpr std::string_view kSwitchLogMutex = "ativalogmutex.ini";
  static constexpr std::string_view kPastaLogMutex = "logMutex";
  // The records kept in memory before a TRANCOU starts the next file.
  static constexpr size_t kMaxRegistrosLogMutex = 1000;
  static constexpr std::string_view kSqlVerificacao = "select first 1 BDCODIGO from tpersonalizacao";

  explicit TCommandText(TServidorMetodosGlobais& globais) : globais_(globais) {}

  // Opens the shared command connection when it is not open yet.
  void CreateConnectionQuery();
  // A new open connection that the caller owns.
  std::unique_ptr<TSQLConnectionZYN> CreateNewConnectionQuery();

  // Takes the lock (FMutexCommandText when none), checks the connection
  // (FConnectionImp when none) and reopens it when the check fails, and
  // begins a transaction. A failure after the lock is taken goes to the
  // mutex log and is swallowed: the lock stays held for the caller's
  // FinalizaTransacaoCommandText.
  void IniciaTransacaoCommandText(TSQLConnectionZYN* prConnection, TCriticalSection* prMutex);
  // Commits (a failing commit rolls back instead) and always releases the
  // lock; only an error of the rollback passes on.
  void FinalizaTransacaoCommandText(TSQLConnectionZYN* prConnection, TCriticalSection* prMutex);

  // Runs one statement. A select answers its query (open, or not open when
  // it failed); an execution answers none, or, when it failed, the query
  // not open (its LastActiveError the engine's text), after the statement
  // and the error went to the command log. Every failure also goes to the
  // service's message log.
  // With `prLock` the statement has a lock and a transaction of its own.
  // `prValores` are bound to the statement's parameters of their names.
  std::unique_ptr<TSQLQueryZYN> ExecuteCommandText(std::string_view prSql, bool prExecute, bool prLock,
                                                   TSQLConnectionZYN* prConnection, TCriticalSection* prMutex,
                                                   const ValoresVinculados& prValores = {});
  // A select with a lock and a transaction of its own, read by `leitura`
  // before the commit (which closes the query: ExecuteCommandText with
  // `prLock` answers a query whose rows are gone). A failed open reaches
  // `leitura` as a query that is not open.
  void LeituraCommandText(std::string_view prSql, const TExecEmSQLConn& leitura,
                          TSQLConnectionZYN* prConnection = nullptr, TCriticalSection* prMutex = nullptr);
  // The same on a given connection without lock or transaction (each
  // statement commits by itself); none for a missing connection or a blank
  // statement. `prValores` as for ExecuteCommandText.
  std::unique_ptr<TSQLQueryZYN> ExecuteNewConnectionCommandText(TSQLConnectionZYN* prSQLConnection,
                                                                std::string_view prSQL, bool prExecute,
                                                                const ValoresVinculados& prValores = {});

  // Appends one record to the mutex log while it is on ("ativalogmutex.ini"
  // at the start) and rewrites the current file; failures of the folder or
  // the file raise.
  void SaveLogMutex(std::string_view prMethodName, TTipoAcaoMutex prAcao);

  std::filesystem::path pastaLogMutex() const;

 private:
  TCriticalSection& lockOf(TCriticalSection* prMutex);
  TSQLConnectionZYN& connectionOf(TSQLConnectionZYN* prConnection);
  TravasServico::TravaComando& travaComando();
  // The shared command connection, opened on first use.
  TSQLConnectionZYN& comandoCompartilhado();
  std::unique_ptr<TSQLQueryZYN> runOn(TSQLConnectionZYN& connection, std::string_view sql, bool execute,
                                      const ValoresVinculados& valores = {});
  void relataFalha(std::string_view sql, std::string_view erro);
  std::string novoNomeArquivo(LogMutex& log);
  void salvarLogMutex(const LogMutex& log);

  TServidorMetodosGlobais& globais_;
};

// A lock's hold in the mutex log for a scope: TRANCOU on entry, LIBEROU when
// ended (encerra) or when the scope ends, whichever comes first; an error
// writing LIBEROU is dropped.
class EscopoLogMutex {
 public:
  EscopoLogMutex(TCommandText& kit, std::string nome) : kit_(kit), nome_(std::move(nome)) {
    kit_.SaveLogMutex(nome_, TTipoAcaoMutex::taTranca);
  }
  ~EscopoLogMutex() { encerra(); }
  EscopoLogMutex(const EscopoLogMutex&) = delete;
  EscopoLogMutex& operator=(const EscopoLogMutex&) = delete;

  void encerra() noexcept {
    if (!ativo_) return;
    ativo_ = false;
    try {
      kit_.SaveLogMutex(nome_, TTipoAcaoMutex::taLibera);
    } catch (...) {
    }
  }

 private:
  TCommandText& kit_;
  std::string nome_;
  bool ativo_ = true;
};

// A bulk job's lock and transaction held for a scope: IniciaTransacaoCommandText
// on entry, FinalizaTransacaoCommandText when finished or when the scope ends
// (whichever comes first). IniciaTransacaoCommandText and
// FinalizaTransacaoCommandText stay for callers that name the pair.
class TransacaoCommandText {
 public:
  TransacaoCommandText(TCommandText& kit, TSQLConnectionZYN* prConnection, TCriticalSection* prMutex)
      : kit_(kit), connection_(prConnection), mutex_(prMutex) {
    kit_.IniciaTransacaoCommandText(connection_, mutex_);
  }
  // An error of the rollback is dropped here: the lock is released anyway.
  ~TransacaoCommandText() {
    try {
      finaliza();
    } catch (...) {
    }
  }
  TransacaoCommandText(const TransacaoCommandText&) = delete;
  TransacaoCommandText& operator=(const TransacaoCommandText&) = delete;

  // Commits and releases the lock now; only an error of the rollback passes on.
  void finaliza() {
    if (!ativa_) return;
    ativa_ = false;
    kit_.FinalizaTransacaoCommandText(connection_, mutex_);
  }

 private:
  TCommandText& kit_;
  TSQLConnectionZYN* connection_;
  TCriticalSection* mutex_;
  bool ativa_ = true;
};

}  // namespace zyn::remote_methods
