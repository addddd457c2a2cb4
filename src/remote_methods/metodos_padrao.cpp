/*
 * Implements the operations that every method class shares, the session-bound parts of
 * TZYNMetodos, and the publishing of all method classes. Shared state reaches these classes only
 * through TServidorMetodosGlobais: its quick selects, import locks, table restart and command-text
 * kit. Registration runs in a fixed order. First come the standard classes with their methods,
 * then each business library's register function, then herdaMetodosDasBases, so that TImportacaoEF
 * picks up whatever the libraries added to TEFMetodos. A session's TZYNMetodos ends its script
 * transaction in its destructor, and abandons it when the connection is already gone.
 */
#include "remote_methods/metodos_padrao.h"

#include <mutex>

#include "database/sql_query.h"
#include "platform/current_process.h"
#include "remote_methods/exportacao_sped.h"
#include "remote_methods/informacoes_processos.h"
#include "remote_methods/reinicio_tabelas.h"
#include "remote_methods/scripts.h"
#include "remote_methods/session_database.h"

namespace zyn::remote_methods {

// --- TMetodosPadrao ---

std::string TMetodosPadrao::getAbrvModulo() { throw EAbstractError("Abstract Error"); }

int32_t TMetodosPadrao::getPIDServidorZYN() { return static_cast<int32_t>(platform::currentProcessId()); }

int32_t TMetodosPadrao::GetCodigoPersonalizacaoInt() {
  // The query runs through the shared quick selects. An empty table and a NULL BDCODIGO both
  // answer 0, while a failed open raises.
  return globais_.selectsRapidos().execPreparado<int32_t>(
      "select first 1 BDCODIGO from TPERSONALIZACAO", [](TSQLQueryZYN& query) {
        // A failed read is the call's error, not an office without a code.
        query.openOrRaise();
        if (query.IsEmpty()) return int32_t{0};
        return static_cast<int32_t>(query.FieldByName("BDCODIGO").asInt64().value_or(0));
      });
}

// An office without a code reads as "0" here.
std::string TMetodosPadrao::GetCodigoPersonalizacao() { return std::to_string(GetCodigoPersonalizacaoInt()); }

TSQLConnectionZYN* TMetodosPadrao::getConexaoSessaoDataSnap(std::string_view /*prOrigem*/) {
  return conexaoSessaoAtual();
}

// --- TZYNMetodos ---

TZYNMetodos::TZYNMetodos(TServidorMetodosGlobais& globais) : TMetodosPadrao(globais) {}

TZYNMetodos::~TZYNMetodos() {
  // The session's modules may have gone first and taken its connection
  // with them (closing it rolled the transaction back): then nothing is
  // left to end here.
  TSQLConnectionZYN* conexao = FTransacaoScript.FConn();
  // FScripts is null when the session never built its script state; then only a null connection
  // leads to abandoning.
  if (FTransacaoScript.aberta() && (conexao == nullptr || (FScripts && FScripts->conexaoPerdida(conexao))))
    FTransacaoScript.abandona();
  // Otherwise the scope rolls the transaction back; the session is gone,
  // so an error then is nobody's to hear.
  FTransacaoScript.encerra();
}

std::string TZYNMetodos::getAbrvModulo() { throw Exception("Rotina não implementada"); }

std::string TFinanceiroMetodos::getAbrvModulo() { throw Exception("Rotina não implementada"); }

void TZYNMetodos::RefazTabelaTExportacao_Sped() {
  TServidorMetodosGlobais& g = globais();
  // Both locks are checked first because the scoped_lock below dereferences them.
  if (!g.travas().FParticipanteMutex() || !g.travas().FProdutosMutex())
    throw Exception("Os bloqueios de importação ainda não foram criados.");
  // std::scoped_lock takes the two together, avoiding deadlock with a caller that takes them in
  // the other order.
  std::scoped_lock locks(*g.travas().FParticipanteMutex(), *g.travas().FProdutosMutex());
  // Each statement has its own lock and transaction; a failing one is only
  // logged and the next still runs.
  for (std::string_view sql : kRefazExportacaoSped) ExecuteCommandText(sql, true, true);
}

void TZYNMetodos::ReiniciarTabelasTemporarias(bool prManual) {
  // A null restart means the start-up connected none. The client then gets the exception rather
  // than a silent no-op.
  ReinicioTabelasTemporarias* reinicio = globais().carga().reinicio();
  if (reinicio == nullptr)
    throw Exception("O reinício das tabelas temporárias não está disponível neste servidor.");
  reinicio->ReiniciarTabelasTemporarias(prManual, {});
}

// --- registration ---

namespace {

template <class C>
std::function<std::unique_ptr<C>()> fabrica(TServidorMetodosGlobais& globais) {
  // The lambda keeps a reference to the globals, so they must outlive every instance the registry
  // makes.
  return [&globais] { return std::make_unique<C>(globais); };
}

}  // namespace

void registerMetodosPadrao(rpc::ClassRegistry& registry, TServidorMetodosGlobais& globais) {
  // Each registrar call also publishes the base operations. The definitions kept in zyn,
  // atendimento and contabilidade go to the unit registrars below, which add their methods to the
  // same classes.
  auto zyn = registrar<TZYNMetodos>(registry, globais, "TZYNMetodos");
  zyn.method("AtualizaPesquisaTela", &TZYNMetodos::AtualizaPesquisaTela, {})
      .nonBlocking()
      .method("GetCodigoAlteracoesGlobais", &TZYNMetodos::GetCodigoAlteracoesGlobais, {})
      .nonBlocking()
      .method("UpdateCodigoAlteracoesGlobais", &TZYNMetodos::UpdateCodigoAlteracoesGlobais, {})
      .nonBlocking()
      .method("RefazTabelaTExportacao_Sped", &TZYNMetodos::RefazTabelaTExportacao_Sped, {})
      .method("ReiniciarTabelasTemporarias", &TZYNMetodos::ReiniciarTabelasTemporarias, {"prManual"});
  auto atendimento = registrar<TAtendimentoWebMetodos>(registry, globais, "TAtendimentoWebMetodos");
  registrarArquivosECargas(zyn, atendimento);
  registrar<TEFMetodos>(registry, globais, "TEFMetodos");
  registrar<TImportacaoParticipanteMetodos>(registry, globais, "TImportacaoParticipanteMetodos");
  registrar<TImportacaoProdutosMetodos>(registry, globais, "TImportacaoProdutosMetodos");
  // TImportacaoEF uses the bare factory because its operations come from inheriting TEFMetodos,
  // which is registered earlier in this function.
  registry.add<TImportacaoEF>("TImportacaoEF", fabrica<TImportacaoEF>(globais)).inherit("TEFMetodos");
  auto contabilidade = registrar<TContabilidadeMetodos>(registry, globais, "TContabilidadeMetodos");
  registrarServicosChaves(zyn, contabilidade);
  registrarScripts(zyn);
  registrarAtualizacaoGerenciador(zyn);
  registrarInformacoesServidor(zyn);
  registrarProcessosQuelt(zyn);
  registrarPushEArquivos(zyn);
  registrar<TLalurMetodos>(registry, globais, "TLalurMetodos");
  registrar<TDastrelMetodos>(registry, globais, "TDastrelMetodos");
  registrar<TControlesMetodos>(registry, globais, "TControlesMetodos");
  registrar<TFinanceiroMetodos>(registry, globais, "TFinanceiroMetodos");
  registrar<TQueltMetodos>(registry, globais, "TQueltMetodos");
}

void herdaMetodosDasBases(rpc::ClassRegistry& registry) {
  // This runs again after the libraries, so the methods they put on TEFMetodos reach TImportacaoEF
  // too.
  registry.extend<TImportacaoEF>("TImportacaoEF").inherit("TEFMetodos");
}

void registerMetodosComBibliotecas(rpc::ClassRegistry& registry, TServidorMetodosGlobais& globais,
                                   const std::vector<RegistroBiblioteca>& bibliotecas) {
  registerMetodosPadrao(registry, globais);
  // Libraries register in vector order, each after the standard classes it may extend.
  for (const auto& registro : bibliotecas) registro(registry, globais);
  // This is called last so that the inheritance sees every library's methods.
  herdaMetodosDasBases(registry);
}

}  // namespace zyn::remote_methods
