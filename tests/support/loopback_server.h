#pragma once
// A loopback HTTP or HTTPS server standing in for the maker's web services,
// and a small certificate authority made for it at test time.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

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

inline void runOpenssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ChildResult result = runChild(argv);
  if (result.exitCode != 0) throw std::runtime_error("openssl failed: " + result.output);
}

inline TestPki makeTestPki(const TempDir& dir) {
  TestPki pki;
  const auto p = [&](std::string_view name) { return (dir / name).string(); };
  const std::vector<std::string> ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  runOpenssl(with({"req", "-x509", "-days", "2", "-subj", "/CN=ZYN Test CA", "-addext",
                   "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                   "-keyout", p("ca.key"), "-out", p("ca.pem")},
                  ecKey));
  auto signedBy = [&](std::string_view name, std::string_view altName) {
    const std::string ext = p(std::string(name) + ".ext");
    dir.write(std::string(name) + ".ext",
              "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                  std::string(altName) + "\n");
    runOpenssl(with({"req", "-subj", "/CN=loopback", "-keyout", p(std::string(name) + ".key"), "-out",
                     p(std::string(name) + ".csr")},
                    ecKey));
    runOpenssl({"x509", "-req", "-days", "2", "-in", p(std::string(name) + ".csr"), "-CA", p("ca.pem"),
                "-CAkey", p("ca.key"), "-CAcreateserial", "-extfile", ext, "-out",
                p(std::string(name) + ".pem")});
  };
  signedBy("server", "IP:127.0.0.1,DNS:cobrancas.api.localhost,DNS:cobrancas-h.api.localhost");
  signedBy("othername", "DNS:servico.invalid");
  runOpenssl(with({"req", "-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", p("self.key"), "-out", p("self.pem")},
                  ecKey));
  pki.caFile = p("ca.pem");
  pki.serverCert = p("server.pem");
  pki.serverKey = p("server.key");
  pki.otherNameCert = p("othername.pem");
  pki.otherNameKey = p("othername.key");
  pki.selfSignedCert = p("self.pem");
  pki.selfSignedKey = p("self.key");
  return pki;
}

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

// What a scripted path answers.
struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
};

// A request as it reached a scripted server, whole.
struct RecordedRequest {
  std::string method;
  std::string target;  // the path and query as sent
  std::string path;    // without the query
  std::string version;  // "HTTP/1.1"
  httplib::Headers headers;
  std::string body;

  bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
  // Empty when absent.
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Routes are added through server() before start(); requests() counts every
// request that reached the server, answered or not.
//
// Scripting: script() sets what a path answers, to any method, at any time;
// every request that no route of server() took is recorded whole (recorded())
// and answered by its path's script, 404 without one. While holdReplies() is
// in force the scripted answers (of the paths that begin with its prefix, all
// by default) wait (bounded) until releaseReplies(), so a test can act while
// a client waits for its answer.
class LoopbackServer {
 public:
  static constexpr std::chrono::seconds kHoldBound{30};

  LoopbackServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}
  LoopbackServer(const std::filesystem::path& cert, const std::filesystem::path& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())), scheme_("https") {}
  ~LoopbackServer() {
    releaseReplies();
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& server() { return *server_; }

  void script(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(reply);
  }
  std::vector<RecordedRequest> recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }
  void holdReplies(std::string pathPrefix = {}) {
    std::lock_guard lock(mutex_);
    holding_ = true;
    holdPrefix_ = std::move(pathPrefix);
  }
  void releaseReplies() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `count` requests wait for their held answers; false when
  // the bound passes first.
  bool waitForHeld(int count, std::chrono::milliseconds bound = kHoldBound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return held_ >= count; });
  }

  void start() {
    server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // After the routes of the test, which take precedence.
    const auto scripted = [this](const httplib::Request& request, httplib::Response& reply) {
      answerScripted(request, reply);
    };
    server_->Get(".*", scripted);
    server_->Post(".*", scripted);
    server_->Put(".*", scripted);
    server_->Patch(".*", scripted);
    server_->Delete(".*", scripted);
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // The socket listens from here on; connections wait for the accept loop.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server whose loop runs, so the destructor could
    // otherwise wait for ever on a test that sent nothing.
    for (int i = 0; i < 10000 && !server_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(server_->is_running());
  }

  std::string url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void answerScripted(const httplib::Request& request, httplib::Response& reply) {
    std::unique_lock lock(mutex_);
    recorded_.push_back(
        {request.method, request.target, request.path, request.version, request.headers, request.body});
    if (holding_ && request.path.starts_with(holdPrefix_)) {
      ++held_;
      changed_.notify_all();
      changed_.wait_for(lock, kHoldBound, [&] { return !holding_; });
      --held_;
    }
    const auto it = scripts_.find(request.path);
    if (it == scripts_.end()) {
      reply.status = 404;
      return;
    }
    reply.status = it->second.status;
    reply.set_content(it->second.body, it->second.contentType.c_str());
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, ScriptedReply> scripts_;
  std::vector<RecordedRequest> recorded_;
  bool holding_ = false;
  std::string holdPrefix_;
  int held_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace zyn::test
