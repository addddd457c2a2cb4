/*
 * Decodes PNG bytes to RGBA and encodes RGBA back, using libpng's simplified API. Decoding goes in
 * this order: make a readable copy of the bytes, read the header, check the decoded size against
 * the budget, check the data stream, and only then allocate and inflate the rows. ImagemLibpng
 * owns the libpng state on every exit, so a failure raised through falha frees it too. Encoding
 * asks libpng for the size first and writes after that.
 */
#include "vendor_services/png_image.h"

#include <png.h>

#include <memory>
#include <optional>

#include "common/config/settings.h"
#include "common/text/png_chunks.h"

namespace zyn::vendor_services {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

struct ImagemLibpng {
  png_image imagem{};
  // libpng's simplified API needs version set on a zeroed png_image before any call.
  ImagemLibpng() { imagem.version = PNG_IMAGE_VERSION; }
  // Runs on every exit, a throw included, and releases whatever a read or write that stopped part
  // way left allocated.
  ~ImagemLibpng() { png_image_free(&imagem); }
  // A copy would free the same libpng state twice.
  ImagemLibpng(const ImagemLibpng&) = delete;
  ImagemLibpng& operator=(const ImagemLibpng&) = delete;
};

[[noreturn]] void falha(const png_image& imagem, std::string_view acao) {
  // The message is libpng's text for the failed call.
  throw EInvalidGraphic("Não foi possível " + std::string(acao) + " a imagem PNG: " + imagem.message);
}

// The header's size in 64 bits: libpng's own size macro computes in 32.
uint64_t bytesRGBA(const png_image& imagem) { return uint64_t{imagem.width} * uint64_t{imagem.height} * 4; }

}  // namespace

// The default in MB times 2^20.
uint64_t limiteImagemPadrao() { return static_cast<uint64_t>(settings::kImagemLimiteMb.defaultValue) * kMiB; }

uint32_t ImagemRGBA::corRGB(int32_t x, int32_t y) const {
  // Checked before indexing, since pixels holds only largura × altura × 4 bytes.
  if (x < 0 || y < 0 || x >= largura || y >= altura)
    throw EInvalidGraphic("O ponto (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") está fora da imagem");
  // With a width of 10, pixel (3, 2) starts at byte (2 × 10 + 3) × 4 = 92, and bytes 92 to 95 hold
  // R, G, B and A.
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(largura) + static_cast<size_t>(x)) * 4;
  // Red in bits 0–7, green in 8–15 and blue in 16–23; the alpha byte is dropped.
  return static_cast<uint32_t>(pixels[i]) | static_cast<uint32_t>(pixels[i + 1]) << 8 |
         static_cast<uint32_t>(pixels[i + 2]) << 16;
}

CabecalhoPng lePngCabecalho(std::string_view bytes) {
  const std::optional<MedidasPng> medidas = leMedidasPng(bytes);
  if (!medidas) throw EInvalidGraphic("Não foi possível ler a imagem PNG: cabeçalho ausente ou inválido");
  // The byte count is worked out the same way as in the decoder, so a caller can check the budget
  // before it calls decodificaPng.
  return {medidas->largura, medidas->altura, uint64_t{medidas->largura} * uint64_t{medidas->altura} * 4};
}

ImagemRGBA decodificaPng(std::string_view bytes) { return decodificaPng(bytes, limiteImagemPadrao()); }

ImagemRGBA decodificaPng(std::string_view bytes, uint64_t limite) {
  // libpng reads the copy to its end, so the copy lives until then.
  const std::string legivel = pngParaDecodificar(bytes);
  ImagemLibpng png;
  // Only the header is read here; no rows are inflated yet.
  if (!png_image_begin_read_from_memory(&png.imagem, legivel.data(), legivel.size()))
    falha(png.imagem, "ler");
  const uint64_t tamanho = bytesRGBA(png.imagem);
  // A 20000 × 20000 image takes 1 600 000 000 bytes, reported rounded up as 1526 MiB; the limit is
  // shown rounded down.
  if (tamanho > limite)
    throw EInvalidGraphic("Imagem PNG recusada: " + std::to_string(png.imagem.width) + " x " +
                          std::to_string(png.imagem.height) + " pixels ocupariam " +
                          std::to_string((tamanho + kMiB - 1) / kMiB) +
                          " MiB decodificados, acima do limite de " + std::to_string(limite / kMiB) +
                          " MiB ([" + std::string(settings::kImagemLimiteMb.section) + "] " +
                          std::string(settings::kImagemLimiteMb.key) + ")");
  // libpng would inflate the rest of the stream after the rows, however
  // long: the count before it bounds that to the rows.
  if (const std::string recusa = recusaDosDadosPng(legivel); !recusa.empty()) throw EInvalidGraphic(recusa);
  // Set between begin and finish, so libpng converts any colour type to 8-bit RGBA.
  png.imagem.format = PNG_FORMAT_RGBA;
  ImagemRGBA resultado;
  resultado.largura = static_cast<int32_t>(png.imagem.width);
  resultado.altura = static_cast<int32_t>(png.imagem.height);
  // Exactly the header's size; stride 0 makes libpng pack the rows at width × 4 bytes, top to
  // bottom.
  resultado.pixels.resize(static_cast<size_t>(tamanho));
  if (!png_image_finish_read(&png.imagem, nullptr, resultado.pixels.data(), 0, nullptr))
    falha(png.imagem, "ler");
  return resultado;
}

std::string codificaPng(const ImagemRGBA& imagem) {
  ImagemLibpng png;
  png.imagem.width = static_cast<png_uint_32>(imagem.largura);
  png.imagem.height = static_cast<png_uint_32>(imagem.altura);
  png.imagem.format = PNG_FORMAT_RGBA;
  png_alloc_size_t tamanho = 0;
  // The first call gets a null buffer and only reports the size it needs in tamanho.
  if (!png_image_write_to_memory(&png.imagem, nullptr, &tamanho, 0, imagem.pixels.data(), 0, nullptr))
    falha(png.imagem, "gravar");
  std::string bytes(tamanho, '\0');
  if (!png_image_write_to_memory(&png.imagem, bytes.data(), &tamanho, 0, imagem.pixels.data(), 0, nullptr))
    falha(png.imagem, "gravar");
  // The second call stores the length it really wrote, which can be below the first figure.
  bytes.resize(tamanho);
  return bytes;
}

}  // namespace zyn::vendor_services
