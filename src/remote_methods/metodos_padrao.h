#pragma once
// The base of every remote-method class and the classes the server
// publishes. The remote-method server makes one instance of a class per
// session, on the session's first call to it, and frees it when the session
// ends; everything the instances share lives in TServidorMetodosGlobais.
//
// Published to clients are the operations whose arguments the protocol can
// carry (registerMetodosPadrao). The command-text kit takes server objects
// (a connection, a lock, a query) and stays a server-side call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "database/transaction_scope.h"
#include "remote_methods/command_text.h"
#include "remote_methods/transacao_script.h"
#include "remote_methods/unit_globals.h"
#include "remote_methods/zyn_util.h"
#include "rpc/registry.h"

namespace zyn::remote_methods {

class TThreadExecutaScriptAsinc;
class TScriptsSessao;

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
                                                   TCriticalSection* prMutex = nullptr,
                                                   const ValoresVinculados& prValores = {}) {
    return globais_.commandText().ExecuteCommandText(prSql, prExecute, prLock, prConnection, prMutex,
                                                     prValores);
  }
  std::unique_ptr<TSQLConnectionZYN> CreateNewConnectionQuery() {
    return globais_.commandText().CreateNewConnectionQuery();
  }
  std::unique_ptr<TSQLQueryZYN> ExecuteNewConnectionCommandText(TSQLConnectionZYN* prSQLConnection,
                                                                std::string_view prSQL, bool prExecute,
                                                                const ValoresVinculados& prValores = {}) {
    return globais_.commandText().ExecuteNewConnectionCommandText(prSQLConnection, prSQL, prExecute,
                                                                  prValores);
  }
  void CreateConnectionQuery() { globais_.commandText().CreateConnectionQuery(); }

  // --- published: external files (arquivos_externos.cpp) ---
  // Writes the lines (Windows-1252, CR LF) to <database folder>/DadosBanco/
  // <module>_<pid>_<import>.tmp while the database lies on this machine;
  // false when it does not or the write failed (logged).
  bool GerarExternalFile(int32_t prIDImportacao, rpc::JsonArray prArquivo);
  void ApagarExternalFile(int32_t prIDImportacao);

  // The connection of the session this thread serves; none when the thread
  // serves no bound session. `prOrigem` only names the caller.
  TSQLConnectionZYN* getConexaoSessaoDataSnap(std::string_view prOrigem);

  // --- server-side: a key list's next key (the caller holds the global
  // key-allocation section; chaves_listas.h) ---
  int32_t GetChave_StringListChave(TStringListChave& prStringListChave, std::string_view prNomeTabela,
                                   std::string_view prNomeCampo, std::string_view prCondicoes,
                                   std::string_view prChaveSL, int32_t prChave, int32_t prEmp);

  TServidorMetodosGlobais& globais() { return globais_; }
  TZYN_Util& util() { return globais_.FZYN_Util(); }

 private:
  TServidorMetodosGlobais& globais_;
};

class TZYNMetodos : public TMetodosPadrao {
 public:
  explicit TZYNMetodos(TServidorMetodosGlobais& globais);
  // A session that leaves with its script transaction open never commits it.
  ~TZYNMetodos() override;

  std::string getAbrvModulo() override;  // "Rotina não implementada"
  std::string_view className() const override { return "TZYNMetodos"; }

  // --- published ---
  int32_t GetCodigoAlteracoesGlobais() { return globais().contadores().GetCodigoAlteracoesGlobais(); }
  int32_t UpdateCodigoAlteracoesGlobais() { return globais().contadores().UpdateCodigoAlteracoesGlobais(); }
  void AtualizaPesquisaTela() { globais().carga().wpThreadMenuUpdate().store(true); }
  // Empties TEXPORTACAO_SPED under the participant and product import
  // locks, dropping the primary key around the delete and adding it again.
  void RefazTabelaTExportacao_Sped();
  // Empties and reloads the import staging tables through the restart the
  // start-up connected (reinicio_tabelas.h); `prManual` asks for a full load.
  void ReiniciarTabelasTemporarias(bool prManual);

  // --- published: the update manager, the restart notice, the migration
  // mark, the idle close and TUPDATE (atualizacao_gerenciador.cpp) ---
  bool getUpdateZYN_Atualizar_ComOpcoes(const std::string& prOpcoes);
  bool getUpdateZYN_Atualizar();
  bool getGerenciadorZYNRodando();
  void notificarReinicio();
  bool controlaMutexMigracaoServidor(bool prCriaMutex);
  bool getEstaEmMigracaoAgora();
  LocalDateTime getTempoDesdeUltimaConexao(bool prForceClose);
  std::string GetTUPDATEbdSituacao();
  LocalDateTime GetTUPDATEbdSituacaoDesde();

  // --- published: key services (servicos_chaves.cpp). Each answers the LAST
  // key of the block it reserved unless its comment says otherwise. ---
  // On the key generator.
  int32_t GetChave_EXPORTACAO_ITEMSTELA_CONFIG(int32_t prCodEmp, const std::string& prTela);
  int32_t GetChave_PARCELAIMPOSTOPGTO(int32_t prCodEmp, int32_t prChave, int32_t prCodPar,
                                      int32_t prCodParPgto, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TCONFGIAST(int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TPLANOSIMPORTACAO(int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TCONFDECLANRJ(int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TPLACONFADRCST(int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TPLAIMPE115(int32_t prCodPlaE115, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TPLANOCAT42SP(int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TPLANOCCAUTOMATICO(int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetChave_VEF_BASE_TPLANOCONFSN(int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetCodigoSelecaoContas(int32_t prTotalContas);
  int32_t getChaveBlocoNotas();
  // The generic form: columns and values separated by ";". Names must exist
  // in the catalogue and values be integers or quoted literals.
  int32_t GetChaveNoServidor(const std::string& prTabela, const std::string& prCamposPKTirandoChave,
                             const std::string& prValoresCamposPKTirandoChave,
                             const std::string& prCampoChave, int32_t prQuantidadeChaves);
  // On the key lists.
  int32_t GetChaveContratoImobiliario(int32_t prChave, int32_t prCodEmp, int32_t prQtdChave);
  int32_t GetChaveProcesso(int32_t prCodProcesso, int32_t prCodEmp);
  int32_t GetChaveVincProcessoConci(int32_t prCodEmp, int32_t prCodProc, int32_t prChaveVinc,
                                    int32_t prQtdChaves);
  int32_t GetCodigoTerceiroEmp(int32_t prEmpresa, int32_t prCodigo);
  int32_t GetCodigoEmpresasSCP(int32_t prEmpresa, int32_t prCodigo);
  int32_t GetCodigo_CadCertificado(int32_t prCodigo, int32_t prQtdChave);
  int32_t GetCodigo_UnidadeMedida(int32_t prCodigo, int32_t prQtdChave);
  // Counters seeded by one statement.
  int32_t GetCodigoPlanoTroca(int32_t prTotalRegistro);
  int32_t GetCodigoPlanoTrocaCFOP(int32_t prTotalRegistro);
  int32_t GetCodigoPlanoTrocaContabil(int32_t prTotalRegistro);
  int32_t GetCodigoPlanoTrocaContabilizacao(int32_t prTotalRegistro);
  int32_t GetCodigoTerceiro(int32_t prTotalRegistro);
  int32_t GetChave_ReqLivros(int32_t prEmpresa);
  int32_t GetOrdem_ReqLivrosItens(int32_t prEmpresa, int32_t prChave);
  int32_t GetCodigoComplementoHistVinculo(int32_t prCodigo);
  int32_t getChaveGeradorRelatorio();
  // On the shared key makers.
  int32_t GetChave_Darf(int32_t prEmpresa);
  int32_t GetChavePgto_Darf(int32_t prEmpresa, int32_t prTotalRegistros);
  int32_t GetCodigoPagamento_DARF(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prOrdem,
                                  int32_t prReferencia, int32_t prQuota);
  int32_t GetOrdem_DARF(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prReferencia,
                        int32_t prQuota);
  int32_t GetCodigoBem(int32_t prEmpresa, int32_t prTotalRegistro);
  int32_t GetConta(int32_t prPlano);
  // Others.
  int32_t GetCodigoFatConv(int32_t prCodEmp, int32_t prCodProd, int32_t prTotaRegistro);
  // Answers the FIRST code of the block.
  int32_t GetChaveProdutoCadastro(int32_t prQuantidadeAReservar);
  int32_t GetCodigoSocio(int32_t ACODEMP, int32_t ATotalRegistro);

  // --- published: cascading delete and company removal (exclusao_cascata.cpp) ---
  // [table, filter]: the tables still blocking the delete, [] once deleted
  // and committed.
  rpc::JsonArray Executa_Delete(rpc::JsonArray prParametrosX);
  // --- published: external files (arquivos_externos.cpp) ---
  std::string CreateExternalFile(const std::string& prTerminal);
  void DeleteFileBridgeZYN(const std::string& AFileName);
  void enviaArquivoBancoZYN(const std::string& prArquivo);
  // --- published: import and table-load scripts (scripts_importacao.cpp) ---
  void executaScriptInsertInto(const std::string& prTabela, const std::string& prTabelaB64,
                               const std::string& camposMatching);
  void ExecutaScriptImportacaoHugefile(rpc::JsonObject prLista);
  std::string Executa_Script_ImportacaoConcorrentes(rpc::JsonArray prInserts);
  void UpdateTemporaryTable(const std::string& prSql);
  void SetDropTablesImport(const std::string& Values);
  std::string ExecutaAtualizacaoTabelasPeloPush(const std::string& prConteudoTabela);
  // --- published: generic lookups (pesquisas_genericas.cpp) ---
  rpc::JsonArray GetDadosCadastrais(const std::string& prTabela, const std::string& prCondicao,
                                    rpc::JsonArray prCampos);
  rpc::JsonArray GetDAOSearch(const std::string& prCommandText);
  bool getEmpresaPossuiMovimento(int32_t prCodEmp);
  rpc::JsonArray GetListaFatConv();

  // --- server-side ---
  // The FIRST product code of a block (the caller holds nothing; the
  // section is entered here).
  int32_t GetNewChaveProduto(int32_t prQuantidadeAReservar);

  // --- published: scripts, background SQL, operation locks and session
  // counts (scripts.cpp, bloqueios_operacao.cpp, contagens_sessao.cpp) ---
  std::string Executa_Script(const rpc::JsonArray& prInserts, int32_t prExecuteBlock, bool prNovaTrans,
                             const std::string& prCallStack);
  std::string Executa_Script_Asyncrono(const rpc::JsonArray& prInserts);
  void Executa_Script_AsynchronoList(const rpc::JsonArray& Values, const std::string& ID);
  void ExecutaScriptTrans_StartTransaction();
  std::string ExecutaScriptTrans(const rpc::JsonArray& prInserts, const std::string& prCallStack);
  void ExecutaScriptTrans_Commit();
  void ExecutaScriptTrans_Rollback();
  rpc::JsonArray Executa_Confirmando(const rpc::JsonArray& prSQLs);
  std::string Executa_Script_TextBlobField(const std::string& prSQL, const std::string& prParamName,
                                           const rpc::JsonArray& prBlobFieldValue);
  std::string AddBloqueioInicioApuracao(int32_t prEmpresa, int32_t prSistema, const std::string& prNomeUser,
                                        int32_t prProcessID);
  void RemoveBloqueioInicioApuracao(int32_t prEmpresa, int32_t prSistema, int32_t prProcessID);
  bool AddBloqueioInicioContabilizacao(int32_t prEmpresa, int32_t prSistema, int32_t prProcessID);
  void RemoveBloqueioInicioContabilizacao(int32_t prEmpresa, int32_t prSistema, int32_t prProcessID);
  bool VerifyBloqueioInicioContabilizacao(int32_t prEmpresa, int32_t prSistema, int32_t prProcessID);
  void AddBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prDataFim,
                                       int32_t prCodUsu, int32_t prParticipante);
  void RemoveBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prDataFim,
                                          int32_t prParticipante);
  int32_t VerifyBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prDataIni,
                                             int32_t prParticipante);
  int32_t GetTotalNivrasConectados();
  int32_t GetTotalNivraEXEConectados();
  int32_t GetTotalNivrasConectadosEFecha();
  int32_t GetTotalUsersConectados();
  int32_t getQuantidadeConexoesAtivasBancoServidor();
  void setUsuarioLoginNivra(const std::string& prUsuario, bool prUsuarioZYN);
  int32_t GetID_Terminal();
  int32_t GetSessaoLancHugeFile();

  // --- server-side: the script runner (scripts.cpp) ---
  // Modes 0 to 5 and the others; `worker` is the asynchronous worker that
  // runs a queued script in mode 3, none otherwise.
  std::string internalExecuta_Script(const rpc::JsonArray& prInserts, int32_t prExecuteBlock,
                                     bool prNovaTrans, const std::string& prCallStack,
                                     TThreadExecutaScriptAsinc* worker);

  // The session's script transaction (ExecutaScriptTrans_*), across calls.
  TransacaoScriptSessao& transacaoScript() { return FTransacaoScript; }

 private:
  TransacaoScriptSessao FTransacaoScript;
  // The session's script state: its asynchronous worker and the watch on
  // the connection of its script transaction (scripts.h).
  TScriptsSessao& scripts();
  std::unique_ptr<TScriptsSessao> FScripts;
};

class TContabilidadeMetodos : public TMetodosPadrao {
 public:
  explicit TContabilidadeMetodos(TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}
  std::string_view className() const override { return "TContabilidadeMetodos"; }

  // --- published: key services (servicos_chaves.cpp) ---
  int32_t GetChaveAcoesTroca(int32_t prPlanoTroca, int32_t prTotalRegistro);
  int32_t GetChaveBloqAuto(int32_t prTotal_Lancamentos);
  int32_t GetChaveBloqueioContas(int32_t prCodEmpresa, int32_t prCodPlano, int32_t prQtdChave);
  int32_t GetChaveDemonstrativoAutomatico(int32_t prTotal_Chaves);
  int32_t GetChaveExportaMorvex(int32_t prTotal_Chaves);
  int32_t GetChaveGrupoEconomicoContabil(int32_t prEmpresa, int32_t prTotal_Registros);
  // Keys live or deleted are never reused; the first block of a company is
  // probed with test inserts.
  int32_t GetChaveLancamentoContabil(int32_t prEmpresa, int32_t prTotal_Lancamentos,
                                     const std::string& prCallStack);
  int32_t GetChavePreparacao(int32_t prCodEmp, int32_t prChave_Codigo, int32_t prQtdChave);
  int32_t GetChaveVincTransacao(int32_t prTotalRegistro);
  int32_t GetChave_VKRD_EMP_TAPURACAOCMV(int32_t prEmpresa);
  int32_t GetChave_VKRD_EMP_TLAN_AUTO(int32_t prCodEmp, int32_t prChave, int32_t prQtdChave);
  int32_t GetChave_VKRD_EMP_TLAN_SPED_K310(int32_t prEmpresa, int32_t prGrupoEco, int32_t prChaveK300,
                                           int32_t prChaveK310);
  int32_t GetChave_VKRD_EMP_TRECONTABILIZACAO(int32_t prEmpresa, int32_t prQtdChave);
  int32_t GetChave_VKRD_EMP_TVARCAMBIAL(int32_t prEmpresa);
  int32_t GetTransacaoContabil(int32_t prEmpresa, int32_t prTotal_Transacoes);
  void DeleteTransacao(int32_t prEmpresa);
  int32_t GetChaveAgrupaLancamento();
  int32_t GetSessaoRestauraLancamento();
};

#define ZYN_METODOS_CLASS(Name, Base)                                  \
  class Name : public Base {                                           \
   public:                                                             \
    explicit Name(TServidorMetodosGlobais& globais) : Base(globais) {} \
    std::string_view className() const override { return #Name; }      \
  }

ZYN_METODOS_CLASS(TLalurMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TDastrelMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TQueltMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TImportacaoParticipanteMetodos, TMetodosPadrao);
ZYN_METODOS_CLASS(TImportacaoProdutosMetodos, TMetodosPadrao);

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

// The support-ticket relay (atendimento_web.cpp): each request is written to
// a relay file that a worker outside the server answers in place.
class TAtendimentoWebMetodos : public TMetodosPadrao {
 public:
  explicit TAtendimentoWebMetodos(TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}
  std::string_view className() const override { return "TAtendimentoWebMetodos"; }

  // --- published ---
  rpc::JsonObject GetEmpresasAtendimentoWEB();
  rpc::JsonObject GetAtendimentosClienteWEB(
      const std::string& prCodEmp, int32_t prAtendimentoIdInicial, int32_t prAtendimentoIdFinal,
      const std::string& prAssunto, const std::string& prDepartamento, const std::string& prStatus,
      LocalDateTime prDataPrevisaoInicial, LocalDateTime prDataPrevisaoFinal,
      LocalDateTime prDataAbertoInicial, LocalDateTime prDataAbertoFinal, LocalDateTime prDataRetornoInicial,
      LocalDateTime prDataRetornoFinal, LocalDateTime prUltimaInteracaoInicial,
      LocalDateTime prUltimaInteracaoFinal, bool prAberturaTela);
  void AdicionarAnexoTramites(int32_t prCodEmpresa, int32_t prAtendimentoId, int32_t prCodigoTramite,
                              rpc::JsonArray prArquivos);
  rpc::JsonObject RetornaTramitesAtendimento(int32_t prEmpresa, int32_t prIdAtendimento);
  rpc::JsonObject AdicionarInteracaoAtendimentoWeb(int32_t prCodEmpresa, int32_t prAtendimentoId,
                                                   LocalDateTime prDataPrevisao, int32_t prStatus,
                                                   const std::string& prLogin, bool prClientePodeFinalizar,
                                                   const std::string& prInteracao, const std::string& pruuid);

  // --- server-side ---
  // Writes the request, waits for the worker's answer (bounded by [SERVER]
  // ATENDIMENTO_ESPERA_SEGUNDOS) and answers its text; the relay file is
  // gone afterwards, also on failure.
  std::string adicionaMetodo(const std::string& prMetodo, const std::string& prJSONAGravar);
};

// A new class with the base's published operations (getPIDServidorZYN, the
// customisation code, the import's external file), its instances made on
// the globals. The libraries that own a class register it through this.
template <class C>
rpc::ClassDefinition<C> registrar(rpc::ClassRegistry& registry, TServidorMetodosGlobais& globais,
                                  const std::string& nome) {
  auto definicao = registry.add<C>(nome, [&globais] { return std::make_unique<C>(globais); });
  definicao.method("getPIDServidorZYN", &TMetodosPadrao::getPIDServidorZYN, {})
      .nonBlocking()
      .method("GetCodigoPersonalizacao", &TMetodosPadrao::GetCodigoPersonalizacao, {})
      .method("GetCodigoPersonalizacaoInt", &TMetodosPadrao::GetCodigoPersonalizacaoInt, {})
      .method("GerarExternalFile", &TMetodosPadrao::GerarExternalFile, {"prIDImportacao", "prArquivo"})
      .method("ApagarExternalFile", &TMetodosPadrao::ApagarExternalFile, {"prIDImportacao"});
  return definicao;
}

// Registers the twelve classes with their published operations; runs
// before rpc::registerServerClasses, so these take the names' places. The
// globals must outlive the registry's server.
void registerMetodosPadrao(rpc::ClassRegistry& registry, TServidorMetodosGlobais& globais);
// Once the libraries have published their methods on these classes
// (ClassRegistry::extend): the derived classes take their bases' methods
// again, so TImportacaoEF answers every TEFMetodos service on the same
// counters. Methods already taken keep their places.
void herdaMetodosDasBases(rpc::ClassRegistry& registry);

// A business library's register function: publishes its classes, or its
// methods on the standard classes, over the globals.
using RegistroBiblioteca = std::function<void(rpc::ClassRegistry&, TServidorMetodosGlobais&)>;
// The method classes as the start-up publishes them: the standard classes,
// each library in order, then the derived classes take their bases'
// methods again. The framework's own classes come after, from the caller.
void registerMetodosComBibliotecas(rpc::ClassRegistry& registry, TServidorMetodosGlobais& globais,
                                   const std::vector<RegistroBiblioteca>& bibliotecas);
// The methods of the file, relay, load and lookup units.
void registrarArquivosECargas(rpc::ClassDefinition<TZYNMetodos>& zyn,
                              rpc::ClassDefinition<TAtendimentoWebMetodos>& atendimento);
// The script, lock and session-count methods of TZYNMetodos (scripts.cpp).
void registrarScripts(rpc::ClassDefinition<TZYNMetodos>& zyn);
// The update-manager and restart methods (atualizacao_gerenciador.cpp).
void registrarAtualizacaoGerenciador(rpc::ClassDefinition<TZYNMetodos>& zyn);
// The key services of both classes (servicos_chaves.cpp).
void registrarServicosChaves(rpc::ClassDefinition<TZYNMetodos>& zyn,
                             rpc::ClassDefinition<TContabilidadeMetodos>& contabilidade);
// The push service's questions and the list of files the server could send
// (push_e_arquivos.cpp).
void registrarPushEArquivos(rpc::ClassDefinition<TZYNMetodos>& zyn);

}  // namespace zyn::remote_methods
