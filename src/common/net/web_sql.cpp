/*
 * Builds the web-SQL settings from the configuration and the secrets file, posts one query to one
 * of three endpoints, and reads fields out of the text table that comes back. WebGetSql picks the
 * endpoint for the site, enciphers the SQL with encryptWebSql into the form field "srv", adds that
 * site's suffix or extra field, and turns failures into an Ok-false answer unless the caller asks
 * it to raise. The readers get one record's line through WebReplyCache::recordLine, split it at
 * ";" and strip the quotes of one field.
 */
#include "common/net/web_sql.h"

#include <memory>

#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/net/http_client.h"
#include "common/text/aes_cbc.h"
#include "common/text/hashes.h"
#include "common/text/strings_padrao.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"

namespace zyn {

namespace {

constexpr size_t kAesBlock = 16;

// The first `count` code points of the text; the whole text when shorter.
std::string_view firstCharacters(std::string_view text, long count) {
  // Steps one code point per decodeUtf8 call, so a multi-byte character is never cut: for "ação"
  // and a count of 2 the result is "aç", three bytes. A count of 0 or less answers empty.
  size_t pos = 0;
  for (long i = 0; i < count && pos < text.size(); ++i) decodeUtf8(text, pos);
  return text.substr(0, count <= 0 ? 0 : pos);
}

// Code points before the first carriage return, or -1 without one.
long charactersBeforeCarriageReturn(std::string_view text) {
  // Counts code points, not bytes, so the result suits firstCharacters: in "é\r" the return is at
  // byte 2 but the answer is 1.
  const size_t at = text.find('\r');
  if (at == std::string_view::npos) return -1;
  long count = 0;
  for (size_t pos = 0; pos < at; ++count) decodeUtf8(text, pos);
  return count;
}

// Removes at most one quote at each end: "\"a\"b\"" becomes "a\"b", and a lone "\"" becomes empty.
std::string unquoted(std::string field) {
  if (!field.empty() && field.front() == '"') field.erase(0, 1);
  if (!field.empty() && field.back() == '"') field.pop_back();
  return field;
}

std::string pickField(const std::vector<std::string>& fields, int field) {
  // A negative field or one past the last answers empty rather than raising, so a short record
  // reads as blank fields.
  if (field < 0 || field >= static_cast<int>(fields.size())) return {};
  return unquoted(fields[static_cast<size_t>(field)]);
}

std::string failureText(const std::exception& error) {
  // The project's own exceptions report their class name and any other std::exception reports
  // "Exception", giving the "<class> - <message>" form of TWebGetSql::Result.
  if (const auto* own = dynamic_cast<const Exception*>(&error)) {
    return std::string(own->className()) + " - " + own->what();
  }
  return std::string("Exception - ") + error.what();
}

}  // namespace

const WebSqlEndpoint& WebSqlSettings::endpoint(TSiteZYN site) const {
  switch (site) {
    case TSiteZYN::ssZYN: return zyn;
    case TSiteZYN::ssZYNReport: return zynReport;
    case TSiteZYN::ssDesktop: return desktop;
  }
  throw Exception("Erro interno em #2788");
}

void loadWebSqlSecrets(const SecretsFile& secrets, WebSqlSettings& settings) {
  // A missing key or IV loads as empty rather than raising here; the lack only shows when
  // encryptWebSql runs for that site.
  auto load = [&](std::string_view site, WebSqlEndpoint& endpoint) {
    const std::string prefix = "websql_" + std::string(site);
    endpoint.key = secrets.getOr(prefix + "_chave", "");
    endpoint.iv = secrets.getOr(prefix + "_iv", "");
  };
  load("zyn", settings.zyn);
  load("zynreport", settings.zynReport);
  load("desktop", settings.desktop);
}

WebSqlSettings readWebSqlSettings(ServerConfig& config, const SecretsFile& secrets) {
  // zyn gets no extra field and desktop no suffix, matching what WebGetSql sends for each site.
  WebSqlSettings result;
  result.zyn.address = config.read(settings::kWebSqlZynAddress);
  result.zyn.suffix = config.read(settings::kWebSqlZynSuffix);
  result.zynReport.address = config.read(settings::kWebSqlZynReportAddress);
  result.zynReport.suffix = config.read(settings::kWebSqlZynReportSuffix);
  result.zynReport.extraFieldName = config.read(settings::kWebSqlZynReportField);
  result.zynReport.extraFieldValue = config.read(settings::kWebSqlZynReportValue);
  result.desktop.address = config.read(settings::kWebSqlDesktopAddress);
  result.desktop.extraFieldName = config.read(settings::kWebSqlDesktopField);
  result.desktop.extraFieldValue = config.read(settings::kWebSqlDesktopValue);
  loadWebSqlSecrets(secrets, result);
  return result;
}

std::string encryptWebSql(std::string_view sqlWin1252, std::string_view key, std::string_view iv) {
  const std::string keyBytes = toWin1252(key);
  const std::string ivBytes = toWin1252(iv);
  // The message names no value: these are secrets.
  if (keyBytes.size() < kAesBlock || ivBytes.size() < kAesBlock) {
    throw Exception("Chave do serviço de consultas web não configurada");
  }
  const std::string cipher = aes128CbcEncrypt(sqlWin1252, keyBytes, ivBytes);
  // Trailing "=" padding is cut after encoding: a 16-byte cipher gives 24 Base64 characters ending
  // in "==" and goes out as 22.
  std::string base64 = base64Encode(cipher);
  while (!base64.empty() && base64.back() == '=') base64.pop_back();
  return base64;
}

TWebGetSql WebGetSql(std::string_view sql, std::string_view proxyUser, std::string_view proxyPassword,
                     std::string_view proxyServer, int proxyPort, TSiteZYN site, bool raiseOnFailure,
                     HttpClient& client, const WebSqlSettings& settings) {
  TWebGetSql result;
  // Outside the three sites this raises whatever the flag says.
  const WebSqlEndpoint& endpoint = settings.endpoint(site);
  try {
    // Inside the try, so a blank address follows raiseOnFailure like a failed request.
    if (endpoint.address.empty()) {
      throw Exception("Endereço do serviço de consultas web não configurado");
    }
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint.address;
    if (site != TSiteZYN::ssDesktop) request.url += endpoint.suffix;
    request.setHeader("Accept", settings.accept);
    request.followRedirects = true;
    if (!proxyServer.empty()) {
      request.proxy =
          RProxy{std::string(proxyServer), proxyPort, std::string(proxyUser), std::string(proxyPassword)};
    }
    // The cipher covers the Windows-1252 bytes of the SQL, not its UTF-8 form.
    request.form.push_back({"srv", encryptWebSql(toWin1252(sql), endpoint.key, endpoint.iv)});
    if (site != TSiteZYN::ssZYN) {
      request.form.push_back({endpoint.extraFieldName, endpoint.extraFieldValue});
    }
    result.Result = fromWin1252(client.send(request).body);
  } catch (const std::exception& error) {
    // Rethrows the original exception unchanged; otherwise the failure text replaces the reply and
    // the ERRO check below is skipped.
    if (raiseOnFailure) throw;
    result.Ok = false;
    result.Result = failureText(error);
    return result;
  }

  result.Result = replaceAll(result.Result, "\\n", "\r\n");
  const std::string_view reply = result.Result;
  const long beforeReturn = charactersBeforeCarriageReturn(reply);
  const std::string_view head =
      beforeReturn < 0 ? std::string_view{} : firstCharacters(reply, beforeReturn - 2);
  if (trim(head) == "ERRO" || reply.starts_with("ERRO")) result.Ok = false;
  return result;
}

const std::string& WebReplyCache::recordLine(std::string_view reply, int record, int fieldIndex) {
  // fieldIndex 0 forces a re-parse even for the same reply and record, and comparing with reply_
  // catches a different reply read under the same record number.
  if (!loaded_ || record != lastRecord_ || fieldIndex == 0 || reply != reply_) {
    reply_.assign(reply);
    lines_ = splitLines(trim(reply));
    lastRecord_ = record;
    loaded_ = true;
  }
  // Records index the lines of the trimmed reply, the same split WebGetRecordCount counts, so 0 up
  // to that count minus 1 are valid.
  if (record < 0 || record >= static_cast<int>(lines_.size())) {
    throw EStringListError("List index out of bounds (" + std::to_string(record) + ")");
  }
  return lines_[static_cast<size_t>(record)];
}

int WebGetRecordCount(std::string_view reply) { return static_cast<int>(splitLines(trim(reply)).size()); }

namespace web_get_orvel {

std::string WebGetAsString(WebReplyCache& cache, std::string_view reply, int record, int field) {
  // The field number is also passed as fieldIndex, so reading field 0 of a record re-parses the
  // reply.
  return pickField(splitAll(cache.recordLine(reply, record, field), ';'), field);
}

int WebGetAsInteger(WebReplyCache& cache, std::string_view reply, int record, int field) {
  return TStrings_Padrao_ZYN_Unificado::GetStrToInt(WebGetAsString(cache, reply, record, field));
}

}  // namespace web_get_orvel

namespace util_global {

std::string WebGetAsString(WebReplyCache& cache, std::string_view reply, int record, int field) {
  // fExplode is given "\"" as the quote, so in a;"b;c";d field 1 is "b;c" once pickField strips
  // its quotes.
  return pickField(fExplode(cache.recordLine(reply, record, field), ";", "\""), field);
}

int WebGetAsInteger(WebReplyCache& cache, std::string_view reply, int record, int field) {
  return TStrings_Padrao_ZYN_Unificado::GetStrToInt(WebGetAsString(cache, reply, record, field));
}

std::optional<LocalDateTime> WebGetAsDate(WebReplyCache& cache, std::string_view reply, int record,
                                          int field) {
  const std::string text = WebGetAsString(cache, reply, record, field);
  if (text.empty() || text == "null") return std::nullopt;
  // Reads fixed positions, year at 0 to 3, month at 5 to 6 and day at 8 to 9, so "2024-05-03
  // 10:00" gives 2024, 5, 3 and the time is ignored; a part starting past the end reads as 0.
  auto part = [&](size_t from, size_t length) {
    return from < text.size()
               ? TStrings_Padrao_ZYN_Unificado::GetStrToInt(std::string_view(text).substr(from, length))
               : 0;
  };
  return tryMakeDateTime(part(0, 4), part(5, 2), part(8, 2));
}

}  // namespace util_global

}  // namespace zyn
