#pragma once
// PNGs that are small on the wire and very large once read: pngBomb by its
// pixels, pngTextBomb by its text, pngZerosAfterRows by its image data.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyn::test {

// A PNG written row by row with libpng's own writer: `prepara` sets IHDR
// and whatever chunks go before the image data, `linha` fills row y (its
// bytes as IHDR makes them), so a large image costs one row to make. An
// interlaced image has its rows asked for once per pass.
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
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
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

// A PNG of `bits` per sample of colour type `tipo` (a palette of 16
// colours when it has one, fewer where the bits hold fewer), interlaced or not, a pattern of samples, and
// the chunks `blocos` sets.
inline std::string pngEscrito(
    uint32_t largura, uint32_t altura, int tipo, int bits,
    const std::function<void(png_structp, png_infop)>& blocos = [](png_structp, png_infop) {},
    bool entrelacada = false) {
  const int canais = tipo == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                     : tipo == PNG_COLOR_TYPE_RGB        ? 3
                     : tipo == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                         : 1;
  return pngEscritoPorLinhas(
      altura, (largura * static_cast<uint32_t>(canais * bits) + 7) / 8,
      [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, largura, altura, bits, tipo,
                     entrelacada ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (tipo == PNG_COLOR_TYPE_PALETTE) {
          png_color paleta[16];
          const int cores = std::min(16, 1 << bits);
          for (int i = 0; i < cores; ++i)
            paleta[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9),
                         static_cast<png_byte>(i * 5)};
          png_set_PLTE(png, info, paleta, cores);
        }
        blocos(png, info);
      },
      [&](uint32_t y, std::vector<png_byte>& linha) {
        for (size_t i = 0; i < linha.size(); ++i)
          linha[i] = tipo == PNG_COLOR_TYPE_PALETTE ? static_cast<png_byte>((i * 3 + y) % 16)
                                                    : static_cast<png_byte>(i * 37 + y * 91);
      });
}

inline std::string pngBe32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                     static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

// A whole chunk: its length, name, data and CRC.
inline std::string pngChunk(const std::string& name, const std::string& data) {
  const std::string body = name + data;
  return pngBe32(static_cast<uint32_t>(data.size())) + body +
         pngBe32(static_cast<uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The image data of a PNG whose chunks are whole: its IDAT chunks' bytes,
// joined.
inline std::string pngImageData(const std::string& png) {
  std::string data;
  for (size_t p = 8; p + 12 <= png.size();) {
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(png[p])) << 24 |
                       static_cast<uint32_t>(static_cast<uint8_t>(png[p + 1])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(png[p + 2])) << 8 |
                       static_cast<uint8_t>(png[p + 3]);
    if (png.compare(p + 4, 4, "IDAT") == 0) data += png.substr(p + 8, n);
    p += 12 + n;
  }
  return data;
}

// The PNG given with its IDAT chunks replaced, where the first stood, by
// `data` in IDAT chunks of at most `perChunk` bytes.
inline std::string pngWithImageData(const std::string& png, const std::string& data,
                                    size_t perChunk = 0x7FFFFFFF) {
  std::string out = png.substr(0, 8);
  bool written = false;
  for (size_t p = 8; p + 12 <= png.size();) {
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(png[p])) << 24 |
                       static_cast<uint32_t>(static_cast<uint8_t>(png[p + 1])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(png[p + 2])) << 8 |
                       static_cast<uint8_t>(png[p + 3]);
    if (png.compare(p + 4, 4, "IDAT") != 0) {
      out += png.substr(p, 12 + n);
    } else if (!written) {
      written = true;
      size_t i = 0;
      do {
        out += pngChunk("IDAT", data.substr(i, perChunk));
        i += perChunk;
      } while (i < data.size());
    }
    p += 12 + n;
  }
  return out;
}

// What a zlib stream inflates to, all of it.
inline std::string zlibInflated(const std::string& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("zlib");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  int result = Z_OK;
  while (result == Z_OK) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("not a whole zlib stream");
  return out;
}

// Raw Deflate of `data` from a fresh stream, ended by a full flush: byte
// aligned and referring to nothing before it, so copies of it may follow
// one another in a stream.
inline std::string deflateSegment(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FULL_FLUSH);
  out.resize(static_cast<size_t>(z.total_out));
  deflateEnd(&z);
  if (result != Z_OK || z.avail_in != 0) throw std::runtime_error("zlib could not pack the segment");
  return out;
}

// The PNG given (its chunks whole) with a zlib stream of about `bytes`
// that holds its rows and then zeros, about a thousand to one: a valid
// image of the same pixels whose stream inflates far past its rows. One
// segment of zeros is packed and repeated, so a stream of 16 GB costs one
// compression of 16 MiB to make.
inline std::string pngZerosAfterRows(const std::string& png, size_t bytes) {
  const std::string rows = zlibInflated(pngImageData(png));
  const std::string zeros(16u << 20, '\0');
  const std::string segment = deflateSegment(zeros);
  std::string stream("\x78\xDA", 2);
  stream += deflateSegment(rows);
  uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.data()),
                        static_cast<uInt>(rows.size()));
  const uLong adlerZeros = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                                   static_cast<uInt>(zeros.size()));
  stream.reserve(bytes + segment.size() + 16);
  while (stream.size() + segment.size() <= bytes) {
    stream += segment;
    adler = adler32_combine(adler, adlerZeros, static_cast<z_off_t>(zeros.size()));
  }
  stream += std::string("\x03\x00", 2);  // the last block, empty
  stream += pngBe32(static_cast<uint32_t>(adler));
  return pngWithImageData(png, stream);
}

// Images of every shape of rows a decoder meets, each with its name: every
// bit depth, a palette, grey with alpha, 16 bits, widths not a multiple of
// 8, interlaced ones whose passes are partly empty, bytes after the zlib
// stream's end, the stream cut in chunks of a few bytes.
struct PngFormato {
  std::string nome;
  std::string bytes;
};
inline std::vector<PngFormato> pngFormatos() {
  const auto escrito = [](uint32_t largura, uint32_t altura, int tipo, int bits, bool entrelacada = false) {
    return pngEscrito(
        largura, altura, tipo, bits, [](png_structp, png_infop) {}, entrelacada);
  };
  const std::string rgba = escrito(13, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8);
  return {
      {"grey, 1 bit, 13 wide", escrito(13, 5, PNG_COLOR_TYPE_GRAY, 1)},
      {"grey, 2 bits, 13 wide", escrito(13, 5, PNG_COLOR_TYPE_GRAY, 2)},
      {"grey, 4 bits, 13 wide", escrito(13, 5, PNG_COLOR_TYPE_GRAY, 4)},
      {"grey, 16 bits", escrito(9, 5, PNG_COLOR_TYPE_GRAY, 16)},
      {"palette, 1 bit, 11 wide", escrito(11, 3, PNG_COLOR_TYPE_PALETTE, 1)},
      {"palette, 2 bits, 11 wide", escrito(11, 3, PNG_COLOR_TYPE_PALETTE, 2)},
      {"palette, 4 bits, 11 wide", escrito(11, 3, PNG_COLOR_TYPE_PALETTE, 4)},
      {"palette, 8 bits", escrito(11, 3, PNG_COLOR_TYPE_PALETTE, 8)},
      {"grey and alpha, 8 bits", escrito(7, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8)},
      {"grey and alpha, 16 bits", escrito(7, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 16)},
      {"RGB, 16 bits", escrito(5, 3, PNG_COLOR_TYPE_RGB, 16)},
      {"RGBA, 16 bits", escrito(5, 3, PNG_COLOR_TYPE_RGB_ALPHA, 16)},
      {"1 x 1 interlaced", escrito(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)},
      {"3 x 5 interlaced, grey", escrito(3, 5, PNG_COLOR_TYPE_GRAY, 8, true)},
      {"3 x 5 interlaced, palette of 1 bit", escrito(3, 5, PNG_COLOR_TYPE_PALETTE, 1, true)},
      {"37 x 29 interlaced, RGBA of 16 bits", escrito(37, 29, PNG_COLOR_TYPE_RGB_ALPHA, 16, true)},
      {"bytes after the zlib stream's end",
       pngWithImageData(rgba, pngImageData(rgba) + std::string(5000, '\0'))},
      {"an IDAT after the zlib stream's end",
       pngWithImageData(rgba, pngImageData(rgba) + "bytes that are no stream", pngImageData(rgba).size())},
      {"the stream in IDATs of 3 bytes", pngWithImageData(rgba, pngImageData(rgba), 3)},
  };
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
  const std::string chunk = pngChunk("zTXt", std::string("Comment") + '\0' + '\0' + packed);
  std::string bomb = png.substr(0, kAfterIhdr);
  bomb.reserve(png.size() + chunk.size() * static_cast<size_t>(chunks));
  for (int i = 0; i < chunks / 2; ++i) bomb += chunk;
  bomb += png.substr(kAfterIhdr, png.size() - kAfterIhdr - kIend);
  for (int i = chunks / 2; i < chunks; ++i) bomb += chunk;
  bomb += png.substr(png.size() - kIend);
  return bomb;
}

}  // namespace zyn::test
