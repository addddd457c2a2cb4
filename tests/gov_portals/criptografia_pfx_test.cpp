/*
 * Checks the marked cipher used for stored PFX values, then the start-up pass that enciphers the
 * BDPFX column of the three tables that valores reads. The first two tests work on strings only:
 * an enciphered value is the mark followed by CryptString of the plain text, and Descriptografa
 * returns unmarked text unchanged. The fixture opens a test database and records every SQL
 * statement the connection runs. It also offers helpers that insert rows, read every BDPFX and
 * read the CriptografouPFXs marker in TPARAMETRO. The remaining tests run CriptografaPFXs on these
 * rows, with the real cipher or with one that throws on a chosen value.
 */
#include "gov_portals/criptografia_pfx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text/hashes.h"
#include "common/text/string_ciphers.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "server_host/startup_checks.h"
#include "support/test_database.h"

namespace zyn::gov_portals {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The prefix that tells an enciphered value from a plain one; the tests strip it by its byte
// length with substr.
const std::string kMarca = "\xC3\xAC";  // ì

TEST(TCriptografiaPFXTest, MarkedCipherTextDeciphersBack) {
  // Passing an explicit length lets the string hold the embedded zero byte and the bytes after it,
  // which a C-string constructor would stop at.
  const std::string pfx = base64Encode(std::string("\x30\x82\x0a\x01 certificado \xff\x00 fim", 22));
  const std::string cifrado = TCriptografiaPFX::Criptografa(pfx);
  EXPECT_TRUE(cifrado.starts_with(kMarca));
  // The text after the mark is exactly CryptString(pfx, true), so the mark is a plain prefix put
  // in front of that cipher.
  EXPECT_EQ(cifrado.substr(kMarca.size()), CryptString(pfx, true));
  EXPECT_NE(cifrado.substr(kMarca.size()), pfx);
  EXPECT_EQ(TCriptografiaPFX::Descriptografa(cifrado), pfx);

  // The passphrase of the secrets file keys the cipher.
  const std::string outra = TCriptografiaPFX::Criptografa(pfx, "outra frase");
  EXPECT_NE(outra, cifrado);
  EXPECT_EQ(TCriptografiaPFX::Descriptografa(outra, "outra frase"), pfx);
}

TEST(TCriptografiaPFXTest, PlainAndMarkedValuesPassThrough) {
  // Rows stored before the enciphering are read as they are.
  EXPECT_EQ(TCriptografiaPFX::Descriptografa("TUlJQ0ZqQ0NB"), "TUlJQ0ZqQ0NB");
  // Empty input stays empty: it carries no mark, so it passes through like any plain value.
  EXPECT_EQ(TCriptografiaPFX::Descriptografa(""), "");
  // Enciphering twice would leave a value that no longer deciphers.
  const std::string cifrado = TCriptografiaPFX::Criptografa("TUlJQ0ZqQ0NB");
  EXPECT_EQ(TCriptografiaPFX::Criptografa(cifrado), cifrado);
  // A marked value whose remainder is not cipher text raises EArchiveError instead of passing
  // through.
  EXPECT_THROW(TCriptografiaPFX::Descriptografa(kMarca + "não é base64!"), EArchiveError);
}

// The start-up's one-time enciphering of the stored certificate files, with
// the real cipher.
class CriptografaPFXsTest : public ::testing::Test {
 protected:
  // Each statement the connection runs is appended to comandos, which tocouTabelas searches
  // afterwards.
  CriptografaPFXsTest() {
    conexao.Params().database = db.connectionString();
    conexao.Params().userName = "SYSDBA";
    conexao.Open();
    conexao.setStatementObserver([this](std::string_view sql) { comandos.emplace_back(sql); });
  }

  // Binds textos[i] to parameter :Pi, with nullopt becoming SQL NULL; for example {a, nullopt}
  // sets :P0 to a and :P1 to null.
  void executa(const std::string& sql, const std::vector<std::optional<std::string>>& textos = {}) {
    TSQLQueryZYN q(&conexao);
    q.setSQL(sql);
    for (size_t i = 0; i < textos.size(); ++i) {
      auto p = q.ParamByName("P" + std::to_string(i));
      textos[i] ? p.setString(*textos[i]) : p.setNull();
    }
    q.ExecSQL();
  }

  // Every BDPFX of the three tables, keyed by table and key.
  std::map<std::string, std::optional<std::string>> valores() {
    std::map<std::string, std::optional<std::string>> all;
    TSQLQueryZYN q(&conexao);
    // Each key is prefixed C, P or S so that rows of different tables with the same code do not
    // collide; EMPRESAS_TSOC joins its two key columns with '/', as in S10/2.
    for (const char* sql : {"select 'C' || BDCODIGO, BDPFX from TCADCERTIFICADO",
                            "select 'P' || BDCODCONT, BDPFX from TCONTADOR_PADRAO",
                            "select 'S' || BDCODEMP || '/' || BDCODSOC, BDPFX from EMPRESAS_TSOC"}) {
      q.setSQL(sql);
      q.Open();
      EXPECT_TRUE(q.Active()) << sql;
      // A NULL BDPFX is kept as nullopt, so it stays distinct from an empty string.
      for (; !q.Eof(); q.Next()) all[*q.Fields(0).asString()] = q.Fields(1).asString();
      q.Close();
    }
    return all;
  }

  // Returns nullopt when the marker row is absent, which is how the tests detect a pass that did
  // not finish.
  std::optional<std::string> marcador() {
    TSQLQueryZYN q(&conexao);
    q.setSQL("select BDVALORINT from TPARAMETRO where BDPARAM = 'CriptografouPFXs'");
    q.Open();
    return q.Eof() ? std::nullopt : q.Fields(0).asString();
  }

  // True if any recorded statement names one of the three certificate tables.
  bool tocouTabelas() const {
    for (const auto& c : comandos)
      if (c.find("TCADCERTIFICADO") != std::string::npos || c.find("EMPRESAS_TSOC") != std::string::npos ||
          c.find("TCONTADOR_PADRAO") != std::string::npos)
        return true;
    return false;
  }

  zyn::test::TestDatabase db;
  TSQLConnectionZYN conexao;
  TSQLQueryZYN query{&conexao};
  std::vector<std::string> comandos;
  // The cipher handed to CriptografaPFXs; it uses Criptografa with its default passphrase.
  const server_host::TCifraPFX cifra = [](std::string_view t) { return TCriptografiaPFX::Criptografa(t); };
};

TEST_F(CriptografaPFXsTest, PlainRowsAreEncipheredOnceAndTheMarkerIsWritten) {
  const std::string a = base64Encode("certificado A"), b = base64Encode("certificado B"),
                    s = base64Encode(std::string(70000, 'z'));  // beyond any VARCHAR
  const std::string jaCifrado = TCriptografiaPFX::Criptografa(base64Encode("antigo"));
  executa("insert into TCADCERTIFICADO (BDCODIGO, BDPFX) values (1, :P0)", {a});
  // The rows cover each kind of input: plain (1), empty (2), already marked (3) and NULL (4).
  executa("insert into TCADCERTIFICADO (BDCODIGO, BDPFX) values (2, :P0)", {""});
  executa("insert into TCADCERTIFICADO (BDCODIGO, BDPFX) values (3, :P0)", {jaCifrado});
  executa("insert into TCADCERTIFICADO (BDCODIGO, BDPFX) values (4, :P0)", {std::nullopt});
  executa("insert into TCONTADOR_PADRAO (BDCODCONT, BDPFX) values (7, :P0)", {b});
  executa("insert into EMPRESAS_TSOC (BDCODEMP, BDCODSOC, BDPFX) values (10, 2, :P0)", {s});
  executa("insert into EMPRESAS_TSOC (BDCODEMP, BDCODSOC, BDPFX) values (10, 3, :P0)", {a});

  // Returns true when the pass ran; the later call returns false once the marker is present.
  EXPECT_TRUE(server_host::CriptografaPFXs(query, cifra));
  auto depois = valores();
  for (const auto& [chave, original] :
       std::map<std::string, std::string>{{"C1", a}, {"P7", b}, {"S10/2", s}, {"S10/3", a}}) {
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(depois[chave]) << chave;
    EXPECT_TRUE(depois[chave]->starts_with(kMarca)) << chave;
    EXPECT_EQ(TCriptografiaPFX::Descriptografa(*depois[chave]), original) << chave;
  }
  EXPECT_EQ(depois["C2"], "");
  // A value that already carries the mark is left byte for byte as it was, not enciphered again.
  EXPECT_EQ(depois["C3"], jaCifrado);
  EXPECT_EQ(depois["C4"], std::nullopt);
  EXPECT_EQ(marcador(), "1");

  // A second start reads the marker and touches no certificate table.
  comandos.clear();
  EXPECT_FALSE(server_host::CriptografaPFXs(query, cifra));
  EXPECT_FALSE(tocouTabelas());
  EXPECT_EQ(valores(), depois);
}

TEST_F(CriptografaPFXsTest, FailureLeavesNoMarkerAndTheNextStartGoesOn) {
  const std::string a = base64Encode("certificado A"), b = base64Encode("certificado B");
  executa("insert into TCADCERTIFICADO (BDCODIGO, BDPFX) values (1, :P0)", {a});
  executa("insert into TCONTADOR_PADRAO (BDCODCONT, BDPFX) values (7, :P0)", {b});

  std::vector<std::string> cifrados;
  const server_host::TCifraPFX falhaNoContador = [&](std::string_view t) {
    if (t == b) throw std::runtime_error("falha da cifra");
    cifrados.emplace_back(t);
    return TCriptografiaPFX::Criptografa(t);
  };
  EXPECT_THROW(server_host::CriptografaPFXs(query, falhaNoContador), std::runtime_error);
  // The exception escapes before the marker is written, so the next start runs the pass again.
  EXPECT_EQ(marcador(), std::nullopt);
  // The row enciphered before the failure stays enciphered in the table.
  EXPECT_TRUE(valores()["C1"]->starts_with(kMarca));

  // The next start skips the row already enciphered.
  cifrados.clear();
  const server_host::TCifraPFX registra = [&](std::string_view t) {
    cifrados.emplace_back(t);
    return TCriptografiaPFX::Criptografa(t);
  };
  EXPECT_TRUE(server_host::CriptografaPFXs(query, registra));
  // Only b reaches the cipher on the second run, because the C1 row already carries the mark and
  // is skipped.
  EXPECT_EQ(cifrados, std::vector<std::string>{b});
  EXPECT_EQ(TCriptografiaPFX::Descriptografa(*valores()["C1"]), a);
  EXPECT_EQ(TCriptografiaPFX::Descriptografa(*valores()["P7"]), b);
  EXPECT_EQ(marcador(), "1");
}

}  // namespace
}  // namespace zyn::gov_portals
