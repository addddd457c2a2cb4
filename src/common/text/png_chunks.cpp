#include "common/text/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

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

uint64_t produtoSaturado(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

uint64_t somaSaturada(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Rows of `largura` pixels, each its filter byte and its packed samples.
uint64_t bytesDeLinhas(uint64_t largura, uint64_t altura, uint64_t bitsPorPixel) {
  if (largura == 0 || altura == 0) return 0;
  return produtoSaturado(altura, 1 + (largura * bitsPorPixel + 7) / 8);
}

// Inflates into a scratch buffer, counting, and stops one byte past
// `limite` at most.
class ContadorInflado {
 public:
  explicit ContadorInflado(uint64_t limite) : limite_(limite) {
    // The widest window: a stream whose header asks for less and reaches
    // further back would only fail sooner in libpng.
    aberto_ = inflateInit2(&z_, MAX_WBITS) == Z_OK;
    parado_ = !aberto_;
  }
  ~ContadorInflado() {
    if (aberto_) inflateEnd(&z_);
  }
  ContadorInflado(const ContadorInflado&) = delete;
  ContadorInflado& operator=(const ContadorInflado&) = delete;

  // False once the stream has ended, cannot go on or passed the limit.
  bool alimenta(std::string_view dados) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z_.avail_in = static_cast<uInt>(dados.size());
    // A call that fills the scratch may leave output pending with no input
    // left: the loop asks again until zlib needs more.
    bool cheio = false;
    while (!parado_ && (z_.avail_in > 0 || cheio)) {
      const auto cabe = static_cast<uInt>(std::min<uint64_t>(rascunho_.size(), limite_ + 1 - inflados_));
      z_.next_out = rascunho_.data();
      z_.avail_out = cabe;
      const int resultado = inflate(&z_, Z_NO_FLUSH);
      inflados_ += cabe - z_.avail_out;
      cheio = z_.avail_out == 0;
      if (inflados_ > limite_) {
        passou_ = true;
        parado_ = true;
      } else if (resultado == Z_BUF_ERROR) {
        // No progress: the stream waits for the next chunk's bytes.
        parado_ = z_.avail_in > 0;
        break;
      } else if (resultado != Z_OK) {
        // The end, a corrupt stream or no memory.
        parado_ = true;
      }
    }
    return !parado_;
  }

  bool passou() const { return passou_; }

 private:
  z_stream z_{};
  std::array<Bytef, 32768> rascunho_{};
  uint64_t limite_;
  uint64_t inflados_ = 0;
  bool aberto_ = false;
  bool parado_ = false;
  bool passou_ = false;
};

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

namespace zyn {

std::optional<uint64_t> bytesDasLinhasPng(uint32_t largura, uint32_t altura, uint8_t bitsPorAmostra,
                                          uint8_t tipoDeCor, bool entrelacada) {
  uint64_t canais = 0;
  switch (tipoDeCor) {
    case 0: canais = 1; break;  // grey
    case 2: canais = 3; break;  // RGB
    case 3: canais = 1; break;  // palette
    case 4: canais = 2; break;  // grey and alpha
    case 6: canais = 4; break;  // RGBA
    default: return std::nullopt;
  }
  const bool bitsValidos =
      tipoDeCor == 0 ? (bitsPorAmostra == 1 || bitsPorAmostra == 2 || bitsPorAmostra == 4 ||
                        bitsPorAmostra == 8 || bitsPorAmostra == 16)
      : tipoDeCor == 3
          ? (bitsPorAmostra == 1 || bitsPorAmostra == 2 || bitsPorAmostra == 4 || bitsPorAmostra == 8)
          : (bitsPorAmostra == 8 || bitsPorAmostra == 16);
  if (!bitsValidos) return std::nullopt;
  const uint64_t bitsPorPixel = canais * bitsPorAmostra;
  if (!entrelacada) return bytesDeLinhas(largura, altura, bitsPorPixel);
  // Adam7: each pass's first column and row, and its steps.
  struct Passo {
    uint32_t coluna, linha, passoColuna, passoLinha;
  };
  static constexpr std::array<Passo, 7> kAdam7{
      {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  uint64_t total = 0;
  for (const Passo& p : kAdam7) {
    const uint64_t colunas =
        largura > p.coluna ? (uint64_t{largura} - p.coluna + p.passoColuna - 1) / p.passoColuna : 0;
    const uint64_t linhas =
        altura > p.linha ? (uint64_t{altura} - p.linha + p.passoLinha - 1) / p.passoLinha : 0;
    total = somaSaturada(total, bytesDeLinhas(colunas, linhas, bitsPorPixel));
  }
  return total;
}

std::string recusaDosDadosPng(std::string_view png) {
  constexpr size_t kInicioIhdr = 8;
  const std::optional<MedidasPng> medidas = leMedidasPng(png);
  if (!medidas) return "Não foi possível ler a imagem PNG: cabeçalho ausente ou inválido";
  // IHDR's data: width, height, bit depth, colour type, compression,
  // filter, interlace.
  const size_t dados = kInicioIhdr + 8;
  const auto bits = static_cast<uint8_t>(png[dados + 8]);
  const auto tipo = static_cast<uint8_t>(png[dados + 9]);
  const auto entrelacamento = static_cast<uint8_t>(png[dados + 12]);
  const std::optional<uint64_t> linhas =
      entrelacamento > 1
          ? std::nullopt
          : bytesDasLinhasPng(medidas->largura, medidas->altura, bits, tipo, entrelacamento == 1);
  if (!linhas)
    return "Não foi possível ler a imagem PNG: cabeçalho inválido (profundidade " + std::to_string(bits) +
           ", tipo de cor " + std::to_string(tipo) + ", entrelaçamento " + std::to_string(entrelacamento) +
           ")";
  // One byte of slack; the counter itself inflates one byte past it.
  const uint64_t limite = std::min(*linhas, std::numeric_limits<uint64_t>::max() - 2) + 1;
  ContadorInflado contador(limite);
  bool nosDados = false;
  for (size_t posicao = kInicioIhdr; posicao + kMoldura <= png.size();) {
    const uint32_t comprimento = inteiro32(png, posicao);
    const std::string_view nome = png.substr(posicao + 4, 4);
    if (nome != "IDAT") {
      // The image data is one run of IDAT chunks; libpng reads no other.
      if (nosDados || nome == "IEND" || comprimento > kMaiorComprimento) break;
    } else {
      nosDados = true;
      // A chunk cut short is read by libpng as far as it goes.
      if (comprimento > kMaiorComprimento || !contador.alimenta(png.substr(posicao + 8, comprimento))) break;
    }
    if (comprimento > png.size() - posicao - kMoldura) break;
    posicao += kMoldura + comprimento;
  }
  if (!contador.passou()) return {};
  return "Imagem PNG recusada: os dados da imagem passam dos " + std::to_string(*linhas) +
         " bytes que as linhas de " + std::to_string(medidas->largura) + " x " +
         std::to_string(medidas->altura) + " pixels pedem";
}

}  // namespace zyn
