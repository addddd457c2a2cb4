// The branding image cache: lookups by the file-name convention, the
// variant and crest of the database, and the recolouring of backgrounds.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/text/hashes.h"
#include "support/image_bombs.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "wallpaper_fixture.h"

namespace zyn::vendor_services::test {
namespace {

namespace fs = std::filesystem;

std::string md5(const fs::path& arquivo) { return HashMD5File(arquivo); }

using Wallpaper = WallpaperFixture;

TEST_F(Wallpaper, LookupsByNameAndSize) {
  tpun("3;0");
  const fs::path fundo1366 = imagem("iFundoNivra_1366x0768_2.png");
  const fs::path fundo1024 = imagem("iFundoNivra_1024x0768_1.png");
  const fs::path fundo1920 = imagem("iFundoNivra_1920x1080_3.png");
  const fs::path banner1366 = imagem("iBanner_1366.png", kAzul);
  imagem("iBanner_1920.png", kVermelho);
  imagem("iSelo_3_0_1920x1080.png");
  const fs::path selo2560 = imagem("iSelo_3_1_2560x1440.png", kAzul);
  imagem("iFundoNivra_800x600.png", kBranco, kBranco, 20, 12);
  const fs::path splash = imagem("iSplashScreen.png", kBranco, kBranco, 10, 11);
  base.write("Wallpaper/leia-me.txt", "não é imagem");
  auto c = cache();
  c->CarregarOqueJaTem();
  ASSERT_EQ(c->Count(), 9);

  EXPECT_EQ(c->getWallpaperHash(1366, 768), md5(fundo1366));
  EXPECT_EQ(c->getSeloPos(1366, 768), 2);
  EXPECT_EQ(c->getSeloPos(400, 150), 3);  // small sizes ask for 1920 x 1080
  EXPECT_EQ(c->getWallpaperHash(1280, 800), md5(fundo1920));
  EXPECT_EQ(c->getWallpaperHash(1024, 768), md5(fundo1024));
  EXPECT_EQ(c->getWallpaperStream(1600, 0), zyn::test::readFile(banner1366));
  EXPECT_FALSE(c->getWallpaperStream(1000, 0));
  // The nearest larger seal matches the variant only, so crest 1 serves.
  EXPECT_EQ(c->getSeloHash(2560, 1440), md5(selo2560));
  EXPECT_EQ(c->getBrasaoStream(2560, 1440), zyn::test::readFile(selo2560));
  EXPECT_EQ(c->getSplashScreen(), zyn::test::readFile(splash));

  for (int i = 0; i < c->Count(); ++i) {
    const TWallpaperFile f = c->Item(i);
    if (f.FileName.ends_with("iFundoNivra_800x600.png")) {
      EXPECT_EQ(f.Width, 20);
      EXPECT_EQ(f.Height, 12);
      EXPECT_EQ(f.Position, 0);
    }
    if (f.FileName.ends_with("iSplashScreen.png")) {
      EXPECT_EQ(f.Width, 10);
      EXPECT_EQ(f.Height, 11);
    }
  }

  // Only the 1024 x 768 background: nothing for 1280 x 800.
  c->Clear();
  c->Add(fundo1024);
  EXPECT_EQ(c->getWallpaperHash(1280, 800), "");
  EXPECT_EQ(c->getSeloPos(1280, 800), 0);
  EXPECT_FALSE(c->getWallpaper(1280, 800));
}

TEST_F(Wallpaper, VariantAndCrestAreReadOnceFromTheDatabase) {
  struct Caso {
    const char* tpun;  // none: null
    int tipo, brasao;
  };
  for (const Caso caso :
       {Caso{"3", 2, 3}, Caso{"3;1", 3, 1}, Caso{"0;12", 2, 12}, Caso{"x;y", 2, 0}, Caso{nullptr, 2, 0}}) {
    SCOPED_TRACE(caso.tpun ? caso.tpun : "null");
    if (caso.tpun)
      tpun(caso.tpun);
    else
      db.isql("UPDATE TPERSONALIZACAO SET BDTPUN = NULL;\nCOMMIT;\n");
    auto c = cache();
    EXPECT_EQ(c->getTipoNivra(), caso.tipo);
    EXPECT_EQ(c->getBrasaoNivra(), caso.brasao);
    tpun("7;7");
    EXPECT_EQ(c->getTipoNivra(), caso.tipo);
  }
}

TEST_F(Wallpaper, AFileThatDoesNotDecodeRaisesAndTheOthersStillAnswer) {
  const fs::path bom = imagem("iFundoNivra_1366x0768_2.png");
  const fs::path ruim = base.write("Wallpaper/iFundoNivra_1920x1080_1.png", "\x89PNG mas não");
  auto c = cache();
  c->Add(bom);
  EXPECT_THROW(c->Add(ruim), EInvalidGraphic);
  EXPECT_THROW(c->Add(base / "Wallpaper" / "falta.png"), EInOutError);
  c->Add(base.write("Wallpaper/leia-me.txt", "x"));  // not a PNG name: ignored
  EXPECT_EQ(c->Count(), 1);
  EXPECT_EQ(c->getWallpaperHash(1366, 768), md5(bom));
  EXPECT_EQ(c->getWallpaperHash(1280, 720), md5(bom));  // the nearest larger

  // The load of the folder leaves the broken file out and keeps the rest.
  auto d = cache();
  d->CarregarOqueJaTem();
  EXPECT_EQ(d->Count(), 1);
  EXPECT_EQ(d->getUpdate(), clock.now());
}

TEST_F(Wallpaper, RefreshRecoloursBackgroundsToTheirSealAndKeepsTheHash) {
  // Part of the background in another colour stays as it is.
  const fs::path fundo = base.write("Wallpaper/iFundoNivra_1920x1080_1.png",
                                    pngBytes(16, 16, [](int x, int) { return x < 4 ? kBranco : kVermelho; }));
  imagem("iSelo_2_0_1920x1080.png", kBranco, kAzul);
  const std::string antes = zyn::test::readFile(fundo);
  auto c = cache();
  c->Add(fundo);
  c->Add(base / "Wallpaper" / "iSelo_2_0_1920x1080.png");
  const std::string hash = c->getWallpaperHash(1920, 1080);
  c->setUpdate(clock.now());

  const std::string depois = zyn::test::readFile(fundo);
  EXPECT_NE(depois, antes);
  EXPECT_EQ(pixelPng(depois, 8, 8), std::make_pair(kAzul, 200));
  EXPECT_EQ(pixelPng(depois, 1, 1).first, kBranco);
  EXPECT_EQ(pixelPng(*c->Item(0).FFileStrem, 8, 8).first, kAzul);
  EXPECT_EQ(c->getWallpaper(1920, 1080)->corRGB(15, 15), kAzul);
  EXPECT_EQ(c->getWallpaperHash(1920, 1080), hash);

  // A black seal changes nothing.
  const fs::path outro = imagem("iFundoNivra_1366x0768_1.png", kVermelho, kVermelho);
  imagem("iSelo_2_0_1366x0768.png", kPreto, kPreto);
  const std::string bytes = zyn::test::readFile(outro);
  auto d = cache();
  d->Add(outro);
  d->Add(base / "Wallpaper" / "iSelo_2_0_1366x0768.png");
  d->setUpdate(clock.now());
  EXPECT_EQ(zyn::test::readFile(outro), bytes);
  EXPECT_EQ(*d->Item(0).FFileStrem, bytes);
}

// Readers of one size while the synchroniser's refill and refresh run; the
// thread sanitizer's run of this suite checks the locking.
using WallpaperConcorrencia = WallpaperFixture;

TEST_F(WallpaperConcorrencia, ReadersDuringRefreshSeeWholeImages) {
  const std::string vermelho = pngBytes(16, 16, [](int, int) { return kVermelho; });
  const fs::path fundo = base.write("Wallpaper/iFundoNivra_1920x1080_1.png", vermelho);
  const fs::path selo = imagem("iSelo_2_0_1920x1080.png", kBranco, kAzul);
  auto c = cache();
  c->Add(fundo);
  c->Add(selo);
  c->getTipoNivra();
  std::atomic<bool> fim{false};
  std::vector<std::jthread> leitores;
  for (int i = 0; i < 3; ++i)
    leitores.emplace_back([&] {
      while (!fim) {
        if (auto img = c->getWallpaper(1920, 1080)) {
          const uint32_t cor = img->corRGB(8, 8);
          EXPECT_TRUE(cor == kVermelho || cor == kAzul);
        }
        try {
          const TWallpaperFile f = c->Item(0);
          EXPECT_FALSE(f.FFileStrem->empty());
        } catch (const EStringListError&) {
          // read between the clear and the refill
        }
        c->getWallpaperHash(1920, 1080);
      }
    });
  for (int rodada = 0; rodada < 20; ++rodada) {
    base.write("Wallpaper/iFundoNivra_1920x1080_1.png", vermelho);
    c->Clear();
    c->Add(fundo);
    c->Add(selo);
    c->setUpdate(clock.now());
  }
  fim = true;
  leitores.clear();
  EXPECT_EQ(c->getWallpaper(1920, 1080)->corRGB(8, 8), kAzul);
}

// A PNG of a few kilobytes that decodes to four times the budget of a
// decoded image (64 MiB by default) is refused from its header, before its
// pixels take memory; one of 16 x 16 pixels whose image data inflates far
// past its rows is refused too, before libpng inflates the rest; a
// camera's 4000 x 3000 photo decodes.
TEST(ImagemPng, APngPastTheBudgetIsRefusedBeforeItsPixelsAndAPhotoDecodes) {
  const std::string bomba = zyn::test::pngBomb(8192, 8192);
  ASSERT_LT(bomba.size(), 64u * 1024);
  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  std::string erro;
  try {
    decodificaPng(bomba);
  } catch (const EInvalidGraphic& e) {
    erro = e.what();
  }
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, 16 * 1024);
  EXPECT_EQ(erro,
            "Imagem PNG recusada: 8192 x 8192 pixels ocupariam 256 MiB decodificados, acima do limite de 64 "
            "MiB ([SERVER] IMAGEM_LIMITE_MB)");

  // Zeros after its rows: the 4 MB of its stream would inflate to 4 GB,
  // which libpng's reader goes through a kilobyte at a time after the rows.
  const std::string zeros =
      zyn::test::pngZerosAfterRows(zyn::test::pngEscrito(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8), 4'000'000);
  erro.clear();
  try {
    decodificaPng(zeros);
  } catch (const EInvalidGraphic& e) {
    erro = e.what();
  }
  EXPECT_EQ(erro,
            "Imagem PNG recusada: os dados da imagem passam dos 1040 bytes que as linhas de 16 x 16 pixels "
            "pedem");

  const std::string foto = pngBytes(4000, 3000, [](int x, int y) { return x == y ? kAzul : kBranco; });
  const ImagemRGBA imagem = decodificaPng(foto);
  EXPECT_EQ(imagem.largura, 4000);
  EXPECT_EQ(imagem.altura, 3000);
  EXPECT_EQ(imagem.corRGB(2999, 2999), kAzul);
}

using zyn::test::pngEscrito;

// The RGBA pixels libpng's simplified reader gives for the bytes as they
// stand: what the decoder gave before text chunks were kept from libpng.
std::vector<uint8_t> pixelsComoAntes(const std::string& bytes) {
  png_image imagem{};
  imagem.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&imagem, bytes.data(), bytes.size()))
    throw std::runtime_error(imagem.message);
  imagem.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(imagem));
  if (!png_image_finish_read(&imagem, nullptr, pixels.data(), 0, nullptr))
    throw std::runtime_error(imagem.message);
  return pixels;
}

// A PNG costs its pixels, not its text: the 1,000 zTXt chunks around its
// image data (7.8 MB that libpng would inflate to 8 GB, keeping the half
// before the data, 4 GB, while it reads the header) never reach libpng, so
// the image decodes to the pixels of its copy without them, within a few
// MiB. The chunks that give the colours (transparency, gamma, colour space)
// still reach it: images with them decode to the pixels libpng's reader
// gives for their bytes as they stand, as before, and where those chunks
// count the pixels differ from the same image's without them. Chunks the
// reader does not use for the pixels (background, significant bits,
// density, time, text) change nothing when left out.
TEST(ImagemPng, AnImageCostsItsPixelsNotItsTextAndItsColoursDecodeAsBefore) {
  constexpr long kCustoMaximoKiB = 16 * 1024;
  const auto escrito = [](int tipo, int bits, const std::function<void(png_structp, png_infop)>& blocos) {
    return pngEscrito(40, 30, tipo, bits, blocos);
  };
  const auto nada = [](png_structp, png_infop) {};
  const std::string foto = pngBytes(64, 48, [](int x, int y) { return x == y ? kAzul : kBranco - x - y; });
  const std::string gamaLinear = escrito(PNG_COLOR_TYPE_GRAY_ALPHA, 8, [](png_structp p, png_infop i) {
    png_set_gAMA_fixed(p, i, PNG_GAMMA_LINEAR);
  });
  const std::string srgb = escrito(PNG_COLOR_TYPE_RGB, 8, [](png_structp p, png_infop i) {
    png_set_sRGB_gAMA_and_cHRM(p, i, PNG_sRGB_INTENT_PERCEPTUAL);
  });
  const std::string rgba16 = escrito(PNG_COLOR_TYPE_RGB_ALPHA, 16, [](png_structp p, png_infop i) {
    png_set_gAMA_fixed(p, i, 70000);
    png_set_cHRM_fixed(p, i, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
  });
  const std::string paleta = escrito(PNG_COLOR_TYPE_PALETTE, 4, [](png_structp p, png_infop i) {
    png_byte alfa[6] = {0, 40, 80, 120, 160, 200};
    png_set_tRNS(p, i, alfa, 6, nullptr);
    png_set_gAMA_fixed(p, i, PNG_GAMMA_LINEAR);
  });
  const std::string cinzaTransparente = escrito(PNG_COLOR_TYPE_GRAY, 8, [](png_structp p, png_infop i) {
    png_color_16 transparente{};
    transparente.gray = 91;  // the first sample of the second row
    png_set_tRNS(p, i, nullptr, 0, &transparente);
  });
  const std::string outros = escrito(PNG_COLOR_TYPE_RGB, 8, [](png_structp p, png_infop i) {
    png_color_16 fundo{};
    fundo.red = 255;
    png_set_bKGD(p, i, &fundo);
    png_color_8 bits{5, 6, 5, 0, 0};
    png_set_sBIT(p, i, &bits);
    png_set_pHYs(p, i, 3780, 3780, PNG_RESOLUTION_METER);
    png_time hora{2024, 3, 5, 12, 0, 0};
    png_set_tIME(p, i, &hora);
    png_text texto{};
    texto.compression = PNG_TEXT_COMPRESSION_zTXt;
    texto.key = const_cast<char*>("Comment");
    texto.text = const_cast<char*>("um comentário");
    png_set_text(p, i, &texto, 1);
  });
  const struct {
    const char* nome;
    std::string bytes;
    std::string comoAntes;  // bytes libpng's reader decodes to the pixels expected
    std::string semCores;   // the image without its colour chunks, when they count
  } casos[] = {
      {"1,000 zTXt chunks before and after the image data", zyn::test::pngTextBomb(foto), foto, ""},
      {"grey and alpha, linear gAMA", gamaLinear, gamaLinear, escrito(PNG_COLOR_TYPE_GRAY_ALPHA, 8, nada)},
      {"RGB, sRGB (gAMA and cHRM beside it)", srgb, srgb, ""},
      {"RGBA of 16 bits, gAMA and cHRM", rgba16, rgba16, escrito(PNG_COLOR_TYPE_RGB_ALPHA, 16, nada)},
      {"palette, tRNS and linear gAMA", paleta, paleta, escrito(PNG_COLOR_TYPE_PALETTE, 4, nada)},
      {"grey, tRNS", cinzaTransparente, cinzaTransparente, escrito(PNG_COLOR_TYPE_GRAY, 8, nada)},
      {"RGB, bKGD, sBIT, pHYs, tIME and zTXt", outros, outros, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::vector<uint8_t> esperados = pixelsComoAntes(caso.comoAntes);
    zyn::test::resetPeakMemory();
    const long antes = zyn::test::peakMemoryKiB();
    const ImagemRGBA imagem = decodificaPng(caso.bytes);
    EXPECT_LT(zyn::test::peakMemoryKiB() - antes, kCustoMaximoKiB);
    EXPECT_TRUE(imagem.pixels == esperados);
    if (!caso.semCores.empty()) {
      EXPECT_FALSE(imagem.pixels == pixelsComoAntes(caso.semCores)) << "the colour chunks count";
    }
    const CabecalhoPng cabecalho = lePngCabecalho(caso.bytes);
    EXPECT_EQ(cabecalho.largura, static_cast<uint32_t>(imagem.largura));
    EXPECT_EQ(cabecalho.altura, static_cast<uint32_t>(imagem.altura));
    EXPECT_EQ(cabecalho.bytesRGBA, imagem.pixels.size());
  }
}

// The count of the image data before libpng changes no image: every shape
// of rows decodes to the pixels libpng's reader gives for its bytes as they
// stand, bytes after the zlib stream's end included.
TEST(ImagemPng, EveryShapeOfRowsDecodesAsBefore) {
  for (const zyn::test::PngFormato& formato : zyn::test::pngFormatos()) {
    SCOPED_TRACE(formato.nome);
    const std::vector<uint8_t> esperados = pixelsComoAntes(formato.bytes);
    EXPECT_TRUE(decodificaPng(formato.bytes).pixels == esperados);
  }
}

}  // namespace
}  // namespace zyn::vendor_services::test
