#pragma once
// The lookups the product and conversion-factor linking keep per call,
// keyed by a search text: what was found for a key, so that the same key
// reaches the database once.

#include <cstdint>
#include <string>
#include <utility>

namespace zyn::tax_books {

// A product code and description found for a search key; -1 and "#" while
// nothing was found.
struct TProdCache {
  int32_t FCodProd = -1;
  std::string FDescProd = "#";
};

// A staged product's key and description.
struct TCacheProd {
  TCacheProd(int32_t prEditChave, std::string prDescricao)
      : FDescricao(std::move(prDescricao)), FEditChave(prEditChave) {}
  std::string FDescricao;
  int32_t FEditChave;
};

// A conversion-factor code; -1 while none was found.
struct TFatConvCache {
  int32_t FAltCodFatConv = -1;
};

}  // namespace zyn::tax_books
