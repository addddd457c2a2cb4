/*
 * Exercises the import record classes and their helpers. The tests cover the column list each
 * class builds, parsing from JSON and from dataset rows, and a round trip through a staging table.
 * They also cover random file names, temp folders and CSV export. Statements are assembled from
 * GetSqlCampos, GetSqlValores and GetSqlCampoValor, and rows come back through Parse.
 * THelperForDataSet::Save writes a query's rows to a semicolon-separated file under the base
 * folder's temp tree, with the literal forms that THelperForFields::ToString gives a single row.
 */
#include "database/import_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "support/json_args.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn {
namespace {

using zyn::test::json;

// A fresh database with one open connection, and a base folder.
class RecordImportTest : public ::testing::Test {
 protected:
  // The constructor opens the connection, so every TEST_F body starts attached to its own fresh
  // database.
  RecordImportTest() {
    connection.Params().database = db.connectionString();
    connection.Params().userName = "SYSDBA";
    connection.Open();
  }

  // saveQuery opens sql, saves its rows to a file under base and returns the file's bytes. It also
  // checks that Save leaves the query at its end and puts the file in temp/TSQLQueryZYN.
  std::string saveQuery(const std::string& sql) {
    TSQLQueryZYN query(&connection);
    query.setSQL(sql);
    query.Open();
    EXPECT_TRUE(query.Active()) << sql;
    const std::string file = THelperForDataSet::Save(query, base.path().string());
    EXPECT_TRUE(query.Eof()) << "the query is left at its end";
    EXPECT_EQ(std::filesystem::path(file).parent_path(), base.path() / "temp" / "TSQLQueryZYN");
    return zyn::test::readFile(file);
  }

  zyn::test::TestDatabase db;
  zyn::test::TempDir base;
  TSQLConnectionZYN connection;
};

// Each class lists its own columns first and the two base columns BDSESSAO and BDEDITCHAVE last,
// joined by the separator passed in and with nothing after the last column.
TEST(ImportRecordsTest, EachClassListsItsColumnsThenTheBaseOnes) {
  EXPECT_EQ(TParticipanteClientServidor().GetSqlCampos({}, ", "),
            "BDCODTER, BDCGCTER, BDIETER, BDAPELIDOTER, BDNOMETER, BDCODCID, BDCODPAIS, "
            "BDPARTEXIST, BDPARTEXIST_FIS, BDSESSAO, BDEDITCHAVE");
  EXPECT_EQ(TProdutoVinculoLancamentoSaida().GetSqlCampos({}, ","),
            "BDCODSAIDA,BDORDVINCPRO,BDCODPROD,BDORIGEMPROD,BDDESCPROD,BDSESSAO,BDEDITCHAVE");
  EXPECT_EQ(TProdutoVinculoLancamentoEntrada().GetSqlCampos({}, ","),
            "BDCODPRODARQ,BDCNPJTER,BDIETER,BDNOMETER,BDCODTER,BDCODPROD,BDDESCPROD,"
            "BDORDVINCPRO,BDCODPRODVINC,BDORIGEMPROD,BDSESSAO,BDEDITCHAVE");
  EXPECT_EQ(TFatorConversaoVinculoLancamentoProdutoEntrada().GetSqlCampos({}, ","),
            "BDCODFATCON,BDALTCODFATCON,BDCODPROD,BDCHAVE,BDORDEM,BDORDEMPRO,BDSESSAO,BDEDITCHAVE");
  EXPECT_EQ(TInconsistenciaDepedenteProduto().GetSqlCampos({}, ","),
            "BDORDVINCPRO,BDCODPROD,BDINCONSISTENTE,BDSESSAO,BDEDITCHAVE");
  EXPECT_EQ(TInconsistenciaParticipante().GetSqlCampos({}, ","),
            "BDCODTER,BDINCONSISTENTE,BDSESSAO,BDEDITCHAVE");
}

TEST(ImportRecordsTest, JsonNeedsTheBaseKeysButADatasetRowDoesNot) {
  TFatorConversaoVinculoLancamentoProdutoEntrada fator;
  const std::string proprias =
      R"("BDCODFATCON":1,"BDALTCODFATCON":2,"BDCODPROD":3,"BDCHAVE":4,"BDORDEM":5,"BDORDEMPRO":6)";
  // Without BDSESSAO and BDEDITCHAVE in the JSON, Parse raises EAssertionFailed. With them, all
  // eight values land in column order.
  EXPECT_THROW(fator.Parse(json("{" + proprias + "}")), EAssertionFailed);
  fator.Parse(json("{" + proprias + R"(,"BDSESSAO":7,"BDEDITCHAVE":8})"));
  EXPECT_EQ(fator.GetSqlValores({}, ","), "1,2,3,4,5,6,7,8");

  TDataSetRow row;
  int32_t valor = 10;
  // valor++ numbers the six columns 10 through 15 in the order they are added.
  for (const char* nome : {"BDCODFATCON", "BDALTCODFATCON", "BDCODPROD", "BDCHAVE", "BDORDEM", "BDORDEMPRO"})
    row.Add(nome, TFieldType::ftInteger).SetAsInteger(valor++);
  // The row holds only the six columns of the class itself, and Parse from a row does not demand
  // the base ones. Those keep 7 and 8 from the JSON parse, which gives 10,11,12,13,14,15,7,8.
  fator.Parse(row);
  EXPECT_EQ(fator.GetSqlValores({}, ","), "10,11,12,13,14,15,7,8");
}

TEST_F(RecordImportTest, AParticipantGoesIntoTheStagingTableAndComesBackEqual) {
  TParticipanteClientServidor participante;
  participante.BDCODTER().SetValor(15);
  participante.BDCGCTER().SetValor("12345678000195");
  participante.BDIETER().SetValor("");  // empty, not null
  participante.BDAPELIDOTER().SetValor("ação");
  participante.BDNOMETER().SetValor("O'Neil");
  participante.BDCODPAIS().SetValor(30);
  participante.BDPARTEXIST().SetValor(true);
  participante.BDPARTEXIST_FIS().SetValor(false);
  participante.BDSESSAO().SetValor(3);
  participante.BDEDITCHAVE().SetValor(0);

  // The insert pairs the column list with the matching literal list. O'Neil reaches the engine
  // with its quote doubled, and the never-set BDCODCID reaches it as null.
  connection.ExecuteDirect("insert into TMP_TTERCEIRO(" + participante.GetSqlCampos({}, ", ") + ") values(" +
                           participante.GetSqlValores({}, ", ") + ")");

  TSQLQueryZYN query(&connection);
  query.setSQL("select * from TMP_TTERCEIRO");
  query.Open();
  ASSERT_TRUE(query.Active());
  EXPECT_EQ(query.FieldByName("BDAPELIDOTER").asString(), "ação");
  EXPECT_EQ(query.FieldByName("BDNOMETER").asString(), "O'Neil");
  EXPECT_EQ(query.FieldByName("BDIETER").asString(), "");
  EXPECT_TRUE(query.FieldByName("BDCODCID").IsNull());

  TParticipanteClientServidor lido;
  // Reading the row back into a new record and comparing ToString checks every field in one
  // expectation, the empty text and the nulls included.
  lido.Parse(TDataSetRow::fromQuery(query));
  EXPECT_EQ(lido.ToString(), participante.ToString());
  query.Close();

  // The update the import services build: the SET list and two conditions.
  lido.BDNOMETER().SetValor("D'Ávila; Cia");
  lido.BDCODCID().SetValor(3550308);
  // The new name carries both a quote and a semicolon, and the WHERE joins two equality conditions
  // that the fields build themselves.
  connection.ExecuteDirect("update TMP_TTERCEIRO set " + lido.GetSqlCampoValor({}, ", ") + " where " +
                           lido.BDSESSAO().GetCondicaoSql(TCondicao::tcIgual) + " and " +
                           lido.BDCODTER().GetCondicaoSql(TCondicao::tcIgual));
  // Reopening the same query shows the updated row, and matching lido confirms that the new name
  // and city were written.
  query.Open();
  TParticipanteClientServidor atualizado;
  atualizado.Parse(TDataSetRow::fromQuery(query));
  EXPECT_EQ(atualizado.ToString(), lido.ToString());
}

TEST(TArquivoTest, RandomNamesAreGuids) {
  // Names are uppercase hexadecimal GUIDs of 36 characters, and the 100 draws must all differ.
  const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::set<std::string> nomes;
  for (int i = 0; i < 100; ++i) {
    const std::string nome = TArquivo::GetNomeAleatorio("");
    EXPECT_EQ(nome.size(), 36u);
    EXPECT_TRUE(std::regex_match(nome, guid)) << nome;
    nomes.insert(nome);
  }
  EXPECT_EQ(nomes.size(), 100u);
  // An extension adds a dot and the extension, so 36 + 4 gives 40 characters.
  const std::string csv = TArquivo::GetNomeAleatorio("csv");
  EXPECT_EQ(csv.size(), 40u);
  EXPECT_EQ(csv.substr(36), ".csv");
}

TEST(TArquivoTest, FoldersLieUnderTheBaseFoldersTemp) {
  zyn::test::TempDir base;
  const std::string pasta = base.path().string();
  // GetCaminho appends temp/ and the given subfolder to the base folder and creates the folders on
  // the way. A base that already ends in a slash does not get a second one.
  EXPECT_EQ(TArquivo::GetCaminho(pasta, ""), pasta + "/temp/");
  EXPECT_TRUE(std::filesystem::is_directory(base / "temp"));
  EXPECT_EQ(TArquivo::GetCaminho(pasta + "/", "A/B/"), pasta + "/temp/A/B/");
  EXPECT_TRUE(std::filesystem::is_directory(base / "temp" / "A" / "B"));
  const std::string arquivo = TArquivo::GetCaminhoArquivoAleatorio(pasta, "X", "csv");
  // The path is the base, then /temp/X/ (8 characters), then a 40-character name, so its length is
  // pasta.size() + 48.
  EXPECT_EQ(arquivo.substr(0, pasta.size() + 8), pasta + "/temp/X/");
  EXPECT_EQ(arquivo.size(), pasta.size() + 8 + 40);
  EXPECT_FALSE(std::filesystem::exists(arquivo)) << "the file itself is not created";
}

TEST(CsvTest, ALineOfLiteralsFromAnInMemoryRow) {
  TDataSetRow row;
  row.Add("BDCODTER", TFieldType::ftInteger);
  row.Add("BDNOMETER", TFieldType::ftString).SetAsString("O'Neil");
  row.Add("BDPESO", TFieldType::ftFloat).SetAsFloat(2.5);
  row.Add("BDDATA", TFieldType::ftDateTime).SetAsDateTime(makeDateTime(2024, 3, 5, 14, 30));
  row.Add("BDVALOR", TFieldType::ftCurrency).SetAsCurrency(Money::fromUnits(123456));
  // The row's literals are joined with semicolons. The unset integer gives null, the quote is
  // doubled, the float gets two decimals, the date-time keeps only its date and the currency keeps
  // its four decimals.
  EXPECT_EQ(THelperForFields::ToString(row), "null;'O''Neil';2.50;'2024-03-05';12.3456");
}

TEST_F(RecordImportTest, CsvHasTheHeaderThenOneLineOfLiteralsPerRow) {
  connection.ExecuteDirect(
      "create table T (ORDEM integer, I integer, NOME varchar(40), VALOR double precision,"
      " DATA date)");
  connection.ExecuteDirect("insert into T values (1, null, 'O''Neil', 2.5, '2024-03-05')");
  connection.ExecuteDirect("insert into T values (2, -7, 'ação;x', 0.333333333, '1999-12-31')");

  // order by ORDEM fixes the order of the lines, and ORDEM stays out of the select so that it does
  // not reach the file.
  const std::string bytes = saveQuery("select I, NOME, VALOR, DATA from T order by ORDEM");
  // The header holds the column names, every line ends in CRLF, and the double 0.333333333 is cut
  // to six decimals by the same rule as TFormatar::SQL.
  EXPECT_EQ(bytes,
            "I;NOME;VALOR;DATA\r\n"
            "null;'O''Neil';2.50;'2024-03-05'\r\n"
            "-7;'a\xE7\xE3o;x';0.333333;'1999-12-31'\r\n");
}

TEST_F(RecordImportTest, AnEmptyDatasetGivesTheHeaderOnly) {
  connection.ExecuteDirect("create table T (I integer, NOME varchar(40))");
  // With no rows the file still holds the header line, CRLF included.
  EXPECT_EQ(saveQuery("select * from T"), "I;NOME\r\n");
}

TEST_F(RecordImportTest, CsvWritesOtherTypesAsQuotedRegionalText) {
  connection.ExecuteDirect(
      "create table M (ORDEM integer, D date, TS timestamp, TM time, N numeric(18,4),"
      " DC decimal(9,2), S smallint, B bigint, MEMO blob sub_type text, BO boolean,"
      " CH char(3), F float)");
  connection.ExecuteDirect(
      "insert into M values (1, '2024-03-05', '2024-03-05 14:30:00', '14:30:00', 1234.5,"
      " -7.5, 7, 9000000000, 'O''Neil; memo', true, 'ab', 0.5)");
  connection.ExecuteDirect(
      "insert into M values (2, '2024-03-06', '2024-03-06 00:00:00', '00:00:00', 0.0001,"
      " 0, -1, -1, '', false, 'abc', -2)");

  // Unlike the integer, text, double and date columns of the previous test, these types come out
  // as quoted text. Timestamps are written day/month/year, with the time dropped at midnight, and
  // numeric and decimal values take a decimal comma. Smallint and bigint become quoted digits,
  // char is padded to its length, and boolean becomes 'True' or 'False'. Only the float column F
  // stays an unquoted literal with two decimals.
  const std::string bytes = saveQuery("select D, TS, TM, N, DC, S, B, MEMO, BO, CH, F from M order by ORDEM");
  EXPECT_EQ(bytes,
            "D;TS;TM;N;DC;S;B;MEMO;BO;CH;F\r\n"
            "'2024-03-05';'05/03/2024 14:30:00';'14:30:00';'1234,5';'-7,5';'7';'9000000000';"
            "'O''Neil; memo';'True';'ab ';0.50\r\n"
            "'2024-03-06';'06/03/2024';'00:00:00';'0,0001';'0';'-1';'-1';'';'False';'abc';-2.00\r\n");
}

}  // namespace
}  // namespace zyn
