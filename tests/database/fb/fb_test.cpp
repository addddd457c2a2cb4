/*
 * Drives the fb layer against a fresh test database: named-parameter parsing, round trips of
 * values and nulls in each column type, column descriptions, engine error codes, transaction
 * lifetime and isolation, character sets, and the file shared with isql in a second process.
 * FbTest opens one SYSDBA attachment per test, and its helpers run a committed statement, read a
 * one-row value, or pick a value from isql's list output. The reattach pause and the watched lock
 * folder are process-wide settings; the tests that change them put them back through scope exits,
 * so later tests attach as usual.
 */
#include "database/fb/fb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ibase.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "common/core/scope_exit.h"
#include "common/files/kept_folder.h"
#include "common/text/text.h"
#include "database/fb/attachment_cut.h"
#include "database/fb/engine_lock.h"
#include "database/fb/fb_services.h"
#include "support/isql.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn::fb {
namespace {

using ::testing::HasSubstr;

// Sets only the database and the user; no password is given.
ConnectionOptions sysdba(const std::string& database) {
  ConnectionOptions options;
  options.database = database;
  options.user = "SYSDBA";
  return options;
}

// A fresh database and one attachment to it.
class FbTest : public ::testing::Test {
 protected:
  // Each call runs in its own transaction and commits, so later transactions see its effect.
  void run(const std::string& sql) {
    Transaction tr(attachment);
    attachment.executeDirect(tr, sql);
    tr.commit();
  }

  // The one value of a one-row query, as text.
  std::optional<std::string> scalar(const std::string& sql) {
    Transaction tr(attachment);
    Statement st(attachment, tr, sql);
    ResultSet rows = st.openCursor(tr);
    EXPECT_TRUE(rows.fetch()) << sql;
    // Gives nullopt when the value is null.
    return rows.getString(0);
  }

  // The value isql prints for a one-column query whose column is named V.
  std::string isqlValue(const std::string& sql) {
    // With set list on, isql prints each column as its name, spaces and the value on one line; the
    // text after the V, up to the line's end and trimmed, is the value, so a line "V    3" gives
    // "3".
    const std::string out = db.isql("set list on;\n" + sql + "\n");
    const size_t at = out.find("V ");
    EXPECT_NE(at, std::string::npos) << out;
    return std::string(trim(out.substr(at + 1, out.find('\n', at) - at - 1)));
  }

  // An attach of the embedded engine and one of its services are refused
  // with `inicio`, what each would open and `fim`, before the engine is
  // asked; the attachment open before goes on.
  void esperaRecusasDoMotor(const std::string& inicio, const std::string& fim) {
    try {
      // The message must be `inicio`, a fixed sentence naming the connection string, then `fim`.
      Attachment nova(sysdba(db.connectionString()));
      ADD_FAILURE() << "attached";
    } catch (const FbError& e) {
      EXPECT_EQ(std::string(e.what()),
                inicio + "nenhuma conexão nova com o banco é aberta (" + db.connectionString() + ")" + fim);
    }
    try {
      ServiceConnection servicos({.user = "SYSDBA"});
      ADD_FAILURE() << "attached the services";
    } catch (const FbError& e) {
      EXPECT_EQ(std::string(e.what()), inicio + "nenhum serviço do motor é aberto" + fim);
    }
    // The fixture's attachment, opened before the refusal began, still runs queries.
    EXPECT_EQ(scalar("select 'ainda' from rdb$database"), "ainda");
  }

  zyn::test::TestDatabase db;
  // Declared after db, so db is built first and its connection string exists when this attachment
  // opens.
  Attachment attachment{sysdba(db.connectionString())};
};

TEST(FbNamedParameters, RewritesNamesOutsideLiteralsCommentsAndQuotedNames) {
  struct Case {
    std::string_view sql;
    std::string_view rewritten;
    std::vector<std::string> names;
  };
  // Names come back in upper case, one per ? in order; colons inside string literals, doubled
  // quotes, quoted names, line and block comments and q'...' literals stay as they are; a plain ?
  // gets an empty name so positions line up; a[1:2] is not a parameter, and an unterminated
  // literal hides everything after it.
  const Case cases[] = {
      {"select * from T where A = :a and B = :B_2$ or C = :A",
       "select * from T where A = ? and B = ? or C = ?",
       {"A", "B_2$", "A"}},
      {"values (':x', 'it''s :y', :z)", "values (':x', 'it''s :y', ?)", {"Z"}},
      {"select \"col:x\", \"a\"\"b:c\" from T where X = :p",
       "select \"col:x\", \"a\"\"b:c\" from T where X = ?",
       {"P"}},
      {"select 1 -- :c\nfrom T /* :d\n :e */ where X = :f",
       "select 1 -- :c\nfrom T /* :d\n :e */ where X = ?",
       {"F"}},
      {"select q'{it's :x}', Q'<:y>', eq'x' from T where A = :g",
       "select q'{it's :x}', Q'<:y>', eq'x' from T where A = ?",
       {"G"}},
      {"insert into T values (?, :h, ?)", "insert into T values (?, ?, ?)", {"", "H", ""}},
      {"select a[1:2], x from T where y = ':'", "select a[1:2], x from T where y = ':'", {}},
      {"select 'unterminated :x", "select 'unterminated :x", {}},
  };
  for (const auto& c : cases) {
    const ParsedSql parsed = parseNamedParameters(c.sql);
    EXPECT_EQ(parsed.sql, c.rewritten) << c.sql;
    EXPECT_EQ(parsed.names, c.names) << c.sql;
  }
}

TEST_F(FbTest, ValuesOfEveryTypeRoundTrip) {
  run("create table VALS (ID integer, I bigint, S smallint, N numeric(18,4), N2 numeric(9,2), "
      "N6 numeric(18,6), D double precision, F float, DT date, TM time, TS timestamp, "
      "V varchar(100), C char(5), O varchar(10) character set octets, "
      "BT blob sub_type 1, BB blob sub_type 0, B boolean)");

  std::string longText;
  // 20000 copies of a five-character text, long enough to span several blob segments.
  for (int i = 0; i < 20000; ++i) longText += "ação ";  // several blob segments
  std::string allBytes;
  // Every byte value 0 to 255, repeated 300 times, so a binary blob has to carry each of them.
  for (int i = 0; i < 300 * 256; ++i) allBytes += static_cast<char>(i % 256);
  // A leap day with milliseconds, to check the date, the time and the fraction.
  const auto moment = makeDateTime(2024, 2, 29, 13, 14, 15, 678);

  struct Case {
    std::string_view column;
    std::function<void(Statement&)> set;
    std::function<void(const ResultSet&)> check;
  };
  // Each case sets V in one column and checks how each getter reads it back.
  const Case cases[] = {
      {"I", [](Statement& s) { s.setInt64("V", INT64_MAX); },
       [](const ResultSet& r) { EXPECT_EQ(r.getInt64(0), INT64_MAX); }},
      {"I", [](Statement& s) { s.setInt64("V", INT64_MIN); },
       [](const ResultSet& r) { EXPECT_EQ(r.getString(0), std::to_string(INT64_MIN)); }},
      {"S", [](Statement& s) { s.setInt64("V", -32768); },
       [](const ResultSet& r) { EXPECT_EQ(r.getInt64(0), -32768); }},
      {"I", [](Statement& s) { s.setString("V", "42"); },  // the engine converts text
       [](const ResultSet& r) { EXPECT_EQ(r.getInt64(0), 42); }},
      {"N", [](Statement& s) { s.setMoney("V", Money::fromUnits(-INT64_MAX)); },
       [](const ResultSet& r) {
         EXPECT_EQ(r.getMoney(0), Money::fromUnits(-INT64_MAX));
         // -INT64_MAX units at four decimals reads as -922337203685477.5807.
         EXPECT_EQ(r.getString(0), "-922337203685477.5807");
       }},
      {"N", [](Statement& s) { s.setMoney("V", *Money::parse("0.0001")); },
       [](const ResultSet& r) {
         EXPECT_EQ(r.getMoney(0)->units(), 1);
         EXPECT_EQ(r.getString(0), "0.0001");
         // getInt64 refuses a value with a fraction instead of cutting it.
         EXPECT_THROW(r.getInt64(0), EConvertError);  // has a fraction
       }},
      {"N", [](Statement& s) { s.setInt64("V", 7); },
       [](const ResultSet& r) {
         EXPECT_EQ(r.getMoney(0), Money::fromInteger(7));
         EXPECT_EQ(r.getInt64(0), 7);
       }},
      {"N2", [](Statement& s) { s.setMoney("V", *Money::parse("12.34")); },
       [](const ResultSet& r) {
         EXPECT_EQ(r.getMoney(0), Money::parse("12.34"));
         EXPECT_EQ(r.getString(0), "12.34");
         EXPECT_DOUBLE_EQ(*r.getDouble(0), 12.34);
       }},
      {"N6", [](Statement& s) { s.setString("V", "1.234550"); },  // halves to even
       [](const ResultSet& r) { EXPECT_EQ(r.getMoney(0), Money::parse("1.2346")); }},
      {"N6", [](Statement& s) { s.setString("V", "-1.234450"); },
       [](const ResultSet& r) { EXPECT_EQ(r.getMoney(0), Money::parse("-1.2344")); }},
      {"D", [](Statement& s) { s.setDouble("V", 0.1); },
       [](const ResultSet& r) {
         EXPECT_EQ(r.getDouble(0), 0.1);
         EXPECT_EQ(r.getString(0), "0.1");
         EXPECT_EQ(r.getMoney(0), Money::parse("0.1"));
       }},
      {"F", [](Statement& s) { s.setDouble("V", 2.5); },
       [](const ResultSet& r) { EXPECT_EQ(r.getDouble(0), 2.5); }},
      {"TS", [&](Statement& s) { s.setDateTime("V", moment); },
       [&](const ResultSet& r) {
         EXPECT_EQ(r.getDateTime(0), moment);
         EXPECT_EQ(r.getString(0), "2024-02-29 13:14:15.6780");
       }},
      {"TS", [](Statement& s) { s.setDateTime("V", makeDateTime(1899, 12, 30)); },
       [](const ResultSet& r) { EXPECT_EQ(r.getDateTime(0), makeDateTime(1899, 12, 30)); }},
      {"DT", [&](Statement& s) { s.setDateTime("V", moment); },
       [](const ResultSet& r) {
         EXPECT_EQ(r.getDateTime(0), makeDateTime(2024, 2, 29));
         EXPECT_EQ(r.getString(0), "2024-02-29");
       }},
      {"TM", [&](Statement& s) { s.setDateTime("V", moment); },
       [](const ResultSet& r) {
         // A time column reads back as that time on 1899-12-30, the day makeDateTime gives with no
         // other date.
         EXPECT_EQ(r.getDateTime(0), makeDateTime(1899, 12, 30, 13, 14, 15, 678));
         EXPECT_EQ(r.getString(0), "13:14:15.6780");
       }},
      {"V", [](Statement& s) { s.setString("V", "ação € “x”"); },
       [](const ResultSet& r) { EXPECT_EQ(r.getString(0), "ação € “x”"); }},
      {"C", [](Statement& s) { s.setString("V", "ab"); },
       [](const ResultSet& r) { EXPECT_EQ(r.getString(0), "ab   "); }},
      {"O", [](Statement& s) { s.setBytes("V", std::string("\0\xFF\x80", 3)); },
       [](const ResultSet& r) { EXPECT_EQ(r.getBlob(0), std::string("\0\xFF\x80", 3)); }},
      {"BT", [&](Statement& s) { s.setString("V", longText); },
       [&](const ResultSet& r) {
         EXPECT_EQ(r.getBlob(0), longText);
         EXPECT_EQ(r.getString(0), longText);
       }},
      {"BB", [&](Statement& s) { s.setBytes("V", allBytes); },
       [&](const ResultSet& r) { EXPECT_EQ(r.getBlob(0), allBytes); }},
      {"B", [](Statement& s) { s.setBool("V", true); },
       [](const ResultSet& r) {
         EXPECT_EQ(r.getBool(0), true);
         EXPECT_EQ(r.getString(0), "TRUE");
       }},
      {"B", [](Statement& s) { s.setBool("V", false); },
       [](const ResultSet& r) { EXPECT_EQ(r.getBool(0), false); }},
  };

  Transaction tr(attachment);
  // Each case gets its own ID inside one transaction, so its select finds exactly its row even
  // though earlier rows stay uncommitted.
  int id = 0;
  for (const auto& c : cases) {
    // Numbers the cases from 1 so a failure names the column and the case.
    SCOPED_TRACE(std::string(c.column) + " #" + std::to_string(++id));
    Statement insert(attachment, tr, "insert into VALS (ID, " + std::string(c.column) + ") values (:ID, :V)");
    insert.setInt64("ID", id);
    c.set(insert);
    EXPECT_EQ(insert.execute(tr), 1u);
    Statement select(attachment, tr, "select " + std::string(c.column) + " from VALS where ID = :ID");
    select.setInt64("ID", id);
    ResultSet rows = select.openCursor(tr);
    ASSERT_TRUE(rows.fetch());
    c.check(rows);
    // The row read back must be the only one.
    EXPECT_FALSE(rows.fetch());
  }
}

TEST_F(FbTest, NullsRoundTripInEveryType) {
  run("create table NULLS (I bigint, N numeric(18,4), D double precision, TS timestamp, "
      "V varchar(10), BT blob sub_type 1, BB blob sub_type 0, B boolean)");
  Transaction tr(attachment);
  Statement insert(attachment, tr, "insert into NULLS values (:I, :N, :D, :TS, :V, :BT, :BB, :B)");
  // Sets every parameter to null by position, with no name.
  for (size_t i = 0; i < insert.parameterCount(); ++i) insert.setNull(i);
  insert.execute(tr);

  Statement select(attachment, tr, "select * from NULLS");
  ResultSet rows = select.openCursor(tr);
  ASSERT_TRUE(rows.fetch());
  for (size_t i = 0; i < rows.columns().size(); ++i) {
    SCOPED_TRACE(rows.columns()[i].name);
    // Getters on a null give nullopt instead of throwing, whatever the column's type.
    EXPECT_TRUE(rows.isNull(i));
    EXPECT_EQ(rows.getString(i), std::nullopt);
    EXPECT_EQ(rows.getInt64(i), std::nullopt);
    EXPECT_EQ(rows.getBlob(i), std::nullopt);
  }
}

TEST_F(FbTest, ColumnsDescribeTypesScalesAndAliases) {
  Transaction tr(attachment);
  Statement st(attachment, tr,
               "select ID, NAME, cast(1.5 as numeric(18,4)) as \"VALOR\", CALLED_AT, "
               "cast(ARGS as blob sub_type 1) as \"AÇÃO\" from TEST_CALLS");
  const auto& columns = st.columns();
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_TRUE(st.hasCursor());

  EXPECT_EQ(columns[0].name, "ID");
  EXPECT_EQ(columns[0].relation, "TEST_CALLS");
  EXPECT_EQ(columns[0].type, ColumnType::Integer);
  EXPECT_FALSE(columns[0].nullable);
  EXPECT_EQ(columns[1].type, ColumnType::VarChar);
  EXPECT_EQ(columns[1].length, 100u);
  EXPECT_EQ(columns[2].name, "VALOR");
  // numeric(18,4) is described as a BigInt with scale -4.
  EXPECT_EQ(columns[2].type, ColumnType::BigInt);
  EXPECT_EQ(columns[2].scale, -4);
  EXPECT_EQ(columns[3].type, ColumnType::Timestamp);
  EXPECT_TRUE(columns[3].nullable);
  EXPECT_EQ(columns[4].name, "AÇÃO");
  EXPECT_EQ(columns[4].type, ColumnType::Blob);
  EXPECT_FALSE(columns[4].isBinary());

  ResultSet rows = st.openCursor(tr);
  EXPECT_FALSE(rows.fetch());  // an empty table
  // Lookup ignores case, accented letters included.
  EXPECT_EQ(rows.columnIndex("ação"), 4u);
  EXPECT_EQ(rows.columnIndex("Valor"), 2u);
  // The only fetch returned false, so there is no current row to read.
  EXPECT_THROW(rows.getInt64(0), FbError);  // no current row
  EXPECT_THROW(rows.columnIndex("MISSING"), FbError);
}

TEST_F(FbTest, RepeatedNameFillsEveryPositionAndMissingValuesAreRefused) {
  Transaction tr(attachment);
  // :X and :x fold to the same name, so one value fills both positions.
  Statement insert(attachment, tr, "insert into TEST_CALLS (NAME, ARGS) values (:X, :x)");
  EXPECT_EQ(insert.parameterCount(), 2u);
  // Running with a parameter still unset is refused, and so is setting a name the statement does
  // not have.
  EXPECT_THROW(insert.execute(tr), FbError);  // no value yet
  EXPECT_THROW(insert.setString("Y", "?"), FbError);
  insert.setString("X", "same");
  EXPECT_EQ(insert.execute(tr), 1u);

  Statement count(attachment, tr, "select count(*) from TEST_CALLS where NAME = :X and ARGS = :X");
  count.setString("X", "same");
  ResultSet rows = count.openCursor(tr);
  ASSERT_TRUE(rows.fetch());
  EXPECT_EQ(rows.getInt64(0), 1);
}

TEST_F(FbTest, ExecuteCountsRowsAndReturningGivesItsRow) {
  Transaction tr(attachment);
  Statement insert(attachment, tr, "insert into TEST_CALLS (NAME) values (:N) returning ID, NAME");
  // hasCursor is false for an insert with returning, yet openCursor still gives the returned row,
  // and execute runs it too.
  EXPECT_FALSE(insert.hasCursor());
  insert.setString("N", "one");
  ResultSet first = insert.openCursor(tr);
  ASSERT_TRUE(first.fetch());
  EXPECT_EQ(first.getString("name"), "one");
  const int64_t id = *first.getInt64("ID");
  EXPECT_FALSE(first.fetch());
  insert.setString("N", "two");
  insert.execute(tr);

  Statement update(attachment, tr, "update TEST_CALLS set ARGS = 'x' where ID >= :ID");
  update.setInt64("ID", id);
  // Both inserted rows have IDs at or above the first one; at id + 100 there are none.
  EXPECT_EQ(update.execute(tr), 2u);
  update.setInt64("ID", id + 100);
  EXPECT_EQ(update.execute(tr), 0u);
}

TEST_F(FbTest, ErrorsCarryTheEngineCodes) {
  run("create table UNIQ (K varchar(10) primary key)");
  run("insert into UNIQ values ('ação')");
  run("insert into TEST_CALLS (ID, NAME) values (1, 'first')");
  struct Case {
    std::string sql;
    int sqlCode;
    int64_t gdsCode;
    int64_t laterCode;  // a more specific code further in the status, or 0
    std::string inMessage;
  };
  const Case cases[] = {
      {"insert into TEST_CALLS (ID, NAME) values (1, 'again')", -803, isc_unique_key_violation, 0,
       "TEST_CALLS"},
      {"insert into UNIQ values ('ação')", -803, isc_unique_key_violation, 0, "ação"},
      {"insert into TEST_CALLS (NAME) values (null)", -625, isc_not_valid, 0, "NAME"},
      {"select * frm TEST_CALLS", -104, isc_dsql_error, isc_dsql_token_unk_err, "frm"},
      // The engine would end the statement at the NUL and run what came before.
      {std::string("select * from TEST_CALLS\0; delete from TEST_CALLS", 49), 0, 0, 0, "NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Transaction tr(attachment);
    try {
      Statement st(attachment, tr, c.sql);
      st.execute(tr);
      ADD_FAILURE() << "no error";
    } catch (const FbError& e) {
      EXPECT_EQ(e.sqlCode(), c.sqlCode);
      EXPECT_EQ(e.gdsCode(), c.gdsCode);
      if (c.laterCode) {
        EXPECT_TRUE(e.hasErrorCode(c.laterCode));
      }
      EXPECT_THAT(e.what(), HasSubstr(c.inMessage));
      // Every engine error is reported under the class name TDBXError.
      EXPECT_EQ(e.className(), "TDBXError");
    }
  }
  Transaction tr(attachment);
  // 29 bytes with a NUL after "delete from UNIQ"; the count of 1 that follows shows the delete did
  // not run.
  EXPECT_THROW(attachment.executeDirect(tr, std::string("delete from UNIQ\0 where 1 = 0", 29)), FbError);
  Statement count(attachment, tr, "select count(*) from UNIQ");
  ResultSet rows = count.openCursor(tr);
  ASSERT_TRUE(rows.fetch());
  EXPECT_EQ(rows.getInt64(0), 1);
}

TEST_F(FbTest, AttachmentPingsClosesAndReportsMissingDatabases) {
  EXPECT_TRUE(attachment.isConnected());
  attachment.ping();
  attachment.close();
  EXPECT_FALSE(attachment.isConnected());
  // Once closed, the attachment throws on ping instead of answering.
  EXPECT_THROW(attachment.ping(), FbError);

  try {
    Attachment missing(sysdba((db.folder() / "missing.fdb").string()));
    ADD_FAILURE() << "attached to a missing file";
  } catch (const FbError& e) {
    // A missing file reports isc_io_error somewhere in its status, and its name in the message.
    EXPECT_TRUE(e.hasErrorCode(isc_io_error)) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("missing.fdb"));
  }
}

// An attachment deleted from outside is let go long after its lost answer
// (its connection's next use), and so are the cursors, statements and
// transactions made from it: the pause before the next attach counts from
// each such release, when the engine lets them go. The cut of an embedded
// attachment asks the engine nothing: one cut while it answers still does.
TEST_F(FbTest, AReattachWaitsThePauseFromTheReleaseOfALostAttachment) {
  // The pause and every sleep here depend on this value; the sleep adds 200 ms to it.
  constexpr std::chrono::milliseconds kPausa{400};
  setReattachPause(kPausa);
  // Puts the pause back to zero even when a check fails, so other tests attach at once.
  const auto semPausa = makeScopeExit([] { setReattachPause(std::chrono::milliseconds(0)); });
  // What was made from the lost attachment, in the order it is let go.
  struct Perdida {
    std::unique_ptr<Attachment> attachment;
    std::unique_ptr<Transaction> transaction;
    std::unique_ptr<Statement> statement;
    std::unique_ptr<ResultSet> cursor;
    // Lets go of the first `n` of the cursor, the statement, the
    // transaction and the attachment.
    void solta(int n) {
      // Lets things go in reverse order of making: cursor, statement, transaction, attachment.
      if (n > 0) cursor.reset();
      if (n > 1) statement.reset();
      if (n > 2) transaction.reset();
      if (n > 3) attachment.reset();
    }
  };
  // `ultima` is how many pieces, counted from the cursor, are released at the time checked; for "a
  // cursor" that is the cursor alone.
  for (const auto& [nome, ultima] : {std::pair{"a cursor", 1}, std::pair{"a statement", 2},
                                     std::pair{"a transaction", 3}, std::pair{"the attachment", 4}}) {
    SCOPED_TRACE(nome);
    Perdida p;
    p.attachment = std::make_unique<Attachment>(sysdba(db.connectionString()));
    p.transaction = std::make_unique<Transaction>(*p.attachment);
    p.statement = std::make_unique<Statement>(*p.attachment, *p.transaction, "select 1 from rdb$database");
    p.cursor = std::make_unique<ResultSet>(p.statement->openCursor(*p.transaction));
    // isql deletes every attachment but its own, the lost one among them.
    db.isql("delete from mon$attachments where mon$attachment_id <> current_connection;\ncommit;\n");
    try {
      p.attachment->ping();
      ADD_FAILURE() << "a deleted attachment answered";
    } catch (const FbError& e) {
      EXPECT_TRUE(isLostConnection(e)) << e.what();
    }
    cut(*p.attachment);
    // Releases everything before the last counted piece right away.
    p.solta(ultima - 1);
    // The pause since the lost answer passes before the release.
    std::this_thread::sleep_for(kPausa + std::chrono::milliseconds(200));
    // The release that starts the pause; the attach just after must wait at least 400 ms.
    p.solta(ultima);
    const auto inicio = std::chrono::steady_clock::now();
    Attachment nova(sysdba(db.connectionString()));
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, kPausa);
    // Lets go of whatever is still held before the next case.
    p.solta(4);
  }

  setReattachPause(std::chrono::milliseconds(0));
  Attachment viva(sysdba(db.connectionString()));
  cut(viva);
  EXPECT_TRUE(isCut(viva));
  EXPECT_NO_THROW(viva.ping());
}

// With the lock folder watched, an attach of the embedded engine (or of its
// services) whose folder's path leads elsewhere is refused before the
// engine is asked, naming the folder; an attachment open before goes on,
// and with the folder back at its path attaches are made again.
TEST_F(FbTest, NoEmbeddedAttachWhileTheWatchedLockFolderIsNotAtItsPath) {
  const zyn::test::TempDir dir;
  const std::filesystem::path pasta = dir / "travas";
  const KeptFolder travas(pasta, kLockFolderDescription);
  // The engine keeps a pointer to travas; semVigia is declared after it, so it is destroyed first
  // and clears the pointer before travas goes.
  watchEngineLockFolder(&travas);
  const auto semVigia = makeScopeExit([] { watchEngineLockFolder(nullptr); });
  { Attachment antes(sysdba(db.connectionString())); }

  // Moves the folder, so its path no longer leads to the watched folder.
  std::filesystem::rename(pasta, dir / "antiga");
  const std::string recusa = std::string(kLockFolderDescription) + " \"" + pasta.string() +
                             "\" foi removida ou trocada depois do início do servidor: ";
  esperaRecusasDoMotor(recusa, "; reinicie o servidor");

  // With the folder back, both an attach and a services connection succeed again.
  std::filesystem::rename(dir / "antiga", pasta);
  Attachment depois(sysdba(db.connectionString()));
  ServiceConnection servicos({.user = "SYSDBA"});
}

// With the lock folder watched, an attach of the embedded engine (or of its
// services) while the folder's room is short of what the engine's tables
// need is refused before the engine is asked, naming the folder and the
// room; with room again attaches are made again.
TEST_F(FbTest, NoEmbeddedAttachWhileTheWatchedLockFolderIsShortOfRoom) {
  const zyn::test::TempDir dir;
  const std::filesystem::path pasta = dir / "travas";
  // When set, stands in for the folder's real free bytes.
  std::optional<uint64_t> livres;  // none: as the folder has it
  // The room check hands the engine default table sizes to lockFolderShortOfRoom, which gives a
  // line when the room is short.
  const KeptFolder travas(pasta, kLockFolderDescription, {}, [&](FolderRoom espaco) {
    if (livres) espaco.freeBytes = *livres;
    return lockFolderShortOfRoom({}, espaco);
  });
  watchEngineLockFolder(&travas);
  const auto semVigia = makeScopeExit([] { watchEngineLockFolder(nullptr); });
  { Attachment antes(sysdba(db.connectionString())); }

  livres = 0;
  // The expected line comes from the same function with zero free bytes and no engine files.
  const std::string curta = std::string(kLockFolderDescription) + " \"" + pasta.string() + "\" " +
                            *lockFolderShortOfRoom({}, {0, {}}) + ": ";
  esperaRecusasDoMotor(curta, "");

  // Back to the folder's real free bytes; the temp folder must then have enough room for the
  // attach below.
  livres.reset();
  Attachment depois(sysdba(db.connectionString()));
  ServiceConnection servicos({.user = "SYSDBA"});
}

TEST_F(FbTest, ExecuteDirectLeavesBlockVariablesAlone) {
  Transaction tr(attachment);
  // executeDirect passes :n through as a block variable; rewriting it as a parameter would make
  // the block fail.
  attachment.executeDirect(
      tr,
      "execute block as declare variable n integer = 3; begin "
      "while (n > 0) do begin insert into TEST_CALLS (NAME) values (:n); n = n - 1; end end");
  Statement count(attachment, tr, "select count(*) from TEST_CALLS");
  ResultSet rows = count.openCursor(tr);
  ASSERT_TRUE(rows.fetch());
  // The block's loop ran three times.
  EXPECT_EQ(rows.getInt64(0), 3);
}

TEST_F(FbTest, TransactionRollsBackWhenDestroyedAndCommitsOnlyOnRequest) {
  {
    Transaction tr(attachment);
    // Destroyed without commit, so the insert is rolled back.
    attachment.executeDirect(tr, "insert into TEST_CALLS (NAME) values ('dropped')");
  }
  {
    Transaction tr(attachment);
    attachment.executeDirect(tr, "insert into TEST_CALLS (NAME) values ('kept')");
    // commitRetaining makes 'kept' permanent and leaves the transaction open; the insert after it
    // is dropped when the block ends.
    tr.commitRetaining();
    EXPECT_TRUE(tr.isActive());
    attachment.executeDirect(tr, "insert into TEST_CALLS (NAME) values ('dropped later')");
  }
  EXPECT_EQ(scalar("select list(NAME) from TEST_CALLS"), "kept");

  Transaction tr(attachment);
  tr.commit();
  EXPECT_FALSE(tr.isActive());
  // After commit the transaction is no longer active, so both commit and rollback throw.
  EXPECT_THROW(tr.commit(), FbError);
  EXPECT_THROW(tr.rollback(), FbError);
}

TEST_F(FbTest, TransactionsOfOneAttachmentSeeEachOtherAsTheirIsolationSays) {
  Transaction writer(attachment);
  Transaction readCommitted(attachment);
  // The snapshot's view is fixed by its first query, the count just below.
  Transaction snapshot(attachment, {.isolation = Isolation::Snapshot});
  const auto count = [&](Transaction& tr) {
    Statement st(attachment, tr, "select count(*) from TEST_CALLS");
    ResultSet rows = st.openCursor(tr);
    EXPECT_TRUE(rows.fetch());
    return *rows.getInt64(0);
  };
  EXPECT_EQ(count(snapshot), 0);  // the snapshot starts here

  attachment.executeDirect(writer, "insert into TEST_CALLS (ID, NAME) values (1, 'w')");
  EXPECT_EQ(count(writer), 1);
  // Read committed does not see the writer's uncommitted row, but sees it once committed; the
  // snapshot keeps seeing 0.
  EXPECT_EQ(count(readCommitted), 0);
  writer.commit();
  EXPECT_EQ(count(readCommitted), 1);
  EXPECT_EQ(count(snapshot), 0);

  // A lock conflict fails at once without wait.
  Transaction holder(attachment);
  // With wait off, an update on the row holder changed fails at once instead of waiting.
  Transaction noWait(attachment, {.wait = false});
  attachment.executeDirect(holder, "update TEST_CALLS set NAME = 'h' where ID = 1");
  try {
    attachment.executeDirect(noWait, "update TEST_CALLS set NAME = 'n' where ID = 1");
    ADD_FAILURE() << "no lock conflict";
  } catch (const FbError& e) {
    // Reported as sqlCode -913 and isc_deadlock, with isc_update_conflict further in the status.
    EXPECT_EQ(e.sqlCode(), -913);
    EXPECT_EQ(e.gdsCode(), isc_deadlock) << e.what();
    EXPECT_TRUE(e.hasErrorCode(isc_update_conflict)) << e.what();
  }
}

TEST_F(FbTest, ColumnsOfAnotherCharacterSetGetTheirOwnBytes) {
  run("create table UTF (V varchar(10) character set utf8, B blob sub_type 1 character set utf8)");
  {
    Transaction tr(attachment);
    Statement insert(attachment, tr, "insert into UTF values (:T, :T)");
    insert.setString("T", "ação");
    insert.execute(tr);
    tr.commit();
  }
  // In UTF8 the two accented letters take two bytes each, so four characters take six bytes.
  EXPECT_EQ(scalar("select octet_length(V) || ' ' || octet_length(B) from UTF"), "6 6");
  EXPECT_EQ(scalar("select V from UTF"), "ação");
  EXPECT_EQ(scalar("select B from UTF"), "ação");
}

TEST_F(FbTest, TwoProcessesShareTheEmbeddedDatabase) {
  // This process keeps its attachment and an uncommitted row while isql, a
  // second process, opens the same file through the engine root.
  Transaction tr(attachment);
  attachment.executeDirect(tr, "insert into TEST_CALLS (NAME) values ('parent')");
  // isql, a separate process, does not see this attachment's uncommitted row.
  EXPECT_EQ(isqlValue("select count(*) as V from TEST_CALLS where NAME = 'parent';"), "0");

  db.isql("insert into TEST_CALLS (NAME) values ('child'); commit;");
  tr.commit();
  // After the commit isql counts both rows, and this attachment sees isql's committed row.
  EXPECT_EQ(isqlValue("select count(*) as V from TEST_CALLS;"), "2");
  EXPECT_EQ(scalar("select count(*) from TEST_CALLS where NAME = 'child'"), "1");
}

TEST_F(FbTest, AccentedTextIsStoredAsWindows1252) {
  {
    Transaction tr(attachment);
    Statement insert(attachment, tr, "insert into TEST_CALLS (NAME, ARGS) values ('layer', :A)");
    insert.setString("A", "ação");
    insert.execute(tr);
    tr.commit();
  }
  db.isql("insert into TEST_CALLS (NAME, ARGS) values ('isql', 'ação'); commit;");
  // isql keeps the bytes whatever the locale it runs in: none (a shell with
  // LANG unset), the C locale, or one the machine does not have.
  const std::pair<std::string, std::vector<std::string>> locales[] = {
      {"isql without a locale", {"LANG", "LC_ALL", "LC_CTYPE"}},
      {"isql in the C locale", {"LC_ALL=C"}},
      {"isql in a locale not installed", {"LC_ALL=xx_YY.UTF-8"}},
  };
  for (const auto& [name, environment] : locales) {
    // isql connects with UTF8 as its character set, so its text is converted into the column's
    // own.
    const auto result = zyn::test::runIsql(
        {"-q", "-bail", "-ch", "UTF8", "-user", "SYSDBA", db.connectionString()},
        "insert into TEST_CALLS (NAME, ARGS) values ('" + name + "', 'ação'); commit;", environment);
    // isql must succeed in each environment.
    EXPECT_EQ(result.exitCode, 0) << name << ": " << result.output;
  }

  for (const std::string name :
       {"layer", "isql", "isql without a locale", "isql in the C locale", "isql in a locale not installed"}) {
    SCOPED_TRACE(name);
    const std::string where = " from TEST_CALLS where NAME = '" + name + "'";
    EXPECT_EQ(scalar("select ARGS" + where), "ação");
    // Four bytes for four characters: each accented letter is stored in one byte.
    EXPECT_EQ(scalar("select octet_length(ARGS)" + where), "4");
    EXPECT_EQ(scalar("select cast(ARGS as varchar(10) character set octets)" + where), "a\xE7\xE3o");
    // isql reads the same value back as this process does.
    EXPECT_EQ(isqlValue("select ARGS as V" + where + ";"), "ação");
  }
}

}  // namespace
}  // namespace zyn::fb
