#include "common/text/png_chunks.h"

#include <array>

namespace zyn {

namespace {

constexpr std::string_view kAssinatura("\x89PNG\r\n\x1a\n", 8);
// Length, name and CRC around each chunk's data.
constexpr size_t kMoldura = 12;
constexpr uint32_t kMaiorComprimento = 0x7FFFFFFF;

uint32_t inteiro32(std::string_view bytes, size_t posicao) {
  uint32_t valor = 0;
  for (size_t i = 0; i < 4; ++i) valor = valor << 8 | static_cast<uint8_t>(bytes[posicao + i]);
  return valor;
}

bool letra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunks libpng reads to give the colours the decoders have always
// given: transparency, gamma and the colour space.
bool mudaAsCores(std::string_view nome) {
  static constexpr std::array<std::string_view, 4> kNomes{"tRNS", "gAMA", "sRGB", "cHRM"};
  for (const std::string_view n : kNomes)
    if (nome == n) return true;
  return false;
}

}  // namespace

std::optional<MedidasPng> leMedidasPng(std::string_view bytes) {
  constexpr size_t kDadosIhdr = 13;
  if (bytes.size() < kAssinatura.size() + kMoldura + kDadosIhdr || !bytes.starts_with(kAssinatura))
    return std::nullopt;
  const size_t inicio = kAssinatura.size();
  if (inteiro32(bytes, inicio) != kDadosIhdr || bytes.substr(inicio + 4, 4) != "IHDR") return std::nullopt;
  return MedidasPng{inteiro32(bytes, inicio + 8), inteiro32(bytes, inicio + 12)};
}

std::string pngParaDecodificar(std::string_view bytes) {
  if (!bytes.starts_with(kAssinatura)) return std::string(bytes);
  std::string copia(kAssinatura);
  size_t posicao = kAssinatura.size();
  while (posicao < bytes.size()) {
    const size_t resta = bytes.size() - posicao;
    if (resta < kMoldura) break;
    const uint32_t comprimento = inteiro32(bytes, posicao);
    const std::string_view nome = bytes.substr(posicao + 4, 4);
    if (comprimento > kMaiorComprimento || comprimento > resta - kMoldura ||
        !(letra(nome[0]) && letra(nome[1]) && letra(nome[2]) && letra(nome[3])))
      break;
    const size_t tamanho = kMoldura + comprimento;
    // Bit 5 of the first letter (lower case) marks an ancillary chunk.
    const bool critico = nome[0] >= 'A' && nome[0] <= 'Z';
    if (critico || mudaAsCores(nome)) copia.append(bytes.substr(posicao, tamanho));
    posicao += tamanho;
    if (nome == "IEND") return copia;
  }
  copia.append(bytes.substr(posicao));
  return copia;
}

}  // namespace zyn
