// The linking of imported records over TCP: products by code of issue and
// by supplier, participants by tax number and name, conversion factors,
// inconsistent products and the database-side linking calls, observed
// through isql-fb, the statement capture and the logs.

#include <gtest/gtest.h>

#include <algorithm>

#include "consolidacao_fixture.h"

namespace zyn::tax_books::test {
namespace {

// Calls the TZYNMetodos linking methods through chamada and checks their JSON answers, the
// procedure calls the database records, the captured statements and the logs. saida builds an exit
// record keyed by BDCODSAIDA. entrada builds an entry record keyed by BDCODPRODARQ, with supplier
// fields and an origin defaulting to 1. pedido wraps record groups into a session-3 request whose
// dependents are all named C. produtos sends such a request to GetVinculaProdutosImportacao with
// false as second argument, and codigos reduces an answer's records to code/description pairs.
// Rows are staged in the tables before each call, because the methods read them during the call.
class VinculosImportacao : public ConsolidacaoFixture {
 protected:
  zyn::JsonValue zyn_(std::string_view metodo, std::vector<zyn::JsonValue> args) {
    return chamada("TZYNMetodos", metodo, std::move(args));
  }
  static std::string saida(const std::string& codigo, const std::string& desc = "cliente") {
    return R"({"BDCODSAIDA":")" + codigo +
           R"(","BDORDVINCPRO":1,"BDCODPROD":7,"BDORIGEMPROD":2,"BDDESCPROD":")" + desc +
           R"(","BDSESSAO":0,"BDEDITCHAVE":0})";
  }
  static std::string entrada(const std::string& codigo, const std::string& origem = "1") {
    return R"({"BDCODPRODARQ":")" + codigo +
           R"(","BDCNPJTER":"111","BDIETER":"O'X","BDNOMETER":"FORN","BDCODTER":4,"BDCODPROD":77,)"
           R"("BDDESCPROD":"cliente","BDORDVINCPRO":1,"BDCODPRODVINC":0,"BDSESSAO":0,"BDEDITCHAVE":0,"BDORIGEMPROD":)" +
           origem + "}";
  }
  // One request of one dependent per class name, all of company 5.
  static zyn::JsonValue pedido(const std::string& tudoSaida, const std::vector<std::string>& grupos) {
    // Each group string becomes the Registros array of its own dependent. Two groups therefore
    // give two answer members that are both named C.
    std::string deps;
    for (const auto& g : grupos)
      deps += std::string(deps.empty() ? "" : ",") +
              R"({"ORIGEM":1,"COD_EMP":5,"VER_ENT_SAI":true,"CLASS_NAME":"C","Registros":[)" + g + "]}";
    // TUDO_SAIDA is spliced in raw, so the caller passes JSON text such as false, true or a quoted
    // string.
    return j(R"({"Sessao":3,"SESSAO_TER":2,"TUDO_SAIDA":)" + tudoSaida + R"(,"Dependentes":[)" + deps + "]}");
  }
  zyn::JsonValue produtos(const zyn::JsonValue& dados) {
    return zyn_("GetVinculaProdutosImportacao", {dados, zyn::JsonValue::boolean(false)});
  }
  static std::string codigos(const zyn::JsonValue& registros) {
    std::string r;
    for (const auto& e : registros.elements())
      r += (r.empty() ? "" : " ") + e.find("BDCODPROD")->toJson() + "/" + e.find("BDDESCPROD")->text();
    return r;
  }
};

TEST_F(VinculosImportacao, ExitItemsComeFromTheCompanyThenTheSessionAndMissesAnswerMinusOneOnce) {
  exec(
      "insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODSAIDA, BDDESCPROD) values (0, 10, 5, "
      "'A1', 'da empresa')");
  exec(
      "insert into TMP_TCADPRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCODSAIDA, BDDESCPROD) values (3, 20, 'A1', "
      "'x')");
  exec(
      "insert into TMP_TCADPRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCODSAIDA, BDDESCPROD) values (3, 30, 'B2', 'da "
      "sessao')");
  // A1 sits in the company table with key 10 and in the session with key 20; the expected 10 shows
  // the company row wins. b2 finds B2, so codes match regardless of case. The first Z9 misses and
  // gives -1 with the client's description. The repeated Z9 gives 0 with an empty description.
  const auto resposta =
      produtos(pedido("false", {saida("A1") + "," + saida("b2") + "," + saida("Z9") + "," + saida("Z9"),
                                entrada("B2", "2")}));
  ASSERT_EQ(resposta.members().size(), 2u);
  EXPECT_EQ(resposta.members()[0].name, "C");
  EXPECT_EQ(resposta.members()[1].name, "C");
  EXPECT_EQ(codigos(*resposta.members()[0].value.find("Registros")),
            "10/da empresa 30/da sessao -1/cliente 0/");
  // The entry record with origin 2 is resolved like an exit and finds B2 among the session's
  // staged products.
  EXPECT_EQ(codigos(*resposta.members()[1].value.find("Registros")), "30/da sessao");
  // A request with no Dependentes answers an empty object.
  EXPECT_EQ(produtos(j(R"({"Sessao":3,"SESSAO_TER":2,"TUDO_SAIDA":false})")).toJson(), "{}");
  // The string variant must answer exactly the JSON text of the object-returning method for the
  // same request.
  EXPECT_EQ(zyn_("GetVinculaProdImpString", {pedido("false", {saida("A1")})}).text(),
            produtos(pedido("false", {saida("A1")})).toJson());
}

TEST_F(VinculosImportacao, EntryItemsCallTheProcedureOncePerKey) {
  exec("insert into TEST_PRODUTO_IMP values (null, 'nada')");
  const auto r = produtos(pedido("false", {entrada("P1") + "," + entrada("P1")}));
  // The cache keeps the row's description with the code -1.
  EXPECT_EQ(codigos(*r.members()[0].value.find("Registros")), "-1/cliente -1/nada");
  // A single recorded call for two P1 records shows the repeat was served from the cache. The
  // quote in O'X reaches the procedure intact, and True is the dependent's VER_ENT_SAI flag.
  EXPECT_EQ(chamadasIsql("SP_GET_PRODUTO_IMP"), "5,3,2,P1,111,O'X,cliente,FORN,True,4,0");

  exec("delete from TEST_PRODUTO_IMP");
  exec("insert into TEST_PRODUTO_IMP values (88, 'do banco')");
  // A procedure row that has a code is taken with its code and its description.
  const auto r2 = produtos(pedido("false", {entrada("P2")}));
  EXPECT_EQ(codigos(*r2.members()[0].value.find("Registros")), "88/do banco");

  exec("delete from TEST_PRODUTO_IMP");  // the procedure answers no row
  const auto r3 = produtos(pedido("false", {entrada("P3")}));
  // With no row, the code is -1 and the client's description stays.
  EXPECT_EQ(codigos(*r3.members()[0].value.find("Registros")), "-1/cliente");
}

TEST_F(VinculosImportacao, EntryItemsAsExitsUseTheStagedFinalCode) {
  exec(
      "insert into TMP_TCADPRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCODSAIDA, BDDESCRICAOUNICA) values (3, null, "
      "'E1', null)");
  exec(
      "insert into TMP_TCADPRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCODSAIDA, BDDESCRICAOUNICA) values (3, 41, "
      "'E2', 'unica')");
  // With TUDO_SAIDA true, entry records are looked up among the session's staged exits by code.
  // E1's staged row has no key, so the record keeps its own 77 and description. e1, a repeat of E1
  // in another case, answers 0 with an empty description. E2 takes key 41 and BDDESCRICAOUNICA as
  // its description.
  const auto r = produtos(pedido("true", {entrada("E1") + "," + entrada("e1") + "," + entrada("E2")}));
  EXPECT_EQ(codigos(*r.members()[0].value.find("Registros")), "77/cliente 0/ 41/unica");
  // The lock is taken under the "tudo saida" label but released under the plain method name, so
  // both searches are needed.
  EXPECT_NE(logMutex().find(R"(BDACAO="TRANCOU" BDMETODO="GetProdutoEntrada - tudo saida")"),
            std::string::npos);
  EXPECT_NE(logMutex().find(R"(BDACAO="LIBEROU" BDMETODO="GetProdutoEntrada")"), std::string::npos);
}

// Published for a client: lists of texts cannot carry the caches'
// products, so the company and session caches count as empty, and the
// entry cache's keys come back, sorted, in place of the list sent.
TEST_F(VinculosImportacao, AtualizarDadosDaoIsPublishedWithoutTheCachesProductsAndAnswersTheEntryKeys) {
  // The method must appear in DSAdmin's listing for the desktop client's call below to reach it.
  EXPECT_NE(chamada("DSAdmin", "ListMethods", {s("TZYNMetodos")})
                .toJson()
                .find("\"TZYNMetodos.AtualizarDadosDao\""),
            std::string::npos);
  exec(
      "insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODSAIDA, BDDESCPROD) values (0, 10, 5, "
      "'A1', 'da empresa')");
  exec(
      "insert into TMP_TCADPRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCODSAIDA, BDDESCRICAOUNICA) values (3, 41, "
      "'E2', 'unica')");
  // A list of texts travels as a JSON array of strings.
  const auto listaDeTextos = [](std::vector<std::string> textos) {
    zyn::JsonValue lista = zyn::JsonValue::array();
    for (auto& t : textos) lista.append(zyn::JsonValue::string(std::move(t)));
    return lista;
  };
  auto cliente = desktop();
  const auto r =
      cliente->call("TZYNMetodos", "AtualizarDadosDao",
                    {j(R"({"Registros":[)" + saida("A1") + "," + entrada("E9") + "," + entrada("E2") + "]}"),
                     zyn::JsonValue::boolean(true), n(3), n(2), n(5), n(1), zyn::JsonValue::boolean(true),
                     listaDeTextos({"A1", "A1|10"}), zyn::JsonValue(), listaDeTextos({"VELHA"})});
  // The first result holds the entry cache's keys in the form session|code, sorted, and VELHA is
  // gone. The second holds the updated records. A1 ends as -1 although the company table holds it.
  // E9 keeps its own 77, and E2 takes the staged 41 with its unique description.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].toJson(), R"(["3|E2","3|E9"])");
  EXPECT_EQ(codigos(r[1]), "-1/cliente 77/cliente 41/unica");
}

TEST_F(VinculosImportacao, BadRequestsFailWithTheirTextsAndTheNextCallRuns) {
  // The three cases are an entry of origin 3, a record lacking BDORIGEMPROD, and a TUDO_SAIDA that
  // is a string instead of a boolean.
  const std::vector<std::pair<zyn::JsonValue, std::string>> casos = {
      {pedido("false", {entrada("X", "3")}), "Origem do produto não definida no movimento!"},
      {pedido("false", {R"({"BDCODSAIDA":"A"})"}), "Erro, o dao deve ter o campo BDORIGEMPROD"},
      {pedido(R"("x")", {saida("A1")}), "Não é um JSONTrue ou JSONFalse"},
  };
  for (const auto& [dados, texto] : casos)
    EXPECT_EQ(
        falha("TZYNMetodos", "GetVinculaProdutosImportacao", {dados, zyn::JsonValue::boolean(false)}).second,
        texto);
  // A normal request afterwards still answers, so a failed request leaves nothing held.
  EXPECT_EQ(codigos(*produtos(pedido("false", {saida("Q")})).members()[0].value.find("Registros")),
            "-1/cliente");
}

TEST_F(VinculosImportacao, ProductLinkingRunsItsThreeProceduresInOrder) {
  zyn_("pVincularProduto", {n(3), n(9)});
  // The order is part of the contract. SP_VINCULAR_PRODUTO gets both arguments, while
  // SP_UPDATE_CORREITENS_TEMP gets only the session.
  EXPECT_EQ(nomesChamados(), "SP_VINCULAR_PRODUTO|SP_UPDATE_INSUMOS_TEMP|SP_UPDATE_CORREITENS_TEMP");
  EXPECT_EQ(chamadasIsql("SP_VINCULAR_PRODUTO"), "3,9");
  EXPECT_EQ(chamadasIsql("SP_UPDATE_CORREITENS_TEMP"), "3");
}

TEST_F(VinculosImportacao, ProductLinkingGoesOnAfterAFailingProcedure) {
  // Dropping the first procedure makes its call fail, but the other two must still run. The
  // attempted statement shows in the query log and the failure in the error XML log.
  exec("drop procedure SP_VINCULAR_PRODUTO");
  zyn_("pVincularProduto", {n(3), n(9)});
  EXPECT_EQ(nomesChamados(), "SP_UPDATE_INSUMOS_TEMP|SP_UPDATE_CORREITENS_TEMP");
  EXPECT_NE(queryLog().find("SP_VINCULAR_PRODUTO(3, 9)"), std::string::npos);
  EXPECT_NE(logErrXml().find("SP_VINCULAR_PRODUTO"), std::string::npos);
}

TEST_F(VinculosImportacao, ParticipantsByTaxNumberThenNameAcrossSessions) {
  exec(
      "insert into TMP_TTERCEIRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCGCTER, BDNOMETER) values (4, 41, '111', "
      "'ALFA')");
  exec(
      "insert into TMP_TTERCEIRO_TEMP (BDSESSAO, BDEDITCHAVE, BDCGCTER, BDNOMETER) values (4, 42, '222', "
      "'BETA')");
  exec(
      "insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCGCTER, BDNOMETER) values (1, 43, '333', 'GAMA')");
  exec("insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCGCTER, BDNOMETER) values (1, 44, '444', '444')");
  // Session 4's staged table holds 111 and 222, and session 1's permanent table holds 333 and 444.
  // Record 2's tax number '#' matches nothing, so only its name BETA can find it. 999/Z matches
  // neither way.
  const std::string dados =
      R"({"Sessao":4,"CLS":[{"id":1,"cnpj":"111","nome":"X","cod":"0"},{"id":2,"cnpj":"#","nome":"BETA","cod":"0"},)"
      R"({"id":3,"cnpj":"333","nome":"Y","cod":"0"},{"id":4,"cnpj":"999","nome":"Z","cod":"0"},)"
      R"({"id":5,"cnpj":"444","nome":"444","cod":"0"}],"OUTRA":[{"id":6,"cnpj":"111","nome":"W","cod":"0"}]})";
  // Watching the participant connection lets sqls() return the statements it ran.
  observar(*globais.conexoesImportacao().FParticipanteConnection());
  const auto r = zyn_("GetVinculaParticipantesImportacao", {j(dados)});
  // The unmatched id 4 is dropped from the answer, and every value comes back as text. Ids 3 and 5
  // take the keys from the other session's table. OUTRA's 111 takes the same 41 as CLS's first
  // record.
  EXPECT_EQ(r.toJson(),
            R"({"CLS":{"CLASS_NAME":"CLS","Registros":[{"id":"1","cnpj":"111","nome":"X","cod":"41"},)"
            R"({"id":"2","cnpj":"#","nome":"BETA","cod":"42"},{"id":"3","cnpj":"333","nome":"Y","cod":"43"},)"
            R"({"id":"5","cnpj":"444","nome":"444","cod":"44"}]},)"
            R"("OUTRA":{"CLASS_NAME":"OUTRA","Registros":[{"id":"6","cnpj":"111","nome":"W","cod":"41"}]}})");
  size_t consultas = 0;
  for (const auto& s : sqls()) consultas += s.find("TMP_TTERCEIRO_TEMP") != std::string::npos;
  EXPECT_EQ(consultas, 5u);  // the repeated tax number reads the cache

  // A session given as text is session 0: only the searches over every
  // session match.
  const auto r0 = zyn_("GetVinculaParticipantesImportacao",
                       {j(R"({"Sessao":"4","CLS":[{"id":1,"cnpj":"111","nome":"X","cod":"0"},)"
                          R"({"id":2,"cnpj":"333","nome":"X","cod":"0"}]})")});
  EXPECT_EQ(r0.find("CLS")->find("Registros")->elements().size(), 1u);
  // A record without cod is refused, and the message starts with the invalid-argument text.
  EXPECT_EQ(falha("TZYNMetodos", "GetVinculaParticipantesImportacao",
                  {j(R"({"Sessao":4,"CLS":[{"id":1,"cnpj":"111","nome":"X"}]})")})
                .second.rfind("Argumento enviado ao servidor está inválido!", 0),
            0u);
  zyn_("pVincularParticipante", {n(7), n(1)});
  const auto ditas = sqls();
  // The call goes out as a single EXECUTE PROCEDURE statement on the watched connection, and the
  // database records its arguments.
  EXPECT_NE(std::find(ditas.begin(), ditas.end(), "EXECUTE PROCEDURE SP_VINCULAR_PARTICIPANTE(7,1)"),
            ditas.end());
  EXPECT_EQ(chamadasIsql("SP_VINCULAR_PARTICIPANTE"), "7,1");
}

TEST_F(VinculosImportacao, FactorsAndInconsistentProducts) {
  exec("insert into TMP_TFATCONV_TEMP values (3, 5, 10, 1, 99)");
  exec("insert into TMP_TFATCONV_TEMP values (3, 5, 11, 1, 0)");
  exec("insert into VEF_INCON_TCADPRO values (3, 12)");
  auto fator = [](int prod) {
    return R"({"BDCODPROD":)" + std::to_string(prod) +
           R"(,"BDCODFATCON":1,"BDALTCODFATCON":55,"BDCHAVE":0,"BDORDEM":0,"BDORDEMPRO":0,"BDSESSAO":0,"BDEDITCHAVE":0})";
  };
  const auto r =
      zyn_("GetVinculaFatorConversaoLancamentoProdutosImportacao",
           {j(R"({"Sessao":3,"Dependentes":[{"ORIGEM":1,"COD_EMP":5,"CLASS_NAME":"F","Registros":[)" +
              fator(10) + "," + fator(11) + "]}]}")});
  // Product 10 takes the staged 99. Product 11's staged 0 leaves the request's 55 in place.
  const auto& regs = r.find("F")->find("Registros")->elements();
  EXPECT_EQ(regs[0].find("BDALTCODFATCON")->toJson(), "99");
  EXPECT_EQ(regs[1].find("BDALTCODFATCON")->toJson(), "55");
  // The DAO variant, given 3, 5 and 1, resolves product 10 to the same staged 99.
  const auto dao =
      zyn_("AtualizarDadosFatorConversaoDao", {j(R"({"Registros":[)" + fator(10) + "]}"), n(3), n(5), n(1)});
  EXPECT_EQ(dao.elements()[0].find("BDALTCODFATCON")->toJson(), "99");

  auto incons = [](int prod) {
    return R"({"BDORDVINCPRO":1,"BDCODPROD":)" + std::to_string(prod) +
           R"(,"BDINCONSISTENTE":1,"BDSESSAO":0,"BDEDITCHAVE":0})";
  };
  const auto ri = zyn_("GetRegistrosInconsistentesProduto",
                       {j(R"({"Sessao":3,"Dependentes":[{"CLASS_NAME":"I","Registros":[)" + incons(12) + "," +
                          incons(0) + "," + incons(13) + "]}]}")});
  std::string marcas;
  for (const auto& e : ri.find("I")->find("Registros")->elements())
    marcas += e.find("BDINCONSISTENTE")->toJson();
  // Product 12, listed as inconsistent for session 3, and the zero product are marked 6. Product
  // 13 keeps its 1.
  EXPECT_EQ(marcas, "661");

  zyn_("pVincularFatorConversao", {n(3), n(9)});
  EXPECT_EQ(chamadasIsql("SP_VINCULAR_FATCONV"), "3,9");

  // With the staged table gone, the lookup must report an error and still leave the command lock
  // free.
  exec("drop table TMP_TFATCONV_TEMP");
  EXPECT_NE(falha("TZYNMetodos", "GetVinculaFatorConversaoLancamentoProdutosImportacao",
                  {j(R"({"Sessao":3,"Dependentes":[]})")})
                .first,
            "<no error>");
  EXPECT_TRUE(travaDeComandosLivre());
}

}  // namespace
}  // namespace zyn::tax_books::test
