/*
 * Serves JSON built from SQL results to remote clients and offers "yyyymm" month arithmetic. Each
 * instance owns one connection, opened in the constructor, and one query bound to it. Every
 * published SQL call closes that query, gives it new text, then opens or runs it. Rows go through
 * GetDataSetToJSONArray, which calls GetRecordDataSetToJSONObject, which calls valorDoCampo for
 * each column. A failure becomes a one-element array holding an "Error" object, and
 * registrarMetodosJson exposes both classes with their parameter names.
 */
#include "hr_payroll/methods/metodos_json.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/record_base.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "rpc/registry.h"

namespace zyn::hr_payroll {
namespace {

// Uses the same array shape as the success answers, so a client reads element 0 of either and
// tells them apart by its member ("Error" or "Message").
JsonValue erro(std::string_view mensagem) {
  JsonValue objeto = JsonValue::object();
  objeto.add("Error", JsonValue::string(std::string(mensagem)));
  JsonValue resposta = JsonValue::array();
  resposta.append(std::move(objeto));
  return resposta;
}

// Integers keep their 64-bit value. Decimals take the field's text with commas turned to points,
// e.g. "1234,56" becomes 1234.56, and null becomes 0. Blobs and bytes are converted from
// Windows-1252 before the line-break replacement.
JsonValue valorDoCampo(const TDataSetField& campo) {
  std::string texto;
  switch (campo.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return JsonValue::number(campo.AsLargeInt());
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftFMTBcd:
      // The regional text's digits with the decimal point JSON wants.
      return campo.IsNull() ? JsonValue::number(int64_t{0})
                            : JsonValue::number(replaceAll(campo.AsString(), ",", "."));
    case TFieldType::ftBlob:
    case TFieldType::ftBytes: texto = fromWin1252(campo.AsString()); break;
    default: texto = campo.AsString(); break;
  }
  // CR is replaced before LF, so a CRLF pair becomes two markers in that order.
  texto = replaceAll(texto, "\r", "|ì|");
  return JsonValue::string(replaceAll(texto, "\n", "|Ì|"));
}

// The reference moved prInc months, one step at a time, as the payroll
// client counts them: year in the first four digits, month in the next two.
int32_t moveMeses(int32_t prAnoMes, int32_t prInc, int passo) {
  // A zero or negative step count returns the input untouched, so DecMes(x, -2) does not move
  // forward.
  if (prInc <= 0) return prAnoMes;
  const std::string texto = std::to_string(prAnoMes);
  // The year comes from the first four decimal digits and the month from the next two. For
  // example, IncMes(202411, 3) steps 11 to 12, then 12 to 1 with the year at 2025, then to 2,
  // giving 202502.
  int64_t ano = parseWholeInteger<int32_t>(texto.substr(0, 4));
  int64_t mes = parseWholeInteger<int32_t>(texto.size() > 4 ? texto.substr(4, 2) : std::string());
  for (int32_t i = 0; i < prInc; ++i) {
    if (passo > 0 && mes == 12) {
      mes = 1;
      ++ano;
    } else if (passo < 0 && mes == 1) {
      mes = 12;
      --ano;
    } else {
      mes += passo;
    }
  }
  // The year is padded to at least four digits and the month to two, then the text is parsed back.
  // If the parse raises EConvertError, the answer is 0.
  char juntos[48];
  std::snprintf(juntos, sizeof juntos, "%04lld%02lld", static_cast<long long>(ano),
                static_cast<long long>(mes));
  try {
    return parseWholeInteger<int32_t>(juntos);
  } catch (const EConvertError&) {
    return 0;
  }
}

}  // namespace

// The connection is created and connected before the query is bound to it. The members are
// declared in the same order, so the query is destroyed before its connection.
TMetodosJSON::TMetodosJSON(remote_methods::TServidorMetodosGlobais& globais)
    : TMetodosPadrao(globais),
      FConnectionFD_(std::make_unique<TSQLConnectionZYN>(globais.deps().databaseLogs)) {
  globais.deps().connectDb.ConnectDB_Firedac(*FConnectionFD_);
  FQueryFD_ = std::make_unique<TSQLQueryZYN>(FConnectionFD_.get());
}

TMetodosJSON::~TMetodosJSON() = default;

// Returns nullopt at Eof. Otherwise it returns one member per column, named by the column name
// trimmed and upper-cased.
std::optional<JsonValue> TMetodosJSON::GetRecordDataSetToJSONObject() {
  if (FQueryFD_->Eof()) return std::nullopt;
  const TDataSetRow linha = TDataSetRow::fromQuery(*FQueryFD_);
  JsonValue objeto = JsonValue::object();
  for (size_t i = 0; i < linha.Count(); ++i) {
    const TDataSetField& campo = linha.Fields(i);
    objeto.add(upperLatin(trim(campo.FieldName())), valorDoCampo(campo));
  }
  return objeto;
}

JsonValue TMetodosJSON::GetDataSetToJSONArray() {
  JsonValue linhas = JsonValue::array();
  // The Eof check in the loop condition guarantees that the dereferenced optional holds a value.
  for (; !FQueryFD_->Eof(); FQueryFD_->Next()) linhas.append(*GetRecordDataSetToJSONObject());
  return linhas;
}

rpc::JsonArray TMetodosJSON::GetResultSQLToJSONArray(const std::string& prSQL, int32_t prExecuteAs) {
  // Any mode other than 1 or 2 answers an array holding a default JsonValue, and the query is
  // never touched.
  if (prExecuteAs != 1 && prExecuteAs != 2) return {JsonValue()};
  try {
    // Closing first drops any result set left open by an earlier call before the new text is set.
    FQueryFD_->Close();
    FQueryFD_->setSQL(prSQL);
    if (prExecuteAs == 2) {
      // A failed open is the engine's error, never an empty answer.
      FQueryFD_->openOrRaise();
      JsonValue linhas = GetDataSetToJSONArray();
      FQueryFD_->Close();
      return {std::move(linhas)};
    }
    FQueryFD_->ExecSQL();
    // An array, as the executed statement's reply always was for the
    // clients (not the bare object).
    JsonValue ok = JsonValue::object();
    ok.add("Message", JsonValue::string("OK"));
    JsonValue resposta = JsonValue::array();
    resposta.append(std::move(ok));
    return {std::move(resposta)};
  } catch (const std::exception& e) {
    // Closing here leaves the query ready for the next call even when the failure came mid-read.
    FQueryFD_->Close();
    return {erro(e.what())};
  }
}

// Each item fails on its own, and the loop continues. Non-objects add no entry, so output
// positions can differ from input positions. For example, [{"SQL":"select 1 a from x"}, 5, {}]
// answers [[{"A":1}], [{"Error":...}]].
rpc::JsonArray TMetodosJSON::GetMultiResultSQLToJSONArray(const rpc::JsonArray& prSQL) {
  JsonValue resposta = JsonValue::array();
  for (const JsonValue& item : prSQL.value.elements()) {
    if (!item.isObject()) continue;
    try {
      FQueryFD_->Close();
      const JsonValue* sql = item.find("SQL");
      if (sql == nullptr) throw Exception("O objeto não tem o membro \"SQL\".");
      // A "SQL" member that is not a string is sent as its JSON text.
      FQueryFD_->setSQL(sql->isString() ? sql->text() : sql->toJson());
      FQueryFD_->openOrRaise();
      resposta.append(GetDataSetToJSONArray());
      FQueryFD_->Close();
    } catch (const std::exception& e) {
      FQueryFD_->Close();
      resposta.append(erro(e.what()));
    }
  }
  return {std::move(resposta)};
}

int32_t TMetodosJSON::IncMes(int32_t prAnoMes, int32_t prInc) { return moveMeses(prAnoMes, prInc, 1); }

int32_t TMetodosJSON::DecMes(int32_t prAnoMes, int32_t prInc) { return moveMeses(prAnoMes, prInc, -1); }

// For example, a date in March 2024 gives 2024*100+3 = 202403.
int32_t TMetodosJSON::GetAnoMes(LocalDateTime prData) {
  const CivilTime data = civil(prData);
  return data.year * 100 + data.month;
}

void registrarMetodosJson(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais) {
  remote_methods::registrar<TMetodosJSON>(registry, globais, "TMetodosJSON")
      .method("GetResultSQLToJSONArray", &TMetodosJSON::GetResultSQLToJSONArray, {"prSQL", "prExecuteAs"})
      .method("GetMultiResultSQLToJSONArray", &TMetodosJSON::GetMultiResultSQLToJSONArray, {"prSQL"});
  // `inherit` copies what TMetodosJSON has so far: its SQL methods come first.
  const std::vector<std::string> dadosRH = {"prCodEmp",
                                            "prCodCol",
                                            "prMM_DD_YYYY",
                                            "prTiposCalculos",
                                            "prPlanoFuc",
                                            "prPlanoSaude",
                                            "prPlanoCC",
                                            "prRetornarSitEmpOrig",
                                            "prCalcula13IntegralMP936",
                                            "prIsPreviaRescisao",
                                            "prTodasRescisaoAteFinalMes",
                                            "prContratoIntermitente"};
  // This list matches the order of the parameters in the signatures. It is the dadosRH list with
  // prYYYYMM_IR after prPlanoCC, and it is shared by GetDadosRH_Folha and
  // GetDadosRH_CalculoFolhaNormal.
  const std::vector<std::string> dadosRHFolha = {"prCodEmp",
                                                 "prCodCol",
                                                 "prMM_DD_YYYY",
                                                 "prTiposCalculos",
                                                 "prPlanoFuc",
                                                 "prPlanoSaude",
                                                 "prPlanoCC",
                                                 "prYYYYMM_IR",
                                                 "prRetornarSitEmpOrig",
                                                 "prCalcula13IntegralMP936",
                                                 "prIsPreviaRescisao",
                                                 "prTodasRescisaoAteFinalMes",
                                                 "prContratoIntermitente"};
  // One name list serves both company methods because their signatures take the same four
  // parameters.
  const std::vector<std::string> empresa = {"prCodEmp", "prYYYYMM", "prTipoCalcIR", "prTiposCalculos"};
  remote_methods::registrar<TMetodosCalculo>(registry, globais, "TMetodosCalculo")
      .inherit("TMetodosJSON")
      .method("GetDadosRH", &TMetodosCalculo::GetDadosRH, dadosRH)
      .method("GetDadosRH_Folha", &TMetodosCalculo::GetDadosRH_Folha, dadosRHFolha)
      .method("GetDadosRH_CalculoFolhaNormal", &TMetodosCalculo::GetDadosRH_CalculoFolhaNormal, dadosRHFolha)
      .method("GetDadosRH_Empresa", &TMetodosCalculo::GetDadosRH_Empresa, empresa)
      .method("GetDadosRH_Empresa_Folha", &TMetodosCalculo::GetDadosRH_Empresa_Folha, empresa)
      .method("GetDadosRH_Verbas", &TMetodosCalculo::GetDadosRH_Verbas, {"prYYYYMM"})
      .method("GetDataServidor", &TMetodosCalculo::GetDataServidor, {})
      .method("GetHoraServidor", &TMetodosCalculo::GetHoraServidor, {});
}

}  // namespace zyn::hr_payroll
