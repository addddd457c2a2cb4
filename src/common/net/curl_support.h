#pragma once
// What the server's libcurl clients (web and mail) share: the one global
// initialisation, owners of libcurl's objects and the mapping of transfer
// failures onto the exception classes of the Windows programs' libraries.

#include <curl/curl.h>

namespace zyn {

void ensureCurlGlobalInit();

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Raises the failure of a transfer on `handle`: time-outs as EIdConnectTimeout
// or EIdReadTimeout, unreachable peers and broken connections as
// EIdSocketError with the Windows socket code, TLS and certificate failures
// as EIdOSSLConnectError, anything else as zyn::Exception. `detail` is
// libcurl's error buffer (may be empty).
[[noreturn]] void raiseCurlError(CURLcode code, const char* detail, CURL* handle);

enum class FalhaTransporte;
// The kind of a failed transfer on `handle`, for the session's callers.
FalhaTransporte classifyCurlError(CURLcode code, const char* detail, CURL* handle);

}  // namespace zyn
