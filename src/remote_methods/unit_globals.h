#pragma once
// The state every remote-method object shares: locks, shared connections, key
// caches, registries and counters. One object owns it, split by concern into
// the classes of unit_state.h, each with its own lock and its lock level; the
// start-up creates it (the load-time items), then starts the service part
// with iniciarServico (the key-allocation section, the PID connection and
// query, the import locks), and the stop ends the service part and destroys
// it, so tests make and drop a fresh one each time.
//
// The lock order is written once, in unit_state.h (nivel::), and checked in
// debug builds.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/core/critical_section.h"
#include "common/text/datetime.h"
#include "common/text/server_shared.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/keys/chaves_listas.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/linhas_em_atualizacao.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/servicos_host.h"
#include "remote_methods/unit_dependencies.h"
#include "remote_methods/unit_state.h"

namespace zyn {

class QueryLog;
class TGravaLogArquivoTXT;
class TUtilitarioServidorZYN_ServidorInterface_Update;

namespace platform {
class ArmazemCertificados;
}

namespace remote_methods {

class TServidorMetodosGlobais;
class TZYN_Util;
class TCommandText;
class TScriptsGlobais;
class TBloqueioCentralConciliacoesServidor;
class CoordenacaoAtualizacao;

// A callback run on the quick-select query that answers a value.
template <class T>
using TExecEmSQLConnReturn = std::function<T(TSQLQueryZYN&)>;

// Short read-only statements of the whole process, one at a time, on a
// connection that nothing else uses. The connection opens on first use; a
// failed open fails that call and the next call tries again, and so does a
// call whose callback raised (the connection is closed then).
//
// Fixed reads that run on every call of a method go through execPreparado:
// a query per text, prepared once per connection, reading through the
// connection's kept read-only transaction, so such a call costs one
// execution and no transaction of its own. A dead or replaced attachment
// still fails the read (and the next call reopens the connection).
class TConexaoSelectsRapidos {
 public:
  explicit TConexaoSelectsRapidos(TServidorMetodosGlobais& globais) : globais_(globais) {}
  ~TConexaoSelectsRapidos();
  TConexaoSelectsRapidos(const TConexaoSelectsRapidos&) = delete;
  TConexaoSelectsRapidos& operator=(const TConexaoSelectsRapidos&) = delete;

  // Runs the callback with the query closed; closes it again afterwards,
  // also when the callback raises (the error then passes on).
  void exec(const TExecEmSQLConn& prProc);
  template <class T>
  T exec(const TExecEmSQLConnReturn<T>& prProc) {
    std::optional<T> result;
    exec(TExecEmSQLConn([&](TSQLQueryZYN& query) { result.emplace(prProc(query)); }));
    return std::move(*result);
  }

  // Runs the callback with the query of `sql`, closed, its text set and
  // prepared once per connection; the callback opens and reads it. Closed
  // again afterwards; a raising callback closes the connection, as exec.
  // For SELECTs only (the reads go through a read-only transaction), and
  // not for the monitoring tables (see TSQLQueryZYN::setLeituraMantida).
  void execPreparado(std::string_view sql, const TExecEmSQLConn& prProc);
  template <class T>
  T execPreparado(std::string_view sql, const TExecEmSQLConnReturn<T>& prProc) {
    std::optional<T> result;
    execPreparado(sql, TExecEmSQLConn([&](TSQLQueryZYN& query) { result.emplace(prProc(query)); }));
    return std::move(*result);
  }

  // The "Database" parameter the connection was configured with (opens it
  // when it is not yet open).
  std::string getDataBaseName();
  // Creates the connection and the query when missing.
  void InicializaVariaveis();

  TCriticalSection& CS() { return CS_; }

 private:
  // The texts are constants of the callers: a handful. Past this many the
  // kept queries are dropped and prepared again as they come.
  static constexpr size_t kMaxPreparadas = 32;

  void runOn(TSQLQueryZYN& query, const TExecEmSQLConn& prProc);

  TServidorMetodosGlobais& globais_;
  TCriticalSection CS_{nivel::kSelectsRapidos, "TConexaoSelectsRapidos.CS"};
  std::unique_ptr<TSQLConnectionZYN> Connection_;
  std::unique_ptr<TSQLQueryZYN> Query_;
  std::map<std::string, std::unique_ptr<TSQLQueryZYN>, std::less<>> preparadas_;
};

class TServidorMetodosGlobais {
 public:
  using Dependencies = DependenciasGlobais;

  // The load-time items, in the order the unit created them.
  explicit TServidorMetodosGlobais(Dependencies dependencies);
  // Ends the service part when it still runs, then frees the load-time items.
  ~TServidorMetodosGlobais();
  TServidorMetodosGlobais(const TServidorMetodosGlobais&) = delete;
  TServidorMetodosGlobais& operator=(const TServidorMetodosGlobais&) = delete;

  // The service start's part: FGetDiferencaMutex, FPIDMutex, the PID
  // connection and query, in this order; enters the section, opens the
  // connection (client files copied), binds the query, creates the import
  // locks (CriaMutexImportacao) and the three later sections, and leaves the
  // section also when a step fails (the error then passes on, with nothing
  // of the service part left).
  void iniciarServico();
  // The stop's part: the script workers (TScriptsGlobais::paraWorkers),
  // the import connections' slots, the import locks and
  // the shared command connection, the mutex-log records, the sections the
  // start created, and last FPIDMutex, the PID connection and the PID query.
  void pararServico();
  bool servicoIniciado() const { return secao_.criada(); }

  const Dependencies& deps() const { return deps_; }
  TZYN_Util& FZYN_Util() { return *FZYN_Util_; }
  TCommandText& commandText() { return *commandText_; }
  TConexaoSelectsRapidos& selectsRapidos() { return *selectsRapidos_; }
  // The key generator: its lock comes after FPIDMutex.
  TGeraChavesServidor& geraChaves() { return *geraChaves_; }
  // What the file, relay and load methods reach outside the unit.
  RecursosExternos& recursosExternos() { return *recursosExternos_; }
  const RecursosExternos& recursosExternos() const { return *recursosExternos_; }
  // Scripts, background SQL, operation locks and session counts: their
  // shared state, the server host's hooks and the reconciliation-centre
  // lock registry (scripts_globais.h).
  TScriptsGlobais& scripts() { return *scripts_; }
  const TScriptsGlobais& scripts() const { return *scripts_; }
  TBloqueioCentralConciliacoesServidor& conciliacoes();
  // The update manager, the restart notice, the migration mark and the
  // TUPDATE cache (atualizacao_gerenciador.h).
  CoordenacaoAtualizacao& atualizacao() { return *atualizacao_; }
  // What the information, plan-process and worker-start methods reach
  // outside the unit, and their use counters (servicos_host.h).
  ServicosHost& servicosHost() { return *servicosHost_; }

  // --- the state, by concern (unit_state.h) ---
  SecaoChaves& secao() { return secao_; }
  SecaoChaves::Chaves& chaves() { return secao_.chaves; }  // under the section
  CadastrosProdutos& produtos() { return produtos_; }
  EstadoCarga& carga() { return carga_; }
  CacheTalvo& talvo() { return talvo_; }
  Contadores& contadores() { return contadores_; }
  TravasServico& travas() { return travas_; }
  RegistrosFolha& folha() { return folha_; }
  ConexoesImportacao& conexoesImportacao() { return conexoesImportacao_; }
  // The machine's certificate stores, shared by the certificate methods and
  // the portal threads: made by `criar` on the first call, kept with the
  // globals.
  platform::ArmazemCertificados& armazemCertificados(
      const std::function<std::unique_ptr<platform::ArmazemCertificados>()>& criar);
  // The grid lines whose save is running (linhas_em_atualizacao.h).
  LinhasEmAtualizacao& FUpdateOnline() { return updateOnline_; }

 private:
  void CriaMutexImportacao();
  void DestroyMutexImportacao();

  Dependencies deps_;
  SecaoChaves secao_;
  CadastrosProdutos produtos_;
  EstadoCarga carga_;
  CacheTalvo talvo_;
  Contadores contadores_;
  TravasServico travas_;
  RegistrosFolha folha_;
  ConexoesImportacao conexoesImportacao_;
  LinhasEmAtualizacao updateOnline_;
  std::unique_ptr<TZYN_Util> FZYN_Util_;
  std::unique_ptr<TCommandText> commandText_;
  std::unique_ptr<TConexaoSelectsRapidos> selectsRapidos_;
  std::unique_ptr<TGeraChavesServidor> geraChaves_;
  std::unique_ptr<TScriptsGlobais> scripts_;
  std::unique_ptr<RecursosExternos> recursosExternos_;
  std::unique_ptr<CoordenacaoAtualizacao> atualizacao_;
  std::unique_ptr<ServicosHost> servicosHost_ = std::make_unique<ServicosHost>();
  std::mutex armazemMutex_;
  std::unique_ptr<platform::ArmazemCertificados> armazem_;
};

}  // namespace remote_methods
}  // namespace zyn
