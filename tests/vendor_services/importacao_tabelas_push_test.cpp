/*
 * `TImportacaoTabelasPush_Servico` is driven directly here, each table type on a fresh database.
 * Seeded rows go in and results come out through `banco_`. Each importer built by `importador`
 * opens its own connections to the same database. `novoBanco` swaps the database between cases so
 * one case's rows never reach the next. Stored procedure calls such as `SP_INSERIR_LOG` are read
 * back from `TEST_CALLS`, which is how the log rows are checked.
 */
#include "vendor_services/importacao_tabelas_push.h"

#include <gtest/gtest.h>

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "common/net/http_client.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "support/linhas_consulta.h"
#include "support/loopback_server.h"
#include "support/recording_http_client.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn::vendor_services {
namespace {

constexpr std::string_view kSucesso = "0;Integrado com sucesso!";
constexpr std::string_view kInssPadrao = "INSERT INTO VRHF_TABELAS_TINSS VALUES (7, 'INSS', 'True')";
const std::vector<std::string> kDuasLinhasInss{"INSS;Fevereiro/2024;a;1412.00;7.5;b",
                                               "INSS;Fevereiro/2024;a;2666.68;9;b"};

class ImportacaoPushTest : public ::testing::Test {
 protected:
  ImportacaoPushTest() { novoBanco(); }
  // A fresh database for the next case of a table.
  void novoBanco() {
    // Closed first, so the connection no longer uses the database being replaced.
    banco_.Close();
    db_ = std::make_unique<zyn::test::TestDatabase>();
    banco_.Params().database = db_->connectionString();
    banco_.Params().userName = "SYSDBA";
    banco_.Open();
  }
  // Without a config the log rows carry an empty address. Without an HTTP client the recording one
  // is used.
  std::unique_ptr<TImportacaoTabelasPush_Servico> importador(ServerConfig* config = nullptr,
                                                             HttpClient* http = nullptr) {
    return std::make_unique<TImportacaoTabelasPush_Servico>(TImportacaoTabelasPush_Servico::Dependencies{
        [this] {
          auto c = std::make_unique<TSQLConnectionZYN>();
          c->Params().database = db_->connectionString();
          c->Params().userName = "SYSDBA";
          c->Open();
          return c;
        },
        relogio_, http != nullptr ? *http : http_, config, [] { return std::string("MAQUINA"); }});
  }
  void executa(std::string_view sql) {
    TSQLQueryZYN q(&banco_);
    q.setSQL(sql);
    q.ExecSQL();
  }
  std::vector<std::string> linhas(const std::string& sql) {
    return zyn::test::linhasConsulta(&banco_, sql, "null");
  }
  std::vector<std::string> logs() {
    return linhas("select ARGS from TEST_CALLS where NAME = 'SP_INSERIR_LOG' order by ID");
  }

  std::unique_ptr<zyn::test::TestDatabase> db_;
  TSQLConnectionZYN banco_;
  FakeClock relogio_{makeDateTime(2024, 3, 5, 10, 20, 30)};
  zyn::test::RecordingHttpClient http_;
};

TEST_F(ImportacaoPushTest, InssWritesHeaderBandsAndLogRowsOnceForAReference) {
  executa(kInssPadrao);
  auto imp = importador();
  EXPECT_EQ(imp->ExecutaAtualizacaoTabelasPeloPush(2, kDuasLinhasInss), kSucesso);

  // "Fevereiro/2024" becomes reference 202402. The 10.00 minimum is not taken from the lines.
  EXPECT_EQ(linhas("select BDCODINSS, BDREFINSS, BDMINGPSINSS from VRHF_TABELAS_TINSSDADOS"),
            std::vector<std::string>{"7|202402|10.00"});
  // Bands are numbered from 1 in line order. The rate 7.5 is stored as 7.5000.
  EXPECT_EQ(linhas("select BDORDEM, BDFAIXAINSS, BDALIQINSS from VRHF_TABELAS_TINSSFAIXAS order by BDORDEM"),
            (std::vector<std::string>{"1|1412.00|7.5000", "2|2666.68|9.0000"}));
  const std::string log =
      "NULL|NULL|1|NULL|2|NULL|2024-03-05|hora|Inclusão de registro pelo agendamento de atualização de "
      "tabelas "
      "do Push ZYN.|0|0|MAQUINA||TFRCADTABINSSDADOS|Tabela de cálculo do INSS (faixas)|NULL|"
      "VRHF_TABELAS_TINSSDADOS|NULL|FALSE|2024-02-01";
  EXPECT_EQ(logs(), (std::vector<std::string>{log, log}));

  // Sent again: the reference is there, nothing changes.
  EXPECT_EQ(imp->ExecutaAtualizacaoTabelasPeloPush(2, kDuasLinhasInss), kSucesso);
  EXPECT_EQ(linhas("select count(*) from VRHF_TABELAS_TINSSFAIXAS"), std::vector<std::string>{"2"});
  EXPECT_EQ(logs().size(), 2u);
}

struct CasoTabela {
  const char* nome;
  std::vector<std::string> preparo;
  int32_t tipo;
  std::vector<std::string> linhas;
  std::string consulta;
  std::vector<std::string> esperado;
};

TEST_F(ImportacaoPushTest, EachTableTypeWritesItsRows) {
  // Type 3 is IR: the header is written once, the zero limit is dropped, and the February band
  // gets header key 0. Type 0 is salário família: its bands start at order 1 beside the older
  // 202312 band. Type 1 is salário mínimo: the month name matches in any case, so only one 202401
  // row is written, and the existing 202312 reference is kept. Type 4 is SELIC: the row with a
  // year of "ano" is dropped. Type 5 is JAM: "1.234,56" reads as 1234.56.
  const CasoTabela casos[] = {
      {"IR header once, a zero limit skipped, a later reference gets key 0",
       {"INSERT INTO VRHF_TABELAS_TIR VALUES (3, 'IR', 'TRUE')"},
       3,
       {"IR;Janeiro/2024;189.59;2259.20;x;7.5;169.44;y", "IR;Janeiro/2024;189.59;0.00;x;15;381.44;y",
        "IR;Janeiro/2024;189.59;2826.65;x;15;381.44;y", "IR;Fevereiro/2024;189.59;3751.05;x;22.5;662.77;y"},
       "select d.BDREFIR, d.BDVALDEPIR, (select count(*) from VRHF_TABELAS_TIRDADOS), f.BDREFIR, "
       "f.BDORDEMIR, "
       "iif(f.BDCODDIR = d.BDCODDIR, 'header', f.BDCODDIR), f.BDFAIXAIR, f.BDPARCDEDIR from "
       "VRHF_TABELAS_TIRFAIXAS f, "
       "VRHF_TABELAS_TIRDADOS d order by f.BDREFIR, f.BDORDEMIR",
       {"202401|189.59|1|202401|1|header|2259.20|169.44", "202401|189.59|1|202401|2|header|2826.65|381.44",
        "202401|189.59|1|202402|1|0|3751.05|662.77"}},
      {"salário-família bands take the next order of their reference",
       {"INSERT INTO VRHF_TABELAS_TSALFAMFAIXAS VALUES (202312, 1, 1.00, 1.00)"},
       0,
       {"Salário família;Janeiro/2024;x;1819.26;62.04;y", "Salário família;Janeiro/2024;x;1900.00;10.00;y"},
       "select f.BDREFSF, f.BDORDEM, f.BDBASESF, f.BDVALSF, (select count(*) from VRHF_TABELAS_TSALFAM) "
       "from VRHF_TABELAS_TSALFAMFAIXAS f where f.BDREFSF = 202401 order by f.BDORDEM",
       {"202401|1|1819.26|62.04|1", "202401|2|1900.00|10.00|1"}},
      {"salário mínimo matched on reference and value; a present reference is skipped",
       {"INSERT INTO VRHF_TABELAS_TSALMIN VALUES (202312, 1320.00)"},
       1,
       {"Salário mínimo;Dezembro/2023;1400.00", "Salário mínimo;JANEIRO/2024;1412.00",
        "Salário mínimo;Janeiro/2024;1412.00"},
       "select BDREFSM, BDSALMIN from VRHF_TABELAS_TSALMIN order by BDREFSM",
       {"202312|1320.00", "202401|1412.00"}},
      {"SELIC dated the first of its month",
       {"INSERT INTO TINDICES VALUES (10, 'SELIC', 2, 1, 'TRUE')"},
       4,
       {"SELIC;2024;Março;0.83;x;y", "SELIC;ano;Abril;0.89;x;y"},
       "select BDCODIND, BDREFIND, BDVALIND, BDDATAIND from TINDVAL",
       {"10|202403|0.830000|2024-03-01"}},
      {"JAM value in the Brazilian form, date as given",
       {"INSERT INTO TINDICES VALUES (20, 'JAM', 3, 1, 'TRUE')"},
       5,
       {"JAM;x;2024-01-01;1.234,56;y"},
       "select BDCODIND, BDREFIND, BDVALIND, BDDATAIND from TINDVAL",
       {"20|202401|1234.560000|2024-01-01"}},
  };
  for (const CasoTabela& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Each case needs a fresh database.
    novoBanco();
    for (const std::string& sql : caso.preparo) executa(sql);
    EXPECT_EQ(importador()->ExecutaAtualizacaoTabelasPeloPush(caso.tipo, caso.linhas), kSucesso);
    EXPECT_EQ(linhas(caso.consulta), caso.esperado);
  }
}

struct CasoResultado {
  const char* nome;
  std::vector<std::string> preparo;
  int32_t tipo;
  std::vector<std::string> linhas;
  std::string resposta;  // the whole answer, or its start when `prefixo`
  bool prefixo;
  // Holds the number of INSS header rows expected after the call.
  int64_t linhasGravadas;  // INSS header rows left
};

TEST_F(ImportacaoPushTest, ResultCodes) {
  // Code 2 means no default INSS table, and code 1 means a failure with the table's name and the
  // error. The foreign lines are IR, INSS with too few fields, and lower-case "inss"; all are
  // skipped and answer success. An unknown type answers without a code. A bad month fails after
  // writing one header. A value that is no plain number fails before any header is written.
  const CasoResultado casos[] = {
      {"no default INSS table",
       {},
       2,
       kDuasLinhasInss,
       "2;Não há tabela padrão de INSS cadastrada no sistema!",
       false,
       0},
      {"the default lookup fails",
       {"ALTER TABLE VRHF_TABELAS_TINSS ALTER COLUMN BDPRINCIPAL TO BDPRINCIPAL_X"},
       2,
       kDuasLinhasInss,
       "1;INSS: ",
       true,
       0},
      {"only foreign lines",
       {std::string(kInssPadrao)},
       2,
       {"IR;Fevereiro/2024;a;1;2;3;4;5", "INSS;Fevereiro/2024;a;1", "inss;Fevereiro/2024;a;1;2;b"},
       std::string(kSucesso),
       false,
       0},
      {"a type the method never offers",
       {std::string(kInssPadrao)},
       9,
       kDuasLinhasInss,
       "Tipo de tabela não preparada para integração.",
       false,
       0},
      {"an unknown month",
       {std::string(kInssPadrao)},
       2,
       {"INSS;Fevereirx/2024;a;1412.00;7.5;b"},
       "1;INSS: EConvertError - ",
       true,
       1},
      {"a value that is no plain number",
       {std::string(kInssPadrao)},
       2,
       {"INSS;Fevereiro/2024;a;(select max(bdcodinss) from vrhf_tabelas_tinss);7.5;b"},
       "1;INSS: EConvertError - Valor inválido para o campo BDFAIXAINSS: (select max(bdcodinss) from "
       "vrhf_tabelas_tinss)",
       false,
       0},
  };
  for (const CasoResultado& caso : casos) {
    SCOPED_TRACE(caso.nome);
    novoBanco();
    for (const std::string& sql : caso.preparo) executa(sql);
    const std::string resposta = importador()->ExecutaAtualizacaoTabelasPeloPush(caso.tipo, caso.linhas);
    if (caso.prefixo) {
      EXPECT_TRUE(resposta.starts_with(caso.resposta)) << resposta;
      // A prefix case must not be mistaken for the no-table answer.
      EXPECT_FALSE(resposta.starts_with("2;")) << resposta;
    } else {
      EXPECT_EQ(resposta, caso.resposta);
    }
    EXPECT_EQ(linhas("select count(*) from VRHF_TABELAS_TINSSDADOS"),
              std::vector<std::string>{std::to_string(caso.linhasGravadas)});
    // No case may write log rows.
    EXPECT_TRUE(logs().empty());
  }
}

TEST_F(ImportacaoPushTest, LogRowsCarryTheAddressThePageShowsAskedOncePerCall) {
  executa(kInssPadrao);
  zyn::test::LoopbackServer pagina;
  // The page's HTML holds the address in plain text. The INI key `PAGINA_IP` in `[PORTAIS]` points
  // the config at it.
  pagina.script("/ip", {200, "<html>Meu ip é 203.0.113.7</html>", "text/html"});
  pagina.start();
  zyn::test::TempDir dir;
  dir.write("ServidorZYN.ini", "[PORTAIS]\nPAGINA_IP=" + pagina.url() + "/ip\n");
  FakeSleeper sleeper;
  ServerConfig config(InstallationLayout(dir.path()), sleeper);
  CurlHttpClient http;
  EXPECT_EQ(importador(&config, &http)->ExecutaAtualizacaoTabelasPeloPush(2, kDuasLinhasInss), kSucesso);
  // Two log rows but one page request, so the address is fetched once per call.
  EXPECT_EQ(pagina.requests(), 1);
  const auto registros = logs();
  ASSERT_EQ(registros.size(), 2u);
  for (const std::string& r : registros) EXPECT_NE(r.find("|MAQUINA|203.0.113.7|"), std::string::npos) << r;

  // The page gone: the log rows carry an empty address, the import goes on.
  executa("DELETE FROM VRHF_TABELAS_TINSSDADOS");
  executa("DELETE FROM TEST_CALLS");
  // With a 500, the address in the log rows is empty and the answer is still success.
  pagina.script("/ip", {500, "", "text/plain"});
  EXPECT_EQ(importador(&config, &http)->ExecutaAtualizacaoTabelasPeloPush(2, kDuasLinhasInss), kSucesso);
  for (const std::string& r : logs()) EXPECT_NE(r.find("|MAQUINA||"), std::string::npos) << r;
}

}  // namespace
}  // namespace zyn::vendor_services
