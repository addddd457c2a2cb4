#pragma once
// The memory a markup text (XML, HTML) of a peer would take as a tree,
// told from its bytes before any parser allocates: every element begins
// with "<", every text between tags is one node more, and every attribute
// needs an "=". The parsers' own node sizes make the estimate; a text whose
// tree passes the budget is refused with EArvoreGrandeDemais and nothing
// of it is parsed. A few kilobytes of "<a/>" would otherwise be megabytes
// of nodes, a peer's 64 MiB answer gigabytes.

#include <cstddef>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn {

// "<o que> passa do limite de <n> bytes de árvore (estimados <m>)."
ZYN_DECLARE_EXCEPTION(EArvoreGrandeDemais, Exception);

// What one parser takes per node and per attribute, beyond the text's bytes.
struct CustoArvore {
  size_t porNo;
  size_t porAtributo;
  // Copies of the text the parser keeps (its buffer, its strings).
  size_t copiasDoTexto;
};
// pugixml: 64-byte nodes, 40-byte attributes, one copy of the buffer.
inline constexpr CustoArvore kCustoPugixml{64, 40, 1};
// libxml2: 120-byte nodes; an attribute is 96 bytes and a text node under
// it; names and texts are copied out of the buffer.
inline constexpr CustoArvore kCustoLibxml2{120, 216, 2};

// The estimate, in bytes; an upper bound for well-formed text.
size_t estimaArvore(std::string_view texto, const CustoArvore& custo);

// Raises EArvoreGrandeDemais when the estimate passes `limite`; `oQue`
// names the text in the message ("A resposta do portal").
void exigeArvoreDentroDoLimite(std::string_view texto, const CustoArvore& custo, size_t limite,
                               std::string_view oQue);

}  // namespace zyn
