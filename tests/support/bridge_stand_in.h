#pragma once
// The bridge's HTTP JSON service on loopback: a catch-all POST that records
// each request (target, headers, body bytes) and answers by the request's
// "metodo" as the test scripted. Also serves as an HTTP proxy in tests,
// since it records the absolute target a proxy gets.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "support/loopback_server.h"

namespace zyn::test {

struct BridgeRequest {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // the bytes as sent
  std::string metodo;  // empty when the body is no JSON object with one

  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (zyn::equalsIgnoreCase(n, name)) return v;
    return {};
  }
  // The body read as Windows-1252 text.
  std::string text() const { return zyn::fromWin1252(body); }
};

struct BridgeAnswer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;  // bytes
};

class BridgeStandIn {
 public:
  BridgeStandIn();

  // Asked first for every request (outside the stand-in's lock, so it may
  // hold one); none: the method's scripted answer.
  using Responder = std::function<std::optional<BridgeAnswer>(const zyn::JsonValue& request)>;
  void respond(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }

  // The answer to every later request of the method.
  void answer(const std::string& metodo, BridgeAnswer a) {
    std::lock_guard lock(mutex_);
    answers_[metodo] = std::move(a);
  }
  void answerJson(const std::string& metodo, std::string json) {
    answer(metodo, BridgeAnswer{200, "application/json", std::move(json)});
  }
  // {"retorno": <list payload of the JSON text>}.
  void answerList(const std::string& metodo, const std::string& jsonArray);

  std::vector<BridgeRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  uint16_t port() const {
    return static_cast<uint16_t>(std::stoi(server_.url().substr(server_.url().rfind(':') + 1)));
  }

 private:
  // What the server's route reads and writes, declared before it: the
  // server's end waits for a route still running, which must find them.
  std::mutex mutex_;
  std::map<std::string, BridgeAnswer> answers_;
  Responder responder_;
  std::vector<BridgeRequest> requests_;
  LoopbackServer server_;
};

}  // namespace zyn::test
