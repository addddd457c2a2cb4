#pragma once
// Check digits of the Brazilian registry numbers: the company number CNPJ
// (older name CGC), alphanumeric in its first twelve characters, the personal
// number CPF and the social-security employer number CEI.

#include <string>
#include <string_view>

namespace zyn {

class TCNPJ_CPF_CGC_Unificado {
 public:
  TCNPJ_CPF_CGC_Unificado() = delete;

  // Letters A-Z, a-z and digits only, upper-cased.
  static std::string SemPontuacao(std::string_view text);
  // The two check digits of a 12-character CNPJ root (punctuation allowed);
  // empty for a shorter root.
  static std::string GetDigitoVerificadorDaRaizCNPJ(std::string_view root);
  // True for exactly 14 characters carrying their check digits. Repeated
  // characters are not refused (fourteen zeros pass).
  static bool fCGCCorreto(std::string_view cnpj);
  // Digits only; needs at least nine, digits after the eleventh are ignored.
  // Repeated digits are not refused.
  static bool fCPFCorreto(std::string_view cpf);
  // 14 characters after SemPontuacao go to the CNPJ check, anything else to
  // the CPF check.
  static bool fCNPJ_CPF_Correto(std::string_view number);
  // True also for a text without digits.
  static bool fCEICorreto(std::string_view cei);
};

}  // namespace zyn
