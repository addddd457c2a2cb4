#pragma once
// Division of money amounts with the rounding of the Windows programs.

#include "common/text/money.h"

namespace zyn {

class TNumeric_Padrao_ZYN_Unificado {
 public:
  TNumeric_Padrao_ZYN_Unificado() = delete;

  // prPadrao when prDividirPor is zero; else the quotient computed in double
  // and rounded to four decimals, halves to even (10 / 3 = 3.3333).
  static Money DividePor(Money prValor, Money prDividirPor, Money prPadrao = Money{});
};

}  // namespace zyn
