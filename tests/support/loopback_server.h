#pragma once
// A loopback HTTP or HTTPS server standing in for the maker's web services,
// and a small certificate authority made for it at test time.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zyn::test {

// A CA, a server certificate it signed for 127.0.0.1, a self-signed one for
// the same address and one the CA signed for another name.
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
  const std::vector<std::string> ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  runOpenssl(
      with({"req", "-x509", "-days", "2", "-subj", "/CN=ZYN Test CA", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", p("ca.key"), "-out", p("ca.pem")},
           ecKey));
  auto signedBy = [&](std::string_view name, std::string_view altName) {
    const std::string ext = p(std::string(name) + ".ext");
    dir.write(std::string(name) + ".ext",
              "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                  std::string(altName) + "\n");
    runOpenssl(with({"req", "-subj", "/CN=loopback", "-keyout", p(std::string(name) + ".key"),
                     "-out", p(std::string(name) + ".csr")},
                    ecKey));
    runOpenssl({"x509", "-req", "-days", "2", "-in", p(std::string(name) + ".csr"), "-CA",
                p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial", "-extfile", ext, "-out",
                p(std::string(name) + ".pem")});
  };
  signedBy("server", "IP:127.0.0.1");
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

// Routes are added through server() before start(); requests() counts every
// request that reached the server, answered or not.
class LoopbackServer {
 public:
  LoopbackServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}
  LoopbackServer(const std::filesystem::path& cert, const std::filesystem::path& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())),
        scheme_("https") {}
  ~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& server() { return *server_; }

  void start() {
    server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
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
  int requests() const { return requests_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace zyn::test
