#pragma once
// The portal record of a workers' union with its collective-agreement data
// and the stability periods of up to 15 groups of workers. The portal
// writes the groups as an object keyed by group number; the record holds
// them as the 15 fields of an owned object, and its three hooks carry them
// between the two forms.

#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

// The stability of groups 1 to 15: group n in the field whose last letter
// is the alphabet's n-th (F___A to F___O). Reached only through its union.
class TEstabilidadeSindicato : public TObjetoJson {
 public:
  static const TDescricaoJson kDescricao;
  static constexpr int kGrupos = 15;

  TEstabilidadeSindicato() : TObjetoJson(kDescricao) {}

  // The field of group n (1 to 15).
  std::string& grupo(int n);
  const std::string& grupo(int n) const;
  // The portal's members without braces: "n":"value" for each group that
  // is not empty, in order, joined by ","; every group empty gives "".
  std::string GetString() const;
};

class Tjson_sindicato_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_sindicato_php)

  TEstabilidadeSindicato& aEstabilidateGrupo();
  const TEstabilidadeSindicato& aEstabilidateGrupo() const;

  // prExclusao: every union paired with every portal company (the local
  // code), for sending deletions; else the unions of the companies'
  // workers.
  static std::string GetSQLDados(bool prExclusao, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
  // The unions already registered for the portal per company; the filter
  // goes after " where " as it is.
  static std::string GetSQLDadosCadastro(std::string_view prFiltro);

  // The portal's group object becomes the owned object's marshalled form.
  void TrataParticularidadesNoCreate(std::string& prJSONString) override;
  // The owned object's marshalled form becomes the portal's group object.
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;
  // The groups compare one by one, exactly (letter case counts).
  void TrataComparacaoDeCampos(tjson_php_listadiferencias& prListaDiferencas, std::string_view prPropertyName,
                               const Tjson_php& prClass, bool& prContinuaComparacao) const override;
};

}  // namespace zyn::hr_payroll::portal_records
