// The certificate-authenticated client and the DCTFWeb conversation against
// a portal stand-in on loopback HTTPS that requires client certificates of
// the test CA, a fake signing program on a free port and the stub program
// as JAVA.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "certificados_fixture.h"
#include "common/text/hashes.h"
#include "common/text/string_ciphers.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "gov_portals/html_document.h"
#include "gov_portals/http_com_certificado.h"
#include "gov_portals/http_dctfweb.h"
#include "gov_portals/thread_download_guias_dctfweb.h"
#include "jobs/ambiente_fixture.h"
#include "platform/process.h"
#include "support/connect_proxy.h"
#include "support/free_port.h"
#include "support/loopback_server.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::gov_portals::test {
namespace {

using zyn::test::LoopbackServer;

// The OpenSSL callbacks receive no Portal pointer, so they reach its counters through these
// globals; the Portal constructor sets them and its destructor clears them.
std::atomic<int>* gHandshakes = nullptr;
std::atomic<bool>* gAbrupto = nullptr;

// Counts each handshake start, resumed sessions included.
void contaHandshake(const SSL*, int onde, int) {
  if ((onde & SSL_CB_HANDSHAKE_START) && gHandshakes) ++*gHandshakes;
}

// When abrupto is set, it shuts the socket down and fails the ClientHello, so the client sees the
// connection dropped during the handshake.
int clientHello(SSL* ssl, int*, void*) {
  if (gAbrupto && gAbrupto->load()) {
    ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
    return SSL_CLIENT_HELLO_ERROR;
  }
  return SSL_CLIENT_HELLO_SUCCESS;
}

// The portal: HTTPS on loopback, client certificates of the test CA
// required, handshakes counted, an abrupt close on demand.
class Portal {
 public:
  // `rotas` adds the test's routes before the catch-all ones of the server.
  explicit Portal(const zyn::test::TestPki& pki, const std::function<void(Portal&)>& rotas = {})
      : servidor(pki.serverCert, pki.serverKey) {
    // Always true, so client certificates are always required.
    const bool exigeCliente = true;
    SSL_CTX* ctx = servidor.tlsContext();
    if (exigeCliente) {
      SSL_CTX_load_verify_locations(ctx, pki.caFile.c_str(), nullptr);
      // The peer certificate must verify against the test CA, and a handshake without a client
      // certificate fails.
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      // Resumed sessions (a new connection after the server closed a kept one).
      SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char*>("zyn"), 3);
    }
    SSL_CTX_set_info_callback(ctx, contaHandshake);
    SSL_CTX_set_client_hello_cb(ctx, clientHello, nullptr);
    gHandshakes = &handshakes;
    gAbrupto = &abrupto;
    servidor.get("/serial", [](const zyn::test::LoopbackRequest& req, zyn::test::LoopbackResponse& res) {
      // Answers the client certificate's serial in decimal, or 0 when there is none;
      // SSL_get1_peer_certificate takes a reference, so it is freed.
      X509* x = req.tls ? SSL_get1_peer_certificate(req.tls) : nullptr;
      long serial = x ? ASN1_INTEGER_get(X509_get_serialNumber(x)) : 0;
      if (x) X509_free(x);
      res.setContent(std::to_string(serial), "text/plain");
    });
    // The test's routes are added before start so that they come ahead of the server's catch-all
    // ones.
    if (rotas) rotas(*this);
    servidor.start();
  }
  ~Portal() {
    gHandshakes = nullptr;
    gAbrupto = nullptr;
  }

  // Before the server, whose handshakes count them until its end.
  std::atomic<int> handshakes{0};
  std::atomic<bool> abrupto{false};
  LoopbackServer servidor;
};

class ClienteCertificado : public StoreFixture {
 protected:
  // Generates the company certificate, writes it as a PFX with the password "senha" and installs
  // it in the store.
  void SetUp() override {
    const CertificadoGerado c = gerar(empresa());
    const fs::path arquivo = dir / "empresa.pfx";
    KitCertificados::pfx(c, "senha", arquivo);
    armazem().instalar(armazem().carregarPfx(arquivo, "senha"));
  }

  AmbienteHTTPCertificado ambiente(ConfiguracaoPortais portais = {}) {
    HttpClientOptions opcoes;
    opcoes.caFile = kit.pki().caFile;
    // Trusts the test CA only and waits up to 5 seconds to connect.
    opcoes.connectTimeout = std::chrono::milliseconds(5000);
    return AmbienteHTTPCertificado{armazem(), opcoes, std::move(portais), dir.path()};
  }

  // A PFX file as the certificate object carries it.
  static TObjCertificado objetoPfx(const fs::path& arquivo, const std::string& senha) {
    std::ifstream in(arquivo, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    TObjCertificado obj;
    obj.setPFXBase64(base64Encode(bytes));
    obj.SetSenha(senha);
    obj.SetSubjectName("EMPRESA TESTE");
    obj.SetDocumento("12.345.678/0001-99");
    return obj;
  }
};

// The protocol options as the client writes them.
class ClienteRegistrado : public THTTPComCertificadoBase {
 public:
  using THTTPComCertificadoBase::THTTPComCertificadoBase;
  // Each protocol option the client writes, in order.
  std::vector<uint32_t> opcoes;

 protected:
  void escreveOpcaoProtocolo(uint32_t opcao) override {
    opcoes.push_back(opcao);
    // Forwards the option, so the recording changes nothing about what is sent.
    THTTPComCertificadoBase::escreveOpcaoProtocolo(opcao);
  }
};

TEST_F(ClienteCertificado, SelectorPresentsTheEntryAndItsAbsenceFailsTheSend) {
  Portal portal(kit.pki());
  {
    THTTPComCertificadoBase c(ambiente());
    // The lower-case name still selects the certificate, so the name is matched without regard to
    // case.
    c.CertificadoCliente = "LOCAL_MACHINE\\MY\\empresa teste";
    c.AbrirRequisicao(portal.servidor.url() + "/serial", TTipoRequisicao::tprGet);
    c.EnviarRequisicao();
    // The portal answers 0x8001 as 32769.
    EXPECT_EQ(c.getResponseText(), std::to_string(0x8001));
  }
  THTTPComCertificadoBase sem(ambiente());
  sem.AbrirRequisicao(portal.servidor.url() + "/serial", TTipoRequisicao::tprGet);
  // Without a selected certificate the portal refuses the handshake: the send throws, the request
  // is closed and the answer stays empty.
  EXPECT_THROW(sem.EnviarRequisicao(), EOleException);
  EXPECT_FALSE(sem.PossuiRequisicaoAberta());
  EXPECT_EQ(sem.getResponseText(), "");
}

TEST_F(ClienteCertificado, SelfSignedServerIsRefusedAsSecurityError) {
  LoopbackServer proprio(kit.pki().selfSignedCert, kit.pki().selfSignedKey);
  proprio.start();
  THTTPComCertificadoBase c(ambiente());
  c.AbrirRequisicao(proprio.url() + "/x", TTipoRequisicao::tprGet);
  try {
    c.EnviarRequisicao();
    FAIL() << "sent";
  } catch (const EOleException& e) {
    // A server signed by no trusted CA fails with 12175 and this message; EnviarRequisicaoStatus
    // keeps the same code.
    EXPECT_EQ(e.ErrorCode(), 12175);
    EXPECT_STREQ(e.what(), "Ocorreu um erro de segurança");
  }
  EXPECT_EQ(c.EnviarRequisicaoStatus, 12175u);
}

TEST_F(ClienteCertificado, HeaderMisuseFailsWithTheAssertionTexts) {
  THTTPComCertificadoBase c(ambiente());
  auto mensagem = [](auto&& f) {
    try {
      f();
    } catch (const EAssertionFailed& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(mensagem([&] { c.getResponseText(); }), "Não foi iniciada nenhuma requisição!");
  EXPECT_EQ(mensagem([&] { c.SetaRequestHeader("A", "1"); }), "Não possui nenhuma requisição aberta!");
  // Opening only records the request, so port 1 is never contacted; a second open while one is
  // open fails the assertion.
  c.AbrirRequisicao("https://127.0.0.1:1/", TTipoRequisicao::tprGet);
  EXPECT_EQ(mensagem([&] { c.AbrirRequisicao("https://127.0.0.1:1/", TTipoRequisicao::tprGet); }),
            "Já existe uma requisiçao em aberto!");
}

// Options as written and handshakes as the portal counted them.
TEST_F(ClienteCertificado, ProtocolChoiceByDestinationAndItsOneRetry) {
  struct Caso {
    const char* nome;
    const char* caminho;
    TSecureProtocolZYN protocolo;
    bool abrupto;
    // Expected error code; handshakes is the portal's count, opcoes the options written in order.
    int erro;  // 0: answered
    int handshakes;
    std::vector<uint32_t> opcoes;
  };
  const Caso casos[] = {
      {"outside: 168 fails at once, 0 answers",
       "/fora",
       TSecureProtocolZYN::tspNaoInformada,
       false,
       0,
       1,
       {168, 0}},
      {"listed prefix: 0 once, no retry",
       "/LISTADO/x",
       TSecureProtocolZYN::tspNaoInformada,
       true,
       12030,
       1,
       {0}},
      {"TLS 1.2 chosen: no retry", "/fora", TSecureProtocolZYN::tspTLS1_2, true, 12030, 1, {2048}},
      {"TLS 1.3 chosen: nothing written", "/fora", TSecureProtocolZYN::tspTLS1_3, false, 0, 1, {}},
      {"vendor: default, then 168 at once",
       "/FORNECEDOR/x",
       TSecureProtocolZYN::tspNaoInformada,
       true,
       12157,
       1,
       {168}},
      {"older versions only", "/fora", TSecureProtocolZYN::tspALL, false, 12157, 0, {168}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Portal portal(kit.pki());
    ConfiguracaoPortais portais;
    // The prefix is the upper-cased URL, so listed paths are matched against upper-cased text.
    portais.prefixosCanalSeguro = {upperAscii(portal.servidor.url()) + "/LISTADO"};
    portais.dominioFornecedor = "/FORNECEDOR";
    ClienteRegistrado c(ambiente(portais));
    c.CertificadoCliente = "LOCAL_MACHINE\\MY\\EMPRESA TESTE";
    c.SecureProtocol = caso.protocolo;
    // Each case decides whether the portal drops the connection during the handshake.
    portal.abrupto = caso.abrupto;
    c.AbrirRequisicao(portal.servidor.url() + caso.caminho, TTipoRequisicao::tprGet);
    int erro = 0;
    try {
      c.EnviarRequisicao();
    } catch (const EOleException& e) {
      erro = e.ErrorCode();
      EXPECT_STRNE(e.what(), "");
    }
    EXPECT_EQ(erro, caso.erro);
    EXPECT_EQ(portal.handshakes.load(), caso.handshakes);
    EXPECT_EQ(c.opcoes, caso.opcoes);
  }
}

// The client's and its answer document's edge cases, against one portal.
TEST_F(ClienteCertificado, EdgeCasesOfHeadersCertificatesAnswersAndDocuments) {
  Portal portal(kit.pki());
  portal.servidor.script("/limite", {429, "devagar", "text/plain; charset=utf-8"});
  portal.servidor.script("/guia.pdf", {200, "%PDF-1.4", "application/pdf"});
  portal.servidor.script("/a", {200, "<p id='x'>um</p>", "text/html"});
  portal.servidor.script("/b", {200, "<p id='x'>dois</p>", "text/html"});
  portal.servidor.script("/utf8", {200, "ação", "text/plain"});
  portal.servidor.script("/cp1252", {200, "a\xE7\xE3o", "text/plain"});
  portal.servidor.script("/declarado", {200, "\xC3\xA7", "text/plain; charset=windows-1252"});
  const std::string url = portal.servidor.url();
  auto cliente = [&] {
    auto c = std::make_unique<THTTPComCertificadoBase>(ambiente());
    c->CertificadoCliente = "LOCAL_MACHINE\\MY\\EMPRESA TESTE";
    return c;
  };
  auto texto = [&](THTTPComCertificadoBase& c, const std::string& caminho) {
    c.AbrirRequisicao(url + caminho, TTipoRequisicao::tprGet);
    c.EnviarRequisicao();
    return c.getResponseText();
  };
  // The number of entries in the local machine store, used to see what installs add.
  auto noLocal = [&] { return armazem().enumerar(platform::LocalStore::LocalMachine).size(); };

  struct Caso {
    const char* nome;
    std::function<void()> confere;
  };
  const Caso casos[] = {
      {"a header set twice keeps its first value; a 429 keeps the headers for a replay",
       [&] {
         auto c = cliente();
         // The event fills the request body before the send; here it becomes "a=1".
         c->OnAntesEnviarRequisicao = [](std::string& d) { d = "a=1"; };
         c->AbrirRequisicao(url + "/limite", TTipoRequisicao::tprPOST);
         c->SetaRequestHeader("X-Um", "1");
         // A second value for a header that is already set is ignored.
         c->SetaRequestHeader("X-Um", "ignorado");
         c->SetaRequestHeader("X-Dois", "2");
         const size_t antes = portal.servidor.recorded().size();
         c->EnviarRequisicao();
         EXPECT_EQ(c->getStatusCode(), 429);
         // After the 429 the same headers and body are sent again to the new URL.
         c->ResetaURLRequisicao(url + "/guia.pdf");
         c->EnviarRequisicao();
         const auto pedidos = portal.servidor.recorded();
         ASSERT_EQ(pedidos.size(), antes + 2);
         EXPECT_EQ(pedidos[antes].header("X-Um"), "1");
         EXPECT_EQ(pedidos[antes + 1].header("X-Um"), "1");
         EXPECT_EQ(pedidos[antes + 1].header("X-Dois"), "2");
         EXPECT_EQ(pedidos[antes + 1].body, "a=1");
         // After a 200 the kept headers are cleared.
         EXPECT_TRUE(c->HeadersUltimaRequisicao().empty());  // a 200 forgets them
       }},
      {"an installed PFX is selected; a second install answers false; its removal takes it away",
       [&] {
         const CertificadoGerado gerado = gerar(empresa("outra", 0x9001));
         const fs::path arquivo = dir / "outra.pfx";
         KitCertificados::pfx(gerado, "s3nha", arquivo);
         TObjCertificado obj = objetoPfx(arquivo, "s3nha");
         const size_t antes = noLocal();
         THTTPComCertificadoBase c(ambiente());
         c.CertificadoPFX = &obj;
         EXPECT_TRUE(c.InstalaCertificadoPFX());
         // Installing points CertificadoCliente at the local machine store, by subject name and
         // CNPJ digits.
         EXPECT_EQ(c.CertificadoCliente, "LOCAL_MACHINE\\MY\\EMPRESA TESTE:12345678000199");
         // The second install answers false and adds no entry: the store count rises by one only.
         EXPECT_FALSE(c.InstalaCertificadoPFX());
         EXPECT_EQ(noLocal(), antes + 1);
         // The client's list of installed certificates matches the store count from before the
         // install.
         EXPECT_EQ(c.ListaCertificadosInstalados().size(), antes);
         EXPECT_TRUE(c.DesinstalaCertificadoPFX());
         EXPECT_EQ(noLocal(), antes);
       }},
      {"a PFX already in the store is neither added again nor removed",
       [&] {
         TObjCertificado obj = objetoPfx(dir / "empresa.pfx", "senha");
         const size_t antes = noLocal();
         THTTPComCertificadoBase c(ambiente());
         c.CertificadoPFX = &obj;
         // The PFX installed in SetUp is already in the store, so install answers true without
         // adding it and uninstall leaves it; it still authenticates afterwards.
         EXPECT_TRUE(c.InstalaCertificadoPFX());
         EXPECT_EQ(noLocal(), antes);
         EXPECT_TRUE(c.DesinstalaCertificadoPFX());
         EXPECT_EQ(noLocal(), antes);
         EXPECT_EQ(texto(*cliente(), "/serial"), std::to_string(0x8001));
       }},
      {"two searches on one answer build one document; a new answer a new one",
       [&] {
         auto c = cliente();
         texto(*c, "/a");
         THtmlDocument* primeiro = c->getDocument();
         // Asking for the document twice on one answer returns the same object; a new answer
         // builds a new one.
         EXPECT_EQ(c->getDocument(), primeiro);
         EXPECT_EQ(THtmlDocument::texto(primeiro->getElement_ById("x")), "um");
         texto(*c, "/b");
         EXPECT_EQ(THtmlDocument::texto(c->getDocument()->getElement_ById("x")), "dois");
       }},
      {"searches ignore case; text, comments and ignored tags of any case are not children",
       [&] {
         THtmlDocument d(
             "<html><body><DIV id='Grade' class='a b'><!-- c -->texto<SPAN>1</SPAN><p>2</p><B>3</B></DIV>"
             "<div class='a'>x</div></body></html>",
             ConfiguracaoPortais{}.limiteArvore);
         // The id lookup ignores case: "grade" finds id 'Grade'.
         _xmlNode* grade = d.getElement_ById("grade");
         ASSERT_NE(grade, nullptr);
         EXPECT_EQ(d.getElements_ByTagName("div").getCount(), 2u);
         // The class is matched against the whole attribute without regard to case: "A" finds only
         // class='a', and "a b" only the element carrying both.
         EXPECT_EQ(d.getElements_ByTagClass("A").getCount(), 1u);  // the whole attribute
         EXPECT_EQ(d.getElements_ByTagClass("a b").getCount(), 1u);
         // The children are the element nodes not named in the ignored list; the comment, the text
         // and the B tag are skipped, leaving SPAN and p.
         const THtmlDOMNodeCollection filhos = getNodeChilds(grade, {"b"});
         ASSERT_EQ(filhos.getCount(), 2u);
         EXPECT_EQ(THtmlDocument::nome(filhos.get(0)), "span");
         EXPECT_EQ(THtmlDocument::nome(filhos.get(1)), "p");
         // An index past the end gives nullptr.
         EXPECT_EQ(filhos.get(5), nullptr);
       }},
      {"an answer reads in its declared charset, else UTF-8 when valid, else Windows-1252",
       [&] {
         auto c = cliente();
         EXPECT_EQ(texto(*c, "/utf8"), "ação");
         EXPECT_EQ(texto(*c, "/cp1252"), "ação");
         // The declared Windows-1252 charset wins even though the body is valid UTF-8.
         EXPECT_EQ(texto(*c, "/declarado"), "Ã§");
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.confere();
  }
}

TEST_F(ClienteCertificado, LogsMatchTheirGoldenTexts) {
  Portal portal(kit.pki());
  portal.servidor.script("/limite", {429, "devagar", "text/plain; charset=utf-8"});
  portal.servidor.script("/guia.pdf", {200, "%PDF-1.4", "application/pdf"});
  THTTPComCertificadoBase c(ambiente());
  c.CertificadoCliente = "LOCAL_MACHINE\\MY\\EMPRESA TESTE";
  c.OnAntesEnviarRequisicao = [](std::string& d) { d = "a=1"; };
  c.AbrirRequisicao(portal.servidor.url() + "/limite", TTipoRequisicao::tprPOST);
  c.SetaRequestHeader("X-Um", "1");
  c.SetaRequestHeader("X-Dois", "2");
  c.EnviarRequisicao();
  // In the request log the headers are separated by a bare "\r", and the body is the one the event
  // set.
  EXPECT_EQ(c.getLog(TTypeLog::tpRequest),
            "\r\n======================= [ REQUEST ] =======================\r\nMETHOD: POST\r\nURL: " +
                portal.servidor.url() +
                "/limite\r\nHTTP VER: HTTP/1.1\r\n\r\n---------------------- [ HEADERS ] "
                "------------------------\r\nX-Um: 1\rX-Dois: 2\r\r\n----------------------- [ BODY ] "
                "--------------------------\r\na=1\r\n");
  // The response log shows the server's Keep-Alive header, and Content-Length 7 is the length of
  // "devagar".
  EXPECT_EQ(
      c.getLog(TTypeLog::tpResponse),
      "\r\n======================= [ RESPONSE ] ======================\r\nSTATUS: 429 Too Many Requests\r\n"
      "\r\n---------------------- [ HEADERS ] ------------------------\r\n"
      "Content-Length: 7\r\nContent-Type: text/plain; charset=utf-8\r\nKeep-Alive: timeout=5, max=5\r\n"
      "\r----------------------- [ BODY ] --------------------------\r\ndevagar\r\n");
  // Clearing the event lets the GET go without a body.
  c.OnAntesEnviarRequisicao = nullptr;
  c.AbrirRequisicao(portal.servidor.url() + "/guia.pdf", TTipoRequisicao::tprGet);
  c.EnviarRequisicao();
  // A PDF body is logged as the fixed text "[ARQUIVO BINÁRIO]" instead of its bytes.
  EXPECT_EQ(c.getLog(TTypeLog::tpResponse),
            "\r\n======================= [ RESPONSE ] ======================\r\nSTATUS: 200 OK\r\n"
            "\r\n---------------------- [ HEADERS ] ------------------------\r\n"
            "Content-Length: 8\r\nContent-Type: application/pdf\r\nKeep-Alive: timeout=5, max=5\r\n"
            "\r----------------------- [ BODY ] --------------------------\r\n[ARQUIVO BINÁRIO]\r\n");
}

// Builds the hidden fields of a page in state n. Each value is three letters of the field name
// after "__", followed by n; for example __LASTFOCUS with n "1" gives "LAS1". __VIEWSTATE gets
// "VS+/=" + n so that encoding can be checked, and __EVENTTARGET is empty.
std::string estado(const std::string& n) {
  std::string s;
  for (const char* campo : {"__EVENTTARGET", "__EVENTARGUMENT", "__LASTFOCUS", "__VIEWSTATE",
                            "__VIEWSTATEGENERATOR", "__EVENTVALIDATION"}) {
    std::string valor =
        std::string(campo) == "__VIEWSTATE" ? "VS+/=" + n : std::string(campo).substr(2, 3) + n;
    if (std::string(campo) == "__EVENTTARGET") valor = "";
    s += "<input type=\"hidden\" name=\"" + std::string(campo) + "\" id=\"" + campo + "\" value=\"" + valor +
         "\" />\n";
  }
  return s;
}

// One grid row: the period in a span, a nested table, a "Visualizar" link and, when transmitir is
// set, a "Transmitir" link.
std::string linha(const char* periodo, bool transmitir) {
  return std::string("<tr><td class=\"p\"><span>") + periodo +
         "</span></td><td><table><tr><td>i</td></tr></table> <a>Visualizar</a>" +
         (transmitir ? " <a>Transmitir</a>" : "") + "</td></tr>\n";
}

// The signing program: answers the line protocol, recording every line.
class FakeSigner {
 public:
  FakeSigner() : porta(zyn::test::freeLoopbackPort()) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int um = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("signer bind");
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the socket down makes accept fail, so serve returns and the thread can be joined.
  ~FakeSigner() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::vector<std::string> linhas() {
    std::lock_guard l(m_);
    return linhas_;
  }

  uint16_t porta;
  int recusas = 0;            // 101 answers to "100" before the 100
  std::string erroDocumento;  // non-empty: 101 with it at "200"

 private:
  void serve() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      conversa(c);
      ::close(c);
    }
  }
  // Reads byte by byte up to '\n', drops a trailing '\r' and records the line; returns false when
  // the peer closes, so a partial last line is not recorded.
  bool le(int c, std::string& l) {
    l.clear();
    char ch;
    while (::recv(c, &ch, 1, 0) == 1) {
      if (ch == '\n') {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::lock_guard g(m_);
        linhas_.push_back(l);
        return true;
      }
      l += ch;
    }
    return false;
  }
  // Sends a 4-byte big-endian integer; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  static void codigo(int c, int32_t v) {
    const uint32_t n = htonl(static_cast<uint32_t>(v));
    ::send(c, &n, 4, MSG_NOSIGNAL);
  }
  // A text is its length as a code, followed by its bytes.
  static void texto(int c, const std::string& t) {
    codigo(c, static_cast<int32_t>(t.size()));
    ::send(c, t.data(), t.size(), MSG_NOSIGNAL);
  }
  // After "100" it answers 100, or 101 with a message while recusas lasts and then drops the
  // connection. After "200" it reads five lines and answers 100, or 101 with erroDocumento. After
  // "300" it reads four lines and answers 100 with the signed document and its hash. Other lines,
  // such as the final "ok", are only recorded.
  void conversa(int c) {
    std::string l;
    while (le(c, l)) {
      if (l == "100") {
        if (recusas > 0) {
          --recusas;
          codigo(c, 101);
          texto(c, "Assinador ocupado");
          le(c, l);  // ok
          return;    // the client connects again
        }
        codigo(c, 100);
      } else if (l == "200") {
        for (int i = 0; i < 5; ++i) le(c, l);
        if (!erroDocumento.empty()) {
          codigo(c, 101);
          texto(c, erroDocumento);
        } else {
          codigo(c, 100);
        }
      } else if (l == "300") {
        for (int i = 0; i < 4; ++i) le(c, l);
        codigo(c, 100);
        texto(c, "ASSINADO+1");
        texto(c, "HASH/2=");
      }
    }
  }

  int fd_;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> linhas_;
};

class Dctfweb : public ClienteCertificado {
 protected:
  void SetUp() override {
    ClienteCertificado::SetUp();
    registro = dir / "java.txt";
    // The java stub records its arguments in java.txt, which the full-conversation test reads.
    java = zyn::test::installTestStub(dir / "bin", "java", {{"record", registro.string()}});
    obj.SetSubjectName("EMPRESA TESTE");
  }

  // Routes of the portal: the login page shows titular and counts logins, and /ecac/ shows
  // procuradorDe. The DCTFWeb list answers state 1 and the grid after the filter, state 2 and the
  // signing values after a transmit, and state 4 otherwise. The signing page answers state 3, and
  // the download answers guia.
  void montaPortal(Portal& p) {
    auto& s = p.servidor;
    s.get("/autenticacao/Login/Certificado/",
          [this](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& r) {
            ++logins;
            r.setContent("<p>Titular do Certificado: " + titular + "</p>", "text/html; charset=utf-8");
          });
    s.post("/autenticacao/api/mudarpapel/procuradorpj/",
           [this](const zyn::test::LoopbackRequest& q, zyn::test::LoopbackResponse& r) {
             grava(q);
             r.setContent("ok", "text/plain");
           });
    s.get("/ecac/", [this](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& r) {
      r.setContent("<p>Procurador de: " + procuradorDe + "</p>", "text/html");
    });
    s.get("/aplicacoesweb/DCTFWeb/Default.aspx",
          [](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& r) {
            r.setContent(estado("0"), "text/html");
          });
    s.post("/AplicacoesWeb/DCTFWeb/Paginas/ListaDctfs.aspx", [this](const zyn::test::LoopbackRequest& q,
                                                                    zyn::test::LoopbackResponse& r) {
      grava(q);
      if (q.body.find("btnFiltar") != std::string::npos) {
        r.setContent(estado("1") +
                         "<div id=\"ctl00_cphConteudo_tabelaListagemDctf_GridViewDctfs\" class=\"g\">\n"
                         "<table>\n<tr><th>Per</th></tr>\n" +
                         linhas + "</table>\n          </div>",
                     "text/html");
      } else if (q.body.find("lkbTransmitir") != std::string::npos) {
        r.setContent(estado("2") +
                         "<script>var resultado = {\"ChaveAutenticacao\":\"chave-1\",\"x\":1}; "
                         "var documento = 'DOC'; var encoding = 'UTF-8'; var thumbprint = 'AB12'; "
                         "var tipoCustomizacao = 'T1';</script>",
                     "text/html");
      } else {
        r.setContent(estado("4"), "text/html");
      }
    });
    s.post("/AplicacoesWeb/DCTFWeb/Paginas/Assinadoc/Assinadoc.aspx",
           [this](const zyn::test::LoopbackRequest& q, zyn::test::LoopbackResponse& r) {
             grava(q);
             r.setContent(estado("3"), "text/html");
           });
    s.post("/AplicacoesWeb/DCTFWeb/Paginas/ResumoVinculacoes/VinculacoesCompleta.aspx",
           [this](const zyn::test::LoopbackRequest& q, zyn::test::LoopbackResponse& r) {
             grava(q);
             r.setContent("ok", "text/plain");
           });
    s.get("/AplicacoesWeb/DCTFWeb/Paginas/GuiaPagamento/DownloadPdfGuiaPagamento.aspx",
          [this](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& r) {
            r.setContent(guia, "application/pdf");
          });
  }

  // Route handlers run on the server's thread, so the bodies are guarded by m.
  void grava(const zyn::test::LoopbackRequest& q) {
    std::lock_guard l(m);
    corpos.emplace_back(q.path, q.body);
  }

  std::string executa(Portal* portal, uint16_t portaSigner, std::string portaPortal = {}) {
    ConfiguracaoDCTFWeb cfg;
    // Without a portal the URL points at portaPortal, for the closed-port and untrusted cases.
    const std::string url = portal ? portal->servidor.url() : "https://127.0.0.1:" + portaPortal;
    cfg.hostEcac = cfg.hostDctfWeb = url;
    cfg.websocketAssinador = "wss://assinador.invalid/server/socket";
    cfg.portaAssinador = portaSigner;
    cfg.java = javaConfigurado.empty() ? java.string() : javaConfigurado;
    cfg.esperaAssinador = std::chrono::seconds(10);
    cfg.tentativasAssinador = 5;
    THTTPDCTFWeb c(ambiente(),
                   AmbienteDCTFWeb{cfg, processos, [this](std::string_view t) { logs.emplace_back(t); }});
    c.CNPJ = "12.345.678/0001-99";
    c.CertificadoObj = &obj;
    // Routes the conversation through the tunnel with the credentials u:p, which
    // ConnectProxy("u:p") expects.
    if (proxy) {
      c.setProxyHost("127.0.0.1");
      c.setProxyPorta(proxy->port());
      c.setProxyUsuario("u");
      c.setProxySenha("p");
    }
    // Reference 202407 makes the client look for the 07/2024 row.
    c.Referencia = 202407;
    c.Execute();
    pdf = c.ArquivoPDF();
    return c.MensagemErro();
  }

 public:
  // The body of the n-th request whose path holds `caminho`.
  std::string corpo(const std::string& caminho, size_t n = 0) {
    std::lock_guard l(m);
    for (const auto& [p, b] : corpos) {
      // n is decremented only on matching paths, because && stops first; n 1 therefore returns the
      // second matching body.
      if (p.find(caminho) != std::string::npos && n-- == 0) return b;
    }
    return "<nenhum>";
  }

  fs::path registro, java;
  zyn::test::ConnectProxy* proxy = nullptr;
  std::string javaConfigurado;
  TObjCertificado obj;
  platform::ProcessRegistry processos{dir.path()};
  std::string titular = "12.345.678/0001-99";
  std::string procuradorDe = "12.345.678/0001-99";
  // By default only the 07/2024 row has a Transmitir link, so the guide needs a signature.
  std::string linhas = linha("05/2024", false) + linha("06/2024", false) + linha("07/2024", true);
  std::string guia = "%PDF-1.4 guia";
  std::string pdf;
  std::atomic<int> logins{0};
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> corpos;
  std::vector<std::string> logs;
};

TEST_F(Dctfweb, FullConversationTransmitsAndDownloadsTheGuide) {
  Portal portal(kit.pki(), [this](Portal& p) { montaPortal(p); });
  FakeSigner signer;
  zyn::test::ConnectProxy tunel("u:p");
  proxy = &tunel;
  EXPECT_EQ(executa(&portal, signer.porta), "");
  proxy = nullptr;
  EXPECT_EQ(pdf, "%PDF-1.4 guia");
  // The filter sends the first day of the reference month, 01/07/2024, as both dates, with the
  // fields of state 0.
  const std::string filtro = corpo("ListaDctfs", 0);
  EXPECT_EQ(
      filtro,
      "__EVENTTARGET=ctl00%24cphConteudo%24btnFiltar&__EVENTARGUMENT=&__LASTFOCUS=&__VIEWSTATE=VS%2B%2F%3D0&"
      "__VIEWSTATEGENERATOR=VIE0&__EVENTVALIDATION=EVE0&ctl00%24cphConteudo%24txtDataInicio=01%2F07%2F2024&"
      "ctl00%24cphConteudo%24txtDataFinal=01%2F07%2F2024&ctl00%24cphConteudo%24ddlCategoriaDeclaracao=0&"
      "ctl00%24cphConteudo%24txtNumeroRecibo=&ctl00%24cphConteudo%24chkEmAndamento=on&"
      "ctl00%24cphConteudo%24chkAtiva=on&ctl00%24cphConteudo%24chkTransmitidaHoje=on&"
      "ctl00%24cphConteudo%24chkSaldoPagar=on");
  // 07/2024 is the third data row, so its links are named ctl04; with two rows in a later case it
  // is the second and gets ctl03.
  EXPECT_EQ(corpo("ListaDctfs", 1),
            "__EVENTTARGET=ctl00%24cphConteudo%24tabelaListagemDctf%24GridViewDctfs%24ctl04%24lkbTransmitir&"
            "__EVENTARGUMENT=EVE1&__LASTFOCUS=LAS1&__VIEWSTATE=VS%2B%2F%3D1&__VIEWSTATEGENERATOR=VIE1&"
            "__EVENTVALIDATION=EVE1&ctl00%24cphConteudo%24txtDataInicio=&ctl00%24cphConteudo%24txtDataFinal=&"
            "ctl00%24cphConteudo%24ddlCategoriaDeclaracao=0&ctl00%24cphConteudo%24txtNumeroRecibo=&"
            "ctl00%24cphConteudo%24chkEmAndamento=on&ctl00%24cphConteudo%24chkAtiva=on&"
            "ctl00%24cphConteudo%24chkTransmitidaHoje=on&ctl00%24cphConteudo%24chkSaldoPagar=on");
  // The signed document and hash come from the signer's answer to "300", posted with the fields of
  // state 2.
  EXPECT_EQ(corpo("Assinadoc.aspx"),
            "__EVENTTARGET=&__EVENTARGUMENT=EVE2&__VIEWSTATE=VS%2B%2F%3D2&__VIEWSTATEGENERATOR=VIE2&"
            "__EVENTVALIDATION=EVE2&ctl00%24cphConteudo%24hdDocumentoAssinado=ASSINADO%2B1&"
            "ctl00%24cphConteudo%24hdHashDocumento=HASH%2F2%3D&ctl00%24cphConteudo%24hdChaveAutenticacao="
            "HASH%2F2%3D");
  // The view postback carries the state of the signing answer and the focus of the list.
  EXPECT_EQ(
      corpo("ListaDctfs", 2),
      "__EVENTTARGET=ctl00%24cphConteudo%24tabelaListagemDctf%24GridViewDctfs%24ctl04%24lbkVisualizarDctf&"
      "__EVENTARGUMENT=EVE3&__LASTFOCUS=LAS1&__VIEWSTATE=VS%2B%2F%3D3&__VIEWSTATEGENERATOR=VIE3&"
      "__EVENTVALIDATION=EVE3&ctl00%24cphConteudo%24txtDataInicio=&ctl00%24cphConteudo%24txtDataFinal=&"
      "ctl00%24cphConteudo%24ddlCategoriaDeclaracao=0&ctl00%24cphConteudo%24txtNumeroRecibo=&"
      "ctl00%24cphConteudo%24chkEmAndamento=on&ctl00%24cphConteudo%24chkAtiva=on&"
      "ctl00%24cphConteudo%24chkTransmitidaHoje=on&ctl00%24cphConteudo%24chkSaldoPagar=on");
  // The guide request is an async postback carrying state 4 and the row's checkbox.
  EXPECT_EQ(
      corpo("VinculacoesCompleta"),
      "ctl00%24ctl24=ctl00%24cphConteudo%24TabelaVinculacoesDARF%24upBarraBotoes%7Cctl00%24cphConteudo%"
      "24TabelaVinculacoesDARF%24LinkEmitirDARFIntegral&__EVENTTARGET=ctl00%24cphConteudo%"
      "24TabelaVinculacoesDARF"
      "%24LinkEmitirDARFIntegral&__EVENTARGUMENT=EVE4&__VIEWSTATE=VS%2B%2F%3D4&__VIEWSTATEGENERATOR=VIE4&"
      "__EVENTVALIDATION=EVE4&ctl00%24cphConteudo%24TabelaVinculacoesDARF%24GridViewVinculacoes%24ctl04%24"
      "chkEmitirGuiaPagamento=on&ctl00%24cphConteudo%24TabelaVinculacoesDARF%24hdGrupoTributario=-1&"
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24hdCodigoReceita=&ctl00%24cphConteudo%24"
      "TabelaVinculacoesDARF%24hdCno=&ctl00%24cphConteudo%24TabelaVinculacoesDARF%24hdCnpjPrestador=&"
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24modalEmissaoGuiaPagamento%24txtDataAcolhimento%24"
      "txtBSCaixaTexto=&ctl00%24cphConteudo%24TabelaVinculacoesDARF%24modalAbaterPagamentosAnteriores%24"
      "txtNumeroGuiaAbater=&__ASYNCPOST=true&");
  // The signer receives "100", then "200" with the five signing values from the page script, then
  // "300" with the proxy host and port, the signing socket and the folder, then "ok".
  const std::vector<std::string> esperadas = {"100",
                                              "200",
                                              "chave-1",
                                              "DOC",
                                              "UTF-8",
                                              "AB12",
                                              "T1",
                                              "300",
                                              "127.0.0.1",
                                              std::to_string(tunel.port()),
                                              "wss://assinador.invalid/server/socket",
                                              dir.path().string() + "/",
                                              "ok"};
  EXPECT_EQ(signer.linhas(), esperadas);
  // The signing program is left running on its own: under load it may record
  // its arguments after the conversation with the stand-in has ended.
  std::string tudo;
  EXPECT_TRUE(zyn::test::waitUntil(
      [&] {
        std::ifstream in(registro);
        tudo.assign(std::istreambuf_iterator<char>(in), {});
        return tudo.find("end\n") != std::string::npos;
      },
      "the signing program to record its arguments"));
  EXPECT_NE(tudo.find("arg " + java.string() + "\narg -jar\narg " + dir.path().string() +
                      "/AssinadocSocket.jar\narg " + dir.path().string() + "/\n"),
            std::string::npos);
  EXPECT_EQ(corpo("procuradorpj"), "<nenhum>");  // the holder is the company
}

// Every byte except the unreserved ones is percent-encoded: '+', '/', '=' and the space change,
// '~' stays.
TEST(DctfwebForm, EncKeepsOnlyTheUnreservedBytes) { EXPECT_EQ(enc("a+/= ç~"), "a%2B%2F%3D%20%C3%A7~"); }

// Each conversation's outcome: the message, or the guide with what the case checks.
TEST_F(Dctfweb, ConversationOutcomesAndMessages) {
  enum class Destino { Portal, PortaFechada, NaoConfiavel };
  struct Caso {
    const char* nome;
    std::function<void(Dctfweb&, FakeSigner&)> prepara;
    std::string mensagem;  // empty: the guide arrives
    // Where executa points the conversation: the portal, a port with nothing listening, or a
    // self-signed server.
    Destino destino = Destino::Portal;
    bool semSigner = false;
    std::function<void(Dctfweb&, FakeSigner&)> confere = {};
  };
  const std::vector<Caso> casos = {
      {"attorney: the role change names the company; a busy signer is asked again",
       [](Dctfweb& t, FakeSigner& s) {
         // A holder other than the company makes the client change role; the signer refuses twice,
         // so "100" arrives three times.
         t.titular = "99.999.999/0001-99";
         s.recusas = 2;
       },
       "", Destino::Portal, false,
       [](Dctfweb& t, FakeSigner& s) {
         // The role change posts the company's CNPJ as digits only.
         EXPECT_EQ(t.corpo("procuradorpj"), "=12345678000199");
         const auto l = s.linhas();
         EXPECT_EQ(std::count(l.begin(), l.end(), "100"), 3);
       }},
      {"attorney of another company",
       [](Dctfweb& t, FakeSigner&) {
         t.titular = "99.999.999/0001-99";
         t.procuradorDe = "11.111.111/0001-11";
       },
       "O certificado configurado não pertence à empresa ou não possui procuração para a mesma"},
      {"already transmitted: the guide without the signer",
       [](Dctfweb& t, FakeSigner&) { t.linhas = linha("05/2024", false) + linha("07/2024", false); }, "",
       Destino::Portal, true,
       [](Dctfweb& t, FakeSigner&) {
         EXPECT_EQ(t.corpo("Assinadoc.aspx"), "<nenhum>");
         EXPECT_TRUE(t.corpo("ListaDctfs", 1)
                         .starts_with("__EVENTTARGET=ctl00%24cphConteudo%24tabelaListagemDctf%"
                                      "24GridViewDctfs%24ctl03%24lbkVisualizarDctf&"));
       }},
      {"no 07/2024 row", [](Dctfweb& t, FakeSigner&) { t.linhas = linha("06/2024", true); },
       "Guia não encontrada!"},
      {"signer down", [](Dctfweb&, FakeSigner&) {},
       "Não foi possível se conectar ao serviço AssinadocZYN, a instalação de JAVA é necessária",
       Destino::Portal, true},
      {"101 at 200",
       [](Dctfweb&, FakeSigner& s) { s.erroDocumento = "Certificado não encontrado no assinador"; },
       "Certificado não encontrado no assinador"},
      {"no java", [](Dctfweb& t, FakeSigner&) { t.javaConfigurado = "java-inexistente-zyn"; },
       "Não foi encontrada a instalação do JAVA, verifique se está instalado e configurado corretamente"},
      {"html as guide", [](Dctfweb& t, FakeSigner&) { t.guia = "<html>sessão expirada</html>"; },
       "O portal não devolveu a guia em PDF."},
      {"portal port closed: the proxy text, the cause logged", [](Dctfweb&, FakeSigner&) {},
       std::string(THTTPDCTFWeb::kMensagemProxy), Destino::PortaFechada, false,
       [](Dctfweb& t, FakeSigner&) {
         ASSERT_EQ(t.logs.size(), 1u);
         EXPECT_NE(t.logs[0].find("Não foi possível conectar ao servidor"), std::string::npos);
       }},
      {"untrusted portal", [](Dctfweb&, FakeSigner&) {}, "Ocorreu um erro de segurança",
       Destino::NaoConfiavel},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // One fixture runs every case, so the state the cases change is reset each time.
    titular = procuradorDe = "12.345.678/0001-99";
    linhas = linha("05/2024", false) + linha("07/2024", true);
    guia = "%PDF-1.4 guia";
    javaConfigurado.clear();
    logs.clear();
    corpos.clear();
    FakeSigner signer;
    caso.prepara(*this, signer);
    // A fresh free port with no listener makes the signer unreachable.
    const uint16_t portaSigner = caso.semSigner ? zyn::test::freeLoopbackPort() : signer.porta;
    std::string mensagem;
    if (caso.destino == Destino::PortaFechada) {
      mensagem = executa(nullptr, portaSigner, std::to_string(zyn::test::freeLoopbackPort()));
    } else if (caso.destino == Destino::NaoConfiavel) {
      LoopbackServer proprio(kit.pki().selfSignedCert, kit.pki().selfSignedKey);
      proprio.start();
      mensagem = executa(nullptr, portaSigner, std::to_string(proprio.port()));
    } else {
      Portal portal(kit.pki(), [this](Portal& p) { montaPortal(p); });
      mensagem = executa(&portal, portaSigner);
    }
    EXPECT_EQ(mensagem, caso.mensagem);
    // The guide is kept only when there is no message.
    EXPECT_EQ(pdf, caso.mensagem.empty() ? "%PDF-1.4 guia" : "");
    if (caso.confere) caso.confere(*this, signer);
  }
}

class GuiasThread : public Dctfweb {
 protected:
  // The clock starts 50 years past LocalDateTime{}. Companies 10 and 20 are inserted, and
  // certificate 1 is linked to company 10 only, so files of company 20 have no certificate.
  GuiasThread() : relogio(LocalDateTime{} + std::chrono::hours(24 * 365 * 50)), inst(&relogio) {
    inst.executar("insert into TEMPRESAS (BDCODEMP, BDCNPJEMP) values (10, '12.345.678/0001-99')");
    inst.executar("insert into TEMPRESAS (BDCODEMP, BDCNPJEMP) values (20, '99.999.999/0001-99')");
    inst.executar(
        "INSERT INTO TCADCERTIFICADO (BDCODIGO, BDSUBJECTNAME, BDSERIAL, BDDOCUMENTO, BDDATADEVALIDADE, "
        "BDSENHA, "
        "BDTIPOCERTIFICADO, BDTIPOVINCULO, BDPROCESOCIAL, BDPROCREINF, BDPROCECAC, BDPROCPUSH, BDPFX) VALUES "
        "(1, 'EMPRESA TESTE', '008001', '12345678000199', '2099-01-01 00:00:00', '', 1, 0, FALSE, FALSE, "
        "TRUE, "
        "FALSE, '')");
    inst.executar("INSERT INTO TCADCERTIFICADOVINC (BDCODIGO, BDCODEMP) values (1, 10)");
    // One 07/2024 row without a Transmitir link, so a guide downloads without signing.
    linhas = linha("07/2024", false);
  }

  // An eSocial file of 07/2024, with its XML row or without.
  void arquivo(int codigo, int empresa, int status = 2, int tipo = 20, bool xml = true) {
    inst.executar(
        "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDSTATUS, BDCODTIPO, BDREFARQ) values (" +
        std::to_string(codigo) + ", " + std::to_string(empresa) + ", " + std::to_string(status) + ", " +
        std::to_string(tipo) + ", 202407)");
    if (xml)
      inst.executar("insert into VRH_ESOCIAL_TARQUIVO_XML (BDCODIGO, BDCODEMP) values (" +
                    std::to_string(codigo) + ", " + std::to_string(empresa) + ")");
  }

  DependenciasGuiasDCTFWeb dependencias(const std::string& host, uint16_t portaSigner = 0) {
    ConfiguracaoDCTFWeb cfg;
    cfg.hostEcac = cfg.hostDctfWeb = host;
    cfg.websocketAssinador = "wss://assinador.invalid/server/socket";
    cfg.portaAssinador = portaSigner;
    cfg.java = java.string();
    cfg.esperaAssinador = std::chrono::seconds(10);
    cfg.tentativasAssinador = 5;
    HttpClientOptions opcoes;
    opcoes.caFile = kit.pki().caFile;
    // The certificate password key is the CryptString passphrase; the signer port defaults to 0.
    return DependenciasGuiasDCTFWeb{armazem(), std::string(kCryptStringPassphrase), opcoes, {}, cfg, {}};
  }

  std::string resultado(int codigo) {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    // The outcome text of file codigo, or "<null>" while it is unset.
    q.setSQL("select BDERRODCTFWEB from VRH_ESOCIAL_TARQUIVO where BDCODIGO = " + std::to_string(codigo));
    q.openOrRaise();
    return q.Fields(0).asString().value_or("<null>");
  }
  // The stored guide; "<sem xml>" without the XML row.
  std::string guiaGuardada(int codigo) {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    q.setSQL(
        "select x.BDCODIGO, cast(x.BDGUIADCTFWEB as varchar(100)) from VRH_ESOCIAL_TARQUIVO a "
        "left join VRH_ESOCIAL_TARQUIVO_XML x on x.BDCODIGO = a.BDCODIGO and x.BDCODEMP = a.BDCODEMP "
        "where a.BDCODIGO = " +
        std::to_string(codigo));
    q.openOrRaise();
    // The left join yields a NULL x.BDCODIGO when the XML row is missing.
    if (q.Fields(0).IsNull()) return "<sem xml>";
    return q.Fields(1).asString().value_or("<null>");
  }
  // The service's message-log texts from the `desde`-th on.
  std::vector<std::string> mensagens(size_t desde = 0) {
    std::vector<std::string> r;
    const auto todas = inst.mensagensServico();
    // Keeps the text after the first '|' of each logged message.
    for (size_t i = desde; i < todas.size(); ++i) r.push_back(todas[i].substr(todas[i].find('|') + 1));
    return r;
  }
  // How many service messages contain trecho.
  size_t quantas(const std::string& trecho) {
    size_t n = 0;
    for (const std::string& m : mensagens())
      if (m.find(trecho) != std::string::npos) ++n;
    return n;
  }

  zyn::jobs::test::RelogioTeste relogio;
  zyn::jobs::test::InstalacaoTarefas inst;
};

constexpr const char* kBusca = "Busca de guias automática da DCTFWeb - (12.345.678/0001-99)";

// One file per case, one pass; then its outcome is cleared and a second
// pass follows at once.
TEST_F(GuiasThread, OnePassRecordsEachFilesOutcome) {
  struct Caso {
    const char* nome;
    int empresa;
    int status;
    int tipo;
    bool xml;
    std::function<void(GuiasThread&, FakeSigner&)> prepara;
    std::string resultado;
    std::string guia;  // as stored after the pass
    std::vector<std::string> log;
    std::string segunda;  // the outcome after the second pass
    bool naoConfiavel = false;
  };
  const std::string semXml(TThreadDownloadGuiasDCTFWeb::kSemRegistroXml);
  const std::string semPdf(THTTPDCTFWeb::kMensagemSemPdf);
  const std::string aspas = "O assinador recusou o documento 'DCTF 07/2024'";
  const std::vector<Caso> casos = {
      {"the guide is stored",
       10,
       2,
       20,
       true,
       {},
       "Download da guia realizado",
       "%PDF-1.4 guia",
       {kBusca},
       "<null>"},
      {"no XML row: the mend's text, still pending, then waiting",
       10,
       2,
       20,
       false,
       {},
       semXml,
       "<sem xml>",
       {kBusca},
       "<null>"},
      {"no certificate: told on every pass",
       20,
       2,
       20,
       true,
       {},
       "Certificado não configurado",
       "<null>",
       {},
       "Certificado não configurado"},
      {"not yet processed", 10, 1, 20, true, {}, "<null>", "<null>", {}, "<null>"},
      {"not a closing file", 10, 2, 19, true, {}, "<null>", "<null>", {}, "<null>"},
      {"a message of the client goes to both logs",
       10,
       2,
       20,
       true,
       [](GuiasThread& t, FakeSigner&) { t.linhas = linha("06/2024", false); },
       "Guia não encontrada!",
       "<null>",
       {kBusca, "Guia não encontrada!"},
       "<null>"},
      {"a quote is kept intact",
       10,
       2,
       20,
       true,
       [&](GuiasThread& t, FakeSigner& s) {
         t.linhas = linha("07/2024", true);
         s.erroDocumento = aspas;
       },
       aspas,
       "<null>",
       {kBusca, aspas},
       "<null>"},
      {"an HTML page as guide is not stored",
       10,
       2,
       20,
       true,
       [](GuiasThread& t, FakeSigner&) { t.guia = "<html>sessão expirada</html>"; },
       semPdf,
       "<null>",
       {kBusca, semPdf},
       "<null>"},
      {"an untrusted portal leaves the file pending",
       10,
       2,
       20,
       true,
       {},
       "Ocorreu um erro de segurança",
       "<null>",
       {kBusca, "Ocorreu um erro de segurança"},
       "<null>",
       true},
  };
  // One portal and one self-signed server serve every case; only the tables and the portal's
  // answers are reset.
  Portal portal(kit.pki(), [this](Portal& p) { montaPortal(p); });
  LoopbackServer proprio(kit.pki().selfSignedCert, kit.pki().selfSignedKey);
  proprio.start();
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    inst.executar("delete from VRH_ESOCIAL_TARQUIVO_XML");
    inst.executar("delete from VRH_ESOCIAL_TARQUIVO");
    linhas = linha("07/2024", false);
    guia = "%PDF-1.4 guia";
    FakeSigner signer;
    if (caso.prepara) caso.prepara(*this, signer);
    arquivo(1, caso.empresa, caso.status, caso.tipo, caso.xml);
    TThreadDownloadGuiasDCTFWeb t(
        *inst.ambiente, dependencias((caso.naoConfiavel ? proprio : portal.servidor).url(), signer.porta));
    const size_t antes = inst.mensagensServico().size();
    t.Passo();
    EXPECT_EQ(resultado(1), caso.resultado);
    EXPECT_EQ(guiaGuardada(1), caso.guia);
    EXPECT_EQ(mensagens(antes), caso.log);

    // Clearing the outcome shows whether the second pass handles the file at once. The login count
    // staying the same shows no conversation ran, and only "no certificate" is written again.
    inst.executar("update VRH_ESOCIAL_TARQUIVO set BDERRODCTFWEB = null");
    const int loginsAntes = logins;
    const size_t depois = inst.mensagensServico().size();
    t.Passo();
    EXPECT_EQ(resultado(1), caso.segunda);
    EXPECT_EQ(logins, loginsAntes);
    EXPECT_TRUE(mensagens(depois).empty());
  }
}

TEST_F(GuiasThread, AFailedOutcomeWriteIsLoggedAndTheOtherFilesAreHandled) {
  arquivo(1, 10);
  arquivo(2, 20, 2, 20, false);
  arquivo(3, 20, 2, 20, false);
  // The trigger refuses every update of file 2, so writing its outcome fails inside the pass.
  inst.db.isql(
      "CREATE EXCEPTION E_TESTE_DCTF 'gravacao recusada';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TESTE_DCTF FOR VRH_ESOCIAL_TARQUIVO BEFORE UPDATE AS BEGIN\n"
      "  IF (NEW.BDCODIGO = 2) THEN EXCEPTION E_TESTE_DCTF;\n"
      "END^\n"
      "SET TERM ; ^\n");
  Portal portal(kit.pki(), [this](Portal& p) { montaPortal(p); });
  TThreadDownloadGuiasDCTFWeb t(*inst.ambiente, dependencias(portal.servidor.url()));
  for (size_t passo = 1; passo <= 2; ++passo) {
    SCOPED_TRACE(passo);
    // The refused write is logged, not thrown, and file 3 still gets its outcome in the same pass.
    EXPECT_NO_THROW(t.Passo());
    EXPECT_EQ(resultado(2), "<null>");
    EXPECT_EQ(resultado(3), "Certificado não configurado");
    EXPECT_EQ(quantas("falha ao gravar o resultado do arquivo 2: "), passo);
    EXPECT_EQ(quantas("gravacao recusada"), passo);
    // Clearing file 3 lets each pass write it again, which shows the pass went on.
    inst.executar("update VRH_ESOCIAL_TARQUIVO set BDERRODCTFWEB = null where BDCODIGO = 3");
  }
  EXPECT_EQ(resultado(1), "Download da guia realizado");
  EXPECT_EQ(guiaGuardada(1), "%PDF-1.4 guia");
}

// The thread itself on the test's clock; without the XML table every pass
// fails its read, which shows when the passes run.
TEST_F(GuiasThread, PassesRunAMinuteApartTenSecondsWithTheFastFileAndAStopEndsAtTheNextCheck) {
  inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
  arquivo(1, 10);
  arquivo(3, 20, 2, 20, false);
  // Without the XML table each pass logs kFalha once, so the log count marks when passes ran.
  inst.db.isql("DROP TABLE VRH_ESOCIAL_TARQUIVO_XML;\n");
  const fs::path rapida = inst.base.path() / "rapida.zyn";
  DependenciasGuiasDCTFWeb d = dependencias("https://127.0.0.1:1");
  d.rapidaZyn = rapida;
  auto t = zyn::jobs::TThreadAcessoBancoBase::Create<TThreadDownloadGuiasDCTFWeb>(*inst.ambiente, d);
  const std::string kFalha = "falha ao ler os arquivos pendentes";
  std::vector<int64_t> passagens;  // seconds on the test's clock
  size_t sonosAoParar = 0;
  // Runs on every sleep the thread asks for: each new kFalha line gets the current clock, and then
  // the clock moves on by the sleep.
  inst.sleeper.avanca = [&](std::chrono::milliseconds espera) {
    // What the thread did before this sleep happened at the present time.
    const auto agora =
        std::chrono::duration_cast<std::chrono::seconds>(relogio.steadyNow().time_since_epoch());
    while (passagens.size() < quantas(kFalha)) passagens.push_back(agora.count());
    // After two passes the fast-mode file appears, and passes then run ten seconds apart.
    if (passagens.size() == 2 && !fs::exists(rapida)) std::ofstream(rapida) << "";
    // The stop comes at the fifth pass, and the sleeps asked for up to then are counted.
    if (passagens.size() == 5 && sonosAoParar == 0) {
      t->terminate();
      std::lock_guard l(inst.sleeper.m_);
      sonosAoParar = inst.sleeper.pedidos.size();
    }
    relogio.avanca(espera);
  };
  t->start();
  ASSERT_TRUE(zyn::jobs::test::espera([&] { return t->finished(); }));
  ASSERT_EQ(passagens.size(), 5u);
  const int64_t inicio = passagens[0];
  for (int64_t& p : passagens) p -= inicio;
  // One minute apart at 0, 60 and 120, then 10 seconds apart at 130 and 140 once the fast-mode
  // file exists.
  EXPECT_EQ(passagens, (std::vector<int64_t>{0, 60, 120, 130, 140}));
  EXPECT_EQ(quantas(kFalha), 5u);
  EXPECT_EQ(inst.sleeper.pedidos.size(), sonosAoParar);  // no sleep after the stop
  // Every sleep is one second long, so a stop is seen within a second.
  EXPECT_EQ(inst.sleeper.quantos(std::chrono::milliseconds(1000)), sonosAoParar);
  EXPECT_EQ(resultado(1), "<null>");  // nothing marked
  EXPECT_EQ(resultado(3), "<null>");
}

// A file failing every time: when its conversations run. Passes at each
// expected try and the minute before it show the whole schedule: a try due
// earlier than expected would run at that minute before, a later one not at
// its own minute.
TEST_F(GuiasThread, AFailingFileWaitsLongerEachTimeUpToTheCeiling) {
  struct Caso {
    const char* nome;
    int teto;  // minutes
    std::vector<int> tentativas;
  };
  // Adds the minute before each try; for tries {0, 5, 15} the passes run at minutes {0, 4, 5, 14,
  // 15}.
  const auto vesperas = [](const std::vector<int>& tentativas) {
    std::vector<int> passagens;
    for (const int m : tentativas) {
      if (m > 0) passagens.push_back(m - 1);
      passagens.push_back(m);
    }
    return passagens;
  };
  const Caso casos[] = {
      {"a ceiling of 20 min", 20, {0, 5, 15, 35, 55, 75}},
      {"the default ceiling of 6 h", 360, {0, 5, 15, 35, 75, 155, 315, 635, 995}},
  };
  linhas = linha("06/2024", false);  // "Guia não encontrada!" every time
  arquivo(1, 10);
  arquivo(3, 20, 2, 20, false);
  Portal portal(kit.pki(), [this](Portal& p) { montaPortal(p); });
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    DependenciasGuiasDCTFWeb d = dependencias(portal.servidor.url());
    d.esperaMax = std::chrono::minutes(caso.teto);
    TThreadDownloadGuiasDCTFWeb t(*inst.ambiente, d);
    std::vector<int> tentativas;
    int minuto = 0;
    for (const int proximo : vesperas(caso.tentativas)) {
      relogio.avanca(std::chrono::minutes(proximo - minuto));
      minuto = proximo;
      inst.executar("update VRH_ESOCIAL_TARQUIVO set BDERRODCTFWEB = null where BDCODIGO = 3");
      const int antes = logins;
      t.Passo();
      // A try is a pass that logged in to the portal.
      if (logins != antes) tentativas.push_back(minuto);
      // File 3 is reset before every pass and gets its outcome each time, showing that every pass
      // ran.
      EXPECT_EQ(resultado(3), "Certificado não configurado");
    }
    EXPECT_EQ(tentativas, caso.tentativas);
    EXPECT_EQ(resultado(1), "Guia não encontrada!");
  }
}

TEST_F(GuiasThread, ThePackStartsTheThreadOnlyWhenTurnedOnAndConfigured) {
  auto ini = [&](const std::string& dctf) {
    inst.base.write("ServidorZYN.ini", "[SERVER]\r\nDATABASE=" + inst.db.file().string() + "\r\n" + dctf);
  };
  auto recusas = [&] {
    const auto m = inst.mensagensServico();
    return std::count_if(m.begin(), m.end(), [](const std::string& t) {
      return t.find("DCTFWeb não iniciada") != std::string::npos;
    });
  };
  auto iniciadas = [&] {
    const auto m = inst.mensagensServico();
    return std::count_if(m.begin(), m.end(), [](const std::string& t) {
      return t.find("ThreadDownloadGuiasDCTFWeb ID: ") != std::string::npos;
    });
  };
  auto pacote = [&] {
    auto u =
        std::make_unique<zyn::jobs::TUtilitarioServidorZYN>(zyn::jobs::TUtilitarioServidorZYN::Dependencias{
            inst.base.path(), inst.base.path() / "modulos",
            [this](std::string_view m) { inst.ambiente->logServico(m, false); }});
    u->slots().ThreadDownloadGuiasDCTFWeb = fabricaThreadDownloadGuiasDCTFWeb(
        *inst.ambiente, {[this]() -> platform::ArmazemCertificados& { return armazem(); }, "", {}});
    return u;
  };
  const std::string completa =
      "[DCTFWEB]\r\nATIVO=1\r\nHOST_ECAC=https://a.invalid\r\nHOST_DCTFWEB=https://b.invalid\r\n"
      "WEBSOCKET_ASSINADOR=wss://c.invalid/server/socket\r\n";

  // Without a [DCTFWEB] section the thread does not start.
  pacote()->iniciaMatilha();  // ATIVO 0 by default
  EXPECT_EQ(iniciadas(), 0);
  // Turned on but without HOST_ECAC and WEBSOCKET_ASSINADOR: one refusal is logged and no thread
  // starts.
  ini("[DCTFWEB]\r\nATIVO=1\r\nHOST_DCTFWEB=https://b.invalid\r\n");
  pacote()->iniciaMatilha();
  EXPECT_EQ(recusas(), 1);
  EXPECT_EQ(iniciadas(), 0);
  ini(completa);
  // A thread.disable file in the base folder keeps the thread from starting even with a complete
  // configuration.
  inst.base.write("thread.disable", "");
  pacote()->iniciaMatilha();
  EXPECT_EQ(iniciadas(), 0);
  std::filesystem::remove(inst.base.path() / "thread.disable");
  auto u = pacote();
  u->iniciaMatilha();
  // Starting the same pack twice starts one thread.
  u->iniciaMatilha();
  EXPECT_EQ(iniciadas(), 1);
}

}  // namespace
}  // namespace zyn::gov_portals::test
