#pragma once
// A loopback HTTP or HTTPS server standing in for the maker's web services,
// and a small certificate authority made for it at test time. The HTTP
// library stays in loopback_server.cpp: this header is included by many
// test files and costs them only what it declares.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

// OpenSSL's connection and context types, for the tests that look into the
// TLS layer of an HTTPS server.
struct ssl_st;
struct ssl_ctx_st;

namespace zyn::test {

// A CA, a server certificate it signed for 127.0.0.1 (and the payment
// gateway's test hosts under .localhost, which libcurl resolves to loopback
// itself), a self-signed one for the same address and one the CA signed for
// another name.
struct TestPki {
  std::filesystem::path caFile;
  std::filesystem::path serverCert, serverKey;
  std::filesystem::path selfSignedCert, selfSignedKey;
  std::filesystem::path otherNameCert, otherNameKey;
};

// Runs the openssl program; a failure throws with its output.
void runOpenssl(const std::vector<std::string>& arguments);
// The test PKI in the folder ("ca.key" beside "ca.pem").
TestPki makeTestPki(const TempDir& dir);

// One test PKI for a whole suite: made in SetUpTestSuite, removed in
// TearDownTestSuite, so a suite pays for its certificates once.
class SuitePki {
 public:
  void make() {
    dir_ = std::make_unique<TempDir>();
    pki_ = std::make_unique<TestPki>(makeTestPki(*dir_));
  }
  void drop() {
    pki_.reset();
    dir_.reset();
  }
  const TestPki* operator->() const { return pki_.get(); }
  // The suite's folder, beside the certificates.
  const TempDir& dir() const { return *dir_; }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<TestPki> pki_;
};

// Header names compare without regard to case, as HTTP's do.
struct HeaderNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
};
using LoopbackHeaders = std::multimap<std::string, std::string, HeaderNameLess>;

// A request as it reached the server, whole.
struct RecordedRequest {
  std::string method;
  std::string target;   // the path and query as sent
  std::string path;     // without the query
  std::string version;  // "HTTP/1.1"
  LoopbackHeaders headers;
  std::string body;

  bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
  // Empty when absent.
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// What a route sees: the request, the fields of a multipart form, and on
// HTTPS the TLS connection it came over.
struct LoopbackRequest : RecordedRequest {
  std::vector<std::pair<std::string, std::string>> formFields;  // name, content
  const ssl_st* tls = nullptr;

  // The first field of that name; none when absent.
  std::optional<std::string> formField(std::string_view name) const {
    for (const auto& [n, content] : formFields)
      if (n == name) return content;
    return std::nullopt;
  }
};

// What a route answers.
struct LoopbackResponse {
  int status = 200;
  std::string body;
  std::string contentType;  // text/plain for a body without one
  LoopbackHeaders headers;
  // Announces the whole body but sends only this many bytes of it, then
  // drops the connection: a download that breaks off half-way.
  std::optional<size_t> breakOffAfter;

  void setContent(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
  }
  void setRedirect(const std::string& location) {
    status = 302;
    headers.emplace("Location", location);
  }
};

using LoopbackRoute = std::function<void(const LoopbackRequest&, LoopbackResponse&)>;

// What a scripted path answers.
struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  // As LoopbackResponse::breakOffAfter: the body announced whole, cut here.
  std::optional<size_t> breakOffAfter = std::nullopt;
};

// Routes are added before start(); a route's pattern is a regular
// expression that the whole path matches, and the routes of a method are
// tried in the order they were added. requests() counts every request that
// reached the server, answered or not.
//
// Scripting: script() sets what a path answers, to any method, at any time;
// every request that no route took is recorded whole (recorded()) and
// answered by its path's script, 404 without one. While holdReplies() is in
// force the scripted answers (of the paths that begin with its prefix, all
// by default) wait (bounded) until releaseReplies(), so a test can act while
// a client waits for its answer.
class LoopbackServer {
 public:
  static constexpr std::chrono::seconds kHoldBound{30};

  LoopbackServer();
  LoopbackServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void get(const std::string& pattern, LoopbackRoute route);
  void post(const std::string& pattern, LoopbackRoute route);
  // Told of every request once it was answered, whichever way.
  void onAnswered(std::function<void(const LoopbackRequest&, const LoopbackResponse&)> listener);
  // The TLS context of an HTTPS server (nullptr on HTTP), to change before
  // start(): client certificates, handshake callbacks.
  ssl_ctx_st* tlsContext();

  void script(const std::string& path, ScriptedReply reply);
  std::vector<RecordedRequest> recorded() const;
  void holdReplies(std::string pathPrefix = {});
  void releaseReplies();
  // Waits until `count` requests wait for their held answers; false when
  // the bound passes first.
  bool waitForHeld(int count, std::chrono::milliseconds bound = kHoldBound);

  void start();
  std::string url() const;
  int port() const;
  int requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zyn::test
