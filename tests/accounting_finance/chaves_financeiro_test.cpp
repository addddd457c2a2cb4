// The finance key, order and list services as clients call them, over TCP
// against a real server on a fresh database seeded through isql-fb.

#include <gmock/gmock.h>

#include "accounting_finance/finance/chaves_financeiro.h"
#include "accounting_finance_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test starts on a fresh database from the fixture, so every counter below begins from the
// rows that test inserts, or from none.
class ChavesFinanceiroTest : public AccountingFinanceFixture {
 protected:
  // Sends the whole request array as the single argument of a TFinanceiroMetodos list method and
  // returns the last element of the reply as JSON text, which is where the list's answer is
  // compared.
  std::string lista(std::string_view metodo, zyn::JsonValue pedidos) {
    return chamada("TFinanceiroMetodos", metodo, {std::move(pedidos)}).back().toJson();
  }
};

TEST_F(ChavesFinanceiroTest, InvoiceContractAndAgreementKeysFollowTheirParents) {
  // Only rows of client 7 in office 1 feed that invoice counter: client 1 in office 7 (key 50) and
  // client 7 in office 2 (key 80) are other pairs, so it starts from 10. Client 7's contract
  // counter stands at 20, so a requested 25 lifts it and its next key is 26; client 8's stands at
  // 30, above 25, so its next key is 31.
  inst.db().isql(
      "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDCODESC, BDCHAVEFATURA) values (1, 7, 1, 10);\n"
      "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDCODESC, BDCHAVEFATURA) values (2, 1, 7, 50);\n"
      "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDCODESC, BDCHAVEFATURA) values (3, 7, 2, 80);\n"
      "insert into VFIN_ESC_TCONTRATO (BDCODCLI, BDCODESC, BDCODCONTR) values (7, 1, 20);\n"
      "insert into VFIN_ESC_TCONTRATO (BDCODCLI, BDCODESC, BDCODCONTR) values (8, 1, 30);\n"
      "insert into VFIN_ESC_TACORDO (BDCODESC, BDCODCLI, BDCHAVEACOR) values (1, 7, 50);\n"
      "insert into VFIN_ESC_TACORDO (BDCODESC, BDCODCLI, BDCHAVEACOR) values (7, 1, 90);\n"
      "commit;\n");
  // One call: the method, its arguments and the key it must return.
  struct Caso {
    const char* metodo;
    std::vector<zyn::JsonValue> args;
    int32_t esperado;
  };
  // The cases share counters, so their order matters. For the agreement, the arguments (1, 7) hit
  // the row of office 1 and client 7 (key 50) and answer 51; read the other way round they would
  // hit the row keyed 90.
  const Caso casos[] = {
      // client 7, office 1: keys 11 to 13, then one each; a count of 0 is one key
      {"GetChaveFatura", {n(7), n(1), n(0), n(3)}, 13},
      {"GetChaveFatura", {n(7), n(1), n(0), n(1)}, 14},
      {"GetChaveFatura", {n(7), n(1), n(0), n(0)}, 15},
      // a requested contract is answered and raises a lower counter only
      {"GetChaveContrato", {n(7), n(1), n(25)}, 25},
      {"GetChaveContrato", {n(7), n(1), n(0)}, 26},
      {"GetChaveContrato", {n(8), n(1), n(25)}, 25},
      {"GetChaveContrato", {n(8), n(1), n(0)}, 31},
      // the office first, then the client
      {"GetChaveHomologacaoAcordo", {n(1), n(7)}, 51},
  };
  // A failure message names the method, since several cases share one.
  for (const Caso& c : casos) EXPECT_EQ(fin(c.metodo, c.args), c.esperado) << c.metodo;
}

// Every service, called with 1 for every argument on empty tables, answers
// 1: its table and columns exist and the count or requested key is read.
TEST_F(ChavesFinanceiroTest, EveryKeyServiceAnswersOnItsTable) {
  // One service to call: its remote class, its method and how many arguments it takes.
  struct Servico {
    const char* classe;
    const char* metodo;
    size_t argumentos;
  };
  // Each count must match the method's signature; GetChaveReajusteValor takes none, so its call
  // sends an empty list.
  const Servico servicos[] = {
      {"TFinanceiroMetodos", "GetChaveContaBancaria", 1},
      {"TFinanceiroMetodos", "GetChaveContasPagar", 3},
      {"TFinanceiroMetodos", "GetChaveContrato", 3},
      {"TFinanceiroMetodos", "GetChaveFatura", 4},
      {"TFinanceiroMetodos", "getChaveFornecedor", 1},
      {"TFinanceiroMetodos", "GetChaveHomologacaoAcordo", 2},
      {"TFinanceiroMetodos", "GetChaveItemPlanoConciliado", 2},
      {"TFinanceiroMetodos", "GetChaveItemPlanoSitFin", 2},
      {"TFinanceiroMetodos", "GetChaveLancamentoServicoFixo", 4},
      {"TFinanceiroMetodos", "GetChaveServicoFixoRef", 6},
      {"TFinanceiroMetodos", "GetChaveLancFinanceiro", 1},
      {"TFinanceiroMetodos", "GetChavePermuta", 1},
      {"TFinanceiroMetodos", "GetChaveProcessoServicoFixoGerado", 1},
      {"TFinanceiroMetodos", "GetChaveReajusteValor", 0},
      {"TFinanceiroMetodos", "GetChaveRecAntecipado", 4},
      {"TFinanceiroMetodos", "GetCodGrupoEconomico", 2},
      {"TFinanceiroMetodos", "GetCodigoBaixaRapida", 2},
      {"TFinanceiroMetodos", "GetIdParcelamentoFatura", 1},
      {"TFinanceiroMetodos", "GetChaveRPS", 2},
      {"TFinanceiroMetodos", "GetNumeroLoteRPS", 2},
      {"TFinanceiroMetodos", "GetChaveSituacaoFinanceira", 2},
      {"TFinanceiroMetodos", "GetOrdemDespesaContasPagar", 4},
      {"TFinanceiroMetodos", "GetOrdemPagamento", 4},
      {"TFinanceiroMetodos", "GetOrdemRecebimentoFatura", 5},
      {"TFinanceiroMetodos", "GetOrdemServicoFixo", 4},
      {"TLalurMetodos", "GetChaveIntegracaoContabLalur", 2},
      {"TLalurMetodos", "GetChaveLancamentoParteAPre", 2},
      {"TLalurMetodos", "GetChaveLancamentoParteAReal", 2},
      {"TLalurMetodos", "GetChaveVinculoContabilLalur", 2},
      {"TDastrelMetodos", "GetChaveAcoesTroca", 1},
      {"TDastrelMetodos", "GetChaveIntegracaoDastrelContab", 2},
      {"TDastrelMetodos", "GetChaveTransferenciaBens", 1},
      {"TDastrelMetodos", "GetChaveTransferenciaBensContas", 1},
  };
  // Builds a list of `argumentos` copies of 1; a failure names the class and method.
  for (const Servico& c : servicos)
    EXPECT_EQ(chamar(c.classe, c.metodo, std::vector<zyn::JsonValue>(c.argumentos, n(1))), 1)
        << c.classe << "." << c.metodo;
}

// What DSAdmin lists is what the three groups publish, under their classes.
TEST_F(ChavesFinanceiroTest, TheListingsShowEachServiceUnderItsClass) {
  // Asks DSAdmin.ListMethods about one class and returns the last element of the reply as JSON
  // text, searched below as a plain string.
  auto listagem = [&](const char* classe) {
    return chamada("DSAdmin", "ListMethods", {s(classe)}).back().toJson();
  };
  const std::string financeiro = listagem("TFinanceiroMetodos");
  // Each name must appear quoted and prefixed with its class, so a method published under another
  // class does not match.
  for (const char* m :
       {"getChaveFornecedor", "GetChaveServicoFixoRef", "GetOrdemServicoFixo", "GetListaChavesFatura",
        "GetListaChavesLancamentoServicoFixo", "GetListaChavesRPS", "GetListaChavesSituacaoFinanceira",
        "GetListaOrdemPagamentos", "GetListaOrdemRecebimentoFatura", "GetNumDocNotaServicoEmitida",
        "ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso", "ExecuteThreadRecebimentoAutomatico",
        "InicarCobrarSobre"})
    EXPECT_THAT(financeiro, HasSubstr("\"TFinanceiroMetodos." + std::string(m) + "\"")) << m;
  // GetNumDoc_ListaEspecieSerie must not be published under the finance class.
  EXPECT_THAT(financeiro, Not(HasSubstr("GetNumDoc_ListaEspecieSerie")));
  // HasSubstr is case-sensitive: the supplier service is listed only with a lower-case initial, so
  // the capitalised spelling must be absent.
  EXPECT_THAT(financeiro, Not(HasSubstr("GetChaveFornecedor")));
  // The other two finance groups are checked by one method each.
  EXPECT_THAT(listagem("TLalurMetodos"), HasSubstr("\"TLalurMetodos.GetChaveIntegracaoContabLalur\""));
  EXPECT_THAT(listagem("TDastrelMetodos"), HasSubstr("\"TDastrelMetodos.GetChaveTransferenciaBensContas\""));
  // TQueltMetodos is listed as well, with its plan, scheduling and e-mail configuration services.
  const std::string quelt = listagem("TQueltMetodos");
  for (const char* m : {"GetCodigoPlanoQuelt", "GetOrdemAgendamentoQuelt", "GetOrdemConfigEmail"})
    EXPECT_THAT(quelt, HasSubstr("\"TQueltMetodos." + std::string(m) + "\"")) << m;
}

TEST_F(ChavesFinanceiroTest, AFixedServiceRequestWithoutHeaderGetsANewHeaderAndItsFirstOrder) {
  // Header key 12 of client 7 in office 1 already holds order 4.
  inst.db().isql(
      "insert into VFIN_ESC_TCABSERVICOFIXO (BDCODSERV, BDCODCLI, BDCODESC, BDCHAVESERFIX) values (1, 7, 1, "
      "12);\n"
      "insert into VFIN_ESC_TSERVICOFIXO (BDCODCLI, BDCODESC, BDCHAVESERFIX, BDORDEMSERFIX) values (7, 1, "
      "12, 4);\n"
      "commit;\n");
  // "7-1-0" asks for a new header: the next after 12 is 13, and it takes order 1. "7-1-12" names
  // the existing header, whose next order after 4 is 5. Answers come in the order asked.
  EXPECT_EQ(lista("GetListaChavesLancamentoServicoFixo", textos({"7-1-0", "7-1-12"})),
            R"(["7-1-13-1","7-1-12-5"])");
  // The single-key service shares the header counter with the list, so after the list took 13 it
  // answers 14.
  EXPECT_EQ(fin("GetChaveLancamentoServicoFixo", {n(7), n(1), n(0), n(1)}), 14) << "13 stays reserved";
  // An empty request list answers an empty JSON array.
  EXPECT_EQ(lista("GetListaChavesLancamentoServicoFixo", textos({})), "[]");
}

TEST_F(ChavesFinanceiroTest, EachListAnswersItsRequestsInOrderWithPlainNumbers) {
  // The array is built by hand so that a JSON number sits among texts.
  zyn::JsonValue clientes = zyn::JsonValue::array();
  clientes.append(n(7));  // a number is read as its text
  clientes.append(s("8"));
  clientes.append(s("7"));
  // Each client has its own counter: 7 gets 1, 8 gets 1, then 7 again gets 2, each answered as
  // client-key in request order.
  EXPECT_EQ(lista("GetListaChavesSituacaoFinanceira", std::move(clientes)), R"(["7-1","8-1","7-2"])");
  // The first request takes keys 1 to 3 and answers the last. The second, with a leading space and
  // a zero-padded office, still parses as 7-1-2, takes 4 and 5, and is written back without the
  // padding.
  EXPECT_EQ(lista("GetListaChavesFatura", textos({"7-1-3", " 7-01-2"})), R"(["7-1-3","7-1-5"])");
  // On empty tables each of these requests comes back unchanged.
  EXPECT_EQ(lista("GetListaChavesRPS", textos({"1-5", "2-1"})), R"(["1-5","2-1"])");
  // Two equal requests in one call get consecutive orders, so the list reserves as it goes.
  EXPECT_EQ(lista("GetListaOrdemPagamentos", textos({"1-3", "1-3"})), R"(["1-3-1","1-3-2"])");
  // On empty tables a three-number request is answered with those numbers and order 1.
  EXPECT_EQ(lista("GetListaOrdemRecebimentoFatura", textos({"7-1-2"})), R"(["7-1-2-1"])");
}

TEST_F(ChavesFinanceiroTest, ARequestThatIsNoListOfIntegersFailsAndEarlierKeysStayReserved) {
  // Each case is a lone request whose error class and message must match exactly.
  const std::pair<const char*, const char*> casos[] = {
      {"7-1", "'' is not a valid integer value"},         // too few numbers
      {"7-1-3-5", "'3-5' is not a valid integer value"},  // too many: the last piece keeps a "-"
      {"7-x-1", "'x' is not a valid integer value"},
  };
  // erro returns the exception class and message the server sends back; a mismatch names the
  // request.
  for (const auto& [pedido, mensagem] : casos)
    EXPECT_EQ(erro("TFinanceiroMetodos", "GetListaChavesFatura", {textos({pedido})}),
              std::make_pair(std::string("EConvertError"), std::string(mensagem)))
        << pedido;
  // The good first request takes its keys before the second one fails, and the call still fails as
  // a whole with the same error class.
  EXPECT_EQ(erro("TFinanceiroMetodos", "GetListaChavesFatura", {textos({"7-1-3", "7-x-1"})}).first,
            "EConvertError");
  EXPECT_EQ(fin("GetChaveFatura", {n(7), n(1), n(0), n(1)}), 4) << "keys 1 to 3 went to the failed call";
}

// The finance jobs call three services in the process, on the counters the
// clients' calls use.
TEST_F(ChavesFinanceiroTest, TheJobsReserveOnTheClientsCounters) {
  // Builds the finance methods in process over the fixture's globals, the way the jobs reach them,
  // not over TCP.
  remote_methods::TFinanceiroMetodos metodos(globais);
  // A count of 3 takes keys 1 to 3 and answers 3; the next TCP call answers 4, so both paths move
  // one counter.
  EXPECT_EQ(GetChaveLancFinanceiro(metodos, 3), 3);
  EXPECT_EQ(fin("GetChaveLancFinanceiro", {n(1)}), 4);
  // Client 7's counter reaches 1 in process, so the TCP list's request for 7 answers 7-2.
  EXPECT_EQ(GetChaveSituacaoFinanceira(metodos, 7, 0), 1);
  EXPECT_EQ(lista("GetListaChavesSituacaoFinanceira", textos({"7"})), R"(["7-2"])");
  // With no requested order (0) and a count of 2, orders 1 and 2 are taken and 2 is answered; the
  // list then gets order 3 for the same invoice.
  EXPECT_EQ(GetOrdemRecebimentoFatura(metodos, 7, 1, 12, 0, 2), 2);
  EXPECT_EQ(lista("GetListaOrdemRecebimentoFatura", textos({"7-1-12"})), R"(["7-1-12-3"])");
  // A nonzero requested order is returned as given.
  EXPECT_EQ(GetOrdemRecebimentoFatura(metodos, 7, 1, 12, 9, 1), 9) << "a requested order";
}

}  // namespace
}  // namespace zyn::accounting_finance::test
