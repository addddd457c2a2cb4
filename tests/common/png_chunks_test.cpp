#include "common/text/png_chunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/image_bombs.h"

namespace zyn {
namespace {

const std::string kAssinaturaPng("\x89PNG\r\n\x1a\n", 8);

std::string inteiroPng(uint32_t valor) {
  return {static_cast<char>(valor >> 24), static_cast<char>(valor >> 16 & 0xFF),
          static_cast<char>(valor >> 8 & 0xFF), static_cast<char>(valor & 0xFF)};
}

// A chunk as it stands in the file; the walk never checks the CRC, so the
// data's first byte stands in for it, which tells the chunks apart.
std::string pedacoPng(const std::string& nome, const std::string& dados) {
  return inteiroPng(static_cast<uint32_t>(dados.size())) + nome + dados + "CRC" +
         (dados.empty() ? '-' : dados[0]);
}

std::string ihdrPng(uint32_t largura, uint32_t altura, char bits = 8, char tipo = 6,
                    char entrelacamento = 0) {
  return pedacoPng(
      "IHDR", inteiroPng(largura) + inteiroPng(altura) + bits + tipo + std::string(2, '\0') + entrelacamento);
}

// The names of the chunks, in order, of bytes whose every chunk is whole.
std::vector<std::string> nomesPng(const std::string& png) {
  std::vector<std::string> nomes;
  for (size_t p = kAssinaturaPng.size(); p + 12 <= png.size();) {
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(png[p])) << 24 |
                       static_cast<uint32_t>(static_cast<uint8_t>(png[p + 1])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(png[p + 2])) << 8 |
                       static_cast<uint8_t>(png[p + 3]);
    nomes.push_back(png.substr(p + 4, 4));
    p += 12 + n;
  }
  return nomes;
}

// libpng gets the chunks of the pixels and their colours, whole and in
// their order, and no text, profile, palette suggestion, Exif or unknown
// ancillary chunk, wherever it stands (before or after the image data,
// between two IDATs); an unknown critical chunk stays for libpng to refuse.
TEST(PngParaDecodificar, LibpngGetsThePixelsAndColoursChunksOnly) {
  const std::string ihdr = ihdrPng(3, 2), gama = pedacoPng("gAMA", inteiroPng(45455)),
                    srgb = pedacoPng("sRGB", std::string(1, '\0')),
                    chrm = pedacoPng("cHRM", std::string(32, '\x01')), plte = pedacoPng("PLTE", "abcdef"),
                    trns = pedacoPng("tRNS", "z"), idat1 = pedacoPng("IDAT", "1 pixels"),
                    idat2 = pedacoPng("IDAT", "2 pixels"), critico = pedacoPng("CrIT", "?"),
                    iend = pedacoPng("IEND", "");
  const std::string texto = pedacoPng("tEXt", std::string("Comment\0texto", 13));
  const std::string zTexto = pedacoPng("zTXt", std::string("Comment\0\0xx", 11));
  const std::string iTexto = pedacoPng("iTXt", std::string("Comment\0\1\0\0\0xx", 14));
  const std::string perfil = pedacoPng("iCCP", std::string("icc\0\0xx", 7));
  const std::string paleta = pedacoPng("sPLT", std::string("p\0\x08", 3) + "rgbaff");
  const std::string exif = pedacoPng("eXIf", "MM\0*");
  const std::string outros = pedacoPng("bKGD", "ab") + pedacoPng("pHYs", "123456789") +
                             pedacoPng("tIME", "1234567") + pedacoPng("prVt", "privado");

  const std::string png = kAssinaturaPng + ihdr + texto + gama + zTexto + srgb + iTexto + chrm + perfil +
                          plte + paleta + trns + exif + outros + idat1 + texto + idat2 + zTexto + critico +
                          iTexto + iend + "bytes after the end";
  const std::string copia = pngParaDecodificar(png);
  EXPECT_EQ(copia, kAssinaturaPng + ihdr + gama + srgb + chrm + plte + trns + idat1 + idat2 + critico + iend);
  EXPECT_EQ(nomesPng(copia), (std::vector<std::string>{"IHDR", "gAMA", "sRGB", "cHRM", "PLTE", "tRNS", "IDAT",
                                                       "IDAT", "CrIT", "IEND"}));

  const std::string simples = kAssinaturaPng + ihdr + idat1 + iend;
  EXPECT_EQ(pngParaDecodificar(simples), simples) << "an image without such chunks goes as it is";
}

// Bytes that are not a chunk stream from some point on go to libpng from
// there as they stand, so it fails on them as it did on the original; what
// it reads before them has lost its text all the same.
TEST(PngParaDecodificar, WhatIsNoChunkGoesToLibpngAsItStands) {
  const std::string ihdr = ihdrPng(3, 2), idat = pedacoPng("IDAT", "pixels"), iend = pedacoPng("IEND", "");
  const std::string texto = pedacoPng("tEXt", std::string("Comment\0texto", 13));
  const std::string inicio = kAssinaturaPng + ihdr + texto + idat;
  const std::string semTexto = kAssinaturaPng + ihdr + idat;
  const struct {
    const char* nome;
    std::string resto;  // after `inicio`
  } casos[] = {
      {"a text chunk cut short", inteiroPng(100) + "zTXt" + "only a few bytes"},
      {"a length past 2^31 - 1", inteiroPng(0x80000000u) + "tEXt" + std::string(16, 'x')},
      {"a name that is not letters", pedacoPng("tE1t", "x") + texto + iend},
      {"less than a chunk's frame", std::string("\0\0\0", 3)},
      {"no IEND", ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    EXPECT_EQ(pngParaDecodificar(inicio + caso.resto), semTexto + caso.resto);
  }

  for (const std::string& outro :
       {std::string("GIF89a nada"), std::string(), std::string("\x89PNG\r\n", 6)}) {
    EXPECT_EQ(pngParaDecodificar(outro), outro) << "no signature: as it is";
  }
}

TEST(PngParaDecodificar, TheSizeIsIhdrsWhenTheBytesBeginWithIt) {
  const std::string iend = pedacoPng("IEND", "");
  EXPECT_EQ(leMedidasPng(kAssinaturaPng + ihdrPng(8192, 3) + iend)->largura, 8192u);
  EXPECT_EQ(leMedidasPng(kAssinaturaPng + ihdrPng(8192, 3) + iend)->altura, 3u);
  EXPECT_EQ(leMedidasPng(kAssinaturaPng + ihdrPng(0xFFFFFFFFu, 0xFFFFFFFFu))->altura, 0xFFFFFFFFu)
      << "the size as it stands; libpng refuses it when it decodes";

  const std::string ihdr = ihdrPng(3, 2);
  const struct {
    const char* nome;
    std::string bytes;
  } recusados[] = {
      {"no signature", ihdr + iend},
      {"a text chunk before IHDR",
       kAssinaturaPng + pedacoPng("tEXt", std::string("Comment\0x", 9)) + ihdr + iend},
      {"IHDR of 12 bytes", kAssinaturaPng + pedacoPng("IHDR", std::string(12, '\1')) + iend},
      {"IHDR cut short", (kAssinaturaPng + ihdr).substr(0, kAssinaturaPng.size() + 20)},
  };
  for (const auto& caso : recusados) EXPECT_EQ(leMedidasPng(caso.bytes), std::nullopt) << caso.nome;
}

// The rows' bytes are what libpng's own writer deflates for each format:
// every bit depth, a palette, grey with alpha, RGBA of 16 bits, widths not
// a multiple of 8, interlaced images whose passes are partly empty.
TEST(PngDadosDaImagem, TheRowsAreWhatLibpngWritesForEachFormat) {
  const struct {
    uint32_t largura, altura;
    int tipo, bits;
    bool entrelacada;
    uint64_t linhas;  // worked out by hand
  } casos[] = {
      {13, 3, PNG_COLOR_TYPE_GRAY, 1, false, 3 * (1 + 2)},
      {13, 3, PNG_COLOR_TYPE_GRAY, 2, false, 3 * (1 + 4)},
      {13, 3, PNG_COLOR_TYPE_GRAY, 4, false, 3 * (1 + 7)},
      {5, 2, PNG_COLOR_TYPE_GRAY, 16, false, 2 * (1 + 10)},
      {7, 2, PNG_COLOR_TYPE_PALETTE, 1, false, 2 * (1 + 1)},
      {5, 2, PNG_COLOR_TYPE_PALETTE, 4, false, 2 * (1 + 3)},
      {5, 2, PNG_COLOR_TYPE_PALETTE, 8, false, 2 * (1 + 5)},
      {5, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 2 * (1 + 10)},
      {5, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 2 * (1 + 20)},
      {3, 2, PNG_COLOR_TYPE_RGB, 16, false, 2 * (1 + 18)},
      {16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 16 * (1 + 64)},
      {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 1 + 4},  // the first pass only
      // Pass 2 has no column; the others 2 + 2 + 4 + 3 + 6 + 8 bytes.
      {3, 5, PNG_COLOR_TYPE_GRAY, 8, true, 25},
      {3, 5, PNG_COLOR_TYPE_GRAY, 1, true, 2 + 2 + 4 + 2 + 6 + 4},
      {37, 29, PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 0},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.largura) + " x " + std::to_string(caso.altura) + ", type " +
                 std::to_string(caso.tipo) + ", " + std::to_string(caso.bits) + " bits" +
                 (caso.entrelacada ? ", interlaced" : ""));
    const std::string png = zyn::test::pngEscrito(
        caso.largura, caso.altura, caso.tipo, caso.bits, [](png_structp, png_infop) {}, caso.entrelacada);
    const size_t escritas = zyn::test::zlibInflated(zyn::test::pngImageData(png)).size();
    EXPECT_EQ(bytesDasLinhasPng(caso.largura, caso.altura, static_cast<uint8_t>(caso.bits),
                                static_cast<uint8_t>(caso.tipo), caso.entrelacada),
              escritas);
    if (caso.linhas != 0) {
      EXPECT_EQ(escritas, caso.linhas);
    }
    EXPECT_EQ(recusaDosDadosPng(pngParaDecodificar(png)), "");
  }

  EXPECT_EQ(bytesDasLinhasPng(3, 2, 8, 1, false), std::nullopt) << "no colour type 1";
  EXPECT_EQ(bytesDasLinhasPng(3, 2, 4, 2, false), std::nullopt) << "no RGB of 4 bits";
  EXPECT_EQ(bytesDasLinhasPng(3, 2, 16, 3, false), std::nullopt) << "no palette of 16 bits";
  EXPECT_EQ(bytesDasLinhasPng(3, 2, 3, 0, false), std::nullopt) << "no grey of 3 bits";
  EXPECT_EQ(bytesDasLinhasPng(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, false), UINT64_MAX) << "saturated";
  EXPECT_EQ(bytesDasLinhasPng(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, true), UINT64_MAX) << "saturated";
}

std::string zlibDe(const std::string& dados) {
  uLongf tamanho = compressBound(static_cast<uLong>(dados.size()));
  std::string saida(tamanho, '\0');
  if (compress2(reinterpret_cast<Bytef*>(saida.data()), &tamanho,
                reinterpret_cast<const Bytef*>(dados.data()), static_cast<uLong>(dados.size()), 9) != Z_OK)
    throw std::runtime_error("zlib");
  saida.resize(tamanho);
  return saida;
}

// The image data inflates at most to its rows plus one byte: past that it
// is refused, however it is split in chunks, before the rest costs
// anything; bytes after the zlib stream's end are not inflated, so they
// are accepted whatever they hold. What the count cannot read (a corrupt or
// cut-short stream, too few rows) goes to libpng, which refuses it as
// before.
TEST(PngDadosDaImagem, AStreamPastItsRowsIsRefusedAndBytesAfterItsEndCostNothing) {
  // 4 x 2 grey of 8 bits: two rows of 1 + 4 bytes.
  const std::string ihdr = ihdrPng(4, 2, 8, 0), iend = pedacoPng("IEND", "");
  const std::string linhas = std::string(10, '\0');
  const std::string fim = zlibDe(linhas);
  const std::string muitos = zlibDe(std::string(16u << 20, '\0'));
  const auto dividido = [](const std::string& dados, size_t porPedaco) {
    std::string pedacos;
    for (size_t i = 0; i < dados.size(); i += porPedaco)
      pedacos += pedacoPng("IDAT", dados.substr(i, porPedaco));
    return pedacos;
  };
  const std::string recusa =
      "Imagem PNG recusada: os dados da imagem passam dos 10 bytes que as linhas de 4 x 2 pixels pedem";
  const struct {
    const char* nome;
    std::string dados;  // between IHDR and IEND
    std::string esperado;
  } casos[] = {
      {"the rows", pedacoPng("IDAT", fim), ""},
      {"the rows and one byte", pedacoPng("IDAT", zlibDe(linhas + "x")), ""},
      {"the rows and two bytes", pedacoPng("IDAT", zlibDe(linhas + "xy")), recusa},
      {"the rows and two bytes, a byte per chunk", dividido(zlibDe(linhas + "xy"), 1), recusa},
      {"16 MiB of zeros", pedacoPng("IDAT", muitos), recusa},
      {"16 MiB of zeros in a chunk cut short", inteiroPng(0x7FFFFFFF) + "IDAT" + muitos, recusa},
      {"fewer rows", pedacoPng("IDAT", zlibDe("12345")), ""},
      {"the rows, a byte per chunk", dividido(fim, 1), ""},
      {"bytes after the stream's end", pedacoPng("IDAT", fim + muitos), ""},
      {"chunks after the stream's end", pedacoPng("IDAT", fim) + dividido(muitos, 4096), ""},
      {"a second run of image data, which libpng never reads",
       pedacoPng("IDAT", fim.substr(0, 4)) + pedacoPng("CrIT", "?") + pedacoPng("IDAT", muitos), ""},
      {"a corrupt stream", pedacoPng("IDAT", "\x78\xDA\xFF\xFF" + muitos), ""},
      {"no image data", "", ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    EXPECT_EQ(recusaDosDadosPng(kAssinaturaPng + ihdr + caso.dados + iend), caso.esperado);
  }

  EXPECT_EQ(recusaDosDadosPng(ihdr + pedacoPng("IDAT", fim) + iend),
            "Não foi possível ler a imagem PNG: cabeçalho ausente ou inválido");
  EXPECT_EQ(recusaDosDadosPng(kAssinaturaPng + ihdrPng(4, 2, 3, 0) + pedacoPng("IDAT", fim) + iend),
            "Não foi possível ler a imagem PNG: cabeçalho inválido (profundidade 3, tipo de cor 0, "
            "entrelaçamento 0)");
}

}  // namespace
}  // namespace zyn
