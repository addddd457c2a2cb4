#pragma once
// The portal records of vacations, the 13th salary and the end of
// employment: open vacation periods, granted vacations, vacation and
// 13th-salary schedules requested on the portal, termination reasons,
// dismissals, terminations and labour lawsuits.

#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_ferias_abertas_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_ferias_abertas_php)
};

class Tjson_ferias_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_ferias_php)
  // prColetivas joins the collective vacations (alias FERC) for the
  // filter's sake; it adds no column.
  static std::string GetSQLDados(bool prColetivas, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_agendamento_ferias_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_agendamento_ferias_php)
};

class Tjson_salario13_agendamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_salario13_agendamento_php)
};

class Tjson_motivo_rescisao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_motivo_rescisao_php)
  // The reasons offered on the portal, with the portal's readings of the
  // initiative and the stability flags.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_desligamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_desligamento_php)
  // The terminations of companies on the portal or on the report service
  // for workers.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_rescisao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_rescisao_php)
};

class Tjson_reclamatoria_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_reclamatoria_php)
  // The portal companies' lawsuit links; unless prExclusao, only those
  // with an admission or termination date and of contract kinds 2 to 4.
  static std::string GetSQLDados(std::string_view prFiltro, bool prExclusao);
  static std::string GetSQLDadosR() { return GetSQLDados("", false); }
};

}  // namespace zyn::hr_payroll::portal_records
