#pragma once
// The base of every exchange with the HR web portal (TClasseTalvo_Social):
// the database side of an exchange (a connection, its datasets, the error
// log TLOG_ERRO_TALVO), portal requests already stamped and authenticated,
// the client's progress callback and the small file stores of a long
// download (TEMP_JSON, TALVOSOCIAL in the base folder). And the cursor over
// the portal's list configuration, VRH_BASE_TLISTAJSONTALVO.
//
// An object is used by one thread; objects on different connections meet
// only in the portal's cache table and the tables they write.
//
// Portal values that reach SQL unquoted (company, employee and contract ids)
// must be integers (TGeraChavesServidor::valorLiteralValido's integer mode);
// anything else takes the error path of its operation and runs no SQL.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/json_helper.h"
#include "database/sql_query.h"
#include "hr_payroll/portal/http_talvo.h"
#include "hr_payroll/portal/options_talvo.h"
#include "rpc/values.h"

namespace zyn {
class TSQLConnectionZYN;
}

namespace zyn::hr_payroll {

class AmbienteTalvo;

enum class TTipoHTTPMethod { tthPost, tthGet, tthDelete, tthUpdate };
// Which login pair authenticates a list's request.
enum class TArqJSONModuloCol { tajmNenhum, tajmModuloColaborador, tajmViaWEBZYN, tajmInBody };
// How a list is requested.
enum class TArqJSONWEBRest { tajwNormalTalvo, tajwViaWEBRest, tajwModuloColaborador, tajwZYNReportImp };

// One temporary JSON file loaded: the name it is listed under, the file's
// bytes (Windows-1252 lines with CR LF, as SalvaJSONTemporario wrote them)
// and its own name without ".json".
struct ItemJSONTemporario {
  std::string nome;
  std::string conteudo;
  std::string arquivo;
};
// The files of one JSON list fetched per company, each under its company.
struct ListaJSONEmpresas {
  std::string nome;
  std::vector<ItemJSONTemporario> empresas;
};

// A cursor over VRH_BASE_TLISTAJSONTALVO on a dataset it does not own. The
// getters answer their defaults while the dataset is closed or lacks the
// column.
class TTabelaArquivosJSON_Talvo {
 public:
  explicit TTabelaArquivosJSON_Talvo(TSQLQueryZYN& dataset) : dataset_(dataset) {}

  // Lists fetched once for the office (BDPOREMPRESA <> 'TRUE'), or per
  // company (= 'TRUE'); a null flag is in neither. True when there are rows;
  // a read the engine refuses raises (here and in BuscaRegistro_JSONName).
  bool BuscaRegistro_Clientes();
  bool BuscaRegistro_Empresas();
  // The row of one list; a dataset already open on that name keeps its
  // position. True when there is a current row.
  bool BuscaRegistro_JSONName(std::string_view prNome);
  bool Eof() const { return dataset_.Eof(); }
  void Next() { dataset_.Next(); }

  // The column of the current row; none while closed or without it.
  std::optional<TField> GetField(std::string_view prCampo) const;
  std::string GetNOMARQJSON() const { return texto("BDNOMARQJSON"); }
  int GetCODTIPO() const;
  TArqJSONModuloCol GetMODULOCOL() const;
  TArqJSONWEBRest GetTIPOWEBREST() const;
  std::string GetChamadaWS() const { return texto("BDCHAMADAWS"); }
  bool GetAddTOKEN() const { return booleano("BDADDTOKEN"); }
  bool GetEnviaImagem() const { return booleano("BDENVIAIMAGEM"); }
  bool GetPorEmpresa() const { return booleano("BDPOREMPRESA"); }
  std::string GetAPELIDOINTERNO() const { return texto("BDAPELIDOINTERNO"); }
  std::string GetNOMEINTERNO() const { return texto("BDNOMEINTERNO"); }
  std::string GetDescricao() const { return texto("BDDESCINTERNA"); }

 private:
  bool abre(std::string sql);
  std::string texto(std::string_view campo) const;
  int64_t inteiro(std::string_view campo) const;
  bool booleano(std::string_view campo) const;

  TSQLQueryZYN& dataset_;
};

class TClasseTalvo_Social {
 public:
  static constexpr std::string_view kPastaJSON = "TEMP_JSON";
  static constexpr std::string_view kPastaLog = "TALVOSOCIAL";
  static constexpr size_t kMaxOrigem = 500;
  static constexpr size_t kMaxMensagem = 15000;

  // On `prDBConnection`, or without one on a connection of its own, opened
  // through the environment and closed with the object.
  explicit TClasseTalvo_Social(AmbienteTalvo& ambiente, TSQLConnectionZYN* prDBConnection = nullptr);
  virtual ~TClasseTalvo_Social();
  TClasseTalvo_Social(const TClasseTalvo_Social&) = delete;
  TClasseTalvo_Social& operator=(const TClasseTalvo_Social&) = delete;

  // Replaces the request's custom headers by SISTEMAID and, for the module
  // and portal pairs, "Authorization: Basic" of the pair's "login:senha".
  virtual bool AtribuiAutenticacao(TIdHTTPTalvo& prHTTP, TArqJSONModuloCol prModulo);
  // The options' Execute, run again.
  virtual bool Execute();
  // Sends {"<total>":"<parcial>"} to the client's callback; a failing
  // callback is logged and dropped for the rest of the run.
  virtual void AtualizaCallback(int prTotal, int prParcial);

  // Created and executed at first use.
  TOptionsTalvo& GetOptionsTalvo();
  int GetPersonalizacao() { return GetOptionsTalvo().FPersonalizacao(); }

  // A callback whose name is empty stands for none.
  void SetCallBack(rpc::Callback prCallBack) { callback_ = std::move(prCallBack); }
  bool BuscandoPeloNivra() const { return !callback_.name().empty(); }
  void SetOnRegistraLog(std::function<void(const std::string&)> prEvento) {
    onRegistraLog_ = std::move(prEvento);
  }
  // The internal text logs (TALVOSOCIAL) and the pause between iterations of
  // a derived class; off and 0 unless a caller sets them.
  void setLogInterno(bool prLog) { log_ = prLog; }
  void setIntervaloIteracoes(int prMilissegundos) { intervaloIteracoes_ = prMilissegundos; }

  std::unique_ptr<TIdHTTPTalvo> NewHTTP(TTipoHTTPMethod prTipo);
  std::unique_ptr<TSQLQueryZYN> NewQuery(bool prMetaDados);
  // True when the select has a current row; a failure is logged and raised
  // as EDatabaseError.
  bool SQLConsulta(TSQLQueryZYN& prQuery, std::string_view prSQL);
  bool SQLExecute(TSQLQueryZYN& prQuery, std::string_view prSQL);

  void pLog(std::string_view prTexto);
  // Never raises. Origin and message are cut at 500 and 15,000 characters;
  // a file key below 1 and a blank record key are written as null.
  // `prUmaVez`: not written when a row of that file with that origin and
  // text is there already (a stored record's fault found again each run).
  void pLogErro_TLOG_ERRO_Talvo(std::string_view prOrigem, std::string_view prMensagem, int prCODARQ = 0,
                                std::string_view prChave = {}, bool prUmaVez = false);

  void SalvaLogInterno(std::string_view prTexto, std::string_view prNome);
  void SalvaLogInterno(const std::vector<std::string>& prLinhas, std::string_view prNome);
  void SalvaJSONTemporario(const std::vector<std::string>& prLinhas, std::string_view prNome);
  // Every TEMP_JSON file named <prefix>*.json, in name order.
  void CarregaJSONTemporario_Cliente(std::vector<ItemJSONTemporario>& prLista, std::string_view prNomeJSON,
                                     std::string_view prPrefixo);
  // The same, each file under the company its name ends with (after the last
  // "_"), in the sub-list of the JSON list's name.
  void CarregaJSONTemporario_Empresas(std::vector<ListaJSONEmpresas>& prLista, std::string_view prNomeJSON,
                                      std::string_view prPrefixo);
  void ApagaJSONTemporario(std::string_view prNome);

  static std::string GetJSonPropertyToString(const JsonValue& prObjeto, std::string_view prNome);
  static int GetJSonPropertyToInt(const JsonValue& prObjeto, std::string_view prNome);

  void GravaStatusAutoApurPonto(std::string_view prRetorno, std::string_view prNomeJSON);
  void GravaIdTalvo(std::string_view prRetorno, std::string_view prNomeJSON);
  // prTalvo: a portal answer; prZYNReport: a report service's answer.
  static bool TemErroNoRetorno(std::string_view prRetorno, bool prTalvo, bool prZYNReport);

  void ExecuteIntevaloIteracoes();

  TSQLConnectionZYN& conexao() const { return *connection_; }
  TTabelaArquivosJSON_Talvo& tabelaJSON() { return *tabJSONFiles_; }

 protected:
  AmbienteTalvo& ambiente_;
  TSQLConnectionZYN* connection_;
  std::unique_ptr<TSQLConnectionZYN> conexaoPropria_;
  std::unique_ptr<TSQLQueryZYN> FQueryCons;
  std::unique_ptr<TSQLQueryZYN> FQueryLogTab;
  std::unique_ptr<TSQLQueryZYN> FQueryARQJSon;
  std::unique_ptr<TSQLQueryZYN> FQueryControles;
  std::unique_ptr<TSQLQueryZYN> FQueryAux;

 private:
  std::filesystem::path pasta(std::string_view nome) const;
  std::vector<std::filesystem::path> arquivosJSON(std::string_view prPrefixo) const;

  std::unique_ptr<TOptionsTalvo> optionsTalvo_;
  std::unique_ptr<TTabelaArquivosJSON_Talvo> tabJSONFiles_;
  rpc::Callback callback_;
  std::function<void(const std::string&)> onRegistraLog_;
  bool log_ = false;
  int intervaloIteracoes_ = 0;
};

}  // namespace zyn::hr_payroll
