#pragma once
// PNG images decoded to 8-bit RGBA through libpng, and encoded back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn::vendor_services {

// The bytes are no PNG image libpng can read or write.
ZYN_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

struct ImagemRGBA {
  int32_t largura = 0;
  int32_t altura = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel

  // The colour of a pixel as the Windows colour value (red in the low byte,
  // no alpha). Raises EInvalidGraphic outside the image.
  uint32_t corRGB(int32_t x, int32_t y) const;
};

ImagemRGBA decodificaPng(std::string_view bytes);
std::string codificaPng(const ImagemRGBA& imagem);

}  // namespace zyn::vendor_services
