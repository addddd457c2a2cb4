/*
 * These tests drive TEmail_Servidor against a real SMTP peer process on loopback, then check what
 * the peer recorded. The peer writes connection, login and message counters to files, plus a JSON
 * summary of each envelope and parsed message. Each test builds its own peer, an AmbienteEmail
 * from the fixture's installation, and a fresh component. It fills in the account and message,
 * calls Enviar or Conectar, and then compares the peer's counters and summaries. The helpers
 * flatten those JSON summaries into strings for the matchers. The last test reads
 * AmbienteEmail::Opcoes from ServidorZYN.ini and checks its defaults.
 */
#include "jobs/email/email_servidor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/query_log.h"
#include "common/files/file_stream.h"
#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "common/text/text.h"
#include "jobs/email/smtp_fixture.h"
#include "support/json_args.h"

namespace zyn::jobs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Modo = SmtpPeer::Modo;

// The password test searches every written file and log line for this exact text, so any match
// there means it was written out.
constexpr std::string_view kSenha = "S3nh@-n4o-vaza";
constexpr std::string_view kUsuario = "conta@x.test";

// Builds the "name:password" form that the peer takes for each accepted user.
std::string usuarioPeer() { return std::string(kUsuario) + ":" + std::string(kSenha); }

// Gives a lowercase hex digest to compare with the peer's "sha256" member. For SHA-256, EVP_Digest
// sets tamanho to 32, and each byte becomes two characters (0xA3 gives "a3"), so the result is 64
// characters long.
std::string sha256Hex(std::string_view dados) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  EVP_Digest(dados.data(), dados.size(), digest, &tamanho, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string texto;
  for (unsigned i = 0; i < tamanho; ++i) {
    texto += kHex[digest[i] >> 4];
    texto += kHex[digest[i] & 0x0F];
  }
  return texto;
}

// Removes every CR, so a decoded part written with CRLF line endings can be compared with lines
// joined by "\n".
std::string semCR(std::string texto) {
  std::erase(texto, '\r');
  return texto;
}

// A member's text as the assertions show it; null as "<null>".
std::string texto(const JsonValue& v, std::string_view nome) {
  const JsonValue& m = jsonRequired(v, nome, zyn::test::semMembro);
  return m.isNull() ? "<null>" : m.text();
}

std::vector<std::string> textos(const JsonValue& lista) {
  std::vector<std::string> r;
  for (const auto& e : lista.elements()) r.push_back(e.text());
  return r;
}

// Every value of the header in the summary of a message.
std::vector<std::string> cabecalhos(const JsonValue& mensagem, std::string_view nome) {
  std::vector<std::string> r;
  // Each header in the summary is a two-element [name, value] array, and names are matched without
  // regard to case. A repeated header yields several values, which lets the tests assert that a
  // header appears exactly once.
  for (const auto& par : jsonRequired(mensagem, "headers", zyn::test::semMembro).elements())
    if (equalsIgnoreCase(par.elements()[0].text(), nome)) r.push_back(par.elements()[1].text());
  return r;
}

const std::vector<JsonValue>& partes(const JsonValue& mensagem) {
  return jsonRequired(mensagem, "parts", zyn::test::semMembro).elements();
}

class EmailServidorTest : public ::testing::Test {
 protected:
  // pkiDir is declared before pki, so it is built first and the certificates can be written into
  // it; processos relies on the same order.
  EmailServidorTest() : pki(zyn::test::makeTestPki(pkiDir)) {}

  // Puts the account in the component itself, so no table row is needed. AUTHTYPE 1 is the login
  // type the peer accepts. In the first test, useTLS 0 maps to a plain peer, 1 to implicit TLS and
  // 2 or 3 to STARTTLS.
  void contaNoComponente(TEmail_Servidor& e, const SmtpPeer& peer, int32_t useTLS,
                         std::string_view senha = kSenha) {
    e.Host = "127.0.0.1";
    e.Port = peer.port();
    e.Username = std::string(kUsuario);
    e.Password = std::string(senha);
    e.AUTHTYPE = 1;
    e.USETLS = useTLS;
  }

  // The HTML notice of the delivery table.
  void mensagemCompleta(TEmail_Servidor& e) {
    e.Remetente = "cobranca@escritorio.test";
    e.Remetente_Nome = "Escritório Contábil";
    e.Destinatario = " a@x.test , b@x.test,";
    e.Destinatario_Nome = "João Ninguém";
    // The CC entry appears in the Cc header, while the BCC entry reaches only the envelope and
    // never a header.
    e.addCC("c@x.test", "Copiado");
    e.addBCC("d@x.test", "Oculto");
    e.Assunto = "Notificação de cobrança";
    e.Tipo = TContentType::ct_HTML;
    // The body has non-ASCII text, a 2000-character line longer than a quoted-printable line may
    // be, and a line starting with a dot. The decoded text must still match line for line.
    e.Corpo = corpoHtml;
    // The file name contains a space and a non-ASCII character, and the peer must report it back
    // unchanged.
    e.Anexo = {anexo.string()};
  }

  // A peer signed by the test CA by default. With autoAssinado it gets a self-signed certificate
  // that pki.caFile does not vouch for.
  std::unique_ptr<SmtpPeer> peer(Modo modo, bool autoAssinado = false,
                                 std::vector<std::string> usuarios = {usuarioPeer()}) {
    return std::make_unique<SmtpPeer>(processos, modo, usuarios,
                                      autoAssinado ? pki.selfSignedCert : pki.serverCert,
                                      autoAssinado ? pki.selfSignedKey : pki.serverKey);
  }

  InstalacaoEmail inst;
  zyn::test::TempDir pkiDir;
  zyn::test::TestPki pki;
  platform::ProcessRegistry processos{pkiDir.path()};
  const std::vector<std::string> corpoHtml{"<p>Olá, ação necessária</p>", std::string(2000, 'x'), ".x",
                                           "<p>fim</p>"};
  // Builds 5000 bytes from (i*7919)%256. Because the multiplier is odd, every run of 256 values
  // covers all bytes, including NUL, CR and LF, so the base64 round trip is checked against the
  // digest. For example, i=1 gives 7919-7680=239.
  const std::string bytesAnexo = [] {
    std::string b;
    for (int i = 0; i < 5000; ++i) b += static_cast<char>((i * 7919) % 256);
    return b;
  }();
  // Relies on inst being declared first among the members, so the installation folder exists when
  // this file is written.
  const fs::path anexo = inst.base().write("boleto março.pdf", bytesAnexo);
};

TEST_F(EmailServidorTest, DeliversTheHtmlNoticeInEveryTlsModeLoggedIn) {
  struct Caso {
    int32_t useTLS;
    Modo modo;
    bool tls;
  };
  // UseTLS 3 behaves like 2 here; both take the STARTTLS peer and end up encrypted.
  for (const Caso caso : {Caso{0, Modo::plain, false}, Caso{1, Modo::tls, true},
                          Caso{2, Modo::starttls, true}, Caso{3, Modo::starttls, true}}) {
    SCOPED_TRACE("UseTLS " + std::to_string(caso.useTLS));
    auto p = peer(caso.modo);
    auto ambiente = inst.ambiente(pki.caFile);
    TEmail_Servidor e(*ambiente);
    contaNoComponente(e, *p, caso.useTLS);
    mensagemCompleta(e);
    EXPECT_TRUE(e.Enviar(true));

    ASSERT_EQ(p->mensagens(), 1) << p->log();
    const JsonValue r = p->resumo();
    EXPECT_EQ(texto(r, "mail_from"), "cobranca@escritorio.test");
    // The envelope lists every To, CC and BCC address in that order, even though no Bcc header is
    // written (see the checks below).
    EXPECT_THAT(textos(jsonRequired(r, "rcpt", zyn::test::semMembro)),
                ElementsAre("a@x.test", "b@x.test", "c@x.test", "d@x.test"));
    EXPECT_EQ(jsonRequired(r, "tls", zyn::test::semMembro).asBool(), caso.tls);
    EXPECT_EQ(texto(r, "user"), kUsuario);

    const JsonValue& m = jsonRequired(r, "message", zyn::test::semMembro);
    EXPECT_THAT(textos(jsonRequired(m, "defects", zyn::test::semMembro)), ::testing::IsEmpty());
    EXPECT_THAT(cabecalhos(m, "Subject"), ElementsAre("Notificação de cobrança"));
    EXPECT_THAT(cabecalhos(m, "From"), ElementsAre("Escritório Contábil <cobranca@escritorio.test>"));
    EXPECT_THAT(cabecalhos(m, "To"), ElementsAre("a@x.test, João Ninguém <b@x.test>"));
    EXPECT_THAT(cabecalhos(m, "Cc"), ElementsAre("Copiado <c@x.test>"));
    EXPECT_THAT(cabecalhos(m, "Bcc"), ::testing::IsEmpty());
    EXPECT_EQ(cabecalhos(m, "Date").size(), 1u);
    EXPECT_EQ(cabecalhos(m, "Message-ID").size(), 1u);

    const auto& ps = partes(m);
    // The peer lists the multipart/mixed container as the first part, then the HTML body, then the
    // attachment.
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(texto(ps[0], "content_type"), "multipart/mixed");
    EXPECT_EQ(texto(ps[1], "content_type"), "text/html");
    EXPECT_EQ(texto(ps[1], "charset"), "utf-8");
    EXPECT_EQ(texto(ps[1], "transfer_encoding"), "quoted-printable");
    // Each line of Corpo, including the last, ends with a line break.
    EXPECT_EQ(semCR(texto(ps[1], "text")),
              corpoHtml[0] + "\n" + corpoHtml[1] + "\n" + corpoHtml[2] + "\n" + corpoHtml[3] + "\n");
    EXPECT_EQ(texto(ps[2], "filename"), "boleto março.pdf");
    EXPECT_EQ(texto(ps[2], "transfer_encoding"), "base64");
    EXPECT_EQ(texto(ps[2], "sha256"), sha256Hex(bytesAnexo));
  }
}

TEST_F(EmailServidorTest, PlainAsciiMessageIsOneSevenBitPartAndKeepsLeadingDots) {
  auto p = peer(Modo::plain);
  // An empty CA path is enough here because the plain peer never negotiates TLS.
  auto ambiente = inst.ambiente({});
  TEmail_Servidor e(*ambiente);
  contaNoComponente(e, *p, 0);
  e.Remetente = "a@x.test";
  e.Destinatario = "b@x.test";
  e.Assunto = "Aviso";
  // A line holding only "." would end DATA unless it is dot-stuffed, and ".x" would lose its dot
  // on the way. The expected text shows that both survive.
  e.Corpo = {"Prezado cliente,", ".x", ".", "fim"};
  EXPECT_TRUE(e.Enviar(true));

  ASSERT_EQ(p->mensagens(), 1) << p->log();
  const JsonValue r = p->resumo();
  const auto& ps = partes(jsonRequired(r, "message", zyn::test::semMembro));
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(texto(ps[0], "content_type"), "text/plain");
  EXPECT_EQ(texto(ps[0], "transfer_encoding"), "7bit");
  EXPECT_EQ(semCR(texto(ps[0], "text")), "Prezado cliente,\n.x\n.\nfim\n");
}

TEST_F(EmailServidorTest, UntrustedCertificateFailsWithTheTlsErrorAndDeliversNothing) {
  for (const auto& [useTLS, modo] : {std::pair{1, Modo::tls}, std::pair{2, Modo::starttls}}) {
    SCOPED_TRACE("UseTLS " + std::to_string(useTLS));
    // The handshake fails on the certificate before any AUTH, so logins stays 0 and the password
    // is never sent.
    auto p = peer(modo, /*autoAssinado=*/true);
    auto ambiente = inst.ambiente(pki.caFile);
    TEmail_Servidor e(*ambiente);
    contaNoComponente(e, *p, useTLS);
    mensagemCompleta(e);
    EXPECT_THROW(e.Enviar(true), EIdOSSLConnectError);
    EXPECT_EQ(p->logins(), 0);
    EXPECT_EQ(p->mensagens(), 0);
  }
}

TEST_F(EmailServidorTest, TlsAccountNeverLogsInToAServerWithoutStartTls) {
  // The plain peer does not offer STARTTLS. Accounts 2 and 3 must fail instead of logging in
  // without encryption, both on Enviar and on Conectar, which is why there are two connections and
  // no logins.
  for (int32_t useTLS : {2, 3}) {
    SCOPED_TRACE("UseTLS " + std::to_string(useTLS));
    auto p = peer(Modo::plain);
    auto ambiente = inst.ambiente(pki.caFile);
    TEmail_Servidor e(*ambiente);
    contaNoComponente(e, *p, useTLS);
    mensagemCompleta(e);
    EXPECT_THROW(e.Enviar(true), EIdOSSLConnectError);
    EXPECT_THROW(e.Conectar(), EIdOSSLConnectError);
    EXPECT_EQ(p->conexoes(), 2);
    EXPECT_EQ(p->logins(), 0);
    EXPECT_EQ(p->mensagens(), 0);
  }
}

TEST_F(EmailServidorTest, WrongPasswordRaisesOnSendAndOnConnect) {
  auto p = peer(Modo::starttls);
  auto ambiente = inst.ambiente(pki.caFile);
  TEmail_Servidor e(*ambiente);
  contaNoComponente(e, *p, 2, "senha-errada");
  mensagemCompleta(e);
  // A rejected AUTH surfaces as EIdSMTPReplyError. The peer counts the failed attempts, so logins
  // reaches 2 with no message accepted.
  EXPECT_THROW(e.Enviar(true), EIdSMTPReplyError);
  EXPECT_THROW(e.Conectar(), EIdSMTPReplyError);
  EXPECT_FALSE(e.Conectado());
  EXPECT_EQ(p->logins(), 2);
  EXPECT_EQ(p->mensagens(), 0);
}

// Which refusals concern the message alone (a batch goes on with the next
// one) and which every message would meet (the batch ends); every failure
// that had a reply names its code. A reply to the end of the body reaches
// libcurl the same way as a refusing greeting: only the first refuses the
// message.
TEST_F(EmailServidorTest, RefusalsOfTheMessageAreToldFromFailuresOfTheSessionAndNameTheirCode) {
  auto p = std::make_unique<SmtpPeer>(processos, Modo::plain, std::vector<std::string>{usuarioPeer()},
                                      fs::path(), fs::path(), std::vector<std::string>{"rcpt@x.test"},
                                      std::vector<std::string>{"conteudo@x.test", "limite@x.test=552",
                                                               "fechado@x.test=421", "login@x.test=530"});
  // This peer greets with 554 and accepts no users, so no case gets past the greeting.
  auto recusando = std::make_unique<SmtpPeer>(processos, Modo::recusando, std::vector<std::string>{});
  struct Caso {
    const char* nome;
    const SmtpPeer* peer;
    const char* destinatario;
    std::string_view senha;
    bool soDaMensagem;
    const char* codigo;
  };
  const Caso casos[] = {
      {"a recipient refused at RCPT", p.get(), "rcpt@x.test", kSenha, true, "550"},
      {"refused after its body", p.get(), "conteudo@x.test", kSenha, true, "554"},
      {"too large after its body", p.get(), "limite@x.test", kSenha, true, "552"},
      {"the service closing after its body", p.get(), "fechado@x.test", kSenha, false, "421"},
      {"a log-in asked for after its body", p.get(), "login@x.test", kSenha, false, "530"},
      {"a wrong password", p.get(), "a@x.test", "senha-errada", false, "535"},
      {"a refusing greeting", recusando.get(), "a@x.test", kSenha, false, "554"},
  };
  // One environment is shared by every case, while each case gets a fresh component.
  auto ambiente = inst.ambiente(pki.caFile);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TEmail_Servidor e(*ambiente);
    contaNoComponente(e, *c.peer, 0, c.senha);
    e.Remetente = "cobranca@escritorio.test";
    e.Destinatario = c.destinatario;
    e.Assunto = "Aviso";
    e.Corpo = {"Texto do aviso."};
    try {
      e.Enviar(true);
      ADD_FAILURE() << "sent";
    } catch (const EIdSMTPReplyError& erro) {
      // Code 554 appears both as a message-only case (after the body) and as a session failure
      // (greeting), so falhaSoDaMensagem cannot decide from the code alone.
      EXPECT_EQ(falhaSoDaMensagem(erro), c.soDaMensagem) << erro.what();
      EXPECT_THAT(erro.what(), HasSubstr(c.codigo));
    } catch (const std::exception& erro) {
      ADD_FAILURE() << exceptionClassName(erro) << ": " << erro.what();
    }
  }
  // Every case was refused, so not one message was stored.
  EXPECT_EQ(p->mensagens(), 0);
  // The refusing peer saw only its own case's single connection.
  EXPECT_EQ(recusando->conexoes(), 1);
}

TEST_F(EmailServidorTest, ConnectAloneLogsInAndASendWithoutAutoConnectUsesAFreshSession) {
  auto p = peer(Modo::starttls);
  auto ambiente = inst.ambiente(pki.caFile);
  TEmail_Servidor e(*ambiente);
  contaNoComponente(e, *p, 3);
  mensagemCompleta(e);

  // Without autoconnect and with no open session, Enviar returns false and does not touch the
  // network.
  EXPECT_FALSE(e.Enviar(false));  // never connected: nothing goes out
  EXPECT_EQ(p->conexoes(), 0);

  EXPECT_TRUE(e.Conectar());
  EXPECT_EQ(p->logins(), 1);
  EXPECT_EQ(p->mensagens(), 0);
  // The send opens its own connection, making conexoes 2 instead of reusing the one Conectar
  // opened, and it logs in as the same user.
  EXPECT_FALSE(e.Enviar(false));
  EXPECT_EQ(p->conexoes(), 2);
  ASSERT_EQ(p->mensagens(), 1);
  EXPECT_EQ(texto(p->resumo(), "user"), kUsuario);
  e.Desconectar();
  EXPECT_FALSE(e.Conectado());
}

// The account table: the system's row over row 1, the sender address, and
// the component's own connection closed afterwards.
TEST_F(EmailServidorTest, AccountComesFromTheSystemsRowOfTSMTP_ZYN) {
  // The peer accepts the users of both rows, so each delivery shows which row supplied the
  // account.
  auto p = peer(Modo::plain, false, {"geral@x.test:senha1", "sistema12@x.test:senha12"});
  // Inserts a TSMTP_ZYN row aimed at the peer, with login type 1 and no TLS.
  const auto linha = [&](int codigo, std::string_view usuario, std::string_view senha,
                         std::string_view remetente) {
    inst.executar(
        "insert into TSMTP_ZYN (bdcodigo, bdservidor, bdusuario, bdsenha, bdporta, bdemailremetente, "
        "bdauthtype, bdusetls, bdsslmethod) values (" +
        std::to_string(codigo) + ", '127.0.0.1', '" + std::string(usuario) + "', '" + std::string(senha) +
        "', " + std::to_string(p->port()) + ", '" + std::string(remetente) + "', 1, 0, 0)");
  };
  linha(1, "geral@x.test", "senha1", "avisos@x.test");
  linha(12, "sistema12@x.test", "senha12", "");
  auto ambiente = inst.ambiente({});
  // envia sets only Sistema and, optionally, Remetente. With no account on the component, the row
  // comes from the table.
  const auto envia = [&](int32_t sistema, std::string remetente = {}) {
    TEmail_Servidor e(*ambiente);
    e.Sistema = sistema;
    e.Remetente = std::move(remetente);
    e.Destinatario = "a@x.test";
    e.Corpo = {"ok"};
    EXPECT_TRUE(e.Enviar(true));
  };
  // MON$ATTACHMENTS counts Firebird connections. An unchanged count after four sends shows the
  // component closes the database connection it opened.
  const std::string attachments = "select count(*) from MON$ATTACHMENTS";
  const int64_t antes = inst.contagem(attachments);

  envia(12);  // row 12 wins; its empty sender address falls back to its user
  envia(1);
  envia(12, "eu@x.test");
  inst.executar("delete from TSMTP_ZYN where bdcodigo = 12");
  envia(12);  // only row 1 left

  ASSERT_EQ(p->mensagens(), 4);
  // Summaries are numbered from 1 in send order. Send 1 takes row 12 with its user as sender, send
  // 2 takes row 1 with its own sender, send 3 overrides the sender, and send 4 falls back to row
  // 1.
  EXPECT_EQ(texto(p->resumo(1), "user"), "sistema12@x.test");
  EXPECT_EQ(texto(p->resumo(1), "mail_from"), "sistema12@x.test");
  EXPECT_EQ(texto(p->resumo(2), "user"), "geral@x.test");
  EXPECT_EQ(texto(p->resumo(2), "mail_from"), "avisos@x.test");
  EXPECT_EQ(texto(p->resumo(3), "mail_from"), "eu@x.test");
  EXPECT_EQ(texto(p->resumo(4), "user"), "geral@x.test");
  EXPECT_EQ(inst.contagem(attachments), antes);
}

TEST_F(EmailServidorTest, ComponentAccountNeedsNoRowAndNoAccountAtAllRaises) {
  auto p = peer(Modo::plain);
  auto ambiente = inst.ambiente({});
  {
    TEmail_Servidor e(*ambiente);
    contaNoComponente(e, *p, 0);
    e.Destinatario = "a@x.test";
    EXPECT_TRUE(e.Enviar(true));
    EXPECT_EQ(texto(p->resumo(), "mail_from"), kUsuario);  // no sender given: the user name
  }
  // With no account on the component and no table row, the send fails with a socket error.
  // conexoes stays at 1, so this attempt never reached the peer.
  TEmail_Servidor e(*ambiente);
  e.Destinatario = "a@x.test";
  EXPECT_THROW(e.Enviar(true), EIdSocketError);
  EXPECT_EQ(p->conexoes(), 1);
}

TEST_F(EmailServidorTest, AddCCIgnoresAnAddressAlreadyPresentInAnotherCase) {
  auto ambiente = inst.ambiente({});
  TEmail_Servidor e(*ambiente);
  // Addresses are compared without regard to case. The first entry and its name are kept, and
  // later duplicates are dropped.
  e.addCC("Fulano@X.test", "Fulano");
  e.addCC("fulano@x.TEST", "Outro");
  e.addBCC("oculto@x.test", "");
  e.addBCC("OCULTO@x.test", "");
  ASSERT_EQ(e.CC().size(), 1u);
  EXPECT_EQ(e.CC()[0].Nome, "Fulano");
  EXPECT_EQ(e.BCC().size(), 1u);
}

TEST_F(EmailServidorTest, BadAddressesAndMissingAttachmentsFailBeforeConnecting) {
  auto p = peer(Modo::plain);
  auto ambiente = inst.ambiente({});
  const auto componente = [&] {
    auto e = std::make_unique<TEmail_Servidor>(*ambiente);
    contaNoComponente(*e, *p, 0);
    e->Destinatario = "a@x.test";
    return e;
  };
  {
    auto e = componente();
    // A CRLF in a recipient is rejected before any connection, so no extra RCPT can be slipped
    // into the session.
    e->Destinatario = "a@x.test\r\nRCPT TO:<intruso@x.test>";
    EXPECT_THROW(e->Enviar(true), EMensagemEmailInvalida);
  }
  {
    auto e = componente();
    // The explicit length of 10 keeps the embedded NUL and the "x" in the string.
    e->addCC(std::string("c@x.test\0x", 10), "");
    EXPECT_THROW(e->Enviar(true), EMensagemEmailInvalida);
  }
  {
    auto e = componente();
    e->Anexo = {(inst.pasta() / "nao-existe.pdf").string()};
    EXPECT_THROW(e->Enviar(true), EFOpenError);
  }
  // None of the three invalid messages opened a connection.
  EXPECT_EQ(p->conexoes(), 0);

  auto e = componente();
  // CRLF in the subject and the display name is not rejected. The send succeeds, but neither text
  // can start a header of its own or add a recipient.
  e->Assunto = "Aviso\r\nBcc: intruso@x.test\r\nX-Injetado: sim";
  e->Remetente_Nome = "Nome\r\nX-Outro: sim";
  EXPECT_TRUE(e->Enviar(true)) << p->log();
  const JsonValue m = jsonRequired(p->resumo(), "message", zyn::test::semMembro);
  EXPECT_THAT(cabecalhos(m, "X-Injetado"), ::testing::IsEmpty());
  EXPECT_THAT(cabecalhos(m, "X-Outro"), ::testing::IsEmpty());
  EXPECT_THAT(cabecalhos(m, "Bcc"), ::testing::IsEmpty());
  EXPECT_THAT(cabecalhos(m, "Subject"), ElementsAre(HasSubstr("Aviso")));
  EXPECT_THAT(textos(jsonRequired(p->resumo(), "rcpt", zyn::test::semMembro)), ElementsAre("a@x.test"));
}

// The switch file still connects and logs in, but the message goes to email.eml and not to the
// peer, so mensagens stays at 1.
TEST_F(EmailServidorTest, DebugSwitchWritesTheSameMessageInsteadOfSendingIt) {
  auto p = peer(Modo::starttls);
  auto ambiente = inst.ambiente(pki.caFile);
  {
    TEmail_Servidor e(*ambiente);
    contaNoComponente(e, *p, 2);
    mensagemCompleta(e);
    EXPECT_TRUE(e.Enviar(true));
  }
  ASSERT_EQ(p->mensagens(), 1);
  const fs::path eml = inst.pasta() / "email.eml";
  // The old, longer content checks that the file is replaced from the start and not merely
  // overwritten in place.
  inst.base().write("email.eml", "conteúdo antigo, mais longo que nada");
  inst.base().write("debugEnvioEmail.zyn", "");
  TEmail_Servidor e(*ambiente);
  contaNoComponente(e, *p, 2);
  mensagemCompleta(e);
  EXPECT_TRUE(e.Enviar(true));

  EXPECT_EQ(p->conexoes(), 2);
  EXPECT_EQ(p->logins(), 2);
  EXPECT_EQ(p->mensagens(), 1);
  // Date, Message-ID and the random boundary of the Content-Type aside, the
  // file reads as the delivered message.
  const auto semVariaveis = [](const JsonValue& m) {
    std::vector<std::string> r;
    for (const auto& par : jsonRequired(m, "headers", zyn::test::semMembro).elements()) {
      const std::string nome = par.elements()[0].text();
      if (nome == "Date" || nome == "Message-ID" || nome == "Content-Type") continue;
      r.push_back(nome + ": " + par.elements()[1].text());
    }
    for (const auto& parte : partes(m)) r.push_back(parte.toJson());
    return r;
  };
  // The file is parsed by the peer's own "parse" mode, so both sides are summarized by the same
  // code.
  const JsonValue arquivo = SmtpPeer::analisa(processos, eml);
  const JsonValue entregue = jsonRequired(p->resumo(), "message", zyn::test::semMembro);
  EXPECT_EQ(semVariaveis(arquivo), semVariaveis(entregue));
  // Nine entries are the three parts plus six remaining headers. This keeps two empty or truncated
  // lists from comparing equal.
  EXPECT_EQ(semVariaveis(arquivo).size(), 9u);
  EXPECT_EQ(lerTexto(eml).substr(0, 6), "From: ");
}

TEST_F(EmailServidorTest, OnATestDatabaseNothingConnectsAndNoFileIsWritten) {
  auto p = peer(Modo::plain);
  auto ambiente = inst.ambiente({});
  inst.base().write("debugEnvioEmail.zyn", "");
  // The environment reads baseTeste through a lambda at call time, so setting it after the
  // environment is built still takes effect.
  inst.baseTeste = true;
  TEmail_Servidor e(*ambiente);
  contaNoComponente(e, *p, 0);
  e.Destinatario = "a@x.test";
  EXPECT_FALSE(e.Enviar(true));
  EXPECT_FALSE(e.Enviar(false));
  EXPECT_EQ(p->conexoes(), 0);
  // On a test database, the debug switch is ignored too, and nothing is written to disk.
  EXPECT_FALSE(fs::exists(inst.pasta() / "email.eml"));
}

// Failures of every kind, with the exception files, the command log and the
// process log on: none of what they write holds the password.
TEST_F(EmailServidorTest, NoLogOrExceptionFileHoldsTheAccountPassword) {
  SystemClock clock;
  // debug.zyn and ativalog.ini switch on the command log and the process log; the hook below
  // writes the exception files.
  inst.base().write("debug.zyn", "");
  inst.base().write("ativalog.ini", "");
  ExceptionHook hook(inst.pasta(), "jobs_tests", clock);
  hook.startCustomExceptTracking();
  std::vector<std::string> log;
  auto ambiente = inst.ambiente(pki.caFile, [&](std::string_view t) { log.emplace_back(t); });

  auto plain = peer(Modo::plain);
  auto selfSigned = peer(Modo::tls, true);
  // The stored password is kSenha followed by "x". It is wrong, but it still contains kSenha, so
  // writing it anywhere would match the search below.
  inst.executar(
      "insert into TSMTP_ZYN (bdcodigo, bdservidor, bdusuario, bdsenha, bdporta, bdauthtype, bdusetls) "
      "values (1, '127.0.0.1', 'conta@x.test', '" +
      std::string(kSenha) + "x', " + std::to_string(plain->port()) + ", 2, 0)");
  const auto tenta = [&](auto&& prepara) {
    TEmail_Servidor e(*ambiente);
    e.Destinatario = "a@x.test";
    prepara(e);
    try {
      e.Enviar(true);
    } catch (const std::exception&) {
    }
  };
  tenta([](TEmail_Servidor&) {});  // the table's account, a wrong password, AuthType 2
  // Each attempt fails differently: STARTTLS offered by no peer, an untrusted certificate, and a
  // wrong password on a plain session.
  tenta([&](TEmail_Servidor& e) { contaNoComponente(e, *plain, 3); });
  tenta([&](TEmail_Servidor& e) { contaNoComponente(e, *selfSigned, 1); });
  tenta([&](TEmail_Servidor& e) { contaNoComponente(e, *plain, 0, "errada"); });
  hook.stopCustomExceptTracking();

  ASSERT_EQ(log.size(), 1u);  // the unknown AuthType, once
  ASSERT_TRUE(fs::exists(hook.pastaExcecoes()));
  int arquivos = 0;
  // Walks the whole installation folder, so exception files, logs and any email.eml are all
  // searched.
  for (const auto& entrada : fs::recursive_directory_iterator(inst.pasta())) {
    if (!entrada.is_regular_file()) continue;
    ++arquivos;
    EXPECT_THAT(lerTexto(entrada.path()), Not(HasSubstr(std::string(kSenha)))) << entrada.path();
  }
  // More than three files shows that the logs and exception files were really written, so the
  // empty search means something.
  EXPECT_GT(arquivos, 3);
  for (const auto& linha : log) EXPECT_THAT(linha, Not(HasSubstr(std::string(kSenha))));
}

}  // namespace
}  // namespace zyn::jobs::test

namespace zyn::jobs::test {
namespace {

// Checks the defaults: email.eml in the base folder, the CA path passed through unchanged, 30 s to
// connect and 300 s to transfer.
TEST(AmbienteEmailOpcoes, SettingsAndTheirDefaults) {
  zyn::test::TempDir base;
  FakeSleeper sleeper;
  InstallationLayout layout{base.path()};
  const auto ler = [&](const std::string& ini) {
    base.write("ServidorZYN.ini", ini);
    ServerConfig config(layout, sleeper);
    return AmbienteEmail::Opcoes::ler(config, base.path(), "/etc/zyn/ca.pem");
  };
  const auto padrao = ler("");
  EXPECT_EQ(padrao.arquivoEml, base / "email.eml");
  EXPECT_EQ(padrao.caFile, "/etc/zyn/ca.pem");
  EXPECT_EQ(padrao.connectTimeout, std::chrono::seconds(30));
  EXPECT_EQ(padrao.transferTimeout, std::chrono::seconds(300));

  // A relative EMAIL_DEBUG is resolved under the base folder, while an absolute one is kept as
  // given.
  const auto dados = ler(
      "[PATHS]\r\nEMAIL_DEBUG=depuracao/ultimo.eml\r\n[SMTP]\r\nCONNECT_TIMEOUT=5\r\nTRANSFER_TIMEOUT=0\r\n");
  EXPECT_EQ(dados.arquivoEml, base / "depuracao/ultimo.eml");
  EXPECT_EQ(dados.connectTimeout, std::chrono::seconds(5));
  EXPECT_EQ(dados.transferTimeout, std::chrono::seconds(300));  // not a bound: the default
  EXPECT_EQ(ler("[PATHS]\r\nEMAIL_DEBUG=/var/tmp/x.eml\r\n").arquivoEml, "/var/tmp/x.eml");
}

}  // namespace
}  // namespace zyn::jobs::test
