#pragma once
// The portal records of internships (the educational institution, the
// integration agent and a worker's internship contract), of work schedules
// and of job functions.
//
// prDadosIniciais (initial data) sends rows without their portal
// identifiers, as for a first load of the portal: the identifier columns
// are null integers instead of the BDIDTALVO the local tables keep.

#include <cstdint>
#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_estagio_instituicao_ensino_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_estagio_instituicao_ensino_php)
  // Every institution; no company and no portal condition.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_estagio_agente_integracao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_estagio_agente_integracao_php)
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_estagio_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_estagio_php)
  // prSomenteLeitura: the local company code in BDCODEMPTALVO. The
  // supervisor is the company's partner when one is named, else a worker.
  static std::string GetSQLDados(bool prDadosIniciais, bool prSomenteLeitura, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, false, ""); }
};

class Tjson_quadro_horario_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_quadro_horario_php)
  // prFiltro: the procedure's first three argument values, as written by
  // the caller ("null, null, null" when empty); prFiltroAlternativo: a
  // condition on its rows.
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro,
                                 std::string_view prFiltroAlternativo, bool prInativarFuncoes);
  static std::string GetSQLDadosR() { return GetSQLDados(false, "", "", false); }
};

class Tjson_funcao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_funcao_php)
  static std::string GetSQLDados(int32_t prRefAtual, std::string_view prFiltro, int32_t prEmpresa,
                                 int32_t prPlano, int32_t prFuncao);
  static std::string GetSQLDadosR() { return GetSQLDados(0, "", 0, 0, 0); }
  // The functions the company's workers hold under a plan other than
  // prPlano, to be sent as inactive.
  static std::string GetSQLDadosInativar(int32_t prCodEmp, int32_t prPlano);
};

}  // namespace zyn::hr_payroll::portal_records
