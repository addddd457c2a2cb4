#pragma once
// The state the remote-method objects share, one class per concern, each
// with private fields and the lock that guards them (see TServidorMetodosGlobais
// in unit_globals.h, which owns one of each). The names are the ones the
// method unit has always had; each is an accessor now.
//
// Lock order (never the other way round; debug builds check it, see
// common/core/ranked_mutex.h): the session-number lock FMutexSessao; the
// import locks (participant, product, complementary information, then the
// others); the command lock FMutexCommandText; the script and single-job
// locks; the product-code lock FCadastrosProdutosPID; the HR-portal caches'
// locks (FVERSAOTalvo, FINATIVOTalvo), whose holders enter the section for
// the portal's reads and writes; the global key-allocation section FPIDMutex; the key generator's own lock (inside
// the section only); FCSConexoes (after the server host's session locks);
// then the leaves, each taken last and alone: the quick-select lock, the
// mutex-log lock, the server-time lock and the update-state lock. The payroll registries' lock is a leaf too.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/core/critical_section.h"
#include "common/core/ranked_mutex.h"
#include "common/text/datetime.h"
#include "database/server_shared.h"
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

// The global key-allocation section with its connection and query; made by
// the service start, freed by the stop.
class SecaoChaves {
 public:
  bool criada() const { return FPIDMutex_ != nullptr; }
  // The section, then the connection and the query (not yet opened).
  void cria(DatabaseLogs* logs);
  // The check query on the connection, after it opened.
  void preparaVerificacao();
  // The section last, then the connection and the query.
  void libera();

  TSecaoPID* FPIDMutex() const { return FPIDMutex_.get(); }
  TSQLConnectionZYN* _FPIDConnection() const { return conexao_.get(); }
  TSQLQueryZYN* _FPIDSQLQuery() const { return query_.get(); }
  // "select * from TVERSAOFDB", prepared once and reading through the
  // connection's kept read-only transaction.
  TSQLQueryZYN* verificacaoPID() const { return verificacao_.get(); }
  // Whether the calling thread holds the section (false before the start).
  bool seguradaPorEstaThread() const { return FPIDMutex_ && FPIDMutex_->heldByCurrentThread(); }

 private:
  std::unique_ptr<TSecaoPID> FPIDMutex_;
  std::unique_ptr<TSQLConnectionZYN> conexao_;
  std::unique_ptr<TSQLQueryZYN> query_;
  std::unique_ptr<TSQLQueryZYN> verificacao_;
};

// The key caches, lists and counters of the key services: all guarded by
// the section. Debug builds check at every access that the calling thread
// holds it.
class EstadoChaves {
 public:
  explicit EstadoChaves(const SecaoChaves& secao);

  TPlanoContas& FPlanoContas() { return guardado(*FPlanoContas_); }
  TDarfPadrao& FDarfPadrao() { return guardado(*FDarfPadrao_); }
  TBem& FBem() { return guardado(*FBem_); }
  TCadFatConvCollection& FCadFatConv() { return guardado(FCadFatConv_); }
  TTransacaoContabilCollection& FTransacaoContabil() { return guardado(FTransacaoContabil_); }

#define ZYN_LISTA_CHAVE(Nome) \
  TStringListChave& Nome() { return guardado(Nome##_); }
  ZYN_LISTA_CHAVE(FCadConfGIA)
  ZYN_LISTA_CHAVE(FCadQuadroGIA)
  ZYN_LISTA_CHAVE(FCadNumCampoGIA)
  ZYN_LISTA_CHAVE(FLancamentoOcorrenciasGia)
  ZYN_LISTA_CHAVE(FCadTerceiroEmp)
  ZYN_LISTA_CHAVE(FCadEmpresasSCP)
  ZYN_LISTA_CHAVE(FContratoImobiliario)
  ZYN_LISTA_CHAVE(FUnidadeMedida)
  ZYN_LISTA_CHAVE(FCadCertificado)
  ZYN_LISTA_CHAVE(FCadProcessos)
  ZYN_LISTA_CHAVE(FChaveVincProcConci)
  ZYN_LISTA_CHAVE(FListaNumDocEspecieSerie)
  ZYN_LISTA_CHAVE(FVQT_BASE_TPLANO)
  ZYN_LISTA_CHAVE(FVQT_BASE_TAGENDAMENTO)
  ZYN_LISTA_CHAVE(FVQT_BASE_TPLANO_EMAIL)
#undef ZYN_LISTA_CHAVE

#define ZYN_CONTADOR(Nome) \
  int32_t& Nome() { return guardado(Nome##_); }
  ZYN_CONTADOR(FCodigoPlanoTroca)
  ZYN_CONTADOR(FCodigoPlanoTrocaCFOP)
  ZYN_CONTADOR(FCodigoPlanoTrocaContabil)
  ZYN_CONTADOR(FCodPlaTrocaContabilizacao)
  ZYN_CONTADOR(FCodigoTerceiro)
  ZYN_CONTADOR(FAgrupaLancamento)
  ZYN_CONTADOR(FSessaoRecupera)
  ZYN_CONTADOR(FCodigoComplementoHistVinc)
  ZYN_CONTADOR(FChaveGeradorRelatorio)
#undef ZYN_CONTADOR

  std::vector<TCodigoSocio>& FCodigoSocio() { return guardado(FCodigoSocio_); }
  // Counters that each session once kept for itself: process-wide, one per
  // seed condition, so two sessions never receive the same value.
  std::map<int32_t, int32_t>& FChave_ReqLivros() { return guardado(FChave_ReqLivros_); }  // by company
  // By company and requisition.
  std::map<std::pair<int32_t, int32_t>, int32_t>& FOrdem_ReqLivrosItens() {
    return guardado(FOrdem_ReqLivrosItens_);
  }

 private:
  template <class T>
  T& guardado(T& valor) {
    if constexpr (kLockOrderChecked) exigeSecao();
    return valor;
  }
  void exigeSecao() const;

  const SecaoChaves& secao_;
  std::unique_ptr<TPlanoContas> FPlanoContas_;
  std::unique_ptr<TDarfPadrao> FDarfPadrao_;
  std::unique_ptr<TBem> FBem_;
  TCadFatConvCollection FCadFatConv_;
  TTransacaoContabilCollection FTransacaoContabil_;
  TStringListChave FCadConfGIA_, FCadQuadroGIA_, FCadNumCampoGIA_, FLancamentoOcorrenciasGia_;
  TStringListChave FCadTerceiroEmp_, FCadEmpresasSCP_, FContratoImobiliario_, FUnidadeMedida_,
      FCadCertificado_, FCadProcessos_, FChaveVincProcConci_;
  TStringListChave FListaNumDocEspecieSerie_;
  TStringListChave FVQT_BASE_TPLANO_, FVQT_BASE_TAGENDAMENTO_, FVQT_BASE_TPLANO_EMAIL_;
  int32_t FCodigoPlanoTroca_ = 0, FCodigoPlanoTrocaCFOP_ = 0, FCodigoPlanoTrocaContabil_ = 0,
          FCodPlaTrocaContabilizacao_ = 0, FCodigoTerceiro_ = 0, FAgrupaLancamento_ = 0, FSessaoRecupera_ = 0;
  int32_t FCodigoComplementoHistVinc_ = 0;
  int32_t FChaveGeradorRelatorio_ = 0;
  std::vector<TCodigoSocio> FCodigoSocio_;
  std::map<int32_t, int32_t> FChave_ReqLivros_;
  std::map<std::pair<int32_t, int32_t>, int32_t> FOrdem_ReqLivrosItens_;
};

// The product and unit-of-measure code caches of the import register codes,
// under their own lock FCadastrosProdutosPID (taken before the section).
class CadastrosProdutos {
 public:
  TCriticalSection& FCadastrosProdutosPID() { return FCadastrosProdutosPID_; }
  std::map<std::string, int32_t>& FCadastrosProdutos() { return FCadastrosProdutos_; }
  int32_t& FCadastrosProdutosUltimoCodigo() { return FCadastrosProdutosUltimoCodigo_; }
  std::map<std::string, int32_t>& FCadastrosUnidadeMedida() { return FCadastrosUnidadeMedida_; }

 private:
  TCriticalSection FCadastrosProdutosPID_{nivel::kCadastrosProdutos, "FCadastrosProdutosPID"};
  std::map<std::string, int32_t> FCadastrosProdutos_;
  int32_t FCadastrosProdutosUltimoCodigo_ = -1;
  std::map<std::string, int32_t> FCadastrosUnidadeMedida_;
};

// What the temporary-table loader and the update-state watchers publish;
// read by the connect handler and the status file.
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
  mutable TCriticalSection situacaoMutex_{nivel::kSituacaoUpdate, "FTUpdatebdSituacao"};
  std::string FTUpdatebdSituacao_ = "?";
  std::optional<LocalDateTime> FTUpdatebdSituacaoDesde_;
};

// The HR web portal's version and inactivity caches, each under its lock;
// a holder may enter the global key-allocation section, never the other
// way round.
class CacheTalvo {
 public:
  TCriticalSection& FVERSAOTalvo() { return FVERSAOTalvo_; }
  TCriticalSection& FINATIVOTalvo() { return FINATIVOTalvo_; }
  // Under FVERSAOTalvo.
  int32_t& FVERTalvoOK() { return FVERTalvoOK_; }
  std::optional<LocalDateTime>& FDATABUSCAVERSAO() { return FDATABUSCAVERSAO_; }  // none: never looked up
  // Under FINATIVOTalvo.
  int32_t& FVERTalvoInativo() { return FVERTalvoInativo_; }
  std::optional<LocalDateTime>& FDATABUSCAInativoTalvo() { return FDATABUSCAInativoTalvo_; }

 private:
  TCriticalSection FVERSAOTalvo_{nivel::kVersaoTalvo, "FVERSAOTalvo"};
  TCriticalSection FINATIVOTalvo_{nivel::kInativoTalvo, "FINATIVOTalvo"};
  int32_t FVERTalvoOK_ = -1;
  int32_t FVERTalvoInativo_ = -1;
  std::optional<LocalDateTime> FDATABUSCAVERSAO_;
  std::optional<LocalDateTime> FDATABUSCAInativoTalvo_;
};

// The in-memory counters of the session and worker services.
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
  // Under the lock of the service that uses each (FMutexSessao,
  // FMutexLogMutex).
  int32_t& FSessaoSaida() { return FSessaoSaida_; }
  int32_t& FID_Terminal() { return FID_Terminal_; }
  // The import sessions of TImportacaoParticipanteMetodos and
  // TImportacaoProdutosMetodos (FSessao of each), under FMutexSessao.
  int32_t& FSessaoParticipante() { return FSessaoParticipante_; }
  int32_t& FSessaoProdutos() { return FSessaoProdutos_; }
  int32_t& FNumLogMutex() { return FNumLogMutex_; }

 private:
  std::atomic<int32_t> FChaveAlteracoesGlobais_{0};
  std::atomic<int64_t> FSeqTmp_{0};
  int32_t FSessaoSaida_ = 0;
  int32_t FID_Terminal_ = 0;
  int32_t FSessaoParticipante_ = 0;
  int32_t FSessaoProdutos_ = 0;
  int32_t FNumLogMutex_ = 0;
};

// The locks of the method services and the bulk jobs' shared command
// connection and mutex log. The import locks and the single-job locks are
// made by the service start (criaTravasServico) and freed by the stop;
// the others live as long as the unit.
class TravasServico {
 public:
  void criaTravasServico(bool logMutexAtivo);
  void liberaTravasServico();

  // --- made by the service start; none before it and after the stop ---
  TCriticalSection* FMutexTXT() const { return FMutexTXT_.get(); }
  TCriticalSection* FGetDiferencaMutex() const { return FGetDiferencaMutex_.get(); }
  TCriticalSection* FParticipanteMutex() const { return FParticipanteMutex_.get(); }
  TCriticalSection* FProdutosMutex() const { return FProdutosMutex_.get(); }
  // TImportacaoEF.FMutexInfCom, the complementary-information import's lock.
  TCriticalSection* FMutexInfCom() const { return FMutexInfCom_.get(); }
  TCriticalSection* FMutexRegIncoPro() const { return FMutexRegIncoPro_.get(); }
  TCriticalSection* FMutexVincFatConv() const { return FMutexVincFatConv_.get(); }
  TCriticalSection* FMutexVincProImpMem() const { return FMutexVincProImpMem_.get(); }
  TCriticalSection* FMutexCommandText() const { return FMutexCommandText_.get(); }
  TCriticalSection* FMutexLogMutex() const { return FMutexLogMutex_.get(); }
  TCriticalSection* FMutexSAT() const { return FMutexSAT_.get(); }
  TCriticalSection* FMutexSessao() const { return FMutexSessao_.get(); }
  TCriticalSection* FMutexSaveLog() const { return FMutexSaveLog_.get(); }
  TCriticalSection* FCSZYNReportFolha() const { return FCSZYNReportFolha_.get(); }
  TCriticalSection* FCSProcessoPush() const { return FCSProcessoPush_.get(); }
  TCriticalSection* FCSEnvioDashboard() const { return FCSEnvioDashboard_.get(); }
  // "ativalogmutex.ini" lay beside the executable at the start.
  bool FLogMutexAtivo() const { return FLogMutexAtivo_; }

  // Under FMutexCommandText: the shared command connection, opened on
  // first use and freed by the stop.
  std::unique_ptr<TSQLConnectionZYN>& FConnectionImp() { return FConnectionImp_; }
  // Under FMutexLogMutex: the mutex log's records (none until the first
  // logged event) and its current file.
  std::unique_ptr<std::vector<TRegistroLogMutex>>& FCdsLogMutex() { return FCdsLogMutex_; }
  std::string& FUltFile() { return FUltFile_; }

  // --- for the unit's whole life ---
  TCriticalSection& FCSConexoes() { return FCSConexoes_; }
  TCriticalSection& CSDataHora() { return CSDataHora_; }  // TZYNMetodos' server-time service

 private:
  std::unique_ptr<TCriticalSection> FMutexTXT_, FGetDiferencaMutex_, FParticipanteMutex_, FProdutosMutex_,
      FMutexInfCom_, FMutexRegIncoPro_, FMutexVincFatConv_, FMutexVincProImpMem_, FMutexCommandText_,
      FMutexLogMutex_, FMutexSAT_, FMutexSessao_, FMutexSaveLog_, FCSZYNReportFolha_, FCSProcessoPush_,
      FCSEnvioDashboard_;
  bool FLogMutexAtivo_ = false;
  std::unique_ptr<TSQLConnectionZYN> FConnectionImp_;
  std::unique_ptr<std::vector<TRegistroLogMutex>> FCdsLogMutex_;
  std::string FUltFile_;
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

  Conexao FParticipanteConnection() const { return ler(participante_); }
  Conexao FProdutosConnection() const { return ler(produtos_); }
  Conexao FConexaoInfCom() const { return ler(infCom_); }
  void setFParticipanteConnection(Conexao c) { trocar(participante_, std::move(c)); }
  // TImportacaoProdutosMetodos.initConnection's part: the product slot gets
  // the new connection.
  void setFProdutosConnection(Conexao c) { trocar(produtos_, std::move(c)); }
  void setFConexaoInfCom(Conexao c) { trocar(infCom_, std::move(c)); }
  // The stop's part: the slots let go (holders keep theirs).
  void libera();

 private:
  Conexao ler(const Conexao& slot) const;
  void trocar(Conexao& slot, Conexao nova);

  mutable RankedMutex<std::mutex> lock_{nivel::kConexoesImportacao, "ConexoesImportacao"};
  Conexao participante_, produtos_, infCom_;
};

// The payroll calculation registries, kinds 0 to 16 in this order, under
// one lock of their own (a leaf).
class RegistrosFolha {
 public:
#define ZYN_REGISTRO_FOLHA(Nome) \
  TCalculoFolha& Nome() { return Nome##_; }
  ZYN_REGISTRO_FOLHA(FCalc_Normal_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_Normal_Geral)
  ZYN_REGISTRO_FOLHA(FCalc_Autonomo_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_Autonomo_Geral)
  ZYN_REGISTRO_FOLHA(FCalc_Ferias_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_Ferias_Coletiva)
  ZYN_REGISTRO_FOLHA(FCalc_Adiantamento_Salarial_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_Adiantamento_Salarial_Geral)
  ZYN_REGISTRO_FOLHA(FCalc_Complementar_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_Complementar_Geral)
  ZYN_REGISTRO_FOLHA(FCalc_13_Adiantamento_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_13_Adiantamento_Geral)
  ZYN_REGISTRO_FOLHA(FCalc_13_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_13_Geral)
  ZYN_REGISTRO_FOLHA(FCalc_13_Complemento_Individual)
  ZYN_REGISTRO_FOLHA(FCalc_13_Complemento_Geral)
  ZYN_REGISTRO_FOLHA(FCalc_13_Previa_Rescisao)
#undef ZYN_REGISTRO_FOLHA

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
