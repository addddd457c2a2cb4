#pragma once
// The portal records of a worker's contract (an employee or another
// contributor of a company) and of a contributor registered as such. The
// payroll's worker import reads the contract's import line, 192 values in a
// fixed order, and the contributor import the contributor's, 127 values; a
// value out of place loads wrong data into a payroll, so each line is one
// table, one row per position.

#include <cstdint>
#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_funcionario_contribuinte_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_funcionario_contribuinte_php)

  // The reference month of the import (year * 100 + month); the caller's.
  int32_t Referencia() const { return inteiro("FReferencia"); }
  void setReferencia(int32_t value) { inteiro("FReferencia") = value; }

  // The stored procedure's workers. prFiltro: its first argument, a text
  // (null when blank); prFiltroColCon: a number whose successor goes as
  // the third (a text that is no number counts as 0; blank: 0).
  static std::string GetSQLDados(bool prSomenteLeitura, bool prDadosIniciais, std::string_view prFiltroColCon,
                                 std::string_view prFiltro, int32_t prRefAtual);
  static std::string GetSQLDadosR() { return GetSQLDados(false, false, "", "", 0); }

  // Adjusts the record (a foreign address empties the Brazilian one, the
  // worker id and the dates are copied where the import wants them; the
  // adjustments stay), then builds the 192-value line.
  std::string GetStringImportacao() override;
  // The common clean-up, then the empty image, date and disability
  // members dropped: the portal receives them only when they hold a value.
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;

 protected:
  explicit Tjson_funcionario_contribuinte_php(const TDescricaoJson& descricao) : Tjson_php(descricao) {}
  // prInclui105: a country code of 105 (Brazil) empties the Brazilian
  // address too.
  void ajustaParaImportacao(bool prInclui105);
};

class Tjson_contribuinte_php : public Tjson_funcionario_contribuinte_php {
 public:
  static const TDescricaoJson kDescricao;
  Tjson_contribuinte_php() : Tjson_funcionario_contribuinte_php(kDescricao) {}

  // The contract's adjustments, any foreign country code emptying the
  // Brazilian address, then the 127-value line.
  std::string GetStringImportacao() override;
};

}  // namespace zyn::hr_payroll::portal_records
