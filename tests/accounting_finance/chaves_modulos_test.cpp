// The Lalur, fixed-assets and scheduled-plan key services over TCP, on a
// fresh database seeded through isql-fb.

#include "accounting_finance_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

// Adds a helper that runs a chain of remote calls in order against one database, so each
// expectation builds on the keys that earlier calls reserved.
class ChavesModulosTest : public AccountingFinanceFixture {
 protected:
  // One remote call: class, method, arguments and the integer it must return.
  struct Caso {
    const char* classe;
    const char* metodo;
    std::vector<zyn::JsonValue> args;
    int32_t esperado;
  };
  // Runs the cases in the order given; the failure message carries the case's index from 0 and its
  // method, so the broken step in the chain can be found.
  void confere(std::initializer_list<Caso> casos) {
    int i = 0;
    for (const Caso& c : casos) {
      EXPECT_EQ(chamar(c.classe, c.metodo, c.args), c.esperado) << "#" << i << " " << c.metodo;
      ++i;
    }
  }
};

TEST_F(ChavesModulosTest, LalurAndFixedAssetKeysAreBlocksOverTheStoredKeys) {
  // Company 1's stored launch key is 100 and company 2's is 500. Integration row 40 belongs to
  // company 2. Plan 7 holds key 3 and plan 8 key 50, and company 1 has transfer 9.
  inst.db().isql(
      "insert into VLAL_EMPRESAS_TLLE (BDCODEMP, BDCODLLE) values (1, 100);\n"
      "insert into VLAL_EMPRESAS_TLLE (BDCODEMP, BDCODLLE) values (2, 500);\n"
      "insert into VLAL_EMPRESAS_IMP_CONTABLALUR (BDCODIMP, BDCODEMP) values (40, 2);\n"
      "insert into VDSR_PLANOTROCA_TINTACOES (BDCODPLATROCAINT, BDCHAVE) values (7, 3);\n"
      "insert into VDSR_PLANOTROCA_TINTACOES (BDCODPLATROCAINT, BDCHAVE) values (8, 50);\n"
      "insert into EMPRESAS_TBEM_TRANSFERENCIA (BDCODEMP_DE, BDCODTRANSF) values (1, 9);\n"
      "commit;\n");
  // A count of 5 over 100 takes 101 to 105 and answers 105; next comes 106, and a count of 0 still
  // takes one, 107. Integration codes follow 40 for company 1 although 40 is company 2's, and a
  // count of 2 takes 42 and 43. Plan 7's next key is 4, and 12 is the stored 9 plus the 3 passed.
  confere({
      {"TLalurMetodos", "GetChaveLancamentoParteAPre", {n(1), n(5)}, 105},
      {"TLalurMetodos", "GetChaveLancamentoParteAPre", {n(1), n(1)}, 106},
      {"TLalurMetodos", "GetChaveLancamentoParteAPre", {n(1), n(0)}, 107},
      // one sequence whatever the company
      {"TLalurMetodos", "GetChaveIntegracaoContabLalur", {n(1), n(1)}, 41},
      {"TLalurMetodos", "GetChaveIntegracaoContabLalur", {n(2), n(2)}, 43},
      {"TLalurMetodos", "GetChaveIntegracaoContabLalur", {n(1), n(1)}, 44},
      {"TDastrelMetodos", "GetChaveAcoesTroca", {n(7)}, 4},
      {"TDastrelMetodos", "GetChaveTransferenciaBens", {n(3)}, 12},
  });
}

TEST_F(ChavesModulosTest, AChosenPlanCodeIsAnsweredAndNeverHandedOutAgain) {
  // The only stored plan code is 10, so the first generated code is 11.
  inst.db().isql("insert into VQT_BASE_TPLANO (BDCODPLANOQUELT) values (10);\ncommit;\n");
  // A chosen 5, below the counter, is answered and leaves the counter alone, so the next generated
  // code is 13. A chosen 30 above it moves the counter, so the next is 31. Choosing 30 again
  // answers 30 again.
  confere({
      {"TQueltMetodos", "GetCodigoPlanoQuelt", {n(0)}, 11},
      {"TQueltMetodos", "GetCodigoPlanoQuelt", {n(0)}, 12},
      {"TQueltMetodos", "GetCodigoPlanoQuelt", {n(5)}, 5},
      {"TQueltMetodos", "GetCodigoPlanoQuelt", {n(0)}, 13},
      {"TQueltMetodos", "GetCodigoPlanoQuelt", {n(30)}, 30},
      {"TQueltMetodos", "GetCodigoPlanoQuelt", {n(0)}, 31},
      {"TQueltMetodos", "GetCodigoPlanoQuelt", {n(30)}, 30},
  });
}

TEST_F(ChavesModulosTest, AChosenOrderAsTheFirstCallSeedsTheEntryOfNewOrders) {
  // Scheduling already holds 10; plan 3's e-mail configurations reach order 4 and plan 5's reach
  // 90.
  inst.db().isql(
      "insert into VQT_BASE_TAGENDAMENTO (BDCODAGENDAMENTO) values (10);\n"
      "insert into VQT_BASE_TPLANO_EMAIL (BDCODPLANOQUELT, BDORDEMCONFIG) values (3, 4);\n"
      "insert into VQT_BASE_TPLANO_EMAIL (BDCODPLANOQUELT, BDORDEMCONFIG) values (5, 90);\n"
      "commit;\n");
  // The first call chooses 30, and the next generated order is 31 rather than 11. Plan 3 goes to
  // 5, then a chosen 20 lifts it so its next is 21, while plan 5 moves on its own from 91 to 92.
  confere({
      {"TQueltMetodos", "GetOrdemAgendamentoQuelt", {n(30)}, 30},
      {"TQueltMetodos", "GetOrdemAgendamentoQuelt", {n(0)}, 31},
      // e-mail configurations count within their plan
      {"TQueltMetodos", "GetOrdemConfigEmail", {n(3), n(0)}, 5},
      {"TQueltMetodos", "GetOrdemConfigEmail", {n(5), n(0)}, 91},
      {"TQueltMetodos", "GetOrdemConfigEmail", {n(3), n(20)}, 20},
      {"TQueltMetodos", "GetOrdemConfigEmail", {n(3), n(0)}, 21},
      {"TQueltMetodos", "GetOrdemConfigEmail", {n(5), n(0)}, 92},
  });
}

}  // namespace
}  // namespace zyn::accounting_finance::test
