#pragma once
// Queries on the maker's central web databases: a SELECT goes to the web-SQL
// service enciphered (AES-128-CBC, Base64) in a multipart form, and a plain
// text table comes back, one record per line, fields separated by ";".
//
// The readers keep the lines of the reply they parsed last in a cache that
// the caller owns, one per thread, so that walking the fields of a record
// does not split the reply again on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"

namespace zyn {

class HttpClient;
class SecretsFile;
class ServerConfig;

// A record number beyond the reply ("List index out of bounds (5)").

enum class TSiteZYN : uint8_t { ssZYN, ssZYNReport, ssDesktop };

struct TWebGetSql {
  bool Ok = true;
  std::string Result;  // the reply, or "<class> - <message>" of the failure
};

struct WebSqlEndpoint {
  std::string address;  // the HTTPS address of the service
  std::string suffix;   // appended to the address for ssZYN and ssZYNReport
  // Secrets: the cipher uses the first 16 bytes of each (Windows-1252).
  std::string key;
  std::string iv;
  // The one extra form field of ssZYNReport and ssDesktop.
  std::string extraFieldName;
  std::string extraFieldValue;
};

// Filled by the start-up: addresses and form fields from ServidorZYN.ini,
// keys and initialisation vectors from the secrets file (loadWebSqlSecrets).
struct WebSqlSettings {
  WebSqlEndpoint zyn;
  WebSqlEndpoint zynReport;
  WebSqlEndpoint desktop;
  std::string accept = "*/*";

  const WebSqlEndpoint& endpoint(TSiteZYN site) const;
};

// Secret names "websql_<site>_chave" and "websql_<site>_iv" with the sites
// "zyn", "zynreport" and "desktop". The service's keys are the installation's:
// none is built in.
void loadWebSqlSecrets(const SecretsFile& secrets, WebSqlSettings& settings);

// The settings as the start-up fills them: [WEBSQL] of ServidorZYN.ini,
// ZYN_ADDRESS and ZYN_SUFFIX; ZYNREPORT_ADDRESS, ZYNREPORT_SUFFIX,
// ZYNREPORT_FIELD and ZYNREPORT_VALUE; DESKTOP_ADDRESS, DESKTOP_FIELD and
// DESKTOP_VALUE (none has a default: the service's addresses are the
// installation's), and the secrets of loadWebSqlSecrets.
WebSqlSettings readWebSqlSettings(ServerConfig& config, const SecretsFile& secrets);

// Runs one query. `sql` is UTF-8 and travels as Windows-1252 bytes; the reply
// is read as Windows-1252, its two-character sequences "\n" become CR LF, and
// a reply starting with "ERRO" answers Ok false with the service's text. With
// `raiseOnFailure` a failed request raises; otherwise it answers Ok false and
// "<class> - <message>". A proxy is used when `proxyServer` is not empty.
TWebGetSql WebGetSql(std::string_view sql, std::string_view proxyUser, std::string_view proxyPassword,
                     std::string_view proxyServer, int proxyPort, TSiteZYN site, bool raiseOnFailure,
                     HttpClient& client, const WebSqlSettings& settings);

// The SQL as the service receives it in the field "srv": PKCS #7 padded,
// AES-128-CBC, Base64 without "=" padding. Raises zyn::Exception when the key
// or the initialisation vector is shorter than 16 bytes.
std::string encryptWebSql(std::string_view sqlWin1252, std::string_view key, std::string_view iv);

// The lines of the reply a reader parsed last and the record it read last.
// One per thread: the readers of one thread share it, other threads have
// their own.
class WebReplyCache {
 public:
  // The line of the record, parsing the reply again when it is another reply
  // than the cached one, another record than the last one read, or when
  // `fieldIndex` is 0 (a caller starting a new record). Raises
  // EStringListError for a record beyond the reply.
  const std::string& recordLine(std::string_view reply, int record, int fieldIndex);

 private:
  std::string reply_;
  std::vector<std::string> lines_;
  int lastRecord_ = -1;
  bool loaded_ = false;
};

// The lines of the reply, trimmed of blanks and line breaks at both ends;
// blank lines inside count.
int WebGetRecordCount(std::string_view reply);

// The readers beside the query: fields split at every ";".
namespace web_get_orvel {
// The field without its enclosing double quotes; empty when it does not exist.
std::string WebGetAsString(WebReplyCache& cache, std::string_view reply, int record, int field);
// The field as a whole number; 0 when it is not one.
int WebGetAsInteger(WebReplyCache& cache, std::string_view reply, int record, int field);
}  // namespace web_get_orvel

// The general readers: a ";" inside a double-quoted field belongs to it.
namespace util_global {
std::string WebGetAsString(WebReplyCache& cache, std::string_view reply, int record, int field);
int WebGetAsInteger(WebReplyCache& cache, std::string_view reply, int record, int field);
// The field as a date written year first ("2024-05-03..."), at midnight;
// none when empty, "null" or not a valid date.
std::optional<LocalDateTime> WebGetAsDate(WebReplyCache& cache, std::string_view reply, int record,
                                          int field);
}  // namespace util_global

}  // namespace zyn
