// The product import (TImportacaoProdutosMetodos): one step at a time on
// the product connection under FProdutosMutex. The step links the staged
// products to the participants of their layout, copies the session's rows
// into the validation table, lets the validating procedure work and hands
// the new products their codes. A failing statement goes to the command log
// and the step goes on; any other failure is written to the text log and
// reaches the client.

#include <mutex>

#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/text_log.h"
#include "tax_books/importacao.h"

namespace zyn::tax_books {

using remote_methods::TImportacaoProdutosMetodos;
using remote_methods::TransacaoCommandText;
using remote_methods::TZYNMetodos;

namespace {

constexpr std::string_view kRotuloFalha =
    "Metodo: TImportacaoProdutosMetodos.AtualizarDados - FParticipanteMutex ";

// The columns the validation takes, in the validation table's order.
constexpr std::string_view kColunasValidacao =
    "BDEDITCHAVE, BDCODPROD, BDCODTIPO, BDCODGEN, BDCODSER, BDCODCOMBANP, BDCODUNIMED, BDNCMPROD, "
    "BDCODTABINCID, BDGRUPO, BDORDEMMARCA, BDCODCSTIPISAI, BDCODCSTIPIENT, BDCODCSTICMS, BDCODCSTPISSAI, "
    "BDCODCSTPISENT, BDCODCSTCOFENT, BDCODCSTCOFSAI, BDORIGEMPROD, BDCODTERLAYOUT, BDCNPJTERLAYOUT, "
    "BDIETERLAYOUT, BDCODEMP, BDCODSAIDA, BDAPEPROD, BDDESCPROD, BDAPELIDOUNICO, BDDESCRICAOUNICA, "
    "BDCODIGOEAN, BDCODTER, BDCODENTRADA, BDAPEUNIMED, BDSITUACAO, BDCODMUNATVM, BDISPRODUNICO, BDALIQFCP";
// The same read from the staging table: a missing nickname or description
// is validated as the empty text.
constexpr std::string_view kColunasOrigem =
    "BDEDITCHAVE, BDCODPROD, BDCODTIPO, BDCODGEN, BDCODSER, BDCODCOMBANP, BDCODUNIMED, BDNCMPROD, "
    "BDCODTABINCID, BDGRUPO, BDORDEMMARCA, BDCODCSTIPISAI, BDCODCSTIPIENT, BDCODCSTICMS, BDCODCSTPISSAI, "
    "BDCODCSTPISENT, BDCODCSTCOFENT, BDCODCSTCOFSAI, BDORIGEMPROD, BDCODTERLAYOUT, BDCNPJTERLAYOUT, "
    "BDIETERLAYOUT, BDCODEMP, BDCODSAIDA, COALESCE(BDAPEPROD, ''), COALESCE(BDDESCPROD, ''), BDAPELIDOUNICO, "
    "BDDESCRICAOUNICA, BDCODIGOEAN, BDCODTER, BDCODENTRADA, BDAPEUNIMED, BDSITUACAO, BDCODMUNATVM, "
    "BDISPRODUNICO, BDALIQFCP";

// The argument of a step, read and checked before any statement.
struct DadosPasso {
  int32_t sessao = 0;
  bool lancamentoManual = false, gerarInconsistencias = false, sempreAtualizar = false,
       importarCadastros = false;
  int32_t idTerminal = 0;
  // DADOS_AUXILIARES, by position: reference, company, whether the product
  // situation stays (its negation is passed) and whether the CST changes.
  int32_t referencia = 0, codEmp = 0;
  bool alterarSituacao = true, alterarCST = true;
};

DadosPasso leDados(const JsonValue& dados) {
  if (!dados.isObject()) argumentoInvalido("Esperado um objeto JSON.");
  DadosPasso p;
  p.sessao = jsonRequiredInt(dados, "Sessao", argumentoSemChave);
  p.lancamentoManual = jsonRequiredBool(dados, "Lançamento manual", argumentoSemChave);
  p.gerarInconsistencias = jsonRequiredBool(dados, "Gerar inconsistencias", argumentoSemChave);
  p.sempreAtualizar = jsonRequiredBool(dados, "Sempre atualizar dados", argumentoSemChave);
  p.importarCadastros = jsonRequiredBool(dados, "IMPORTAR_CADASTROS", argumentoSemChave);
  p.idTerminal = jsonRequiredInt(dados, "ID_TERMINAL", argumentoSemChave);
  const JsonValue* auxiliares = dados.find("DADOS_AUXILIARES");
  if (auxiliares == nullptr || !auxiliares->isObject()) return p;
  const auto& membros = auxiliares->members();
  if (membros.size() < 4)
    argumentoInvalido("\"DADOS_AUXILIARES\" deve trazer quatro membros e traz " +
                      std::to_string(membros.size()) + ".");
  p.referencia = inteiroAuxiliar(membros[0].value);
  p.codEmp = inteiroAuxiliar(membros[1].value);
  p.alterarSituacao = !booleanoAuxiliar(membros[2].value);
  p.alterarCST = booleanoAuxiliar(membros[3].value);
  return p;
}

// One step's statements on the product connection.
class PassoProdutos {
 public:
  explicit PassoProdutos(TImportacaoProdutosMetodos& m)
      : m_(m), kind_(conexaoImportacao(m.globais(), TipoImportacao::Produtos)) {}

  // ExecSql with its lock: a statement in a transaction of its own.
  void ExecSql(const std::string& sql) {
    m_.ExecuteCommandText(sql, true, true, kind_.conexao.get(), kind_.trava);
  }

  void VinculaParticipante(int32_t prSessao, int32_t prCodEmp, int32_t prRef) {
    int64_t vinculo = 0;
    {
      TrabalhoImportacao trabalho(m_, TipoImportacao::Produtos,
                                  "Produto - VinculaParticipante - FROM SP_GET_ACOES_INCONSISTENCIA");
      // A failed read is in the command log; the link then goes by CNPJ alone.
      auto query = trabalho.executa("SELECT sp.bdVINCULOPART FROM SP_GET_ACOES_INCONSISTENCIA(" +
                                        std::to_string(prCodEmp) + ", " + std::to_string(prRef) + ") SP ",
                                    false);
      if (query && query->Active() && !query->IsEmpty())
        vinculo = query->FieldByName("bdVINCULOPART").asInt64().value_or(0);
    }
    const std::string participante =
        "(SELECT FIRST 1 T.BDEDITCHAVE FROM TMP_TTERCEIRO T WHERE T.BDCGCTER = P.BDCNPJTERLAYOUT %IE%"
        "ORDER BY T.bdCODTER, T.bdCGCTER, T.bdIETER)";
    std::string mesmaIE = participante;
    mesmaIE.replace(
        mesmaIE.find("%IE%"), 4,
        "AND ((" + std::to_string(vinculo) +
            " <> 1) OR (t.bdIETER IS NULL) OR (t.bdIETER = '') OR (t.bdIETER = p.bdIETERLAYOUT)) ");
    std::string qualquerIE = participante;
    qualquerIE.replace(qualquerIE.find("%IE%"), 4, "");
    ExecSql("UPDATE TMP_TCADPRO_TEMP P SET P.BDCODTERLAYOUT = COALESCE(" + mesmaIE + ", " + qualquerIE +
            ") WHERE P.BDSESSAO = " + std::to_string(prSessao) + " AND P.BDCNPJTERLAYOUT IS NOT NULL");
  }

  void InserirRegistrosAValidarFromTempTable(int32_t prSessao) {
    ExecSql("delete from TMP_TCADPRO_A_VALIDAR");
    ExecSql("INSERT INTO TMP_TCADPRO_A_VALIDAR (" + std::string(kColunasValidacao) + ") SELECT " +
            std::string(kColunasOrigem) +
            " FROM TMP_TCADPRO_TEMP WHERE BDSESSAO = " + std::to_string(prSessao));
  }

  // The always-update flag is not passed on; the debug switch is.
  void AtualizarRegistrosNaBase(const DadosPasso& p, int32_t sessao, bool prIsSegreg) {
    TrabalhoImportacao trabalho(m_, TipoImportacao::Produtos,
                                "IniciaTransacaoCommandText - AtualizarRegistrosNaBase (produtos)");
    ExecSql("execute procedure SP_ATUALIZAR_TMP_TCADPRO(" + std::to_string(sessao) + ", " +
            sqlBool(p.lancamentoManual) + ", " + sqlBool(p.gerarInconsistencias) + ", " +
            std::to_string(p.referencia) + ", " + std::to_string(p.codEmp) + ", " +
            std::to_string(p.idTerminal) + ", " + sqlBool(p.alterarSituacao) + ", " + sqlBool(p.alterarCST) +
            ", " + sqlBool(prIsSegreg) + ", " + depuracaoImportacao(m_.globais()) + ")");
  }

  // The block is reserved also for no new product; the procedure receives
  // the FIRST code of the block, which is what the product-code service
  // answers.
  void AtualizaCodigosNovosProdutosBase(int32_t prSessao, int32_t prCodEmp) {
    TransacaoCommandText transacao(m_.globais().commandText(), kind_.conexao.get(), kind_.trava);
    int32_t quantidade = 0;
    if (auto query = m_.ExecuteCommandText(
            "select bdCODSAIDA, BDCODENTRADA from TMP_TCADPRO where (BDSESSAO = " + std::to_string(prSessao) +
                ") and (BDEDITCHAVE = 0) AND (BDCODEMP = " + std::to_string(prCodEmp) +
                ") order by BDCODSAIDA, BDCODENTRADA",
            false, false, kind_.conexao.get(), kind_.trava);
        query && query->Active())
      for (; !query->Eof(); query->Next()) ++quantidade;
    TZYNMetodos zyn(m_.globais());
    const int32_t codigo = zyn.GetChaveProdutoCadastro(quantidade);
    m_.ExecuteCommandText("EXECUTE PROCEDURE SP_GERACODIGOS_CADPROD(" + std::to_string(prSessao) + "," +
                              std::to_string(codigo) + ")",
                          true, false, kind_.conexao.get(), kind_.trava);
  }

 private:
  TImportacaoProdutosMetodos& m_;
  ConexaoImportacao kind_;
};

void passo(TImportacaoProdutosMetodos& m, const rpc::JsonObject& prDados, bool prIsSegreg) {
  const DadosPasso p = leDados(prDados.value);
  // Manual entry works on the register's copy.
  const int32_t sessao = p.lancamentoManual ? 0 : p.sessao;
  PassoProdutos passo(m);
  passo.VinculaParticipante(sessao, p.codEmp, p.referencia);
  passo.InserirRegistrosAValidarFromTempTable(sessao);
  passo.AtualizarRegistrosNaBase(p, sessao, prIsSegreg);
  if (p.importarCadastros) passo.AtualizaCodigosNovosProdutosBase(sessao, p.codEmp);
}

// A refused or aborted step is no success: it is logged and reaches the
// client with its class and message, the lock released.
rpc::JsonObject AtualizarDados(TImportacaoProdutosMetodos& m, const rpc::JsonObject& prDados,
                               bool prIsSegreg) {
  TServidorMetodosGlobais& g = m.globais();
  std::lock_guard trava(travaCriada(g.travas().FProdutosMutex()));
  try {
    passo(m, prDados, prIsSegreg);
  } catch (const std::exception& e) {
    if (TGravaLogArquivoTXT* log = g.deps().textLog) {
      try {
        log->setLog(std::string(kRotuloFalha) + getClassAndMessage(e), true, true, true);
      } catch (...) {
      }
    }
    throw;
  }
  return {JsonValue::object()};
}

std::string DeleteProdutoInativo_TCADPRO_TMP(TImportacaoProdutosMetodos& m, int32_t prEmpresa,
                                             int32_t prCodigoProd) {
  remote_methods::EscopoLogMutex log(m.globais().commandText(), "DeleteProdutoInativo_TCADPRO_TMP");
  PassoProdutos(m).ExecSql("DELETE FROM TMP_TCADPRO WHERE BDCODEMP = " + std::to_string(prEmpresa) +
                           " AND BDCODPROD = " + std::to_string(prCodigoProd));
  return {};
}

}  // namespace

void registraImportacaoProdutos(rpc::ClassRegistry& registry) {
  registry.extend<TImportacaoProdutosMetodos>("TImportacaoProdutosMetodos")
      .method("AtualizarDados", &AtualizarDados, {"prDados", "prIsSegreg"})
      .method("DeleteProdutoInativo_TCADPRO_TMP", &DeleteProdutoInativo_TCADPRO_TMP,
              {"prEmpresa", "prCodigoProd"});
}

}  // namespace zyn::tax_books
