#pragma once
// The portal records of occupational health and safety: the health
// certificate with its exams, the work-accident communication, the
// toxicological exam, training, protective equipment and the environmental
// working conditions of a worker.
//
// Nested lists (exams, body parts hit, medical certificates, harmful
// agents, environmental officers) travel as members holding JSON array
// texts: the array setters copy such a member out of a received record
// text for the import line, and GetString writes it back as an array.

#include <string>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_atestado_saude_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_atestado_saude_php)
  // The certificates of every company, whatever its portal flag.
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }

  void SetaAtestadoSaudeExame(std::string_view prJSONString);
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;
};

class Tjson_cat_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_cat_php)
  // The accidents of every company, whatever its portal flag.
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }

  void SetaParteAtingida(std::string_view prJSONString);
  void SetaAtestadoMedico(std::string_view prJSONString);
  // The record keeps no causing agent: the received one changes nothing.
  void SetaAgenteCausador(std::string_view prJSONString) const;
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;
};

class Tjson_exame_toxicologico_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_exame_toxicologico_php)
  static std::string GetSQLDados(bool prDadosIniciais, std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(false, ""); }
};

class Tjson_treinamento_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_treinamento_php)
};

class Tjson_epi_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_epi_php)
};

class Tjson_condicaoAmbientalTrabalho_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_condicaoAmbientalTrabalho_php)
  static std::string GetSQLDados(std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(""); }

  void SetaAgenteNocivo(std::string_view prJSONString);
  void SetaResponsavelRegistroAmbiental(std::string_view prJSONString);
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;
};

}  // namespace zyn::hr_payroll::portal_records
