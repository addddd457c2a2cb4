#pragma once
// Helpers of the portal record tests: a record whose keys hold their own
// names (so a value's place in a line shows which key it is) and the
// values of an import line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/text.h"
#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records::test {

// Every text key holding its own name.
inline void chavesComSeusNomes(Tjson_php& r) {
  for (const auto& campo : r.campos())
    if (campo.descricao->marshalled && campo.descricao->tipo == TipoCampo::Texto)
      r.texto(campo.descricao->nome) = std::string(campo.descricao->nome);
}

// The values of a line whose every value ends with ";", checked to end so.
inline std::vector<std::string> valoresDaLinha(const std::string& linha) {
  EXPECT_TRUE(linha.ends_with(";")) << linha;
  std::vector<std::string> partes = splitAll(linha, ';');
  partes.pop_back();
  return partes;
}

}  // namespace zyn::hr_payroll::portal_records::test
