/*
 * Builds the test certificates by running the openssl program and serves a loopback server over
 * cpp-httplib. Test routes added with get() or post() turn each httplib request into a
 * LoopbackRequest through requestOf() and write the LoopbackResponse back through answer().
 * start() then adds catch-all handlers for five methods, so any request no route took goes to
 * answerScripted(). That handler records the request, may hold it, and answers from the scripts
 * map. Impl's mutex guards the script, record and hold state, and its condition variable `changed`
 * wakes both the held handlers and waitForHeld().
 */
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/wait.h"

namespace zyn::test {

void runOpenssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ChildResult result = runChild(argv);
  if (result.exitCode != 0) throw std::runtime_error("openssl failed: " + result.output);
}

// Every key is an unencrypted P-256 EC key (-nodes) valid for two days. The CA is self-signed with
// CA:TRUE and keyCertSign, so the two leaf certificates that signedBy() makes chain to ca.pem.
TestPki makeTestPki(const TempDir& dir) {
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
  // The leaf's subjectAltName comes only from the name.ext file given to -extfile, since the CSR
  // carries just CN=loopback. -CAcreateserial writes a serial file beside ca.pem on first use and
  // reuses it on the second call.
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

// Compares the common prefix without case, then puts the shorter name first. For "Host" against
// "HOSTS", the first 4 chars compare equal and 4 < 5, so "Host" sorts first. For "content-type"
// against "Content-Type", neither is less, so a multimap lookup finds either spelling.
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  const int c = ::strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c < 0 : a.size() < b.size();
}

namespace {

// Multipart files become formFields in httplib's order. `tls` is the connection's SSL object,
// borrowed for the handler's call only.
LoopbackRequest requestOf(const httplib::Request& from) {
  LoopbackRequest to;
  to.method = from.method;
  to.target = from.target;
  to.path = from.path;
  to.version = from.version;
  for (const auto& [name, value] : from.headers) to.headers.emplace(name, value);
  to.body = from.body;
  for (const auto& [name, file] : from.files) to.formFields.emplace_back(name, file.content);
  to.tls = from.ssl;
  return to;
}

// A body with no content type is sent as text/plain. An empty body with no type leaves the reply's
// content unset.
void answer(const LoopbackResponse& from, httplib::Response& to) {
  to.status = from.status;
  for (const auto& [name, value] : from.headers) to.set_header(name, value);
  const std::string type = from.contentType.empty() && !from.body.empty() ? "text/plain" : from.contentType;
  if (!from.breakOffAfter) {
    if (!type.empty()) to.set_content(from.body, type);
    return;
  }
  // With a 10-byte body and breakOffAfter 4, Content-Length says 10. The provider writes 4 bytes
  // and returns false, so httplib stops the response short.
  const size_t sent = std::min(*from.breakOffAfter, from.body.size());
  to.set_content_provider(from.body.size(), type,
                          [body = from.body, sent](size_t, size_t, httplib::DataSink& sink) {
                            sink.write(body.data(), sent);
                            return false;  // the connection drops before the announced length
                          });
}

}  // namespace

struct LoopbackServer::Impl {
  Impl(std::unique_ptr<httplib::Server> s, std::string scheme)
      : server(std::move(s)), scheme(std::move(scheme)) {}

  // The request is recorded before any hold, so recorded() sees a held request. The wait gives up
  // the mutex, so script(), recorded() and releaseReplies() still run meanwhile. An empty
  // holdPrefix matches every path.
  void answerScripted(const httplib::Request& request, httplib::Response& reply) {
    std::unique_lock lock(mutex);
    recorded.push_back(requestOf(request));
    if (holding && request.path.starts_with(holdPrefix)) {
      ++held;
      changed.notify_all();
      // Returns when releaseReplies() clears `holding` or after kHoldBound (30 s), whichever comes
      // first.
      changed.wait_for(lock, kHoldBound, [&] { return !holding; });
      --held;
    }
    // Looks up the exact path without its query, so "/a?x=1" takes the script of "/a".
    const auto it = scripts.find(request.path);
    if (it == scripts.end()) {
      reply.status = 404;
      return;
    }
    reply.status = it->second.status;
    if (!it->second.breakOffAfter) {
      reply.set_content(it->second.body, it->second.contentType.c_str());
      return;
    }
    // A cut reply goes through answer() so it shares the route's break-off path.
    LoopbackResponse cut;
    cut.status = it->second.status;
    cut.setContent(it->second.body, it->second.contentType);
    cut.breakOffAfter = it->second.breakOffAfter;
    answer(cut, reply);
  }

  httplib::Server::Handler handlerOf(LoopbackRoute route) {
    return [route = std::move(route)](const httplib::Request& request, httplib::Response& reply) {
      // Each call starts from a fresh response, so a route that sets nothing answers 200 with an
      // empty body.
      LoopbackResponse response;
      route(requestOf(request), response);
      answer(response, reply);
    };
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, ScriptedReply> scripts;
  // Holds only the RecordedRequest part of each request: formFields and tls are dropped when it is
  // stored here.
  std::vector<RecordedRequest> recorded;
  bool holding = false;
  std::string holdPrefix;
  int held = 0;
  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  int port = 0;
  // Atomic because the pre-routing handler runs on the server's worker threads while tests read
  // it.
  std::atomic<int> requests{0};
  std::thread thread;
};

LoopbackServer::LoopbackServer()
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), "http")) {}

LoopbackServer::LoopbackServer(const std::filesystem::path& cert, const std::filesystem::path& key)
    : impl_(
          std::make_unique<Impl>(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()), "https")) {}

// Releasing first lets held handlers return at once, instead of waiting out kHoldBound during
// shutdown.
LoopbackServer::~LoopbackServer() {
  releaseReplies();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LoopbackServer::get(const std::string& pattern, LoopbackRoute route) {
  impl_->server->Get(pattern, impl_->handlerOf(std::move(route)));
}

void LoopbackServer::post(const std::string& pattern, LoopbackRoute route) {
  impl_->server->Post(pattern, impl_->handlerOf(std::move(route)));
}

void LoopbackServer::onAnswered(
    std::function<void(const LoopbackRequest&, const LoopbackResponse&)> listener) {
  // httplib's logger runs after each reply is written, for route, scripted and 404 answers alike.
  // The listener gets copies of the status, body and headers.
  impl_->server->set_logger(
      [listener = std::move(listener)](const httplib::Request& request, const httplib::Response& reply) {
        LoopbackResponse response;
        response.status = reply.status;
        response.body = reply.body;
        for (const auto& [name, value] : reply.headers) response.headers.emplace(name, value);
        listener(requestOf(request), response);
      });
}

ssl_ctx_st* LoopbackServer::tlsContext() {
  // Succeeds only for the server built from a certificate and key.
  auto* tls = dynamic_cast<httplib::SSLServer*>(impl_->server.get());
  return tls != nullptr ? tls->ssl_context() : nullptr;
}

void LoopbackServer::script(const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[path] = std::move(reply);
}

std::vector<RecordedRequest> LoopbackServer::recorded() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

void LoopbackServer::holdReplies(std::string pathPrefix) {
  std::lock_guard lock(impl_->mutex);
  impl_->holding = true;
  impl_->holdPrefix = std::move(pathPrefix);
}

void LoopbackServer::releaseReplies() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = false;
  }
  impl_->changed.notify_all();
}

bool LoopbackServer::waitForHeld(int count, std::chrono::milliseconds bound) {
  std::unique_lock lock(impl_->mutex);
  // The predicate is checked under the mutex before any wait, so a count already reached, or 0,
  // returns true at once.
  return impl_->changed.wait_for(lock, bound, [&] { return impl_->held >= count; });
}

void LoopbackServer::start() {
  Impl& s = *impl_;
  // Returning Unhandled lets routing go on, so this only counts requests.
  s.server->set_pre_routing_handler([&s](const httplib::Request&, httplib::Response&) {
    ++s.requests;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // After the routes of the test, which take precedence.
  const auto scripted = [&s](const httplib::Request& request, httplib::Response& reply) {
    s.answerScripted(request, reply);
  };
  // The ".*" routes are added after the test's routes, so those match first. HEAD and OPTIONS get
  // no scripted handler.
  s.server->Get(".*", scripted);
  s.server->Post(".*", scripted);
  s.server->Put(".*", scripted);
  s.server->Patch(".*", scripted);
  s.server->Delete(".*", scripted);
  s.port = s.server->bind_to_any_port("127.0.0.1");
  ASSERT_GT(s.port, 0);
  // The socket listens from here on; connections wait for the accept loop.
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  // stop() only reaches a server whose loop runs, so the destructor could
  // otherwise wait for ever on a test that sent nothing.
  ASSERT_TRUE(waitUntil([&s] { return s.server->is_running(); }, "the loopback server's accept loop"));
}

std::string LoopbackServer::url() const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}
int LoopbackServer::port() const { return impl_->port; }
int LoopbackServer::requests() const { return impl_->requests; }

}  // namespace zyn::test
