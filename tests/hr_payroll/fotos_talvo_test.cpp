#include <gtest/gtest.h>

#include "busca_da_web_fixture.h"
#include "hr_payroll/portal/imagens_talvo.h"
#include "imagens_teste.h"

namespace zyn::hr_payroll {
namespace {

using test::BuscaDaWebFixture;

TEST(ImagensTalvo, GifAndPngBecomeJpegOfTheirSize) {
  std::string gif = test::gifDeDoisQuadros(7, 5);
  GetConvertGifToJpeg(gif, 100);
  const test::JpegLido deGif = test::leJpeg(gif);
  EXPECT_EQ(deGif.largura, 7);
  EXPECT_EQ(deGif.altura, 5);
  const auto azul = deGif.pixel(3, 2);  // the first frame, not the second
  EXPECT_LT(azul[1], 40);
  EXPECT_GT(azul[2], 215);

  std::string png = test::pngComTransparencia(32, 16);
  GetConvertPNGToJPG(png);
  const test::JpegLido dePng = test::leJpeg(png);
  EXPECT_EQ(dePng.largura, 32);
  EXPECT_EQ(dePng.altura, 16);
  for (const int canal : dePng.pixel(2, 2)) EXPECT_GT(canal, 230);  // transparent over white
  EXPECT_LT(dePng.pixel(29, 2)[1], 40);

  std::string estragado = "GIF89a nada";
  EXPECT_THROW(GetConvertGifToJpeg(estragado, 100), EImagemInvalida);
  EXPECT_EQ(estragado, "GIF89a nada");
  EXPECT_THROW(GetConvertPNGToJPG(estragado), EImagemInvalida);
}

class FotosTalvo : public BuscaDaWebFixture {
 protected:
  FotosTalvo() {
    peer.script("/img/foo.jpg", ScriptedReplyBytes(kJpegServido));
    peer.script("/img/foto.png", ScriptedReplyBytes(test::pngComTransparencia(6, 4)));
    peer.script("/img/rg.gif", ScriptedReplyBytes(test::gifDeDoisQuadros(9, 8)));
  }
  static zyn::test::ScriptedReply ScriptedReplyBytes(std::string bytes) {
    return zyn::test::ScriptedReply{200, std::move(bytes), "application/octet-stream"};
  }
  std::string url(const std::string& nome) const { return peer.url() + "/img/" + nome; }
  std::string foto(const std::string& chave) {
    return valor("select BDIMAGEM from VRH_TALVO_TFOTOS where BDNOMEIMG = " + quotedSql(chave));
  }

  static constexpr const char* kJpegServido = "\xFF\xD8 bytes as served \xFF\xD9";
};

TEST_F(FotosTalvo, ImagesAreStoredUnderTheirKeysAndTheRecordNamesTheKeys) {
  const std::string fim = "_000012_000003_000456_000078";
  executa("insert into VRH_TALVO_TFOTOS (BDNOMEIMG, BDIMAGEM) values ('CTPS" + fim + "', 'antiga')");
  const std::string registro =
      R"({"empresaId":"3","tipo":"funcionario","funcionarioContribuinteId":"78","vFuncionarioContribuinteId":"456",)"
      R"("nomeImagemCPF":"foo.jpg","urlImagemCPF":")" +
      url("foo.jpg") +
      R"(",)"
      R"("fotoNome":"foto.png","urlFoto":")" +
      url("foto.png") +
      R"(",)"
      R"("nomeImagemRG":"rg.gif","urlImagemRG":")" +
      url("rg.gif") +
      R"(",)"
      R"("nomeImagemPis":"pis.jpg","urlImagemPis":")" +
      url("nada.jpg") +
      R"(",)"
      R"("nomeImagemCTPS":null,"urlImagemCTPS":")" +
      url("ctps.jpg") +
      R"(",)"
      R"("nomeImagemCNH":"cnh.jpg","urlImagemCNH":""})";
  const std::string semImagens =
      R"({"empresaId":"3","tipo":"funcionario","funcionarioContribuinteId":"79","vFuncionarioContribuinteId":"457","nome":"Zé"})";
  grava("[" + registro + "," + semImagens + "]", 3);

  EXPECT_EQ(foto("CPF" + fim + ".jpg"), kJpegServido);
  const test::JpegLido png = test::leJpeg(foto("COL" + fim + ".png"));
  EXPECT_EQ(png.largura, 6);
  EXPECT_EQ(png.altura, 4);
  const test::JpegLido gif = test::leJpeg(foto("RG" + fim + ".gif"));
  EXPECT_EQ(gif.largura, 9);
  EXPECT_EQ(gif.altura, 8);
  EXPECT_EQ(linhas("select BDNOMEIMG from VRH_TALVO_TFOTOS order by BDNOMEIMG"),
            (std::vector<std::string>{"COL" + fim + ".png", "CPF" + fim + ".jpg", "RG" + fim + ".gif"}));
  EXPECT_TRUE(logContem("   Erro ao baixar a imagem: (Código: 404) "));

  const std::string json = jsonDe("COL.3.78.456");
  const auto contem = [&](const std::string& trecho) { return json.find(trecho) != std::string::npos; };
  EXPECT_TRUE(contem(R"("nomeImagemCPF":"CPF)" + fim + R"(.jpg")")) << json;
  EXPECT_TRUE(contem(R"("fotoNome":"COL)" + fim + R"(.png")")) << json;
  EXPECT_TRUE(contem(R"("nomeImagemPis":"PIS)" + fim + R"(.jpg")")) << json;
  EXPECT_TRUE(contem(R"("nomeImagemCTPS":"")")) << json;
  EXPECT_TRUE(contem(R"("nomeImagemCNH":"")")) << json;
  EXPECT_FALSE(contem("url")) << json;
  EXPECT_EQ(jsonDe("COL.3.79.457"), semImagens);
}

TEST_F(FotosTalvo, LongKeysAreCutBeforeTheirExtension) {
  const std::string registro =
      R"({"empresaId":"3","tipo":"funcionario","funcionarioContribuinteId":"78","vFuncionarioContribuinteId":"4560000000",)"
      R"("nomeImagemTituloEleitor":"titulo.jpeg","urlImagemTituloEleitor":")" +
      url("foo.jpg") + R"("})";
  grava("[" + registro + "]", 3);
  const std::string chave = "TIT_000012_000003_4560000000_000078";
  EXPECT_EQ(linhas("select BDNOMEIMG from VRH_TALVO_TFOTOS"),
            std::vector<std::string>{chave.substr(0, 45) + ".jpeg"});
}

}  // namespace
}  // namespace zyn::hr_payroll
