/*
 * Publishes a queue of dashboard records to a remote report service and settles the queue from its
 * answers. The constructor reads the proxy and the installation code over the publisher's own
 * connection; SendJsonDashboard then opens the queue query in _Query, which stays open across two
 * Transmitir passes: a POST of the eligible rows as one JSON array, then a PUT of each type-2 row
 * on its own. Each row sent is noted in enviadas_ with its lookup key, and every non-empty answer
 * is kept. ProcessarRetorno matches the error entries of those answers to the noted rows, then
 * deletes the accepted rows and records the refused ones through EXECUTE BLOCK scripts that
 * montaScripts splits by size.
 */
#include "remote_methods/bi/dashboard_online.h"

#include <algorithm>
#include <map>
#include <utility>

#include "common/config/secrets.h"
#include "common/files/file_stream.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"

namespace zyn::gov_portals {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSeparadorLinhas = "<br>";
constexpr std::string_view kSeparadorErro = " Erro = ";
constexpr std::string_view kAberturaScript = " EXECUTE BLOCK AS BEGIN ";
constexpr std::string_view kAberturaSeguinte = "EXECUTE BLOCK AS BEGIN ";
constexpr std::string_view kFechamentoScript = " END;";

std::string semBrancos(std::string_view texto) { return replaceAll(texto, " ", ""); }

bool vazioOuBrancos(std::string_view texto) { return trim(texto).empty(); }

// The script's text as the engine's script component counts it: each line
// followed by CR LF, in characters.
size_t tamanhoTexto(const std::vector<std::string>& linhas) {
  size_t n = 0;
  for (const auto& l : linhas) {
    for (const unsigned char c : l)
      if ((c & 0xC0) != 0x80) ++n;
    n += 2;
  }
  return n;
}

// The size is tested before each command is added, so a block is closed for a new one only once
// its text has passed kTamanhoScript, and it may pass it by one command. With the 24-character
// first opening and 98-character commands, 26 + 100 × k first exceeds 13312 at k = 133, so that
// block holds 133 commands. An empty list gives no scripts.
std::vector<std::vector<std::string>> montaScripts(const std::vector<std::string>& comandos) {
  std::vector<std::vector<std::string>> scripts;
  std::vector<std::string> atual{std::string(kAberturaScript)};
  for (const auto& comando : comandos) {
    if (tamanhoTexto(atual) > TDashboard_Online::kTamanhoScript) {
      atual.emplace_back(kFechamentoScript);
      scripts.push_back(std::move(atual));
      atual = {std::string(kAberturaSeguinte)};
    }
    atual.push_back(comando);
  }
  if (atual.size() > 1) {
    atual.emplace_back(kFechamentoScript);
    scripts.push_back(std::move(atual));
  }
  return scripts;
}

// "erro" read as the Windows programs' Boolean conversion reads a text.
bool erroVerdadeiro(const JsonValue& erro) {
  if (erro.isBoolean()) return erro.asBool();
  const std::string texto(trim(erro.text()));
  if (equalsIgnoreCase(texto, "true")) return true;
  if (equalsIgnoreCase(texto, "false")) return false;
  try {
    return parseWholeInteger<int64_t>(texto) != 0;
  } catch (const EConvertError&) {
    throw EConvertError("'" + erro.text() + "' is not a valid boolean value");
  }
}

std::string objetoMensagem(std::string mensagem) {
  JsonValue r = JsonValue::object();
  r.add("mensagem", JsonValue::string(std::move(mensagem)));
  return r.toJson();
}

std::optional<int32_t> inteiro(const TSQLQueryZYN& q, std::string_view campo) {
  const auto v = q.FieldByName(campo).asInt64();
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

}  // namespace

// Only one TPROXY row whose BDUSAPROXY is TRUE in any letter case is read, with its host stripped
// of spaces and a null port read as 0. Without a TPERSONALIZACAO row FCodigo_ stays 0, so
// cliente_id=0 is sent and AddLog writes nothing.
TDashboard_Online::TDashboard_Online(AmbienteDashboard ambiente)
    : ambiente_(std::move(ambiente)), _Conexao(ambiente_.databaseLogs), _Query(&_Conexao) {
  ambiente_.connectDb.ConnectDB(_Conexao);
  SetSqlQueryAndActive(
      "select first 1 BDUSAPROXY, BDHOST, BDUSERNAME, BDPASSWORD, BDPORTA from TPROXY "
      "where Upper(coalesce(BDUSAPROXY, 'FALSE')) = 'TRUE'");
  if (!_Query.IsEmpty()) {
    RProxy p;
    p.Host = semBrancos(_Query.FieldByName("BDHOST").asString().value_or(""));
    p.User = _Query.FieldByName("BDUSERNAME").asString().value_or("");
    p.Pass = _Query.FieldByName("BDPASSWORD").asString().value_or("");
    p.Port = inteiro(_Query, "BDPORTA").value_or(0);
    proxy_ = std::move(p);
  }
  SetSqlQueryAndActive("select first 1 BDCODIGO, BDPERSONALIZACAO from TPERSONALIZACAO");
  if (!_Query.IsEmpty()) {
    FCodigo_ = inteiro(_Query, "BDCODIGO").value_or(0);
    FPersonalizacao_ = _Query.FieldByName("BDPERSONALIZACAO").asString().value_or("");
  }
  _Query.Close();
}

TDashboard_Online::~TDashboard_Online() = default;

void TDashboard_Online::SetSqlQueryAndActive(const std::string& sql) {
  _Query.Close();
  _Query.setSQL(sql);
  _Query.openOrRaise();
}

std::string TDashboard_Online::hostRelatorios() const {
  if (ambiente_.host.empty())
    throw Exception("O endereço do serviço de dashboards não está configurado ([DASHBOARD] HOST).");
  return "https://" + ambiente_.host;
}

// With values address V, hash H and code 123 the complete link is "V?hash=H&cliente_id=123&",
// trailing ampersand included.
std::string TDashboard_Online::GetPathToSendJSon(TTipoJSon tipo) const {
  switch (tipo) {
    case TTipoJSon::tePrincipal: return GetURLPrincipal();
    case TTipoJSon::teHash: return GetHashDashboard();
    case TTipoJSon::teClientId: return std::to_string(FCodigo_);
    case TTipoJSon::teValores: return GetURLValores();
    case TTipoJSon::teLinkCompletoValores:
      return GetURLValores() + "?hash=" + GetHashDashboard() + "&cliente_id=" + std::to_string(FCodigo_) +
             "&";
  }
  return {};
}

// FIRST 1 over the wrapped transmission SQL reads only whether a row exists.
bool TDashboard_Online::GetVerifySend() {
  SetSqlQueryAndActive("SELECT FIRST 1 * FROM ( " + GetSQLTransmissao() + ")");
  const bool ha = !_Query.IsEmpty();
  _Query.Close();
  return ha;
}

// An empty queue returns before any request. The answers are judged only after both passes, so an
// exception in either leaves nothing deleted or recorded; enviadas_ and naoEnviadas_ are reset
// here and describe this run only.
void TDashboard_Online::SendJsonDashboard() {
  if (!GetVerifySend()) return;
  SetSqlQueryAndActive(GetSQLTransmissao());
  enviadas_.clear();
  naoEnviadas_ = 0;
  std::vector<std::string> respostas;
  Transmitir(TRequestType::trtPost, TTipoEnvio::teLote, respostas);
  Transmitir(TRequestType::trtPUT, TTipoEnvio::teRegistro, respostas);
  _Query.Close();
  if (naoEnviadas_ > 0 && ambiente_.logMensagemErro)
    ambiente_.logMensagemErro("TDashboard_Online: " + std::to_string(naoEnviadas_) + " registro(s) de " +
                              GetTableArquivo() +
                              " ficaram na fila sem envio (registro que não é um objeto JSON ou tipo de "
                              "envio diferente de 1 e 2).");
  ProcessarRetorno(respostas);
}

// Without a BDREQUESTTYPE column every row belongs to the POST pass and the PUT pass returns at
// once; with it, a row joins the pass whose enum value equals its type, 1 for POST and 2 for PUT.
// A row whose BDARQ is no JSON object is counted and skipped.
void TDashboard_Online::Transmitir(TRequestType tipo, TTipoEnvio modo, std::vector<std::string>& respostas) {
  const bool temTipo = _Query.FindField("BDREQUESTTYPE").has_value();
  if (tipo != TRequestType::trtPost && !temTipo) return;
  const int32_t codigoTipo = static_cast<int32_t>(tipo);
  JsonValue lote = JsonValue::array();
  // First() rewinds, so the PUT pass reads the same rows again.
  for (_Query.First(); !_Query.Eof(); _Query.Next()) {
    if (temTipo) {
      const int32_t tipoLinha = inteiro(_Query, "BDREQUESTTYPE").value_or(0);
      if (tipoLinha != codigoTipo) {
        // Counted once, in the first pass: rows of no known type are never sent.
        if (tipo == TRequestType::trtPost && tipoLinha != 1 && tipoLinha != 2) ++naoEnviadas_;
        continue;
      }
    }
    const std::string registro = _Query.FieldByName("BDARQ").asBlob().value_or("");
    std::optional<JsonValue> objeto = JsonValue::parse(registro);
    if (!objeto || !objeto->isObject()) {
      ++naoEnviadas_;
      continue;
    }
    enviadas_.push_back({inteiro(_Query, "BDCODEMP").value_or(0), inteiro(_Query, "BDCODARQ").value_or(0),
                         inteiro(_Query, "BDCODTIPO").value_or(0), inteiro(_Query, "BDREF").value_or(0),
                         chaveRegistro(registro)});
    if (modo == TTipoEnvio::teLote) {
      lote.append(std::move(*objeto));
    } else if (tipo == TRequestType::trtPUT) {
      JsonValue um = JsonValue::array();
      um.append(std::move(*objeto));
      enviar(tipo, um, respostas);
    }
  }
  // The batch goes out once, after the loop, and only when it holds an element.
  if (modo == TTipoEnvio::teLote && !lote.elements().empty()) enviar(tipo, lote, respostas);
}

// Empty answers mean acceptance and are dropped, so respostas holds only refusals and wrapped
// non-JSON replies.
void TDashboard_Online::enviar(TRequestType tipo, const JsonValue& lote,
                               std::vector<std::string>& respostas) {
  std::string resposta = SendRequest(tipo, toWin1252(lote.toJson()));
  if (!resposta.empty()) respostas.push_back(std::move(resposta));
}

HttpRequest TDashboard_Online::GetConnectionHTTP(TRequestType tipo) const {
  HttpRequest r;
  r.followRedirects = false;
  r.proxy = proxy_;
  switch (tipo) {
    case TRequestType::trtPost: r.method = "POST"; break;
    case TRequestType::trtPUT: r.method = "PUT"; break;
    case TRequestType::trtDelete: r.method = "DELETE"; break;
    default: r.method = "GET"; break;
  }
  if (tipo == TRequestType::trtPost || tipo == TRequestType::trtPUT)
    r.setHeader("Content-Type", "application/json");
  else if (tipo == TRequestType::trtDelete)
    r.setHeader("Content-Type", "");  // none: the transport would otherwise name a form
  return r;
}

// A type outside POST, PUT, DELETE and GET is logged and gives the empty answer. DELETE goes to
// the values address with the hash only, the others to the complete link; GET sends no body.
std::string TDashboard_Online::SendRequest(TRequestType tipo, const std::string& corpo) {
  if (tipo != TRequestType::trtPost && tipo != TRequestType::trtPUT && tipo != TRequestType::trtDelete &&
      tipo != TRequestType::trtGet) {
    if (ambiente_.logEventoErro)
      ambiente_.logEventoErro("TDashboard_Online: RequestType não definido para transmissão!");
    return {};
  }
  HttpRequest pedido = GetConnectionHTTP(tipo);
  if (tipo == TRequestType::trtDelete) {
    pedido.url = GetPathToSendJSon(TTipoJSon::teValores) + "?hash=" + GetPathToSendJSon(TTipoJSon::teHash);
  } else {
    pedido.url = GetPathToSendJSon(TTipoJSon::teLinkCompletoValores);
  }
  if (tipo != TRequestType::trtGet) pedido.body = corpo;

  std::string resposta;
  if (tipo == TRequestType::trtDelete) {
    try {
      resposta = ambiente_.http.send(pedido).body;
    } catch (const std::exception&) {
      // The hash is a secret: the address is logged without it.
      if (ambiente_.logEventoErro)
        ambiente_.logEventoErro(GetPathToSendJSon(TTipoJSon::teValores) + "?hash=***" + fromWin1252(corpo));
      return {};
    }
  } else {
    // One connection time-out is tried again; any other failure, and a
    // second time-out, reach the caller.
    for (bool repetiu = false;; repetiu = true) {
      try {
        resposta = ambiente_.http.send(pedido).body;
        break;
      } catch (const EIdConnectTimeout&) {
        if (repetiu) throw;
      } catch (const EIdSocketError& e) {
        if (repetiu || e.code() != 10060) throw;
      }
    }
  }
  resposta = fromUtf8OrWin1252(resposta);
  if (tipo == TRequestType::trtGet) return resposta;
  if (vazioOuBrancos(resposta)) return {};

  const std::optional<JsonValue> json = JsonValue::parse(resposta);
  if (!json || !json->isObject()) {
    // The only trace of the rows this acceptance deletes.
    if (ambiente_.logMensagemErro)
      ambiente_.logMensagemErro("TDashboard_Online: resposta do serviço de dashboards sem JSON (" +
                                pedido.method + " " + GetPathToSendJSon(TTipoJSon::teValores) +
                                "): " + resposta);
    return objetoMensagem(resposta);
  }
  // A missing or false "erro" is acceptance; a true one returns its "mensagem", or "" when that
  // member is missing, wrapped by objetoMensagem.
  const JsonValue* erro = json->find("erro");
  if (erro == nullptr || !erroVerdadeiro(*erro)) return {};
  const JsonValue* mensagem = json->find("mensagem");
  return objetoMensagem(mensagem != nullptr ? mensagem->text() : std::string());
}

// {"id": "a"} from the queue and {"id":"a"} echoed by the service both give {"ID":"A"}.
std::string TDashboard_Online::chaveRegistro(std::string_view registro) {
  return upperLatin(semBrancos(registro));
}

// Text before the first "<br>" is ignored; each later piece is split at its first " Erro = " into
// the echoed record and the error, which ends at any further " Erro = ". For "Falhas<br>{"id":1}
// Erro = x<br>{"id":2} Erro = y Erro = z" the keys {"ID":1} and {"ID":2} get "x" and "y". Pieces
// without the separator, or whose record is no JSON object, are skipped.
std::map<std::string, ErroDashboard> TDashboard_Online::GetListaErros(
    const std::vector<std::string>& respostas) {
  std::map<std::string, ErroDashboard> erros;
  for (const auto& resposta : respostas) {
    const std::optional<JsonValue> json = JsonValue::parse(resposta);
    const JsonValue* mensagem = json ? json->find("mensagem") : nullptr;
    if (mensagem == nullptr) continue;
    const std::string texto = mensagem->text();
    size_t inicio = texto.find(kSeparadorLinhas);
    while (inicio != std::string::npos) {
      inicio += kSeparadorLinhas.size();
      const size_t fim = texto.find(kSeparadorLinhas, inicio);
      const std::string_view peca =
          std::string_view(texto).substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
      inicio = fim;
      const size_t corte = peca.find(kSeparadorErro);
      if (corte == std::string_view::npos) continue;
      const std::string_view nome = peca.substr(0, corte);
      const std::string_view resto = peca.substr(corte + kSeparadorErro.size());
      const std::string_view erro = resto.substr(0, resto.find(kSeparadorErro));
      const std::optional<JsonValue> registro = JsonValue::parse(nome);
      if (!registro || !registro->isObject()) continue;
      erros.emplace(chaveRegistro(registro->toJson()), ErroDashboard{std::string(nome), std::string(erro)});
    }
  }
  return erros;
}

// A noted row whose key has no error entry is accepted; one with an entry is refused with its
// error text and gets an "erro_" diagnostic file holding the echoed record. Two noted rows with
// one key both take that entry.
void TDashboard_Online::ProcessarRetorno(const std::vector<std::string>& respostas) {
  std::vector<TRegistroDelete> aceitas;
  std::vector<TProcesso> recusadas;
  // Deletions run before inserts, both on a normal end and when classifying raises; in that case
  // the rows classified so far are written and the exception then leaves the method.
  const auto grava = [&] {
    DeleteRecordsAfterPost(aceitas);
    InsertInconsistencyAfterPost(recusadas);
  };
  try {
    const auto erros = GetListaErros(respostas);
    // Only the rows this run sent: a row that arrived in the queue meanwhile,
    // or one never sent, was not judged by the service.
    for (const auto& linha : enviadas_) {
      const auto it = erros.find(linha.chave);
      if (it == erros.end()) {
        aceitas.push_back({linha.codEmp, linha.codArq});
        continue;
      }
      TProcesso p;
      p.Inicializa(linha.codEmp, linha.codArq, it->second.erro);
      recusadas.push_back(std::move(p));
      AddLog("erro_", it->second.nome, linha.codTipo, linha.codArq, linha.ref);
    }
  } catch (...) {
    grava();
    throw;
  }
  grava();
}

// The table name goes in as given, and the two codes are written as decimal numbers.
std::vector<std::vector<std::string>> TDashboard_Online::scriptsExclusao(
    std::string_view tabela, const std::vector<TRegistroDelete>& itens) {
  std::vector<std::string> comandos;
  comandos.reserve(itens.size());
  for (const auto& i : itens)
    comandos.push_back("DELETE FROM " + std::string(tabela) + " WHERE BDCODARQ = " +
                       std::to_string(i.FCodArq) + " AND BDCODEMP = " + std::to_string(i.FCodEmp) + "; ");
  return montaScripts(comandos);
}

std::vector<std::vector<std::string>> TDashboard_Online::scriptsInconsistencia(
    std::string_view tabela, const std::vector<TProcesso>& itens) {
  std::vector<std::string> comandos;
  // An empty table name, the base class's default, records no refusals at all; BDORDEMINCO is
  // always 0.
  if (tabela.empty()) return {};
  comandos.reserve(itens.size());
  for (const auto& i : itens)
    comandos.push_back("INSERT INTO " + std::string(tabela) +
                       "(BDCODEMP, BDCODARQ, BDORDEMINCO, BDINCONSISTENCIA) VALUES (" +
                       std::to_string(i.FCodEmp) + ", " + std::to_string(i.FCodArq) + ", 0, " +
                       quotedSql(i.FInco) + "); ");
  return montaScripts(comandos);
}

void TDashboard_Online::DeleteRecordsAfterPost(const std::vector<TRegistroDelete>& itens) {
  executaScripts(scriptsExclusao(GetTableArquivo(), itens));
}

void TDashboard_Online::InsertInconsistencyAfterPost(const std::vector<TProcesso>& itens) {
  executaScripts(scriptsInconsistencia(GetTableIncosistency(), itens));
}

// Blocks run in order on the publisher's connection; a failing block raises, and the blocks after
// it do not run.
void TDashboard_Online::executaScripts(const std::vector<std::vector<std::string>>& scripts) {
  TSQLQueryZYN script(&_Conexao);
  for (const auto& linhas : scripts) {
    script.setSQLLines(linhas);
    script.ExecSQL(true);
  }
}

// The file goes below pastaModulos in a temp/Dashboard/... folder named after the current day as
// dd_mm_yyyy; prefix "erro_", layout 3, reference 5 and file 17 name it
// "erro_TipoLayout3_5_17_valor_.json", which holds the masked address and the record as two ANSI
// lines.
void TDashboard_Online::AddLog(std::string_view prefixo, std::string_view json, int32_t tipoLayout,
                               int32_t codArq, int32_t ref) {
  if (FCodigo_ < 80000 || FCodigo_ > 89999) return;
  // An empty record, or a zero layout, file or reference code, writes nothing.
  if (json.empty() || tipoLayout == 0 || codArq == 0 || ref == 0) return;
  // The modules share is walked without following a link: a link put in a
  // folder's place would take the log elsewhere.
  fs::create_directories(ambiente_.pastaModulos);
  const PastaSemLinks pasta = PastaSemLinks::abre(ambiente_.pastaModulos)
                                  .subpasta(fs::path("temp") / "Dashboard" / "Nivra" / "Servidor" /
                                                br::formatDateTime(ambiente_.clock.now(), "dd_mm_yyyy"),
                                            true);
  const std::string nome = std::string(prefixo) + "TipoLayout" + std::to_string(tipoLayout) + "_" +
                           std::to_string(ref) + "_" + std::to_string(codArq) + "_valor_.json";
  // The hash is a secret: the address is written without it.
  const std::string endereco = GetURLValores() + "?hash=***&cliente_id=" + std::to_string(FCodigo_) + "&";
  pasta.grava(nome, TStringListHelper::encodedText({endereco, std::string(json)}, TextEncoding::kAnsi));
}

// The answer is dropped here, so a JSON refusal in it is not logged.
void TDashboard_Online::SendJsonExclusaoDashboard(const std::string& dados) {
  SendRequest(TRequestType::trtDelete, toWin1252(dados));
}

}  // namespace zyn::gov_portals
