/*
 * Tests TControleNomeSistema, which decides from the TPERSONALIZACAO row which of two product
 * lines is current and derives from that the system name, the executable name, placeholder
 * substitution and module-code translation. The static check looks only at the module-code text.
 * The fixture writes one personalisation row into a fresh database and calls loadResStr with a
 * factory that opens a new connection, so each decision reads the row just stored. Callbacks
 * registered with RegisterAfterLoadResStr run in registration order after a load, including one
 * whose connection fails.
 */
#include "remote_methods/product_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/sql_connection.h"
#include "support/test_database.h"

namespace zyn {
namespace {

TEST(ProductLine, IsDecidedByASubstringTestOfTheModuleCodes) {
  struct Case {
    std::string_view sistemas;
    bool novoOrvel;
  };
  const Case cases[] = {
      {"1500,1501,", true},  {"50,1500,", false},  // holds "50,"
      {"1510,1517,", false},                       // neither code marks the line
      {"11500,", true},                            // a substring test: 11500 holds 1500
      {"1522", true},        {"1519,1521,1523,1524,", false},
      {"", false},           {"52,53,", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TControleNomeSistema::isVezuVeriv(c.sistemas), c.novoOrvel) << c.sistemas;
}

// A fresh database whose personalisation row the test sets before deciding.
class ProductNames : public ::testing::Test {
 protected:
  std::unique_ptr<TSQLConnectionZYN> open() {
    // Opens a new connection as SYSDBA on each call; the caller owns it.
    auto connection = std::make_unique<TSQLConnectionZYN>();
    connection->Params().database = db.connectionString();
    connection->Params().userName = "SYSDBA";
    connection->Open();
    return connection;
  }

  // Each statement gets a connection of its own, which is released when the statement has run.
  void run(const std::string& sql) { open()->ExecuteDirect(sql); }

  void decide(std::string_view sistemas, std::string_view situacao) {
    run("delete from TPERSONALIZACAO");
    // Leaves exactly one row; the values are spliced into the SQL text, so they must hold no
    // quote.
    run("insert into TPERSONALIZACAO (BDSISTEMAS, BDSITUACAO) values ('" + std::string(sistemas) + "', '" +
        std::string(situacao) + "')");
    // Reloads through a factory that opens a fresh connection each time it is called.
    nomes.loadResStr([this] { return open(); });
  }

  zyn::test::TestDatabase db;
  TControleNomeSistema nomes;
};

TEST_F(ProductNames, PlaceholdersTakeTheNamesOfTheDecidedLine) {
  struct Case {
    std::string_view texto, nivra, novoOrvel;
  };
  const Case cases[] = {
      {"O #SISTEMA# detectou", "O Nivra detectou", "O Novo Orvel detectou"},
      {"#sistema# em minúsculas", "Nivra em minúsculas", "Novo Orvel em minúsculas"},
      {"#SISTEMAAC#", "Drovian NIVRA", "ZYN Novo Orvel Tarsento"},
      {"#&SISTEMA#", "&Nivra", "&Novo Orvel"},
      {"Sobre o #&SISTEMA#", "&Sobre o Nivra", "&Sobre o Novo Orvel"},
      {"pasta #AC#", "pasta drovian", "pasta sistema"},
      {"#SISTEMAESR#-#SISTEMAESR#", "NIVRA-NIVRA", "KZ-KZ"},
      {"#SISTEMAESRA#", "QW", "KZ"},
      {"Sem marcadores", "Sem marcadores", "Sem marcadores"},
      // Kinds mixed: each step starts from the text as given, the last wins.
      {"#SISTEMA# e #AC#", "#SISTEMA# e drovian", "#SISTEMA# e sistema"},
  };

  // Codes 52,53 with situation W decide the default line.
  decide("52,53,", "W");
  EXPECT_EQ(nomes.Sistema(), "Nivra");
  EXPECT_FALSE(nomes.isVezuVeriv());
  EXPECT_EQ(nomes.getExeName(), "nivra.exe");
  for (const auto& c : cases) EXPECT_EQ(nomes.getTextoSubstituindoSistema(c.texto), c.nivra) << c.texto;

  // Codes 1500,1501 with situation W decide the other line and set Tarsento.
  decide("1500,1501,", "W");
  EXPECT_EQ(nomes.Sistema(), "Novo Orvel");
  EXPECT_TRUE(nomes.Tarsento());
  EXPECT_EQ(nomes.getExeName(), "vezuveriv.exe");
  for (const auto& c : cases) EXPECT_EQ(nomes.getTextoSubstituindoSistema(c.texto), c.novoOrvel) << c.texto;

  // Situation A clears Tarsento, and #SISTEMAAC# loses the last word it had under W.
  decide("1500,", "A");
  EXPECT_FALSE(nomes.Tarsento());
  EXPECT_EQ(nomes.getTextoSubstituindoSistema("#SISTEMAAC#"), "ZYN Novo Orvel");
}

TEST_F(ProductNames, ModuleCodesTranslateTowardsTheCurrentLine) {
  // On the default line the other line's codes map back, 1500 to 50 and 1515 to 135, while a code
  // with no pair such as 51 stays as it is.
  decide("50,", "");
  EXPECT_EQ(nomes.sistemaWebEquivalente(50), 50);
  EXPECT_EQ(nomes.sistemaWebEquivalente(1500), 50);
  EXPECT_EQ(nomes.sistemaWebEquivalente(1515), 135);
  EXPECT_EQ(nomes.sistemaWebEquivalente(51), 51);

  decide("1500,", "");
  // On the other line the mapping runs the opposite way, and 51 still stays.
  EXPECT_EQ(nomes.sistemaWebEquivalente(50), 1500);
  EXPECT_EQ(nomes.sistemaWebEquivalente(135), 1515);
  EXPECT_EQ(nomes.sistemaWebEquivalente(1500), 1500);
  EXPECT_EQ(nomes.sistemaWebEquivalente(51), 51);
}

TEST_F(ProductNames, AnyFailureMeansTheNivraLineAndTheCallbacksStillRun) {
  std::vector<std::string> calls;
  // The first callback reads Sistema(), so it sees the state the load has just left.
  nomes.RegisterAfterLoadResStr([&] { calls.push_back("a:" + nomes.Sistema()); });
  nomes.RegisterAfterLoadResStr([&] { calls.push_back("b"); });

  decide("1500,", "W");
  EXPECT_EQ(calls, (std::vector<std::string>{"a:Novo Orvel", "b"}));

  // No row: the Nivra line, and an empty situation clears the mark.
  run("delete from TPERSONALIZACAO");
  nomes.loadResStr([this] { return open(); });
  EXPECT_EQ(nomes.Sistema(), "Nivra");
  EXPECT_FALSE(nomes.Tarsento());

  decide("1500,", "W");
  calls.clear();
  // A factory that throws: the line falls back to the default and both callbacks still run, but
  // Tarsento keeps the true it had.
  nomes.loadResStr([]() -> std::unique_ptr<TSQLConnectionZYN> { throw std::runtime_error("sem banco"); });
  EXPECT_EQ(nomes.Sistema(), "Nivra");
  EXPECT_TRUE(nomes.Tarsento());  // left as it was
  EXPECT_EQ(calls, (std::vector<std::string>{"a:Nivra", "b"}));

  // A missing table fails the open of the query; the line is Nivra again.
  decide("1500,", "W");
  run("drop table TPERSONALIZACAO");
  nomes.loadResStr([this] { return open(); });
  EXPECT_EQ(nomes.Sistema(), "Nivra");
  // Tarsento again keeps the value set by the previous load, as with the throwing factory.
  EXPECT_TRUE(nomes.Tarsento());
}

}  // namespace
}  // namespace zyn
