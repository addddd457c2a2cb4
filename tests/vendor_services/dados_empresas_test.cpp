// The company data of the portal call against a fresh database: when it is
// due, what each company carries, the rows marked as sent and the reference
// months set on the way.

#include "vendor_services/dados_empresas.h"

#include <gtest/gtest.h>

#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "support/linhas_consulta.h"
#include "support/test_database.h"

namespace zyn::vendor_services {
namespace {

// Each test opens its own fresh database as SYSDBA.
class DadosEmpresasTest : public ::testing::Test {
 protected:
  DadosEmpresasTest() {
    banco_.Params().database = db_.connectionString();
    banco_.Params().userName = "SYSDBA";
    banco_.Open();
  }
  void executa(const std::string& sql) {
    TSQLQueryZYN q(&banco_);
    q.setSQL(sql);
    q.ExecSQL();
  }
  // Returns the first column of the first row. "<nada>" stands for no row and "<null>" for a null
  // value.
  std::string escalar(const std::string& sql) {
    TSQLQueryZYN q(&banco_);
    q.setSQL(sql);
    q.openOrRaise();
    return q.IsEmpty() ? "<nada>" : q.Fields(0).asString().value_or("<null>");
  }
  DadosEmpresasPasso coleta(LocalDateTime agora, bool manual = false, bool baseTeste = false) {
    FakeClock relogio(agora);
    manual_ = manual;
    return coletaDadosEmpresas(banco_, relogio, manual_, baseTeste);
  }

  zyn::test::TestDatabase db_;
  TSQLConnectionZYN banco_;
  std::atomic<bool> manual_{false};
};

TEST_F(DadosEmpresasTest, TheDataIsDueEverySixWholeMonthsOnDays11To24OrOnRequest) {
  // One company is flagged 'TRUE' and one 'false'. Both are collected (381), but
  // `empresasContadas` comes out as 1 (384).
  executa("insert into VW_EMPRESAS_REF_ATUAL values (1, '1', '1', 'Um', 'TRUE')");
  executa("insert into VW_EMPRESAS_REF_ATUAL values (2, '2', '2', 'Dois', 'false')");
  struct Caso {
    const char* nome;
    std::optional<std::string> ultimoEnvio;  // none: no row
    LocalDateTime agora;
    bool manual;
    bool baseTeste;
    bool devido;
  };
  // Days 10 and 25 fall outside the window, while days 11 and 24 are inside. Sent 5 months and 29
  // days ago is not yet six whole months. Never sent, or sent at a null time, is due at once. A
  // request is due on any day. A test database is due but collects nothing (380).
  const std::vector<Caso> casos{
      {"day 10, sent 7 months ago", "2023-08-10 09:00", makeDateTime(2024, 3, 10, 10), false, false, false},
      {"day 25, sent 7 months ago", "2023-08-25 09:00", makeDateTime(2024, 3, 25, 10), false, false, false},
      {"day 11, sent 7 months ago", "2023-08-11 09:00", makeDateTime(2024, 3, 11, 10), false, false, true},
      {"day 24, sent 7 months ago", "2023-08-24 09:00", makeDateTime(2024, 3, 24, 10), false, false, true},
      {"5 months and 29 days ago", "2023-09-17 09:00", makeDateTime(2024, 3, 15, 10), false, false, false},
      {"never sent", std::nullopt, makeDateTime(2024, 3, 15, 10), false, false, true},
      {"a null send time", "null", makeDateTime(2024, 3, 15, 10), false, false, true},
      {"a client's request on day 3", "2024-03-01 09:00", makeDateTime(2024, 3, 3, 10), true, false, true},
      {"a test database", std::nullopt, makeDateTime(2024, 3, 15, 10), false, true, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Cleared each case, so one case's last-send row cannot decide the next.
    executa("delete from TPARAMETRO");
    // `BDULTRECWSZYN` holds the last send time. The text "null" inserts an SQL null rather than a
    // date.
    if (c.ultimoEnvio)
      executa("insert into TPARAMETRO (BDPARAM, BDVALORDAT) values ('BDULTRECWSZYN', " +
              (*c.ultimoEnvio == "null" ? std::string("null") : "'" + *c.ultimoEnvio + "'") + ")");
    const DadosEmpresasPasso r = coleta(c.agora, c.manual, c.baseTeste);
    EXPECT_EQ(r.devido, c.devido);
    const bool coletou = c.devido && !c.baseTeste;
    EXPECT_EQ(r.empresas.size(), coletou ? 2u : 0u);
    EXPECT_EQ(r.indice.size(), coletou ? 2u : 0u);
    // The count comes in every pass.
    EXPECT_EQ(r.empresasContadas, 1);
    EXPECT_FALSE(manual_.load());
  }
}

TEST_F(DadosEmpresasTest, CompaniesCarryRevenueRegimeAndTheirLastClosingEvent) {
  // Companies with each federal regime; 1 has revenue of two years, 6 none.
  const int regimes[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 9}, {6, 1}};
  for (const auto& [codigo, regime] : regimes) {
    executa("insert into VW_EMPRESAS_REF_ATUAL values (" + std::to_string(codigo) + ", 'CNPJ" +
            std::to_string(codigo) + "', 'IE', 'Empresa Ação " + std::to_string(codigo) + "', 'TRUE')");
    executa("insert into VW_TENQFED values (" + std::to_string(codigo) + ", " + std::to_string(regime) +
            ", 7)");
    if (codigo != 6)
      executa("insert into TDADOS_EMPRESAS (BDEMPRESA, BDANO, BD01, BD03, BDPROCESSADO) values (" +
              std::to_string(codigo) + ", 2023, 10.25, 3, 'True')");
  }
  executa(
      "insert into TDADOS_EMPRESAS (BDEMPRESA, BDANO, BD01, BD03, BDPROCESSADO) values (1, 2022, 5, 3, "
      "'True')");
  // Company 2's 2021 row is already marked 'False', so it is left out.
  executa("insert into TDADOS_EMPRESAS (BDEMPRESA, BDANO, BD01, BDPROCESSADO) values (2, 2021, 9, 'False')");
  executa(
      "insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDOPCAOESOCIAL, BDGRUPO, BDREFINIDCTFWEB) values "
      "(6, 2, 3, '202210')");
  // Both events have type 20. The later return date wins, so `R5` of 2024-01-31 is kept over `R4`.
  executa(
      "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODTIPO, BDSTATUS, BDRECIBO, BDDATARETORNO) "
      "values (5, 6, 20, 2, 'R5', '2024-01-31 09:30')");
  executa(
      "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODTIPO, BDSTATUS, BDRECIBO, BDDATARETORNO) "
      "values (4, 6, 20, 2, 'R4', '2023-12-31 09:30')");

  const DadosEmpresasPasso r = coleta(makeDateTime(2024, 3, 15, 10), true);
  // There are six revenue rows marked 'True': company 1 twice and companies 2 to 5 once each.
  // Company 6 is appended last, giving 7 entries.
  ASSERT_EQ(r.empresas.size(), 7u);
  auto entrada = [&](size_t i) -> const DadosEmpresa& { return r.empresas.at(i); };
  // The revenue rows first, one entry a row (the row already read left
  // out); the eSocial step updates the first entry of a company and sets
  // the current year, and appends the company without revenue.
  std::vector<int> codigos;
  for (const DadosEmpresa& d : r.empresas) codigos.push_back(d.cod_nivra);
  std::sort(codigos.begin(), codigos.end());
  EXPECT_EQ(codigos, (std::vector<int>{1, 1, 2, 3, 4, 5, 6}));
  int umAtualizado = 0;
  for (const DadosEmpresa& d : r.empresas) {
    SCOPED_TRACE(d.cod_nivra);
    // Indexed by company code, slot 0 unused. Regimes 1, 2, 3 and 4 map to 1, 2, 0 and 3. Company
    // 5's unknown regime 9 ends up as 0, and company 6's regime 1 as 1.
    const int esperado[] = {0, 1, 2, 0, 3, 0, 1};
    EXPECT_EQ(d.enquadramento, esperado[d.cod_nivra]);
    EXPECT_EQ(d.nome, "Empresa Ação " + std::to_string(d.cod_nivra));
    EXPECT_EQ(d.situacao, d.cod_nivra == 6 ? 0 : 1) << "the eSocial step leaves the situation";
    if (d.cod_nivra == 6) continue;
    // A null month value becomes -1.
    EXPECT_EQ(d.bd02, -1.0f);  // a null month
    EXPECT_EQ(d.bd03, 3.0f);
    EXPECT_EQ(d.formaTributacao, 7);
    // Every company but 1 has one entry, and it is moved to 2024. Company 1 has two entries.
    // Exactly one becomes 2024 (445), and the other keeps its year and that year's revenue.
    if (d.cod_nivra != 1) {
      EXPECT_EQ(d.ano, 2024);
      EXPECT_EQ(d.bd01, 10.25f);
    } else if (d.ano == 2024) {
      ++umAtualizado;
    } else {
      EXPECT_EQ(d.bd01, d.ano == 2022 ? 5.0f : 10.25f);
    }
  }
  EXPECT_EQ(umAtualizado, 1);
  const DadosEmpresa& seis = entrada(6);
  EXPECT_EQ(seis.cod_nivra, 6);
  EXPECT_EQ(seis.bd01, 0.0f);
  EXPECT_EQ(seis.formaTributacao, 0);
  EXPECT_EQ(seis.bdAMBIENTEESOCIAL, 2);
  EXPECT_EQ(seis.bdGRUPOESOCIAL, 3);
  EXPECT_EQ(seis.bdREFDCTFWEB, "202210");
  EXPECT_EQ(seis.bdUltimoS1299, "R5");
  EXPECT_EQ(seis.bdDataUltimoS1299, makeDateTime(2024, 1, 31, 9, 30));
  // No closing event: the zero date.
  EXPECT_EQ(entrada(0).bdDataUltimoS1299.value_or(makeDateTime(2000, 1, 1)), fromOleDate(0));

  ASSERT_EQ(r.indice.size(), 6u);
  // The description joins the CNPJ and the name with accents dropped: "Empresa Ação 1" becomes
  // "Empresa Acao 1".
  EXPECT_EQ(r.indice[0].descricao, "CNPJ1 Empresa Acao 1");
  EXPECT_EQ(r.indice[0].codtipo, 1);
  EXPECT_EQ(r.indice[0].data, makeDateTime(2024, 3, 15, 10));

  // The rows read are marked only once the call that carried them
  // succeeded; the one already read stays as it was.
  EXPECT_EQ(escalar("select count(*) from TDADOS_EMPRESAS where BDPROCESSADO = 'True'"), "6");
  EXPECT_EQ(r.linhasLidas.size(), 6u);
  marcaDadosEmpresasEnviados(banco_, r);
  // Marking turns the six rows read to 'False'. Together with the one already 'False', that makes
  // 7.
  EXPECT_EQ(escalar("select count(*) from TDADOS_EMPRESAS where BDPROCESSADO = 'False'"), "7");
  EXPECT_EQ(escalar("select count(*) from TDADOS_EMPRESAS where BDPROCESSADO = 'True'"), "0");
  // The reference months are set in call order: 202402, then 202403, for a pass on 15 March 2024.
  EXPECT_EQ(zyn::test::linhasConsulta(&banco_,
                                      "select ARGS from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA' "
                                      "order by ID",
                                      "<null>"),
            (std::vector<std::string>{"202402", "202403"}));
}

TEST(EnquadramentoTest, TheRegimeCodesOfThePortal) {
  // Regime codes 1, 2, 3 and 4 map to 1, 2, 0 and 3. Codes 9 and 0 and a missing code map to none.
  for (const auto& [codigo, portal] :
       std::vector<std::pair<std::optional<int64_t>, std::optional<int32_t>>>{{1, 1},
                                                                              {2, 2},
                                                                              {3, 0},
                                                                              {4, 3},
                                                                              {9, std::nullopt},
                                                                              {0, std::nullopt},
                                                                              {std::nullopt, std::nullopt}})
    EXPECT_EQ(enquadramentoPortal(codigo), portal);
}

TEST_F(DadosEmpresasTest, AFailedReadRaisesInsteadOfCountingNoRows) {
  executa("insert into VW_EMPRESAS_REF_ATUAL values (1, '1', '1', 'Um', 'TRUE')");
  executa("insert into TDADOS_EMPRESAS (BDEMPRESA, BDANO, BDPROCESSADO) values (1, 2024, 'True')");
  // Renaming the column breaks the read. The connection is reopened so it sees the new schema. The
  // pass must then throw rather than report zero rows.
  db_.isql("alter table TDADOS_EMPRESAS alter column BDPROCESSADO to BDPROC_ANTIGO;");
  banco_.Close();
  banco_.Open();
  EXPECT_THROW(coleta(makeDateTime(2024, 3, 15, 10)), std::exception);
}

}  // namespace
}  // namespace zyn::vendor_services
