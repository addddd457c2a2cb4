#pragma once
// The maker's web-SQL service on loopback: every POST under /websql is
// recorded (path, form fields, the "srv" field deciphered back into its
// Windows-1252 SQL) and answered by the test's responder, "OK" by default.
// settings() points the three sites of the server's client at it with the
// stand-in's key and initialisation vector. Header-only: a test that uses it
// links cpp-httplib, OpenSSL's crypto library and the common library.

#include <httplib.h>
#include <openssl/evp.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/net/web_sql.h"
#include "common/text/hashes.h"
#include "common/text/win1252.h"
#include "support/loopback_server.h"

namespace zyn::test {

class WebSqlStandIn {
 public:
  static constexpr std::string_view kKey = "9f2c7a1e5b8d04f63a9e1c7b2d5f8a0e4c6b9d1f3a5e7c0b2d4f6a8c1e3b5d7f";
  static constexpr std::string_view kIv = "Q7r2Lx9Vm4Tz8Kc1";

  struct Received {
    std::string path;
    std::string srv;
    std::string sql;  // the deciphered query, UTF-8
    std::vector<std::pair<std::string, std::string>> fields;
  };
  struct Reply {
    int status = 200;
    std::string body = "OK";  // Windows-1252 bytes as the service sends them
  };
  // Answers a query (UTF-8 SQL).
  using Responder = std::function<Reply(const std::string& sql)>;

  WebSqlStandIn() {
    server_.server().Post(R"(/websql.*)", [this](const httplib::Request& request, httplib::Response& response) {
      Received got;
      got.path = request.path;
      for (const auto& [name, file] : request.files) got.fields.emplace_back(name, file.content);
      if (request.has_file("srv")) got.srv = request.get_file_value("srv").content;
      got.sql = zyn::fromWin1252(decipher(got.srv));
      Responder responder;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(got);
        responder = responder_;
      }
      const Reply reply = responder ? responder(got.sql) : Reply{};
      response.status = reply.status;
      response.set_content(reply.body, "text/plain; charset=windows-1252");
    });
    server_.start();
  }

  void respond(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  // The same reply to every query.
  void reply(std::string body, int status = 200) {
    respond([r = Reply{status, std::move(body)}](const std::string&) { return r; });
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> sqls() const {
    std::vector<std::string> r;
    for (const Received& got : received()) r.push_back(got.sql);
    return r;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

  std::string url() const { return server_.url(); }

  // The three sites at "/websql" with suffixes "/zyn" and "/report" and the
  // extra fields origem=rel (report) and sis=dsk (desktop).
  zyn::WebSqlSettings settings() const {
    zyn::WebSqlSettings s;
    for (zyn::WebSqlEndpoint* endpoint : {&s.zyn, &s.zynReport, &s.desktop}) {
      endpoint->address = url() + "/websql";
      endpoint->key = std::string(kKey);
      endpoint->iv = std::string(kIv);
    }
    s.zyn.suffix = "/zyn";
    s.zynReport.suffix = "/report";
    s.zynReport.extraFieldName = "origem";
    s.zynReport.extraFieldValue = "rel";
    s.desktop.extraFieldName = "sis";
    s.desktop.extraFieldValue = "dsk";
    return s;
  }

  // What the service does with the field "srv": the bytes, or "(bad
  // padding)".
  static std::string decipher(std::string base64) {
    while (base64.size() % 4 != 0) base64 += '=';
    const std::string cipher = zyn::base64Decode(base64);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::string plain(cipher.size() + 16, '\0');
    int written = 0, last = 0;
    EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                       reinterpret_cast<const unsigned char*>(kIv.data()));
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                      reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    const int ok = EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &last);
    EVP_CIPHER_CTX_free(context);
    if (ok != 1) return "(bad padding)";
    plain.resize(static_cast<size_t>(written + last));
    return plain;
  }

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<Received> received_;
};

}  // namespace zyn::test
