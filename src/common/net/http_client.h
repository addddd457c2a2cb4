#pragma once
// What every web client of the server shares: one HTTP transport (libcurl)
// whose TLS peers are always verified, the proxy settings of the table
// TPROXY, the User-Agent stamp that identifies the installation, and the
// start-up check against the maker's authentication service.
//
// Failures carry the class names of the Windows programs' HTTP library, since
// the exception handler and the incident filters look at those names.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "common/text/json_helper.h"

namespace zyn {

class SecretsFile;

// The server answered with a status of 400 or above. The message is the
// status line ("HTTP/1.1 404 Not Found"); the reply body travels with it.
class EIdHTTPProtocolException : public Exception {
 public:
  EIdHTTPProtocolException(int errorCode, const std::string& message, std::string errorMessage)
      : Exception(message), errorCode_(errorCode), errorMessage_(std::move(errorMessage)) {}
  std::string_view className() const override { return "EIdHTTPProtocolException"; }
  int ErrorCode() const { return errorCode_; }
  // The reply text of the server (the body of the error response).
  const std::string& ErrorMessage() const { return errorMessage_; }

 private:
  int errorCode_;
  std::string errorMessage_;
};

// A connection that could not be made, broke off or delivered less than it
// announced raises EIdSocketError (common/core/exceptions.h).
// "Connect timed out."
ZYN_DECLARE_EXCEPTION(EIdConnectTimeout, Exception);
// "Read timed out.": no data arrived for longer than the stall bound.
ZYN_DECLARE_EXCEPTION(EIdReadTimeout, Exception);
// The TLS handshake failed, the peer's certificate included.
ZYN_DECLARE_EXCEPTION(EIdOSSLConnectError, Exception);
// A body streamed to HttpRequest::bodySink passed the request's
// maxSinkBytes: the transfer stopped there. The message names the address.
ZYN_DECLARE_EXCEPTION(EDownloadTooLarge, Exception);
// The request's stop token asked it to end (HttpRequest::stop). The message
// names the address.
ZYN_DECLARE_EXCEPTION(ERequestStopped, Exception);

// The small proxy record handed between the web clients.
struct RProxy {
  std::string Host;
  int Port = 0;
  std::string User;
  std::string Pass;

  void init() { *this = RProxy{}; }
};

// Why a transfer on a session failed, as the portal clients tell the cases
// apart (they answer with numbers of the Windows HTTP service).
enum class FalhaTransporte {
  Resolucao,            // the name of the host did not resolve
  Conexao,              // nothing accepted the connection
  CanalSeguro,          // the TLS handshake failed (versions, ciphers, alerts)
  CertificadoServidor,  // the server's certificate was refused
  ConexaoInterrompida,  // the peer closed or reset the connection
  TempoEsgotado,
  Outra
};

// A failure of a session's transfer; the message is libcurl's text.
class ETransporteHttp : public Exception {
 public:
  ETransporteHttp(FalhaTransporte falha, const std::string& message) : Exception(message), falha_(falha) {}
  std::string_view className() const override { return "ETransporteHttp"; }
  FalhaTransporte falha() const { return falha_; }

 private:
  FalhaTransporte falha_;
};

enum class VersaoTls { Tls1_2, Tls1_3 };

struct HttpFormField {
  std::string name;
  std::string value;  // bytes, sent as they stand
};

inline constexpr std::size_t kDefaultMaxSinkBytes = std::size_t{1} << 30;

// What a request is, for the time it may take in all (HttpRequest::kind).
// Whatever the kind, a request also ends when nothing arrives for the stall
// bound, when what arrives over all its redirects passes its byte bound (the
// bodies of the redirects included, which libcurl reads and drops), and when
// its stop token asks.
enum class RequestKind {
  // A call answered at once: the maker's checks, the payment gateway,
  // GetIP, web-SQL and every request not named below. kShortRequestBound.
  Short,
  // A portal that takes minutes to assemble its answer: the vendor portal's
  // SOAP call, which has always had 300 s to connect, 300 s to send and
  // 300 s to receive, the government portals' pages and the HR portal's
  // answers, whose lists come whole.
  // kPortalRequestBound, the three phases end to end.
  Portal,
  // A file streamed to a body sink: its byte bound (maxSinkBytes) at
  // kSlowOfficeRate, and it ends when it brings less than
  // kDownloadMinimumRate over a window: a peer that trickles holds no
  // thread and no lock for hours.
  Download,
  // The bridge's operations, which take as long as they take: no total
  // bound.
  Long,
};

// At least `bytesPerSecond` on average over every `window`.
struct MinimumRate {
  std::size_t bytesPerSecond = 0;
  std::chrono::seconds window{0};
};

inline constexpr std::chrono::seconds kShortRequestBound{120};
inline constexpr std::chrono::seconds kPortalRequestBound{3 * 300};
// A slow office line (512 kbit/s): a download of the default byte bound
// (1 GiB) gets 4 h 33 min.
inline constexpr std::size_t kSlowOfficeRate = std::size_t{64} << 10;
// The slowest honest line seen (16 KiB/s) keeps four times this; a peer that
// trickles a byte or two a second is well below it.
inline constexpr MinimumRate kDownloadMinimumRate{std::size_t{4} << 10, std::chrono::seconds(60)};
// The time a request's own body (an upload) adds to its kind's bound: its
// bytes at the slowest honest line.
inline constexpr std::size_t kSlowestUploadRate = std::size_t{16} << 10;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as the body of a POST or PUT when `form` is empty.
  std::string body;
  // When not empty, the request is a POST of multipart/form-data with these
  // fields; the client writes the content type with its boundary.
  std::vector<HttpFormField> form;
  std::optional<RProxy> proxy;
  // A request to an https address follows redirects only to https, for
  // every peer: libcurl keeps Authorization and cookies from another host,
  // but not the request's own headers (a token), which a redirect to plain
  // http would carry in clear.
  bool followRedirects = false;
  // Receives the body of a successful reply piece by piece instead of
  // HttpResponse::body; its exceptions end the transfer and reach the caller.
  std::function<void(std::string_view)> bodySink;
  // The most bytes `bodySink` is handed: a piece that would pass them ends
  // the transfer with EDownloadTooLarge, so a peer that never ends its body
  // fills no disk. The default clears the largest real download, the
  // support downloads' portable browser (Chrome.zip, some 150 MB), about
  // six times over.
  std::size_t maxSinkBytes = kDefaultMaxSinkBytes;
  // False: a reply of 400 or above is an answer like any other.
  bool statusErrorsRaise = true;
  // The TLS versions offered; never below 1.2.
  VersaoTls tlsMin = VersaoTls::Tls1_2;
  VersaoTls tlsMax = VersaoTls::Tls1_3;
  // Called with the new connection's SSL_CTX (an OpenSSL SSL_CTX*) before
  // its handshake: where a client identity is set. Its exceptions fail the
  // transfer and reach the caller.
  std::function<void(void* sslCtx)> configureTls;
  // A peer known to answer slowly may be given longer than the transport's
  // settings (HttpClientOptions) to connect and to stay silent.
  std::optional<std::chrono::milliseconds> connectTimeout;
  std::optional<std::chrono::seconds> stallTimeout;
  // None: Download for a body streamed to `bodySink`, Short otherwise.
  std::optional<RequestKind> kind;
  // The kind's total time and minimum rate, for a caller (or a test) that
  // needs other figures.
  std::optional<std::chrono::milliseconds> totalTimeout;
  std::optional<MinimumRate> minimumRate;
  // A stop asked here ends the transfer within about a second
  // (ERequestStopped): the stop of the thread that sends.
  std::stop_token stop;

  // Replaces a header of the same name (names ignore ASCII case).
  void setHeader(std::string_view name, std::string value);
  const std::string* header(std::string_view name) const;
};

struct HttpResponse {
  int status = 0;
  std::string statusLine;   // of the last reply, without its line break
  std::string contentType;  // empty when the reply has none
  std::string body;         // empty when a body sink took it
  // The last reply's header lines, in order.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The request's kind, with its default taken.
RequestKind requestKind(const HttpRequest& request);
// The most a request may take in all (none: Long), its own body's time at
// kSlowestUploadRate included; and the minimum rate it must bring (none but
// for a download).
std::optional<std::chrono::milliseconds> totalBound(const HttpRequest& request);
std::optional<MinimumRate> minimumRateOf(const HttpRequest& request);

// The seam every web client goes through.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Raises EIdHTTPProtocolException for a status of 400 or above, the socket,
  // time-out and TLS classes above for transport failures, and
  // zyn::Exception for a request the transport cannot make (a malformed
  // address, another scheme, too many redirects). A request ended by its
  // total bound or its minimum rate raises EIdReadTimeout, one past its
  // bytes EDownloadTooLarge (streamed) or zyn::Exception (kept), one
  // stopped ERequestStopped; each message names the address and the bound.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

// Settings of the transport, filled by the start-up from ServidorZYN.ini.
struct HttpClientOptions {
  // A PEM file of certificate authorities trusted in addition to the system's
  // store (a private authority of the maker, or a test's).
  std::filesystem::path caFile;
  // The system's store of hashed certificates, always trusted.
  std::filesystem::path systemCaPath = "/etc/ssl/certs";
  std::chrono::milliseconds connectTimeout{30000};
  // A transfer that receives nothing for this long is abandoned.
  std::chrono::seconds stallTimeout{120};
  // Bodies kept in memory may not grow beyond this; bodies streamed to a
  // sink have the request's own bound (HttpRequest::maxSinkBytes). Either
  // bound counts every byte of the redirects' bodies too.
  std::size_t maxBodyBytes = 64u << 20;
  // Where a request that a bound or a stop ended is told, one line naming
  // the address (without its user part and query) and the bound. None: not
  // written.
  std::function<void(std::string_view)> log = {};
};

// libcurl with HTTP/1.1, TLS 1.2 or later and the peer's certificate and name
// verified against the system store and the optional CA file. Only http and
// https are spoken, redirects included, and proxies come only from the
// request, never from the environment. Each send uses a handle of its own, so
// one object serves every thread.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options = {});
  HttpResponse send(const HttpRequest& request) override;

 private:
  HttpClientOptions options_;
};

// One connection's worth of requests, one at a time, for one thread: the
// cookies the server sets live in memory for the session's life, and the
// connection is kept between requests. Transport failures raise
// ETransporteHttp (a request past its total bound or its minimum rate with
// TempoEsgotado); everything else as CurlHttpClient.
class HttpSession {
 public:
  explicit HttpSession(HttpClientOptions options = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  HttpResponse send(const HttpRequest& request);

 private:
  struct Shared;
  HttpClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// The proxy settings as the table TPROXY holds them; a column read as null
// is absent.
struct TProxyRow {
  std::optional<bool> BDUSAPROXY;
  std::optional<std::string> BDHOST;
  std::optional<std::string> BDUSERNAME;
  std::optional<std::string> BDPASSWORD;
  std::optional<int32_t> BDPORTA;
};

// The proxy settings that the background threads load and pass on.
struct TProxy {
  std::string bdHost;
  std::string bdUserName;
  std::string bdPassword;
  int32_t bdPorta = 0;
  bool bdUsaProxy = false;
  // 30/12/1899 00:00 (the date-time number 0) when unknown.
  LocalDateTime bdDataHoraLogWeb = fromOleDate(0.0);

  void clear() { *this = TProxy{}; }
  // `currentRecord` is the dataset's current row, none when it is empty. The
  // time stamp stays unknown.
  void fromDataSet(const TProxyRow* currentRecord);
  static TProxy createFromDataSet(const TProxyRow* currentRecord);
  // Takes each known key present with the right kind; others are ignored.
  // Raises EConvertError when "DataHoraLogWeb" is not a date-time written
  // dd/mm/yyyy[ hh:nn[:ss]].
  void fromJSON(const JsonValue& json);
  // "UsaProxy", "Host", "UserName", "Password", "Porta", "DataHoraLogWeb".
  JsonValue toJson() const;

  // The proxy of a request: none unless bdUsaProxy is set.
  std::optional<RProxy> requestProxy() const;
};

// The secret holding the token of the authentication check, and the token the
// Windows programs send, which stays the default.
inline constexpr std::string_view kSecretAuthorizationZyn = "authorization_zyn";
inline constexpr std::string_view kAuthorizationZynPadrao =
    "7e1d94a0b63f5c28e9d071fa4b82c6e35d90a7f1c24e8b6d03f95a1e7c48b20d";
std::string loadAuthorizationToken(const SecretsFile& secrets);

// The maker's authentication service. The addresses end in "/v1".
struct AuthServiceSettings {
  std::string productionAddress;  // empty: no production service is known
  std::string developmentAddress = "https://localhost/v1";
  // While this file exists the development service is used ("wsdev.zyn").
  std::filesystem::path developmentSwitch;
  // The value of the "authorization_zyn" header, a secret.
  std::string token{kAuthorizationZynPadrao};
};

// The access credentials of the vendor services the programs carry: the
// report service, the HR portal, the online support service and one more.
// Their values are the installation's; no defaults are built in.
struct VendorServiceCredentials {
  std::string zynReport;
  std::string portalRH;
  std::string suporteOnline;
  std::string servicoAdicional;

  static constexpr std::string_view kSecretZynReport = "credencial_zynreport";
  static constexpr std::string_view kSecretPortalRH = "credencial_portal_rh";
  static constexpr std::string_view kSecretSuporteOnline = "credencial_suporte_online";
  static constexpr std::string_view kSecretServicoAdicional = "credencial_servico_adicional";
  static VendorServiceCredentials load(const SecretsFile& secrets);
};

std::string C_HOST_AUTH(const AuthServiceSettings& settings);

// The computer the server runs on, as the request stamp names it.
struct MachineIdentity {
  std::string computerName;
  std::string userName;
  std::filesystem::path program;  // the running program's full path
};

// The installation code and version that stamp every request, set once by
// the start-up before any worker thread runs and only read afterwards.
class WebRequestStamp {
 public:
  explicit WebRequestStamp(MachineIdentity machine) : machine_(std::move(machine)) {}

  // Stores the code and the version, then the answer of the reverse-proxy check.
  void DetoursWEBInicia_SoPersonalizacaoEVersao(int codigo, std::string versao, const TProxy& proxy,
                                                HttpClient& client, const AuthServiceSettings& auth);
  // Code 0 answers false and code 18851 or above true, both without a
  // request; otherwise the member "proceed" of the service's reply. The
  // check follows no redirect (its token goes to the configured address
  // alone): a redirect answers false like any other reply that is not a
  // success. Never raises: any failure answers false.
  bool fCheckUsaProxyReverso(const TProxy& proxy, HttpClient& client, const AuthServiceSettings& auth) const;

  // "Cli=<code>;Versao=<version>;Stack=<md5>;Maq=<computer>@<user>;Sis=<program>"
  // without accents; the MD5 fingerprints the calling code path.
  std::string userAgent() const;
  // Stamps a request that has no User-Agent of its own and turns on redirects.
  void SetZYNUserAgent(HttpRequest& request) const;

  int codigo() const { return codigo_; }
  const std::string& versao() const { return versao_; }
  bool WP_USAR_PROXY_REVERSO() const { return usarProxyReverso_; }

 private:
  MachineIdentity machine_;
  int codigo_ = 0;
  std::string versao_;
  bool usarProxyReverso_ = false;
};

// True for 401 or 403 replies that say the access token expired. The
// overload with tries spends one on each 401 or 403 while any are left and
// answers false when none are.
bool RetornoEhTokenExpirado(int status, std::string_view body);
bool RetornoEhTokenExpirado(int status, std::string_view body, int& triesLeft);

// True for the content types of textual bodies (compared case-sensitively).
bool getBodyIsText(std::string_view contentType);

// Replaces the searched text again and again, searching from the start after
// each replacement. A replacement that holds the searched text would never
// end, so it is replaced in a single pass instead.
std::string StrTran(std::string_view text, std::string_view searched, std::string_view replacement,
                    bool ignoreCase);

// The public address of this site as an outside what-is-my-address page at
// `url` shows it: the text after "Meu ip é " up to the next "<", redirects
// followed. A page without that text answers the empty text; failures of the
// request reach the caller with the HTTP client's classes.
std::string GetIP(HttpClient& client, std::string_view url);

}  // namespace zyn
