#pragma once
// A web transport that records every request and answers from a script:
// each scripted step either answers a reply or raises. Without a step left
// it answers an empty 200 reply.

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/net/http_client.h"

namespace zyn::test {

class RecordingHttpClient : public HttpClient {
 public:
  using Passo = std::function<HttpResponse(const HttpRequest&)>;

  HttpResponse send(const HttpRequest& request) override {
    Passo passo;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (!script_.empty()) {
        passo = std::move(script_.front());
        script_.pop_front();
      }
    }
    if (passo) return passo(request);
    HttpResponse resposta;
    resposta.status = 200;
    return resposta;
  }

  void answer(std::string body, int status = 200) {
    script([body = std::move(body), status](const HttpRequest&) {
      HttpResponse resposta;
      resposta.status = status;
      resposta.body = body;
      return resposta;
    });
  }
  template <typename E>
  void raise(E error) {
    script([error](const HttpRequest&) -> HttpResponse { throw error; });
  }
  void script(Passo passo) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(passo));
  }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::deque<Passo> script_;
};

}  // namespace zyn::test
