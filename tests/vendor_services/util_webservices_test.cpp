/*
 * Checks the string cipher (ecs, dcs and ChaveCifra) against the openssl command line, and the
 * web-service client TUtilWebservices_ZYN against a recording HTTP client and an HTTPS loopback
 * server. The client's URLs, ports, proxy choice and reply parsing come from a ServidorZYN.ini
 * written in SetUp and from an optional bdcli/ws.dev file. A test that changes the fixture's
 * address must call SetUp again before building the client. The BI call's request and reply bodies
 * are enciphered, and openssl deciphers the request to check it.
 */
#include "vendor_services/util_webservices.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/net/http_client.h"
#include "common/text/hashes.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/recording_http_client.h"
#include "support/temp_dir.h"

namespace zyn::vendor_services {
namespace {

using zyn::test::RecordingHttpClient;
using zyn::test::TempDir;

// Two lowercase hex digits per byte, high nibble first: byte 0xA5 gives "a5", which is the form
// openssl's -K and -iv take.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string saida;
  for (const char c : bytes) {
    saida += kHex[static_cast<unsigned char>(c) >> 4];
    saida += kHex[static_cast<unsigned char>(c) & 15];
  }
  return saida;
}

// The openssl tool's AES-128-CBC of the bytes, one Base64 line.
std::string opensslCifra(const TempDir& dir, std::string_view bytes, bool decifra = false) {
  const auto entrada = dir.write("openssl.in", bytes);
  // A default-built ChaveCifra holds the same key and vector that ecs uses when none is passed.
  const ChaveCifra chave;
  std::vector<std::string> argv{"openssl",        "enc",     "-aes-128-cbc", "-K",  hex(chave.chave), "-iv",
                                hex(chave.vetor), "-base64", "-A",           "-in", entrada.string()};
  // With -d, openssl reads the input as one Base64 line and writes the plain bytes.
  if (decifra) argv.emplace_back("-d");
  const zyn::test::ChildResult resultado = zyn::test::runChild(argv);
  EXPECT_EQ(resultado.exitCode, 0) << resultado.output;
  return resultado.output;
}

// Sizes follow from 16-byte blocks with PKCS padding: 0 and 15 bytes pad to 16 (Base64 24), while
// 16 and 23 bytes pad to 32 (Base64 44). Exactly 16 bytes gains a whole extra block.
TEST(StringCipher, MatchesOpensslAndPadsAWholeBlockWhenFull) {
  TempDir dir;
  const struct {
    std::string texto;
    size_t tamanho;
  } casos[] = {
      {"", 24}, {std::string(15, 'x'), 24}, {std::string(16, 'y'), 44}, {"{\"personalizacao\":1001}", 44}};
  for (const auto& caso : casos) {
    const std::string cifrado = ecs(caso.texto);
    EXPECT_EQ(cifrado.size(), caso.tamanho) << caso.texto;
    EXPECT_EQ(cifrado, opensslCifra(dir, caso.texto)) << caso.texto;
  }
}

// Blanks and control bytes are trimmed at both ends only, so the inner space of " a b " stays.
TEST(StringCipher, DeciphersTrimmingBlanksAndControlsAtTheEnds) {
  EXPECT_EQ(dcs(ecs(" a b ")), "a b");
  EXPECT_EQ(dcs(ecs("\tsenha\x01")), "senha");
  EXPECT_EQ(dcs(""), "");
  // Not UTF-8: read as Windows-1252.
  EXPECT_EQ(dcs(ecs("a\xe7\xe3o")), "ação");
  EXPECT_EQ(dcs(ecs("ação")), "ação");
  // Another key deciphers to bytes, never raises.
  ChaveCifra outra;
  outra.chave = "0123456789abcdef";
  // A wrong key must give other text rather than throw; a throw would fail the test.
  EXPECT_NE(dcs(ecs("{\"a\":1}"), outra), "{\"a\":1}");
}

// Only WS_CIPHER_KEY is named, so the vector stays kVetorCifraPadrao. The new key changes the
// output, and the same key still round-trips.
TEST(StringCipher, KeyAndVectorComeFromTheSecretsWhereNamed) {
  TempDir dir;
  const auto arquivo = dir.write("secrets", "WS_CIPHER_KEY=0123456789abcdef\n");
  std::filesystem::permissions(arquivo,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const ChaveCifra chave = ChaveCifra::deSegredos(SecretsFile::load(arquivo));
  EXPECT_EQ(chave.chave, "0123456789abcdef");
  EXPECT_EQ(chave.vetor, kVetorCifraPadrao);
  EXPECT_NE(ecs("x", chave), ecs("x"));
  EXPECT_EQ(dcs(ecs("x", chave), chave), "x");
}

class WebservicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // BASE_HTTP feeds the port-based services; VELTRA_NIVRA is the base of getDadosEscritorio and
    // the BI call.
    dir_.write("ServidorZYN.ini",
               "[WEBSERVICES]\nBASE_HTTP=http://servicos.test\nVELTRA_NIVRA=" + veltra_ + "\n");
    config_ = std::make_unique<ServerConfig>(InstallationLayout(dir_.path()), sleeper_);
  }
  TUtilWebservices_ZYN servicos(HttpClient& http) {
    // The bdcli folder is where the ws.dev file that switches ports is looked for.
    return TUtilWebservices_ZYN({&http, config_.get(), dir_ / "bdcli", ChaveCifra{}});
  }

  TempDir dir_;
  std::string veltra_ = "https://rest.test/veltraNivra/";
  FakeSleeper sleeper_;
  std::unique_ptr<ServerConfig> config_;
};

TEST_F(WebservicesTest, BuildsEachOperationsUrlAndPortsFollowTheDevelopmentFile) {
  RecordingHttpClient http;
  TUtilWebservices_ZYN ws = servicos(http);
  std::string resposta;
  // The proxy goes only to the second call, so only that request may carry it.
  const TUtilWebservices_ZYN::Proxy proxy{"proxy.test", "u", "p", 8080, true};
  ws.getDadosEscritorio(5, "12.345.678/0001-90", resposta);
  ws.existeUsuarioAcessoNivra("joão silva", proxy, resposta);
  ws.getVersaoSistema(7, resposta);
  ws.internalLoginNivra("ana", "s3nha", {}, resposta);
  // From here ws.dev exists: login moves from port 3001 to 3013, while existeUsuarioAcessoNivra
  // stays on 3003.
  dir_.write("bdcli/ws.dev", "");
  ws.internalLoginNivra("ana", "s3nha", {}, resposta);
  ws.existeUsuarioAcessoNivra("ana", resposta);
  ws.setVersaoSistema(7, "1.2", resposta);

  const std::vector<HttpRequest> pedidos = http.requests();
  // Path segments are percent-encoded: "/" as %2F, "ã" as its UTF-8 bytes %C3%A3, and a space as
  // %20.
  const std::vector<std::string> urls{
      "https://rest.test/veltraNivra/getDadosEscritorio/5/12.345.678%2F0001-90",
      "http://servicos.test:3003/infoNivra/existeUsuarioAcessoNivra/jo%C3%A3o%20silva",
      "http://servicos.test:3004/versoesSistemas/getVersaoModulo/7",
      "http://servicos.test:3001/loginNivra/loginNivra/ana/s3nha",
      "http://servicos.test:3013/loginNivra/loginNivra/ana/s3nha",
      "http://servicos.test:3003/infoNivra/existeUsuarioAcessoNivra/ana",
      "http://servicos.test:3014/versoesSistemas/setVersaoModulo/7/1.2",
  };
  ASSERT_EQ(pedidos.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    EXPECT_EQ(pedidos[i].url, urls[i]);
    EXPECT_EQ(pedidos[i].method, "GET");
  }
  EXPECT_FALSE(pedidos[0].proxy.has_value());
  ASSERT_TRUE(pedidos[1].proxy.has_value());
  EXPECT_EQ(pedidos[1].proxy->Host, "proxy.test");
  EXPECT_EQ(pedidos[1].proxy->Port, 8080);
}

// Version calls take the proxy whenever its host is set, even with the flag false. An empty host
// means no proxy, and getDadosEscritorio needs the flag on.
TEST_F(WebservicesTest, VersionCallsUseAProxyHostWhateverTheFlag) {
  RecordingHttpClient http;
  TUtilWebservices_ZYN ws = servicos(http);
  std::string resposta;
  ws.getVersaoSistema(1, {"proxy.test", "", "", 3128, false}, resposta);
  ws.setVersaoSistema(1, "2", {"", "", "", 3128, true}, resposta);
  ws.getDadosEscritorio(1, "x", {"proxy.test", "", "", 3128, false}, resposta);
  const auto pedidos = http.requests();
  ASSERT_EQ(pedidos.size(), 3u);
  ASSERT_TRUE(pedidos[0].proxy.has_value());
  EXPECT_EQ(pedidos[0].proxy->Host, "proxy.test");
  EXPECT_FALSE(pedidos[1].proxy.has_value());  // no host: no proxy
  EXPECT_FALSE(pedidos[2].proxy.has_value());  // flag off
}

TEST_F(WebservicesTest, RepliesParseAsJsonOrGiveNoneWithTheRawTextKept) {
  RecordingHttpClient http;
  // Queued answers are used in call order: valid JSON, then plain text, then a raised 500.
  http.answer("{\"existe\":true}");
  http.answer("nao e json");
  http.raise(EIdHTTPProtocolException(500, "HTTP/1.1 500 Internal Server Error", ""));
  TUtilWebservices_ZYN ws = servicos(http);
  std::string resposta;
  auto json = ws.existeUsuarioAcessoNivra("ana", resposta);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(resposta, "{\"existe\":true}");
  EXPECT_FALSE(ws.getVersaoSistema(1, resposta).has_value());
  EXPECT_EQ(resposta, "nao e json");
  resposta = "antes";
  // A raised protocol error leaves resposta as it was.
  EXPECT_THROW(ws.getVersaoSistema(1, resposta), EIdHTTPProtocolException);
  EXPECT_EQ(resposta, "antes");
}

TEST_F(WebservicesTest, UnsetBaseAddressRaisesBeforeAnyRequest) {
  // With neither address set, both kinds of call raise before reaching the HTTP client.
  dir_.write("ServidorZYN.ini", "[WEBSERVICES]\n");
  config_ = std::make_unique<ServerConfig>(InstallationLayout(dir_.path()), sleeper_);
  RecordingHttpClient http;
  TUtilWebservices_ZYN ws = servicos(http);
  std::string resposta;
  EXPECT_THROW(ws.getVersaoSistema(1, resposta), Exception);
  EXPECT_THROW(ws.getDadosEscritorio(1, "x", resposta), Exception);
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(WebservicesTest, LoginFailuresNeverCarryThePassword) {
  RecordingHttpClient http;
  TUtilWebservices_ZYN ws = servicos(http);
  // Both queued errors quote the password; the caught errors must not, though the 404 code
  // survives.
  http.raise(EIdHTTPProtocolException(404, "HTTP/1.1 404 Not Found",
                                      "no route http://servicos.test:3001/loginNivra/loginNivra/ana/s3nha"));
  http.raise(EIdSocketError("could not reach /loginNivra/ana/s3nha"));
  std::string resposta;
  try {
    ws.internalLoginNivra("ana", "s3nha", {}, resposta);
    FAIL();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_EQ(std::string(e.ErrorMessage()).find("s3nha"), std::string::npos) << e.ErrorMessage();
  }
  try {
    ws.internalLoginNivra("ana", "s3nha", {}, resposta);
    FAIL();
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3nha"), std::string::npos) << e.what();
  }
}

// The BI call against an HTTPS stand-in of the maker's REST service.
TEST_F(WebservicesTest, BiCallSendsAndReadsEncipheredBodiesOverVerifiedTls) {
  TempDir pkiDir;
  const zyn::test::TestPki pki = zyn::test::makeTestPki(pkiDir);
  zyn::test::LoopbackServer servidor(pki.serverCert, pki.serverKey);
  // The reply is enciphered the way the service would send it; the call must decipher it before
  // parsing.
  servidor.script("/veltraNivra/getInformacoesZAZozazavezi",
                  {200, ecs("{\"senha\":\"Segredo!1\",\"usuario\":\"ZAZO\"}"), "text/plain"});
  servidor.start();
  veltra_ = servidor.url() + "/veltraNivra/";
  // Rebuilds the config, since SetUp already read the old VELTRA_NIVRA.
  SetUp();

  CurlHttpClient http({.caFile = pki.caFile});
  TUtilWebservices_ZYN ws = servicos(http);
  std::string resposta;
  const auto json = ws.getInformacoesZAZozazavezi(1001, {}, resposta);
  ASSERT_TRUE(json.has_value());
  ASSERT_NE(json->find("senha"), nullptr);
  EXPECT_EQ(json->find("senha")->text(), "Segredo!1");

  const auto recebidos = servidor.recorded();
  ASSERT_EQ(recebidos.size(), 1u);
  EXPECT_EQ(recebidos[0].method, "POST");
  EXPECT_EQ(recebidos[0].header("Content-Type"), "application/json");
  const auto corpo = JsonValue::parse(recebidos[0].body);
  ASSERT_TRUE(corpo.has_value());
  ASSERT_NE(corpo->find("body"), nullptr);
  TempDir tmp;
  // The POST body is JSON whose "body" field is the Base64 ciphertext of the installation number,
  // checked here by openssl's own decipher.
  EXPECT_EQ(opensslCifra(tmp, corpo->find("body")->text(), true), "{\"personalizacao\":1001}");

  // A peer whose certificate no trusted authority signed.
  CurlHttpClient semCa;
  // With no CA file, the loopback certificate can't be verified, so the connection fails before
  // any reply.
  TUtilWebservices_ZYN semConfianca = servicos(semCa);
  EXPECT_THROW(semConfianca.getInformacoesZAZozazavezi(1001, {}, resposta), EIdOSSLConnectError);
}

}  // namespace
}  // namespace zyn::vendor_services
