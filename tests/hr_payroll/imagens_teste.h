#pragma once
// Small images made and read back for the conversion tests: a PNG with a
// transparent pixel, a GIF of two frames, and the size and pixels of a JPEG.

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyn::hr_payroll::test {

// A w x h PNG: its left half fully transparent black, its right half opaque red.
inline std::string pngComTransparencia(int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
    if (static_cast<int>(i / 4 % static_cast<size_t>(w)) >= w / 2) rgba[i] = 255, rgba[i + 3] = 255;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t tamanho = 0;
  png_image_write_to_memory(&png, nullptr, &tamanho, 0, rgba.data(), 0, nullptr);
  std::string bytes(tamanho, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &tamanho, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("png");
  bytes.resize(tamanho);
  return bytes;
}

// giflib's writer: appends to the std::string of the file's user data.
inline int acrescentaGif(GifFileType* gif, const GifByteType* dados, int n) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(dados), static_cast<size_t>(n));
  return n;
}

// A GIF whose screen is w x h, holding two frames of all blue and all green.
inline std::string gifDeDoisQuadros(int w, int h) {
  std::string bytes;
  int erro = 0;
  GifFileType* gif = EGifOpen(&bytes, acrescentaGif, &erro);
  const std::array<GifColorType, 2> cores{{{0, 0, 255}, {0, 255, 0}}};
  ColorMapObject* mapa = GifMakeMapObject(2, cores.data());
  EGifPutScreenDesc(gif, w, h, 1, 0, mapa);
  std::vector<GifPixelType> linha(static_cast<size_t>(w));
  for (const GifPixelType cor : {0, 1}) {
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::fill(linha.begin(), linha.end(), cor);
    for (int y = 0; y < h; ++y) EGifPutLine(gif, linha.data(), w);
  }
  EGifCloseFile(gif, &erro);
  GifFreeMapObject(mapa);
  return bytes;
}

// A GIF of one colour: a screen of sw x sh and `quadros` frames of fw x fh,
// written a line at a time (LZW packs such lines a few hundred to one).
inline std::string gifUniforme(int sw, int sh, int fw, int fh, int quadros = 1) {
  std::string bytes;
  int erro = 0;
  GifFileType* gif = EGifOpen(&bytes, acrescentaGif, &erro);
  const std::array<GifColorType, 2> cores{{{0, 0, 255}, {0, 255, 0}}};
  ColorMapObject* mapa = GifMakeMapObject(2, cores.data());
  EGifPutScreenDesc(gif, sw, sh, 1, 0, mapa);
  std::vector<GifPixelType> linha(static_cast<size_t>(fw), 0);
  for (int q = 0; q < quadros; ++q) {
    EGifPutImageDesc(gif, 0, 0, fw, fh, false, nullptr);
    for (int y = 0; y < fh; ++y) EGifPutLine(gif, linha.data(), fw);
  }
  EGifCloseFile(gif, &erro);
  GifFreeMapObject(mapa);
  return bytes;
}

struct JpegLido {
  int largura = 0, altura = 0;
  std::vector<uint8_t> rgb;
  std::array<int, 3> pixel(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * largura + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline JpegLido leJpeg(const std::string& bytes) {
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8)
    throw std::runtime_error("not a JPEG");
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr erro{};
  cinfo.err = jpeg_std_error(&erro);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  JpegLido lido{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
  lido.rgb.resize(static_cast<size_t>(lido.largura) * lido.altura * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW linha = lido.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * lido.largura * 3;
    jpeg_read_scanlines(&cinfo, &linha, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return lido;
}

}  // namespace zyn::hr_payroll::test
