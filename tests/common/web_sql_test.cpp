#include "common/net/web_sql.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "common/net/http_client.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "support/loopback_server.h"

namespace zyn {
namespace {

using test::LoopbackServer;

constexpr std::string_view kKey = "9f2c7a1e5b8d04f63a9e1c7b2d5f8a0e4c6b9d1f3a5e7c0b2d4f6a8c1e3b5d7f";
constexpr std::string_view kIv = "Q7r2Lx9Vm4Tz8Kc1";

// What the service does with the field "srv".
std::string decipher(std::string base64) {
  while (base64.size() % 4 != 0) base64 += '=';
  const std::string cipher = base64Decode(base64);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  std::string plain(cipher.size() + 16, '\0');
  int written = 0, last = 0;
  EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                     reinterpret_cast<const unsigned char*>(kIv.data()));
  EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                    reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
  const int ok =
      EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &last);
  EVP_CIPHER_CTX_free(context);
  if (ok != 1) return "(bad padding)";
  plain.resize(static_cast<size_t>(written + last));
  return plain;
}

struct Received {
  std::string path;
  std::string srv;
  std::vector<std::pair<std::string, std::string>> fields;
};

class WebSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto answer = [this](const httplib::Request& request, httplib::Response& response) {
      Received got;
      got.path = request.path;
      for (const auto& [name, file] : request.files) got.fields.emplace_back(name, file.content);
      if (request.has_file("srv")) got.srv = request.get_file_value("srv").content;
      received_.push_back(got);
      response.status = status_;
      response.set_content(reply_, "text/plain; charset=windows-1252");
    };
    server_.server().Post(R"(/websql.*)", answer);
    server_.start();
    for (WebSqlEndpoint* endpoint : {&settings_.zyn, &settings_.zynReport, &settings_.desktop}) {
      endpoint->address = server_.url() + "/websql";
      endpoint->key = std::string(kKey);
      endpoint->iv = std::string(kIv);
    }
    settings_.zyn.suffix = "/zyn";
    settings_.zynReport.suffix = "/report";
    settings_.zynReport.extraFieldName = "origem";
    settings_.zynReport.extraFieldValue = "rel";
    settings_.desktop.extraFieldName = "sis";
    settings_.desktop.extraFieldValue = "dsk";
  }

  TWebGetSql query(std::string_view sql, TSiteZYN site = TSiteZYN::ssZYN, bool raise = false) {
    return WebGetSql(sql, "", "", "", 0, site, raise, client_, settings_);
  }

  LoopbackServer server_;
  CurlHttpClient client_;
  WebSqlSettings settings_;
  std::vector<Received> received_;
  std::string reply_ = "OK";
  int status_ = 200;
};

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
    received_.clear();
    EXPECT_TRUE(query(c.sql).Ok);
    ASSERT_EQ(received_.size(), 1u);
    const std::string& srv = received_[0].srv;
    EXPECT_EQ(srv.find('='), std::string::npos) << srv;
    EXPECT_EQ(srv.find_first_of("\r\n"), std::string::npos);
    std::string padded = srv;
    while (padded.size() % 4 != 0) padded += '=';
    EXPECT_EQ(base64Decode(padded).size(), c.cipherBytes);
    EXPECT_EQ(decipher(srv), c.bytes);
  }
}

TEST_F(WebSqlTest, EachSiteUsesItsSuffixAndExtraField) {
  struct Case {
    TSiteZYN site;
    std::string path;
    std::vector<std::string> fields;
  };
  for (const Case& c : std::vector<Case>{{TSiteZYN::ssZYN, "/websql/zyn", {"srv"}},
                                         {TSiteZYN::ssZYNReport, "/websql/report", {"origem=rel", "srv"}},
                                         {TSiteZYN::ssDesktop, "/websql", {"sis=dsk", "srv"}}}) {
    received_.clear();
    EXPECT_TRUE(query("select 1", c.site).Ok);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].path, c.path);
    std::vector<std::string> fields;
    for (const auto& [name, value] : received_[0].fields) {
      fields.push_back(name == "srv" ? name : name + "=" + value);
    }
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, c.fields);
  }
}

TEST_F(WebSqlTest, TheReplyIsReadAsWindows1252WithItsLineSequencesTurnedIntoLineBreaks) {
  reply_ = "1;\"Jo\xE3o\";2024-05-03\\n2;\"Z\xE9\";null";
  const TWebGetSql result = query("select * from usuarios");
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(result.Result, "1;\"João\";2024-05-03\r\n2;\"Zé\";null");
  WebReplyCache cache;
  EXPECT_EQ(WebGetRecordCount(result.Result), 2);
  EXPECT_EQ(util_global::WebGetAsString(cache, result.Result, 1, 1), "Zé");
}

TEST_F(WebSqlTest, AnErroReplyAnswersNotOkWithTheServicesText) {
  for (const std::string reply : {"ERRO x", "ERRO: tabela inexistente\\nlinha 2", "  ERRO  \\ndetalhe"}) {
    SCOPED_TRACE(reply);
    reply_ = reply;
    const TWebGetSql result = query("select x from y");
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Result, replaceAll(reply, "\\n", "\r\n"));
  }
  reply_ = "ok;ERRO";
  EXPECT_TRUE(query("select 1").Ok);
}

TEST_F(WebSqlTest, FailuresRaiseOnlyWhenAskedAndOtherwiseNameTheirClass) {
  status_ = 500;
  reply_ = "falhou";
  const TWebGetSql result = query("select 1");
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Result, "EIdHTTPProtocolException - HTTP/1.1 500 Internal Server Error");
  EXPECT_THROW(query("select 1", TSiteZYN::ssZYN, true), EIdHTTPProtocolException);

  // A missing key fails before anything is sent and never shows a value.
  settings_.zyn.key = "curta";
  received_.clear();
  const TWebGetSql noKey = query("select 1");
  EXPECT_FALSE(noKey.Ok);
  EXPECT_EQ(noKey.Result, "Exception - Chave do serviço de consultas web não configurada");
  EXPECT_TRUE(received_.empty());
}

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
  EXPECT_EQ(util_global::WebGetAsInteger(cache, nulls, 0, 0), 0);
  EXPECT_EQ(util_global::WebGetAsDate(cache, nulls, 0, 0), std::nullopt);
  EXPECT_EQ(util_global::WebGetAsDate(cache, nulls, 0, 2), std::nullopt);
  EXPECT_EQ(util_global::WebGetAsDate(cache, nulls, 0, 1), std::nullopt);
}

TEST(WebSqlReadersTest, OnlyTheGeneralReaderKeepsAQuotedSemicolon) {
  const std::string reply = "1;\"Rua A; 10\";fim";
  WebReplyCache cache;
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, reply, 0, 1), "Rua A");
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, reply, 0, 2), " 10");
  EXPECT_EQ(util_global::WebGetAsString(cache, reply, 0, 1), "Rua A; 10");
  EXPECT_EQ(util_global::WebGetAsString(cache, reply, 0, 2), "fim");
}

TEST(WebSqlReadersTest, RecordCountAndRecordsBeyondTheReply) {
  EXPECT_EQ(WebGetRecordCount(""), 0);
  EXPECT_EQ(WebGetRecordCount("\r\n  \r\n"), 0);
  EXPECT_EQ(WebGetRecordCount("a;1\r\n\r\nb;2"), 3);
  EXPECT_EQ(WebGetRecordCount("\r\n\r\na;1\r\nb;2\r\n\r\n"), 2);
  WebReplyCache cache;
  EXPECT_EQ(util_global::WebGetAsString(cache, "\r\na;1\r\n\r\nb;2\r\n", 2, 0), "b");
  EXPECT_THROW(util_global::WebGetAsString(cache, "a;1\r\nb;2", 2, 0), EStringListError);
  EXPECT_THROW(web_get_orvel::WebGetAsString(cache, "", 0, 0), EStringListError);
}

TEST(WebSqlReadersTest, TheCacheFollowsTheReplyItIsGiven) {
  // Same record, a field other than 0: a cache keyed by the record alone
  // would answer from the first reply.
  WebReplyCache cache;
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, "1;Ana", 0, 1), "Ana");
  EXPECT_EQ(web_get_orvel::WebGetAsString(cache, "2;Bia", 0, 1), "Bia");
  EXPECT_EQ(util_global::WebGetAsString(cache, "3;Cid", 0, 1), "Cid");
}

}  // namespace
}  // namespace zyn
