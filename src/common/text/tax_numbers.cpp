#include "common/text/tax_numbers.h"

#include "common/text/text.h"

namespace zyn {
namespace {

// A digit counts as its value and a letter as its code minus 48 (A = 17), so
// the alphanumeric CNPJ goes through the same weighted sums.
int characterValue(char c) { return c - '0'; }

char cnpjCheckDigit(std::string_view characters, std::string_view weights) {
  int sum = 0;
  for (size_t i = 0; i < weights.size(); ++i) sum += characterValue(characters[i]) * (weights[i] - '0');
  const int remainder = sum % 11;
  return static_cast<char>('0' + (remainder < 2 ? 0 : 11 - remainder));
}

// A missing position counts as -1, as the sums have always been made.
int digitAt(std::string_view digits, size_t position) {
  return position <= digits.size() ? digits[position - 1] - '0' : -1;
}

int cpfCheckDigit(int sum) {
  const int remainder = sum % 11;
  return remainder < 2 ? 0 : 11 - remainder;
}

}  // namespace

std::string TCNPJ_CPF_CGC_Unificado::SemPontuacao(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

std::string TCNPJ_CPF_CGC_Unificado::GetDigitoVerificadorDaRaizCNPJ(std::string_view root) {
  std::string characters = SemPontuacao(root);
  if (characters.size() < 12) return {};
  characters.resize(12);
  const char first = cnpjCheckDigit(characters, "543298765432");
  characters += first;
  const char second = cnpjCheckDigit(characters, "6543298765432");
  return {first, second};
}

bool TCNPJ_CPF_CGC_Unificado::fCGCCorreto(std::string_view cnpj) {
  const std::string characters = SemPontuacao(cnpj);
  // A fifteenth character is no CNPJ, whatever its first fourteen hold.
  if (characters.size() != 14) return false;
  return characters.substr(12, 2) ==
         GetDigitoVerificadorDaRaizCNPJ(std::string_view(characters).substr(0, 12));
}

bool TCNPJ_CPF_CGC_Unificado::fCPFCorreto(std::string_view cpf) {
  const std::string digits = digitsOnly(cpf);
  if (digits.size() <= 8) return false;
  int sum = 0;
  for (size_t k = 1; k <= 9; ++k) sum += digitAt(digits, 10 - k) * static_cast<int>(k + 1);
  const int first = cpfCheckDigit(sum);
  sum = 0;
  for (size_t k = 1; k <= 10; ++k) sum += digitAt(digits, 11 - k) * static_cast<int>(k + 1);
  const int second = cpfCheckDigit(sum);
  const std::string given = digits.size() > 9 ? digits.substr(9, 2) : std::string();
  return given == std::string{static_cast<char>('0' + first), static_cast<char>('0' + second)};
}

bool TCNPJ_CPF_CGC_Unificado::fCNPJ_CPF_Correto(std::string_view number) {
  return SemPontuacao(number).size() == 14 ? fCGCCorreto(number) : fCPFCorreto(number);
}

bool TCNPJ_CPF_CGC_Unificado::fCEICorreto(std::string_view cei) {
  std::string digits = digitsOnly(cei);
  if (digits.empty()) return true;
  if (digits.size() < 12) digits.insert(0, 12 - digits.size(), '0');
  digits.erase(0, digits.size() - 12);

  static constexpr int kWeights[] = {7, 4, 1, 8, 5, 2, 1, 6, 3, 7, 4};
  int sum = 0;
  for (size_t i = 0; i < 11; ++i) sum += (digits[i] - '0') * kWeights[i];
  // The sum folds into its first two decimal characters; a one-digit sum has
  // no second one, which counts as 2.
  const std::string sumText = std::to_string(sum);
  const int folded = (sumText[0] - '0') + (sumText.size() > 1 ? sumText[1] - '0' : 2);
  int computed = 10 - folded % 10;
  if (computed > 9) computed = 0;
  const int given = digits[11] - '0';
  if (computed == 1 && given == 0) computed = 0;
  return given == computed;
}

}  // namespace zyn
