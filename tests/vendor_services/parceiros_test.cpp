// The partner and BI usage upload against the web-SQL stand-in and a fresh
// database: what is reported, what is marked and what is pruned.

#include "vendor_services/parceiros.h"

#include <gtest/gtest.h>

#include "common/net/http_client.h"
#include "common/text/text.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "support/free_port.h"
#include "support/linhas_consulta.h"
#include "support/test_database.h"
#include "support/web_sql_stand_in.h"

namespace zyn::vendor_services {
namespace {

using Reply = zyn::test::WebSqlStandIn::Reply;

// kBase is the server folder handed to enviaParceiros. kGerenciador is the upper-cased update
// manager path that caminhoProcessoGerenciador derives from it, which the BI prune compares
// against BDPROCESSO-like values in TPARCEIRO_BI.
constexpr const char* kBase = "/srv/zyn/Servidor";
constexpr const char* kGerenciador = "/SRV/ZYN/UPDATE/GERENCIADORZYNSERVICO.EXE";

class ParceirosTest : public ::testing::Test {
 protected:
  ParceirosTest() {
    banco_.Params().database = db_.connectionString();
    banco_.Params().userName = "SYSDBA";
    banco_.Open();
    // Nothing at the maker yet; every insert succeeds.
    web_.respond([](const std::string& sql) { return sql.starts_with("select") ? Reply{200, ""} : Reply{}; });
  }
  void executa(const std::string& sql) {
    TSQLQueryZYN q(&banco_);
    q.setSQL(sql);
    q.ExecSQL();
  }
  // Rows come back as column values joined by "|", with SQL nulls printed as "<null>", so ordering
  // in the query fixes the vector's order.
  std::vector<std::string> linhas(const std::string& sql) {
    return zyn::test::linhasConsulta(&banco_, sql, "<null>");
  }
  // The clock is pinned to 2024-03-15 10:00, so the current month is '2024-03' and the BI month
  // reported is '2024-02'. The 1001 passed here is the bdcliente in every statement.
  void envia() {
    FakeClock relogio(makeDateTime(2024, 3, 15, 10));
    enviaParceiros({banco_, 1001, {}, http_, settings_, relogio, kBase});
  }
  // The statements sent to the maker, inserts only.
  std::vector<std::string> insercoes() {
    std::vector<std::string> r;
    for (const auto& sql : web_.sqls())
      if (sql.starts_with("insert")) r.push_back(sql);
    return r;
  }

  zyn::test::TestDatabase db_;
  TSQLConnectionZYN banco_;
  zyn::test::WebSqlStandIn web_;
  WebSqlSettings settings_ = web_.settings();
  CurlHttpClient http_;
};

// Both March rows are unsent, since a 'FALSE' BDENVIADO counts like null. Only one select and one
// insert, for 'Parceiro X', go out, yet both March rows end up TRUE. The February row is neither
// sent nor marked.
TEST_F(ParceirosTest, TheMonthsPartnerRunIsReportedOnceAndEveryUnsentRowOfTheMonthMarked) {
  executa("insert into TPARCEIRO values ('2024-03-02', 'Parceiro X', null)");
  executa("insert into TPARCEIRO values ('2024-03-09', 'Parceiro Y', 'FALSE')");
  executa("insert into TPARCEIRO values ('2024-02-20', 'Parceiro Z', null)");
  envia();
  const auto sqls = web_.sqls();
  ASSERT_GE(sqls.size(), 2u);
  // The select asks whether this client, month and process already exist at the maker. The empty
  // body means no, so the insert follows with quantidadeAcesso 1.
  EXPECT_EQ(
      sqls[0],
      "select bdcliente FROM ws_dados_integracoes_parceiros where bdcliente=1001 and bdref='2024-03' and "
      "bdSistema=50 and bdDescProcesso='Parceiro X'");
  EXPECT_EQ(
      sqls[1],
      "insert into ws_dados_integracoes_parceiros(bdcliente, bdCNPJ, bdIE, bdANOMES, bdSistema, "
      "bdDescProcesso, bdRef, quantidadeAcesso) values (1001,'','','2024-03',50,'Parceiro X','2024-03',1)");
  EXPECT_EQ(insercoes().size(), 1u);
  EXPECT_EQ(linhas("select BDNOME, BDENVIADO from TPARCEIRO order by BDDATA"),
            (std::vector<std::string>{"Parceiro Z|<null>", "Parceiro X|TRUE", "Parceiro Y|TRUE"}));
}

TEST_F(ParceirosTest, LastMonthsBiUsageIsReportedPerUserOnceAndThenMarked) {
  for (const char* linha : {
           "('ana', '2024-02-03', 'BI.EXE', null)",
           "('ana', '2024-02-03', 'BI.EXE', null)",
           "('ana', '2024-02-05', 'OUTRO.EXE', null)",
           "('bruno', '2024-02-10', 'BI.EXE', 1)",
           "('bruno', '2024-02-12', 'BI.EXE', null)",
           "('o''neil', '2024-02-29', 'BI.EXE', null)",
           "('velho', '2024-01-31', 'BI.EXE', null)",
           "('ana', '2024-03-02', 'BI.EXE', null)",
       })
    executa(std::string("insert into TPARCEIRO_BI values ") + linha);
  // The update manager's own use: of today it stays, older goes.
  executa(std::string("insert into TPARCEIRO_BI values ('ger', '2024-02-10', '") + kGerenciador + "', null)");
  executa(std::string("insert into TPARCEIRO_BI values ('ger', '2024-03-15', '") + kGerenciador + "', null)");
  envia();

  // ana's two February BI.EXE rows give quantity 2, and her OUTRO.EXE row is not counted. bruno,
  // who already has a row marked 1, gets no insert. The apostrophe in o'neil is doubled inside the
  // statement.
  EXPECT_EQ(
      insercoes(),
      (std::vector<std::string>{
          "insert into ws_dados_integracoes_parceiros(bdcliente, bdCNPJ, bdIE, bdANOMES, bdSistema, "
          "bdDescProcesso, bdRef, quantidadeAcesso) values (1001,'','','2024-02',50,'BI - ana','2024-02',2)",
          "insert into ws_dados_integracoes_parceiros(bdcliente, bdCNPJ, bdIE, bdANOMES, bdSistema, "
          "bdDescProcesso, bdRef, quantidadeAcesso) values (1001,'','','2024-02',50,'BI - o''neil',"
          "'2024-02',1)"}));
  // After the run, velho's January row and the manager's February row are gone. Every February row
  // is marked 1, while ana's March row and the manager's row of today stay unsent.
  EXPECT_EQ(linhas("select BDUSU, BDDATA, BDENVIADO from TPARCEIRO_BI order by BDUSU, BDDATA"),
            (std::vector<std::string>{"ana|2024-02-03|1", "ana|2024-02-03|1", "ana|2024-02-05|1",
                                      "ana|2024-03-02|<null>", "bruno|2024-02-10|1", "bruno|2024-02-12|1",
                                      "ger|2024-03-15|<null>", "o'neil|2024-02-29|1"}));
}

// With both tables empty, not even a select is sent.
TEST_F(ParceirosTest, NothingToReportStillRunsTheMarkAndAFailedInsertLeavesTheRestForLater) {
  envia();
  EXPECT_TRUE(web_.sqls().empty());

  executa("insert into TPARCEIRO_BI values ('ana', '2024-02-03', 'BI.EXE', null)");
  executa("insert into TPARCEIRO_BI values ('bia', '2024-02-04', 'BI.EXE', null)");
  executa("insert into TPARCEIRO values ('2024-03-02', 'Parceiro X', null)");
  // A 200 reply whose body is an error text counts as a failed insert. The partner insert fails
  // and the first BI user's insert fails, which stops the BI loop, and nothing gets marked.
  web_.respond([](const std::string& sql) {
    return sql.starts_with("select") ? Reply{200, ""} : Reply{200, "ERRO: tabela bloqueada"};
  });
  envia();
  EXPECT_EQ(insercoes().size(), 2u);  // the partner and the first user; the second is not tried
  EXPECT_EQ(linhas("select BDENVIADO from TPARCEIRO"), std::vector<std::string>{"<null>"});
  EXPECT_EQ(linhas("select count(*) from TPARCEIRO_BI where BDENVIADO is null"),
            std::vector<std::string>{"2"});

  // Already at the maker: no insert, and the rows are marked.
  web_.clear();
  // A select answering "1001" means the maker already holds the row. No insert is made, and the
  // rows are still marked as sent.
  web_.respond([](const std::string& sql) {
    return sql.starts_with("select") ? Reply{200, "1001"} : Reply{};
  });
  envia();
  EXPECT_TRUE(insercoes().empty());
  EXPECT_EQ(linhas("select BDENVIADO from TPARCEIRO"), std::vector<std::string>{"TRUE"});
  EXPECT_EQ(linhas("select count(*) from TPARCEIRO_BI where BDENVIADO is null"),
            std::vector<std::string>{"0"});
}

// Nothing listens on the free loopback port, so the web call cannot connect. enviaParceiros
// throws, and the partner row keeps its null mark.
TEST_F(ParceirosTest, AWebCallThatCannotBeMadeRaises) {
  executa("insert into TPARCEIRO values ('2024-03-02', 'Parceiro X', null)");
  settings_.zyn.address = "http://127.0.0.1:" + std::to_string(zyn::test::freeLoopbackPort()) + "/websql";
  EXPECT_THROW(envia(), std::exception);
  EXPECT_EQ(linhas("select BDENVIADO from TPARCEIRO"), std::vector<std::string>{"<null>"});
}

TEST(CaminhoGerenciadorTest, TheUpdateManagerIsNamedBesideTheServerFolder) {
  EXPECT_EQ(caminhoProcessoGerenciador("/srv/zyn/Servidor"), kGerenciador);
  EXPECT_EQ(caminhoProcessoGerenciador("/opt/zyn/"), "/OPT/ZYN/GERENCIADORZYNSERVICO.EXE");
}

}  // namespace
}  // namespace zyn::vendor_services
