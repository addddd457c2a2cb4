/*
 * Helpers shared by the portal classes and the HR methods: checking and parsing integers from
 * portal text, taking substrings without range errors, and formatting dates in the engine's
 * layouts. It also reads a contract row, patches empty "vId" and "matriculaESocial" members in an
 * admission JSON, and writes the export row that marks an admission complete.
 */
#include "hr_payroll/portal/busca_da_web_comum.h"

#include <charconv>
#include <cstdio>

#include "common/core/exceptions.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "hr_payroll/portal/options_talvo.h"
#include "remote_methods/keys/gera_chaves_servidor.h"

namespace zyn::hr_payroll {

// Returns the same reference, so a caller can check a value inline while concatenating SQL.
const std::string& exigeInteiro(const std::string& valor, std::string_view nome) {
  if (!remote_methods::TGeraChavesServidor::valorLiteralValido(
          valor, remote_methods::TGeraChavesServidor::ModoLiteral::kInteiro))
    throw Exception("Valor inválido para " + std::string(nome) + ": \"" + valor + "\"");
  return valor;
}

int64_t inteiroOuZero(std::string_view texto) {
  int64_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // The whole text must parse. "12" gives 12, while "12a", " 5", "" and values that overflow int64
  // give 0.
  return erro == std::errc{} && fim == texto.data() + texto.size() ? valor : 0;
}

std::string copia(std::string_view texto, size_t inicio, size_t n) {
  // A start at or past the end gives an empty string; substr clamps n itself.
  return inicio >= texto.size() ? std::string() : std::string(texto.substr(inicio, n));
}

std::string formataData(LocalDateTime momento, std::string_view padrao) {
  const CivilTime c = civil(momento);
  char texto[40];
  // A pattern starting with "mm" gives month-day-year; anything else gives year-month-day.
  if (padrao.starts_with("mm"))
    std::snprintf(texto, sizeof texto, "%02d-%02d-%04d", c.month, c.day, c.year);
  else
    std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", c.year, c.month, c.day);
  std::string resultado = texto;
  if (padrao.find("hh") != std::string_view::npos) {
    // Milliseconds times ten give four decimals, so 123 ms prints as ".1230".
    std::snprintf(texto, sizeof texto, " %02d:%02d:%02d.%04d", c.hour, c.minute, c.second,
                  c.millisecond * 10);
    resultado += texto;
  }
  return resultado;
}

ContratoCompleto leContrato(const TSQLQueryZYN& contrato) {
  const auto texto = [&](std::string_view campo) {
    // A missing or null field reads as "", trimmed like any other value.
    return std::string(trim(contrato.FieldByName(campo).asString().value_or("")));
  };
  return {texto("BDCODCOL"), textoParaBooleano(texto("BDADMCOMPLETA")), texto("BDMATRICULA"),
          texto("BDMATRICULASEMVINC")};
}

std::string emendaVId(std::string_view json, std::string_view codCol) {
  std::string t(json);
  const std::string comEspaco = "\"vId\": " + std::string(codCol) + ",";
  const std::string semEspaco = "\"vId\":" + std::string(codCol) + ",";
  // All four spellings match only when a comma follows, so a "vId" that is the object's last
  // member is left alone. The code is written unquoted, as a number.
  t = replaceAll(t, "\"vId\": null,", comEspaco);
  t = replaceAll(t, "\"vId\": ,", comEspaco);
  t = replaceAll(t, "\"vId\":null,", semEspaco);
  return replaceAll(t, "\"vId\":,", semEspaco);
}

std::string emendaMatricula(std::string_view json, std::string_view matricula) {
  std::string t(json);
  // Unlike the code in emendaVId, the registration number is written as a quoted string.
  const std::string valor = "\"matriculaESocial\":\"" + std::string(matricula) + "\",";
  for (const char* vazio : {"\"matriculaESocial\": null,", "\"matriculaESocial\":null,",
                            "\"matriculaESocial\": ,", "\"matriculaESocial\":,"})
    t = replaceAll(t, vazio, valor);
  return t;
}

void gravaExportacaoAdmissao(TSQLQueryZYN& query, const std::string& chave, int64_t codPerson,
                             std::string_view json, const std::string& empresa) {
  // Closes first so the caller's query can be reused for this insert.
  query.Close();
  query.setSQL(
      "insert into VRH_TALVO_TARQUIVO_EXP(BDCHAVEARQIND, BDCLIENTID, BDNOMARQJSON, BDJSONVALUE, BDTIPOJSON, "
      "BDCODEMP, BDORIGEM, BDSTATUS)values(:prNomeArq, :prCodPerson, :prNomeJson, :prArqJSon, :prTipoJSon, "
      ":prCodEmp, :prOrigem, :prStatus)");
  query.ParamByName("prNomeArq").setString(chave);
  query.ParamByName("prCodPerson").setInt64(codPerson);
  query.ParamByName("prNomeJson").setString("json_admissao_preliminar.php");
  // The JSON is stored as Windows-1252 bytes.
  query.ParamByName("prArqJSon").setBytes(toWin1252(json));
  query.ParamByName("prTipoJSon").setInt64(0);
  // A company text that is not an integer is stored as 0.
  query.ParamByName("prCodEmp").setInt64(inteiroOuZero(empresa));
  query.ParamByName("prOrigem").setString("Busca da WEB (Admissão preliminar já importada)");
  query.ParamByName("prStatus").setInt64(0);
  query.ExecSQL();
}

}  // namespace zyn::hr_payroll
