/*
 * Tests for how portal addresses are built from zyn.env and the secrets, for the TUnicode escape
 * decoder, and for plain requests against the fixture's peer. An address joins a base URL, read
 * under a key from the env file, with a path fixed for each operation; some operation codes map to
 * fixed secret values instead. The file is read again on every lookup, and a missing file or key
 * leaves only the path, which then reaches no server.
 */
#include "hr_payroll/portal/enderecos_talvo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/config/secrets.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/portal/http_talvo.h"
#include "portal_fixture.h"
#include "support/temp_dir.h"

namespace zyn::hr_payroll {
namespace {

using enum TTipoArquivoTalvo;

// Resolves addresses against a zyn.env in a temporary directory and default secrets, so fixed
// values come from the defaults unless a test loads its own.
class EnderecosTalvo : public ::testing::Test {
 protected:
  std::string endereco(TTipoArquivoTalvo tipo) const {
    return GetCaminhoEnvioArquivoTalvo(dir / "zyn.env", SegredosTalvo{}, tipo);
  }
  zyn::test::TempDir dir;
};

// Keys match regardless of case and values are trimmed. Exactly one trailing slash is dropped:
// "api/" plus "/ws/..." gives a single slash, while "web//" keeps one extra.
TEST_F(EnderecosTalvo, BaseIsTrimmedAndLosesOneTrailingSlash) {
  dir.write("zyn.env",
            "; bases\r\n[TALVO]\r\nurl_talvo= https://127.0.0.1:4431/api/ \r\n"
            "URL_ZYNWEB=https://127.0.0.1:4431/web//\r\nURL_ZYNREPORT_WS=https://127.0.0.1:4431/rel\r\n");
  EXPECT_EQ(endereco(tsVerificaLiberados), "https://127.0.0.1:4431/api/ws/liberadosJson.php");
  EXPECT_EQ(endereco(tsEndCredenciais_ZYNWEB),
            "https://127.0.0.1:4431/web//web-service/retorna-credencial/index");
  EXPECT_EQ(endereco(tsRetornaToken), "https://127.0.0.1:4431/rel/ws/token/access");
  // Operations that share an address.
  EXPECT_EQ(endereco(tsEndCOLPendenteTalvoSocial), endereco(tsEndCONPendenteTalvoSocial));
  EXPECT_EQ(endereco(tsEndHTTPCredenciais), endereco(tsEndCredeciais_Talvo));
  EXPECT_EQ(endereco(tsEndTalvoSocial_Bloq_Desbloc), endereco(tsEndWSGeral));
  EXPECT_EQ(endereco(tsEndWSGeral), endereco(tsEndUtilizaWSNaoExclusao));
  EXPECT_EQ(endereco(tsEndWSGeral), "https://127.0.0.1:4431/api/ws/");
}

// Operation codes that name fixed values return the default secret, and code 33 returns an empty
// string.
TEST_F(EnderecosTalvo, FixedValuesComeFromTheSecretsWithThePortalsValuesAsDefaults) {
  EXPECT_EQ(endereco(static_cast<TTipoArquivoTalvo>(0)), "lobre482k");
  EXPECT_EQ(endereco(static_cast<TTipoArquivoTalvo>(8)), "Hq2Wm8pLxR4tV6nBc9KsJd3YgE7uA");
  EXPECT_EQ(endereco(static_cast<TTipoArquivoTalvo>(18)), "Lt5Gw2ZcQ8rMh4NvX7pKs1DbF6yJe3Ua");
  EXPECT_EQ(endereco(static_cast<TTipoArquivoTalvo>(32)), "Rk4mTe9WqL2uZb7NcH5xPv8JsD3fYg6A");
  EXPECT_EQ(endereco(static_cast<TTipoArquivoTalvo>(33)), "");

  // The secrets file is made owner read/write before it is loaded; its hash then replaces the
  // default, and mascara turns every known secret value in a URL into "***".
  const auto arquivo = dir.write("segredos", "talvo_hash_json=outro\n");
  std::filesystem::permissions(arquivo,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const SegredosTalvo segredos = SegredosTalvo::load(SecretsFile::load(arquivo));
  EXPECT_EQ(GetCaminhoEnvioArquivoTalvo(dir / "zyn.env", segredos, tsHashTalvoSocial_JSon), "outro");
  EXPECT_EQ(segredos.mascara("a?hash=outro&x=Lt5Gw2ZcQ8rMh4NvX7pKs1DbF6yJe3Ua"), "a?hash=***&x=***");
}

// With no file, or with an empty base key, an address is only the operation's path.
TEST_F(EnderecosTalvo, WithoutTheFileOrTheKeyAnAddressIsItsPathAlone) {
  EXPECT_EQ(endereco(tsVerificaLiberados), "/ws/liberadosJson.php");
  dir.write("zyn.env", "URL_TALVO=\r\n");
  EXPECT_EQ(endereco(tsEndTalvoSocialJSon_Exporta_Sem_Api), "/exporta/");
  EXPECT_EQ(endereco(tsEndZYNReportImporta), "/zynReport/admin/ws/relatorio/importacao.php");
}

// No result is cached: rewriting the file changes the next address at once.
TEST_F(EnderecosTalvo, TheFileIsReadAgainOnEveryCall) {
  dir.write("zyn.env", "URL_TALVO=https://a.invalid\r\n");
  EXPECT_EQ(endereco(tsEndAltStatusFTP), "https://a.invalid/ws/setAguardandoIntegracao.php");
  dir.write("zyn.env", "URL_TALVO=https://b.invalid\r\n");
  EXPECT_EQ(endereco(tsEndAltStatusFTP), "https://b.invalid/ws/setAguardandoIntegracao.php");
}

TEST(TUnicode, DecodesTheLowerCaseEscapesOfTheCodePageInTableOrder) {
  const struct {
    const char* entrada;
    const char* saida;
  } casos[] = {
      {R"(Jo\u00e3o \u0026 Maria)", "João & Maria"},
      {R"(\u20ac)", "€"},
      {R"(\u0081)", "\u00A0"},
      {R"(\u007f\u009d)", "\u00A0\u00A0"},
      {R"(\u0020)", " "},
      {R"(\u005cu00e9)", "é"},
      {R"(\u00E3)", R"(\u00E3)"},
      {R"(a\u000ab)", R"(a\u000ab)"},
      {R"(\u2603)", R"(\u2603)"},
      {R"(\u0022x\u0022)", R"("x")"},
      {"", ""},
  };
  for (const auto& caso : casos) EXPECT_EQ(TUnicode::ToString(caso.entrada), caso.saida) << caso.entrada;
}

using RequisicaoTalvo = test::PortalFixture;

// With zyn.env removed the address has no base, so Get throws before any request reaches the peer;
// once the file is rewritten, the same object reaches the peer exactly once.
TEST_F(RequisicaoTalvo, AnAddressWithoutItsBaseReachesNoPeer) {
  std::filesystem::remove(base / "zyn.env");
  TIdHTTPTalvo http(ambiente());
  const std::string endereco = ambiente().endereco(tsVerificaLiberados);
  EXPECT_EQ(endereco, "/ws/liberadosJson.php");
  EXPECT_THROW(http.Get(endereco), Exception);
  EXPECT_EQ(peer.server().requests(), 0);

  peer.writeZynEnv(base / "zyn.env");
  peer.script("/api/ws/liberadosJson.php", "[]");
  EXPECT_EQ(http.Get(ambiente().endereco(tsVerificaLiberados)), "[]");
  EXPECT_EQ(peer.server().requests(), 1);
}

// holdReplies lets the peer record a request while holding back its answer, so the client thread
// stays inside Get: respondido is still false while one request is recorded. The answer is read
// only after join.
TEST_F(RequisicaoTalvo, AHeldAnswerReachesTheClientOnlyWhenReleased) {
  peer.script("/api/ws/", zyn::test::ScriptedReply{200, "ok"});
  peer.server().holdReplies();
  std::atomic<bool> respondido = false;
  std::string resposta;
  std::thread cliente([&] {
    TIdHTTPTalvo http(ambiente());
    resposta = http.Get(ambiente().endereco(tsEndWSGeral));
    respondido = true;
  });
  ASSERT_TRUE(peer.server().waitForHeld(1));
  EXPECT_FALSE(respondido);
  EXPECT_EQ(peer.recorded().size(), 1u);
  peer.server().releaseReplies();
  cliente.join();
  EXPECT_EQ(resposta, "ok");
}

}  // namespace
}  // namespace zyn::hr_payroll
