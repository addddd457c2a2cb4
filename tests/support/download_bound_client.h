#pragma once
// A web transport in front of another that gives every download streamed to
// a body sink a smaller bound than the real default (which clears a
// gigabyte), so a test shows the bound with megabytes, and keeps the most
// any one download handed its sink.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "common/net/http_client.h"

namespace zyn::test {

class DownloadBoundClient final : public HttpClient {
 public:
  DownloadBoundClient(HttpClient& transport, std::size_t bound) : transport_(transport), bound_(bound) {}

  HttpResponse send(const HttpRequest& request) override {
    HttpRequest bounded = request;
    bounded.maxSinkBytes = std::min(request.maxSinkBytes, bound_);
    if (request.bodySink)
      bounded.bodySink = [this, handed = std::size_t{0},
                          sink = request.bodySink](std::string_view bytes) mutable {
        handed += bytes.size();
        for (std::size_t most = largest_.load();
             handed > most && !largest_.compare_exchange_weak(most, handed);) {
        }
        sink(bytes);
      };
    return transport_.send(bounded);
  }
  std::size_t largestDownload() const { return largest_.load(); }

 private:
  HttpClient& transport_;
  std::size_t bound_;
  std::atomic<std::size_t> largest_{0};
};

}  // namespace zyn::test
