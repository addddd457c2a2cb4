#pragma once
// Helpers the HR library's sources share (the portal classes and the HR
// methods); not for other code.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/datetime.h"

namespace zyn {
class TSQLQueryZYN;
}

namespace zyn::hr_payroll {

// A portal value about to be written unquoted into SQL; raises when it is
// not a decimal integer.
const std::string& exigeInteiro(const std::string& valor, std::string_view nome);
// The whole text as an integer; 0 when it is not one.
int64_t inteiroOuZero(std::string_view texto);
// Up to `n` characters from `inicio` (0-based); fewer or none past the end.
std::string copia(std::string_view texto, size_t inicio, size_t n);
// "yyyy-mm-dd", "mm-dd-yyyy", optionally followed by " hh:nn:ss.zzzz": the
// time with the engine's four decimals of a second.
std::string formataData(LocalDateTime momento, std::string_view padrao);

// What a completed admission needs of its contract (VRH_EMP_TCOLCON).
struct ContratoCompleto {
  std::string codCol;
  bool completa = false;
  std::string matricula;
  std::string matriculaSemVinculo;
};
ContratoCompleto leContrato(const TSQLQueryZYN& contrato);

// The local employee code in place of a null or empty "vId".
std::string emendaVId(std::string_view json, std::string_view codCol);
// The registration number in place of a null or empty "matriculaESocial".
std::string emendaMatricula(std::string_view json, std::string_view matricula);
// The row that tells the portal the admission is complete.
void gravaExportacaoAdmissao(TSQLQueryZYN& query, const std::string& chave, int64_t codPerson,
                             std::string_view json, const std::string& empresa);

}  // namespace zyn::hr_payroll
