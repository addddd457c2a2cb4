#pragma once
// The state every remote-method object shares: locks, shared connections, key
// caches, registries and counters. One object holds all of it; the start-up
// creates it (the load-time items), then starts the service part with
// iniciarServico (the key-allocation section, the PID connection and query,
// the import locks), and the stop ends the service part and destroys it, so
// tests make and drop a fresh one each time.
//
// Lock order (never the other way round): a bulk job's lock (the command
// lock or an import lock) and the product-code lock FCadastrosProdutosPID,
// then the global key-allocation section FPIDMutex, then the key generator's
// lock. FMutexSessao comes before an import kind's lock; the temporary-table
// restart takes the participant, product and complementary-information
// locks in that order. The quick-select lock CS is taken last and alone, and
// so is the lock of the payroll calculation registries. Nothing else is taken
// while the key generator's lock is held.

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
#include "database/server_shared.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/chaves_listas.h"
#include "remote_methods/gera_chaves_servidor.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/servicos_host.h"

namespace zyn {

class QueryLog;
class TGravaLogArquivoTXT;
class TUtilitarioServidorZYN_ServidorInterface_Update;

namespace remote_methods {

// The plain critical sections of the unit: re-entrant, like the ones they
// stand for.
using TCriticalSection = std::recursive_mutex;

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
  TCriticalSection CS_;
  std::unique_ptr<TSQLConnectionZYN> Connection_;
  std::unique_ptr<TSQLQueryZYN> Query_;
  std::map<std::string, std::unique_ptr<TSQLQueryZYN>, std::less<>> preparadas_;
};

// One in-memory record of the mutex log.
struct TRegistroLogMutex {
  LocalDateTime BDDTHR;
  std::string BDACAO;
  std::string BDMETODO;
};

class TServidorMetodosGlobais {
 public:
  struct Dependencies {
    // Opens every connection of the unit with the server's settings.
    TUtilitarioServidorZYN_ServidorInterface_Update& connectDb;
    // The executable's folder: switch files and side files lie there.
    std::filesystem::path baseDir;
    const Clock& clock;
    TGravaLogArquivoTXT* textLog = nullptr;  // the server text log; none: not written
    QueryLog* queryLog = nullptr;            // the command log; none: not written
    DatabaseLogs* databaseLogs = nullptr;    // handed to the connections the unit creates
    // Where the key generator files its incidents; empty: not filed.
    RelatorioIncidentesChaves relatorioChaves = {};
  };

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
  // The stop's part: the import locks and the shared command connection,
  // the mutex-log records, the sections the start created, and last
  // FPIDMutex, the PID connection and the PID query.
  void pararServico();
  bool servicoIniciado() const { return FPIDMutex != nullptr; }

  const Dependencies& deps() const { return deps_; }
  TZYN_Util& FZYN_Util() { return *FZYN_Util_; }
  // The section's connection check on the PID connection, "select * from
  // TVERSAOFDB", prepared once and reading through the connection's kept
  // read-only transaction; made by the service start with the connection.
  TSQLQueryZYN* verificacaoPID() { return verificacaoPID_.get(); }
  TCommandText& commandText() { return *commandText_; }
  TConexaoSelectsRapidos& selectsRapidos() { return *selectsRapidos_; }
  // The key generator: its lock comes after FPIDMutex.
  TGeraChavesServidor& geraChaves() { return *geraChaves_; }
  // What the file, relay and load methods reach outside the unit.
  RecursosExternos& recursosExternos() { return *recursosExternos_; }
  // Scripts, background SQL, operation locks and session counts: their
  // shared state, the server host's hooks and the reconciliation-centre
  // lock registry (scripts_globais.h).
  TScriptsGlobais& scripts() { return *scripts_; }
  TBloqueioCentralConciliacoesServidor& conciliacoes();
  // The update manager, the restart notice, the migration mark and the
  // TUPDATE cache (atualizacao_gerenciador.h).
  CoordenacaoAtualizacao& atualizacao() { return *atualizacao_; }
  // What the information, plan-process and worker-start methods reach
  // outside the unit, and their use counters (servicos_host.h).
  ServicosHost& servicosHost() { return *servicosHost_; }

  // The session's own connection for the calling thread, as the session
  // binding of the server host registers it; none until it does.
  std::function<TSQLConnectionZYN*()> conexaoSessao;

  // --- created at load ---
  std::unique_ptr<TPlanoContas> FPlanoContas;
  std::unique_ptr<TDarfPadrao> FDarfPadrao;
  std::unique_ptr<TBem> FBem;
  TStringListChave FCadConfGIA, FCadQuadroGIA, FCadNumCampoGIA, FLancamentoOcorrenciasGia;
  TStringListChave FCadTerceiroEmp, FCadEmpresasSCP, FContratoImobiliario, FUnidadeMedida, FCadCertificado,
      FCadProcessos, FChaveVincProcConci;
  TStringListChave FListaNumDocEspecieSerie;
  TStringListChave FVQT_BASE_TPLANO, FVQT_BASE_TAGENDAMENTO, FVQT_BASE_TPLANO_EMAIL;
  int32_t FVERTalvoOK = -1;
  int32_t FVERTalvoInativo = -1;
  std::optional<LocalDateTime> FDATABUSCAVERSAO;  // none: never looked up
  std::optional<LocalDateTime> FDATABUSCAInativoTalvo;
  TCriticalSection FVERSAOTalvo, FINATIVOTalvo;
  std::string FTUpdatebdSituacao = "?";
  std::optional<LocalDateTime> FTUpdatebdSituacaoDesde;  // none: the original's -1
  std::map<std::string, int32_t> FCadastrosProdutos;
  TCriticalSection FCadastrosProdutosPID;
  int32_t FCadastrosProdutosUltimoCodigo = -1;
  std::map<std::string, int32_t> FCadastrosUnidadeMedida;
  TCriticalSection FCSConexoes;
  std::atomic<int64_t> FSeqTmp{0};  // names of temporary files; only ever incremented
  std::atomic<int32_t> FIdSessao_IntegracaoOrvel{-1};
  // Load mode of the temporary tables: 0 full load, 1 differences only.
  std::atomic<uint8_t> FTipoExecucaoTemporarias{0};
  int32_t FSessaoSaida = 0;
  int32_t FID_Terminal = 0;
  int32_t FNumLogMutex = 0;
  // True from the program start until the temporary-table loader ends.
  std::atomic<bool> FLoadingTempTables{true};
  // The menu catalogue rebuilds itself on its next pass when set.
  std::atomic<bool> wpThreadMenuUpdate{false};
  TCriticalSection CSDataHora;  // TZYNMetodos' server-time service

  // --- key services; all guarded by FPIDMutex ---
  TCadFatConvCollection FCadFatConv;
  TTransacaoContabilCollection FTransacaoContabil;
  int32_t FCodigoPlanoTroca = 0, FCodigoPlanoTrocaCFOP = 0, FCodigoPlanoTrocaContabil = 0,
          FCodPlaTrocaContabilizacao = 0, FCodigoTerceiro = 0, FAgrupaLancamento = 0, FSessaoRecupera = 0;
  struct TCodigoSocio {
    int32_t Empresa = 0;
    int32_t Codigo = 0;  // the last partner code handed out
  };
  std::vector<TCodigoSocio> FCodigoSocio;
  // Counters that each session once kept for itself: process-wide, one per
  // seed condition, so two sessions never receive the same value.
  std::map<int32_t, int32_t> FChave_ReqLivros;                               // by company
  std::map<std::pair<int32_t, int32_t>, int32_t> FOrdem_ReqLivrosItens;      // by company and requisition
  int32_t FCodigoComplementoHistVinc = 0;
  int32_t FChaveGeradorRelatorio = 0;

  // --- payroll calculation registries, kinds 0 to 16 in this order ---
  std::mutex FCalculoFolhaLock;
  TCalculoFolha FCalc_Normal_Individual{FCalculoFolhaLock}, FCalc_Normal_Geral{FCalculoFolhaLock},
      FCalc_Autonomo_Individual{FCalculoFolhaLock}, FCalc_Autonomo_Geral{FCalculoFolhaLock},
      FCalc_Ferias_Individual{FCalculoFolhaLock}, FCalc_Ferias_Coletiva{FCalculoFolhaLock},
      FCalc_Adiantamento_Salarial_Individual{FCalculoFolhaLock}, FCalc_Adiantamento_Salarial_Geral{FCalculoFolhaLock},
      FCalc_Complementar_Individual{FCalculoFolhaLock}, FCalc_Complementar_Geral{FCalculoFolhaLock},
      FCalc_13_Adiantamento_Individual{FCalculoFolhaLock}, FCalc_13_Adiantamento_Geral{FCalculoFolhaLock},
      FCalc_13_Individual{FCalculoFolhaLock}, FCalc_13_Geral{FCalculoFolhaLock},
      FCalc_13_Complemento_Individual{FCalculoFolhaLock}, FCalc_13_Complemento_Geral{FCalculoFolhaLock},
      FCalc_13_Previa_Rescisao{FCalculoFolhaLock};

  // --- the change counter of TZYNMetodos ---
  int32_t GetCodigoAlteracoesGlobais() const { return FChaveAlteracoesGlobais.load(); }
  // Adds 1 and answers the new value; past 2147483647 it wraps to the most
  // negative value, as the 32-bit counter of the clients expects.
  int32_t UpdateCodigoAlteracoesGlobais();
  void setCodigoAlteracoesGlobais(int32_t value) { FChaveAlteracoesGlobais.store(value); }

  // --- created by the service start ---
  std::unique_ptr<TCriticalSection> FMutexTXT, FGetDiferencaMutex;
  std::unique_ptr<TCriticalSectionZYN> FPIDMutex;
  std::unique_ptr<TSQLConnectionZYN> _FPIDConnection;
  std::unique_ptr<TSQLQueryZYN> _FPIDSQLQuery;
  std::unique_ptr<TCriticalSection> FParticipanteMutex, FProdutosMutex, FMutexRegIncoPro, FMutexVincFatConv,
      FMutexVincProImpMem, FMutexCommandText, FMutexLogMutex, FMutexSAT, FMutexSessao, FMutexSaveLog;
  std::unique_ptr<TCriticalSection> FCSZYNReportFolha, FCSProcessoPush, FCSEnvioDashboard;
  // "ativalogmutex.ini" lay beside the executable at the start.
  bool FLogMutexAtivo = false;
  // The shared command connection: opened on first use, freed by the stop.
  std::unique_ptr<TSQLConnectionZYN> FConnectionImp;
  // The mutex log's records and file; none until the first logged event.
  std::unique_ptr<std::vector<TRegistroLogMutex>> FCdsLogMutex;
  std::string FUltFile;

 private:
  void CriaMutexImportacao();
  void DestroyMutexImportacao();

  Dependencies deps_;
  std::unique_ptr<TZYN_Util> FZYN_Util_;
  std::unique_ptr<TCommandText> commandText_;
  std::unique_ptr<TConexaoSelectsRapidos> selectsRapidos_;
  std::unique_ptr<TGeraChavesServidor> geraChaves_;
  std::unique_ptr<TScriptsGlobais> scripts_;
  std::unique_ptr<TSQLQueryZYN> verificacaoPID_;
  std::unique_ptr<RecursosExternos> recursosExternos_;
  std::unique_ptr<CoordenacaoAtualizacao> atualizacao_;
  std::unique_ptr<ServicosHost> servicosHost_ = std::make_unique<ServicosHost>();
  std::atomic<int32_t> FChaveAlteracoesGlobais{0};
};

}  // namespace remote_methods
}  // namespace zyn
