/*
 * Loads the portal's working options from the database and the portal. Execute reads the
 * installation code and the proxy, then the credentials, the access token and the version check;
 * each of the last three is cached in one TCACHE_TALVOSOCIAL row per installation. Each database
 * step goes through comando, so an owner-supplied guard can wrap it, and each HTTP request comes
 * from novaRequisicao with the current proxy. Most failures become a false return with
 * mensagemErro_ set, but an EJSONException from parsing the token answer propagates.
 */
#include "hr_payroll/portal/options_talvo.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include "common/config/server_config.h"
#include "common/text/br_format.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "hr_payroll/portal/ambiente_talvo.h"

namespace zyn::hr_payroll {

namespace {

using namespace std::chrono_literals;

// Reads the first personalization row together with the test-base flag from TUPDATE.
constexpr std::string_view kSqlInstalacao =
    "select first 1 P.*, (select first 1 BDBASETESTE from TUPDATE) as BDBASETESTE from TPERSONALIZACAO P ";
// Keeps only a row whose BDUSAPROXY, trimmed and upper-cased, is TRUE; a null counts as FALSE.
constexpr std::string_view kSqlProxy =
    "select first 1 * from TPROXY where upper(trim(coalesce(BDUSAPROXY, 'FALSE'))) = 'TRUE'";

// Days are written as yyyy-mm-dd, whose string order is their date order, so validoHoje can
// compare them as text.
std::string dia(LocalDateTime momento) { return br::formatDateTime(momento, "yyyy-mm-dd"); }

std::string texto(const TSQLQueryZYN& query, std::string_view campo) {
  // A null column reads as empty text.
  return query.FieldByName(campo).asBlob().value_or("");
}

// Whether the current cache row's day of validity (a date column) is after
// today's; false when the table has no row.
bool validoHoje(const TSQLQueryZYN& query, std::string_view validade, LocalDateTime agora) {
  if (query.Eof()) return false;
  const auto ate = query.FieldByName(validade).asDateTime();
  // A null validity is never valid. A row stored with tomorrow's day (amanha) stops being valid
  // when that day begins, so each cache entry lasts only for the rest of the day it was written.
  return ate && dia(*ate) > dia(agora);
}

bool booleanoDoCampo(const TField& campo) {
  try {
    // A column that is not a boolean is read as text through textoParaBooleano, and a failure of
    // that read counts as false.
    return campo.asBool().value_or(false);
  } catch (const std::exception&) {
    try {
      return textoParaBooleano(campo.asString().value_or(""));
    } catch (const std::exception&) {
      return false;
    }
  }
}

// A token member that is missing or null.
[[noreturn]] void faltaNoToken(std::string_view nome, JsonMemberFault) {
  // The fault kind is ignored, so a missing member and a null member give the same message.
  throw EJSONException("Value '" + std::string(nome) + "' not found");
}

// A token answer: a JSON object with the three members; none when the text
// is not a JSON object, EJSONException for a member it lacks.
std::optional<TTokenTalvoSocial> lerToken(std::string_view resposta) {
  const std::optional<JsonValue> json = JsonValue::parse(resposta);
  if (!json || !json->isObject()) return std::nullopt;
  TTokenTalvoSocial token;
  token.access_token = jsonRequiredNotNull(*json, "access_token", faltaNoToken).text();
  const JsonValue& expira = jsonRequiredNotNull(*json, "expires_in", faltaNoToken);
  const std::string& numero = expira.text();
  // expires_in must be an integer over its whole text: "3600" is taken, while "3600s" and an empty
  // text are refused.
  const auto [fim, erro] = std::from_chars(numero.data(), numero.data() + numero.size(), token.expires_in);
  if (erro != std::errc{} || fim != numero.data() + numero.size() || numero.empty())
    throw EJSONException("Value 'expires_in' is not an integer");
  token.token_type = jsonRequiredNotNull(*json, "token_type", faltaNoToken).text();
  return token;
}

}  // namespace

bool textoParaBooleano(std::string_view texto, bool padrao) {
  // Letter case and surrounding spaces are ignored: " TRUE " is true, "0" false and "-3" true,
  // while "yes" or an empty text gives padrao.
  const std::string_view t = trim(texto);
  if (equalsIgnoreCase(t, "true")) return true;
  if (equalsIgnoreCase(t, "false")) return false;
  long long numero = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), numero);
  if (t.empty() || erro != std::errc{} || fim != t.data() + t.size()) return padrao;
  return numero != 0;
}

std::string_view primeirosCaracteres(std::string_view texto, size_t n) {
  size_t pos = 0;
  // Advances one UTF-8 character at a time, so n counts characters, not bytes; a text shorter than
  // n is returned whole.
  for (size_t i = 0; i < n && pos < texto.size(); ++i) decodeUtf8(texto, pos);
  return texto.substr(0, pos);
}

// Expects the login and password as JSON string values. The offsets skip the key plus its three
// characters of quote, colon and quote: 9 + 3 for user_auth and 13 + 3 for password_auth. Each
// value runs up to the next quote, fields not found stay cleared, and the password is searched for
// only after the login.
void TCredenciais_Talvo::lerDaResposta(std::string_view resposta) {
  Clear();
  const size_t usuario = resposta.find("user_auth");
  if (usuario == std::string_view::npos) return;
  const auto ate_aspas = [&](size_t inicio) {
    if (inicio >= resposta.size()) return std::string();
    const size_t fim = resposta.find('"', inicio);
    return std::string(
        resposta.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio));
  };
  FLogin = ate_aspas(usuario + 12);
  const size_t senha = resposta.find("password_auth", usuario);
  if (senha != std::string_view::npos) FPassword = ate_aspas(senha + 16);
}

TOptionsTalvo::TOptionsTalvo(AmbienteTalvo& ambiente, TSQLQueryZYN* prSQLDataSet, GuardaComando guarda)
    : ambiente_(ambiente), query_(prSQLDataSet), guarda_(std::move(guarda)) {
  // Clear starts personalizacao_ and persAtu_ at different values, which lets the first
  // installation read take its code.
  Clear();
}

// Without a guard the step runs directly.
void TOptionsTalvo::comando(const std::function<void()>& passo) {
  if (guarda_)
    guarda_(passo);
  else
    passo();
}

void TOptionsTalvo::Clear() {
  personalizacao_ = -1;
  persAtu_ = 0;
  baseOficial_ = false;
  versaoOK_ = false;
  erro_ = false;
  versaoManual_.clear();
  mensagemVersao_.clear();
  mensagemErro_.clear();
  proxy_.Clear();
  credenciais_.Clear();
  credenciaisMC_.Clear();
}

bool TOptionsTalvo::falha(std::string mensagem) {
  mensagemErro_ = std::move(mensagem);
  return false;
}

// Spaces are removed from the host, and an empty host means no proxy.
void TOptionsTalvo::ConfiguraProxy(TIdHTTPTalvo* prHTTP) const {
  if (prHTTP == nullptr) return;
  prHTTP->ProxyParams.User = proxy_.FUserName;
  prHTTP->ProxyParams.Pass = proxy_.FPassword;
  prHTTP->ProxyParams.Host = replaceAll(proxy_.FServer, " ", "");
  prHTTP->ProxyParams.Port = proxy_.FPort;
}

TIdHTTPTalvo TOptionsTalvo::novaRequisicao() const {
  TIdHTTPTalvo http(ambiente_);
  ConfiguraProxy(&http);
  return http;
}

std::string TOptionsTalvo::amanha() const { return dia(ambiente_.clock().now() + 24h); }

// Credentials are reloaded only when the installation or the proxy changed, and the token only
// when it is absent or marked expired. The version is checked on every call, and its result is
// Execute's.
bool TOptionsTalvo::Execute() {
  mensagemErro_.clear();
  if (query_ == nullptr)
    return falha("Não foi informado um TSQLDataSet para o objeto TBindindControlesTalvo");
  bool mudou = false;
  try {
    mudou = leInstalacaoEProxy();
  } catch (const std::exception& e) {
    return falha("Erro ao executar SQL de busca da personalizacao: " + std::string(e.what()));
  }
  if (mudou && !leCredenciais()) return false;
  if ((!token_ || expirouToken_) && !leToken()) return false;
  return verificaVersao();
}

void TOptionsTalvo::RenovaToken() {
  // With expirouToken_ set, leToken skips the cached token and fetches a new one; Execute's result
  // is dropped, leaving any failure in mensagemErro_.
  token_.reset();
  expirouToken_ = true;
  Execute();
}

bool TOptionsTalvo::leInstalacaoEProxy() {
  TSQLQueryZYN& q = *query_;
  bool mudouInstalacao = false;
  comando([&] {
    q.setSQL(kSqlInstalacao);
    q.openOrRaise();
    if (!q.Eof()) {
      const int64_t codigo = q.FieldByName("BDCODIGO").asInt64().value_or(0);
      // After Clear, personalizacao_ is -1 and persAtu_ is 0. Once a code is taken the two are
      // equal, so later reads leave the installation as it is until the next Clear.
      if (codigo > 0 && personalizacao_ != persAtu_ && codigo != personalizacao_) {
        personalizacao_ = static_cast<int>(codigo);
        // BDBASETESTE true marks a test base, so the base is official only when that flag is false
        // or unreadable.
        baseOficial_ = !booleanoDoCampo(q.FieldByName("BDBASETESTE"));
        persAtu_ = personalizacao_;
        mudouInstalacao = true;
      }
    }
    q.Close();
  });

  bool mudouProxy = false;
  comando([&] {
    q.setSQL(kSqlProxy);
    q.openOrRaise();
    if (!q.Eof()) {
      TServerProxy lido;
      lido.FServer = q.FieldByName("BDHOST").asString().value_or("");
      lido.FPort = static_cast<int>(q.FieldByName("BDPORTA").asInt64().value_or(0));
      lido.FUserName = q.FieldByName("BDUSERNAME").asString().value_or("");
      lido.FPassword = q.FieldByName("BDPASSWORD").asString().value_or("");
      // Only a differing proxy counts as a change; when no enabled row exists, the proxy is
      // cleared without reporting a change.
      if (!(lido == proxy_)) {
        proxy_ = std::move(lido);
        mudouProxy = true;
      }
    } else {
      proxy_.Clear();
    }
    q.Close();
  });
  return mudouInstalacao || mudouProxy;
}

bool TOptionsTalvo::leCredenciais() {
  TSQLQueryZYN& q = *query_;
  std::string web, colaborador;
  comando([&] {
    q.setSQL("select first 1 BDVALIDADECREDEN, BDCREDENWEB, BDCREDENCOL from TCACHE_TALVOSOCIAL");
    q.openOrRaise();
    if (validoHoje(q, "BDVALIDADECREDEN", ambiente_.clock().now())) {
      web = texto(q, "BDCREDENWEB");
      colaborador = texto(q, "BDCREDENCOL");
    }
    q.Close();
  });
  // Both answers are fetched again whenever the cached web credentials are empty or out of date.
  // They come from two addresses 500 ms apart and are stored together with tomorrow's day.
  if (web.empty()) {
    try {
      const std::string codigo = std::to_string(personalizacao_);
      const SegredosTalvo& segredos = ambiente_.segredos();
      web = novaRequisicao().Get(ambiente_.endereco(TTipoArquivoTalvo::tsEndHTTPCredenciais) +
                                 "?hash=" + segredos.hashTalvoSocialJson + "&clienteId=" + codigo);
      ambiente_.sleeper().sleepFor(500ms);
      colaborador =
          novaRequisicao().Get(ambiente_.endereco(TTipoArquivoTalvo::tsEndCredenciais_ZYNWEB) +
                               "?hash=" + segredos.hashModuloColaboradorJson + "&pessoa_id=" + codigo);
      comando([&] {
        q.setSQL(
            "update or insert into TCACHE_TALVOSOCIAL (BDPERSONALIZACAO, BDVALIDADECREDEN, BDCREDENWEB, "
            "BDCREDENCOL) values(" +
            codigo + ", '" + amanha() + "', " + quotedSql(web) + ", " + quotedSql(colaborador) +
            ") matching(BDPERSONALIZACAO)");
        q.ExecSQL();
      });
    } catch (const std::exception& e) {
      // A failed fetch or store returns false and leaves the credentials as they were.
      return falha("Erro ao criar/configurar proxy em conexão HTTP: " + std::string(e.what()));
    }
  }
  credenciais_.lerDaResposta(web);
  credenciaisMC_.lerDaResposta(colaborador);
  return true;
}

bool TOptionsTalvo::leToken() {
  token_.reset();
  std::string resposta;
  // A token marked expired is never read back from the cache.
  if (!expirouToken_) {
    comando([&] {
      query_->setSQL("select first 1 BDVALIDADETOKEN, BDTOKEN from TCACHE_TALVOSOCIAL");
      query_->openOrRaise();
      if (validoHoje(*query_, "BDVALIDADETOKEN", ambiente_.clock().now()))
        resposta = texto(*query_, "BDTOKEN");
      query_->Close();
    });
  }
  const bool doCache = !resposta.empty();
  const std::string codigo = std::to_string(personalizacao_);
  if (!doCache) {
    try {
      TIdHTTPTalvo http = novaRequisicao();
      http.ContentType = "application/json";
      resposta = http.Post(ambiente_.endereco(TTipoArquivoTalvo::tsRetornaToken),
                           R"({"client_id":)" + codigo +
                               R"(,"grant_type":"client_credentials","client_secret":)" + codigo + "}");
    } catch (const std::exception& e) {
      return falha("Erro ao buscar token de autenticação: " + std::string(e.what()));
    }
  }
  // Parsed before it is stored: only a token is kept for the day.
  std::optional<TTokenTalvoSocial> token = lerToken(resposta);
  if (!token) return falha("Não foi possível retornar token de segurança");
  if (!doCache) {
    try {
      comando([&] {
        query_->setSQL(
            "update or insert into TCACHE_TALVOSOCIAL (BDPERSONALIZACAO, BDVALIDADETOKEN, BDTOKEN) values(" +
            codigo + ", '" + amanha() + "', " + quotedSql(resposta) + ") matching(BDPERSONALIZACAO)");
        query_->ExecSQL();
      });
    } catch (const std::exception& e) {
      return falha("Erro ao buscar token de autenticação: " + std::string(e.what()));
    }
    // Cleared only once a fetched token has been stored, so after a failed store a flag set by
    // RenovaToken stays set.
    expirouToken_ = false;
  }
  token_ = std::make_unique<TTokenTalvoSocial>(std::move(*token));
  return true;
}

bool TOptionsTalvo::verificaVersao() {
  mensagemVersao_.clear();
  versaoManual_ = ambiente_.config().read(settings::kTalvoVersaoManual);
  if (!versaoManual_.empty()) {
    // A manual version equal to kVersaoTalvo counts as current, and the word ERRO sets erro_;
    // neither the portal nor the cache is consulted.
    versaoOK_ = versaoManual_ == kVersaoTalvo;
    erro_ = versaoManual_ == "ERRO";
    mensagemVersao_ = "Versão informada manualmente";
    return true;
  }
  TSQLQueryZYN& q = *query_;
  try {
    bool temLinha = false;
    std::optional<LocalDateTime> proxima;
    std::string versao, mensagem;
    comando([&] {
      q.setSQL(
          "select first 1 BDVERSAOTALVOSOCIAL, BDULTDTVERSAOTALVOSOCIAL, BDMENSAGEMWEB from "
          "TCACHE_TALVOSOCIAL");
      q.openOrRaise();
      temLinha = !q.Eof();
      if (temLinha) {
        proxima = q.FieldByName("BDULTDTVERSAOTALVOSOCIAL").asDateTime();
        versao = q.FieldByName("BDVERSAOTALVOSOCIAL").asString().value_or("");
        mensagem = q.FieldByName("BDMENSAGEMWEB").asString().value_or("");
      }
      q.Close();
    });
    // The credential and token steps are what insert this row, and without it the check fails.
    if (!temLinha) {
      versaoOK_ = false;
      erro_ = false;
      return falha("Verifique a personalização");
    }
    const LocalDateTime agora = ambiente_.clock().now();
    // A null expiry, or one already passed, sends a new check to the portal.
    if (proxima && !(agora > *proxima)) {
      versaoOK_ = versao == "SIM";
      mensagemVersao_ = mensagem;
      return true;
    }
    const std::string codigo = std::to_string(personalizacao_);
    const std::vector<std::string> formulario{
        "hash=" + ambiente_.segredos().hashTalvoSocialJson, "clienteId=" + codigo,
        R"(json=[{"versaoZyn":")" + std::string(kVersaoTalvo) + R"("}])"};
    const std::string resposta = novaRequisicao().PostFormulario(
        ambiente_.endereco(TTipoArquivoTalvo::tsVersaoTalvoSocialWEB), formulario);
    // Only the first three characters matter, upper-cased: an answer starting "sim" reads SIM and
    // an empty answer reads NAO. Any other word leaves versaoOK_ false and sets the instability
    // message.
    const std::string palavra = resposta.empty() ? "NAO" : upperLatin(primeirosCaracteres(resposta, 3));
    versaoOK_ = palavra == "SIM";
    if (!versaoOK_ && palavra != "NAO") mensagemVersao_ = kMensagemInstabilidade;
    const LocalDateTime vence =
        agora + (versaoOK_ ? std::chrono::milliseconds(24h) : std::chrono::milliseconds(60s));
    comando([&] {
      q.setSQL(
          "update or insert into TCACHE_TALVOSOCIAL(BDPERSONALIZACAO, BDULTDTVERSAOTALVOSOCIAL, "
          "BDVERSAOTALVOSOCIAL, BDMENSAGEMWEB) values (" +
          codigo + ", '" + br::formatDateTime(vence, "yyyy-mm-dd hh:nn:ss") + "', " + quotedSql(palavra) +
          ", " + (mensagemVersao_.empty() ? std::string("null") : quotedSql(mensagemVersao_)) +
          ") matching(BDPERSONALIZACAO)");
      q.ExecSQL();
    });
  } catch (const std::exception& e) {
    // Any exception during the check sets erro_, which a negative answer does not.
    versaoOK_ = false;
    erro_ = true;
    return falha("Erro na verificação de versão do Talvo Social na WEB: " + std::string(e.what()));
  }
  return true;
}

}  // namespace zyn::hr_payroll
