// The dataset provider on a real database: reads in the protocol's value
// forms, paging, structure-only reads, parameters and statements, and applied
// changes with their transaction, error count and maximum of errors.

#include "database/dataset_provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/test_database.h"
#include "support/wait.h"

namespace zyn {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Throws with the offending text on bad JSON, so a typo in a test literal fails loudly instead of
// dereferencing an empty result.
JsonValue parse(std::string_view text) {
  auto value = JsonValue::parse(text);
  if (!value) throw std::invalid_argument("bad JSON in test: " + std::string(text));
  return *value;
}

class DataSetProviderTest : public ::testing::Test {
 protected:
  // Each test opens the test database as SYSDBA, gives the provider its own query on that
  // connection, and adds cities 1 to 5: three in PR, one in SP and one in SC, which later filters
  // rely on.
  DataSetProviderTest() {
    connection.Params().database = db.connectionString();
    connection.Params().userName = "SYSDBA";
    connection.Open();
    // Without this flag, a client's command text is refused (see the consent test below).
    provider.Options.poAllowCommandText = true;
    provider.setOwnedDataSet(std::make_unique<TSQLQueryZYN>(&connection));
    for (const char* valores :
         {"1, 'Curitiba', 'PR', 4106902", "2, 'Londrina', 'PR', 4113700", "3, 'Santos', 'SP', 3548500",
          "4, 'Joinville', 'SC', 4209102", "5, 'Maringá', 'PR', 4115200"})
      connection.ExecuteDirect(
          std::string("insert into TCIDADE (BDCODCID, BDNOMCID, BDUF, BDCODIBGE) values (") + valores + ")");
  }

  // One value through a connection of the test's own.
  std::string scalar(const std::string& sql) {
    TSQLConnectionZYN other;
    other.Params() = connection.Params();
    other.Open();
    TSQLQueryZYN q(&other);
    q.setSQL(sql);
    q.Open();
    return q.Active() && !q.Eof() ? q.Fields(0).asString().value_or("<null>") : "<none>";
  }

  zyn::test::TestDatabase db;
  TSQLConnectionZYN connection;
  TDataSetProvider provider{"dspTeste"};
};

TEST_F(DataSetProviderTest, ReadsFieldsAndRowsInTheProtocolsValueForms) {
  connection.ExecuteDirect(
      "create table TIPOS_PROVIDER (ID integer not null primary key, GRANDE bigint, VALOR numeric(18,4), "
      "TAXA double precision, NOME varchar(20), DIA date, HORA time, MOMENTO timestamp, "
      "TEXTO blob sub_type 1, DADOS blob sub_type 0, ATIVO boolean)");
  connection.ExecuteDirect(
      "insert into TIPOS_PROVIDER values (1, 9007199254740993, 1234.5678, 0.1, 'Ação', '2024-02-29', "
      "'13:45:07.250', '2024-02-29 13:45:07.250', 'linha', x'00FF41', true)");
  connection.ExecuteDirect("insert into TIPOS_PROVIDER (ID) values (2)");
  // Reports ID as the key of TIPOS_PROVIDER and no key for any other table. The list is static so
  // the returned pointer stays valid after the lambda returns.
  provider.keyColumns = [](std::string_view table) -> const std::vector<std::string>* {
    static const std::vector<std::string> keys{"ID"};
    return table == "TIPOS_PROVIDER" ? &keys : nullptr;
  };

  // A count of -1 reads every row, and false starts a fresh read rather than continuing a cursor.
  const JsonValue r = provider.GetRecords("select * from TIPOS_PROVIDER order by ID", {}, -1, false);
  // Size is filled only for varchar, precision and scale only for numeric, "required" follows NOT
  // NULL, and "key" follows the key callback.
  EXPECT_EQ(r.find("fields")->toJson(), parse(R"([
      {"name":"ID","type":"Integer","size":0,"precision":0,"scale":0,"required":true,"key":true},
      {"name":"GRANDE","type":"Int64","size":0,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"VALOR","type":"FMTBcd","size":0,"precision":18,"scale":4,"required":false,"key":false},
      {"name":"TAXA","type":"Double","size":0,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"NOME","type":"string","size":20,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"DIA","type":"Date","size":0,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"HORA","type":"Time","size":0,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"MOMENTO","type":"TDateTime","size":0,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"TEXTO","type":"Memo","size":0,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"DADOS","type":"Blob","size":0,"precision":0,"scale":0,"required":false,"key":false},
      {"name":"ATIVO","type":"Boolean","size":0,"precision":0,"scale":0,"required":false,"key":false}])")
                                            .toJson());
  // Integers and doubles are JSON numbers. Bigint and numeric are strings: 9007199254740993 is
  // 2^53+1, which a double cannot hold. Dates and times are ISO text with milliseconds, and a
  // timestamp joins them with "T". The memo is plain text, the binary blob is base64 (three bytes
  // give four characters), and the boolean is JSON true. Nulls stay null in every column.
  EXPECT_EQ(r.find("rows")->toJson(),
            parse(R"([[1,"9007199254740993","1234.5678",0.1,"Ação","2024-02-29","13:45:07.250",
                       "2024-02-29T13:45:07.250","linha","AP9B",true],
                      [2,null,null,null,null,null,null,null,null,null,null]])")
                .toJson());
  EXPECT_TRUE(r.find("eof")->asBool());
  EXPECT_FALSE(provider.DataSet()->Active()) << "a whole read leaves no cursor behind";
}

TEST_F(DataSetProviderTest, PagingContinuesTheKeptCursorUntilItsEnd) {
  const auto rows = [](const JsonValue& r) { return r.find("rows")->toJson(); };
  const JsonValue primeira =
      provider.GetRecords("select BDCODCID from TCIDADE order by BDCODCID", {}, 2, false);
  EXPECT_EQ(rows(primeira), "[[1],[2]]");
  EXPECT_FALSE(primeira.find("eof")->asBool());
  // A text sent with "more" does not restart the cursor.
  const JsonValue segunda = provider.GetRecords("select 99 from rdb$database", {}, 2, true);
  EXPECT_EQ(rows(segunda), "[[3],[4]]");
  const JsonValue terceira = provider.GetRecords("", {}, 2, true);
  EXPECT_EQ(rows(terceira), "[[5]]");
  EXPECT_TRUE(terceira.find("eof")->asBool());
  // Reaching the end closed the cursor, so a further continue has nothing to read and throws.
  EXPECT_THROW(provider.GetRecords("", {}, 2, true), EDatabaseError) << "no cursor left to continue";
}

TEST_F(DataSetProviderTest, ADatasetOpenedElsewhereIsReadOnFromItsCurrentRow) {
  // As an asynchronous query's: opened by its worker, read by the client
  // without text or params. Running it again would start at the first row.
  TSQLQueryZYN& ds = *provider.DataSet();
  // Opened and advanced by one row outside the provider, so the read below starts at row 2.
  ds.setSQL("select BDCODCID from TCIDADE order by BDCODCID");
  ds.Open();
  ds.Next();
  // An empty text with an empty params array counts as "no new request", so the open cursor is
  // read on.
  const JsonValue r = provider.GetRecords("", parse("[]"), 2, false);
  EXPECT_EQ(r.find("rows")->toJson(), "[[2],[3]]");
  EXPECT_EQ(provider.GetRecords("", {}, -1, false).find("rows")->toJson(), "[[4],[5]]") << "a page left open";
  // The previous call reached the end and closed the dataset, so an empty text now runs the
  // dataset's own SQL again from row 1.
  EXPECT_EQ(provider.GetRecords("", {}, 1, false).find("rows")->toJson(), "[[1]]")
      << "closed at its end: runs anew";
  EXPECT_EQ(provider.GetRecords("select BDCODCID from TCIDADE order by BDCODCID", {}, -1, false)
                .find("rows")
                ->toJson(),
            "[[1],[2],[3],[4],[5]]")
      << "a text asks for a fresh run";
}

// A writer that gives up at the start of a given row, as the answer's limit
// does.
class WriterThatStops final : public JsonWriter {
 public:
  explicit WriterThatStops(int rows) : rows_(rows) {}
  // Every call except `startArray` discards its value, since only the count of arrays decides when
  // to stop.
  void null() override {}
  void boolean(bool) override {}
  void string(std::string_view) override {}
  void key(std::string_view) override {}
  void startArray() override {
    // `arrays_` reaches 0 with the fields list, 1 with the rows list, and 2 and up with each row.
    // With `rows` = 2, rows one and two reach 2 and 3, and the third row's 4 is greater than 3, so
    // it throws.
    if (++arrays_ > rows_ + 1) throw std::length_error("no room");
  }
  void endArray() override {}
  void startObject() override {}
  void endObject() override {}

 protected:
  void rawNumber(std::string_view) override {}

 private:
  int rows_;
  int arrays_ = -1;  // the fields' list opens first
};

TEST_F(DataSetProviderTest, AStreamedReadWritesTheTreesBytesOnceAndOnlyBeforeTheProviderMovesOn) {
  const std::string sql = "select * from TCIDADE order by BDCODCID";
  // A tree read of the first page, kept as text to compare with the streamed form.
  const std::string tree = provider.GetRecords(sql, {}, 2, false).toJson();
  // `more` is false, so this reruns the query from the first row and matches the page above.
  const JsonValue streamed = provider.StreamRecords(sql, {}, 2, false);
  EXPECT_EQ(streamed.toJson(), tree);
  // A streamed result can be written once; a second write throws.
  EXPECT_THROW(streamed.toJson(), EDatabaseError) << "written once";
  EXPECT_EQ(provider.GetRecords("", {}, 2, true).find("rows")->toJson(),
            R"([[3,"Santos","SP",3548500,null],)"
            R"([4,"Joinville","SC",4209102,null]])")
      << "a page's cursor is kept for the next";

  // Left unwritten while the provider executes a statement; writing it afterwards throws.
  const JsonValue stale = provider.StreamRecords(sql, {}, -1, false);
  provider.Execute("update TCIDADE set BDUF = BDUF where 1 = 0", {});
  EXPECT_THROW(stale.toJson(), EDatabaseError) << "the provider moved on";

  // Rows taken from the cursor by a writing that stopped are lost: the read
  // ends, and the next starts from the first row.
  const JsonValue cut = provider.StreamRecords(sql, {}, 4, false);
  WriterThatStops stops(2);
  EXPECT_THROW(cut.source()->writeTo(stops), std::length_error);
  // The failed write ends the read and closes the dataset.
  EXPECT_FALSE(provider.DataSet()->Active());
  EXPECT_THROW(provider.GetRecords("", {}, 2, true), EDatabaseError) << "no cursor to continue";
  EXPECT_EQ(
      provider.GetRecords("select BDCODCID from TCIDADE order by 1", {}, 1, false).find("rows")->toJson(),
      "[[1]]");
}

TEST_F(DataSetProviderTest, StructureOnlyReadsAnswerFieldsWithoutRows) {
  // "first 0" and a count of 0 both give the five fields of TCIDADE, no rows, and eof.
  for (const auto& [text, count] : std::vector<std::pair<std::string, int>>{
           {"select first 0 * from TCIDADE", -1}, {"select * from TCIDADE", 0}}) {
    const JsonValue r = provider.GetRecords(text, {}, count, false);
    EXPECT_EQ(r.find("fields")->elements().size(), 5u) << text;
    EXPECT_EQ(r.find("rows")->toJson(), "[]") << text;
    EXPECT_TRUE(r.find("eof")->asBool()) << text;
  }
}

TEST_F(DataSetProviderTest, ParametersReachReadsAndStatements) {
  // Parameters are listed in the order they appear, with an empty type and a null value.
  EXPECT_EQ(provider.GetParams("update TCIDADE set BDUF = :UF where BDCODCID = :COD").toJson(),
            R"([{"name":"UF","type":"","value":null},{"name":"COD","type":"","value":null}])");
  // "uf" matches UF regardless of letter case, and the string "3" is converted to an integer
  // because of the Integer type. The result is the count of affected rows.
  EXPECT_EQ(
      provider.Execute("update TCIDADE set BDUF = :UF where BDCODCID = :COD",
                       parse(R"([{"name":"uf","value":"RS"},{"name":"COD","type":"Integer","value":"3"}])")),
      1u);
  EXPECT_EQ(scalar("select BDUF from TCIDADE where BDCODCID = 3"), "RS");
  const JsonValue r = provider.GetRecords("select BDNOMCID from TCIDADE where BDUF = :UF order by 1",
                                          parse(R"([{"name":"UF","value":"SC"}])"), -1, false);
  EXPECT_EQ(r.find("rows")->toJson(), R"([["Joinville"]])");
  // OUTRO matches no parameter, so UF is left unset and the read fails.
  EXPECT_THROW(provider.GetRecords("select * from TCIDADE where BDUF = :UF",
                                   parse(R"([{"name":"OUTRO","value":1}])"), -1, false),
               EDatabaseError);
}

TEST_F(DataSetProviderTest, ParameterNumbersOutOfRangeFailWithAClearError) {
  const std::string sql = "select count(*) from TCIDADE where BDCODCID = :COD";
  // A 20-digit value is too big for Integer, 1e400 is beyond a double's range, and "x" is not a
  // number. Each must fail with a message containing "inválido" rather than a bare conversion
  // error.
  for (const char* parametro : {R"([{"name":"COD","type":"Integer","value":"99999999999999999999"}])",
                                R"([{"name":"COD","type":"Double","value":"1e400"}])",
                                R"([{"name":"COD","type":"Double","value":"x"}])"}) {
    SCOPED_TRACE(parametro);
    try {
      provider.GetRecords(sql, parse(parametro), -1, false);
      FAIL() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("inválido")) << e.what();
    }
  }
}

// A read whose open fails after its text was accepted (an error of the
// first rows, the stop's cancel of a long read) tells the client the
// engine's own words, with no command log needed to learn them.
TEST_F(DataSetProviderTest, AFailedOpenAnswersTheEnginesText) {
  // Returns the error text, or "<no error>" if the read succeeds.
  const auto falha = [&](const std::string& sql) -> std::string {
    try {
      provider.GetRecords(sql, {}, -1, false);
      return "<no error>";
    } catch (const EDatabaseError& e) {
      return e.what();
    }
  };
  // The division fails while the first rows are fetched, after the text was accepted, and the
  // engine's own message must still reach the caller.
  EXPECT_THAT(falha("select 1 / (BDCODCID - BDCODCID) from TCIDADE"), HasSubstr("divide by zero"));

  // A read long enough to be cancelled while it runs, as the stop does.
  const std::string longa =
      "select count(*) from RDB$FIELDS a cross join RDB$FIELDS b cross join RDB$FIELDS c "
      "cross join RDB$FIELDS d";
  // Set by the main thread once the read returns; it stops the cancelling loop and ends the wait
  // early.
  std::atomic<bool> acabou{false};
  std::thread cancela([&] {
    TSQLConnectionZYN monitor;
    monitor.Params() = connection.Params();
    monitor.Open();
    // Cancelled once the engine runs it: a cancel that came first would
    // hit the preparation, whose errors always reached the client.
    const bool rodando = zyn::test::waitUntil(
        [&] {
          TSQLQueryZYN q(&monitor);
          q.setSQL(
              "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$SQL_TEXT starting with "
              "'select count(*) from RDB$FIELDS a'");
          q.openOrRaise();
          return acabou.load() || q.Fields(0).asInt64().value_or(0) > 0;
        },
        "the long read to run", std::chrono::seconds(60));
    EXPECT_TRUE(rodando);
    // Again until the read ends, so that a failure here never hangs.
    while (!acabou.load()) {
      // Retries every 100 ms, because one cancel may arrive in the gap before the engine picks up
      // the statement.
      connection.cancelaOperacao();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::string texto = falha(longa);
  // Set only after the read has returned, so the cancelling thread keeps trying until then; `join`
  // then waits for it to finish.
  acabou = true;
  cancela.join();
  EXPECT_THAT(texto, HasSubstr("operation was cancelled"));
  // The count is a bigint, so it comes back as the string "5".
  EXPECT_EQ(provider.GetRecords("select count(*) from TCIDADE", {}, -1, false).find("rows")->toJson(),
            "[[\"5\"]]")
      << "the provider reads again after the failure";
}

TEST_F(DataSetProviderTest, AClientTextNeedsTheProvidersConsentAndAMissingDatasetFails) {
  provider.Options.poAllowCommandText = false;
  provider.DataSet()->setSQL("select BDCODCID from TCIDADE where BDCODCID = 1");
  // With consent withdrawn, any client text is refused, including a delete.
  EXPECT_THROW(provider.GetRecords("delete from TCIDADE", {}, -1, false), EDatabaseError);
  EXPECT_EQ(provider.GetRecords("", {}, -1, false).find("rows")->toJson(), "[[1]]")
      << "its own text still serves";
  // A provider with no dataset fails every read.
  TDataSetProvider semDataSet("dspSem");
  try {
    semDataSet.GetRecords("", {}, -1, false);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Missing DataSet property"));
  }
}

TEST_F(DataSetProviderTest, AnInsertAModifyAndADeleteCommitTogetherInCatalogueNames) {
  std::vector<std::string> statements;
  connection.setStatementObserver([&](std::string_view sql) { statements.emplace_back(sql); });
  // Field names in any letter case map to the catalogue's names, and "tcidade" resolves to the
  // quoted "TCIDADE". With maxErrors 0, all three changes succeed and are committed together.
  const JsonValue r = provider.ApplyUpdates("select * from tcidade", parse(R"([
      {"op":"insert","new":{"BDCODCID":6,"bdnomcid":"Blumenau","BDUF":"SC"}},
      {"op":"modify","old":{"BDCODCID":1,"BDNOMCID":"Curitiba","BDUF":"PR","BDCODIBGE":4106902},
                     "new":{"BDNOMCID":"Curitiba - PR"}},
      {"op":"delete","old":{"BDCODCID":3,"BDNOMCID":"Santos","BDUF":"SP","BDCODIBGE":3548500}}])"),
                                            0);
  EXPECT_EQ(r.toJson(), R"({"errorCount":0,"errors":[],"committed":true})");
  EXPECT_EQ(scalar("select list(BDCODCID || '=' || BDNOMCID, ';') from (select * from TCIDADE order by 1)"),
            "1=Curitiba - PR;2=Londrina;4=Joinville;5=Maringá;6=Blumenau");
  std::string all;
  for (const auto& s : statements) all += s + "\n";
  EXPECT_THAT(all, HasSubstr(R"(insert into "TCIDADE" ("BDCODCID", "BDNOMCID", "BDUF"))"));
  EXPECT_THAT(all, HasSubstr(R"(update "TCIDADE" set "BDNOMCID" = )"));
  EXPECT_THAT(all, HasSubstr(R"("BDCODCID" = )"));
  // In the default mode, the where clause compares every old value given, so BDUF appears even
  // though the modify leaves it unchanged.
  EXPECT_THAT(all, HasSubstr(R"("BDUF" = )")) << "where all compares every old value";
}

TEST_F(DataSetProviderTest, MaxErrorsDecidesWhetherTheOtherChangesStand) {
  // The second change's old value is stale: it matches no row.
  const JsonValue delta = parse(R"([
      {"op":"modify","old":{"BDCODCID":1,"BDNOMCID":"Curitiba"},"new":{"BDNOMCID":"CTBA"}},
      {"op":"modify","old":{"BDCODCID":2,"BDNOMCID":"Velho"},"new":{"BDNOMCID":"LDA"}},
      {"op":"delete","old":{"BDCODCID":4}},
      {"op":"modify","old":{"BDCODCID":5,"BDNOMCID":"Velho"},"new":{"BDNOMCID":"MGA"}}])");
  struct Caso {
    int maxErrors;
    std::string esperado;  // errorCount and committed
    std::string nomes;     // cities 1, 2, 4 and 5 afterwards
  };
  // The apply stops once the error count passes maxErrors, and commits only if it stays within the
  // limit; -1 means no limit. With 0, it stops at the first error (count 1) with nothing
  // committed. With 1, it reaches count 2 and rolls back. With 2 or -1, it commits, renaming city
  // 1, deleting 4 and leaving 2 and 5 as they were.
  for (const Caso& caso :
       {Caso{0, "1 false", "Curitiba;Londrina;Joinville;Maringá"},
        Caso{1, "2 false", "Curitiba;Londrina;Joinville;Maringá"}, Caso{2, "2 true", "CTBA;Londrina;Maringá"},
        Caso{-1, "2 true", "CTBA;Londrina;Maringá"}}) {
    SCOPED_TRACE(caso.maxErrors);
    TDataSetProvider p("dsp" + std::to_string(caso.maxErrors));
    p.Options.poAllowCommandText = true;
    p.setOwnedDataSet(std::make_unique<TSQLQueryZYN>(&connection));
    const JsonValue r = p.ApplyUpdates("select * from TCIDADE", delta, caso.maxErrors);
    EXPECT_EQ(r.find("errorCount")->text() + " " + (r.find("committed")->asBool() ? "true" : "false"),
              caso.esperado);
    // In every case the first error is the change at index 1.
    const JsonValue& erro = r.find("errors")->elements().at(0);
    EXPECT_EQ(erro.find("index")->text(), "1");
    EXPECT_EQ(erro.find("op")->text(), "modify");
    EXPECT_EQ(erro.find("message")->text(), "Record not found or changed by another user");
    EXPECT_EQ(
        scalar(
            "select list(BDNOMCID, ';') from (select * from TCIDADE where BDCODCID in (1,2,4,5) order by 1)"),
        caso.nomes);
    // Restores cities 1 and 4 for the next case. "update or insert" brings back Joinville if it
    // was deleted.
    connection.ExecuteDirect("update TCIDADE set BDNOMCID = 'Curitiba' where BDCODCID = 1");
    connection.ExecuteDirect(
        "update or insert into TCIDADE (BDCODCID, BDNOMCID, BDUF, BDCODIBGE) values (4, 'Joinville', 'SC', "
        "4209102)");
  }
}

TEST_F(DataSetProviderTest, AChangeThatHitsSeveralRowsFailsAloneAndIsUndone) {
  connection.ExecuteDirect("create table SEM_CHAVE (NOME varchar(10), VALOR integer)");
  connection.ExecuteDirect("insert into SEM_CHAVE values ('a', 1)");
  connection.ExecuteDirect("insert into SEM_CHAVE values ('a', 1)");
  connection.ExecuteDirect("insert into SEM_CHAVE values ('b', 2)");
  // With no key, the where clause matches both identical "a" rows. That change fails and is
  // undone, while the second change still applies, giving 1;1;20.
  const JsonValue r = provider.ApplyUpdates("select * from SEM_CHAVE", parse(R"([
      {"op":"modify","old":{"NOME":"a","VALOR":1},"new":{"VALOR":10}},
      {"op":"modify","old":{"NOME":"b","VALOR":2},"new":{"VALOR":20}}])"),
                                            -1);
  EXPECT_EQ(r.find("errorCount")->text(), "1");
  EXPECT_EQ(r.find("errors")->elements().at(0).find("message")->text(),
            "Update affected more than 1 record.");
  EXPECT_EQ(scalar("select list(VALOR, ';') from (select * from SEM_CHAVE order by NOME, VALOR)"), "1;1;20");
}

TEST_F(DataSetProviderTest, AnEngineErrorInOneOfManyAlikeChangesUndoesThatChangeOnly) {
  // Alike changes run one prepared statement; the engine's refusal of the
  // middle one must leave it usable for the next and undo only its own change.
  connection.ExecuteDirect("create table COM_CHAVE (ID integer not null primary key, NOME varchar(10))");
  connection.ExecuteDirect("insert into COM_CHAVE values (2, 'antigo')");
  std::vector<std::string> statements;
  connection.setStatementObserver([&](std::string_view sql) { statements.emplace_back(sql); });
  // The second insert repeats ID 2, so it breaks the primary key; the first and third still
  // commit.
  const JsonValue r = provider.ApplyUpdates("select * from COM_CHAVE", parse(R"([
      {"op":"insert","new":{"ID":1,"NOME":"um"}},
      {"op":"insert","new":{"ID":2,"NOME":"dois"}},
      {"op":"insert","new":{"ID":3,"NOME":"tres"}}])"),
                                            -1);
  EXPECT_EQ(r.find("errorCount")->text(), "1");
  EXPECT_EQ(r.find("errors")->elements().at(0).find("index")->text(), "1");
  EXPECT_THAT(r.find("errors")->elements().at(0).find("message")->text(), HasSubstr("PRIMARY"));
  EXPECT_TRUE(r.find("committed")->asBool());
  EXPECT_EQ(scalar("select list(ID || '=' || NOME, ';') from (select * from COM_CHAVE order by ID)"),
            "1=um;2=antigo;3=tres");
  const std::string insert = R"(insert into "COM_CHAVE" ("ID", "NOME") values (:ZP0, :ZP1))";
  const std::vector<std::string> expected{
      "savepoint ZYN_PROVIDER_CHANGE", insert, "release savepoint ZYN_PROVIDER_CHANGE only",
      "savepoint ZYN_PROVIDER_CHANGE", insert, "rollback to savepoint ZYN_PROVIDER_CHANGE",
      "savepoint ZYN_PROVIDER_CHANGE", insert, "release savepoint ZYN_PROVIDER_CHANGE only"};
  // The observer also saw statements from before this apply, so only the last nine are compared.
  ASSERT_GE(statements.size(), expected.size());
  std::vector<std::string> applied(statements.begin() + (statements.size() - expected.size()),
                                   statements.end());
  EXPECT_EQ(applied, expected);
}

TEST_F(DataSetProviderTest, EachShapeOfChangeHasItsOwnStatementAndANullOldValueComparesWithIsNull) {
  connection.ExecuteDirect(
      "create table FORMAS (ID integer not null primary key, NOME varchar(10), VALOR integer)");
  connection.ExecuteDirect("insert into FORMAS values (1, 'a', null)");
  connection.ExecuteDirect("insert into FORMAS values (2, 'b', 5)");
  connection.ExecuteDirect("insert into FORMAS values (3, null, 7)");
  provider.UpdateMode = TUpdateMode::upWhereChanged;
  // With ID flagged this way, every where clause below starts with ID.
  provider.setFieldFlags("ID", {true, true, true});
  std::vector<std::string> statements;
  connection.setStatementObserver([&](std::string_view sql) {
    if (sql.starts_with("update") || sql.starts_with("delete") || sql.starts_with("rollback"))
      statements.emplace_back(sql);
  });
  // Alike changes but for a null old value, a column the update does not
  // write, names in another letter case, and a delete whose new values
  // compare nothing.
  const JsonValue r = provider.ApplyUpdates("select * from FORMAS", parse(R"([
      {"op":"modify","old":{"ID":1,"NOME":"a","VALOR":null},"new":{"VALOR":10}},
      {"op":"modify","old":{"ID":2,"NOME":"b","VALOR":5},"new":{"VALOR":11}},
      {"op":"modify","old":{"id":3,"valor":7},"new":{"nome":"c"}},
      {"op":"modify","old":{"ID":1,"NOME":"a","VALOR":null},"new":{"VALOR":12}},
      {"op":"delete","old":{"ID":2,"VALOR":11},"new":{"VALOR":99}}])"),
                                            0);
  EXPECT_EQ(r.toJson(), R"({"errorCount":1,"errors":[{"index":3,"op":"modify","class":"EDatabaseError",)"
                        R"("message":"Record not found or changed by another user"}],"committed":false})");
  const std::vector<std::string> expected{
      R"(update "FORMAS" set "VALOR" = :ZP0 where "ID" = :ZP1 and "VALOR" is null)",
      R"(update "FORMAS" set "VALOR" = :ZP0 where "ID" = :ZP1 and "VALOR" = :ZP2)",
      R"(update "FORMAS" set "NOME" = :ZP0 where "ID" = :ZP1)",
      R"(update "FORMAS" set "VALOR" = :ZP0 where "ID" = :ZP1 and "VALOR" is null)",
      "rollback to savepoint ZYN_PROVIDER_CHANGE"};
  EXPECT_EQ(statements, expected)
      << "the fourth change's row no longer holds a null: it fails and ends the apply";

  statements.clear();
  // An empty text still targets FORMAS. The delete compares only ID: its new values are ignored,
  // and VALOR is not compared.
  const JsonValue ok = provider.ApplyUpdates("", parse(R"([
      {"op":"modify","old":{"ID":1,"NOME":"a","VALOR":null},"new":{"VALOR":10}},
      {"op":"modify","old":{"id":3,"valor":7},"new":{"nome":"c"}},
      {"op":"delete","old":{"ID":2,"VALOR":5},"new":{"VALOR":99}}])"),
                                             0);
  EXPECT_EQ(ok.find("errorCount")->text(), "0");
  EXPECT_EQ(statements.back(), R"(delete from "FORMAS" where "ID" = :ZP0)");
  EXPECT_EQ(scalar("select list(ID || '=' || coalesce(NOME, '-') || '=' || coalesce(VALOR, '-'), ';') "
                   "from (select * from FORMAS order by ID)"),
            "1=a=10;3=c=7");
}

TEST_F(DataSetProviderTest, TheTargetTableIsTheFirstNameAfterFrom) {
  struct Caso {
    std::string texto;
    std::string tabela;  // empty: refused
  };
  // The target is the first name after FROM, upper-cased unless quoted. A doubled quote inside
  // quotes becomes one quote, and a "from" inside a string literal is skipped. A name followed by
  // parentheses is a procedure and is refused, as is a text with no FROM.
  for (const Caso& caso :
       {Caso{"select * from tcidade", "TCIDADE"},
        Caso{"select a.* from TCIDADE a where a.BDUF = 'PR'", "TCIDADE"},
        Caso{"select first 0 *\r\nfrom\r\n  TCIDADE", "TCIDADE"},
        Caso{"select 'from X' as c, BDCODCID from TCIDADE", "TCIDADE"},
        Caso{"select * from \"Minha \"\"Tabela\"\"\"", "Minha \"Tabela\""},
        Caso{"select * from VRHF_SP_CONS_ADIANTA_SAL('BDCODEMP is null', null, 150004)", ""},
        Caso{"select 1", ""}}) {
    if (caso.tabela.empty())
      EXPECT_THROW(TDataSetProvider::tableFromCommandText(caso.texto), EDatabaseError) << caso.texto;
    else
      EXPECT_EQ(TDataSetProvider::tableFromCommandText(caso.texto), caso.tabela) << caso.texto;
  }
  try {
    // A stored procedure cannot be written to, so the apply fails as a whole before any change
    // runs.
    provider.ApplyUpdates("select * from PROC_X(1)", parse(R"([{"op":"delete","old":{"A":1}}])"), -1);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("procedimento armazenado"));
  }
}

TEST_F(DataSetProviderTest, UnknownFieldsAndEntriesWithoutWhereFailTheirChangeOnly) {
  // With no field marked as key, a modify cannot build its where clause and fails. An insert
  // naming an unknown field also fails. The other insert still commits, since -1 sets no limit on
  // errors.
  provider.UpdateMode = TUpdateMode::upWhereKeyOnly;  // but no field is marked as key
  const JsonValue r = provider.ApplyUpdates("select * from TCIDADE", parse(R"([
      {"op":"modify","old":{"BDCODCID":1},"new":{"BDNOMCID":"X"}},
      {"op":"insert","new":{"BDCODCID":7,"NAO_EXISTE":"x"}},
      {"op":"insert","new":{"BDCODCID":8,"BDNOMCID":"Itajaí"}}])"),
                                            -1);
  ASSERT_EQ(r.find("errorCount")->text(), "2");
  EXPECT_EQ(r.find("errors")->elements()[0].find("message")->text(),
            "Unable to find record. No key specified.");
  EXPECT_EQ(r.find("errors")->elements()[1].find("message")->text(), "Field 'NAO_EXISTE' not found");
  EXPECT_EQ(scalar("select BDNOMCID from TCIDADE where BDCODCID = 8"), "Itajaí");
  EXPECT_EQ(scalar("select BDNOMCID from TCIDADE where BDCODCID = 1"), "Curitiba");
}

}  // namespace
}  // namespace zyn
