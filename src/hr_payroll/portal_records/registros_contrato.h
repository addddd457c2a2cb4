#pragma once
// The portal records of changes in a worker's contract, warnings and
// suspensions: salary, schedule and function changes, mandates on the
// accident-prevention committee, warnings, suspensions, and the portal's
// locks of screens from a reference.
//
// A contributor (BDCONTRCOL 1, not an employee) has no salary or schedule
// changes on the portal.

#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_alteracao_salarial_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_alteracao_salarial_php)
  // The salary history (prFiltro) and the daily rows (prFiltro2), each row
  // once.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro, std::string_view prFiltro2);
  static std::string GetSQLDadosR() { return GetSQLDados(false, "", ""); }
};

class Tjson_alteracao_quadro_horario_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_alteracao_quadro_horario_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_alteracao_funcao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_alteracao_funcao_php)
  // prExclusao puts the date before the function code.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro, bool prExclusao);
  static std::string GetSQLDadosR() { return GetSQLDados(false, "", false); }
};

class Tjson_mandato_cipa_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_mandato_cipa_php)
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

// The witnesses travel as an array text: SetaTestemunha copies it out of a
// received record text for the import line; GetString sends it quoted.
class Tjson_advertencia_lancamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_advertencia_lancamento_php)
  void SetaTestemunha(std::string_view prJSONString);
};

class Tjson_suspensao_lancamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_suspensao_lancamento_php)
  void SetaTestemunha(std::string_view prJSONString);
};

class Tjson_bloqueio_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_bloqueio_php)
  // Every company's locks, whatever its portal flag.
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

}  // namespace zyn::hr_payroll::portal_records
