#pragma once
// The state the remote-method objects share, one class per concern. Each
// value that a lock guards is declared with that lock (common/core/guarded.h)
// and reached only through it; the values read without a lock are atomics
// or fixed once the start has set them, and say so. See
// TServidorMetodosGlobais in unit_globals.h, which owns one of each. The
// names are the ones the method unit has always had.
//
// Lock order (never the other way round; checked on every take, see
// common/core/ranked_mutex.h): the session-number lock FMutexSessao; the
// import locks (participant, product, complementary information, then the
// others); the command lock FMutexCommandText; the script and single-job
// locks; the product-code lock FCadastrosProdutosPID; the HR-portal caches'
// locks (FVERSAOTalvo, FINATIVOTalvo), whose holders enter the section for
// the portal's reads and writes; the global key-allocation section
// FPIDMutex; the key generator's own lock (inside the section only);
// FCSConexoes (after the server host's session locks); then the leaves, each
// taken last and alone: the quick-select lock, the mutex-log lock, the
// server-time lock and the update-state lock. The payroll registries' lock
// is a leaf too.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/core/critical_section.h"
#include "common/core/guarded.h"
#include "common/core/ranked_mutex.h"
#include "common/text/datetime.h"
#include "common/text/server_shared.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/keys/chaves_listas.h"
#include "remote_methods/keys/key_makers.h"

namespace zyn::remote_methods {

class ReinicioTabelasTemporarias;

// The levels of the unit's locks, lowest first: a lock may be taken only
// while every other lock held has a lower level.
namespace nivel {
inline constexpr int kMutexSessao = 10;
// The finance jobs' run lock (accounting_finance/finance/trava_processos_financeiros.h).
// It and the product linking's lock are never held together.
inline constexpr int kExecucaoFinanceiro = 15;
// The product linking holds it for a whole call, around the product lock.
inline constexpr int kVincProImpMem = 15;
inline constexpr int kParticipante = 20;
inline constexpr int kProdutos = 21;
inline constexpr int kInfCom = 22;
inline constexpr int kRegIncoPro = 23;
inline constexpr int kVincFatConv = 24;
inline constexpr int kSAT = 26;
inline constexpr int kSaveLog = 27;
inline constexpr int kCommandText = 30;
inline constexpr int kScriptAsync = 31;
inline constexpr int kGetDiferenca = 32;
inline constexpr int kTXT = 33;
inline constexpr int kZYNReportFolha = 34;
inline constexpr int kProcessoPush = 35;
inline constexpr int kEnvioDashboard = 36;
inline constexpr int kCadastrosProdutos = 40;
inline constexpr int kVersaoTalvo = 44;
inline constexpr int kInativoTalvo = 45;
inline constexpr int kSecaoChaves = 50;
inline constexpr int kConexoes = 70;
inline constexpr int kSelectsRapidos = 90;
inline constexpr int kLogMutex = 91;
inline constexpr int kDataHora = 94;
inline constexpr int kSituacaoUpdate = 95;
inline constexpr int kConexoesImportacao = 96;
inline constexpr int kUpdateOnline = 97;
}  // namespace nivel

// The plain critical sections of the unit: re-entrant, like the ones they
// stand for, each with its level.
using TCriticalSection = RankedMutex<std::recursive_mutex>;
// The global key-allocation section.
using TSecaoPID = RankedMutex<TCriticalSectionZYN>;

// One in-memory record of the mutex log.
struct TRegistroLogMutex {
  LocalDateTime BDDTHR;
  std::string BDACAO;
  std::string BDMETODO;
};

struct TCodigoSocio {
  int32_t Empresa = 0;
  int32_t Codigo = 0;  // the last partner code handed out
};

// The key caches, lists and counters of the key services, and the product
// codes handed out with them: guarded by the global key-allocation section
// (SecaoChaves::chaves, whose lock is FPIDMutex).
struct EstadoChaves {
  TPlanoContas FPlanoContas;
  TDarfPadrao FDarfPadrao;
  TBem FBem;
  TCadFatConvCollection FCadFatConv;
  TTransacaoContabilCollection FTransacaoContabil;
  TStringListChave FCadConfGIA, FCadQuadroGIA, FCadNumCampoGIA, FLancamentoOcorrenciasGia;
  TStringListChave FCadTerceiroEmp, FCadEmpresasSCP, FContratoImobiliario, FUnidadeMedida, FCadCertificado,
      FCadProcessos, FChaveVincProcConci;
  TStringListChave FListaNumDocEspecieSerie;
  TStringListChave FVQT_BASE_TPLANO, FVQT_BASE_TAGENDAMENTO, FVQT_BASE_TPLANO_EMAIL;
  int32_t FCodigoPlanoTroca = 0, FCodigoPlanoTrocaCFOP = 0, FCodigoPlanoTrocaContabil = 0,
          FCodPlaTrocaContabilizacao = 0, FCodigoTerceiro = 0, FAgrupaLancamento = 0, FSessaoRecupera = 0;
  int32_t FCodigoComplementoHistVinc = 0;
  int32_t FChaveGeradorRelatorio = 0;
  std::vector<TCodigoSocio> FCodigoSocio;
  // Counters that each session once kept for itself: process-wide, one per
  // seed condition, so two sessions never receive the same value.
  std::map<int32_t, int32_t> FChave_ReqLivros;                           // by company
  std::map<std::pair<int32_t, int32_t>, int32_t> FOrdem_ReqLivrosItens;  // by company and requisition
  // The last product code handed out (-1: not read yet) and the
  // unit-of-measure codes by abbreviation, of the import register codes.
  int32_t FCadastrosProdutosUltimoCodigo = -1;
  std::map<std::string, int32_t> FCadastrosUnidadeMedida;
};

// The global key-allocation section with the key state it guards, its
// connection and its query. The section and the state live as long as the
// unit (the caches outlast a stop); the start opens the section for use
// with the connection and the query, and the stop closes it again.
class SecaoChaves {
 public:
  using Chaves = Guarded<EstadoChaves, TCriticalSectionZYN>;

  // Reached only through the section: a holder of the section (SecaoPID)
  // takes the view inside it, entering it once more.
  Chaves chaves{nivel::kSecaoChaves, "FPIDMutex"};

  bool criada() const { return criada_.load(); }
  // The connection and the query (not yet opened); then the section is open.
  void cria(DatabaseLogs* logs);
  // The check query on the connection, after it opened.
  void preparaVerificacao();
  // The section closes first, then the connection and the query go.
  void libera();

  // The section; none before the start and after the stop.
  TSecaoPID* FPIDMutex() const { return criada() ? &chaves.mutex() : nullptr; }
  // Made by the start and freed by the stop; used inside the section (see
  // TZYN_Util::FPIDConnection), which these pointers do not take.
  TSQLConnectionZYN* _FPIDConnection() const { return conexao_.get(); }
  TSQLQueryZYN* _FPIDSQLQuery() const { return query_.get(); }
  // "select * from TVERSAOFDB", prepared once and reading through the
  // connection's kept read-only transaction.
  TSQLQueryZYN* verificacaoPID() const { return verificacao_.get(); }
  // The database the start opened the connection on, for those that only
  // need its name and must not wait for the section (a log-on); empty
  // before the start's open and after the stop.
  std::string caminhoBanco() const;
  void publicaCaminhoBanco(std::string caminho);

 private:
  // Read by any thread before it takes the section: atomic.
  std::atomic<bool> criada_{false};
  std::atomic<std::shared_ptr<const std::string>> caminhoBanco_;
  std::unique_ptr<TSQLConnectionZYN> conexao_;
  std::unique_ptr<TSQLQueryZYN> query_;
  std::unique_ptr<TSQLQueryZYN> verificacao_;
};

// The product code cache of the import register codes (by EAN or
// description), under its own lock FCadastrosProdutosPID (taken before the
// section).
struct CadastrosProdutos {
  Guarded<std::map<std::string, int32_t>, std::recursive_mutex> FCadastrosProdutosPID{
      nivel::kCadastrosProdutos, "FCadastrosProdutosPID"};
};

// What the temporary-table loader and the update-state watchers publish;
// read by the connect handler and the status file. The flags are atomics,
// read and written without a lock on purpose: each is one value on its own.
class EstadoCarga {
 public:
  // True from the program start until the temporary-table loader ends.
  std::atomic<bool>& FLoadingTempTables() { return FLoadingTempTables_; }
  // Load mode of the temporary tables: 0 full load, 1 differences only.
  std::atomic<uint8_t>& FTipoExecucaoTemporarias() { return FTipoExecucaoTemporarias_; }
  // The menu catalogue rebuilds itself on its next pass when set; set from
  // the start, so its first pass after the start's delay rebuilds.
  std::atomic<bool>& wpThreadMenuUpdate() { return wpThreadMenuUpdate_; }
  // The session that imports from the desktop systems; -1: none.
  std::atomic<int32_t>& FIdSessao_IntegracaoOrvel() { return FIdSessao_IntegracaoOrvel_; }

  // The update table's state as last read, and since when it holds (none:
  // never read), under a lock of their own.
  std::string FTUpdatebdSituacao() const;
  std::optional<LocalDateTime> FTUpdatebdSituacaoDesde() const;
  void setSituacaoUpdate(std::string situacao, std::optional<LocalDateTime> desde);

  // The temporary-table restart that TZYNMetodos.ReiniciarTabelasTemporarias
  // runs; none until the start-up connects one (it must outlive the unit's
  // service part).
  ReinicioTabelasTemporarias* reinicio() const { return reinicio_.load(); }
  void setReinicio(ReinicioTabelasTemporarias* reinicio) { reinicio_.store(reinicio); }

 private:
  std::atomic<ReinicioTabelasTemporarias*> reinicio_{nullptr};
  std::atomic<bool> FLoadingTempTables_{true};
  std::atomic<uint8_t> FTipoExecucaoTemporarias_{0};
  std::atomic<bool> wpThreadMenuUpdate_{true};
  std::atomic<int32_t> FIdSessao_IntegracaoOrvel_{-1};
  struct SituacaoUpdate {
    std::string FTUpdatebdSituacao = "?";
    std::optional<LocalDateTime> FTUpdatebdSituacaoDesde;
  };
  // Read by every status pass and connect, written by one watcher.
  Guarded<SituacaoUpdate, std::shared_mutex> situacao_{nivel::kSituacaoUpdate, "FTUpdatebdSituacao"};
};

// One cached answer of the HR web portal: -1 until asked (FVERTalvoOK,
// FVERTalvoInativo), and until when it holds (FDATABUSCAVERSAO,
// FDATABUSCAInativoTalvo; none: never looked up).
struct RespostaTalvo {
  int32_t resposta = -1;
  std::optional<LocalDateTime> expira;
};

// The HR web portal's version and inactivity caches, each under its lock;
// a holder may enter the global key-allocation section, never the other
// way round.
struct CacheTalvo {
  Guarded<RespostaTalvo, std::recursive_mutex> FVERSAOTalvo{nivel::kVersaoTalvo, "FVERSAOTalvo"};
  Guarded<RespostaTalvo, std::recursive_mutex> FINATIVOTalvo{nivel::kInativoTalvo, "FINATIVOTalvo"};
};

// The in-memory counters that any thread steps without a lock.
class Contadores {
 public:
  // The change counter of TZYNMetodos.
  int32_t GetCodigoAlteracoesGlobais() const { return FChaveAlteracoesGlobais_.load(); }
  // Adds 1 and answers the new value; past 2147483647 it wraps to the most
  // negative value, as the 32-bit counter of the clients expects.
  int32_t UpdateCodigoAlteracoesGlobais();
  void setCodigoAlteracoesGlobais(int32_t value) { FChaveAlteracoesGlobais_.store(value); }

  // The next number of the temporary files' names; only ever incremented,
  // by any thread.
  int64_t proximoSeqTmp() { return ++FSeqTmp_; }

 private:
  // Atomics: each is one value that any thread steps on its own.
  std::atomic<int32_t> FChaveAlteracoesGlobais_{0};
  std::atomic<int64_t> FSeqTmp_{0};
};

// The numbers handed out under FMutexSessao.
struct NumerosSessao {
  int32_t FSessaoSaida = 0;
  int32_t FID_Terminal = 0;
  // The import sessions of TImportacaoParticipanteMetodos and
  // TImportacaoProdutosMetodos (FSessao of each).
  int32_t FSessaoParticipante = 0;
  int32_t FSessaoProdutos = 0;
};

// The bulk jobs' shared command connection, under FMutexCommandText: opened
// on first use and freed by the stop.
struct ComandoCompartilhado {
  std::unique_ptr<TSQLConnectionZYN> FConnectionImp;
};

// The mutex log, under FMutexLogMutex: its records (none until the first
// logged event), its current file and the number of its latest file name.
struct LogMutex {
  std::unique_ptr<std::vector<TRegistroLogMutex>> FCdsLogMutex;
  std::string FUltFile;
  int32_t FNumLogMutex = 0;
};

// The locks of the method services, three of them with the data they
// guard. The service start (criaTravasServico) makes the import and
// single-job locks and opens the three for use; the stop frees the former
// and closes the three again (their data outlasts a stop, as the session
// numbers always did). FCSConexoes and CSDataHora live as long as the unit.
class TravasServico {
 public:
  using TravaSessao = Guarded<NumerosSessao, std::recursive_mutex>;
  using TravaComando = Guarded<ComandoCompartilhado, std::recursive_mutex>;
  using TravaLogMutex = Guarded<LogMutex, std::recursive_mutex>;

  void criaTravasServico(bool logMutexAtivo);
  void liberaTravasServico();

  // --- made or opened by the service start; none before it and after the stop ---
  TCriticalSection* FMutexTXT() const { return FMutexTXT_.get(); }
  TCriticalSection* FGetDiferencaMutex() const { return FGetDiferencaMutex_.get(); }
  TCriticalSection* FParticipanteMutex() const { return FParticipanteMutex_.get(); }
  TCriticalSection* FProdutosMutex() const { return FProdutosMutex_.get(); }
  // TImportacaoEF.FMutexInfCom, the complementary-information import's lock.
  TCriticalSection* FMutexInfCom() const { return FMutexInfCom_.get(); }
  TCriticalSection* FMutexRegIncoPro() const { return FMutexRegIncoPro_.get(); }
  TCriticalSection* FMutexVincFatConv() const { return FMutexVincFatConv_.get(); }
  TCriticalSection* FMutexVincProImpMem() const { return FMutexVincProImpMem_.get(); }
  TCriticalSection* FMutexSAT() const { return FMutexSAT_.get(); }
  TCriticalSection* FMutexSaveLog() const { return FMutexSaveLog_.get(); }
  TCriticalSection* FCSZYNReportFolha() const { return FCSZYNReportFolha_.get(); }
  TCriticalSection* FCSProcessoPush() const { return FCSProcessoPush_.get(); }
  TCriticalSection* FCSEnvioDashboard() const { return FCSEnvioDashboard_.get(); }
  TravaSessao* FMutexSessao() { return abertas() ? &FMutexSessao_ : nullptr; }
  TravaComando* FMutexCommandText() { return abertas() ? &FMutexCommandText_ : nullptr; }
  // FMutexCommandText also after the stop closed it: for ending a hold
  // taken while it was open (the stop closes it while a call may hold it).
  TravaComando& FMutexCommandTextTomada() { return FMutexCommandText_; }
  TravaLogMutex* FMutexLogMutex() { return abertas() ? &FMutexLogMutex_ : nullptr; }
  // "ativalogmutex.ini" lay beside the executable at the start; set by the
  // start before any request, read without a lock.
  bool FLogMutexAtivo() const { return FLogMutexAtivo_.load(); }

  // --- for the unit's whole life; the data they guard lives elsewhere ---
  TCriticalSection& FCSConexoes() { return FCSConexoes_; }
  TCriticalSection& CSDataHora() { return CSDataHora_; }  // TZYNMetodos' server-time service

 private:
  // Read by any thread before it takes one of the three: atomic.
  bool abertas() const { return abertas_.load(); }

  std::unique_ptr<TCriticalSection> FMutexTXT_, FGetDiferencaMutex_, FParticipanteMutex_, FProdutosMutex_,
      FMutexInfCom_, FMutexRegIncoPro_, FMutexVincFatConv_, FMutexVincProImpMem_, FMutexSAT_, FMutexSaveLog_,
      FCSZYNReportFolha_, FCSProcessoPush_, FCSEnvioDashboard_;
  std::atomic<bool> abertas_{false};
  std::atomic<bool> FLogMutexAtivo_{false};
  TravaSessao FMutexSessao_{nivel::kMutexSessao, "FMutexSessao"};
  TravaComando FMutexCommandText_{nivel::kCommandText, "FMutexCommandText"};
  TravaLogMutex FMutexLogMutex_{nivel::kLogMutex, "FMutexLogMutex"};
  TCriticalSection FCSConexoes_{nivel::kConexoes, "FCSConexoes"};
  TCriticalSection CSDataHora_{nivel::kDataHora, "CSDataHora"};
};

// The dedicated connections of the participant, product and
// complementary-information imports (FParticipanteConnection,
// TImportacaoProdutosMetodos.FProdutosConnection,
// TImportacaoEF.FConexaoInfCom). The temporary-table restart renews all
// three under the import locks. A replaced connection is not closed then:
// whoever still holds it keeps working on it, and it ends with its last
// holder. The slots' own lock is a leaf.
class ConexoesImportacao {
 public:
  using Conexao = std::shared_ptr<TSQLConnectionZYN>;

  Conexao FParticipanteConnection() const { return ler(&Slots::participante); }
  Conexao FProdutosConnection() const { return ler(&Slots::produtos); }
  Conexao FConexaoInfCom() const { return ler(&Slots::infCom); }
  void setFParticipanteConnection(Conexao c) { trocar(&Slots::participante, std::move(c)); }
  // TImportacaoProdutosMetodos.initConnection's part: the product slot gets
  // the new connection.
  void setFProdutosConnection(Conexao c) { trocar(&Slots::produtos, std::move(c)); }
  void setFConexaoInfCom(Conexao c) { trocar(&Slots::infCom, std::move(c)); }
  // The stop's part: the slots let go (holders keep theirs).
  void libera();

 private:
  struct Slots {
    Conexao participante, produtos, infCom;
  };
  using Slot = Conexao Slots::*;
  Conexao ler(Slot slot) const;
  void trocar(Slot slot, Conexao nova);

  // Read by every import call, replaced by the restart: readers share it.
  Guarded<Slots, std::shared_mutex> slots_{nivel::kConexoesImportacao, "ConexoesImportacao"};
};

// The payroll calculation registries, kinds 0 to 16 in this order, under
// one lock of their own (a leaf), which each registry takes itself.
class RegistrosFolha {
 public:
  static constexpr int32_t kTipos = 17;
  // The registry of kind `tipo`; none for a kind outside 0 to 16.
  TCalculoFolha* registro(int32_t tipo);

 private:
  std::mutex FCalculoFolhaLock_;
  TCalculoFolha FCalc_Normal_Individual_{FCalculoFolhaLock_}, FCalc_Normal_Geral_{FCalculoFolhaLock_},
      FCalc_Autonomo_Individual_{FCalculoFolhaLock_}, FCalc_Autonomo_Geral_{FCalculoFolhaLock_},
      FCalc_Ferias_Individual_{FCalculoFolhaLock_}, FCalc_Ferias_Coletiva_{FCalculoFolhaLock_},
      FCalc_Adiantamento_Salarial_Individual_{FCalculoFolhaLock_},
      FCalc_Adiantamento_Salarial_Geral_{FCalculoFolhaLock_},
      FCalc_Complementar_Individual_{FCalculoFolhaLock_}, FCalc_Complementar_Geral_{FCalculoFolhaLock_},
      FCalc_13_Adiantamento_Individual_{FCalculoFolhaLock_}, FCalc_13_Adiantamento_Geral_{FCalculoFolhaLock_},
      FCalc_13_Individual_{FCalculoFolhaLock_}, FCalc_13_Geral_{FCalculoFolhaLock_},
      FCalc_13_Complemento_Individual_{FCalculoFolhaLock_}, FCalc_13_Complemento_Geral_{FCalculoFolhaLock_},
      FCalc_13_Previa_Rescisao_{FCalculoFolhaLock_};
};

}  // namespace zyn::remote_methods
