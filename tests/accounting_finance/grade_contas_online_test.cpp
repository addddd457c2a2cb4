// The grid methods over the protocol, on sessions whose provider read bound
// their connection: what a saved line leaves in the database, the guard
// between terminals, refusals and failures that write nothing, and the
// after-update statements.

#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "contas_online_fixture.h"
#include "database/transaction_scope.h"

namespace zyn::accounting_finance::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds one half of a request (used for "Provisao" and "Pagamento") with debit, credit and
// history codes, all 0 by default.
JsonValue metade(int deb = 0, int cred = 0, int hist = 0) {
  JsonValue m = JsonValue::object();
  m.add("AnterandoDebitoECredito", b(false));
  m.add("Debito", n(deb));
  m.add("Credito", n(cred));
  m.add("Historico", n(hist));
  return m;
}

// A request of plan 5 whose fields pair with nothing (prefix "2.1").
JsonValue pedido(int chave, const std::vector<std::pair<std::string, int>>& campos, int referencia,
                 std::vector<std::string> classif, bool inserindo = false, bool copia = false) {
  JsonValue p = JsonValue::object();
  p.add("Plano", n(5));
  p.add("Chave", n(chave));
  p.add("Referencia", n(referencia));
  p.add("Inserindo", b(inserindo));
  p.add("CopyChildrens", b(copia));
  p.add("Classificacoes", lista(std::move(classif)));
  p.add("ClassificacaoNatPrazo", s("2.1"));
  p.add("Provisao", metade());
  p.add("Pagamento", metade());
  // `add` returns a reference to the stored array, so each field is appended in place as a change
  // from 0 to the given value.
  JsonValue& alteracoes = p.add("Alteracoes", JsonValue::array());
  for (const auto& [campo, valor] : campos) {
    JsonValue item = JsonValue::object();
    item.add("Campo", s(campo));
    item.add("ValorAnterior", n(0));
    item.add("ValorNovo", n(valor));
    alteracoes.append(std::move(item));
  }
  return p;
}

// The same object with one member replaced (or removed with a null value).
JsonValue troca(const JsonValue& p, std::string_view nome, std::optional<JsonValue> valor) {
  // Copies every member except those named `nome`, keeping their order, then appends the new value
  // at the end if one is given. Passing `std::nullopt` removes the member.
  JsonValue r = JsonValue::object();
  for (const auto& m : p.members())
    if (m.name != nome) r.add(m.name, m.value);
  if (valor) r.add(std::string(nome), *valor);
  return r;
}

class GradeContasOnlineTest : public ContasOnlineFixture {
 protected:
  // Each row reads "reference|debit|credit|copy mark|standard plan", ordered by reference.
  std::vector<std::string> refs(int chave) {
    return linhas(
        "select BDREFCTA, BDCONTADEBPROV, BDCONTACREDPROV, BDCOPYTITULO, BDCODPLAPADRAO from "
        "TCONF_CONTAS_ONLINE_REF where BDCODPLANOONLINE = 5 and BDCHAVE = " +
        std::to_string(chave) + " order by BDREFCTA");
  }
  // Returns the text of a raised `RemoteException`, or "<no error>" when the call answers,
  // discarding `salva`'s answer. This tells raised errors apart from refusals returned as text;
  // other exception types propagate.
  std::string falha(rpc::RpcClient& c, const JsonValue& p) {
    try {
      salva(c, p);
    } catch (const rpc::RemoteException& e) {
      return e.what();
    }
    return "<no error>";
  }
};

TEST_F(GradeContasOnlineTest, ASavedFieldOpensTheReferenceRowsItNeeds) {
  isql(conf(40, "1.4.01") + conf(41, "1.4.02") + conf(42, "1.4.03"));
  auto c = ligado();
  // An empty answer means saved. A first field at reference 202403 leaves two rows: reference 0
  // carrying copy mark 1, and 202403 carrying the debit.
  EXPECT_EQ(salva(*c, pedido(40, {{"BDCONTADEBPROV", 123}}, 202403, {"1.4.01"})), "");
  EXPECT_THAT(refs(40), ElementsAre("0|null|null|1|7", "202403|123|null|0|7"));
  EXPECT_EQ(salva(*c, pedido(40, {{"BDCONTACREDPROV", 9}}, 202403, {"1.4.01"})), "");
  EXPECT_THAT(refs(40), ElementsAre("0|null|null|1|7", "202403|123|9|0|7"))
      << "a row already there: none added";

  // At reference 0 the saved field lands in that single row, with copy mark 0.
  EXPECT_EQ(salva(*c, pedido(41, {{"BDCONTADEBPROV", 123}}, 0, {"1.4.02"})), "");
  EXPECT_THAT(refs(41), ElementsAre("0|123|null|0|7"));
  EXPECT_EQ(salva(*c, pedido(41, {}, 0, {"1.4.02"})), "") << "no field: nothing to save";

  // The single-field form saves at reference 0.
  EXPECT_EQ(
      c->call("TZYNMetodos", "Executa_UpdateContaLine",
              {n(5), n(42), s("BDCONTACREDPROV"), n(77), n(0), n(0), n(0), n(0), s("2.1"), lista({"1.4.03"})})
          .back()
          .text(),
      "");
  EXPECT_THAT(refs(42), ElementsAre("0|null|77|0|7"));
}

class TituloGradeTest : public GradeContasOnlineTest {
 protected:
  // Rows read "BDCHAVELAN|BDCHAVETITULO|BDCHAVE|BDCLASSIFTITULO", ordered by BDCHAVELAN.
  std::vector<std::string> entradas() {
    return linhas(
        "select BDCHAVELAN, BDCHAVETITULO, BDCHAVE, BDCLASSIFTITULO from TOL_UPDATE_CONTA order by "
        "BDCHAVELAN");
  }
  std::vector<std::string> copias() {
    return linhas(
        "select BDCHAVE, BDCLASSIFICACAO, BDCODUSU, BDDESCRICAO, BDOBSERVACAO, BDDATACAD, BDPERCENTUAL, "
        "BDCONTADEBPROV, BDCONTACREDPROV from TCONF_CONTAS_ONLINE where BDCHAVEVINC = 12");
  }
  // Assumes the count query returns its single value on the first line.
  int conta(const std::string& tabela, int chave) {
    return std::stoi(
        linhas("select count(*) from " + tabela + " where BDCHAVE = " + std::to_string(chave))[0]);
  }
};

TEST_F(TituloGradeTest, AnAccountGovernedByATitleTakesItsRowsItsEntriesAndCopiesOfItsLinkedConfigurations) {
  isql(tituloComVinculada("1.1.01", "1.1.01"));
  auto c = ligado();
  ASSERT_EQ(salva(*c, pedido(12, {{"BDCONTADEBPROV", 555}, {"BDCODHISTPROV", 4}}, 202403,
                             {"1.1.01.001", "1.1.01"})),
            "");
  EXPECT_THAT(refs(12), ElementsAre("0|100|200|1|null", "202401|101|201|1|null", "202403|555|201|0|null"));
  EXPECT_THAT(entradas(), ElementsAre("1|12|12|1.1.01.001", "2|12|12|1.1.01.001", "3|10|10|1.1.01"))
      << "the linked configuration's entry moved with the title's; the copy's update found none";
  // Two fields still produce a single copy, and the text fields keep their quotes.
  EXPECT_THAT(copias(), ElementsAre("21|1.1.01.001|null|O'Brien|it's|2024-03-05|2.5000|null|21"))
      << "two fields, one copy";
  EXPECT_EQ(conta("TCONF_CONTAS_ONLINE_CC", 21), 2);
  EXPECT_EQ(conta("TCONF_CONTAS_ONLINE_REF", 21), 3);
  EXPECT_THAT(linhas("select BDCHAVEVINC, BDCLASSIFICACAO from TCONF_CONTAS_ONLINE where BDCHAVE = 20"),
              ElementsAre("10|1.1.01"));
}

TEST_F(TituloGradeTest, ALinkedConfigurationUnderAClassificationOfItsOwnHandsItsEntriesToTheCopy) {
  isql(tituloComVinculada("9.9", "9.9"));
  auto c = ligado();
  ASSERT_EQ(salva(*c, pedido(12, {{"BDCONTADEBPROV", 555}}, 202403, {"1.1.01.001", "1.1.01"})), "");
  EXPECT_THAT(entradas(), ElementsAre("1|12|12|1.1.01.001", "2|21|21|1.1.01.001", "3|10|10|1.1.01"));
  EXPECT_EQ(copias().size(), 1u);
}

TEST_F(GradeContasOnlineTest, OneTerminalAtATimePerLine) {
  // Two lines, 12 and 13, each with a reference-0 row, so a terminal's guard on one can be checked
  // against the other.
  isql(conf(12, "1.1.01.001") + ref(12, 0, "1", "2") + conf(13, "1.1.01.002") + ref(13, 0, "1", "2"));
  auto primeiro = ligado();
  auto segundo = ligado();
  auto teste = inst.conexao();
  std::future<std::string> retido;
  {
    TransactionScope trava(*teste);
    teste->ExecuteDirect("update TCONF_CONTAS_ONLINE_REF set BDCODHISTPROV = 1 where BDCHAVE = 12");
    // Runs on its own thread because the save blocks until the lock is released.
    retido = std::async(std::launch::async, [&] {
      return salva(*primeiro, pedido(12, {{"BDCODHISTPROV", 8}}, 0, {"1.1.01.001"}));
    });
    // Polls the monitoring table for an active statement carrying the first save's SET, which
    // proves it is blocked rather than not yet started.
    ASSERT_TRUE(esperar([&] {
      // The literal is split so that this query does not find itself.
      return linhas(
                 "select count(*) from mon$statements where mon$state = 1 and mon$sql_text containing "
                 "'SET BDCODHISTPROV = ' || '8'")[0] != "0";
    })) << "the first save waits on the held row";
    EXPECT_EQ(salva(*segundo, pedido(12, {{"BDCODHISTPROV", 9}}, 0, {"1.1.01.001"})),
              "Este registro está sento alterado por outro terminal!");
    EXPECT_EQ(salva(*segundo, pedido(13, {{"BDCODHISTPROV", 9}}, 0, {"1.1.01.002"})), "");
    // A zero-length wait still timing out confirms the first save has not finished.
    EXPECT_EQ(retido.wait_for(0s), std::future_status::timeout);
    trava.rollback();  // a commit would fail the waiting update
  }
  EXPECT_EQ(retido.get(), "");
  EXPECT_EQ(salva(*segundo, pedido(12, {{"BDCODHISTPROV", 9}}, 0, {"1.1.01.001"})), "");
  EXPECT_THAT(linhas("select BDCHAVE, BDCODHISTPROV from TCONF_CONTAS_ONLINE_REF order by BDCHAVE"),
              ElementsAre("12|9", "13|9"));
}

TEST_F(GradeContasOnlineTest, RefusalsAndFailuresWriteNothing) {
  isql(conf(12, "1.1.01.001") + conf(13, "1.1.01.002") + ref(13, 0, "null", "200") +
       "alter table TCONF_CONTAS_ONLINE_REF add constraint CK_TESTE check (BDCONTADEBPROV <> 666);");
  auto c = ligado();
  // A debit of 200 equals the row's credit and is refused. The earlier history change is not
  // written either.
  EXPECT_EQ(salva(*c, pedido(13, {{"BDCODHISTPROV", 4}, {"BDCONTADEBPROV", 200}}, 0, {"1.1.01.002"})),
            "Contas débito e crédito não podem ser iguais!");
  EXPECT_THAT(refs(13), ElementsAre("0|null|200|0|null")) << "not the first field's change either";

  // A database failure is answered as text rather than raised. The text carries the constraint
  // name and the failing SQL.
  const std::string script = salva(*c, pedido(12, {{"BDCONTADEBPROV", 666}}, 0, {"1.1.01.001"}));
  EXPECT_THAT(script, StartsWith("Não foi possível gravar as alterações!\rErro : "));
  EXPECT_THAT(script, HasSubstr("CK_TESTE"));
  EXPECT_THAT(script, HasSubstr("Sql:  UPDATE TCONF_CONTAS_ONLINE_REF SET BDCONTADEBPROV = 666"));
  EXPECT_TRUE(refs(12).empty()) << "the reference row opened before rolled back";

  // A field name that is not a bare column is answered with text naming BDCHAVE.
  EXPECT_THAT(salva(*c, pedido(12, {{"BDCONTADEBPROV = 1, BDCHAVE", 1}}, 0, {"1.1.01.001"})),
              HasSubstr("BDCHAVE"));
  EXPECT_EQ(salva(*c, pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {})),
            "A classificação da conta não foi informada!");
  EXPECT_TRUE(refs(12).empty());
  EXPECT_TRUE(
      linhas("select ARGS from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA' and ARGS = '0'").size() == 3u)
      << "the refusals before the rules ran nothing";

  // A missing or wrongly typed member raises a `RemoteException` naming that member in quotes;
  // "CopyChildrens" is sent as text instead of a boolean.
  EXPECT_THAT(falha(*c, troca(pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {"1.1.01.001"}), "Chave", std::nullopt)),
              HasSubstr("\"Chave\""));
  JsonValue semMetade =
      troca(pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {"1.1.01.001"}), "Provisao", std::nullopt);
  EXPECT_THAT(falha(*c, semMetade), HasSubstr("\"Provisao\""));
  EXPECT_THAT(
      falha(*c, troca(pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {"1.1.01.001"}), "CopyChildrens", s("true"))),
      HasSubstr("\"CopyChildrens\""));
  EXPECT_TRUE(refs(12).empty());
  EXPECT_EQ(salva(*c, pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {"1.1.01.001"})), "")
      << "every mark was dropped";
}

TEST_F(GradeContasOnlineTest, ASessionWithoutItsConnectionFailsUntilAProviderReadBindsIt) {
  isql(conf(12, "1.1.01.001"));
  // This session has not read a provider, so no connection is bound to it yet.
  auto c = cliente();
  EXPECT_EQ(falha(*c, pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {"1.1.01.001"})),
            "Erro interno em function TZYNMetodos.Executa_UpdateContaLine: connection = nil");
  c->call("TZYN", "GetProviderName", {s("TCONF_CONTAS_ONLINE"), s(""), b(false)});
  EXPECT_EQ(salva(*c, pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {"1.1.01.001"})), "");
  EXPECT_THAT(refs(12), ElementsAre("0|1|null|0|7"));
}

TEST_F(GradeContasOnlineTest, AFailingReadFailsTheCall) {
  // Dropping the table makes the read of TOL_UPDATE_CONTA fail; the call raises and nothing is
  // written.
  isql(conf(12, "1.1.01.001") + "drop table TOL_UPDATE_CONTA;");
  auto c = ligado();
  EXPECT_THAT(falha(*c, pedido(12, {{"BDCONTADEBPROV", 1}}, 0, {"1.1.01.001"})),
              HasSubstr("TOL_UPDATE_CONTA"));
  EXPECT_TRUE(refs(12).empty());
}

// Line 12 with references 202401 (and 202402 for the "no earlier" case);
// 20 and 21 are linked to it, 21 already at 202403.
class DepoisTest : public GradeContasOnlineTest {
 protected:
  DepoisTest() {
    isql(conf(12, "1.1.01.001") + ref(12, 202401, "1", "2") + conf(20, "1.1.01.001", "12") +
         conf(21, "1.1.01.001", "12") + conf(30, "1.1.02") + ref(30, 0, "1", "2") +
         "insert into TCONF_CONTAS_ONLINE_REF (BDCODPLANOONLINE, BDCHAVE, BDREFCTA, BDCODPLAPADRAO, "
         "BDCODTPHI, "
         "BDCONTADEBPROV, BDCONTACREDPROV, BDCODHISTPROV, BDCONTADEBPGTO, BDCONTACREDPGTO, BDCODHISTPGTO, "
         "BDCOPYTITULO) values (5, 20, 202401, 0, 3, 0, 7, null, 8, 9, 10, 1);" +
         ref(21, 202401, "4", "5") + ref(21, 202403, "4", "5") +
         "insert into TCONF_CONTAS_ONLINE_CC values (5, 20, 1, 9, 202401);"
         "insert into TCONF_CONTAS_ONLINE_CC values (5, 20, 2, 9, 202401);");
  }
  JsonValue inserindo(int chave, bool copia, int referencia = 202403,
                      const std::string& classif = "1.1.01.001") {
    // An inserting request with one payment field, a provision half of (11, 0, 13) and a payment
    // half of (0, 15, 16).
    JsonValue p = pedido(chave, {{"BDCODHISTPGTO", 6}}, referencia, {classif}, true, copia);
    p = troca(p, "Provisao", metade(11, 0, 13));
    return troca(p, "Pagamento", metade(0, 15, 16));
  }
  std::vector<std::string> chamadas() {
    return linhas("select ARGS from TEST_CALLS where NAME = 'SP_ATU_LANCAMENTOS_CONTABIL' order by ID");
  }
  // The answer's first element is the given statement list extended with the statements to run
  // after the update.
  std::vector<JsonValue> depois(rpc::RpcClient& c, const JsonValue& p) {
    return c.call("TZYNMetodos", "AfterExecuta_UpdateContaLineVariosCampos", {p, lista({"anterior"})});
  }
};

TEST_F(DepoisTest, CopyChildrensCopiesTheLinkedRowsOfTheLatestEarlierReference) {
  auto c = ligado();
  const auto r = depois(*c, inserindo(12, true));
  // The two values are the extended list and an empty text.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].text(), "");
  ASSERT_EQ(r[0].elements().size(), 3u) << "exactly the two inserts after what was there";
  EXPECT_EQ(r[0].elements()[0].text(), "anterior");
  EXPECT_THAT(r[0].elements()[1].text(), StartsWith("INSERT INTO TCONF_CONTAS_ONLINE_REF "));
  EXPECT_THAT(r[0].elements()[2].text(), StartsWith("INSERT INTO TCONF_CONTAS_ONLINE_CC "));

  EXPECT_EQ(salva(*c, inserindo(12, true)), "");
  EXPECT_THAT(
      linhas("select BDCHAVE, BDREFCTA, BDCONTACREDPROV, BDCOPYTITULO from TCONF_CONTAS_ONLINE_REF where "
             "BDCHAVE in (20, 21) order by BDCHAVE, BDREFCTA"),
      ElementsAre("20|202401|7|1", "20|202403|7|1", "21|202401|5|0", "21|202403|5|0"));
  EXPECT_THAT(
      linhas(
          "select BDCHAVE, BDCODCENTRO, BDREFCTA from TCONF_CONTAS_ONLINE_CC order by BDREFCTA, BDCODCENTRO"),
      ElementsAre("20|1|202401", "20|2|202401", "20|1|202403", "20|2|202403"));
  EXPECT_TRUE(chamadas().empty());
}

TEST_F(DepoisTest, WithoutCopyEachLinkedRowRepointsItsEntriesProvisionThenPayment) {
  auto c = ligado();
  EXPECT_EQ(salva(*c, troca(inserindo(12, false), "Inserindo", b(false))), "");
  EXPECT_TRUE(chamadas().empty()) << "not inserting: nothing after";

  EXPECT_EQ(salva(*c, inserindo(12, false)), "");
  EXPECT_THAT(chamadas(), ElementsAre("5,20,0,11,null,13,null,7,null,0,3,202403,12",
                                      "5,20,1,null,15,16,8,9,10,0,3,202403,12",
                                      "5,21,0,11,null,13,4,5,null,0,0,202403,12",
                                      "5,21,1,null,15,16,null,null,null,0,0,202403,12"));
  EXPECT_EQ(salva(*c, inserindo(30, false, 202403, "1.1.02")), "");
  EXPECT_EQ(salva(*c, inserindo(12, false, 202401)), "");
  EXPECT_EQ(chamadas().size(), 4u) << "no linked row, no earlier reference: no call";

  // "prov" in lower case selects the provision half: the payment half may
  // be absent.
  EXPECT_EQ(
      salva(*c, troca(pedido(12, {{"bdcodhistprov", 3}}, 0, {"1.1.01.001"}), "Pagamento", std::nullopt)), "");
}

TEST_F(DepoisTest, ATextPlanPassesTheFieldsAndFailsAfterThem) {
  auto c = ligado();
  EXPECT_THAT(falha(*c, troca(inserindo(12, false), "Plano", s("5"))), HasSubstr("\"Plano\""));
  EXPECT_THAT(linhas("select BDREFCTA from TCONF_CONTAS_ONLINE_REF where BDCHAVE = 12"),
              ElementsAre("202401"));
  EXPECT_TRUE(chamadas().empty());
}

}  // namespace
}  // namespace zyn::accounting_finance::test
