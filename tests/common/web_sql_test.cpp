#include "common/net/web_sql.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/net/http_client.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "support/temp_dir.h"
#include "support/web_sql_stand_in.h"

namespace zyn {
namespace {

using zyn::test::WebSqlStandIn;

class WebSqlTest : public ::testing::Test {
 protected:
  // The other WebGetSql arguments are empty strings and zero. raise defaults to false, so failures
  // come back as Ok false with text rather than as exceptions.
  TWebGetSql query(std::string_view sql, TSiteZYN site = TSiteZYN::ssZYN, bool raise = false) {
    return WebGetSql(sql, "", "", "", 0, site, raise, client_, settings_);
  }
  std::vector<WebSqlStandIn::Received> received() const { return service_.received(); }

  WebSqlStandIn service_;
  CurlHttpClient client_;
  WebSqlSettings settings_ = service_.settings();
};

// Worked sizes: the first SQL is 35 Windows-1252 bytes and enciphers to 48, "ação" is 4 bytes and
// enciphers to 16, and the 16-byte third SQL enciphers to 32.
TEST_F(WebSqlTest, TheSqlReachesTheServiceAsWindows1252EncipheredInTheSrvField) {
  struct Case {
    std::string sql;
    std::string bytes;
    size_t cipherBytes;
  };
  const std::vector<Case> cases{
      {"select * from t where nome = 'ação'", "select * from t where nome = 'a\xE7\xE3o'", 48},
      {"ação", "a\xE7\xE3o", 16},
      // A whole block of text takes a whole block of padding.
      {"select 1 from x;", "select 1 from x;", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    service_.clear();
    EXPECT_TRUE(query(c.sql).Ok);
    ASSERT_EQ(received().size(), 1u);
    const std::string srv = received()[0].srv;
    // The field is base64 with its '=' padding stripped and no line breaks. The loop below pads it
    // back to a multiple of four so base64Decode can measure the ciphertext.
    EXPECT_EQ(srv.find('='), std::string::npos) << srv;
    EXPECT_EQ(srv.find_first_of("\r\n"), std::string::npos);
    std::string padded = srv;
    while (padded.size() % 4 != 0) padded += '=';
    EXPECT_EQ(base64Decode(padded).size(), c.cipherBytes);
    // Deciphering yields the Windows-1252 bytes, not UTF-8, so the text is converted before it is
    // enciphered.
    EXPECT_EQ(WebSqlStandIn::decipher(srv), c.bytes);
  }
}

// Each site posts to its own path. ssZYNReport and ssDesktop add one name=value field beside srv.
TEST_F(WebSqlTest, EachSiteUsesItsSuffixAndExtraField) {
  struct Case {
    TSiteZYN site;
    std::string path;
    std::vector<std::string> fields;
  };
  for (const Case& c : std::vector<Case>{{TSiteZYN::ssZYN, "/websql/zyn", {"srv"}},
                                         {TSiteZYN::ssZYNReport, "/websql/report", {"origem=rel", "srv"}},
                                         {TSiteZYN::ssDesktop, "/websql", {"sis=dsk", "srv"}}}) {
    service_.clear();
    EXPECT_TRUE(query("select 1", c.site).Ok);
    const auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, c.path);
    std::vector<std::string> fields;
    for (const auto& [name, value] : got[0].fields) {
      // srv is listed by name only, since its value is ciphertext checked in the test above.
      // Sorting makes the check independent of field order.
      fields.push_back(name == "srv" ? name : name + "=" + value);
    }
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, c.fields);
  }
}

TEST_F(WebSqlTest, TheReplyIsReadAsWindows1252WithItsLineSequencesTurnedIntoLineBreaks) {
  // The reply carries the two-character sequence backslash-n and raw Windows-1252 bytes. The
  // result must hold CRLF and UTF-8, and field 1 of record 1 loses its quotes.
  service_.reply("1;\"Jo\xE3o\";2024-05-03\\n2;\"Z\xE9\";null");
  const TWebGetSql result = query("select * from usuarios");
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(result.Result, "1;\"João\";2024-05-03\r\n2;\"Zé\";null");
  WebReplyCache cache;
  EXPECT_EQ(WebGetRecordCount(result.Result), 2);
  EXPECT_EQ(util_global::WebGetAsString(cache, result.Result, 1, 1), "Zé");
}

// A reply beginning with ERRO, even after leading spaces, is not Ok, and Result is the whole reply
// with its line sequences converted. "ok;ERRO" shows that ERRO later in the text does not count.
TEST_F(WebSqlTest, AnErroReplyAnswersNotOkWithTheServicesText) {
  for (const std::string reply : {"ERRO x", "ERRO: tabela inexistente\\nlinha 2", "  ERRO  \\ndetalhe"}) {
    SCOPED_TRACE(reply);
    service_.reply(reply);
    const TWebGetSql result = query("select x from y");
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Result, replaceAll(reply, "\\n", "\r\n"));
  }
  service_.reply("ok;ERRO");
  EXPECT_TRUE(query("select 1").Ok);
}

TEST_F(WebSqlTest, FailuresRaiseOnlyWhenAskedAndOtherwiseNameTheirClass) {
  service_.reply("falhou", 500);
  const TWebGetSql result = query("select 1");
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Result, "EIdHTTPProtocolException - HTTP/1.1 500 Internal Server Error");
  EXPECT_THROW(query("select 1", TSiteZYN::ssZYN, true), EIdHTTPProtocolException);

  // A missing key fails before anything is sent and never shows a value.
  settings_.zyn.key = "curta";
  service_.clear();
  const TWebGetSql noKey = query("select 1");
  EXPECT_FALSE(noKey.Ok);
  EXPECT_EQ(noKey.Result, "Exception - Chave do serviço de consultas web não configurada");
  EXPECT_TRUE(received().empty());
}

// Both readers strip the quotes. A field index past the last field, or negative, yields an empty
// string rather than an error.
TEST(WebSqlReadersTest, FieldsOfARecord) {
  const std::string reply = "\"1\";\"Ana\";\"2024-05-03\"";
  WebReplyCache cache;
  for (auto read : {&web_get_orvel::WebGetAsString, &util_global::WebGetAsString}) {
    EXPECT_EQ(read(cache, reply, 0, 0), "1");
    EXPECT_EQ(read(cache, reply, 0, 1), "Ana");
    EXPECT_EQ(read(cache, reply, 0, 3), "");
    EXPECT_EQ(read(cache, reply, 0, -1), "");
  }
  EXPECT_EQ(web_get_orvel::WebGetAsInteger(cache, reply, 0, 0), 1);
  EXPECT_EQ(util_global::WebGetAsDate(cache, reply, 0, 2), makeDateTime(2024, 5, 3));

  const std::string nulls = "null;x;2024-02-30;null";
  // util_global reads "null" as 0 for integers. For dates, "null", an impossible date such as
  // 2024-02-30 and non-date text all give nullopt.
  EXPECT_EQ(util_global::WebGetAsInteger(cache, nulls, 0, 0), 0);
  EXPECT_EQ(util_global::WebGetAsDate(cache, nulls, 0, 0), std::nullopt);
  EXPECT_EQ(util_global::WebGetAsDate(cache, nulls, 0, 2), std::nullopt);
  EXPECT_EQ(util_global::WebGetAsDate(cache, nulls, 0, 1), std::nullopt);
}

// web_get_orvel splits on every semicolon, so a quoted "Rua A; 10" becomes two fields. util_global
// honours the quotes, so "fim" stays field 2.
TEST(WebSqlReadersTest, OnlyTheGeneralReaderKeepsAQuotedSemicolon) {
  const std::string reply = "1;\"Rua A; 10\";fim";
  WebReplyCache cache;
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, reply, 0, 1), "Rua A");
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, reply, 0, 2), " 10");
  EXPECT_EQ(util_global::WebGetAsString(cache, reply, 0, 1), "Rua A; 10");
  EXPECT_EQ(util_global::WebGetAsString(cache, reply, 0, 2), "fim");
}

// Blank lines at the start and end are dropped, including whitespace-only ones, but an empty line
// between records still counts. So "a;1\r\n\r\nb;2" has 3 records, and in the reply at 158 index 2
// is "b;2".
TEST(WebSqlReadersTest, RecordCountAndRecordsBeyondTheReply) {
  EXPECT_EQ(WebGetRecordCount(""), 0);
  EXPECT_EQ(WebGetRecordCount("\r\n  \r\n"), 0);
  EXPECT_EQ(WebGetRecordCount("a;1\r\n\r\nb;2"), 3);
  EXPECT_EQ(WebGetRecordCount("\r\n\r\na;1\r\nb;2\r\n\r\n"), 2);
  WebReplyCache cache;
  EXPECT_EQ(util_global::WebGetAsString(cache, "\r\na;1\r\n\r\nb;2\r\n", 2, 0), "b");
  // A record index past the last record throws EStringListError, and so does record 0 of an empty
  // reply.
  EXPECT_THROW(util_global::WebGetAsString(cache, "a;1\r\nb;2", 2, 0), EStringListError);
  EXPECT_THROW(web_get_orvel::WebGetAsString(cache, "", 0, 0), EStringListError);
}

// Each call passes a different reply with the same record and field, so any cache hit must be
// keyed by the reply too.
TEST(WebSqlReadersTest, TheCacheFollowsTheReplyItIsGiven) {
  // Same record, a field other than 0: a cache keyed by the record alone
  // would answer from the first reply.
  WebReplyCache cache;
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, "1;Ana", 0, 1), "Ana");
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, "2;Bia", 0, 1), "Bia");
  EXPECT_EQ(util_global::WebGetAsString(cache, "3;Cid", 0, 1), "Cid");
}

TEST(WebSqlSettingsTest, TheStartUpReadsTheSitesFromTheIniAndTheirKeysFromTheSecrets) {
  zyn::test::TempDir dir;
  dir.write("ServidorZYN.ini",
            "[WEBSQL]\r\nZYN_ADDRESS=https://sql.invalid/ws\r\nZYN_SUFFIX=/z\r\nZYNREPORT_ADDRESS=https://"
            "r.invalid\r\n"
            "ZYNREPORT_FIELD=origem\r\nZYNREPORT_VALUE=rel\r\nDESKTOP_ADDRESS=https://d.invalid\r\n");
  const auto arquivo =
      dir.write("secrets.conf", "websql_zyn_chave=0123456789abcdef\nwebsql_zyn_iv=fedcba9876543210\n");
  ::chmod(arquivo.c_str(), 0600);
  const SecretsFile secrets = SecretsFile::load(arquivo);
  InstallationLayout layout(dir.path());
  FakeSleeper sleeper;
  ServerConfig config(layout, sleeper);

  // ZYNREPORT has no secrets entry, so its key comes back empty. DESKTOP has no field keys, so its
  // extra field name is empty.
  const WebSqlSettings s = readWebSqlSettings(config, secrets);
  EXPECT_EQ(s.zyn.address, "https://sql.invalid/ws");
  EXPECT_EQ(s.zyn.suffix, "/z");
  EXPECT_EQ(s.zyn.key, "0123456789abcdef");
  EXPECT_EQ(s.zyn.iv, "fedcba9876543210");
  EXPECT_EQ(s.zynReport.address, "https://r.invalid");
  EXPECT_EQ(s.zynReport.extraFieldName, "origem");
  EXPECT_EQ(s.zynReport.extraFieldValue, "rel");
  EXPECT_EQ(s.zynReport.key, "");
  EXPECT_EQ(s.desktop.address, "https://d.invalid");
  EXPECT_EQ(s.desktop.extraFieldName, "");
}

}  // namespace
}  // namespace zyn
