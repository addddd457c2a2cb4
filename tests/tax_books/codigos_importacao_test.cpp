// The product, unit and inconsistency codes of TZYNMetodos over TCP.

#include <gtest/gtest.h>

#include "tax_books_fixture.h"

namespace zyn::tax_books::test {
namespace {

// Calls the code methods of TZYNMetodos on the fixture's server and counts the product inserts
// among the statements in sqls().
class CodigosImportacao : public TaxBooksFixture {
 protected:
  // An insert of a description "RECUSADO" fails on a trigger.
  void antesDeIniciar() override {
    // Runs before the server starts; the trigger's exception carries the text "recusado" that the
    // refusal test looks for.
    inst.executar("CREATE EXCEPTION E_TESTE_RECUSADO 'recusado'");
    inst.executar(
        "CREATE TRIGGER TCADPRO_TESTE_RECUSA FOR TCADPRO BEFORE INSERT AS BEGIN "
        "IF (NEW.BDDESCRICAOUNICA = 'RECUSADO') THEN EXCEPTION E_TESTE_RECUSADO; END");
  }

  // codGen is the first of thirteen arguments, and apelido, descricao, ean and codSaida are the
  // sixth to ninth; the rest are fixed.
  int32_t produto(const std::string& ean, const std::string& codSaida, const std::string& descricao,
                  const std::string& apelido = "AP", int codGen = 1) {
    return chamar(
        "TZYNMetodos", "GetChaveProduto",
        {n(codGen), n(2), n(0), n(4), n(0), s(apelido), s(descricao), s(ean), s(codSaida),
         zyn::JsonValue::boolean(true), zyn::JsonValue::boolean(false), zyn::JsonValue::boolean(true), n(0)});
  }
  std::string sql(const std::string& texto) { return inst.escalar(texto); }
  void exec(const std::string& texto) { inst.executar(texto); }
  // Counts statements in sqls() that open with the product insert, so a test can take the
  // difference across two calls.
  size_t inserts() {
    size_t n = 0;
    for (const auto& sql : sqls()) n += sql.starts_with("insert into TCADPRO") ? 1 : 0;
    return n;
  }
};

TEST_F(CodigosImportacao, OneProductPerEanOrDescriptionKey) {
  observarSecao();
  struct Caso {
    const char* nome;
    std::string ean, segundoEan, codSaida, primeira, segunda;
    bool mesmoCodigo;
  };
  // The four cases work as follows. No EAN and one description share a code. EAN 7 with a blank
  // exit code gives two products. EAN 7 with exit code A gives one product despite two
  // descriptions. EAN 9 with a description seen before finds that product.
  const Caso casos[] = {
      {"sem EAN", "", "", "", "D", "D", true},
      {"EAN com codigo de saida em branco", "7", "7", "  ", "D1", "D2", false},
      {"EAN e codigo de saida", "7", "7", "A", "D1", "D2", true},
      // No match under the EAN key: the description key is still tried.
      {"EAN novo com a descricao de antes", "", "9", "", "D3", "D3", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const size_t antes = inserts();
    const int32_t primeiro = produto(c.ean, c.codSaida, c.primeira);
    const int32_t segundo = produto(c.segundoEan, c.codSaida, c.segunda);
    EXPECT_EQ(primeiro == segundo, c.mesmoCodigo);
    // One insert when the code is shared, two when not.
    EXPECT_EQ(inserts() - antes, c.mesmoCodigo ? 1u : 2u);
  }
  // 1 + 2 + 1 + 1 inserts across the four cases make 5 rows.
  EXPECT_EQ(sql("select count(*) from TCADPRO"), "5");
}

TEST_F(CodigosImportacao, TheInsertWritesNullsQuotesAndBooleansAsTheClientsExpect) {
  // Product 500 already exists, so the next code is 501.
  exec("insert into TCADPRO (BDCODPROD) values (500)");
  observarSecao();
  // A zero codGen is written as a null BDCODGEN and an empty EAN as null. The apostrophe in O'Neil
  // is doubled, and booleans go as TRUE and FALSE.
  EXPECT_EQ(produto("", "", "D", "O'Neil", 0), 501);
  const auto todas = sqls();
  std::vector<std::string> insercoes;
  for (const auto& s : todas)
    if (s.starts_with("insert into TCADPRO")) insercoes.push_back(s);
  ASSERT_EQ(insercoes.size(), 1u);
  EXPECT_EQ(insercoes.front(),
            "insert into TCADPRO(BDCODPROD, BDCODGEN, BDCODSER, BDCODTIPOSER, BDCODCOMBANP, BDAPELIDOUNICO, "
            "BDDESCRICAOUNICA, BDCODIGOEAN, BDCODTIPO,BDPRODINCENTIVADO,BDCODITEMGIAF,BDINCENTIVOTRANSP,"
            "BDOPEDIFIMPORTACAO) values (501,null,2,null,4,'O''Neil','D',null,0,TRUE,0,FALSE,TRUE)");
  // The doubled quote was stored as one character, and the null BDCODGEN reads back as -1 through
  // coalesce.
  EXPECT_EQ(sql("select coalesce(BDCODGEN, -1) || ':' || BDAPELIDOUNICO from TCADPRO where BDCODPROD = 501"),
            "-1:O'Neil");
}

TEST_F(CodigosImportacao, AFailedInsertRaisesKeepsTheDictionaryAndUsesItsCode) {
  // PRIMEIRO takes code 1; RECUSADO's insert takes code 2 and fails on the trigger.
  EXPECT_EQ(produto("", "", "PRIMEIRO"), 1);
  try {
    produto("", "", "RECUSADO");
    // Reached only if the call did not throw.
    FAIL() << "no error";
  } catch (const rpc::RemoteException& e) {
    EXPECT_NE(std::string(e.what()).find("recusado"), std::string::npos) << e.what();
  }
  // Another client: both locks were released; the failed code stays used
  // and the refused product was not remembered.
  client_.reset();
  // A fresh client gets 3, because code 2 was spent on the refused insert.
  EXPECT_EQ(produto("", "", "SEGUINTE"), 3);
  EXPECT_THROW(produto("", "", "RECUSADO"), rpc::RemoteException);
  // PRIMEIRO is found again under its description key, with no new insert.
  EXPECT_EQ(produto("", "", "PRIMEIRO"), 1);
  // Only codes 1 and 3 reached the table.
  EXPECT_EQ(sql("select list(BDCODPROD) from (select BDCODPROD from TCADPRO order by 1)"), "1,3");
}

TEST_F(CodigosImportacao, UnitAbbreviationsShareTheirCodeTrimmedAndInUpperCase) {
  // The test may run before any call has opened a client.
  if (!client_) client_ = connect();
  const auto resposta =
      client_->call("TZYNMetodos", "GetCodigo_UnidadeMedida_Integracao", {textos({" kg", "KG", "m"})}).back();
  const auto& membros = resposta.members();
  ASSERT_EQ(membros.size(), 3u);
  EXPECT_EQ(membros[0].name, "KG");
  EXPECT_EQ(membros[1].name, "KG");
  EXPECT_EQ(membros[2].name, "M");
  // " kg", trimmed and upper-cased, meets "KG" and shares its code.
  EXPECT_EQ(membros[0].value.text(), membros[1].value.text());
  EXPECT_NE(membros[0].value.text(), membros[2].value.text());
  // Later calls answer the same codes.
  const auto outra =
      client_->call("TZYNMetodos", "GetCodigo_UnidadeMedida_Integracao", {textos({"m"})}).back();
  EXPECT_EQ(outra.members().front().value.text(), membros[2].value.text());
}

// Codes 3 and 10 are in use.
TEST_F(CodigosImportacao, AnInconsistencyCodeInUseGivesTheHighestPlusOne) {
  exec("insert into TINCONSISTENCIAS (BDCODINCONSISTENCIA) values (3)");
  exec("insert into TINCONSISTENCIAS (BDCODINCONSISTENCIA) values (10)");
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoInconsistencia", {n(5)}), 5);
  // 3 is taken, so the answer is the highest code, 10, plus one.
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoInconsistencia", {n(3)}), 11);
  // Nothing was reserved.
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoInconsistencia", {n(5)}), 5);
}

}  // namespace
}  // namespace zyn::tax_books::test
