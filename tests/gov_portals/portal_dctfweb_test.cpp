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
#include <fstream>
#include <thread>

#include "certificados_fixture.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/sql_connection.h"
#include "gov_portals/html_document.h"
#include "gov_portals/http_com_certificado.h"
#include "gov_portals/http_dctfweb.h"
#include "platform/process.h"
#include "support/free_port.h"
#include "support/loopback_server.h"
#include "support/test_stub.h"

namespace zyn::gov_portals::test {
namespace {

using zyn::test::LoopbackServer;

std::atomic<int>* gHandshakes = nullptr;
std::atomic<bool>* gAbrupto = nullptr;

void contaHandshake(const SSL*, int onde, int) {
  if ((onde & SSL_CB_HANDSHAKE_START) && gHandshakes) ++*gHandshakes;
}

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
  Portal(const zyn::test::TestPki& pki, bool exigeCliente = true) : servidor(pki.serverCert, pki.serverKey) {
    SSL_CTX* ctx = static_cast<httplib::SSLServer&>(servidor.server()).ssl_context();
    if (exigeCliente) {
      SSL_CTX_load_verify_locations(ctx, pki.caFile.c_str(), nullptr);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    SSL_CTX_set_info_callback(ctx, contaHandshake);
    SSL_CTX_set_client_hello_cb(ctx, clientHello, nullptr);
    gHandshakes = &handshakes;
    gAbrupto = &abrupto;
    servidor.server().Get("/serial", [](const httplib::Request& req, httplib::Response& res) {
      X509* x = req.ssl ? SSL_get1_peer_certificate(req.ssl) : nullptr;
      long serial = x ? ASN1_INTEGER_get(X509_get_serialNumber(x)) : 0;
      if (x) X509_free(x);
      res.set_content(std::to_string(serial), "text/plain");
    });
    servidor.start();
  }
  ~Portal() {
    gHandshakes = nullptr;
    gAbrupto = nullptr;
  }

  LoopbackServer servidor;
  std::atomic<int> handshakes{0};
  std::atomic<bool> abrupto{false};
};

class ClienteCertificado : public StoreFixture {
 protected:
  void SetUp() override {
    const CertificadoGerado c = gerar(empresa());
    const fs::path arquivo = dir / "empresa.pfx";
    KitCertificados::pfx(c, "senha", arquivo);
    armazem().instalar(armazem().carregarPfx(arquivo, "senha"));
  }

  AmbienteHTTPCertificado ambiente(ConfiguracaoPortais portais = {}) {
    HttpClientOptions opcoes;
    opcoes.caFile = kit.pki().caFile;
    opcoes.connectTimeout = std::chrono::milliseconds(5000);
    return AmbienteHTTPCertificado{armazem(), opcoes, std::move(portais), dir.path()};
  }
};

TEST_F(ClienteCertificado, SelectorPresentsTheEntryAndItsAbsenceFailsTheSend) {
  Portal portal(kit.pki());
  {
    THTTPComCertificadoBase c(ambiente());
    c.CertificadoCliente = "LOCAL_MACHINE\\MY\\empresa teste";
    c.AbrirRequisicao(portal.servidor.url() + "/serial", TTipoRequisicao::tprGet);
    c.EnviarRequisicao();
    EXPECT_EQ(c.getResponseText(), std::to_string(0x8001));
  }
  THTTPComCertificadoBase sem(ambiente());
  sem.AbrirRequisicao(portal.servidor.url() + "/serial", TTipoRequisicao::tprGet);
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
    int erro;  // 0: answered
    int handshakes;
  };
  const Caso casos[] = {
      {"outside: 168 fails at once, 0 answers", "/fora", TSecureProtocolZYN::tspNaoInformada, false, 0, 1},
      {"listed prefix: 0 once, no retry", "/LISTADO/x", TSecureProtocolZYN::tspNaoInformada, true, 12030, 1},
      {"TLS 1.2 chosen: no retry", "/fora", TSecureProtocolZYN::tspTLS1_2, true, 12030, 1},
      {"vendor: default, then 168 at once", "/FORNECEDOR/x", TSecureProtocolZYN::tspNaoInformada, true, 12157, 1},
      {"older versions only", "/fora", TSecureProtocolZYN::tspALL, false, 12157, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Portal portal(kit.pki());
    ConfiguracaoPortais portais;
    portais.prefixosCanalSeguro = {upperAscii(portal.servidor.url()) + "/LISTADO"};
    portais.dominioFornecedor = "/FORNECEDOR";
    THTTPComCertificadoBase c(ambiente(portais));
    c.CertificadoCliente = "LOCAL_MACHINE\\MY\\EMPRESA TESTE";
    c.SecureProtocol = caso.protocolo;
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
  }
}

TEST_F(ClienteCertificado, KeptHeadersLogsAndReplayAfter429) {
  Portal portal(kit.pki());
  portal.servidor.script("/limite", {429, "devagar", "text/plain; charset=utf-8"});
  portal.servidor.script("/guia.pdf", {200, "%PDF-1.4", "application/pdf"});
  THTTPComCertificadoBase c(ambiente());
  c.CertificadoCliente = "LOCAL_MACHINE\\MY\\EMPRESA TESTE";
  c.OnAntesEnviarRequisicao = [](std::string& d) { d = "a=1"; };
  c.AbrirRequisicao(portal.servidor.url() + "/limite", TTipoRequisicao::tprPOST);
  c.SetaRequestHeader("X-Um", "1");
  c.SetaRequestHeader("X-Um", "ignorado");
  c.SetaRequestHeader("X-Dois", "2");
  c.EnviarRequisicao();
  EXPECT_EQ(c.getStatusCode(), 429);
  EXPECT_EQ(c.getLog(TTypeLog::tpRequest),
            "\r\n======================= [ REQUEST ] =======================\r\nMETHOD: POST\r\nURL: " +
                portal.servidor.url() +
                "/limite\r\nHTTP VER: HTTP/1.1\r\n\r\n---------------------- [ HEADERS ] "
                "------------------------\r\nX-Um: 1\rX-Dois: 2\r\r\n----------------------- [ BODY ] "
                "--------------------------\r\na=1\r\n");
  c.ResetaURLRequisicao(portal.servidor.url() + "/guia.pdf");
  c.EnviarRequisicao();
  const auto pedidos = portal.servidor.recorded();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[1].header("X-Um"), "1");
  EXPECT_EQ(pedidos[1].header("X-Dois"), "2");
  EXPECT_EQ(pedidos[1].body, "a=1");
  const std::string resposta = c.getLog(TTypeLog::tpResponse);
  EXPECT_NE(resposta.find("STATUS: 200 OK\r\n"), std::string::npos);
  EXPECT_NE(resposta.find("Content-Type: application/pdf\r\n"), std::string::npos);
  EXPECT_TRUE(resposta.ends_with("[ARQUIVO BINÁRIO]\r\n"));
}

TEST_F(ClienteCertificado, InstalledPfxIsSelectedAndRemovedOnlyWhenNew) {
  const CertificadoGerado c = gerar(empresa("outra", 0x9001));
  const fs::path arquivo = dir / "outra.pfx";
  KitCertificados::pfx(c, "s3nha", arquivo);
  std::ifstream in(arquivo, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  TObjCertificado obj;
  obj.setPFXBase64(base64Encode(bytes));
  obj.SetSenha("s3nha");
  obj.SetSubjectName("EMPRESA TESTE");
  obj.SetDocumento("12.345.678/0001-99");
  const size_t antes = armazem().enumerar(platform::LocalStore::LocalMachine).size();
  THTTPComCertificadoBase cliente(ambiente());
  cliente.CertificadoPFX = &obj;
  EXPECT_TRUE(cliente.InstalaCertificadoPFX());
  EXPECT_EQ(cliente.CertificadoCliente, "LOCAL_MACHINE\\MY\\EMPRESA TESTE:12345678000199");
  EXPECT_FALSE(cliente.InstalaCertificadoPFX());
  EXPECT_EQ(armazem().enumerar(platform::LocalStore::LocalMachine).size(), antes + 1);
  EXPECT_EQ(cliente.ListaCertificadosInstalados().size(), antes);
  EXPECT_TRUE(cliente.DesinstalaCertificadoPFX());
  EXPECT_EQ(armazem().enumerar(platform::LocalStore::LocalMachine).size(), antes);
}

TEST(HtmlDocument, SearchesIgnoreCaseAndSkipTextCommentsAndIgnoredTags) {
  THtmlDocument d(
      "<html><body><DIV id='Grade' class='a b'><!-- c -->texto<SPAN>1</SPAN><p>2</p><B>3</B></DIV>"
      "<div class='a'>x</div></body></html>");
  _xmlNode* grade = d.getElement_ById("grade");
  ASSERT_NE(grade, nullptr);
  EXPECT_EQ(d.getElements_ByTagName("div").getCount(), 2u);
  EXPECT_EQ(d.getElements_ByTagClass("A").getCount(), 1u);  // the whole attribute
  EXPECT_EQ(d.getElements_ByTagClass("a b").getCount(), 1u);
  const THtmlDOMNodeCollection filhos = getNodeChilds(grade, {"b"});
  ASSERT_EQ(filhos.getCount(), 2u);
  EXPECT_EQ(THtmlDocument::nome(filhos.get(0)), "span");
  EXPECT_EQ(THtmlDocument::nome(filhos.get(1)), "p");
  EXPECT_EQ(filhos.get(5), nullptr);
}

TEST_F(ClienteCertificado, DocumentIsBuiltOncePerAnswer) {
  Portal portal(kit.pki());
  portal.servidor.script("/a", {200, "<p id='x'>um</p>", "text/html"});
  portal.servidor.script("/b", {200, "<p id='x'>dois</p>", "text/html"});
  THTTPComCertificadoBase c(ambiente());
  c.CertificadoCliente = "LOCAL_MACHINE\\MY\\EMPRESA TESTE";
  c.AbrirRequisicao(portal.servidor.url() + "/a", TTipoRequisicao::tprGet);
  c.EnviarRequisicao();
  THtmlDocument* primeiro = c.getDocument();
  EXPECT_EQ(c.getDocument(), primeiro);
  EXPECT_EQ(THtmlDocument::texto(primeiro->getElement_ById("x")), "um");
  c.AbrirRequisicao(portal.servidor.url() + "/b", TTipoRequisicao::tprGet);
  c.EnviarRequisicao();
  EXPECT_EQ(THtmlDocument::texto(c.getDocument()->getElement_ById("x")), "dois");
}

TEST(TextoRecebido, UsesUtf8WhenValidElseWindows1252) {
  EXPECT_EQ(textoRecebido("ação"), "ação");
  EXPECT_EQ(textoRecebido("a\xE7\xE3o"), "ação");
  EXPECT_EQ(enc("a+/= ç~"), "a%2B%2F%3D%20%C3%A7~");
}

}  // namespace
}  // namespace zyn::gov_portals::test
