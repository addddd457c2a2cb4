/*
 * Drives TSQLQueryZYN and TSQLConnectionZYN against a real database. The tests cover opening and
 * walking datasets, parameters and prepared statements, nested transactions and TransactionScope,
 * and text sent to and read from a Windows-1252 column. They also cover the query and connection
 * logs, which files in the base folder switch on, and the handling of an attachment deleted from
 * outside. Most tests share SqlQueryTest, whose connection writes its logs with a fixed clock, and
 * they check committed effects with scalar, which reads on a separate connection. The last tests
 * pin the engine codes that mark a lost connection and the thread check on a connection's list of
 * queries.
 */
#include "database/sql_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/diagnostics/query_log.h"
#include "common/text/win1252.h"
#include "database/query_list.h"
#include "database/transaction_scope.h"
#include "support/firebird_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Each search resumes one character after the last match, so overlapping occurrences are counted
// too.
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A fresh database, a base folder for the switch files and logs, and one
// open connection with its logs.
class SqlQueryTest : public ::testing::Test {
 protected:
  SqlQueryTest() {
    connection.Params().database = db.connectionString();
    connection.Params().userName = "SYSDBA";
    connection.Open();
  }

  // another opens a second attachment with the same parameters, and statements on it run outside
  // the fixture connection's transactions.
  std::unique_ptr<TSQLConnectionZYN> another() {
    auto other = std::make_unique<TSQLConnectionZYN>();
    other->Params() = connection.Params();
    other->Open();
    return other;
  }

  // The one value of a one-row query, as text, on a connection of its own.
  std::optional<std::string> scalar(const std::string& sql) {
    // Because it reads outside the fixture connection, scalar sees only committed rows, which is
    // how the tests tell committed work from pending work. A null value comes back as nullopt.
    auto other = another();
    TSQLQueryZYN q(other.get());
    q.setSQL(sql);
    q.Open();
    EXPECT_TRUE(q.Active()) << sql;
    return q.Fields(0).asString();
  }

  std::string queryLogText() {
    std::error_code ec;
    const auto file = base / "QueryLog.txt";
    // A missing log file reads as empty text. The file is converted from Windows-1252 before the
    // tests search it.
    return std::filesystem::exists(file, ec) ? fromWin1252(zyn::test::readFile(file)) : "";
  }

  // Members are built top to bottom and destroyed in reverse, so the clock and the logs exist
  // before the connection that writes to them and outlive it.
  zyn::test::TestDatabase db;
  zyn::test::TempDir base;
  FakeClock clock{makeDateTime(2024, 3, 15, 9, 5, 7)};
  QueryLog queryLog{base / "QueryLog.txt", base.path(), clock};
  DatabaseLogs logs{base.path(), &queryLog, clock};
  TSQLConnectionZYN connection{&logs};
};

TEST_F(SqlQueryTest, OpenFetchesTheFirstRowAndWalksToTheEnd) {
  connection.ExecuteDirect("create table T (ID integer, NOME varchar(20), VALOR numeric(18,4))");
  connection.ExecuteDirect("insert into T values (1, 'um', 1.5)");
  connection.ExecuteDirect("insert into T values (2, null, 2.25)");
  connection.ExecuteDirect("insert into T values (3, 'três', null)");

  TSQLQueryZYN q(&connection);
  q.setSQL("select ID, NOME, VALOR from T order by ID");
  q.Open();
  ASSERT_TRUE(q.Active());
  EXPECT_TRUE(q.Bof());
  EXPECT_FALSE(q.Eof());
  EXPECT_FALSE(q.IsEmpty());
  EXPECT_EQ(q.FieldCount(), 3u);
  EXPECT_EQ(q.FieldByName("id").asInt64(), 1);  // names ignore letter case
  EXPECT_EQ(q.Fields(1).asString(), "um");
  EXPECT_EQ(q.FieldByName("VALOR").asMoney(), Money::parse("1.5"));
  EXPECT_EQ(q.Fields(1).FieldName(), "NOME");

  std::vector<int64_t> ids;
  // The walk ends when Eof turns true after the third Next, which leaves the cursor past the last
  // row.
  for (; !q.Eof(); q.Next()) ids.push_back(*q.FieldByName("ID").asInt64());
  EXPECT_THAT(ids, ElementsAre(1, 2, 3));
  // Past the last row every field reads as null and Next stays put.
  EXPECT_TRUE(q.FieldByName("ID").IsNull());
  EXPECT_EQ(q.FieldByName("NOME").asString(), std::nullopt);
  q.Next();
  EXPECT_TRUE(q.Eof());

  // First goes back to the first row without reopening the query, and Bof is true again.
  q.First();
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(q.FieldByName("ID").asInt64(), 1);
  q.Next();
  EXPECT_TRUE(q.FieldByName("NOME").IsNull());  // a real null on a row
  EXPECT_EQ(q.FieldByName("VALOR").asMoney(), Money::parse("2.25"));

  // FindField answers an empty optional for an unknown name, while FieldByName raises. Fields
  // checks its index against the three columns.
  EXPECT_FALSE(q.FindField("NADA").has_value());
  EXPECT_THROW(q.FieldByName("NADA"), EDatabaseError);
  EXPECT_THROW(q.Fields(3), EDatabaseError);

  q.Close();
  EXPECT_FALSE(q.Active());
  // A closed query reports Eof, so a loop over it ends at once.
  EXPECT_TRUE(q.Eof());
}

TEST_F(SqlQueryTest, OpenWithoutRowsReadsNullAndAFailedOpenLeavesNothingToRead) {
  TSQLQueryZYN empty(&connection);
  empty.setSQL("select 1 as UM, cast('x' as varchar(5)) as TEXTO from RDB$DATABASE where 1 = 0");
  empty.Open();
  ASSERT_TRUE(empty.Active());
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.IsEmpty());
  // An empty result still has its columns, so FieldByName works and every value reads as nullopt.
  EXPECT_EQ(empty.FieldByName("UM").asInt64(), std::nullopt);
  EXPECT_EQ(empty.FieldByName("TEXTO").asString(), std::nullopt);

  TSQLQueryZYN failed(&connection);
  failed.setSQL("select X from TABELA_QUE_NAO_EXISTE");
  failed.Open();  // no exception reaches the caller
  // The failed open leaves the query closed, and anything that reads from it then raises
  // EDatabaseError.
  EXPECT_FALSE(failed.Active());
  EXPECT_TRUE(failed.Eof());
  EXPECT_THROW(failed.FieldByName("X"), EDatabaseError);
  EXPECT_THROW(failed.Fields(0), EDatabaseError);
  EXPECT_THROW(failed.Next(), EDatabaseError);

  // A field object kept from an open dataset raises once the query closes.
  TSQLQueryZYN q(&connection);
  q.setSQL("select 7 as SETE from RDB$DATABASE");
  q.Open();
  const TField sete = q.FieldByName("SETE");
  EXPECT_EQ(sete.asInt64(), 7);
  q.Close();
  // The kept TField reads through its query, so after Close asInt64 raises instead of answering 7.
  EXPECT_THROW(sete.asInt64(), EDatabaseError);

  // A statement that answers no values is refused before it runs.
  connection.ExecuteDirect("create table T (ID integer)");
  q.setSQL("insert into T values (1)");
  q.Open();
  EXPECT_FALSE(q.Active());
  // Open on an insert leaves the query closed, and a count of 0 on a separate connection shows
  // that the insert never ran.
  EXPECT_EQ(scalar("select count(*) from T"), "0");
}

// The raising forms for callers that must tell a failed open from no rows:
// the engine's own text of the failed open, else the closed-dataset text.
TEST_F(SqlQueryTest, RaisingOpenCarriesTheEnginesTextAndAClosedQueryTheClosedDatasetText) {
  struct Caso {
    const char* sql;
    bool abrir;
    std::vector<std::string> linhas;  // the message's lines, in order
  };
  const std::vector<Caso> casos{
      {"select X from TABELA_QUE_NAO_EXISTE",
       true,
       {"Dynamic SQL Error", "-SQL error code = -204", "-Table unknown", "-TABELA_QUE_NAO_EXISTE"}},
      {"select 1 from RDB$DATABASE",
       false,
       {"TSQLQueryZYN: Cannot perform this operation on a closed dataset"}},
  };
  for (const Caso& caso : casos) {
    TSQLQueryZYN q(&connection);
    q.setSQL(caso.sql);
    try {
      // Each case either opens or only checks. openOrRaise raises the engine's error text, and
      // raiseIfClosed on a query never opened raises the closed-dataset text.
      caso.abrir ? q.openOrRaise() : q.raiseIfClosed();
      ADD_FAILURE() << caso.sql;
    } catch (const EDatabaseError& e) {
      std::vector<std::string> linhas;
      std::string texto = e.what();
      // The message is split at each newline. The bound runs to size inclusive so that the last
      // piece is kept: "a\nb" gives "a" and then "b".
      for (size_t at = 0; at <= texto.size();) {
        const size_t fim = std::min(texto.find('\n', at), texto.size());
        linhas.push_back(texto.substr(at, fim - at));
        at = fim + 1;
      }
      // The message may hold more lines than the case lists, and only the listed leading lines are
      // compared.
      ASSERT_GE(linhas.size(), caso.linhas.size()) << texto;
      for (size_t i = 0; i < caso.linhas.size(); ++i) EXPECT_EQ(linhas[i], caso.linhas[i]) << texto;
      // When LastActiveError is set it must equal the raised text, and when it is empty the
      // comparison passes on its own.
      EXPECT_EQ(texto, q.LastActiveError().empty() ? texto : q.LastActiveError());
    }
  }
  TSQLQueryZYN q(&connection);
  q.setSQL("select 7 from RDB$DATABASE");
  q.openOrRaise();
  // Once the query is open, raiseIfClosed does nothing.
  EXPECT_NO_THROW(q.raiseIfClosed());
}

TEST_F(SqlQueryTest, TextRoundTripsThroughAWin1252ColumnBothWays) {
  connection.ExecuteDirect("create table T (ID integer, V varchar(20) character set WIN1252)");

  // This side to the engine: the column holds the Windows-1252 bytes.
  TSQLQueryZYN insert(&connection);
  insert.setSQL("insert into T (ID, V) values (:ID, :V)");
  insert.ParamByName("ID").setInt64(1);
  // Parameter names match in any letter case, like field names.
  insert.ParamByName("v").setString("ação");
  EXPECT_EQ(insert.ExecSQL(), 1u);
  // The cast to octets reads the stored bytes without conversion, so the comparison is byte for
  // byte.
  EXPECT_EQ(scalar("select cast(V as varchar(20) character set octets) from T where ID = 1"),
            std::string("a\xE7\xE3o"));

  // A row written by another program (isql, in UTF-8) reads back as UTF-8.
  db.isql("insert into T (ID, V) values (2, 'ação');\ncommit;\n");
  TSQLQueryZYN q(&connection);
  q.setSQL("select V from T where ID = :ID");
  q.ParamByName("ID").setInt64(2);
  q.Open();
  EXPECT_EQ(q.FieldByName("V").asString(), "ação");
  // isql, reading the row written through the query, sees the same text, so the conversion holds
  // in both directions.
  EXPECT_THAT(db.isql("set list on;\nselect V from T where ID = 1;\n"), HasSubstr("ação"));
}

TEST_F(SqlQueryTest, PreparedStatementRunsAgainWithNewParameterValues) {
  connection.ExecuteDirect(
      "create table T (ID integer, TXT blob sub_type 1, BIN blob sub_type 0, QUANDO timestamp, OK boolean)");
  std::string longText;
  // The 20000 repeats make a text blob of at least 100000 bytes, and the binary blob holds every
  // byte value three times.
  for (int i = 0; i < 20000; ++i) longText += "ação ";
  std::string bytes;
  for (int i = 0; i < 3 * 256; ++i) bytes += static_cast<char>(i % 256);

  std::vector<std::string> seen;
  // The observer records each statement text the connection sends. The two ExecSQL calls must give
  // exactly two entries, the first being the SQL as set, with its placeholders and newline kept.
  connection.setStatementObserver([&](std::string_view sql) { seen.emplace_back(sql); });
  TSQLQueryZYN insert(&connection);
  insert.setSQL("insert into T (ID, TXT, BIN, QUANDO, OK)\nvalues (:ID, :TXT, :BIN, :QUANDO, :OK)");
  EXPECT_THAT(insert.ParamNames(), ElementsAre("ID", "TXT", "BIN", "QUANDO", "OK"));
  EXPECT_THROW(insert.ParamByName("NADA"), EDatabaseError);
  insert.ParamByName("ID").setInt64(1);
  insert.ParamByName("TXT").setString(longText);
  insert.ParamByName("BIN").setBytes(bytes);
  insert.ParamByName("QUANDO").setDateTime(makeDateTime(2024, 2, 29, 13, 14, 15));
  insert.ParamByName("OK").setBool(true);
  insert.ExecSQL();
  // After the first ExecSQL the statement stays prepared, so the second run only binds new values.
  EXPECT_TRUE(insert.Prepared());
  insert.ParamByName("ID").setInt64(2);
  // setNull stores SQL null for the blobs and the timestamp, and these read back as nullopt.
  insert.ParamByName("TXT").setNull();
  insert.ParamByName("BIN").setNull();
  insert.ParamByName("QUANDO").setNull();
  insert.ParamByName("OK").setBool(false);
  insert.ExecSQL();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "insert into T (ID, TXT, BIN, QUANDO, OK)\nvalues (:ID, :TXT, :BIN, :QUANDO, :OK)");

  TSQLQueryZYN q(&connection);
  q.setSQL("select * from T order by ID");
  q.Open();
  EXPECT_EQ(q.FieldByName("TXT").asBlob(), longText);
  EXPECT_EQ(q.FieldByName("BIN").asBlob(), bytes);
  EXPECT_EQ(q.FieldByName("QUANDO").asDateTime(), makeDateTime(2024, 2, 29, 13, 14, 15));
  EXPECT_EQ(q.FieldByName("OK").asBool(), true);
  q.Next();
  EXPECT_EQ(q.FieldByName("ID").asInt64(), 2);
  EXPECT_EQ(q.FieldByName("TXT").asBlob(), std::nullopt);
  EXPECT_EQ(q.FieldByName("OK").asBool(), false);
}

TEST_F(SqlQueryTest, OpeningExecuteProcedureRunsItOnceAndShowsItsOutputsAsOneRow) {
  connection.ExecuteDirect("create table CALLS (N integer)");
  connection.ExecuteDirect(
      "create procedure DOBRA (A integer) returns (B integer, C varchar(10)) as "
      "begin insert into CALLS values (:A); B = A * 2; C = 'ação'; end");

  TSQLQueryZYN q(&connection);
  q.setSQL("execute procedure DOBRA(:A)");
  q.ParamByName("A").setInt64(21);
  // Opening an execute procedure runs it and shows its output parameters as the one row: 21
  // doubled gives 42 in B.
  q.Open();
  ASSERT_TRUE(q.Active());
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("B").asInt64(), 42);
  EXPECT_EQ(q.FieldByName("C").asString(), "ação");
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.FieldByName("B").asInt64(), std::nullopt);
  q.First();  // the same row again, without a second run
  EXPECT_EQ(q.FieldByName("B").asInt64(), 42);
  q.Close();  // the query's own transaction commits
  // One row in CALLS shows that First did not run the procedure again, and reading it on another
  // connection shows that Close committed.
  EXPECT_EQ(scalar("select count(*) from CALLS"), "1");
}

TEST_F(SqlQueryTest, ExecutingASelectEvaluatesItsFirstRow) {
  TSQLQueryZYN q(&connection);
  q.setSQL("select RDB$SET_CONTEXT('USER_SESSION', 'W_TESTE', 7) from RDB$DATABASE");
  // ExecSQL on a select answers 0 affected rows but still fetches the first row, which is what
  // evaluates RDB$SET_CONTEXT. A select with no rows also answers 0.
  EXPECT_EQ(q.ExecSQL(), 0u);
  q.setSQL("select 1 from RDB$DATABASE where 1 = 0");
  EXPECT_EQ(q.ExecSQL(), 0u);
  q.setSQL("select RDB$GET_CONTEXT('USER_SESSION', 'W_TESTE') from RDB$DATABASE");
  q.Open();
  // The session variable set by the earlier ExecSQL reads back as the text 7 on the same
  // connection.
  EXPECT_EQ(q.Fields(0).asString(), "7");
}

TEST_F(SqlQueryTest, QueriesRunInTheInnermostTransactionAndEachEndsOnItsOwn) {
  connection.ExecuteDirect("create table T (ID integer)");
  TSQLQueryZYN insert(&connection);
  insert.setSQL("insert into T values (:ID)");
  const auto add = [&](int id) {
    insert.ParamByName("ID").setInt64(id);
    insert.ExecSQL();
  };

  add(1);  // no transaction: commits at once
  EXPECT_EQ(scalar("select count(*) from T"), "1");

  // BeginTransaction nests, and each new transaction becomes the current one that queries use.
  TDBXTransaction* outer = connection.BeginTransaction();
  add(2);
  TDBXTransaction* inner = connection.BeginTransaction();
  EXPECT_EQ(connection.currentTransaction(), inner);
  add(3);
  EXPECT_EQ(scalar("select count(*) from T"), "1");  // nothing committed yet

  // A dataset reading through the inner transaction closes with it.
  TSQLQueryZYN reader(&connection);
  reader.setSQL("select count(*) from T");
  reader.Open();
  EXPECT_EQ(reader.Fields(0).asInt64(), 2);  // 1 and its own 3; not the outer's 2
  // CommitFreeAndNil commits inner, frees it and sets the caller's pointer to null. The reader was
  // reading through inner, so it closes too.
  connection.CommitFreeAndNil(inner);
  EXPECT_EQ(inner, nullptr);
  EXPECT_FALSE(reader.Active());
  EXPECT_EQ(scalar("select list(ID) from T"), "1,3");

  // Read committed: the outer transaction sees what others commit meanwhile.
  another()->ExecuteDirect("insert into T values (4)");
  // The reopened reader runs in outer, which sees its own 2 together with 1, 3 and 4, which others
  // committed.
  reader.Open();
  EXPECT_EQ(reader.Fields(0).asInt64(), 4);  // 1, 2, 3 and 4
  reader.Close();

  // Rolling back outer drops only its 2.
  connection.RollbackFreeAndNil(outer);
  EXPECT_EQ(scalar("select list(ID) from T"), "1,3,4");
  EXPECT_FALSE(connection.InTransaction());

  // FreeTransaction ends the innermost; with none it does nothing.
  connection.BeginTransaction();
  add(5);
  // FreeTransaction(true) commits the 5, so the count goes from 3 (1, 3 and 4) to 4. The second
  // call finds no transaction.
  connection.FreeTransaction(true);
  connection.FreeTransaction(false);
  EXPECT_EQ(scalar("select count(*) from T"), "4");

  auto second = another();
  TDBXTransaction* foreign = second->BeginTransaction();
  // A transaction begun on another connection is refused and not committed through this one.
  EXPECT_THROW(connection.CommitFreeAndNil(foreign), EDatabaseError);
}

TEST_F(SqlQueryTest, ATransactionScopeCommitsOnlyWhenToldAndRollsBackWhenItEnds) {
  connection.ExecuteDirect("create table T (ID integer)");
  const auto add = [&](int id) {
    connection.ExecuteDirect("insert into T values (" + std::to_string(id) + ")");
  };

  {
    // The scope begins a transaction when it is built, and that transaction becomes the current
    // one.
    TransactionScope scope(connection);
    add(1);
    EXPECT_EQ(connection.currentTransaction(), &scope.get());
    scope.commit();
    EXPECT_FALSE(scope.active());
    // After commit the scope holds no transaction, so get raises.
    EXPECT_THROW(scope.get(), EDatabaseError);
    scope.commit();  // ending an ended scope does nothing
    scope.rollback();
  }
  EXPECT_EQ(scalar("select list(ID) from T"), "1");

  {
    TransactionScope scope(connection);
    add(2);
  }  // never told to commit
  // Leaving the block without a commit rolls back, so 2 is gone and no transaction is left.
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(scalar("select list(ID) from T"), "1");

  // An exception on the way out rolls back and closes what read through it.
  TSQLQueryZYN reader(&connection);
  EXPECT_THROW(
      {
        TransactionScope scope(connection);
        add(3);
        reader.setSQL("select count(*) from T");
        reader.Open();
        ASSERT_TRUE(reader.Active());
        throw std::runtime_error("falhou");
      },
      std::runtime_error);
  // The throw unwinds the scope, which rolls back 3 and closes the reader that had read through
  // it.
  EXPECT_FALSE(reader.Active());
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(scalar("select list(ID) from T"), "1");

  // A restart drops what the last attempt wrote and goes on in a new one.
  {
    TransactionScope scope(connection);
    add(4);
    // restart rolls back 4 and begins a new transaction in the same scope, so only 5 gets
    // committed.
    scope.restart();
    add(5);
    scope.commit();
  }
  EXPECT_EQ(scalar("select list(ID) from (select ID from T order by ID)"), "1,5");

  // Nested scopes end innermost first, as the pair did.
  {
    TransactionScope outer(connection);
    add(6);
    {
      TransactionScope inner(connection);
      add(7);
      inner.commit();
    }
    // The inner scope is a transaction of its own, so its commit makes 7 visible elsewhere while
    // outer's 6 is still pending. 6 is then rolled back when outer ends without a commit.
    EXPECT_EQ(scalar("select count(*) from T"), "3");  // 1, 5 and the inner 7
  }
  EXPECT_EQ(scalar("select list(ID) from (select ID from T order by ID)"), "1,5,7");

  connection.Close();
  // A scope needs an open connection, so building one on a closed connection raises
  // EDatabaseError.
  EXPECT_THROW(TransactionScope{connection}, EDatabaseError);
}

TEST_F(SqlQueryTest, AFailedOpenOfThreeLinesIsLoggedOncePerLineAndTheQueryStaysClosed) {
  // The second argument is the owner, which the log shows as Owner..:TZYNMetodos.
  TSQLQueryZYN q(&connection, std::string("TZYNMetodos"));
  // addSQL appends one line at a time, and the whole command joins the lines with CRLF, as the
  // first log entry shows.
  q.addSQL("select X");
  q.addSQL("from TABELA_QUE_NAO_EXISTE");
  q.addSQL("where 1 = 1");

  q.Open();  // without ativalog.ini nothing is written
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(queryLogText(), "");

  // An empty ativalog.ini in the base folder is enough to switch the query log on.
  base.write("ativalog.ini", "");
  q.Open();
  EXPECT_FALSE(q.Active());
  const std::string log = queryLogText();
  // The failed open writes four entries: the whole command first, then one for each of its three
  // lines.
  EXPECT_EQ(count(log, "Comando: "), 4u) << log;
  EXPECT_EQ(count(log, "Classe.: 'TSQLQueryZYN'"), 4u);
  EXPECT_EQ(count(log, "Owner..:TZYNMetodos"), 4u);
  EXPECT_EQ(count(log, "Local..: Servidor"), 4u);
  // In the whole command, its second line and each of the four error texts.
  EXPECT_EQ(count(log, "TABELA_QUE_NAO_EXISTE"), 6u);
  // Positions in the log fix the order: the whole command comes before its first line, and the
  // lines follow in order.
  const size_t whole = log.find("Comando: 'select X\r\nfrom TABELA_QUE_NAO_EXISTE\r\nwhere 1 = 1'");
  const size_t first = log.find("Comando: 'select X'");
  const size_t second = log.find("Comando: 'from TABELA_QUE_NAO_EXISTE'");
  const size_t third = log.find("Comando: 'where 1 = 1'");
  ASSERT_NE(whole, std::string::npos) << log;
  EXPECT_LT(whole, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_THAT(log, HasSubstr("Table unknown"));
}

TEST_F(SqlQueryTest, AFailedExecutionIsLoggedAndRaisesTheEngineErrorUnchanged) {
  base.write("ativalog.ini", "");
  TSQLQueryZYN q(&connection);
  q.setSQL("update TABELA_QUE_NAO_EXISTE\nset X = 1");
  try {
    q.ExecSQL();
    FAIL() << "no exception";
  } catch (const fb::FbError& error) {
    EXPECT_EQ(error.className(), "TDBXError");
    EXPECT_THAT(error.what(), HasSubstr("Table unknown"));
    EXPECT_THAT(error.what(), HasSubstr("TABELA_QUE_NAO_EXISTE"));
    EXPECT_EQ(error.sqlCode(), -204);
  }
  // The two-line command gives three entries: the whole command and one for each line.
  EXPECT_EQ(count(queryLogText(), "Comando: "), 3u);

  // The direct form raises the same way and leaves the connection usable.
  q.setSQL("execute block as begin insert into TABELA_QUE_NAO_EXISTE values (1); end");
  // ExecSQL(true) runs the statement directly and raises FbError in the same way.
  EXPECT_THROW(q.ExecSQL(true), fb::FbError);
  EXPECT_EQ(scalar("select 1 from RDB$DATABASE"), "1");
}

TEST_F(SqlQueryTest, ConnectionLogRecordsEachConnectWhileItsSwitchFileExists) {
  // logText reads the connection log, converts it from Windows-1252, and answers empty text when
  // the file is absent.
  const auto logText = [&] {
    std::error_code ec;
    return std::filesystem::exists(logs.connectionLogFile(), ec)
               ? fromWin1252(zyn::test::readFile(logs.connectionLogFile()))
               : std::string();
  };
  TSQLConnectionZYN unowned(&logs);
  unowned.Params() = connection.Params();
  unowned.Open();
  EXPECT_EQ(logText(), "");  // no ativalog2.ini

  // With ativalog2.ini present each Open writes an entry, so the second Open is the one that gets
  // logged.
  base.write("ativalog2.ini", "");
  unowned.Close();
  unowned.Open();
  TSQLQueryZYN id(&unowned);
  id.setSQL("select CURRENT_CONNECTION from RDB$DATABASE");
  id.Open();
  const std::string attachmentId = *id.Fields(0).asString();
  const std::string log = logText();
  // Entries are framed by lines of 176 dashes. The fixed clock gives the date and time, an unowned
  // connection shows the text for no owner, and the entry carries the attachment id from
  // CURRENT_CONNECTION and this process's id.
  const std::string frame(176, '-');
  EXPECT_THAT(
      log, HasSubstr(frame +
                     "\r\nData.........: 15/03/2024\r\nHora.........: 09:05:07\r\n"
                     "Owner........: Não disponível\r\nAttachmentID.: " +
                     attachmentId + "\r\nPID Firebird.: " + std::to_string(::getpid()) + "\r\nThreadID.: "));
  // Complemento appears only when GravarAttachmentID is given a text.
  EXPECT_THAT(log, Not(HasSubstr("Complemento")));
  EXPECT_TRUE(log.ends_with(frame + "\r\n"));

  TSQLConnectionZYN owned(&logs, std::string("TServidorZYNServico"));
  owned.Params() = connection.Params();
  owned.Open();
  // The owned connection writes two entries, one on Open and one from GravarAttachmentID, and only
  // the second carries the text.
  owned.GravarAttachmentID("depois do bind");
  EXPECT_EQ(count(logText(), "Owner........:TServidorZYNServico\r\n"), 2u);
  EXPECT_EQ(count(logText(), "Complemento..: depois do bind\r\n"), 1u);

  const size_t entries = count(logText(), "AttachmentID.: ");
  TSQLConnectionZYN quiet(&logs);
  quiet.Params() = connection.Params();
  // SetNaoLogar(true) keeps Open from logging, and so does a driver name other than Firebird. The
  // single extra entry comes from the explicit GravarAttachmentID after the name is set back.
  quiet.SetNaoLogar(true);
  quiet.Open();
  TSQLConnectionZYN otherDriver(&logs);
  otherDriver.Params() = connection.Params();
  otherDriver.Params().driverName = "DataSnap";
  otherDriver.Open();
  otherDriver.Params().driverName = "fireBIRD";  // any letter case
  otherDriver.GravarAttachmentID();
  EXPECT_EQ(count(logText(), "AttachmentID.: "), entries + 1);
}

TEST_F(SqlQueryTest, ClosingTheConnectionEndsItsQueriesAndTransactions) {
  connection.ExecuteDirect("create table T (ID integer)");
  TSQLQueryZYN q(&connection);
  q.setSQL("select ID from T");
  q.Open();
  connection.BeginTransaction();
  connection.ExecuteDirect("insert into T values (1)");
  // Close ends the open query and rolls back the pending transaction, so the insert of 1 is lost.
  connection.Close();
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(scalar("select count(*) from T"), "0");  // rolled back

  q.Open();  // opens the connection again, as the framework did
  EXPECT_TRUE(q.Active());
  EXPECT_TRUE(connection.Connected());

  {
    auto doomed = another();
    TSQLQueryZYN orphan(doomed.get());
    orphan.setSQL("select 1 from RDB$DATABASE");
    orphan.Open();
    // Destroying its connection closes the query and detaches it, which leaves SQLConnection null.
    doomed.reset();
    EXPECT_FALSE(orphan.Active());
    EXPECT_EQ(orphan.SQLConnection(), nullptr);
  }
}

TEST_F(SqlQueryTest, ExecEmSQLConnLendsAQueryForTheCallback) {
  int64_t seen = 0;
  // The callback gets a query bound to this connection.
  connection.execEmSQLConn([&](TSQLQueryZYN& q) {
    EXPECT_EQ(q.SQLConnection(), &connection);
    q.setSQL("select 5 from RDB$DATABASE");
    q.Open();
    seen = *q.Fields(0).asInt64();
  });
  EXPECT_EQ(seen, 5);
  // An exception thrown in the callback reaches the caller with its own type.
  EXPECT_THROW(connection.execEmSQLConn([](TSQLQueryZYN&) { throw EConvertError("x"); }), EConvertError);
  try {
    // An empty callback is refused with EAssertionFailed and exactly this message.
    TSQLConnectionHelper::execEmSQLConn(connection, {});
    FAIL() << "no exception";
  } catch (const EAssertionFailed& error) {
    EXPECT_STREQ(error.what(), "TSQLConnectionHelper.execEmSQLConn: prExecEmSQLConn não atribuído!");
  }
}

// The lost-connection family by engine code, and the shutdown answers the
// connect waits out, from one table.
TEST(ConnectionErrorCodes, TheFamilyAndTheShutdownAnswersComeFromOneTable) {
  struct Caso {
    int64_t codigo;
    bool perdida;
    bool desligamento;
  };
  // Each row gives a code and whether it is in the lost-connection family and in the shutdown set.
  // The two sets overlap, and a code may sit in either one alone or in neither.
  for (const Caso& c :
       {Caso{335544721, true, false}, Caso{335544726, true, false}, Caso{335544727, true, false},
        Caso{335544741, true, false}, Caso{335544648, true, false}, Caso{335544856, true, true},
        Caso{335544528, true, true}, Caso{335544324, true, false}, Caso{335544506, false, true},
        Caso{335544665, false, false}, Caso{0, false, false}}) {
    // A status names the general code first; the family is found anywhere in it.
    const fb::FbError erro("x", -902, {335544569, c.codigo});
    EXPECT_EQ(fb::isLostConnection(erro), c.perdida) << c.codigo;
    EXPECT_EQ(fb::isShutdown(erro), c.desligamento) << c.codigo;
    // The overload for a plain exception must agree with the FbError one.
    EXPECT_EQ(isLostConnection(static_cast<const std::exception&>(erro)), c.perdida) << c.codigo;
  }
  EXPECT_TRUE(isLostConnection(EConnectionLost("x")));
  // EConnectionLost reports EDatabaseError as its class name, yet only it counts as lost, not a
  // plain EDatabaseError.
  EXPECT_EQ(EConnectionLost("x").className(), "EDatabaseError");
  EXPECT_FALSE(isLostConnection(EDatabaseError("x")));
}

// An attachment deleted from outside: whichever call of the connection or
// its queries meets the engine's answer marks the connection closed there,
// closes its other queries, and the next open attaches anew. No failed
// statement is run again.
TEST_F(SqlQueryTest, ALostAttachmentClosesTheConnectionWhereTheErrorIsSeen) {
  connection.ExecuteDirect("create table T (ID integer)");
  // The table takes up to 500 ids from RDB$RELATIONS, so the open reader has rows to fetch.
  connection.ExecuteDirect("insert into T select first 500 RDB$RELATION_ID from RDB$RELATIONS");
  struct Caso {
    const char* onde;
    // Meets the dead attachment; answers whether it raised.
    std::function<bool(TSQLConnectionZYN&, TSQLQueryZYN&)> usa;
  };
  // raised runs f and answers whether it threw, and any exception it catches must count as a lost
  // connection.
  const auto raised = [](const std::function<void()>& f) {
    try {
      f();
      return false;
    } catch (const std::exception& e) {
      EXPECT_TRUE(isLostConnection(e)) << e.what();
      return true;
    }
  };
  const std::vector<Caso> casos{
      {"Open (swallowed)",
       [](TSQLConnectionZYN& c, TSQLQueryZYN&) {
         TSQLQueryZYN q(&c);
         q.setSQL("select count(*) from T");
         q.Open();
         EXPECT_FALSE(q.Active());
         EXPECT_THROW(q.raiseIfClosed(), EConnectionLost);
         return false;
       }},
      {"ExecSQL",
       [&](TSQLConnectionZYN& c, TSQLQueryZYN&) {
         TSQLQueryZYN q(&c);
         q.setSQL("insert into T values (-1)");
         return raised([&] { q.ExecSQL(); });
       }},
      {"ExecuteDirect",
       [&](TSQLConnectionZYN& c, TSQLQueryZYN&) {
         return raised([&] { c.ExecuteDirect("insert into T values (-1)"); });
       }},
      {"BeginTransaction",
       [&](TSQLConnectionZYN& c, TSQLQueryZYN&) { return raised([&] { TransactionScope t(c); }); }},
      {"Next",
       [&](TSQLConnectionZYN&, TSQLQueryZYN& aberta) {
         return raised([&] {
           // Next is called until Eof or for 500 steps, and the case expects one of these fetches
           // to meet the dead attachment and raise.
           for (int i = 0; i < 500 && !aberta.Eof(); ++i) aberta.Next();
         });
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.onde);
    TSQLConnectionZYN c;
    c.Params() = connection.Params();
    c.Open();
    TSQLQueryZYN aberta(&c);
    aberta.setSQL("select ID from T");
    aberta.Open();
    ASSERT_TRUE(aberta.Active());
    // Deleting every attachment except isql's own kills both c and the fixture connection. A fresh
    // c for each case lets every case start from a live attachment.
    db.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\ncommit;");
    connection.Close();  // the fixture's own attachment went too

    const bool raised = caso.usa(c, aberta);
    // The case name decides the expectation: when it contains swallowed, raised must be false, and
    // otherwise it must be true.
    EXPECT_NE(std::string(caso.onde).find("swallowed") == std::string::npos, !raised);
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(aberta.Active());

    TSQLQueryZYN depois(&c);
    depois.setSQL("select count(*) from T where ID < 0");
    depois.openOrRaise();  // attaches anew
    EXPECT_TRUE(c.Connected());
    // The count of rows below zero stays 0, so none of the failed inserts of -1 ran on the new
    // attachment.
    EXPECT_EQ(depois.Fields(0).asInt64(), 0) << "a failed statement is not run again";
    connection.Open();
  }
}

// On a Firebird server the first read of a kept, prepared query after its
// attachment was deleted names the lost connection, like every other use
// of a dead attachment, rather than the cursor the client library still
// takes for open; the next read attaches anew.
TEST(SqlQueryFirebirdServer, TheFirstKeptReadAfterADeletionNamesTheLostConnection) {
  // The test needs the server program installed and stops with this message when the program is
  // absent.
  ASSERT_TRUE(std::filesystem::exists(zyn::test::FirebirdServer::kProgram))
      << "firebird3.0-server is missing: run scripts/setup";
  zyn::test::TestDatabase db;
  zyn::test::FirebirdServer server("S3gr3do!x");
  const auto conecta = [&](TSQLConnectionZYN& c) {
    // The database string names a host and port before the file, so the attachment goes through
    // the server started above.
    c.Params().database = "127.0.0.1/" + std::to_string(server.port()) + ":" + db.file().string();
    c.Params().userName = "SYSDBA";
    c.Params().password = "S3gr3do!x";
    c.Open();
  };
  TSQLConnectionZYN rapida;
  conecta(rapida);
  TSQLQueryZYN q(&rapida);
  q.setSQL("select current_connection from RDB$DATABASE");
  // setLeituraMantida(true) keeps the read prepared across Close and Open, and that kept read is
  // the case under test.
  q.setLeituraMantida(true);
  q.openOrRaise();
  q.Close();

  TSQLConnectionZYN administrador;
  conecta(administrador);
  // administrador deletes every other attachment, rapida's included, through its own statement.
  administrador.ExecuteDirect("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  try {
    q.openOrRaise();
    ADD_FAILURE() << "the read of a deleted attachment answered";
  } catch (const std::exception& e) {
    EXPECT_TRUE(isLostConnection(e)) << e.what();
    EXPECT_THAT(e.what(), Not(HasSubstr("reopen an open cursor")));
  }
  EXPECT_FALSE(rapida.Connected());
  // The next read attaches anew and opens.
  q.openOrRaise();
  EXPECT_TRUE(q.Active());
}

// Statements meant for a transaction the loss ended never run outside it:
// they fail until the holder ends it, its commit raises, and then the
// connection opens again with nothing of the transaction committed.
TEST_F(SqlQueryTest, ATransactionThatDiedWithTheConnectionFailsUntilItsHolderEndsIt) {
  connection.ExecuteDirect("create table T (ID integer)");
  {
    TransactionScope transacao(connection);
    TSQLQueryZYN q(&connection);
    q.setSQL("insert into T values (1)");
    q.ExecSQL();
    db.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\ncommit;");
    // The first statement after the deletion raises the engine's own FbError and marks the
    // connection closed.
    q.setSQL("insert into T values (2)");
    EXPECT_THROW(q.ExecSQL(), fb::FbError);
    EXPECT_FALSE(connection.Connected());
    q.setSQL("insert into T values (3)");
    // From then on every use raises EConnectionLost, and the connection stays closed while the
    // scope still holds the dead transaction.
    EXPECT_THROW(q.ExecSQL(), EConnectionLost);
    EXPECT_THROW(connection.ExecuteDirect("insert into T values (4)"), EConnectionLost);
    TSQLQueryZYN leitura(&connection);
    leitura.setSQL("select count(*) from T");
    EXPECT_THROW(leitura.openOrRaise(), EConnectionLost);
    EXPECT_FALSE(connection.Connected()) << "no query reopens it under the dead transaction";
    // Committing the dead transaction raises, and leaving the block then ends the scope.
    EXPECT_THROW(transacao.commit(), EConnectionLost);
  }
  TSQLQueryZYN q(&connection);
  q.setSQL("select count(*) from T");
  // With the scope gone the next open attaches anew, and the count of 0 shows that the 1 inserted
  // before the deletion was never committed.
  q.openOrRaise();
  EXPECT_EQ(q.Fields(0).asInt64(), 0);

  // A holder that rolls back ends it quietly.
  {
    TransactionScope transacao(connection);
    connection.ExecuteDirect("insert into T values (5)");
    db.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\ncommit;");
    EXPECT_THROW(connection.ExecuteDirect("insert into T values (6)"), fb::FbError);
    // A rollback of the dead transaction raises nothing, and the 5 is gone as well.
    EXPECT_NO_THROW(transacao.rollback());
  }
  EXPECT_EQ(scalar("select count(*) from T"), "0");
}

// The check itself, whatever the build. While one thread walks the list,
// another thread that adds or removes a query is caught and named with the
// walk; once the walk is over, any thread may. The handler here refuses the
// change by throwing, so the walk's list stays whole.
struct RecusaListaConsultas : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(QueryList, AChangeFromAnotherThreadDuringAWalkIsCaughtNamingTheCall) {
  // While the handler is in scope every violation reaches it, and throwing turns the refused
  // change into an exception at the call.
  lock_order::ScopedViolationHandler recusa(
      [](const lock_order::Violation& v) { throw RecusaListaConsultas(v.message); });
  // add, remove and forEach each take the name of the calling operation, and the violation message
  // reports both names.
  BasicQueryList<int, true> lista;
  int a = 1, b = 2;
  lista.add(&a, "registerQuery");
  std::mutex m;
  std::condition_variable mudou;
  bool andando = false, soltar = false;
  // The callback runs once, for the single element. It signals that it is inside the walk and then
  // blocks until released, so the walk stays in progress while the main thread tries its changes.
  std::thread walker([&] {
    lista.forEach("TSQLConnectionZYN.closeQueriesUsing", [&](int*) {
      std::unique_lock lock(m);
      andando = true;
      mudou.notify_all();
      mudou.wait(lock, [&] { return soltar; });
    });
  });
  {
    // Waiting for andando makes sure the walk has begun before any change is tried.
    std::unique_lock lock(m);
    mudou.wait(lock, [&] { return andando; });
  }
  // An add and a remove are both tried, and each must be refused with a message that names the
  // change and the walk.
  for (const bool adiciona : {true, false}) {
    try {
      adiciona ? lista.add(&a, "TSQLConnectionZYN.registerQuery")
               : lista.remove(&a, "TSQLConnectionZYN.unregisterQuery");
      ADD_FAILURE() << "changed under another thread's walk";
    } catch (const RecusaListaConsultas& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Ordem de travas violada: a lista de consultas da conexão mudou (") +
                    (adiciona ? "TSQLConnectionZYN.registerQuery" : "TSQLConnectionZYN.unregisterQuery") +
                    ") em outra thread durante TSQLConnectionZYN.closeQueriesUsing.");
    }
  }
  {
    // soltar is set under the mutex before the notify, so the walker's predicate cannot miss it.
    std::lock_guard lock(m);
    soltar = true;
  }
  mudou.notify_all();
  walker.join();
  EXPECT_EQ(lista.size(), 1u) << "the refused changes changed nothing";
  // With the walk finished the same calls are allowed: b goes in and a goes out, which leaves one
  // entry.
  lista.add(&b, "registerQuery");
  lista.remove(&a, "unregisterQuery");
  EXPECT_EQ(lista.size(), 1u);
}

}  // namespace
}  // namespace zyn
