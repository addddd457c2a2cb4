// The gateway's replies are read as the finance client always read them:
// numbers by the text of the JSON value, whether the gateway wrote a number
// or a string, converted as plain integers.

#include "accounting_finance/finance/gateway_pagamentos.h"

#include <memory>
#include <optional>
#include <string>

#include "accounting_finance/finance/execute_sql.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/record_fields.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "remote_methods/conexao_http.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

// The client of every gateway request, its proxy read through `conexao`.
std::unique_ptr<ConexaoHTTP> clienteGateway(TFinanceiroMetodos& m, TSQLConnectionZYN& conexao) {
  // Every request to the gateway is built here, so the login and the charge read both send the
  // same user agent and the JSON content type.
  auto http = CriaConexaoHTTP(m.globais().recursosExternos().http(), true, conexao);
  http->UserAgent = std::string(kUserAgentGateway);
  http->ContentType = "application/json";
  return http;
}

// Every character beyond ASCII becomes "?", as the desktop reading of the
// reply did before parsing it.
std::string seteBits(std::string_view texto) {
  // decodeUtf8 advances i past the whole sequence of one code point, so a two-byte character
  // yields a single "?": "Não" becomes "N?o".
  std::string saida;
  saida.reserve(texto.size());
  for (size_t i = 0; i < texto.size();) {
    const char32_t c = decodeUtf8(texto, i);
    saida.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return saida;
}

// The client id and secret of the account, as stored; none stored reads
// as empty texts, which the gateway refuses. A read that failed raises.
std::pair<std::string, std::string> credenciais(TFinanceiroMetodos& m, TSQLConnectionZYN& conexao,
                                                int32_t prChaveCtaBan) {
  // The account key is joined into the SQL as a decimal number. The select runs on the caller's
  // connection, inside the login's transaction.
  const auto query =
      ExecuteSql(m,
                 "select BDCLIID, BDCLISECRET from VFIN_ESC_TCONFIGREM where BDCHAVECTABAN = " +
                     std::to_string(prChaveCtaBan),
                 false, &conexao);
  // A select that failed leaves the query closed, so raising here keeps a failed read from looking
  // like an account with no credentials.
  query->raiseIfClosed();
  return {query->FieldByName("BDCLIID").asString().value_or(""),
          query->FieldByName("BDCLISECRET").asString().value_or("")};
}

// Delphi's Copy: `quantos` characters from position `inicio` (1-based),
// fewer at the end of the text.
std::string copia(std::string_view texto, size_t inicio, size_t quantos) {
  // Positions are 1-based, and substr clips the count at the end of the text: copia("202403", 3,
  // 4) gives "2403" and copia("2024", 3, 4) gives "24". A start of 0 or one past the end gives "".
  if (inicio < 1 || inicio > texto.size()) return {};
  return std::string(texto.substr(inicio - 1, quantos));
}

std::string campo(const TSQLQueryZYN& q, std::string_view nome) {
  return q.FieldByName(nome).asString().value_or("");
}

// One entry of the PDF list; none for an unknown layout.
std::optional<std::string> entradaPdf(const TSQLQueryZYN& q, const std::string& pdf, int32_t prTipoExp) {
  const std::string codCli = campo(q, "BDCODCLI");
  const std::string serie = campo(q, "BDSERIE");
  // Layout 0 is "pdf|e-mail|name|client code". Layout 1 builds a fixed-width name. Layout 2 builds
  // an underscore-separated name.
  switch (prTipoExp) {
    case 0: return pdf + "|" + campo(q, "BDEMAILFINCLI") + "|" + campo(q, "BDNOMCLI") + "|" + codCli;
    case 1: {
      const std::string ref = campo(q, "BDREFFAT");
      // A null due date falls back to fromOleDate(0.0) instead of failing the row.
      const LocalDateTime vencimento = q.FieldByName("BDDATAVENC").asDateTime().value_or(fromOleDate(0.0));
      // The integer division by 100 truncates. The one resulting text is then padded twice, to 12
      // characters and to 9.
      const std::string valor =
          std::to_string(q.FieldByName("BDVALORFATURA").asMoney().value_or(Money()).units() / 100);
      // With a reference such as "202403", copia(ref, 3, 4) contributes "2403". An empty series
      // becomes five underscores; any other series is right-filled with "_".
      return pdf + "|" + fPreencheEsquerdaDWZYN(codCli, 6, U'0') + "BLQT" + copia(ref, 3, 4) + "00" +
             "000000" + br::formatDateTime(vencimento, "yymmdd") + "0000" + "0000" + "0" + "000000000" +
             fPreencheEsquerdaDWZYN(campo(q, "BDCODESC"), 5, U'0') +
             (serie.empty() ? std::string("_____") : fPreencheDireitaDWZYN(serie, 5, U'_')) +
             fPreencheEsquerdaDWZYN(valor, 12, U'0') + "0" + "00" + "0000" + "_" + "_" + "00" +
             fPreencheEsquerdaDWZYN(valor, 9, U'0') + "00000000";
    }
    case 2: {
      const std::string ref = campo(q, "BDREFFAT");
      // For "202403", copia(ref, 5, 2) + copia(ref, 1, 4) gives "032024". The "_" + series suffix
      // is added only when a series exists.
      return pdf + "|" + "CLI" + fPreencheEsquerdaDWZYN(codCli, 6, U'0') + "_" + campo(q, "BDNOMCLI") +
             "_ADM" + fPreencheEsquerdaDWZYN(campo(q, "BDCODESC"), 6, U'0') + "_REF" + copia(ref, 5, 2) +
             copia(ref, 1, 4) + (serie.empty() ? std::string() : "_" + serie);
    }
    // With an unknown layout, the charge is still read but adds nothing to the list.
    default: return std::nullopt;
  }
}

// JSON array of texts, or null while no charge was read.
rpc::JsonArray GetListaPDFsGerencianet(TFinanceiroMetodos& m, const std::string& prFiltro,
                                       int32_t /*prChaveCtaBan*/, int32_t prTipoExp) {
  // The list starts as a JSON null and becomes an array only once the first charge has been read,
  // so a selection with no readable charge answers null rather than [].
  rpc::JsonArray lista{JsonValue()};
  auto conexao = conexaoPropria(m);
  {
    // The working month is the attachment's context: it outlives this
    // transaction, committed before the client's select runs.
    TransactionScope competencia(*conexao);
    conexao->ExecuteDirect("execute procedure SP_SETA_COMPETENCIA(" +
                           br::formatDateTime(m.globais().recursosExternos().clock().now(), "yyyymm") + ")");
    competencia.commit();
  }
  // The client's own select, run as it wrote it, in a read-only
  // transaction: a selectable procedure that writes is refused by the
  // engine instead of writing as the server. One that fails reaches the
  // client with the engine's words instead of reading as no invoice.
  TransactionScope transacao(*conexao, fb::TransactionOptions{.readOnly = true});
  TSQLQueryZYN faturas(conexao.get());
  faturas.setSQL(prFiltro);
  faturas.openOrRaise();
  // Any exception inside the loop, from a login, a read or a missing pdf member, is logged and
  // ends the loop. What was gathered so far is still returned, and the commit is skipped.
  try {
    for (; !faturas.Eof(); faturas.Next()) {
      // Each row chooses its environment and logs in with its own bank account. A failed login
      // skips only that row.
      const bool homologacao = homologacaoDaConta(campo(faturas, "BDCTAAPR"));
      std::string token;
      if (!ConectaGerenciaNet(m, token, inteiroDe(faturas, "BDCHAVECTABAN"), homologacao)) continue;
      const std::optional<JsonValue> resposta =
          leCobranca(m, inteiroDe(faturas, "BDCHARGEID"), token, homologacao, "GerenciaNET");
      if (!resposta) continue;
      // The array is created before the pdf member is read, so a reply lacking it still turns the
      // answer from null into an array before the exception ends the loop.
      if (lista.value.isNull()) lista.value = JsonValue::array();
      // jsonRequiredAtPath hands a missing path to faltaNoRetornoGateway, which raises with the
      // path in its message.
      const std::string pdf =
          jsonRequiredAtPath(*resposta, "data.payment.banking_billet.pdf.charge", faltaNoRetornoGateway)
              .text();
      if (auto entrada = entradaPdf(faturas, pdf, prTipoExp)) lista.value.append(JsonValue::string(*entrada));
    }
    faturas.Close();
    transacao.commit();
  } catch (const std::exception& e) {
    logFinanceiro(m, std::string("Erro no processo de consulta GerenciaNET: ") + e.what());
  }
  return lista;
}

// This adapter returns the token to remote callers through the rpc::Var out parameter.
bool ConectaGerenciaNetPublicado(TFinanceiroMetodos& m, rpc::Var<std::string>& prToken, int32_t prChaveCtaBan,
                                 bool prHomologacao) {
  return ConectaGerenciaNet(m, prToken.value, prChaveCtaBan, prHomologacao);
}

}  // namespace

// The work is done on code points, so a multibyte character shifts as one unit. Example: "ab" has
// an even length and is read backwards as 'b', 'a'; 'b' is raised to 'c' and 'a' is lowered to
// '`', giving "c`".
std::string Descriptografa(std::string_view prTexto) {
  std::vector<char32_t> caracteres;
  for (size_t i = 0; i < prTexto.size();) caracteres.push_back(decodeUtf8(prTexto, i));
  std::string resultado;
  bool sobe = caracteres.size() % 2 == 0;
  for (auto it = caracteres.rbegin(); it != caracteres.rend(); ++it, sobe = !sobe)
    appendUtf8(resultado, sobe ? *it + 1 : *it - 1);
  return resultado;
}

// Any text other than "true", in any letter case and including an empty text, selects
// homologation.
bool homologacaoDaConta(std::string_view prBDCTAAPR) { return upperAscii(prBDCTAAPR) != "TRUE"; }

std::string enderecoGateway(TFinanceiroMetodos& m, bool prHomologacao) {
  const std::string modelo(trim(m.globais().recursosExternos().ler(settings::kGatewayUrl)));
  // A value that is blank after trimming raises before any request is made.
  if (modelo.empty())
    throw Exception(
        "O endereço do gateway de pagamentos não está configurado ([GATEWAY] URL do ServidorZYN.ini).");
  // Every "%TIPO%" is replaced; a template without it is used unchanged for both environments.
  return replaceAll(modelo, "%TIPO%", prHomologacao ? kRotuloHomologacao : kRotuloProducao);
}

bool ConectaGerenciaNet(TFinanceiroMetodos& m, std::string& prToken, int32_t prChaveCtaBan,
                        bool prHomologacao) {
  // The token is cleared first, so every false return leaves it empty.
  prToken.clear();
  const std::string endereco = enderecoGateway(m, prHomologacao) + "/v1/authorize";
  auto conexao = conexaoPropria(m);
  // The transaction spans the proxy and credential reads. It is committed on the error-status path
  // and on success, but any other exception propagates uncommitted.
  TransactionScope transacao(*conexao);
  auto http = clienteGateway(m, *conexao);
  const auto [id, segredo] = credenciais(m, *conexao, prChaveCtaBan);
  http->BasicAuthentication = true;
  http->Username = Descriptografa(id);
  http->Password = Descriptografa(segredo);

  std::string corpo;
  try {
    corpo = http->Post(endereco, R"({"grant_type":"client_credentials"})");
  } catch (const EIdHTTPProtocolException& e) {
    logFinanceiro(m, "Não foi possível conectar-se ao Efí\rerro: " + e.ErrorMessage());
    transacao.commit();
    return false;
  }
  transacao.commit();

  // The body is reduced to seven bits before parsing; a body that does not parse is logged whole.
  const std::optional<JsonValue> resposta = JsonValue::parse(seteBits(corpo));
  if (!resposta) {
    logFinanceiro(m, "Não foi possível conectar-se ao Efí!\r Detalhe: " + corpo);
    return false;
  }
  // A reply that parses but is not an object raises instead of reading as a refusal.
  if (!resposta->isObject()) throw EInvalidCast("Invalid class typecast");
  // The token is taken by its text, whether the member is a string or a number.
  if (const JsonValue* token = resposta->find("access_token")) {
    prToken = token->text();
    return true;
  }
  // Without a token, error_description is logged when present, and the result is false either way.
  if (const JsonValue* erro = resposta->find("error_description"))
    logFinanceiro(m, "Não foi possível conectar-se ao Efí! Erro: " + erro->text());
  return false;
}

std::string GetStatusFaturaGerenciaNet(TFinanceiroMetodos& m, int32_t prChageID, const std::string& prToken,
                                       bool prHomologacao) {
  try {
    // Only error statuses become an empty body with a log line; every other failure passes
    // through.
    return corpoDaCobranca(m, prChageID, prToken, prHomologacao);
  } catch (const EIdHTTPProtocolException& e) {
    logFinanceiro(m, std::string(kErroSituacoesFinanceiras) + e.ErrorMessage());
    return {};
  }
}

std::string corpoDaCobranca(TFinanceiroMetodos& m, int32_t prChageID, const std::string& prToken,
                            bool prHomologacao) {
  const std::string endereco = enderecoGateway(m, prHomologacao) + "/v1/charge/" + std::to_string(prChageID);
  std::unique_ptr<ConexaoHTTP> http;
  // The DataSnap session's connection is preferred; without one, a connection of its own serves
  // clienteGateway.
  if (TSQLConnectionZYN* sessao =
          m.getConexaoSessaoDataSnap("TFinanceiroMetodos.GetStatusFaturaGerenciaNet")) {
    http = clienteGateway(m, *sessao);
  } else {
    http = clienteGateway(m, *conexaoPropria(m));
  }
  // The bearer token comes from ConectaGerenciaNet for the same environment.
  http->setCustomHeader("Authorization", "Bearer " + prToken);
  return http->Get(endereco);
}

std::optional<JsonValue> leCobranca(TFinanceiroMetodos& m, int32_t prChageID, const std::string& prToken,
                                    bool prHomologacao, std::string_view prNomeGateway) {
  // After a logged error status the body is empty, which is not a JSON object, so
  // cobrancaDaResposta also logs "Sem retorno".
  return cobrancaDaResposta(m, GetStatusFaturaGerenciaNet(m, prChageID, prToken, prHomologacao),
                            prNomeGateway);
}

std::optional<JsonValue> cobrancaDaResposta(TFinanceiroMetodos& m, std::string_view prResposta,
                                            std::string_view prNomeGateway) {
  // A reply that is not an object is checked before the code, so textoErroGateway only ever sees
  // objects.
  std::optional<JsonValue> resposta = objetoDaResposta(prResposta);
  if (!resposta) {
    logFinanceiro(m, "Sem retorno " + std::string(prNomeGateway));
    return std::nullopt;
  }
  if (!cobrancaLida(*resposta)) {
    logFinanceiro(
        m, "Erro no processo de consulta " + std::string(prNomeGateway) + ":" + textoErroGateway(*resposta));
    return std::nullopt;
  }
  return resposta;
}

int32_t inteiroDe(const TSQLQueryZYN& prQuery, std::string_view prCampo) {
  // A null column gives 0, and the 64-bit value is narrowed to 32 bits.
  return static_cast<int32_t>(prQuery.FieldByName(prCampo).asInt64().value_or(0));
}

std::optional<JsonValue> objetoDaResposta(std::string_view prResposta) {
  std::optional<JsonValue> valor = JsonValue::parse(prResposta);
  // Arrays and scalars are rejected just like text that does not parse.
  if (!valor || !valor->isObject()) return std::nullopt;
  return valor;
}

bool cobrancaLida(const JsonValue& prResposta) {
  const JsonValue* code = prResposta.find("code");
  // The code is compared by its text, so 200 and "200" both pass; a missing code fails.
  return code != nullptr && code->text() == "200";
}

std::string textoErroGateway(const JsonValue& prResposta) {
  const JsonValue* code = prResposta.find("code");
  // Leading blanks are accepted, so " 3500010" still matches. A missing code parses the empty
  // view, which the header says raises.
  switch (parseWholeInteger<int32_t>(code != nullptr ? code->text() : std::string_view(),
                                     IntegerBlanks::Leading)) {
    case 3500000: return "Erro interno do servidor gerencianet.";
    case 3500001: return "A aplicação fornecida não tem permissão para utilizar este endpoint.";
    case 3500010:
    case 3500034: {
      const JsonValue* descricao = prResposta.find("error_description");
      // If error_description or its message member is absent, the result is an empty text.
      const JsonValue* mensagem = descricao != nullptr ? descricao->find("message") : nullptr;
      return mensagem != nullptr ? mensagem->text() : std::string();
    }
    default: return "Erro não identificado";
  }
}

void faltaNoRetornoGateway(std::string_view prCaminho, JsonMemberFault) {
  // The JsonMemberFault is not used, so every kind of fault gives the same message.
  throw Exception("O retorno do gateway de pagamentos não traz " + std::string(prCaminho) + ".");
}

int64_t inteiro(const JsonValue& prValor) {
  // Leading blanks are allowed: " 42" and 42 both read as 42.
  return parseWholeInteger<int64_t>(prValor.text(), IntegerBlanks::Leading);
}

void registraGatewayPagamentos(rpc::ClassRegistry& registry) {
  // The listed names become the remote parameter names, in the order of the parameters after m.
  // prChaveCtaBan is published for GetListaPDFsGerencianet even though that function ignores it.
  registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos")
      .method("ConectaGerenciaNet", &ConectaGerenciaNetPublicado,
              {"prToken", "prChaveCtaBan", "prHomologacao"})
      .method("GetStatusFaturaGerenciaNet", &GetStatusFaturaGerenciaNet,
              {"prChageID", "prToken", "prHomologacao"})
      .method("GetListaPDFsGerencianet", &GetListaPDFsGerencianet,
              {"prFiltro", "prChaveCtaBan", "prTipoExp"});
}

}  // namespace zyn::accounting_finance
