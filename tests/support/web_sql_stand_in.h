#pragma once
// The maker's web-SQL service on loopback: every POST under /websql is
// recorded (path, form fields, the "srv" field deciphered back into its
// Windows-1252 SQL) and answered by the test's responder, "OK" by default.
// settings() points the three sites of the server's client at it with the
// stand-in's key and initialisation vector.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/net/web_sql.h"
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

  WebSqlStandIn();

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
  static std::string decipher(std::string base64);

 private:
  // What the server's route reads and writes, declared before it: the
  // server's end waits for a route still running, which must find them.
  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<Received> received_;
  LoopbackServer server_;
};

}  // namespace zyn::test
