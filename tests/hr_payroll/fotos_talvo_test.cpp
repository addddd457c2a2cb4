/*
 * Tests the portal's image handling. GetConvertGifToJpeg and GetConvertPNGToJPG rewrite a GIF or
 * PNG string in place as a JPEG of the same width and height, or throw EImagemInvalida and leave
 * the string untouched. The budget test resets the process's peak memory before each conversion
 * and reads it back afterwards, to show that oversized images are refused from their headers. The
 * FotosTalvo fixture scripts a peer server with three images. grava then downloads each record's
 * image URLs, stores the bytes in VRH_TALVO_TFOTOS under keys built from the record's ids, and
 * rewrites the record's JSON to name those keys.
 */
#include <gtest/gtest.h>

#include "busca_da_web_fixture.h"
#include "common/text/png_chunks.h"
#include "hr_payroll/portal/imagens_talvo.h"
#include "imagens_teste.h"
#include "support/image_bombs.h"
#include "support/peak_memory.h"

namespace zyn::hr_payroll {
namespace {

using test::BuscaDaWebFixture;

TEST(ImagensTalvo, GifAndPngBecomeJpegOfTheirSize) {
  // The screen is 7 x 5 with a blue frame written before a green one, so any pixel that is blue in
  // the JPEG came from the first frame.
  std::string gif = test::gifDeDoisQuadros(7, 5);
  GetConvertGifToJpeg(gif, 100);
  const test::JpegLido deGif = test::leJpeg(gif);
  EXPECT_EQ(deGif.largura, 7);
  EXPECT_EQ(deGif.altura, 5);
  const auto azul = deGif.pixel(3, 2);  // the first frame, not the second
  // JPEG is lossy, so the colour is checked within a margin rather than exactly: a green channel
  // under 40 and a blue channel over 215.
  EXPECT_LT(azul[1], 40);
  EXPECT_GT(azul[2], 215);

  // With w = 32, columns 0 to 15 are transparent black and columns 16 to 31 are opaque red.
  std::string png = test::pngComTransparencia(32, 16);
  GetConvertPNGToJPG(png);
  const test::JpegLido dePng = test::leJpeg(png);
  EXPECT_EQ(dePng.largura, 32);
  EXPECT_EQ(dePng.altura, 16);
  // All three channels above 230 show that the transparent black was drawn over white instead of
  // keeping its black colour.
  for (const int canal : dePng.pixel(2, 2)) EXPECT_GT(canal, 230);  // transparent over white
  // Column 29 lies in the red half, so its green channel stays low.
  EXPECT_LT(dePng.pixel(29, 2)[1], 40);

  // Every shape of rows converts: the count of the image data before libpng
  // refuses none of them.
  for (const zyn::test::PngFormato& formato : zyn::test::pngFormatos()) {
    SCOPED_TRACE(formato.nome);
    std::string jpeg = formato.bytes;
    GetConvertPNGToJPG(jpeg);
    // The expected width is read from the PNG header of the untouched bytes, not from a constant,
    // so each format in the list checks its own size.
    EXPECT_EQ(test::leJpeg(jpeg).largura, static_cast<int>(leMedidasPng(formato.bytes)->largura));
  }

  // The bytes carry a GIF signature and nothing decodable after it.
  std::string estragado = "GIF89a nada";
  EXPECT_THROW(GetConvertGifToJpeg(estragado, 100), EImagemInvalida);
  // A refused conversion must leave the caller's string as it was.
  EXPECT_EQ(estragado, "GIF89a nada");
  // The same bytes are not a PNG either, so the PNG converter refuses them too.
  EXPECT_THROW(GetConvertPNGToJPG(estragado), EImagemInvalida);
}

// Images a few kilobytes long that decode to a few times the budget of a
// decoded image (64 MiB by default) are refused from their headers, before
// their pixels take memory; a GIF gives only its first frame, so frames
// past it cost nothing; a PNG's text is never read, so 1,000 zTXt chunks
// around its image data (7.8 MB that would inflate to 8 GB) cost nothing
// either; a PNG whose image data inflates past its rows is refused before
// libpng inflates the rest; a camera's 4000 x 3000 photo converts.
TEST(ImagensTalvo, ImagesPastTheBudgetAreRefusedBeforeTheirPixelsAndAPhotoConverts) {
  // 64 MiB is 65,536 KiB, and peakMemoryKiB reports in KiB.
  constexpr long kOrcamentoKiB = 64 * 1024;
  // Every budget refusal ends with this suffix, so each case spells out only the part before it.
  const std::string sufixo = " MiB decodificados, acima do limite de 64 MiB ([SERVER] IMAGEM_LIMITE_MB)";
  // Each case either names the exact refusal message or gives the JPEG width and the memory limits
  // to check.
  const struct {
    const char* nome;
    std::string bytes;
    bool gif;
    std::string recusa;      // empty: converts
    int largura;             // of the JPEG, when it converts
    long custoMaximoKiB;     // 0: not measured
    std::string comoJpegDe;  // converts to the JPEG these bytes convert to; empty: not compared
  } casos[] = {
      {"PNG of 8192 x 8192", zyn::test::pngBomb(8192, 8192), false,
       "Imagem PNG recusada: 8192 x 8192 pixels ocupariam 192" + sufixo, 0, 0, ""},
      {"PNG of 16 x 16 whose image data inflates to 1 GB, zeros after its rows",
       zyn::test::pngZerosAfterRows(zyn::test::pngEscrito(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8), 1'000'000),
       false,
       "Imagem PNG recusada: os dados da imagem passam dos 1040 bytes que as linhas de 16 x 16 pixels pedem",
       0, 0, ""},
      {"GIF whose screen is 8192 x 8192", test::gifUniforme(8192, 8192, 1, 1), true,
       "Imagem GIF recusada: tela de 8192 x 8192 pixels ocuparia 192" + sufixo, 0, 0, ""},
      {"GIF whose frame is 16384 x 8192", test::gifUniforme(16, 16, 16384, 8192), true,
       "Imagem GIF recusada: tela de 16 x 16 e quadro de 16384 x 8192 pixels ocupariam 129" + sufixo, 0, 0,
       ""},
      {"GIF of 128 frames of 1024 x 1024", test::gifUniforme(1024, 1024, 1024, 1024, 128), true, "", 1024,
       kOrcamentoKiB, ""},
      {"PNG of 1,000 zTXt chunks", zyn::test::pngTextBomb(test::pngComTransparencia(320, 200)), false, "",
       320, kOrcamentoKiB / 4, test::pngComTransparencia(320, 200)},
      {"PNG photo of 4000 x 3000", test::pngComTransparencia(4000, 3000), false, "", 4000, 0, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // The inputs stay small: a refused case is under 1 MiB and a converting one is under 64 MiB.
    // This shows the refusal rests on the declared size and not on the file's length.
    ASSERT_LT(caso.bytes.size(), caso.recusa.empty() ? size_t{64} << 20 : size_t{1} << 20);
    std::string imagem = caso.bytes;
    // The peak is reset for each case so that one case's cost does not carry into the next.
    zyn::test::resetPeakMemory();
    const long antes = zyn::test::peakMemoryKiB();
    std::string erro;
    try {
      if (caso.gif)
        GetConvertGifToJpeg(imagem, 100);
      else
        GetConvertPNGToJPG(imagem);
    } catch (const EImagemInvalida& e) {
      erro = e.what();
    }
    // The cost is how far the peak rose during the single conversion.
    const long custo = zyn::test::peakMemoryKiB() - antes;
    EXPECT_EQ(erro, caso.recusa);
    if (!caso.recusa.empty()) {
      // A quarter of the budget is 16,384 KiB, far below the 192 MiB that an 8192 x 8192 image
      // would take at 3 bytes a pixel.
      EXPECT_LT(custo, kOrcamentoKiB / 4) << "refused before its pixels";
      EXPECT_TRUE(imagem == caso.bytes) << "left as it came";
      continue;
    }
    const test::JpegLido jpeg = test::leJpeg(imagem);
    EXPECT_EQ(jpeg.largura, caso.largura);
    if (caso.custoMaximoKiB != 0) {
      // The 128-frame GIF must stay under the whole budget and the zTXt PNG under a quarter of it.
      EXPECT_LT(custo, caso.custoMaximoKiB) << "only the first frame, or the pixels, are read";
    }
    // The PNG with text chunks must produce byte for byte the JPEG of the same PNG without them,
    // which shows the chunks change nothing.
    if (!caso.comoJpegDe.empty()) {
      std::string jpegDe = caso.comoJpegDe;
      GetConvertPNGToJPG(jpegDe);
      EXPECT_TRUE(imagem == jpegDe) << "the same pixels";
    }
  }
}

class FotosTalvo : public BuscaDaWebFixture {
 protected:
  FotosTalvo() {
    // Every image is served with status 200 and a generic content type, so the response headers
    // never identify the format.
    peer.script("/img/foo.jpg", ScriptedReplyBytes(kJpegServido));
    peer.script("/img/foto.png", ScriptedReplyBytes(test::pngComTransparencia(6, 4)));
    peer.script("/img/rg.gif", ScriptedReplyBytes(test::gifDeDoisQuadros(9, 8)));
  }
  static zyn::test::ScriptedReply ScriptedReplyBytes(std::string bytes) {
    return zyn::test::ScriptedReply{200, std::move(bytes), "application/octet-stream"};
  }
  std::string url(const std::string& nome) const { return peer.url() + "/img/" + nome; }
  std::string foto(const std::string& chave) {
    // The stored bytes are read back by their key.
    return valor("select BDIMAGEM from VRH_TALVO_TFOTOS where BDNOMEIMG = " + quotedSql(chave));
  }

  // The test expects these bytes back exactly, which shows an already-JPEG image is stored without
  // being reconverted.
  static constexpr const char* kJpegServido = "\xFF\xD8 bytes as served \xFF\xD9";
};

TEST_F(FotosTalvo, ImagesAreStoredUnderTheirKeysAndTheRecordNamesTheKeys) {
  // Every key is a prefix, this suffix and the extension of the record's name. The suffix holds
  // 12, the empresaId 3, vFuncionarioContribuinteId 456 and funcionarioContribuinteId 78, each
  // padded to six digits.
  const std::string fim = "_000012_000003_000456_000078";
  // The old CTPS row is absent from the name list checked below, because the record's CTPS name is
  // null.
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

  // The stored JPEG is the served bytes, unchanged.
  EXPECT_EQ(foto("CPF" + fim + ".jpg"), kJpegServido);
  // The PNG keeps its .png key but is stored converted to a JPEG.
  const test::JpegLido png = test::leJpeg(foto("COL" + fim + ".png"));
  EXPECT_EQ(png.largura, 6);
  EXPECT_EQ(png.altura, 4);
  const test::JpegLido gif = test::leJpeg(foto("RG" + fim + ".gif"));
  EXPECT_EQ(gif.largura, 9);
  EXPECT_EQ(gif.altura, 8);
  // PIS has no row because its download returns 404. CNH has no row because its URL is empty. CTPS
  // has no row because its name is null.
  EXPECT_EQ(linhas("select BDNOMEIMG from VRH_TALVO_TFOTOS order by BDNOMEIMG"),
            (std::vector<std::string>{"COL" + fim + ".png", "CPF" + fim + ".jpg", "RG" + fim + ".gif"}));
  EXPECT_TRUE(logContem("   Erro ao baixar a imagem: (Código: 404) "));

  const std::string json = jsonDe("COL.3.78.456");
  const auto contem = [&](const std::string& trecho) { return json.find(trecho) != std::string::npos; };
  EXPECT_TRUE(contem(R"("nomeImagemCPF":"CPF)" + fim + R"(.jpg")")) << json;
  EXPECT_TRUE(contem(R"("fotoNome":"COL)" + fim + R"(.png")")) << json;
  // The PIS name is still rewritten to its key even though nothing was stored under it.
  EXPECT_TRUE(contem(R"("nomeImagemPis":"PIS)" + fim + R"(.jpg")")) << json;
  EXPECT_TRUE(contem(R"("nomeImagemCTPS":"")")) << json;
  EXPECT_TRUE(contem(R"("nomeImagemCNH":"")")) << json;
  // Every url member is dropped from the stored record.
  EXPECT_FALSE(contem("url")) << json;
  // A record with no image members is stored exactly as it was received.
  EXPECT_EQ(jsonDe("COL.3.79.457"), semImagens);
}

// A refused image counts as one that does not convert: stored as it came,
// under its key, with the conversion's log line.
TEST_F(FotosTalvo, AnImagePastTheBudgetIsStoredAsItCame) {
  const std::string bomba = zyn::test::pngBomb(8192, 8192);
  peer.script("/img/bomba.png", ScriptedReplyBytes(bomba));
  const std::string registro =
      R"({"empresaId":"3","tipo":"funcionario","funcionarioContribuinteId":"78","vFuncionarioContribuinteId":"456",)"
      R"("fotoNome":"bomba.png","urlFoto":")" +
      url("bomba.png") + R"("})";
  grava("[" + registro + "]", 3);
  // A refused PNG follows the same path as one that fails to convert: its original bytes are
  // stored under the .png key.
  EXPECT_EQ(foto("COL_000012_000003_000456_000078.png"), bomba);
  EXPECT_TRUE(logContem("Erro ao converter imagem PNG para JPEG"));
  EXPECT_TRUE(logContem("Imagem PNG recusada: 8192 x 8192 pixels"));
}

TEST_F(FotosTalvo, LongKeysAreCutBeforeTheirExtension) {
  const std::string registro =
      R"({"empresaId":"3","tipo":"funcionario","funcionarioContribuinteId":"78","vFuncionarioContribuinteId":"4560000000",)"
      R"("nomeImagemTituloEleitor":"titulo.jpeg","urlImagemTituloEleitor":")" +
      url("foo.jpg") + R"("})";
  grava("[" + registro + "]", 3);
  // The record's id 4560000000 is wider than six digits and is kept whole rather than padded. The
  // extension comes from the record's name titulo.jpeg, not from the URL's .jpg.
  const std::string chave = "TIT_000012_000003_4560000000_000078";
  EXPECT_EQ(linhas("select BDNOMEIMG from VRH_TALVO_TFOTOS"),
            std::vector<std::string>{chave.substr(0, 45) + ".jpeg"});
}

}  // namespace
}  // namespace zyn::hr_payroll
