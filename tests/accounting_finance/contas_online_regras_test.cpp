// The rule engine of the online account-configuration grid, in process on
// a real database: the verdicts with the statements they produce, the LIKE
// patterns, the nature pairing and the copy of a title's linked
// configurations.

#include <gmock/gmock.h>

#include <algorithm>

#include "contas_online_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Adds nothing to the fixture: each test gets its own server, sessions and database from the
// fixture's constructor, and `regra` runs the rule engine in process on a connection of the test's
// own.
class ContasOnlineRegrasTest : public ContasOnlineFixture {};

// Builds a change to one field of one configuration of plan 5, the plan every `conf`, `ref` and
// `entrada` row is seeded in. The list puts the account's own classification first and its title's
// after it, as `c12` and friends do. The default reference 0 addresses the `BDREFCTA = 0` row, and
// `prPrimeiraAlteracao` is always set here.
AlteracaoContaLinha alteracao(int chave, const std::string& campo, int valor,
                              std::vector<std::string> classif, int referencia = 0) {
  AlteracaoContaLinha a;
  a.prPlano = 5;
  a.prChave = chave;
  a.prCampo = campo;
  a.prValorNovo = valor;
  a.prListaClassficacoes = std::move(classif);
  a.prReferencia = referencia;
  a.prPrimeiraAlteracao = true;
  return a;
}

// Refusals are compared with `EXPECT_EQ`, so these texts must match the engine's byte for byte,
// including the accents.
constexpr const char* kIguais = "Contas débito e crédito não podem ser iguais!";
constexpr const char* kTitulo = "Nova configuração incompatível com lançamentos da conta título!";
// `kIncluir` refuses giving a value to an account field that was empty, and `kExcluir` refuses
// clearing one that was set, in either case while entries exist; the `\r` is part of both texts.
constexpr const char* kIncluir =
    "Existem lançamentos para esta conta, \rnão é possível incluir esta configuração!";
constexpr const char* kExcluir =
    "Existem lançamentos para esta conta, \rnão é possível excluir esta configuração!";

// One seed serves every case, so the verdicts depend only on the field, the value, the reference
// month and entry 1's date.
TEST_F(ContasOnlineRegrasTest, VerdictsAgainstTheEntriesOfTheConfigurationAndOfItsTitle) {
  isql(
      // 12: provision credit 200, one provision entry
      conf(12, "1.1.01.001") + ref(12, 0, "null", "200") + entrada(1, 0, 12, 12, "1.1.01.001", "1.1.01.001") +
      lancamento(1, "2024-03-01") +
      // 13: the classification that may have equal accounts
      conf(13, "3.08.001.000000006") + ref(13, 0, "null", "200") +
      // 30 under title 31, whose provision is debit 50, credit 300
      conf(30, "1.2.01.001") + conf(31, "1.2.01") + ref(31, 0, "50", "300") +
      entrada(2, 0, 31, 31, "1.2.01", "1.2.01.001") +
      // the same under "02"
      conf(40, "02.01.001") + conf(41, "02.01") + ref(41, 0, "50", "300") +
      entrada(3, 0, 41, 41, "02.01", "02.01.001") +
      // 50: a provision entry row whose accounting entry is gone
      conf(50, "1.3.01") + ref(50, 0, "null", "200") + entrada(9, 0, 50, 50, "1.3.01", "1.3.01"));

  // `esperado` is empty for an accepted change and a refusal text otherwise.
  struct Caso {
    const char* nome;
    int chave;
    const char* campo;
    int valor;
    std::vector<std::string> classif;
    int referencia;
    const char* data;  // of entry 1
    std::string esperado;
  };
  const std::vector<std::string> c12 = {"1.1.01.001", "1.1.01"};
  const std::vector<std::string> c30 = {"1.2.01.001", "1.2.01"};
  const std::vector<std::string> c40 = {"02.01.001", "02.01"};
  // Worked example: 12's provision credit is 200 and entry 1 is dated 2024-03-01, inside reference
  // 202403. Giving the empty debit the value 150 is then refused with `kIncluir`, and dated
  // 2024-02-29 it passes. Replacing 200 by 250 passes even with the entry inside the month.
  // Setting 30's debit to 300 meets title 31's credit 300 and gets `kTitulo`, while 40, under a
  // "02" title with the same accounts, passes. For 50, whose entry row has no accounting entry,
  // reference 0 still refuses, but 202403 finds no dated entry and accepts.
  const Caso casos[] = {
      {"history with entries", 12, "BDCODHISTPROV", 5, c12, 202403, "2024-03-01", ""},
      {"history complement", 12, "BDCODCOMPHISTPROV", 0, c12, 202403, "2024-03-01", ""},
      {"history under a title", 30, "BDCODHISTPROV", 300, c30, 0, "2024-03-01", ""},
      {"equal accounts", 12, "BDCONTADEBPROV", 200, c12, 202405, "2024-03-01", kIguais},
      {"equal accounts allowed", 13, "BDCONTADEBPROV", 200, {"3.08.001.000000006"}, 0, "2024-03-01", ""},
      {"equal accounts in the title", 30, "BDCONTADEBPROV", 300, c30, 0, "2024-03-01", kTitulo},
      {"equal accounts in a 02 title", 40, "BDCONTADEBPROV", 300, c40, 0, "2024-03-01", ""},
      {"setting on the first day", 12, "BDCONTADEBPROV", 150, c12, 202403, "2024-03-01", kIncluir},
      {"setting the day after", 12, "BDCONTADEBPROV", 150, c12, 202403, "2024-02-29", ""},
      {"clearing on the first day", 12, "BDCONTACREDPROV", 0, c12, 202403, "2024-03-01", kExcluir},
      {"clearing the day after", 12, "BDCONTACREDPROV", 0, c12, 202403, "2024-02-29", ""},
      {"replacing", 12, "BDCONTACREDPROV", 250, c12, 202403, "2024-03-01", ""},
      {"the other half", 12, "BDCONTADEBPGTO", 150, c12, 202403, "2024-03-01", ""},
      {"reference 0 counts the entry rows", 50, "BDCONTADEBPROV", 150, {"1.3.01"}, 0, "2024-03-01", kIncluir},
      {"a month counts only dated entries", 50, "BDCONTADEBPROV", 150, {"1.3.01"}, 202403, "2024-03-01", ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Rewritten before every case because the cases for month 202403 depend on whether entry 1
    // falls inside that month.
    isql(std::string("update VKRD_EMPRESAS_TLAN set BDDATA = '") + caso.data + "' where BDCHAVE = 1;");
    // A fresh vector per case, so the checks below see only this case's statements.
    std::vector<std::string> sql;
    EXPECT_EQ(regra(alteracao(caso.chave, caso.campo, caso.valor, caso.classif, caso.referencia), sql),
              caso.esperado);
    // An accepted change must carry its own `UPDATE` of the field; note the leading space the
    // engine puts before each statement.
    if (caso.esperado.empty()) {
      EXPECT_TRUE(std::any_of(sql.begin(), sql.end(), [&](const std::string& l) {
        return l.starts_with(std::string(" UPDATE TCONF_CONTAS_ONLINE_REF SET ") + caso.campo + " = ");
      })) << "the change itself";
    } else {
      EXPECT_TRUE(sql.empty()) << "a refusal appends nothing";
    }
  }
}

// Account 12 has no reference row at all. The engine first creates row 0 from the configuration,
// then copies the latest row at or before 202403 into 202403, applies the change to it, and
// finally clears `bdcopytitulo` on the configurations with the same classification.
TEST_F(ContasOnlineRegrasTest, ANewReferenceRowCopiesTheLatestEarlierOneAndTheChangeFollows) {
  isql(conf(12, "1.1.01.001"));
  std::vector<std::string> sql;
  AlteracaoContaLinha a = alteracao(12, "BDCONTADEBPROV", 123, {"1.1.01.001"}, 202403);
  a.prClassiNatPrazo = "2.1";  // no pairing for this account
  ASSERT_EQ(regra(a, sql), "");
  EXPECT_THAT(
      sql,
      ElementsAre(
          " INSERT INTO tconf_contas_online_ref (bdcodplanoonline, bdchave, bdrefcta, bdcodplapadrao, "
          "bdcodtphi, "
          "bdcopytitulo) SELECT FIRST 1 bdcodplanoonline, bdchave, 0, bdcodplapadrao, bdcodtphi, 1 FROM "
          "TCONF_CONTAS_ONLINE where BDCODPLANOONLINE = 5 and BDCHAVE = 12 ORDER BY BDCODPLANOONLINE DESC, "
          "BDCHAVE "
          "DESC",
          " INSERT INTO tconf_contas_online_ref (bdcodplanoonline, bdchave, bdrefcta, bdcodplapadrao, "
          "bdcodtphi, "
          "bdcontadebprov, bdcontacredprov, bdcodhistprov, bdcodcomphistprov, bdcontadebpgto, "
          "bdcontacredpgto, "
          "bdcodhistpgto, bdcodcomphistpgto, bdcopytitulo) SELECT FIRST 1 bdcodplanoonline, bdchave, 202403, "
          "bdcodplapadrao, bdcodtphi, bdcontadebprov, bdcontacredprov, bdcodhistprov, bdcodcomphistprov, "
          "bdcontadebpgto, bdcontacredpgto, bdcodhistpgto, bdcodcomphistpgto, 1 FROM tconf_contas_online_ref "
          "where "
          "BDCODPLANOONLINE = 5 and BDCHAVE = 12 and BDREFCTA <= 202403 ORDER BY BDCODPLANOONLINE DESC, "
          "BDCHAVE "
          "DESC, BDREFCTA DESC",
          " UPDATE TCONF_CONTAS_ONLINE_REF SET BDCONTADEBPROV = 123 ,BDCOPYTITULO = 0  where "
          "bdcodplanoonline = 5 "
          "and BDCHAVE = 12 and BDREFCTA = 202403",
          " update tconf_contas_online set bdcopytitulo = 0  where bdcodplanoonline = 5 and bdclassificacao "
          "= "
          "'1.1.01.001' and bdcopytitulo = 1; "));
  // The working month is set once, with the reference of the change, through the procedure the
  // test database records in `TEST_CALLS`.
  EXPECT_EQ(linhas("select ARGS from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA'"),
            std::vector<std::string>{"202403"});
}

// Traced: "1.1.A" yields its own prefix pattern, the same with the final "A" turned into "T", and
// that "T" prefix followed by ".A". A lowercase "a" yields only the plain pattern. Quotes are
// doubled inside each pattern, as "O'A" shows. `juntaPadroes` leaves the first pattern bare for
// the caller's own `like` and prefixes the others with "or <column> like".
TEST_F(ContasOnlineRegrasTest, PatternsOfAClassification) {
  EXPECT_THAT(padroesClassificacao("1.1.A"), ElementsAre("'1.1.A%'", "'1.1.T%'", "'1.1.T%.A%'"));
  EXPECT_THAT(padroesClassificacao("1.1.a"), ElementsAre("'1.1.a%'"));
  EXPECT_THAT(padroesClassificacao("O'A"), ElementsAre("'O''A%'", "'O''T%'", "'O''T%.A%'"));
  EXPECT_EQ(juntaPadroes(padroesClassificacao("1.1.A"), "up.x"),
            "'1.1.A%' or up.x like '1.1.T%' or up.x like '1.1.T%.A%'");
}

TEST_F(ContasOnlineRegrasTest, TheNatureOfTheAccountPairsTheProvisionWithThePayment) {
  struct Caso {
    const char* prefixo;
    const char* classificacao;
    const char* campo;
    std::string par;  // empty: no pairing
  };
  // Traced: under prefix "2.1", ".000000001" pairs a provision credit with the payment debit but
  // leaves a debit unpaired, ".000000009" pairs a debit with the payment credit, and a "3.1"
  // account is never paired. With an empty prefix both last rows are paired.
  const Caso casos[] = {
      {"2.1", "2.1.000000001.01", "BDCONTACREDPROV", "BDCONTADEBPGTO"},
      {"2.1", "2.1.000000003", "BDCONTACREDPROV", "BDCONTADEBPGTO"},
      {"2.1", "2.1.000000001.01", "BDCONTADEBPROV", ""},
      {"2.1", "2.1.000000009.01", "BDCONTADEBPROV", "BDCONTACREDPGTO"},
      {"2.1", "2.1.000000009.01", "BDCONTACREDPROV", ""},
      {"2.1", "3.1.000000009.01", "BDCONTADEBPROV", ""},
      {"", "9000000002", "BDCONTACREDPROV", "BDCONTADEBPGTO"},
      {"", "2.1.000000001", "BDCONTADEBPROV", "BDCONTACREDPGTO"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::string(caso.classificacao) + " " + caso.campo);
    // Account 12 is not seeded here; the value 77 must reappear in the paired statement.
    AlteracaoContaLinha a = alteracao(12, caso.campo, 77, {caso.classificacao});
    a.prClassiNatPrazo = caso.prefixo;
    std::vector<std::string> sql;
    ASSERT_EQ(regra(a, sql), "");
    const std::string par = caso.par.empty()
                                ? std::string("<none>")
                                : " update TCONF_CONTAS_ONLINE_REF set " + caso.par +
                                      " = 77 ,BDCOPYTITULO = 0  where BDCODPLANOONLINE = 5 and BDCHAVE = 12 "
                                      "and BDREFCTA = 0;";
    // The pairing statement starts with lowercase "update", which is what separates it from the
    // main change's uppercase " UPDATE".
    const auto achado = std::find_if(sql.begin(), sql.end(), [](const std::string& l) {
      return l.starts_with(" update TCONF_CONTAS_ONLINE_REF");
    });
    EXPECT_EQ(achado == sql.end() ? std::string("<none>") : *achado, par);
  }
}

// A field carrying extra text or naming no column is refused with a message that names it. An
// empty list, or one holding an empty classification, gets the "não foi informada" refusal. In
// every case nothing is appended and the working month is never set.
TEST_F(ContasOnlineRegrasTest, AFieldThatIsNoColumnAndAnEmptyListAreRefusedBeforeAnythingRuns) {
  std::vector<std::string> sql;
  EXPECT_THAT(regra(alteracao(12, "BDCONTADEBPROV = 1, BDCHAVE", 1, {"1.1"}), sql), HasSubstr("BDCHAVE"));
  EXPECT_THAT(regra(alteracao(12, "BDNAOEXISTE", 1, {"1.1"}), sql), HasSubstr("BDNAOEXISTE"));
  EXPECT_EQ(regra(alteracao(12, "BDCONTADEBPROV", 1, {}), sql),
            "A classificação da conta não foi informada!");
  EXPECT_EQ(regra(alteracao(12, "BDCONTADEBPROV", 1, {"", "1.1"}), sql),
            "A classificação da conta não foi informada!");
  EXPECT_TRUE(sql.empty());
  EXPECT_TRUE(linhas("select ARGS from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA'").empty());
}

// The title T (10, "1.1.01") governs entries of A (12, "1.1.01.001"); L (20)
// is linked to T.
class TituloTest : public ContasOnlineRegrasTest {
 protected:
  // Seeds the shared title scenario; the two arguments choose L's classification and the title
  // classification of L's entry 2.
  void semeia(const std::string& classificacaoL, const std::string& classifTituloL) {
    isql(tituloComVinculada(classificacaoL, classifTituloL));
  }
};

// A (12) is edited at 202403 under title "1.1.01", and L (20) is linked to that title, so L is
// copied for A. The copy takes A's classification, key link and `BDCODPLAPADRAO`/`BDCODTPHI` (7,
// 8), and keeps L's credit 21, texts with doubled quotes, date and percentage. L's zeros (debit,
// user) are written as null.
TEST_F(TituloTest, TheCopyOfALinkedConfigurationTakesTheEditedAccountAndKeepsItsOwnValues) {
  semeia("1.1.01", "1.1.01");
  std::vector<std::string> sql;
  ASSERT_EQ(regra(alteracao(12, "BDCONTADEBPROV", 555, {"1.1.01.001", "1.1.01"}, 202403), sql), "");

  // The copy's own key is written as null; the statements that follow find it as the highest
  // `BDCHAVE` of plan 5.
  const std::string X =
      "(select first 1 cc.bdchave from tconf_contas_online cc where cc.bdcodplanoonline = 5 order by "
      "cc.bdchave "
      "desc)";
  const auto inicio = std::find_if(sql.begin(), sql.end(), [](const std::string& l) {
    return l.starts_with("insert into tconf_contas_online ");
  });
  ASSERT_NE(inicio, sql.end());
  // The last statement of `sql` is left out because it follows the copy and is not part of it.
  std::vector<std::string> copia(inicio, sql.end() - 1);
  // Seven statements: the configuration, the move of L's entries, two cost centres and L's three
  // reference rows.
  ASSERT_EQ(copia.size(), 7u);
  EXPECT_EQ(
      copia[0],
      "insert into tconf_contas_online (BDCODPLANOONLINE,BDCHAVE,BDCLASSIFICACAO,BDCHAVEVINC,BDCOPYTITULO,"
      "BDCODPLAPADRAO,BDCODTPHI,BDCONTADEBPROV,BDCONTACREDPROV,BDCODHISTPROV,BDCODCOMPHISTPROV,"
      "BDCONTADEBPGTO,"
      "BDCONTACREDPGTO,BDCODHISTPGTO,BDCODCOMPHISTPGTO,BDCODUSU,BDDESCRICAO,BDOBSERVACAO,BDDATACAD,"
      "BDPERCENTUAL)"
      " values (5,null,'1.1.01.001',12,0,7,8,null,21,null,null,null,null,null,null,null,'O''Brien','it''s',"
      "'2024-03-05',2.5000);");
  // Entry 2 (key 20) moves to the copy only where its search classification falls under A.
  EXPECT_EQ(copia[1],
            " update tol_update_conta set bdclassiftitulo = '1.1.01.001', BDCHAVETITULO = " + X +
                ", bdchave = " + X +
                " where bdchave = 20 and bdcodplanoonline = 5 and  (bdclassifbusca like '1.1.01.001%');");
  EXPECT_EQ(copia[2],
            "insert into TCONF_CONTAS_ONLINE_CC (BDCODPLANOONLINE,BDCHAVE,BDCODCENTRO,BDCODTPCC,BDREFCTA) "
            "values (5," +
                X + ",1,9,0);");
  EXPECT_EQ(copia[3],
            "insert into TCONF_CONTAS_ONLINE_CC (BDCODPLANOONLINE,BDCHAVE,BDCODCENTRO,BDCODTPCC,BDREFCTA) "
            "values (5," +
                X + ",2,null,202401);");
  // L's reference rows in seed order 0, 202401, 202402; in 202402 the debit "0" becomes null while
  // 35 is kept.
  for (int i = 4; i < 7; ++i)
    EXPECT_TRUE(copia[static_cast<size_t>(i)].starts_with("insert into TCONF_CONTAS_ONLINE_REF ("));
  EXPECT_THAT(copia[4], HasSubstr(" values (5," + X + ",0,null,null,31,32,"));
  EXPECT_THAT(copia[6], HasSubstr(" values (5," + X + ",202402,null,null,null,35,"));

  // Before the copy: the title's reference rows become the account's, and
  // the title's entries under the account move to it.
  EXPECT_EQ(
      sql[0],
      "UPDATE OR INSERT INTO TCONF_CONTAS_ONLINE_REF (bdcodplanoonline, bdchave, bdrefcta, bdcodplapadrao, "
      "bdcodtphi, bdcontadebprov, bdcontacredprov, bdcodhistprov, bdcodcomphistprov, bdcontadebpgto, "
      "bdcontacredpgto, bdcodhistpgto, bdcodcomphistpgto, bdcopytitulo) VALUES (5, 12, 0, null, null, 100, "
      "200, "
      "null, null, null, null, null, null, 1) MATCHING (bdcodplanoonline, bdchave, bdrefcta)  ");
  EXPECT_EQ(
      sql[2],
      " update tol_update_conta set bdclassiftitulo = '1.1.01.001', BDCHAVETITULO = 12, bdchave = 12 where "
      "bdclassiftitulo = '1.1.01' and bdcodplanoonline = 5 and (bdclassifbusca like '1.1.01.001%');");
  // `sql[0]` already upserted the title's row 0 as A's, so the first `INSERT` is the month copy
  // rather than a row 0 built from the configuration.
  EXPECT_TRUE(
      sql[3].starts_with(" INSERT INTO tconf_contas_online_ref (bdcodplanoonline, bdchave, bdrefcta, "
                         "bdcodplapadrao, bdcodtphi, bdcontadebprov"))
      << "no reference-0 row: the title brought one";
}

// Without a configuration linked to the title, no insert is emitted and nothing refers to a copy's
// key.
TEST_F(TituloTest, NoLinkedConfigurationNoCopy) {
  isql(conf(10, "1.1.01") + ref(10, 0, "100", "200") + conf(12, "1.1.01.001") +
       entrada(1, 0, 10, 10, "1.1.01", "1.1.01.001"));
  std::vector<std::string> sql;
  ASSERT_EQ(regra(alteracao(12, "BDCONTADEBPROV", 555, {"1.1.01.001", "1.1.01"}, 0), sql), "");
  EXPECT_TRUE(std::none_of(sql.begin(), sql.end(), [](const std::string& l) {
    return l.starts_with("insert into") || l.find("(select first 1 cc.bdchave") != std::string::npos;
  }));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
