#include "common/text/png_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

std::string ihdrPng(uint32_t largura, uint32_t altura) {
  return pedacoPng("IHDR", inteiroPng(largura) + inteiroPng(altura) + std::string("\x08\x06\0\0\0", 5));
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

}  // namespace
}  // namespace zyn
