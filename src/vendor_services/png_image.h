#pragma once
// PNG images decoded to 8-bit RGBA through libpng, and encoded back.
//
// A PNG of a few kilobytes may declare a size that takes gigabytes decoded,
// so the decoder reads the header first and refuses an image whose decoded
// bytes pass a budget ([SERVER] IMAGEM_LIMITE_MB) before it takes them. Its
// text and profile chunks never reach libpng (common/text/png_chunks.h), so
// an image costs its pixels, whatever text it carries.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn::vendor_services {

// The bytes are no PNG image libpng can read or write, or one refused for
// its decoded size.
ZYN_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

struct ImagemRGBA {
  int32_t largura = 0;
  int32_t altura = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel

  // The colour of a pixel as the Windows colour value (red in the low byte,
  // no alpha). Raises EInvalidGraphic outside the image.
  uint32_t corRGB(int32_t x, int32_t y) const;
};

// The budget of one decoded image when none is given: the setting's default.
uint64_t limiteImagemPadrao();

// What IHDR says, read from the bytes without libpng; raises EInvalidGraphic
// when they do not begin with the signature and IHDR. The rest of the header
// is checked when the image is decoded.
struct CabecalhoPng {
  uint32_t largura = 0;
  uint32_t altura = 0;
  uint64_t bytesRGBA = 0;  // what decodificaPng takes for the pixels
};
CabecalhoPng lePngCabecalho(std::string_view bytes);

// Raises EInvalidGraphic, from the header alone, when the pixels would take
// more than `limite` bytes.
ImagemRGBA decodificaPng(std::string_view bytes, uint64_t limite);
ImagemRGBA decodificaPng(std::string_view bytes);
std::string codificaPng(const ImagemRGBA& imagem);

}  // namespace zyn::vendor_services
