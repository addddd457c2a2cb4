#pragma once
// The portal records of a worker's registration: the preliminary admission
// entered on the portal before the full admission, the result of the
// eSocial registration-data qualification, and the eSocial registration
// data (enrolment, receipt, integration date) sent back to the portal.

#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_admissao_preliminar_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_admissao_preliminar_php)
  // Each preliminary admission with its contract's completion, its
  // qualification as the portal names it and its company's latest job
  // plan.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }

  // The common clean-up, then an empty "vFuncionarioContribuinteId" or
  // "tipoCadastro" member followed by a comma removed. The record's key
  // order makes the first its last member (kept) and it has no
  // tipoCadastro: its own text comes out as the common clean-up leaves it.
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;
};

class Tjson_qualificacao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_qualificacao_php)
  // The workers of portal companies whose qualification is 2 or 3, each
  // once with its latest qualification's message and guidance.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_update_esocial_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_update_esocial_php)
  // The enrolment number of every worker of the portal companies.
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

}  // namespace zyn::hr_payroll::portal_records
