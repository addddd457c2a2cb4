#pragma once
// The portal records of the company and of the reference data the portal
// keeps per company or for all: accident-report codes, bank branches and
// the company's banks, holidays, cost centres, process e-mails, exemption
// certificates and lawsuits.
//
// Export queries read the companies marked for the portal (TEMPRESAS.BDTALVO
// 'TRUE', letter case aside) under their portal code, BDCODWEB when set,
// else BDCODEMP, as BDCODEMPTALVO.

#include <cstdint>
#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_empresa_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_empresa_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_agente_causador_cat_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_agente_causador_cat_php)
};

class Tjson_banco_agencia_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_banco_agencia_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_vinculo_empresa_banco_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_vinculo_empresa_banco_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_parte_atingida_cat_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_parte_atingida_cat_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_situacao_geradora_cat_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_situacao_geradora_cat_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_feriado_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_feriado_php)
  // The year's months prAno01 to prAno12; the union when prCodSind > 0.
  static std::string GetSQLDados(int32_t prAno, std::string_view prFiltro, int32_t prCodSind);
  static std::string GetSQLDadosR() { return GetSQLDados(0, "", 0); }
};

class Tjson_centro_custo_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_centro_custo_php)
  // prPorPlano: every cost centre of every plan a company's references use;
  // else those of the plan of the company's latest reference.
  static std::string GetSQLDados(bool prPorPlano, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_processo_email_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_processo_email_php)
  // The filter is the procedure's argument; empty: null.
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }
};

class Tjson_isencao_empresa_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_isencao_empresa_php)
};

class Tjson_isencao_empresa_renovacao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_isencao_empresa_renovacao_php)
};

class Tjson_processo_judicial_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_processo_judicial_php)
};

}  // namespace zyn::hr_payroll::portal_records
