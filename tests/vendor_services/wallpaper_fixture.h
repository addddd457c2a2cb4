#pragma once
// A base folder with its "Wallpaper" folder of PNGs written here with
// libpng, a database whose TPERSONALIZACAO holds the branding variant, and
// a cache over both.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/text/datetime.h"
#include "database/sql_connection.h"
#include "remote_methods/product_names.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "vendor_services/wallpaper.h"

namespace zyn::vendor_services::test {

inline constexpr uint32_t kVermelho = 0x0000FF;  // Windows colour values: red in the low byte
inline constexpr uint32_t kAzul = 0xFF0000;
inline constexpr uint32_t kBranco = 0xFFFFFF;
inline constexpr uint32_t kPreto = 0x000000;

// RGBA bytes of a PNG where every pixel gets cor(x, y), alpha 200.
inline std::string pngBytes(int largura, int altura, const std::function<uint32_t(int, int)>& cor) {
  std::vector<uint8_t> pixels(static_cast<size_t>(largura * altura * 4));
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) {
      const uint32_t c = cor(x, y);
      uint8_t* p = &pixels[static_cast<size_t>((y * largura + x) * 4)];
      p[0] = c & 0xFF;
      p[1] = c >> 8 & 0xFF;
      p[2] = c >> 16 & 0xFF;
      p[3] = 200;
    }
  png_image imagem{};
  imagem.version = PNG_IMAGE_VERSION;
  imagem.width = static_cast<png_uint_32>(largura);
  imagem.height = static_cast<png_uint_32>(altura);
  imagem.format = PNG_FORMAT_RGBA;
  png_alloc_size_t tamanho = 0;
  png_image_write_to_memory(&imagem, nullptr, &tamanho, 0, pixels.data(), 0, nullptr);
  std::string bytes(tamanho, '\0');
  if (!png_image_write_to_memory(&imagem, bytes.data(), &tamanho, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("libpng");
  bytes.resize(tamanho);
  return bytes;
}

// The colour (without alpha) and the alpha of one pixel of PNG bytes.
inline std::pair<uint32_t, int> pixelPng(const std::string& bytes, int x, int y) {
  png_image imagem{};
  imagem.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&imagem, bytes.data(), bytes.size()))
    throw std::runtime_error("libpng");
  imagem.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(imagem));
  if (!png_image_finish_read(&imagem, nullptr, pixels.data(), 0, nullptr)) throw std::runtime_error("libpng");
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * imagem.width + static_cast<size_t>(x)) * 4];
  return {static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16,
          p[3]};
}

class WallpaperFixture : public ::testing::Test {
 protected:
  WallpaperFixture() {
    db.isql(
        "INSERT INTO TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO, BDSISTEMAS, BDSITUACAO) "
        "VALUES (4321, 'Escritório', '', 'A');\nCOMMIT;\n");
  }

  void tpun(const std::string& valor) {
    db.isql("UPDATE TPERSONALIZACAO SET BDTPUN = '" + valor + "';\nCOMMIT;\n");
  }

  // A PNG in the Wallpaper folder, 16 x 16 unless told, one colour with the
  // pixel (8, 8) in its own.
  std::filesystem::path imagem(const std::string& nome, uint32_t fundo = kBranco, uint32_t canto = kBranco,
                               int largura = 16, int altura = 16) {
    return base.write("Wallpaper/" + nome, pngBytes(largura, altura, [&](int x, int y) {
                        return (x == 8 && y == 8) || (x == 0 && y == 0) ? canto : fundo;
                      }));
  }

  std::unique_ptr<TWallpaperZYN> cache() {
    return std::make_unique<TWallpaperZYN>(
        TWallpaperZYN::Dependencies{base.path(), nomeSistema,
                                    [this] {
                                      auto c = std::make_unique<TSQLConnectionZYN>();
                                      c->Params().database = db.connectionString();
                                      c->Params().userName = "SYSDBA";
                                      c->Open();
                                      return c;
                                    },
                                    clock});
  }

  zyn::test::TestDatabase db;
  zyn::test::TempDir base;
  TControleNomeSistema nomeSistema;
  FakeClock clock{makeDateTime(2024, 3, 5, 12, 0)};
};

}  // namespace zyn::vendor_services::test
