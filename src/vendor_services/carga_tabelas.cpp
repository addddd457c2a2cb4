/*
 * Builds the readable text form of the five-bracket payroll table.
 */
#include "vendor_services/carga_tabelas.h"

#include "common/text/br_format.h"

namespace zyn::vendor_services {

std::string TabelaSF::ToString() const {
  const double bases[] = {Base1, Base2, Base3, Base4, Base5};
  const double valores[] = {Valor1, Valor2, Valor3, Valor4, Valor5};
  // A missing reference or error prints as empty text after its label.
  std::string texto = "TabelaSF: \rCompetência: " + Referencia.value_or("");
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    // Each of the five brackets adds one line that begins with CR, for example "\rBase1: … -
    // Valor1: …".
    texto +=
        "\rBase" + n + ": " + br::floatToStr(bases[i]) + " - Valor" + n + ": " + br::floatToStr(valores[i]);
  }
  return texto + "\r\rErro: " + Erro.value_or("");
}

}  // namespace zyn::vendor_services
