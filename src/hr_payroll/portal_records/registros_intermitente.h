#pragma once
// The portal records of intermittent work: the call of an intermittent
// worker to a period of service, with the worker's answer, and the pay
// entries of such a call. Unlike the other records, their export queries
// carry the installation code as a constant column (prPersonalizacao) and
// read every company, portal-enabled or not.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_Contrato_Intermitente_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_Contrato_Intermitente_php)

  // The alternate dates of service, sent as a JSON array of texts.
  std::vector<std::string>& datasAlternadas() { return lista("datasAlternadas"); }
  const std::vector<std::string>& datasAlternadas() const { return lista("datasAlternadas"); }

  // prSomenteLeitura: the local company code in BDCODEMPTALVO; calls
  // numbered 999999 or above stay out.
  static std::string GetSQLDados(int32_t prPersonalizacao, bool prDadosIniciais, bool prSomenteLeitura,
                                 std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(0, false, false, ""); }
};

class Tjson_Lancamento_Intermitente_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_Lancamento_Intermitente_php)
  static std::string GetSQLDados(int32_t prPersonalizacao, bool prDadosIniciais, bool prSomenteLeitura,
                                 std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(0, false, false, ""); }
};

}  // namespace zyn::hr_payroll::portal_records
