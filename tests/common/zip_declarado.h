#pragma once
// Archives that lie about their sizes, for the readers' inflation bounds:
// the uncompressed size an entry declares, rewritten in its local and its
// central header, while its data stays as it was.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

namespace zyn::test {

// The ZIP bytes with every header of the entry `nome` declaring `tamanho`.
inline std::string declaraTamanho(std::string zip, std::string_view nome, uint32_t tamanho) {
  const auto u16 = [&zip](size_t em) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[em])) |
           static_cast<size_t>(static_cast<unsigned char>(zip[em + 1])) << 8;
  };
  const auto grava32 = [&zip, tamanho](size_t em) {
    for (int i = 0; i < 4; ++i)
      zip[em + static_cast<size_t>(i)] = static_cast<char>((tamanho >> (8 * i)) & 0xFF);
  };
  int trocados = 0;
  // Local headers: the name at 30, its length at 26, the size at 22;
  // central headers: the name at 46, its length at 28, the size at 24.
  for (const auto& [assinatura, posNome, posTamanhoNome, posTamanho] :
       {std::tuple{std::string_view("PK\x03\x04", 4), 30, 26, 22},
        std::tuple{std::string_view("PK\x01\x02", 4), 46, 28, 24}}) {
    for (size_t em = zip.find(assinatura); em != std::string::npos; em = zip.find(assinatura, em + 4)) {
      if (em + static_cast<size_t>(posNome) > zip.size()) break;
      const size_t tamanhoNome = u16(em + static_cast<size_t>(posTamanhoNome));
      if (zip.compare(em + static_cast<size_t>(posNome), tamanhoNome, nome) != 0) continue;
      grava32(em + static_cast<size_t>(posTamanho));
      ++trocados;
    }
  }
  if (trocados != 2) throw std::runtime_error("declaraTamanho: a entrada não tem os dois cabeçalhos");
  return zip;
}

}  // namespace zyn::test
