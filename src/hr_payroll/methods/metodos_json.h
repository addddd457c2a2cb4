#pragma once
// TMetodosJSON: the remote-method base whose answers are JSON built from
// query results, for the payroll module, which computes its payrolls in the
// client and only takes the data from the server. Each instance has its own
// connection (ConnectDB_Firedac) and one query that every operation closes,
// gives a new text and opens or runs; each statement commits on its own.
// TMetodosCalculo, the class the clients call, derives from it.
//
// Rows become objects: one member per column, named by the column's name
// trimmed and upper-cased; integers as numbers (null: 0), floating and
// exact decimals as numbers (null: 0; FLOAT and DOUBLE with at most 15
// significant digits, NUMERIC with its exact digits without trailing
// zeros), everything else as its regional text ("05/03/2024", a timestamp
// without a midnight time, "True") with CR as "|ì|" and LF as "|Ì|" (null:
// ""). Binary blobs and OCTETS are read as Windows-1252 bytes, so the
// answer stays UTF-8.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/values.h"

namespace zyn {
class TSQLConnectionZYN;
class TSQLQueryZYN;
}  // namespace zyn

namespace zyn::hr_payroll {

class TMetodosJSON : public remote_methods::TMetodosPadrao {
 public:
  // Opens the instance's connection; a failure fails the creation (and so
  // the call that asked for the instance).
  explicit TMetodosJSON(remote_methods::TServidorMetodosGlobais& globais);
  ~TMetodosJSON() override;
  std::string_view className() const override { return "TMetodosJSON"; }

  // --- published ---
  // prExecuteAs 2 opens the select and answers its rows, 1 runs the
  // statement and answers [{"Message":"OK"}]; a failure answers
  // [{"Error": the engine's text}]; any other mode answers null.
  rpc::JsonArray GetResultSQLToJSONArray(const std::string& prSQL, int32_t prExecuteAs);
  // For each object of the input, in order, the rows of the select in its
  // member "SQL", or [{"Error": ...}] when it failed; other elements are
  // skipped.
  rpc::JsonArray GetMultiResultSQLToJSONArray(const rpc::JsonArray& prSQL);

  // --- server-side, for the payroll input ---
  TSQLQueryZYN& FQueryFD() { return *FQueryFD_; }
  // The current row of the query as an object; none at its end.
  std::optional<JsonValue> GetRecordDataSetToJSONObject();
  // The rows from the current one to the end as an array; the query is
  // left at its end.
  JsonValue GetDataSetToJSONArray();
  // "yyyymm" references moved prInc months later or earlier (unchanged for
  // prInc <= 0), and a date's reference.
  static int32_t IncMes(int32_t prAnoMes, int32_t prInc);
  static int32_t DecMes(int32_t prAnoMes, int32_t prInc);
  static int32_t GetAnoMes(LocalDateTime prData);

 private:
  std::unique_ptr<TSQLConnectionZYN> FConnectionFD_;
  std::unique_ptr<TSQLQueryZYN> FQueryFD_;
};

// The payroll-calculation data class: everything the client's calculation
// reads, one JSON object per call (metodos_calculo.cpp). Each dataset is one
// select on the instance's query; a failed one fails the whole call, so a
// client never calculates on a partial answer.
class TMetodosCalculo : public TMetodosJSON {
 public:
  using TMetodosJSON::TMetodosJSON;
  std::string_view className() const override { return "TMetodosCalculo"; }

  // --- published: one employee ---
  // prMM_DD_YYYY must be "mm-dd-yyyy" (or with "/"): its parts go into the
  // statements as they are, so anything else raises EConvertError before
  // any query. {} when the employee has no calculation row.
  rpc::JsonObject GetDadosRH(int32_t prCodEmp, int32_t prCodCol, const std::string& prMM_DD_YYYY,
                             const std::string& prTiposCalculos, int32_t prPlanoFuc, int32_t prPlanoSaude,
                             int32_t prPlanoCC, bool prRetornarSitEmpOrig, bool prCalcula13IntegralMP936,
                             bool prIsPreviaRescisao, bool prTodasRescisaoAteFinalMes,
                             int32_t prContratoIntermitente);
  // GetDadosRH plus the payroll's rubric lists (also without the employee's
  // row); prYYYYMM_IR is the income-tax base's month, 0 for the date's.
  rpc::JsonObject GetDadosRH_Folha(int32_t prCodEmp, int32_t prCodCol, const std::string& prMM_DD_YYYY,
                                   const std::string& prTiposCalculos, int32_t prPlanoFuc,
                                   int32_t prPlanoSaude, int32_t prPlanoCC, int32_t prYYYYMM_IR,
                                   bool prRetornarSitEmpOrig, bool prCalcula13IntegralMP936,
                                   bool prIsPreviaRescisao, bool prTodasRescisaoAteFinalMes,
                                   int32_t prContratoIntermitente);
  // GetDadosRH_Folha plus the averages of the twelve months before the
  // termination or the latest leave.
  rpc::JsonObject GetDadosRH_CalculoFolhaNormal(int32_t prCodEmp, int32_t prCodCol,
                                                const std::string& prMM_DD_YYYY,
                                                const std::string& prTiposCalculos, int32_t prPlanoFuc,
                                                int32_t prPlanoSaude, int32_t prPlanoCC, int32_t prYYYYMM_IR,
                                                bool prRetornarSitEmpOrig, bool prCalcula13IntegralMP936,
                                                bool prIsPreviaRescisao, bool prTodasRescisaoAteFinalMes,
                                                int32_t prContratoIntermitente);

  // --- published: the company, the rubrics, the server's clock ---
  // {"Atual": the company's row for prYYYYMM, "Anterior": the month
  // before's}, each {} without a row.
  rpc::JsonObject GetDadosRH_Empresa(int32_t prCodEmp, int32_t prYYYYMM, int32_t prTipoCalcIR,
                                     const std::string& prTiposCalculos);
  // The same with the month's legal tables inside "Atual".
  rpc::JsonObject GetDadosRH_Empresa_Folha(int32_t prCodEmp, int32_t prYYYYMM, int32_t prTipoCalcIR,
                                           const std::string& prTiposCalculos);
  rpc::JsonArray GetDadosRH_Verbas(int32_t prYYYYMM);
  // The database server's date (dd/mm/yyyy) and time (hh:nn:ss).
  std::string GetDataServidor();
  std::string GetHoraServidor();

 private:
  JsonValue lerArray(const std::string& sql);
  std::optional<JsonValue> lerObjeto(const std::string& sql);
};

// TMetodosJSON with its SQL methods, then TMetodosCalculo, which takes
// them; both with the base's published operations.
void registrarMetodosJson(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais);

}  // namespace zyn::hr_payroll
