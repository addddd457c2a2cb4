#pragma once
// The portal records of pay items and payroll entries: the company's pay
// items, variable entries per worker (plain, per cost centre, absences and
// their deletion), service-taker data, judicial deposit permits, the
// company's health-plan agreements, the enrolment of workers and
// dependants in them and the health-plan charges per reference.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_verba_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_verba_php)
  // The pay items each portal company publishes, of a class code longer
  // than nine characters.
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_lancamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_lancamento_php)
};

class Tjson_centro_custo_lancamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_centro_custo_lancamento_php)
};

class Tjson_falta_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_falta_php)
};

class Tjson_falta_exclusao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_falta_exclusao_php)
};

class Tjson_dado_tomador_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_dado_tomador_php)
  // Every company's rows, whatever its portal flag.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_alvara_judicial_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_alvara_judicial_php)
};

class Tjson_convenio_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_convenio_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_vinculo_convenio_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_vinculo_convenio_php)
  // The workers' and then the dependants' enrolments valid in the clock's
  // current month; the filter goes into both selects.
  static std::string GetSQLDados(std::string_view prFiltro, const Clock& prRelogio);
  static std::string GetSQLDadosR() { return GetSQLDados("", SystemClock()); }
};

class Tjson_plano_saude_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_plano_saude_php)
  // The charges the payroll's procedure gives for company, worker,
  // reference, company plan configuration, operator and agreement; with
  // prConfigFaixa only those with a co-payment.
  static std::string GetSQLDados(int32_t prCodEmp, int32_t prCodCol, int32_t prRef, int32_t prCodPlanoEmp,
                                 int32_t prCodOp, int32_t prCodConv, std::string_view prFiltro,
                                 bool prConfigFaixa);
  static std::string GetSQLDadosR() { return GetSQLDados(0, 0, 0, 0, 0, 0, "", false); }

  // The keys, then the zero-fee flag.
  std::string GetStringImportacao() override;
  // Its own writer: every non-empty member as a quoted text.
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;
};

}  // namespace zyn::hr_payroll::portal_records
