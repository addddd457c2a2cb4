#pragma once
// What the time-and-attendance, health-and-safety, payroll-entry,
// vacation and contract-change records share: the desktop's regional read
// of a decimal number, import lines built from the keys, and the array
// members copied out of a received record text and written back as arrays.

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

// A decimal number as the desktop's pt-BR regional read takes it: an
// optional sign, digits, at most one comma and the digits after it. A "."
// is no thousands mark here (it makes the text no number), nor is a blank
// allowed.
struct DecimalRegional {
  bool negativo = false;
  std::string inteiro;  // the digits before the comma
  std::string fracao;   // the digits after it

  bool zero() const;
  // Written with the pattern "0.00" and "." as the separator, half away
  // from zero ("1,5" -> "1.50", "-0,005" -> "-0.01").
  std::string comDuasCasas() const;
};
std::optional<DecimalRegional> lerDecimalRegional(std::string_view texto);

// Every key in key order, without the installation code.
inline constexpr LinhaImportacao kLinhaSemCodigo{.todasAsChaves = true, .comCodigo = false};

// A line's values: the keys in key order without those of `fora`, with an
// empty value right after the key `vazioApos` (none: no empty value).
// `Valores` is the line's count; another count does not compile.
template <size_t Valores, size_t N>
constexpr std::array<ValorImportacao, Valores> linhaDasChaves(
    const CampoJson (&campos)[N], std::initializer_list<std::string_view> fora = {},
    std::string_view vazioApos = {}) {
  std::array<ValorImportacao, Valores> linha{};
  size_t n = 0;
  const auto poe = [&](ValorImportacao valor) {
    if (n == Valores) throw std::logic_error("more values than the line holds");
    linha[n++] = valor;
  };
  for (const CampoJson& campo : campos) {
    if (std::find(fora.begin(), fora.end(), campo.nome) != fora.end()) continue;
    poe({campo.nome});
    if (campo.nome == vazioApos) poe(constanteImportacao(""));
  }
  if (n != Valores) throw std::logic_error("fewer values than the line holds");
  return linha;
}

// An array setter: the member `nome` of the record receives its copy out
// of a received record text. Nothing changes when the text lacks `nome`;
// else, counted in characters from 1, the n characters from
// the first `"nome":` where n is the position of the first `"}]}` in the
// whole text. The position serves as a length, as the desktop import
// reads it: in a real record the member starts far in, so the copy runs to
// the text's end. Without `"nome":` the copy starts at the first
// character, as the platform's copy does for a start below 1.
void setaMembroArray(TObjetoJson& registro, std::string_view nome, std::string_view prJSONString);

// The array unquoting of the records whose members hold array texts, after
// the common clean-up: `"[` and `]"` lose their quote, `\"` its backslash,
// and an empty lancamentoId goes as null.
//
// A free-text member (a description, a remark) that holds a double quote,
// or starts or ends with a bracket, comes out broken: its quote loses the
// escape, its bracket its quote. No caller reads these texts back, and a
// mend would need a rewrite member by member that the portal's format does
// not describe, so they go as the portal has always received them.
void desaspaArrays(std::string& prJSONString);

}  // namespace zyn::hr_payroll::portal_records
