#pragma once
// PNGs that are small on the wire and very large once read: pngBomb by its
// pixels, pngTextBomb by its text.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyn::test {

// A PNG written row by row with libpng's own writer: `prepara` sets IHDR
// and whatever chunks go before the image data, `linha` fills row y (its
// bytes as IHDR makes them), so a large image costs one row to make.
inline std::string pngEscritoPorLinhas(
    uint32_t height, size_t rowBytes, const std::function<void(png_structp, png_infop)>& prepara,
    const std::function<void(uint32_t y, std::vector<png_byte>& row)>& linha) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) throw std::runtime_error("libpng");
  std::vector<png_byte> row(rowBytes, 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the image");
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  prepara(png, info);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    linha(y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// One-bit grey rows of zeros, which Deflate packs about a thousand to one.
inline std::string pngBomb(uint32_t width, uint32_t height) {
  return pngEscritoPorLinhas(
      height, (width + 7) / 8,
      [&](png_structp png, png_infop info) {
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      },
      [](uint32_t, std::vector<png_byte>&) {});
}

// The PNG given (as libpng writes it: the signature, IHDR first, IEND last)
// with `chunks` zTXt chunks added, half before its image data and half
// after, each a comment that inflates to `inflated` bytes: with the
// defaults, 7.8 MB of text that would be 8 GB inflated, each chunk within
// what libpng accepts (1,000 chunks, 8 MB each). One chunk is made and
// repeated, so making the bomb costs one compression.
inline std::string pngTextBomb(const std::string& png, int chunks = 1000, size_t inflated = 7'999'000) {
  constexpr size_t kAfterIhdr = 8 + 12 + 13;
  constexpr size_t kIend = 12;
  if (png.size() < kAfterIhdr + kIend || png.compare(12, 4, "IHDR") != 0)
    throw std::runtime_error("no PNG to add text to");
  const std::string text(inflated, 'a');
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), 9) != Z_OK)
    throw std::runtime_error("zlib could not pack the text");
  packed.resize(size);
  // The keyword, its end, compression method 0, the text.
  const std::string body = std::string("zTXtComment") + '\0' + '\0' + packed;
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                       static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
  };
  const std::string chunk = be32(static_cast<uint32_t>(body.size() - 4)) + body +
                            be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                             static_cast<uInt>(body.size()))));
  std::string bomb = png.substr(0, kAfterIhdr);
  bomb.reserve(png.size() + chunk.size() * static_cast<size_t>(chunks));
  for (int i = 0; i < chunks / 2; ++i) bomb += chunk;
  bomb += png.substr(kAfterIhdr, png.size() - kAfterIhdr - kIend);
  for (int i = chunks / 2; i < chunks; ++i) bomb += chunk;
  bomb += png.substr(png.size() - kIend);
  return bomb;
}

}  // namespace zyn::test
