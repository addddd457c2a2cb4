// The bridge's HTTP JSON protocol against the stand-in: the request bytes,
// every kind of reply, the host hook and the proxy.

#include <gtest/gtest.h>

#include <sstream>

#include "bridge_fixture.h"
#include "common/text/base64_zip.h"
#include "common/text/hashes.h"
#include "support/child_process.h"
#include "support/free_port.h"
#include "support/temp_dir.h"

namespace zyn::vendor_services::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> nomes(const JsonValue& objeto) {
  std::vector<std::string> r;
  for (const auto& m : objeto.members()) r.push_back(m.name);
  return r;
}

// Base64 of a ZIP made by the system's zip program from the named files.
std::string zipDoSistema(const zyn::test::TempDir& dir,
                         const std::vector<std::pair<std::string, std::string>>& arquivos) {
  // -j stores the files without their directories and -q silences zip's listing.
  std::vector<std::string> argv{"zip", "-q", "-j", (dir / "pacote.zip").string()};
  for (const auto& [nome, conteudo] : arquivos) argv.push_back(dir.write(nome, conteudo).string());
  const auto r = zyn::test::runChild(argv);
  // A failed zip throws its output, so the test stops with the reason.
  if (r.exitCode != 0) throw std::runtime_error("zip: " + r.output);
  return base64Encode(zyn::test::readFile(dir / "pacote.zip"));
}

std::string retorno(const std::string& texto) {
  JsonValue r = JsonValue::object();
  r.add("retorno", JsonValue::string(texto));
  return r.toJson();
}

using BridgeWire = BridgeFixture;

TEST_F(BridgeWire, RequestsCarryMetodoFirstThenTheParametersInOrderAsWindows1252) {
  bridge.answerList("AvisoList", "[]");
  client.getAvisoList("1.2.3.4");
  auto pedido = unico();
  EXPECT_EQ(pedido.target, "/metodosBridge");
  // metodo comes first, followed by the parameters in call order.
  EXPECT_EQ(pedido.body, R"({"metodo":"AvisoList","Versao":"1.2.3.4"})");

  bridge.answerList("BrasaoList", "[]");
  client.BrasaoList();
  // DATA is the fixture clock, noon, as a day number, with .5 for 12:00. The upload's 18:00 below
  // gives .75.
  EXPECT_EQ(bridge.requests().back().body, R"({"metodo":"BrasaoList","DATA":45356.5})");

  std::istringstream conteudo("PDF");
  client.upload("Avisos\\20240131", conteudo, "1.0", makeDateTime(2024, 3, 5, 18, 0), "a.pdf", "ação", true);
  pedido = bridge.requests().back();
  // ação must be sent as the Windows-1252 bytes E7 E3, not as UTF-8.
  EXPECT_NE(pedido.body.find("\"usuario\":\"a\xE7\xE3o\""), std::string::npos) << pedido.body;
  const auto json = JsonValue::parse(pedido.text());
  ASSERT_TRUE(json);
  EXPECT_EQ(nomes(*json), (std::vector<std::string>{"metodo", "dir", "arquivo", "versao", "data",
                                                    "nomearquivo", "usuario", "substituir"}));
  EXPECT_EQ(json->find("dir")->text(), "Avisos\\20240131");
  EXPECT_EQ(json->find("data")->text(), "45356.75");
  EXPECT_TRUE(json->find("substituir")->asBool());
  // The file travels zipped and Base64-encoded; unpacking it under the client's packet bound gives
  // back the three bytes.
  EXPECT_EQ(TBase64ZipUtils::arquivoBase64ZipadoToStream(json->find("arquivo")->text(),
                                                         TClientMetodosBridge::kLimitePacote),
            "PDF");
}

TEST_F(BridgeWire, AListPayloadMadeWithTheSystemsZipAnswersItsArray) {
  zyn::test::TempDir dir;
  bridge.answerJson(
      "FAQList", retorno(zipDoSistema(dir, {{"lista.txt", R"(["FAQ\\TFrmAbc.pdf","FAQ\\TFrmDef.pdf"])"}})));
  EXPECT_EQ(client.getFAQList().toJson(), R"(["FAQ\\TFrmAbc.pdf","FAQ\\TFrmDef.pdf"])");
}

TEST_F(BridgeWire, RepliesOfEveryKind) {
  zyn::test::TempDir dir;
  const std::string erro = "Erro ao buscar os dados do BridgeZYN. Erro :";
  const std::string original = "Erro ao buscar os dados do BridgeZYN. Retorno original: ";

  // An erroMsg reply raises the fixed prefix followed by "Exception - " and the message.
  bridge.answerJson("FAQList", R"({"erroMsg":"x"})");
  EXPECT_EQ(falha([&] { client.getFAQList(); }), erro + "Exception - x");

  // A retorno that is not text, or a reply without retorno, raises with the whole reply appended.
  bridge.answerJson("FAQList", R"({"retorno":5})");
  EXPECT_EQ(falha([&] { client.getFAQList(); }), original + R"({"retorno":5})");
  bridge.answerJson("ExcluirArquivo", R"({"outro":"x"})");
  EXPECT_EQ(falha([&] { client.ExcluirArquivo("a.pdf"); }), original + R"({"outro":"x"})");

  // An HTML page with status 200 reads as an empty list, a passing hash check and a failed
  // download.
  for (const std::string metodo : {"FAQList", "checkHashDownloadBase64", "DownloadBase64"})
    bridge.answer(metodo, {200, "text/html", "<html><body>Manutenção</body></html>"});
  EXPECT_EQ(client.getFAQList().toJson(), "[]");
  EXPECT_TRUE(client.checkHashDownloadBase64("a.pdf", "d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_FALSE(client.DownloadBase64("a.pdf"));

  // retorno false makes the list read raise EArchiveError, while the hash check answers false; the
  // text sim counts as true.
  bridge.answerJson("FAQList", R"({"retorno":false})");
  bridge.answerJson("checkHashDownloadBase64", R"({"retorno":false})");
  falha<EArchiveError>([&] { client.getFAQList(); });
  EXPECT_FALSE(client.checkHashDownloadBase64("a.pdf", "d41d8cd98f00b204e9800998ecf8427e"));
  bridge.answerJson("checkHashDownloadBase64", R"({"retorno":"sim"})");
  EXPECT_TRUE(client.checkHashDownloadBase64("a.pdf", "d41d8cd98f00b204e9800998ecf8427e"));

  // A ZIP with two entries is not taken as a list and yields an empty array. So does a list
  // payload that is an object.
  bridge.answerJson("FAQList", retorno(zipDoSistema(dir, {{"a.txt", "[1]"}, {"b.txt", "[2]"}})));
  EXPECT_EQ(client.getFAQList().toJson(), "[]");
  bridge.answerList("FAQList", "{}");
  EXPECT_EQ(client.getFAQList().toJson(), "[]");

  // A reply in Windows-1252 without a charset is read as such.
  bridge.answer("DownloadBase64", {200, "application/json", "{\"retorno\":\"a\xE7\xE3o\"}"});
  EXPECT_EQ(client.DownloadBase64("a.pdf"), "ação");
}

// The content methods keep reading a reply that is no list as an empty
// one; the synchroniser's reads, which delete by the list, take it for the
// failure it is. Both inflate under the client's bound.
TEST_F(BridgeWire, TheSynchronisersListsTellAFailedReplyFromAnEmptyList) {
  // This client's inflate bound is 1024 bytes. Each case runs against both the lenient getFAQList
  // and the strict getFAQListOuErro.
  TClientMetodosBridge pequeno({http, clock, "127.0.0.1", bridge.port(), {}, 1024});
  const std::string invalida = "Erro ao buscar os dados do BridgeZYN. Lista FAQList inválida: ";
  const struct {
    const char* nome;
    zyn::test::BridgeAnswer resposta;
    const char* leniente;  // getFAQList's answer; none: it raises
    std::string motivo;    // what getFAQListOuErro raises after the prefix
  } casos[] = {
      {"HTML with status 200",
       {200, "text/html", "<html>Proxy</html>"},
       "[]",
       "a resposta não é um objeto JSON: <html>Proxy</html>"},
      {"JSON that is no object",
       {200, "application/json", "[1]"},
       "[]",
       "a resposta não é um objeto JSON: [1]"},
      {"an empty list text",
       {200, "application/json", R"({"retorno":""})"},
       "[]",
       R"(a resposta não traz a lista: {"retorno":""})"},
      {"an entry that is no array",
       {200, "application/json", retorno(TBase64ZipUtils::stringParaBase64Zipada("{}"))},
       "[]",
       "o conteúdo não é um array JSON: {}"},
      {"an entry past the bound",
       {200, "application/json",
        retorno(TBase64ZipUtils::stringParaBase64Zipada("[" + std::string(2000, ' ') + "]"))},
       nullptr,
       "Arquivo ZIP recusado: a entrada \"arq.txt\" passa de 1024 bytes descompactada"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    bridge.answer("FAQList", caso.resposta);
    // A null leniente marks the one case where even the lenient read raises: the 2000-space entry
    // inflates past 1024 bytes.
    if (caso.leniente)
      EXPECT_EQ(pequeno.getFAQList().toJson(), caso.leniente);
    else
      falha<EArchiveError>([&] { pequeno.getFAQList(); });
    EXPECT_EQ(falha([&] { pequeno.getFAQListOuErro(); }), invalida + caso.motivo);
  }
  // A genuine empty list still succeeds on the strict path. The strict AvisoList read sends Versao
  // just as the lenient one does.
  bridge.answerList("FAQList", "[]");
  EXPECT_EQ(pequeno.getFAQListOuErro().toJson(), "[]");
  bridge.answerList("AvisoList", R"(["a.pdf"])");
  EXPECT_EQ(pequeno.getAvisoListOuErro("1.0").toJson(), R"(["a.pdf"])");
  EXPECT_EQ(bridge.requests().back().body, R"({"metodo":"AvisoList","Versao":"1.0"})");
}

TEST_F(BridgeWire, AClosedPortFailsWithTheSocketErrorAndTheWallpaperListLogsIt) {
  // Nothing listens on this port, and the log hook collects the information messages.
  TClientMetodosBridge fechado({http, clock, "127.0.0.1", zyn::test::freeLoopbackPort(),
                                [this](std::string_view m) { logInformacao.emplace_back(m); }});
  const std::string m = falha([&] { fechado.getFAQList(); });
  // The socket error's class name follows the fixed prefix.
  EXPECT_EQ(m.rfind("Erro ao buscar os dados do BridgeZYN. Erro :EIdSocketError - ", 0), 0u) << m;
  EXPECT_EQ(fechado.WallPaperList().toJson(), "[]");
  EXPECT_EQ(fechado.BrasaoList().toJson(), "[]");
  // WallPaperList and BrasaoList answer empty arrays instead of raising and log two entries; the
  // first, for the wallpaper list, carries the same message getFAQList raised.
  ASSERT_EQ(logInformacao.size(), 2u);
  EXPECT_EQ(logInformacao[0], "Erro no download dos papeis de parede do nivra: " + m);
}

class BridgeHost : public BridgeFixture {
 protected:
  zyn::test::TempDir base;
};

TEST_F(BridgeHost, TheIniFileNamesTheHostAndABlankOrMissingNameGivesTheSetting) {
  struct Caso {
    const char* ini;  // none: no BridgeZYN.ini
    const char* padrao;
    bool chega;
  };
  // A blank or absent HostName falls back to the default given to OnGetIP. A set HostName replaces
  // an unresolvable default. With no file and an empty default, no request leaves, and the failure
  // starts with "Exception - ".
  const Caso casos[] = {
      {"[BridgeZYN]\r\nHostName= \r\n", "127.0.0.1", true},
      {"[BridgeZYN]\r\nOutra=1\r\n", "127.0.0.1", true},
      {"[BridgeZYN]\r\nHostName=127.0.0.1\r\n", "bridge.invalid", true},
      {nullptr, "", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.ini ? caso.ini : "no file");
    // The previous case's file is removed first, so no case sees another's setting.
    fs::remove(base / "BridgeZYN.ini");
    if (caso.ini) base.write("BridgeZYN.ini", caso.ini);
    TClientMetodosBridge c({http, clock, caso.padrao, bridge.port(), {}});
    // OnGetIP reads the ini under base and rewrites the host before the request.
    c.setOnGetIP([&](std::string& host) { OnGetIP(base.path(), caso.padrao, host); });
    const size_t antes = bridge.requests().size();
    if (caso.chega) {
      c.ExcluirArquivo("a.pdf");
      EXPECT_EQ(bridge.requests().size(), antes + 1);
    } else {
      const std::string m = falha([&] { c.ExcluirArquivo("a.pdf"); });
      EXPECT_EQ(m.rfind("Erro ao buscar os dados do BridgeZYN. Erro :Exception - ", 0), 0u) << m;
      EXPECT_EQ(bridge.requests().size(), antes);
    }
  }
}

TEST_F(BridgeHost, AProxyIsUsedOnlyWithHostAndPortAndGetsTheAbsoluteTargetAndBasicCredentials) {
  zyn::test::BridgeStandIn proxy;
  // A proxy with port 0, or with an empty host, is ignored and both requests go straight to the
  // bridge.
  for (const TProxyInfo& incompleto :
       {TProxyInfo{"127.0.0.1", 0, "u", "s"}, TProxyInfo{"", proxy.port(), "u", "s"}}) {
    client.setOnGetProxyInfo([&](TProxyInfo& p) { p = incompleto; });
    client.ExcluirArquivo("a.pdf");
  }
  EXPECT_EQ(bridge.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests().empty());

  client.setOnGetProxyInfo([&](TProxyInfo& p) { p = {"127.0.0.1", proxy.port(), "usuário", "s3nha"}; });
  client.ExcluirArquivo("a.pdf");
  ASSERT_EQ(proxy.requests().size(), 1u);
  const auto pedido = proxy.requests()[0];
  // Through the proxy, the target is the absolute URL and the credentials go as Basic in
  // Proxy-Authorization. The bridge's count stays at 2, so nothing reached it directly.
  EXPECT_EQ(pedido.target, "http://127.0.0.1:" + std::to_string(bridge.port()) + "/metodosBridge");
  EXPECT_EQ(pedido.header("Proxy-Authorization"), "Basic " + base64Encode("usuário:s3nha"));
  EXPECT_EQ(bridge.requests().size(), 2u);
}

}  // namespace
}  // namespace zyn::vendor_services::test
