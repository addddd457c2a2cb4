// The content and branding methods of TZYNMetodos over the protocol, on a
// fresh database, with the bridge stand-in and the image cache.

#include <gtest/gtest.h>

#include <future>

#include "common/text/base64_zip.h"
#include "metodos_conteudo_fixture.h"

namespace zyn::vendor_services::test {
namespace {

TEST_F(MetodosConteudo, ImagesTravelAsDecimalBytesUnderTheirNames) {
  const std::string banner = pngDeTeste(16, 1);
  imagem("iBanner_1366.png", banner);
  imagem("iSelo_3_0_1920x1080.png", pngDeTeste(16, 2));
  imagem("iSplashScreen.png", pngDeTeste(16, 3));

  // The banner for the width, named as the background, and the size noted.
  const JsonValue fundo = chamar("Wallpaper", {n(1366), n(768), b(false)});
  ASSERT_EQ(fundo.elements().size(), 3u);
  // The bytes travel as decimal numbers joined by ", ", with no separator after the last one.
  EXPECT_TRUE(fundo.elements()[0].text().starts_with("137, 80, 78, 71, ")) << fundo.toJson();
  EXPECT_FALSE(fundo.elements()[0].text().ends_with(", "));
  EXPECT_EQ(fundo.elements()[1].toJson(), std::to_string(banner.size()));
  // The height is padded to four digits in the name, so 768 becomes 0768.
  EXPECT_EQ(fundo.elements()[2].text(), "iFundoNivra_1366x0768.png");
  // Converting the list back to a stream gives the stored banner byte for byte.
  EXPECT_EQ(vendor->bridgeUtil().JSONArrayToStream(fundo), banner);
  // With Brasao, the banner's bytes under the seal's name.
  EXPECT_EQ(chamar("Wallpaper", {n(1366), n(768), b(true)}).elements()[2].text(), "iSelo_3_0_1366x0768.png");
  // No banner that narrow: null, and the size is noted all the same.
  EXPECT_TRUE(chamar("Wallpaper", {n(800), n(600), b(false)}).isNull());
  // wsize.ini keeps one key per size asked, including 800x600, for which there was no image.
  // 1366x768 reads "1" even though it was asked twice.
  const IniFile wsize = IniFile::load(inst.pasta() / "wsize.ini");
  EXPECT_EQ(wsize.keys("WallpaperSize"), (std::vector<std::string>{"1366x768", "800x600"}));
  EXPECT_EQ(wsize.readString("WallpaperSize", "1366x768", ""), "1");

  EXPECT_EQ(chamar("WallpaperStream", {n(1920), n(1080), b(true)}).elements()[2].text(),
            "iBrasao_3_0_1920x1080.png");
  EXPECT_EQ(chamar("WallpaperStream", {n(1920), n(1080), b(false)}).elements()[2].text(),
            "iFundoNivra_1920x1080.png");
  // No seal is cached for 2560x1440, so the answer is null.
  EXPECT_TRUE(chamar("WallpaperStream", {n(2560), n(1440), b(true)}).isNull());
  // The variant and crest in the name come from the office row's '3;0'.
  EXPECT_EQ(chamar("SplashScreen").elements()[2].text(), "iSplashScreen_3_0.jpg");
  // The seal for 450 x 200: the first one at least that large.
  EXPECT_EQ(chamar("SplashScreenSelo").elements()[2].text(), "iSelo_3_0.jpg");
  // No hash, position or update is stored for this size, so these three answers are an empty
  // string, 0 and a fixed base date.
  EXPECT_EQ(chamar("WallpaperHash", {n(1920), n(1080)}).text(), "");
  EXPECT_EQ(chamar("WallpaperPos", {n(1920), n(1080)}).toJson(), "0");
  EXPECT_EQ(chamar("WallpaperUpdate").text(), "1899-12-30T00:00:00.000");
}

TEST_F(MetodosConteudo, TheCrestDigitOfThePersonalization) {
  const std::vector<std::pair<std::string, int>> casos = {
      {"3;0", 2}, {"3;1", 1}, {"3;12", 1}, {"4", 4}, {"3;", 2}};
  for (const auto& [tpun, esperado] : casos) {
    SCOPED_TRACE(tpun);
    // There is no where clause, so this changes the single row from SetUp.
    inst.executar("update TPERSONALIZACAO set BDTPUN = '" + tpun + "'");
    EXPECT_EQ(chamar("GetBrasaoPersonalizacao").toJson(), std::to_string(esperado));
  }
}

TEST_F(MetodosConteudo, ListingsPassThroughAndUploadsSetTheDownloadRequest) {
  conteudo.lista("AvisoList", {"Avisos\\20240131\\TFrmAbc(2).pdf"});
  conteudo.lista("AvisoDirectories", {"Avisos\\20240131"});
  const JsonValue data = s("2024-01-31T10:00:00.000");
  EXPECT_EQ(chamar("ListAvisos", {s("1.2.3.4"), data, s("TFrmAbc"), s("ana")}).toJson(),
            R"(["Avisos\\20240131\\TFrmAbc(2).pdf"])");
  EXPECT_EQ(chamar("ListAvisos", {s("1.2.3.4"), s("2020-01-01T00:00:00.000"), s("Outra"), s("bia")}).toJson(),
            R"(["Avisos\\20240131\\TFrmAbc(2).pdf"])");
  EXPECT_EQ(chamar("DownloadAvisoDir").toJson(), R"(["Avisos\\20240131"])");

  // The download request starts cleared, so each upload must set it for the check to pass.
  EXPECT_FALSE(download());
  chamar("UploadFAQ", {s("cGF5bG9hZA=="), s("TFrmAbc"), s("ana")});
  EXPECT_TRUE(download());
  vendor->wpTThreadBridgeZYN_Download() = false;
  chamar("UploadAviso", {s("cGF5bG9hZA=="), s("1.2.3.4"), data, s("TFrmAbc"), s("ana")});
  EXPECT_TRUE(download());
  std::vector<JsonValue> uploads;
  // Collects the bridge's upload requests in the order they were sent: FAQ first, then Aviso.
  for (const auto& p : bridge.requests())
    if (p.metodo == "upload") uploads.push_back(*JsonValue::parse(p.text()));
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].find("dir")->text(), "FAQ");
  // A FAQ upload replaces the existing file and sends 0 as its date. An Aviso upload carries the
  // version and does not replace.
  EXPECT_TRUE(uploads[0].find("substituir")->asBool());
  EXPECT_EQ(uploads[0].find("data")->toJson(), "0");
  EXPECT_EQ(uploads[1].find("dir")->text(), "Avisos");
  EXPECT_EQ(uploads[1].find("versao")->text(), "1.2.3.4");
  EXPECT_FALSE(uploads[1].find("substituir")->asBool());

  // A failing upload gives the bridge's error and leaves the request.
  vendor->wpTThreadBridgeZYN_Download() = false;
  // The bridge answers with an erroMsg body. The call turns this into an error with the fixed
  // prefix and does not set the download request.
  bridge.answerJson("upload", R"({"erroMsg":"sem espaço"})");
  EXPECT_EQ(erro("UploadFAQ", {s("x"), s("TFrmAbc"), s("ana")}),
            "Erro ao buscar os dados do BridgeZYN. Erro :Exception - sem espaço");
  EXPECT_FALSE(download());
}

TEST_F(MetodosConteudo, UploadTVJSonSendsTheCatalogueOneObjectPerScreen) {
  // One video with two form rows. The catalogue repeats the video once per form, each copy with a
  // single form.
  inst.executar(
      "insert into ROZIR (SISTEMAID, DESCRICAO, DATA, ARQUIVO, LINKACS, LINKAZURE, OCULTO) "
      "values (1, 'Vídeo', '2024-01-31', 'a.mp4', 'acs1', 'az1', 'N')");
  inst.executar("insert into ROZIR_FORMS (LINKACS, FORM) values ('acs1', 'TFrmA')");
  inst.executar("insert into ROZIR_FORMS (LINKACS, FORM) values ('acs1', 'TFrmB')");
  chamar("UploadTVJSon", {s("ana")});
  EXPECT_TRUE(download());

  std::optional<JsonValue> enviado;
  for (const auto& p : bridge.requests())
    if (p.metodo == "UploadROZIR") enviado = JsonValue::parse(p.text());
  ASSERT_TRUE(enviado);
  const std::string pacote = enviado->find("JSON")->text();
  // The JSON field holds a Base64 zip with an entry named arq.txt, read within the client's
  // package limit.
  const size_t limite = TClientMetodosBridge::kLimitePacote;
  ASSERT_TRUE(TBase64ZipUtils::entradaBase64Zipada(pacote, "arq.txt", limite));
  const auto videos = JsonValue::parse(TBase64ZipUtils::stringDeBase64Zipada(pacote, limite));
  ASSERT_TRUE(videos && videos->isArray());
  ASSERT_EQ(videos->elements().size(), 2u);
  std::vector<std::string> telas;
  for (const JsonValue& v : videos->elements()) {
    EXPECT_EQ(v.find("sistemaId")->text(), "1");
    // The database date is sent as dd/mm/yyyy.
    EXPECT_EQ(v.find("data")->text(), "31/01/2024");
    EXPECT_EQ(v.find("linkACS")->text(), "acs1");
    ASSERT_EQ(v.find("form")->elements().size(), 1u);
    telas.push_back(v.find("form")->elements()[0].find("class")->text());
  }
  // Sorted because the test does not fix the order of the two objects.
  std::sort(telas.begin(), telas.end());
  EXPECT_EQ(telas, (std::vector<std::string>{"TFrmA", "TFrmB"}));

  vendor->wpTThreadBridgeZYN_Download() = false;
  bridge.answerJson("UploadROZIR", R"({"erroMsg":"recusado"})");
  EXPECT_EQ(erro("UploadTVJSon", {s("ana")}),
            "Erro ao buscar os dados do BridgeZYN. Erro :Exception - recusado");
  EXPECT_FALSE(download());
}

// ROZIR_FORMS is rebuilt without a FORM column before the service starts, so reading the catalogue
// fails.
class MetodosConteudoSemForm : public MetodosConteudo {
 protected:
  void antesDeIniciar() override {
    inst.executar("drop table ROZIR_FORMS");
    inst.executar("create table ROZIR_FORMS (LINKACS varchar(250), FORMX varchar(100))");
  }
};

TEST_F(MetodosConteudoSemForm, AFailedReadOfTheCatalogueIsTheEnginesErrorAndSendsNothing) {
  const std::string e = erro("UploadTVJSon", {s("ana")});
  // The engine's message names the missing column. Nothing reaches the bridge and the download
  // request stays cleared.
  EXPECT_NE(e.find("FORM"), std::string::npos) << e;
  for (const auto& p : bridge.requests()) EXPECT_NE(p.metodo, "UploadROZIR");
  EXPECT_FALSE(download());
}

TEST_F(MetodosConteudo, UpdateFAQStoresTheListedScreenUpperCased) {
  // Nine bytes, including an embedded NUL. octet_length later shows that the whole payload was
  // stored.
  conteudo.arquivo("FAQ\\TFrAbc.pdf", std::string("faq\0bytes", 9));
  conteudo.lista("FAQList", {"FAQ\\Outra.pdf", "FAQ\\TFrAbc.pdf"});
  // 'tfrabc' matches the listed 'TFrAbc.pdf' regardless of case, and the screen is stored
  // upper-cased.
  chamar("UpdateFAQ", {s("tfrabc")});
  EXPECT_EQ(inst.escalar("select BDTELA || ':' || octet_length(BDARQUIVO) from TFAQ"), "TFRABC:9");
  // A screen that is not in the listing downloads nothing and adds no row.
  chamar("UpdateFAQ", {s("NaoListada")});
  EXPECT_EQ(inst.escalar("select count(*) from TFAQ"), "1");
}

// A download the bridge answers with something that is no payload is the
// call's error, and the screen's row stays as it was.
TEST_F(MetodosConteudo, UpdateFAQAnswersADownloadThatIsNoPayloadAndKeepsTheRow) {
  inst.executar("insert into TFAQ (BDTELA, BDARQUIVO) values ('TFRABC', 'faq velho')");
  conteudo.lista("FAQList", {"FAQ\\TFrAbc.pdf"});
  // An HTML answer with status 200 is not a payload. The error names the file, and the existing
  // row stays unchanged.
  conteudo.respostaCrua("FAQ\\TFrAbc.pdf", {200, "text/html", "<html>Bloqueado</html>"});
  EXPECT_EQ(erro("UpdateFAQ", {s("TFrAbc")}),
            "Erro ao buscar os dados do BridgeZYN. Arquivo FAQ\\TFrAbc.pdf inválido: a resposta não traz o "
            "arquivo");
  EXPECT_EQ(inst.escalar("select BDTELA || ':' || cast(BDARQUIVO as varchar(20)) from TFAQ"),
            "TFRABC:faq velho");
}

// The list request of UpdateFAQ runs outside the global section: another
// session's key allocation answers while the bridge holds its reply.
TEST_F(MetodosConteudo, UpdateFAQHoldsNoSectionWhileTheBridgeAnswers) {
  // chegou reports that the first FAQList request has reached the bridge; solta lets the bridge
  // answer it.
  std::promise<void> chegou, solta;
  auto soltaFuturo = solta.get_future().share();
  std::atomic<bool> primeiro{true};
  // Holds only the first FAQList request, for at most 60 s, so the list request stays open while
  // the key is asked for.
  conteudo.observa([&](const JsonValue& r) {
    if (r.find("metodo")->text() != "FAQList" || !primeiro.exchange(false)) return;
    chegou.set_value();
    soltaFuturo.wait_for(std::chrono::seconds(60));
  });
  // UpdateFAQ runs on a connection of its own, so the fixture's client stays free for the key
  // allocation.
  auto faq = std::async(std::launch::async, [&] {
    auto outro = connect();
    outro->call("TZYNMetodos", "UpdateFAQ", {s("TFrmAbc")});
  });
  ASSERT_EQ(chegou.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto chave = std::async(std::launch::async, [&] {
    return chamar("GetChaveProcesso", {n(50), n(3)}).toJson();
  });
  // The result is taken before releasing the bridge, and the asserts come only after faq.get(). A
  // failed assert therefore never leaves the held request or its future blocking the test's end.
  const bool respondeu = chave.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  solta.set_value();
  faq.get();
  ASSERT_TRUE(respondeu);
  EXPECT_EQ(chave.get(), "50");
}

}  // namespace
}  // namespace zyn::vendor_services::test
