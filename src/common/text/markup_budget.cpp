/*
 * Estimates the memory a parser's tree would take, from the raw text alone, and refuses text whose
 * estimate passes a budget. exigeArvoreDentroDoLimite calls estimaArvore and throws with the
 * caller's label.
 */
#include "common/text/markup_budget.h"

#include <algorithm>
#include <string>

namespace zyn {

size_t estimaArvore(std::string_view texto, const CustoArvore& custo) {
  // Closing tags also contain "<", so ordinary text gets a count above its real number of
  // elements.
  const auto marcas = static_cast<size_t>(std::count(texto.begin(), texto.end(), '<'));
  const auto atributos = static_cast<size_t>(std::count(texto.begin(), texto.end(), '='));
  // An element per "<", and at most one text node before each and after the last.
  const size_t nos = 2 * marcas + 1;
  // For "<a x=1/>" with kCustoPugixml there is one "<", one "=" and 8 bytes, so 3*64 + 40 + 8 =
  // 240.
  return nos * custo.porNo + atributos * custo.porAtributo + custo.copiasDoTexto * texto.size();
}

void exigeArvoreDentroDoLimite(std::string_view texto, const CustoArvore& custo, size_t limite,
                               std::string_view oQue) {
  const size_t estimado = estimaArvore(texto, custo);
  if (estimado <= limite) return;
  throw EArvoreGrandeDemais(std::string(oQue) + " passa do limite de " + std::to_string(limite) +
                            " bytes de árvore (estimados " + std::to_string(estimado) + ").");
}

}  // namespace zyn
