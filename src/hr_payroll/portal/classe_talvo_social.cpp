/*
 * Builds the shared groundwork of the HR portal exchanges: a cursor that reads the list settings
 * from VRH_BASE_TLISTAJSONTALVO, and a base object that holds the database side, builds stamped
 * HTTP requests, logs errors to TLOG_ERRO_TALVO and keeps temporary JSON and text-log files under
 * the environment's base folder. The constructor settles the connection and then builds five
 * queries on it. The list cursor and the lazily created options each borrow one of those queries,
 * so the destructor releases the borrowers before the queries and the queries before any
 * connection it owns. Text headed for logs passes through the environment's secret masking first.
 * The two answer parsers, GravaStatusAutoApurPonto and GravaIdTalvo, turn their failures into log
 * rows rather than exceptions.
 */
#include "hr_payroll/portal/classe_talvo_social.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/files/file_stream.h"
#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_connection.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/portal/busca_da_web_comum.h"

namespace zyn::hr_payroll {

namespace fs = std::filesystem;

namespace {

// Ends in "where " so each caller only appends its own condition.
constexpr std::string_view kSelectListas = "select * from VRH_BASE_TLISTAJSONTALVO where ";

// Drops every double quote and then trims, so a JSON string such as "\"12\"" becomes 12.
std::string semAspas(std::string_view texto) { return std::string(trim(replaceAll(texto, "\"", ""))); }

// Reads the whole file as raw bytes, with no line or encoding conversion; a file that cannot be
// opened raises EFOpenError.
std::string lerArquivo(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + arquivo.string() + "\".");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---- TTabelaArquivosJSON_Talvo ---------------------------------------------

bool TTabelaArquivosJSON_Talvo::abre(std::string sql) {
  // Closing first lets one dataset be reused for any of the list queries.
  dataset_.Close();
  dataset_.setSQL(sql);
  // A failed read is the run's failure, never "no lists": the run would
  // answer success having fetched nothing.
  dataset_.openOrRaise();
  // True when the select produced at least one row.
  return !dataset_.Eof();
}

bool TTabelaArquivosJSON_Talvo::BuscaRegistro_Clientes() {
  return abre(std::string(kSelectListas) + "BDPOREMPRESA <> 'TRUE'");
}

bool TTabelaArquivosJSON_Talvo::BuscaRegistro_Empresas() {
  return abre(std::string(kSelectListas) + "BDPOREMPRESA = 'TRUE'");
}

bool TTabelaArquivosJSON_Talvo::BuscaRegistro_JSONName(std::string_view prNome) {
  // Any open command whose text contains the name counts as already positioned, so the current row
  // is kept rather than re-read.
  if (dataset_.Active() && dataset_.CommandText().find(prNome) != std::string::npos) return !dataset_.Eof();
  return abre(std::string(kSelectListas) + "BDNOMARQJSON = " + quotedSql(prNome));
}

// Lookups on a closed dataset answer none, which makes every getter fall back to its default.
std::optional<TField> TTabelaArquivosJSON_Talvo::GetField(std::string_view prCampo) const {
  if (!dataset_.Active()) return std::nullopt;
  return dataset_.FindField(prCampo);
}

std::string TTabelaArquivosJSON_Talvo::texto(std::string_view campo) const {
  const auto field = GetField(campo);
  // A missing column or a null value both give an empty string.
  return field ? field->asString().value_or("") : std::string();
}

int64_t TTabelaArquivosJSON_Talvo::inteiro(std::string_view campo) const {
  const auto field = GetField(campo);
  // A missing column or a null or non-numeric value both give 0.
  return field ? field->asInt64().value_or(0) : 0;
}

bool TTabelaArquivosJSON_Talvo::booleano(std::string_view campo) const {
  try {
    // Text that textoParaBooleano rejects counts as false and is never raised to the caller.
    return textoParaBooleano(texto(campo));
  } catch (const std::exception&) {
    return false;
  }
}

// Narrowed from 64 bits without a range check.
int TTabelaArquivosJSON_Talvo::GetCODTIPO() const { return static_cast<int>(inteiro("BDCODTIPO")); }

TArqJSONModuloCol TTabelaArquivosJSON_Talvo::GetMODULOCOL() const {
  const int64_t valor = inteiro("BDMODULOCOL");
  // Only 0 to 3 map onto the enum; for example, 7 or -1 gives tajmNenhum.
  return valor >= 0 && valor <= static_cast<int64_t>(TArqJSONModuloCol::tajmInBody)
             ? static_cast<TArqJSONModuloCol>(valor)
             : TArqJSONModuloCol::tajmNenhum;
}

TArqJSONWEBRest TTabelaArquivosJSON_Talvo::GetTIPOWEBREST() const {
  const int64_t valor = inteiro("BDTIPOWEBREST");
  // Values outside the enum's range fall back to tajwNormalTalvo.
  return valor >= 0 && valor <= static_cast<int64_t>(TArqJSONWEBRest::tajwZYNReportImp)
             ? static_cast<TArqJSONWEBRest>(valor)
             : TArqJSONWEBRest::tajwNormalTalvo;
}

// ---- TClasseTalvo_Social ----------------------------------------------------

TClasseTalvo_Social::TClasseTalvo_Social(AmbienteTalvo& ambiente, TSQLConnectionZYN* prDBConnection)
    : ambiente_(ambiente), connection_(prDBConnection) {
  // Without a connection from the caller, one is opened through the environment and kept in
  // conexaoPropria_, so it lives and dies with this object.
  if (connection_ == nullptr) {
    conexaoPropria_ = ambiente_.abreConexao();
    connection_ = conexaoPropria_.get();
  }
  // Order matters: FQueryLogTab does not exist yet while the first query is built, so a failure
  // there is raised without a log row.
  FQueryCons = NewQuery(true);
  FQueryLogTab = NewQuery(true);
  FQueryARQJSon = NewQuery(true);
  FQueryControles = NewQuery(true);
  FQueryAux = NewQuery(true);
  // The list cursor borrows FQueryARQJSon and must never outlive it.
  tabJSONFiles_ = std::make_unique<TTabelaArquivosJSON_Talvo>(*FQueryARQJSon);
}

TClasseTalvo_Social::~TClasseTalvo_Social() {
  // Cleared first so that nothing logged during teardown reaches a handler that may already be
  // gone.
  onRegistraLog_ = nullptr;
  // The cursor and the options borrow queries, so they go before the queries, and the queries go
  // before the owned connection they run on.
  tabJSONFiles_.reset();
  optionsTalvo_.reset();
  for (auto* query : {&FQueryCons, &FQueryLogTab, &FQueryARQJSon, &FQueryControles, &FQueryAux})
    query->reset();
  if (conexaoPropria_) {
    try {
      conexaoPropria_->Close();
    } catch (const std::exception&) {
      // Closing a connection of its own must not end the object's destruction.
    }
  }
}

// Built on FQueryControles and executed only once, at first use. Execute below runs it again, so a
// first call to Execute runs it twice.
TOptionsTalvo& TClasseTalvo_Social::GetOptionsTalvo() {
  if (!optionsTalvo_) {
    optionsTalvo_ = std::make_unique<TOptionsTalvo>(ambiente_, FQueryControles.get());
    optionsTalvo_->Execute();
  }
  return *optionsTalvo_;
}

bool TClasseTalvo_Social::Execute() { return GetOptionsTalvo().Execute(); }

bool TClasseTalvo_Social::AtribuiAutenticacao(TIdHTTPTalvo& prHTTP, TArqJSONModuloCol prModulo) {
  try {
    // Clearing the headers first means a reused request keeps no Authorization header from an
    // earlier module.
    prHTTP.CustomHeaders.clear();
    prHTTP.setCustomHeader(TIdHTTPTalvo::kSistemaIdHeader, std::string(TIdHTTPTalvo::kSistemaId));
    const TCredenciais_Talvo* par = nullptr;
    if (prModulo == TArqJSONModuloCol::tajmModuloColaborador) par = &GetOptionsTalvo().FCredenciaisMC();
    if (prModulo == TArqJSONModuloCol::tajmViaWEBZYN) par = &GetOptionsTalvo().FCredenciais();
    // Only the module and portal pairs authenticate, so tajmNenhum and tajmInBody send no
    // Authorization header. For a pair ana / x1, the header is "Basic " followed by base64 of
    // "ana:x1".
    if (par != nullptr)
      prHTTP.setCustomHeader("Authorization", "Basic " + base64Encode(par->FLogin + ":" + par->FPassword));
    // Never returns false: every failure is logged and raised again as Exception.
    return true;
  } catch (const std::exception& e) {
    const std::string mensagem = "Erro ao atribuir credenciais de autenticação: " + std::string(e.what());
    pLog(mensagem);
    throw Exception(mensagem);
  }
}

void TClasseTalvo_Social::AtualizaCallback(int prTotal, int prParcial) {
  // Without a client callback, progress is not reported at all.
  if (!BuscandoPeloNivra()) return;
  try {
    JsonValue progresso = JsonValue::object();
    // For example, a total of 10 with 3 done sends {"10":"3"}.
    progresso.add(std::to_string(prTotal), JsonValue::string(std::to_string(prParcial)));
    callback_.execute(progresso);
  } catch (const std::exception& e) {
    pLogErro_TLOG_ERRO_Talvo("TClasseTalvo_Social_BuscaDaWEB.Execute (callback)", e.what());
    // Replaced by a default callback, which stops all later progress calls for the rest of the
    // run.
    callback_ = rpc::Callback();
  }
}

std::unique_ptr<TIdHTTPTalvo> TClasseTalvo_Social::NewHTTP(TTipoHTTPMethod prTipo) {
  try {
    auto http = std::make_unique<TIdHTTPTalvo>(ambiente_);
    // Indexed by the TTipoHTTPMethod value, so the order of this table must follow the enum's
    // order; tthUpdate, the fourth value, sends PUT.
    static constexpr std::string_view kMetodos[] = {"POST", "GET", "DELETE", "PUT"};
    http->Method = std::string(kMetodos[static_cast<size_t>(prTipo)]);
    http->setCustomHeader(TIdHTTPTalvo::kSistemaIdHeader, std::string(TIdHTTPTalvo::kSistemaId));
    // The proxy comes from the options, so building the first request also creates and runs the
    // options.
    GetOptionsTalvo().ConfiguraProxy(http.get());
    return http;
  } catch (const std::exception& e) {
    pLogErro_TLOG_ERRO_Talvo("TClasseTalvo_Social.NewHTTP", e.what());
    throw Exception("Erro ao tentar criar conexão HTTP: " + std::string(e.what()));
  }
}

std::unique_ptr<TSQLQueryZYN> TClasseTalvo_Social::NewQuery(
    bool /*prMetaDados: the driver always knows the columns*/) {
  try {
    return std::make_unique<TSQLQueryZYN>(connection_, std::string("TClasseTalvo_Social"));
  } catch (const std::exception& e) {
    // The check keeps a failure in the constructor from logging through a query that does not
    // exist yet.
    if (FQueryLogTab) pLogErro_TLOG_ERRO_Talvo("TClasseTalvo_Social.NewQuery", e.what());
    throw Exception("Erro ao criar Query: " + std::string(e.what()));
  }
}

bool TClasseTalvo_Social::SQLConsulta(TSQLQueryZYN& prQuery, std::string_view prSQL) {
  try {
    prQuery.Close();
    prQuery.setSQL(prSQL);
    prQuery.openOrRaise();
    // False for a select that succeeds but returns no rows; only a failure raises.
    return !prQuery.Eof();
  } catch (const std::exception& e) {
    pLogErro_TLOG_ERRO_Talvo("TClasseTalvo_Social.SQLConsulta", e.what());
    const std::string mensagem = "Erro ao abrir consulta SQL: " + std::string(prSQL) + ". " + e.what();
    pLog(mensagem);
    throw EDatabaseError(mensagem);
  }
}

bool TClasseTalvo_Social::SQLExecute(TSQLQueryZYN& prQuery, std::string_view prSQL) {
  try {
    prQuery.Close();
    prQuery.setSQL(prSQL);
    prQuery.ExecSQL();
    return true;
  } catch (const std::exception& e) {
    pLogErro_TLOG_ERRO_Talvo("TClasseTalvo_Social.SQLExecute", e.what());
    throw Exception("Erro ao executar SQL: " + std::string(prSQL) + ". " + e.what());
  }
}

void TClasseTalvo_Social::pLog(std::string_view prTexto) {
  // Every line is indented by three spaces and masked before reaching the handler; with no
  // handler, nothing is logged.
  if (onRegistraLog_) onRegistraLog_("   " + ambiente_.segredos().mascara(prTexto));
}

void TClasseTalvo_Social::pLogErro_TLOG_ERRO_Talvo(std::string_view prOrigem, std::string_view prMensagem,
                                                   int prCODARQ, std::string_view prChave, bool prUmaVez) {
  try {
    const SegredosTalvo& segredos = ambiente_.segredos();
    // Masking comes before cutting, so the cut can never leave part of a secret behind, and the
    // value is quoted afterwards so the cut never splits a quote escape.
    const std::string origem = quotedSql(primeirosCaracteres(segredos.mascara(prOrigem), kMaxOrigem));
    const std::string mensagem = quotedSql(primeirosCaracteres(segredos.mascara(prMensagem), kMaxMensagem));
    // A file key of 0 or below is written as SQL null.
    const std::string arquivo = prCODARQ < 1 ? std::string("null") : std::to_string(prCODARQ);
    FQueryLogTab->Close();
    if (prUmaVez) {
      // "is not distinct from" lets a null file key match rows that also have a null key, which
      // "=" would never match.
      FQueryLogTab->setSQL("select first 1 1 from TLOG_ERRO_TALVO where BDCODARQ is not distinct from " +
                           arquivo + " and BDORIGEM = " + origem + " and BDDESCLOG = " + mensagem);
      FQueryLogTab->openOrRaise();
      const bool escrita = !FQueryLogTab->IsEmpty();
      FQueryLogTab->Close();
      // A matching row already exists, so nothing new is inserted.
      if (escrita) return;
    }
    FQueryLogTab->setSQL(
        "insert into TLOG_ERRO_TALVO(BDORIGEM, BDDESCLOG, BDSTATUS, BDCODARQ, BDCHAVE) values (" + origem +
        "," + mensagem + ", 0, " + arquivo + "," +
        (trim(prChave).empty() ? std::string("null") : quotedSql(prChave)) + ")");
    FQueryLogTab->ExecSQL();
  } catch (const std::exception& e) {
    // A failure while logging goes only to the text handler, so this method never raises.
    pLog("Erro ao gravar LOG na tabela TLOG_ERRO_TALVO: " + std::string(e.what()));
  }
}

fs::path TClasseTalvo_Social::pasta(std::string_view nome) const { return ambiente_.baseDir() / nome; }

void TClasseTalvo_Social::SalvaLogInterno(std::string_view prTexto, std::string_view prNome) {
  SalvaLogInterno(std::vector<std::string>{std::string(prTexto)}, prNome);
}

void TClasseTalvo_Social::SalvaLogInterno(const std::vector<std::string>& prLinhas, std::string_view prNome) {
  // Text logs are written only when setLogInterno(true) was called; otherwise nothing is masked or
  // saved.
  if (!log_) return;
  std::vector<std::string> linhas;
  linhas.reserve(prLinhas.size());
  for (const std::string& linha : prLinhas) linhas.push_back(ambiente_.segredos().mascara(linha));
  fs::create_directories(pasta(kPastaLog));
  const std::string nome =
      br::formatDateTime(ambiente_.clock().now(), "yyyy_mm_dd hh_nn_ss") + "_" + std::string(prNome) + ".txt";
  TStringsHelper::SaveToFile_Imediato(linhas, pasta(kPastaLog) / nome, TextEncoding::kAnsi);
}

void TClasseTalvo_Social::SalvaJSONTemporario(const std::vector<std::string>& prLinhas,
                                              std::string_view prNome) {
  // Unlike the text logs, JSON files are saved whatever the log setting.
  fs::create_directories(pasta(kPastaJSON));
  TStringsHelper::SaveToFile_Imediato(prLinhas, pasta(kPastaJSON) / (std::string(prNome) + ".json"),
                                      TextEncoding::kAnsi);
}

std::vector<fs::path> TClasseTalvo_Social::arquivosJSON(std::string_view prPrefixo) const {
  const std::string prefixo(trim(prPrefixo));
  std::vector<fs::path> arquivos;
  std::error_code ec;
  // Errors go to ec, so a missing folder gives an empty list rather than an exception.
  for (const auto& entrada : fs::directory_iterator(pasta(kPastaJSON), ec)) {
    const std::string nome = entrada.path().filename().string();
    // The size check keeps the prefix and the ".json" ending from overlapping. With prefix
    // "a.json", the file "a.json" is 6 characters, below the 11 required, so it is left out.
    if (entrada.is_regular_file(ec) && nome.starts_with(prefixo) && nome.ends_with(".json") &&
        nome.size() >= prefixo.size() + 5)
      arquivos.push_back(entrada.path());
  }
  // All paths share one folder, so sorting them puts the files in name order.
  std::sort(arquivos.begin(), arquivos.end());
  return arquivos;
}

void TClasseTalvo_Social::CarregaJSONTemporario_Cliente(std::vector<ItemJSONTemporario>& prLista,
                                                        std::string_view prNomeJSON,
                                                        std::string_view prPrefixo) {
  // Each file becomes one item under prNomeJSON, with its stem as the item's file name.
  for (const fs::path& arquivo : arquivosJSON(prPrefixo))
    prLista.push_back({std::string(prNomeJSON), lerArquivo(arquivo), arquivo.stem().string()});
}

void TClasseTalvo_Social::CarregaJSONTemporario_Empresas(std::vector<ListaJSONEmpresas>& prLista,
                                                         std::string_view prNomeJSON,
                                                         std::string_view prPrefixo) {
  for (const fs::path& arquivo : arquivosJSON(prPrefixo)) {
    // The sub-list is looked up again for each file. It is created only when a file exists, so a
    // prefix that matches nothing adds no empty sub-list.
    auto lista =
        std::find_if(prLista.begin(), prLista.end(), [&](const auto& l) { return l.nome == prNomeJSON; });
    if (lista == prLista.end()) {
      prLista.push_back({std::string(prNomeJSON), {}});
      lista = std::prev(prLista.end());
    }
    const std::string nome = arquivo.stem().string();
    // The company is the text after the last "_". For "func_12.json", the stem is "func_12" and
    // the company is "12"; a stem with no "_" is taken whole.
    const size_t ultimo = nome.rfind('_');
    const std::string empresa(
        trim(ultimo == std::string::npos ? nome : std::string_view(nome).substr(ultimo + 1)));
    lista->empresas.push_back({empresa, lerArquivo(arquivo), nome});
  }
}

void TClasseTalvo_Social::ApagaJSONTemporario(std::string_view prNome) {
  std::error_code ec;
  // Errors go to ec, so removing a file that is not there is silently ignored.
  fs::remove(pasta(kPastaJSON) / (std::string(prNome) + ".json"), ec);
}

std::string TClasseTalvo_Social::GetJSonPropertyToString(const JsonValue& prObjeto, std::string_view prNome) {
  return jsonAsText(prObjeto, prNome);
}

int TClasseTalvo_Social::GetJSonPropertyToInt(const JsonValue& prObjeto, std::string_view prNome) {
  const std::string texto = GetJSonPropertyToString(prObjeto, prNome);
  int valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // The whole text must parse. "12a", an empty text or a value beyond int's range all give 0,
  // while "-5" gives -5.
  return erro == std::errc{} && fim == texto.data() + texto.size() ? valor : 0;
}

void TClasseTalvo_Social::GravaStatusAutoApurPonto(std::string_view prRetorno, std::string_view prNomeJSON) {
  try {
    const std::optional<JsonValue> json = JsonValue::parse(prRetorno);
    // Only json_cartao_ponto.php answers are used, and only when they are a JSON object.
    if (!json || !json->isObject() || prNomeJSON != "json_cartao_ponto.php") return;
    const JsonValue* mensagem = json->find("Message");
    const JsonValue* primeiro =
        mensagem != nullptr && !mensagem->elements().empty() ? &mensagem->elements().front() : nullptr;
    const JsonValue* empresaId = primeiro != nullptr ? primeiro->find("empresaId") : nullptr;
    const JsonValue* importacaoAuto = primeiro != nullptr ? primeiro->find("importacaoAuto") : nullptr;
    if (empresaId == nullptr || importacaoAuto == nullptr)
      throw Exception("\"Message\" sem \"empresaId\" e \"importacaoAuto\"");
    // A null flag is read as false and its quotes are dropped, so the column ends up with TRUE or
    // FALSE once it is upper-cased below.
    std::string flag = semAspas(replaceAll(importacaoAuto->toJson(), "null", "false"));
    if (flag.empty()) flag = "false";
    const std::string empresa = semAspas(empresaId->toJson());
    // With an empty company, nothing is updated and no error is logged.
    if (empresa.empty()) return;
    // The company goes into the SQL unquoted, so it must pass this integer check before any SQL
    // runs.
    exigeInteiro(empresa, "empresaId");
    FQueryAux->Close();
    FQueryAux->setSQL("update TEMPRESAS EMP set EMP.BDAPUPONTO = " + quotedSql(upperLatin(flag)) +
                      " where (EMP.BDCODEMP = " + empresa + " or EMP.BDCODWEB = " + empresa + ")");
    FQueryAux->ExecSQL();
  } catch (const std::exception& e) {
    pLogErro_TLOG_ERRO_Talvo("TClasseTalvo_Social.GravaStatusAutoApurPonto",
                             "Erro ao gravar parâmetro de automação da apuração do ponto: " +
                                 std::string(e.what()) + " - " + std::string(prRetorno));
  }
}

void TClasseTalvo_Social::GravaIdTalvo(std::string_view prRetorno, std::string_view prNomeJSON) {
  try {
    std::string_view texto = prRetorno;
    // A single pair of surrounding brackets is removed, so "[{...}]" is parsed as "{...}".
    if (texto.starts_with('[')) {
      texto.remove_prefix(1);
      if (texto.ends_with(']')) texto.remove_suffix(1);
    }
    const std::optional<JsonValue> json = JsonValue::parse(texto);
    if (!json || !json->isObject() || prNomeJSON != "json_funcionario_contribuinte.php") return;
    const JsonValue* dados = json->find("Data");
    if (dados == nullptr) return;
    const std::string empresaId = GetJSonPropertyToString(*dados, "empresaId");
    const std::string colaborador = GetJSonPropertyToString(*dados, "vFuncionarioContribuinteId");
    const std::string idTalvo = GetJSonPropertyToString(*dados, "funcionarioContribuinteId");
    // If any of the three ids is missing, the answer is skipped without a log row.
    if (empresaId.empty() || colaborador.empty() || idTalvo.empty()) return;
    exigeInteiro(empresaId, "empresaId");
    exigeInteiro(colaborador, "vFuncionarioContribuinteId");
    exigeInteiro(idTalvo, "funcionarioContribuinteId");
    FQueryAux->Close();
    FQueryAux->setSQL("select first 1 BDCODEMP from TEMPRESAS where BDCODWEB = " + empresaId);
    FQueryAux->openOrRaise();
    const std::string empresa =
        FQueryAux->Eof() ? empresaId
                         : std::to_string(FQueryAux->FieldByName("BDCODEMP").asInt64().value_or(0));
    FQueryAux->Close();
    FQueryAux->setSQL("update VRH_EMP_TCOLCON set BDIDTALVO = " + idTalvo + " where BDCODEMP = " + empresa +
                      " and BDCODCOL = " + colaborador);
    FQueryAux->ExecSQL();
  } catch (const std::exception& e) {
    pLogErro_TLOG_ERRO_Talvo(
        "TClasseTalvo_Social.GravaIdTalvo",
        "Erro ao gravar ID Talvo: " + std::string(e.what()) + " - " + std::string(prRetorno));
  }
}

bool TClasseTalvo_Social::TemErroNoRetorno(std::string_view prRetorno, bool prTalvo, bool prZYNReport) {
  // A bold "Erro" block is treated as an error whatever the source of the answer.
  if (prRetorno.find("<strong>Erro") != std::string_view::npos &&
      prRetorno.find("</strong>") != std::string_view::npos)
    return true;
  // Lower-casing makes the "erro" search case-insensitive, so "ERRO:" also matches.
  const std::string minusculo = lowerLatin(prRetorno);
  const size_t erro = minusculo.find("erro");
  if (erro == std::string::npos) return false;
  // Portal answers, and answers that are not report answers, count any "erro" as an error.
  if (!prZYNReport || prTalvo) return true;
  const std::string_view resto = std::string_view(minusculo).substr(erro);
  // For report-only answers, an "erro" followed later by "talvo social." or "010" is not counted.
  // For example, "Erro 010 ..." gives false.
  return resto.find("talvo social.") == std::string_view::npos && resto.find("010") == std::string_view::npos;
}

void TClasseTalvo_Social::ExecuteIntevaloIteracoes() {
  // Pauses only for a positive interval, so the default 0 never sleeps.
  if (intervaloIteracoes_ > 0) ambiente_.sleeper().sleepFor(std::chrono::milliseconds(intervaloIteracoes_));
}

}  // namespace zyn::hr_payroll
