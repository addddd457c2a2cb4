/*
 * Divides money amounts through double, returning a default instead of dividing by zero.
 */
#include "common/text/numeric_padrao.h"

namespace zyn {

Money TNumeric_Padrao_ZYN_Unificado::DividePor(Money prValor, Money prDividirPor, Money prPadrao) {
  if (prDividirPor == Money{}) return prPadrao;
  return Money::fromDouble(prValor.toDouble() / prDividirPor.toDouble());
}

}  // namespace zyn
