#pragma once
// The base of every remote-method class and the fifteen classes the server
// publishes. The remote-method server makes one instance of a class per
// session, on the session's first call to it, and frees it when the session
// ends; everything the instances share lives in TServidorMetodosGlobais.
//
// Published to clients are the operations whose arguments the protocol can
// carry (registerMetodosPadrao). The command-text kit takes server objects
// (a connection, a lock, a query) and stays a server-side call.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/exceptions.h"
#include "platform/rpc/registry.h"
#include "remote_methods/command_text.h"
#include "remote_methods/unit_globals.h"
#include "remote_methods/zyn_util.h"

namespace zyn::remote_methods {

// A class was asked for an operation it does not implement.
ZYN_DECLARE_EXCEPTION(EAbstractError, Exception);

class TMetodosPadrao : public rpc::ServerObject {
 public:
  explicit TMetodosPadrao(TServidorMetodosGlobais& globais) : globais_(globais) {}

  // The module abbreviation that names the class's external files; a class
  // that has none raises EAbstractError.
  virtual std::string getAbrvModulo();
  // The C++ class's name as the clients know it.
  virtual std::string_view className() const = 0;

  // --- published ---
  int32_t getPIDServidorZYN();
  // BDCODIGO of the first TPERSONALIZACAO row, 0 when there is none.
  int32_t GetCodigoPersonalizacaoInt();
  std::string GetCodigoPersonalizacao();

  // --- server-side: the command-text kit ---
  void IniciaTransacaoCommandText(TSQLConnectionZYN* prConnection, TCriticalSection* prMutex) {
    globais_.commandText().IniciaTransacaoCommandText(prConnection, prMutex);
  }
  void FinalizaTransacaoCommandText(TSQLConnectionZYN* prConnection, TCriticalSection* prMutex) {
    globais_.commandText().FinalizaTransacaoCommandText(prConnection, prMutex);
  }
  void SaveLogMutex(std::string_view prMethodName, TTipoAcaoMutex prAcao) {
    globais_.commandText().SaveLogMutex(prMethodName, prAcao);
  }
  std::unique_ptr<TSQLQueryZYN> ExecuteCommandText(std::string_view prSql, bool prExecute, bool prLock,
                                                   TSQLConnectionZYN* prConnection = nullptr,
                                                   TCriticalSection* prMutex = nullptr) {
    return globais_.commandText().ExecuteCommandText(prSql, prExecute, prLock, prConnection, prMutex);
  }
  std::unique_ptr<TSQLConnectionZYN> CreateNewConnectionQuery() {
    return globais_.commandText().CreateNewConnectionQuery();
  }
  std::unique_ptr<TSQLQueryZYN> ExecuteNewConnectionCommandText(TSQLConnectionZYN* prSQLConnection,
                                                                std::string_view prSQL, bool prExecute) {
    return globais_.commandText().ExecuteNewConnectionCommandText(prSQLConnection, prSQL, prExecute);
  }
  void CreateConnectionQuery() { globais_.commandText().CreateConnectionQuery(); }

  // The connection of the session this thread serves; none when the thread
  // serves no bound session. `prOrigem` only names the caller.
  TSQLConnectionZYN* getConexaoSessaoDataSnap(std::string_view prOrigem);

  TServidorMetodosGlobais& globais() { return globais_; }
  TZYN_Util& util() { return globais_.FZYN_Util(); }

 private:
  TServidorMetodosGlobais& globais_;
};

class TZYNMetodos : public TMetodosPadrao {
 public:
  explicit TZYNMetodos(TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}
  // A session that leaves with its script transaction open never commits it.
  ~TZYNMetodos() override;

  std::string getAbrvModulo() override;  // "Rotina não implementada"
  std::string_view className() const override { return "TZYNMetodos"; }

  // --- published ---
  int32_t GetCodigoAlteracoesGlobais() { return globais().GetCodigoAlteracoesGlobais(); }
  int32_t UpdateCodigoAlteracoesGlobais() { return globais().UpdateCodigoAlteracoesGlobais(); }
  void AtualizaPesquisaTela() { globais().wpThreadMenuUpdate.store(true); }
  // Empties TEXPORTACAO_SPED under the participant and product import
  // locks, dropping the primary key around the delete and adding it again.
  void RefazTabelaTExportacao_Sped();

  // Per-session state.
  std::vector<std::string> FListaTabelasOk;
  TSQLConnectionZYN* FConn = nullptr;               // not owned
  TDBXTransaction* FDBXTransaction = nullptr;       // owned by FConn
  int32_t FCodigoComplementoHistVinc = 0;
  int32_t FChave_ReqLivros = 0;
  int32_t FOrdem_ReqLivrosItens = 0;
  int32_t FChaveGeradorRelatorio = 0;
};

#define ZYN_METODOS_CLASS(Name, Base)                                                  \
  class Name : public Base {                                                           \
   public:                                                                             \
    explicit Name(TServidorMetodosGlobais& globais) : Base(globais) {}                 \
    std::string_view className() const override { return #Name; }                      \
  }

ZYN_METODOS_CLASS(TContabilidadeMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TRHMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TLalurMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TDastrelMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TQueltMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TImportacaoParticipanteMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TImportacaoProdutosMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TAtendimentoWebMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TMetodosJSON, TMetodosPadrao);
ZYN_METODOS_CLASS(TMetodosCalculo, TMetodosJSON);

class TEFMetodos : public TMetodosPadrao {
 public:
  explicit TEFMetodos(TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}
  std::string getAbrvModulo() override { return "ESC"; }
  std::string_view className() const override { return "TEFMetodos"; }
};
ZYN_METODOS_CLASS(TImportacaoEF, TEFMetodos);

class TControlesMetodos : public TMetodosPadrao {
 public:
  explicit TControlesMetodos(TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}
  std::string getAbrvModulo() override { return ""; }
  std::string_view className() const override { return "TControlesMetodos"; }
};

class TFinanceiroMetodos : public TMetodosPadrao {
 public:
  explicit TFinanceiroMetodos(TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}
  std::string getAbrvModulo() override;  // "Rotina não implementada"
  std::string_view className() const override { return "TFinanceiroMetodos"; }
};

#undef ZYN_METODOS_CLASS

// Registers the fifteen classes with their published operations; runs
// before rpc::registerServerClasses, so these take the names' places. The
// globals must outlive the registry's server.
void registerMetodosPadrao(rpc::ClassRegistry& registry, TServidorMetodosGlobais& globais);

}  // namespace zyn::remote_methods
