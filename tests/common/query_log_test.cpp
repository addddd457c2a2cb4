/*
 * Checks QueryLog, which writes framed blocks for failed SQL commands to a Windows-1252 file and
 * lines for server connection events to a second file. It also checks maskPasswords, TraduzErro
 * and GetAddressOf. Each fixture writes into a TempDir with a FakeClock set to a known moment, so
 * the date and time lines can be compared exactly. The cases cover the block layout, quoting and
 * line breaks, starting the file over near a line limit, masking passwords, a write failure that
 * must not hide the SQL error, and several QueryLog objects writing one file at once.
 */
#include "common/diagnostics/query_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/win1252.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::readFile;
using zyn::test::TempDir;

// Opens and closes every block. The concurrency test counts it after an empty line to count block
// separators.
const std::string kFrame(176, '-');

// Counts matches that do not overlap, because the search resumes after each match: 'aa' in 'aaaa'
// counts 2.
size_t occurrences(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + what.size()))
    ++count;
  return count;
}

// Stands in for an existing file of count lines, each ending in CRLF like the log's own lines.
std::string lines(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "linha antiga\r\n";
  return text;
}

class QueryLogTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "QueryLog.txt"; }
  bool save(std::string_view command, std::string_view error = "erro",
            std::optional<std::string_view> owner = std::nullopt) {
    // Logs under class TSQLQueryZYN at the server layer. The result tells whether the write
    // succeeded; a blank command returns true and writes nothing.
    return log_.SalvaLogCommandText("TSQLQueryZYN", owner, command, error, TTipoCamada::tcServidor);
  }
  // The block of save("SELECT 1") as the file holds it.
  std::string block(std::string_view owner = "Owner..: Não disponível") const {
    // Without an owner the line reads 'Não disponível' after a blank; with one there is no blank.
    // Class, command and error are quoted, while date, time, layer and owner are not.
    return toWin1252(kFrame + "\r\nData...: 05/03/2024\r\nHora...: 14:07:09\r\n" +
                     "Local..: Servidor\r\nClasse.: 'TSQLQueryZYN'\r\n" + std::string(owner) +
                     "\r\nComando: 'SELECT 1'\r\nErro...: 'erro'\r\n" + kFrame + "\r\n");
  }

  TempDir dir_;
  FakeClock clock_{makeDateTime(2024, 3, 5, 14, 7, 9)};
  // The TempDir folder is also where ConexaoLogTest puts ativalog.ini and expects the connection
  // log.
  QueryLog log_{dir_ / "QueryLog.txt", dir_.path(), clock_};
};

TEST_F(QueryLogTest, BlankCommandWritesNothing) {
  EXPECT_TRUE(save(" \t\r\n ", "qualquer erro"));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(QueryLogTest, NewFileHoldsTheFramedBlockInWindows1252) {
  ASSERT_TRUE(save("SELECT 1"));
  EXPECT_EQ(readFile(file()), block());
}

TEST_F(QueryLogTest, OwnerLineHasNoBlankAfterTheColon) {
  ASSERT_TRUE(save("SELECT 1", "erro", "TZYNMetodos"));
  EXPECT_EQ(readFile(file()), block("Owner..:TZYNMetodos"));
}

TEST_F(QueryLogTest, QuotesAreDoubledAndLineBreaksBecomeCrLf) {
  // A lone LF and a CRLF both become CRLF. Single quotes are doubled in both the command and the
  // error. The application layer is written as 'Aplicação'.
  log_.SalvaLogCommandText("TSQLQueryZYN", std::nullopt, "SELECT 'x'\nFROM T\r\nWHERE 1=1",
                           "Token unknown 'x'", TTipoCamada::tcAplicacao);
  const std::string text = fromWin1252(readFile(file()));
  EXPECT_NE(text.find("Local..: Aplicação\r\n"), std::string::npos);
  EXPECT_NE(text.find("Comando: 'SELECT ''x''\r\nFROM T\r\nWHERE 1=1'\r\n"), std::string::npos);
  EXPECT_NE(text.find("Erro...: 'Token unknown ''x'''\r\n"), std::string::npos);
}

TEST_F(QueryLogTest, FileBelowTheLimitGetsTheBlockAfterAnEmptyLine) {
  // 4995 old lines are kept, and the block follows an empty line. With 4999 lines the file starts
  // over, so these two sizes bound where the reset happens.
  dir_.write("QueryLog.txt", lines(4995));
  ASSERT_TRUE(save("SELECT 1"));
  EXPECT_EQ(readFile(file()), lines(4995) + "\r\n" + block());
}

TEST_F(QueryLogTest, FileThatWouldReachTheLimitStartsAgain) {
  dir_.write("QueryLog.txt", lines(4999));
  ASSERT_TRUE(save("SELECT 1"));
  EXPECT_EQ(readFile(file()), block());
}

TEST_F(QueryLogTest, LastLineWithoutBreakIsClosedBeforeTheEmptyLine) {
  dir_.write("QueryLog.txt", "sem quebra");
  ASSERT_TRUE(save("SELECT 1"));
  // A last line without a break gets CRLF first and then the empty line, so the block never joins
  // the old text.
  EXPECT_EQ(readFile(file()), "sem quebra\r\n\r\n" + block());
}

TEST_F(QueryLogTest, PasswordsNeverReachTheFile) {
  // The literal after PASSWORD is masked in the command and in the error before writing. The mask
  // shows with doubled quotes because quotes are doubled after masking.
  ASSERT_TRUE(save("CREATE USER JOAO PASSWORD 'S3gr''edo'", "erro perto de PASSWORD 'S3gr''edo'"));
  const std::string text = readFile(file());
  EXPECT_EQ(text.find("S3gr"), std::string::npos);
  EXPECT_NE(text.find("Comando: 'CREATE USER JOAO PASSWORD ''***'''"), std::string::npos);
}

TEST(MaskPasswords, MasksTheLiteralAfterEveryPasswordKeyword) {
  struct Case {
    std::string_view sql, masked;
  };
  // The keyword matches in any case, followed by spaces or a newline. A literal with doubled
  // quotes is masked whole, and one never closed is masked to the end and then closed. Text inside
  // a literal, a longer name such as BDPASSWORD, and a parameter after PASSWORD are left as they
  // are.
  const Case cases[] = {
      {"CREATE USER X PASSWORD 'abc'", "CREATE USER X PASSWORD '***'"},
      {"alter user x password  'a''b''c' firstname 'Ana'", "alter user x password  '***' firstname 'Ana'"},
      {"ALTER USER X SET PaSsWoRd\n'x' ; CREATE USER Y PASSWORD 'y'",
       "ALTER USER X SET PaSsWoRd\n'***' ; CREATE USER Y PASSWORD '***'"},
      {"CREATE USER X PASSWORD 'never closed", "CREATE USER X PASSWORD '***'"},
      // Not the keyword: inside a literal, part of a longer name, a parameter.
      {"SELECT 'password ''x''' FROM T", "SELECT 'password ''x''' FROM T"},
      {"UPDATE T SET BDPASSWORD = 'x'", "UPDATE T SET BDPASSWORD = 'x'"},
      {"ALTER USER X PASSWORD :SENHA", "ALTER USER X PASSWORD :SENHA"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(maskPasswords(c.sql), c.masked) << c.sql;
}

TEST(QueryLogFailure, UnwritableLogLeavesTheSqlErrorIntact) {
  TempDir dir;
  FakeClock clock(makeDateTime(2024, 3, 5));
  QueryLog log(dir / "no-folder" / "QueryLog.txt", dir.path(), clock);
  // The call is noexcept and reports a failed write by returning false, which happens here because
  // the folder does not exist.
  static_assert(noexcept(log.SalvaLogCommandText("", std::nullopt, "", "", TTipoCamada::tcServidor)));

  // What the query class does when a statement fails.
  const auto execute = [&log] {
    try {
      throw EConvertError("Dynamic SQL Error. Table unknown T");
    } catch (const Exception& error) {
      EXPECT_FALSE(log.SalvaLogCommandText("TSQLQueryZYN", std::nullopt, "SELECT * FROM T", error.what(),
                                           TTipoCamada::tcServidor));
      // The rethrow must deliver the original EConvertError with its message untouched, which the
      // catch below checks.
      throw;
    }
  };
  try {
    execute();
    FAIL() << "the SQL error was lost";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "Dynamic SQL Error. Table unknown T");
  }
}

// Separate objects share no mutex, so only the file lock keeps the blocks
// apart, as between the server and its worker programs.
TEST(QueryLogConcurrency, WritersOnTheSameFileLoseNoBlock) {
  TempDir dir;
  FakeClock clock(makeDateTime(2024, 3, 5));
  constexpr int kWriters = 4;
  constexpr int kBlocks = 50;
  std::vector<std::unique_ptr<QueryLog>> logs;
  for (int i = 0; i < kWriters; ++i)
    logs.push_back(std::make_unique<QueryLog>(dir / "QueryLog.txt", dir.path(), clock));
  {
    std::vector<std::jthread> writers;
    for (int i = 0; i < kWriters; ++i)
      writers.emplace_back([&log = *logs[i], i] {
        for (int b = 0; b < kBlocks; ++b)
          EXPECT_TRUE(log.SalvaLogCommandText("T", std::nullopt, "SELECT " + std::to_string(i), "e",
                                              TTipoCamada::tcServidor));
      });
  }
  const std::string text = readFile(dir / "QueryLog.txt");
  EXPECT_EQ(occurrences(text, "Data...: "), static_cast<size_t>(kWriters * kBlocks));
  for (int i = 0; i < kWriters; ++i)
    EXPECT_EQ(occurrences(text, "Comando: 'SELECT " + std::to_string(i) + "'\r\n"),
              static_cast<size_t>(kBlocks));
  // Each block after the first follows an empty line, so 200 blocks give 199 CRLF-CRLF-frame runs.
  // That only holds if no block was cut into or lost its separator.
  EXPECT_EQ(occurrences(text, "\r\n\r\n" + kFrame), static_cast<size_t>(kWriters * kBlocks - 1));
}

class ConexaoLogTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "logConexaoDesconexao.txt"; }

  TempDir dir_;
  FakeClock clock_{makeDateTime(2024, 3, 5, 14, 7, 9)};
  QueryLog log_{dir_ / "QueryLog.txt", dir_.path(), clock_};
};

TEST_F(ConexaoLogTest, WritesOnlyWhileTheSwitchFileExists) {
  log_.LogConexaoServidorServico("Sessão 1", TTipoEventoServidor::tepConexao);
  EXPECT_FALSE(fs::exists(file()));

  dir_.write("ativalog.ini", "");  // the lock was released by the call above
  log_.LogConexaoServidorServico("Sessão 1", TTipoEventoServidor::tepConexao);
  clock_.advance(std::chrono::seconds(61));
  log_.LogConexaoServidorServico("Sessão 1", TTipoEventoServidor::tepDesconexao);
  EXPECT_EQ(readFile(file()), toWin1252("05/03/2024 14:07:09 - Evento: Conexão - Sessão 1\r\n"
                                        "05/03/2024 14:08:10 - Evento: Desconexão - Sessão 1\r\n"));
}

TEST_F(ConexaoLogTest, WriteFailureReachesTheCallerAndReleasesTheLock) {
  dir_.write("ativalog.ini", "");
  // A folder in the file's place makes the write fail with EInOutError, which reaches the caller,
  // unlike in SalvaLogCommandText. The next call succeeds after the folder is removed, which shows
  // the lock was released.
  fs::create_directory(file());  // a folder in the file's place
  EXPECT_THROW(log_.LogConexaoServidorServico("x", TTipoEventoServidor::tepConexao), EInOutError);
  fs::remove(file());
  log_.LogConexaoServidorServico("x", TTipoEventoServidor::tepConexao);
  EXPECT_TRUE(fs::exists(file()));
}

TEST(TraduzErro, TranslatesTheKnownFragmentsInThreeCases) {
  struct Case {
    std::string_view message, translated;
  };
  // Each fragment is translated only in its mixed-case form, in all capitals or in all lower case.
  // 'Socket error' matches none of the forms of 'Socket Error' and stays as it is. Every
  // occurrence is replaced.
  const Case cases[] = {
      {"Socket Error # 10061 Connection refused.", "Erro de soquete # 10061 Connection refused."},
      {"SOCKET ERROR", "ERRO DE SOQUETE"},
      {"socket error", "erro de soquete"},
      {"Socket error", "Socket error"},
      {"Exception: Host not found", "Exceção: Host não encontrado"},
      {"EXCEPTION", "EXCEÇÃO"},
      {"Connection timed out; connection time out",
       "Tempo limite para conexão esgotado; "
       "tempo limite da conexão esgotado"},
      {"No route to host", "Sem rota para o host"},
      {"A PORT IS REQUIRED", "É NECESSÁRIO INFORMAR A PORTA NO PROXY"},
      {"a port is required", "é necessário informar a porta no proxy"},
      {"Socket Error, socket error, SOCKET ERROR", "Erro de soquete, erro de soquete, ERRO DE SOQUETE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TraduzErro(c.message), c.translated) << c.message;
}

TEST(GetAddressOf, LowThirtyTwoBitsInUpperCaseHex) {
  const auto address = [](std::uintptr_t value) { return reinterpret_cast<const void*>(value); };
  // Only the low 32 bits are printed, as eight upper-case hex digits with leading zeros, so a
  // 64-bit value and its low half give the same text.
  EXPECT_EQ(GetAddressOf(address(0x00A1B2C3)), "00A1B2C3");
  EXPECT_EQ(GetAddressOf(address(0x7FFF'12AB'00A1B2C3ull)), "00A1B2C3");
  EXPECT_EQ(GetAddressOf(nullptr), "00000000");
}

}  // namespace
}  // namespace zyn
