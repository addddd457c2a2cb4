#pragma once
// The portal records of a worker's dependants, of the doctors who sign
// medical certificates, of the reasons for leave and the leaves themselves,
// and of the first-job ("green and yellow") contracts of a period.
//
// prDadosIniciais (initial data) is a first load of the portal: portal-id
// columns are null, or kept only for a company both new on the portal and
// with its initial data sent, as each query says.

#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_dependente_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_dependente_php)
  // prSomenteLeitura: the local company code in BDCODEMPTALVO.
  static std::string GetSQLDados(bool prDadosIniciais, bool prSomenteLeitura, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, false, ""); }
};

class Tjson_medico_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_medico_php)
  // Every doctor; for a first load without the portal id.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }

  // The family's hook stays the base's: GetString sends an empty "cpf".
  using Tjson_php::TrataParticularidadesNoGetString;
  // The doctor's own operation, apart from the family's hook (it overrides
  // nothing): the text trimmed and every empty "cpf" member removed.
  virtual void TrataParticularidadesNoGetString(std::string& prJSONString);
};

class Tjson_motivo_afastamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_motivo_afastamento_php)
  // Each reason with its latest dated row; the payroll's leave group
  // becomes the portal's stability group.
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_afastamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_afastamento_php)
  // The leaves of the portal companies' workers, each with the leave it
  // follows from, when there is one.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_verde_amarelo_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_verde_amarelo_php)
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

}  // namespace zyn::hr_payroll::portal_records
