// The finance key and order services are rows of the key generator, whose
// lock serialises every allocation of the process, so concurrent clients of
// one office never receive overlapping blocks. The list services reserve a
// key or an order for each request of a batch; a request that does not
// split into integers fails the call, and the keys of the requests before
// it stay reserved (keys are never given back).

#include "accounting_finance/finance/chaves_financeiro.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "accounting_finance/accounting/linhas_chaves.h"
#include "common/text/text.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

// clang-format off
constexpr LinhaChave kFinanceiro[] = {
    {"GetChaveContaBancaria", "prChaveBan",
     "VFIN_ESC_TCONTASBAN", "", "BDCHAVECTABAN", "", "prChaveBan"},
    {"GetChaveContasPagar", "prCodEsc prChaveCtaPag prQtdChaves",
     "VFIN_ESC_TCONTASAPAGAR", "BDCODESC=prCodEsc", "BDCHAVECTAPAG", "prQtdChaves", "prChaveCtaPag"},
    {"GetChaveContrato", "prCodCli prCodEsc prCodContr",
     "VFIN_ESC_TCONTRATO", "BDCODCLI=prCodCli BDCODESC=prCodEsc", "BDCODCONTR", "", "prCodContr"},
    {"GetChaveFatura", "prCodCli prCodEsc prChaveFatura prTotalRegistros",
     "VFIN_ESC_TFATURA", "BDCODCLI=prCodCli BDCODESC=prCodEsc", "BDCHAVEFATURA", "prTotalRegistros",
     "prChaveFatura"},
    {"getChaveFornecedor", "prCodFor",
     "VFIN_BASE_TFORNECEDOR", "", "BDCODFOR", "", "prCodFor"},
    // The office first, then the client.
    {"GetChaveHomologacaoAcordo", "prCodEsc prCodCli",
     "VFIN_ESC_TACORDO", "BDCODESC=prCodEsc BDCODCLI=prCodCli", "BDCHAVEACOR"},
    {"GetChaveItemPlanoConciliado", "prCodPlaConc prCodItemConc",
     "VFIN_BASE_TITENSPLANOCONCI", "BDCODPLACONC=prCodPlaConc", "BDCODITEMCONC", "", "prCodItemConc"},
    {"GetChaveItemPlanoSitFin", "prCodPlaSitFin prCodItemSitFin",
     "VFIN_BASE_TPLANOSITFIN_ITENS", "BDCODPLASITFIN=prCodPlaSitFin", "BDCODITEMSITFIN", "",
     "prCodItemSitFin"},
    {"GetChaveLancamentoServicoFixo", "prCODCLI prCODESC prCHAVESERFIX prTotalRegistros",
     "VFIN_ESC_TCABSERVICOFIXO", "BDCODCLI=prCODCLI BDCODESC=prCODESC", "BDCHAVESERFIX", "prTotalRegistros",
     "prCHAVESERFIX"},
    {"GetChaveServicoFixoRef", "prCodCli prCodEsc prChaveSerFix prOrdemSerFix prChaveRef prTotalRegistros",
     "VFIN_ESC_TSERVICOFIXO_REF",
     "BDCODCLI=prCodCli BDCODESC=prCodEsc BDCHAVESERFIX=prChaveSerFix BDORDEMSERFIX=prOrdemSerFix",
     "BDCHAVEREF", "prTotalRegistros", "prChaveRef"},
    {"GetChaveLancFinanceiro", "prTotalRegistro",
     "VFIN_ESC_TLANCBANCARIO", "", "BDCHAVELAN", "prTotalRegistro"},
    {"GetChavePermuta", "prCodEsc",
     "VFIN_ESC_TPERMUTA", "BDCODESC=prCodEsc", "BDCHAVEPERMUT"},
    {"GetChaveProcessoServicoFixoGerado", "prTotalRegistro",
     "VFIN_ESC_TSERVICOFIXOGER", "", "BDCHAVEGER", "prTotalRegistro"},
    {"GetChaveReajusteValor", "",
     "VFIN_ESC_TCABREAJ", "", "BDCHAVEREAJ"},
    {"GetChaveRecAntecipado", "prCodCli prCodEsc prChaveRecAnt prTotalRegistros",
     "VFIN_ESC_TRECANTECIPADO", "BDCODCLI=prCodCli BDCODESC=prCodEsc", "BDCHAVERECANT", "prTotalRegistros",
     "prChaveRecAnt"},
    {"GetCodGrupoEconomico", "prCodGrupoEcon prQtdChaves",
     "VFIN_BASE_TGRUPOECONOMICO", "", "BDCODGRUPOECON", "prQtdChaves", "prCodGrupoEcon"},
    {"GetCodigoBaixaRapida", "prCodEsc prTotalRegistro",
     "VFIN_ESC_TBAIXARAPIDA", "BDCODESC=prCodEsc", "BDCODBAIRAP", "prTotalRegistro"},
    {"GetIdParcelamentoFatura", "prQtdChaves",
     "VFIN_ESC_TPARCELAFATURA", "", "BDIDPARC", "prQtdChaves"},
    {"GetChaveRPS", "prCodEsc prQtdChaves",
     "VFIN_ESC_TRPSEMITIDO", "BDCODESC=prCodEsc", "BDCHAVERPS", "prQtdChaves"},
    {"GetNumeroLoteRPS", "prCodEsc prTotalRegistro",
     "VFIN_ESC_TEXPLOTERPS", "BDCODESC=prCodEsc", "BDNUMLOTE", "prTotalRegistro"},
    {"GetChaveSituacaoFinanceira", "prCodCli prChaveSitCli",
     "VFIN_BASE_TSITCLIENTE", "BDCODCLI=prCodCli", "BDCHAVESITCLI", "", "prChaveSitCli"},
    {"GetOrdemDespesaContasPagar", "prCodEsc prChaveCtaPag prOrdem prQtdChaves",
     "VFIN_ESC_TCONTASPAGARDESP", "BDCODESC=prCodEsc BDCHAVECTAPAG=prChaveCtaPag", "BDORDEMDESP",
     "prQtdChaves", "prOrdem"},
    {"GetOrdemPagamento", "prCodEsc prChaveCtaPag prOrdemPag prQtdChaves",
     "VFIN_ESC_TPAGAMENTOS", "BDCODESC=prCodEsc BDCHAVECTAPAG=prChaveCtaPag", "BDORDEMPAG", "prQtdChaves",
     "prOrdemPag"},
    {"GetOrdemRecebimentoFatura", "prCodCli prCodEsc prChaveFatura prOrdemRec prTotalRegistros",
     "VFIN_ESC_TRECEBIMENTOFATURA", "BDCODCLI=prCodCli BDCODESC=prCodEsc BDCHAVEFATURA=prChaveFatura",
     "BDORDEMREC", "prTotalRegistros", "prOrdemRec"},
    {"GetOrdemServicoFixo", "prCODCLI prCODESC prCHAVESERFIX prOrdemSerFix",
     "VFIN_ESC_TSERVICOFIXO", "BDCODCLI=prCODCLI BDCODESC=prCODESC BDCHAVESERFIX=prCHAVESERFIX",
     "BDORDEMSERFIX", "", "prOrdemSerFix"},
};
// clang-format on

constexpr std::span<const LinhaChave> kLinhas(kFinanceiro);

// Looks the row up by service name on each call and hands the values to geraChave as a span, in
// the order the row lists its parameters. For example, for GetChaveSituacaoFinanceira, {prCodCli,
// prChaveSitCli} match "prCodCli prChaveSitCli".
int32_t chave(TFinanceiroMetodos& m, std::string_view metodo, std::initializer_list<int32_t> valores) {
  return geraChave(m, linhaDe(kLinhas, metodo), std::span<const int32_t>(valores.begin(), valores.size()));
}

// --- the list services ---

// A request's numbers: each one the text before the first "-", removed
// with it, and the last one the text that remains. Too few numbers leave
// an empty piece; too many leave a "-" in the last piece; either, like any
// piece that is not an integer, raises the conversion error naming it.
std::vector<int32_t> numerosDoPedido(std::string texto, size_t quantos) {
  std::vector<int32_t> numeros;
  // Runs quantos - 1 times, each pass taking one number off the front. For "7-1-5" and 3 it pushes
  // 7 and leaves "1-5", then pushes 1 and leaves "5", and the last push gives 5. With quantos 1
  // the whole text is the one number.
  for (size_t i = 0; i + 1 < quantos; ++i) {
    const size_t traco = texto.find('-');
    numeros.push_back(parseWholeInteger<int32_t>(
        traco == std::string::npos ? std::string_view() : std::string_view(texto).substr(0, traco),
        IntegerBlanks::Leading));
    // Dropping the number together with its "-" lets the next pass find the following number at
    // the front.
    if (traco != std::string::npos) texto.erase(0, traco + 1);
  }
  numeros.push_back(parseWholeInteger<int32_t>(texto, IntegerBlanks::Leading));
  return numeros;
}

// One answer per request, in request order: the numbers the work leaves
// (the request's, its count replaced by the key or the reserved order
// added), joined by "-".
rpc::JsonArray porPedido(const rpc::JsonArray& pedidos, size_t quantos,
                         const std::function<void(std::vector<int32_t>&)>& reserva) {
  rpc::JsonArray respostas;
  for (const zyn::JsonValue& pedido : pedidos.value.elements()) {
    std::vector<int32_t> numeros =
        numerosDoPedido(pedido.isString() ? pedido.text() : pedido.toJson(), quantos);
    // The callback changes the numbers in place, replacing or appending, and the answer is built
    // from whatever it leaves.
    reserva(numeros);
    std::string resposta;
    // Puts "-" only between numbers: {7, 1, 40} gives "7-1-40".
    for (int32_t n : numeros) resposta += (resposta.empty() ? "" : "-") + std::to_string(n);
    respostas.value.append(zyn::JsonValue::string(std::move(resposta)));
  }
  return respostas;
}

// client-office-count: client-office-key.
rpc::JsonArray GetListaChavesFatura(TFinanceiroMetodos& m, const rpc::JsonArray& prListaValores) {
  // Each list service resolves its rows once, before the loop, and reuses them for every request
  // of the batch.
  const LinhaResolvida fatura = linhaDe(kLinhas, "GetChaveFatura");
  return porPedido(prListaValores, 3, [&](std::vector<int32_t>& n) {
    // The row's order is client, office, invoice key, count, so the key slot is 0 and the
    // request's count goes last. "7-1-5" reserves five invoice keys and answers "7-1-K", where K
    // is what geraChave returns, by the header's rule the last key of the block.
    const int32_t valores[] = {n[0], n[1], 0, n[2]};
    n[2] = geraChave(m, fatura, valores);
  });
}

// client-office-header: client-office-header-order, a header of 0 or less
// replaced by a new one.
rpc::JsonArray GetListaChavesLancamentoServicoFixo(TFinanceiroMetodos& m,
                                                   const rpc::JsonArray& prListaValores) {
  // Two rows are used: a header key, drawn only for a request without a header, and an order under
  // the header in every case.
  const LinhaResolvida cabecalho = linhaDe(kLinhas, "GetChaveLancamentoServicoFixo");
  const LinhaResolvida ordem = linhaDe(kLinhas, "GetOrdemServicoFixo");
  return porPedido(prListaValores, 3, [&](std::vector<int32_t>& n) {
    // A header of 0 or a negative one asks for a new header. The values {client, office, 0, 1}
    // reserve a single header key, which replaces n[2] so that the order below is drawn under it.
    if (n[2] <= 0) {
      const int32_t novo[] = {n[0], n[1], 0, 1};
      n[2] = geraChave(m, cabecalho, novo);
    }
    // The values follow GetOrdemServicoFixo's parameters: client, office, header, and order with
    // the order slot 0. So "3-1-0" answers "3-1-H-O" and "3-1-12" answers "3-1-12-O".
    const int32_t valores[] = {n[0], n[1], n[2], 0};
    n.push_back(geraChave(m, ordem, valores));
  });
}

// office-count: office-key.
rpc::JsonArray GetListaChavesRPS(TFinanceiroMetodos& m, const rpc::JsonArray& prListaValores) {
  const LinhaResolvida rps = linhaDe(kLinhas, "GetChaveRPS");
  // The request's two numbers are already in the row's order, office then count, so n is passed as
  // it is; geraChave reads it before its result overwrites the count.
  return porPedido(prListaValores, 2, [&](std::vector<int32_t>& n) { n[1] = geraChave(m, rps, n); });
}

// client: client-key.
rpc::JsonArray GetListaChavesSituacaoFinanceira(TFinanceiroMetodos& m,
                                                const rpc::JsonArray& prListaClientes) {
  const LinhaResolvida situacao = linhaDe(kLinhas, "GetChaveSituacaoFinanceira");
  return porPedido(prListaClientes, 1, [&](std::vector<int32_t>& n) {
    // The request holds only the client, so the key slot is 0 and the key is appended: "9" answers
    // "9-K".
    const int32_t valores[] = {n[0], 0};
    n.push_back(geraChave(m, situacao, valores));
  });
}

// office-payable: office-payable-order.
rpc::JsonArray GetListaOrdemPagamentos(TFinanceiroMetodos& m, const rpc::JsonArray& prListaValores) {
  const LinhaResolvida pagamento = linhaDe(kLinhas, "GetOrdemPagamento");
  return porPedido(prListaValores, 2, [&](std::vector<int32_t>& n) {
    // Office, payable key, order slot 0 and a count of 1: each request reserves one payment order,
    // appended after the request's two numbers.
    const int32_t valores[] = {n[0], n[1], 0, 1};
    n.push_back(geraChave(m, pagamento, valores));
  });
}

// client-office-invoice: client-office-invoice-order.
rpc::JsonArray GetListaOrdemRecebimentoFatura(TFinanceiroMetodos& m, const rpc::JsonArray& prListaValores) {
  const LinhaResolvida recebimento = linhaDe(kLinhas, "GetOrdemRecebimentoFatura");
  return porPedido(prListaValores, 3, [&](std::vector<int32_t>& n) {
    // Client, office, invoice, order slot 0 and a count of 1: one receipt order per request,
    // appended after the invoice key.
    const int32_t valores[] = {n[0], n[1], n[2], 0, 1};
    n.push_back(geraChave(m, recebimento, valores));
  });
}

}  // namespace

// The C++ entries go through the same rows that publicaLinhas publishes, so a finance job reaches
// the same row as the remote service of that name.
int32_t GetChaveSituacaoFinanceira(TFinanceiroMetodos& m, int32_t prCodCli, int32_t prChaveSitCli) {
  return chave(m, "GetChaveSituacaoFinanceira", {prCodCli, prChaveSitCli});
}

int32_t GetChaveLancFinanceiro(TFinanceiroMetodos& m, int32_t prTotalRegistro) {
  return chave(m, "GetChaveLancFinanceiro", {prTotalRegistro});
}

// The five values follow the row's parameter order: prOrdemRec fills the order slot and
// prTotalRegistros the count.
int32_t GetOrdemRecebimentoFatura(TFinanceiroMetodos& m, int32_t prCodCli, int32_t prCodEsc,
                                  int32_t prChaveFatura, int32_t prOrdemRec, int32_t prTotalRegistros) {
  return chave(m, "GetOrdemRecebimentoFatura",
               {prCodCli, prCodEsc, prChaveFatura, prOrdemRec, prTotalRegistros});
}

// extend adds to the class registered as TFinanceiroMetodos, and publicaLinhas publishes the rows
// of kLinhas on it.
void registraChavesFinanceiro(rpc::ClassRegistry& registry) {
  auto financeiro = registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos");
  publicaLinhas(financeiro, kLinhas);
  // Each list service takes one array, named as clients send it: prListaValores, or
  // prListaClientes for the financial situation keys.
  financeiro.method("GetListaChavesFatura", &GetListaChavesFatura, {"prListaValores"})
      .method("GetListaChavesLancamentoServicoFixo", &GetListaChavesLancamentoServicoFixo, {"prListaValores"})
      .method("GetListaChavesRPS", &GetListaChavesRPS, {"prListaValores"})
      .method("GetListaChavesSituacaoFinanceira", &GetListaChavesSituacaoFinanceira, {"prListaClientes"})
      .method("GetListaOrdemPagamentos", &GetListaOrdemPagamentos, {"prListaValores"})
      .method("GetListaOrdemRecebimentoFatura", &GetListaOrdemRecebimentoFatura, {"prListaValores"});
}

}  // namespace zyn::accounting_finance
