/*
 * Sends HTTP requests over libcurl and builds the values around them. CurlHttpClient runs each
 * request on a fresh easy handle; HttpSession does the same on handles attached to one share, so
 * that cookies, kept connections, TLS sessions and resolved names carry over from one request to
 * the next. Both go through perform, which turns HttpRequest and HttpClientOptions into libcurl
 * options and wires onHeader, onBody and onProgress to one Transfer record. After the transfer,
 * perform raises in this order: a stored callback exception, a bound that was hit, libcurl's
 * error, then an HTTP error status. The file also holds proxy settings, the User-Agent stamp with
 * its reverse-proxy check, and small text helpers.
 */
#include "common/net/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "common/config/secrets.h"
#include "common/net/curl_support.h"
#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"

namespace zyn {

namespace {

// Indy follows at most this many redirects; so do we.
constexpr long kMaxRedirects = 15;

// Frees the form together with every part added to it.
struct CurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Used to refuse header names and values that contain CR or LF.
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The address as messages name it: without its user part and its query,
// which carry credentials and keys (a dashboard's hash) to callers and logs.
std::string enderecoParaMensagem(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const size_t esquema = url.find("://");
  const size_t inicio = esquema == std::string_view::npos ? 0 : esquema + 3;
  const size_t fimAutoridade = std::min(url.find('/', inicio), url.size());
  // The search stays within the authority, so an "@" in the path does not count.
  const size_t arroba = url.substr(0, fimAutoridade).rfind('@');
  if (arroba == std::string_view::npos || arroba < inicio) return std::string(url);
  return std::string(url.substr(0, inicio)) + std::string(url.substr(arroba + 1));
}

// Why a bound of the request ended its transfer.
enum class EndedBy { Nothing, TotalTime, MinimumRate, Bytes, Stop };

// Per-transfer state shared by the callbacks. It lives on perform's stack, and `handle` and
// `request` are borrowed only for that call.
struct Transfer {
  CURL* handle = nullptr;
  const HttpRequest* request = nullptr;
  std::size_t maxBodyBytes = 0;
  HttpResponse response;
  // An exception thrown by the body sink or by configureTls, held here and rethrown once
  // curl_easy_perform has returned.
  std::exception_ptr sinkError;
  std::size_t sunkBytes = 0;  // handed to the request's sink
  bool bodyTooLarge = false;
  bool sinkTooLarge = false;

  // The bodies of every reply of the chain may bring this much in all.
  std::uint64_t byteBound = 0;
  // None means no total time bound applies, as for RequestKind::Long.
  std::optional<std::chrono::milliseconds> totalBound;
  std::optional<MinimumRate> minimumRate;
  std::chrono::steady_clock::time_point start;
  EndedBy endedBy = EndedBy::Nothing;

  // libcurl counts the body of the reply it reads, the redirects' it drops
  // included, and starts again at each reply of the chain; its count stays
  // where the last body left it until the next reply's body arrives.
  std::uint64_t headerBytes = 0;
  std::uint64_t earlierBodies = 0;  // of the replies before this one
  std::uint64_t currentBody = 0;
  curl_off_t countAtReply = 0;  // libcurl's count as this reply began
  bool countMoved = false;      // since this reply began
  std::chrono::steady_clock::time_point windowStart;
  // The bytes received (headers and bodies) when the current minimum-rate window opened.
  std::uint64_t receivedAtWindow = 0;

  std::uint64_t bodies() const { return earlierBodies + currentBody; }
  // Header bytes count toward the minimum rate but not toward byteBound, which only bodies() is
  // compared with.
  std::uint64_t received() const { return headerBytes + bodies(); }

  // A new reply's status line: the one before it has been read whole.
  void replyBegins() {
    curl_off_t count = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &count);
    // Worked example: a first reply brings a 300-byte body, so at the next status line the count
    // is 300 and countAtReply is 0; 300 is added to earlierBodies and countAtReply becomes 300. If
    // that second reply has no body, the count is still 300 at the third status line and nothing
    // moved, so the 300 is not added twice.
    if (countMoved || count != countAtReply) earlierBodies += static_cast<std::uint64_t>(count);
    countAtReply = count;
    countMoved = false;
    currentBody = 0;
  }
};

// Returning anything other than `length` makes libcurl end the transfer with a write error.
// perform then reports the flag or the stored exception instead of that error.
size_t onBody(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<Transfer*>(userData);
  const size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  // An error reply's text belongs to the exception, never to the caller's sink.
  if (transfer.request->bodySink && status < 400) {
    // Comparing against the room left cannot overflow, because sunkBytes never exceeds
    // maxSinkBytes. Example: with a limit of 1000, 900 bytes already sunk and a 200-byte chunk,
    // 200 > 100 sets sinkTooLarge.
    if (length > transfer.request->maxSinkBytes - transfer.sunkBytes) {
      transfer.sinkTooLarge = true;
      return 0;  // short of `length`: curl ends the transfer
    }
    transfer.sunkBytes += length;
    try {
      transfer.request->bodySink(std::string_view(data, length));
    } catch (...) {
      transfer.sinkError = std::current_exception();
      // With a zero-length chunk, 0 would equal `length`, so 1 is returned to still end the
      // transfer.
      return length == 0 ? 1 : 0;
    }
    return length;
  }
  if (transfer.response.body.size() + length > transfer.maxBodyBytes) {
    transfer.bodyTooLarge = true;
    return length == 0 ? 1 : 0;
  }
  transfer.response.body.append(data, length);
  return length;
}

// libcurl calls this as bytes arrive and about once a second while none do,
// through every reply of a redirect chain: where the request's bounds and
// its stop are looked at. Nonzero ends the transfer.
int onProgress(void* userData, curl_off_t, curl_off_t bodyCount, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(userData);
  // libcurl's count keeps the previous reply's total until this reply's body starts, so
  // currentBody stays 0 until the count moves. After a 300-byte redirect body, bodies() is
  // therefore 300, not 600.
  if (!transfer.countMoved && bodyCount != transfer.countAtReply) transfer.countMoved = true;
  transfer.currentBody = transfer.countMoved ? static_cast<std::uint64_t>(bodyCount) : 0;
  const auto end = [&](EndedBy why) {
    transfer.endedBy = why;
    return 1;
  };
  // The checks run in a fixed order: stop, byte bound, total time, minimum rate. The first one
  // that fails names the cause.
  if (transfer.request->stop.stop_requested()) return end(EndedBy::Stop);
  if (transfer.bodies() > transfer.byteBound) return end(EndedBy::Bytes);
  const auto now = std::chrono::steady_clock::now();
  if (transfer.totalBound && now - transfer.start >= *transfer.totalBound) return end(EndedBy::TotalTime);
  // The window's count is read as seconds. Example: a 10 s window at 1000 bytes per second needs
  // 10000 bytes within the window; 8000 bytes ends the transfer, and otherwise a new window opens
  // at `now`.
  if (transfer.minimumRate && now - transfer.windowStart >= transfer.minimumRate->window) {
    const std::uint64_t brought = transfer.received() - transfer.receivedAtWindow;
    const auto seconds = static_cast<std::uint64_t>(transfer.minimumRate->window.count());
    if (brought < transfer.minimumRate->bytesPerSecond * seconds) return end(EndedBy::MinimumRate);
    transfer.windowStart = now;
    transfer.receivedAtWindow = transfer.received();
  }
  return 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<Transfer*>(userData);
  const size_t length = size * count;
  const std::string_view line(data, length);
  // Every header line counts toward received(), including status lines and the blank line that
  // ends each header block.
  transfer.headerBytes += length;
  // Every reply of a redirect chain starts with its status line; keep the last.
  if (line.starts_with("HTTP/")) {
    transfer.replyBegins();
    transfer.response.statusLine = std::string(trim(line));
    // Only the headers of the last reply of a redirect chain are kept.
    transfer.response.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

template <class T>
void setOption(CURL* handle, CURLoption option, T value) {
  // Every option goes through this function, so an option libcurl refuses stops the request with
  // libcurl's text instead of being ignored.
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) {
    throw Exception(std::string("Opção do cliente HTTP recusada: ") + curl_easy_strerror(code));
  }
}

// The calling code path as offsets into each module, which stay the same from
// one run of the same build to the next; absolute addresses would not.
std::string callPathFingerprint() {
  std::array<void*, 64> frames{};
  // At most 64 frames are taken. Frame 0 is this function and is left out of the text.
  const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
  std::string text;
  char frame[40];
  for (int i = 1; i < count; ++i) {
    Dl_info info{};
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    uintptr_t offset = address;
    // When dladdr cannot name the module, the absolute address is used as it stands.
    if (dladdr(frames[i], &info) != 0 && info.dli_fbase != nullptr) {
      offset = address - reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    // The 40-byte buffer holds "(+0x", up to 16 hex digits and ")".
    std::snprintf(frame, sizeof frame, "(+0x%jx)", static_cast<uintmax_t>(offset));
    text += frame;
  }
  return HashMD5Str(text);
}

// DateTimeToStr of the Windows programs: the time only when it is not midnight.
std::string regionalDateTime(LocalDateTime moment) {
  // A moment equal to its own date has a time of exactly 00:00.
  if (dateOf(moment) == moment) return br::formatDate(moment);
  return br::formatDateTime(moment);
}

int32_t jsonInteger(const JsonValue& value) {
  const std::string& text = value.text();
  int64_t whole = 0;
  // An exact integer text is taken directly. Any other number text goes through strtod and is
  // truncated: "1e3" gives 1000 and "8080.9" gives 8080.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (error == std::errc{} && end == text.data() + text.size()) return static_cast<int32_t>(whole);
  return static_cast<int32_t>(std::trunc(std::strtod(text.c_str(), nullptr)));
}

}  // namespace

void HttpRequest::setHeader(std::string_view name, std::string value) {
  // Names are compared without regard to letter case. The first match has its value replaced in
  // place, so header order is kept; otherwise the header is appended.
  for (auto& [key, current] : headers) {
    if (equalsIgnoreCase(key, name)) {
      current = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

RequestKind requestKind(const HttpRequest& request) {
  // An explicit kind wins; otherwise a request with a sink counts as a download.
  if (request.kind) return *request.kind;
  return request.bodySink ? RequestKind::Download : RequestKind::Short;
}

std::optional<std::chrono::milliseconds> totalBound(const HttpRequest& request) {
  using std::chrono::milliseconds;
  // An explicit totalTimeout is used as given, with no upload allowance added to it.
  if (request.totalTimeout) return request.totalTimeout;
  std::size_t sent = request.body.size();
  for (const HttpFormField& field : request.form) sent += field.name.size() + field.value.size();
  // The sent bytes are the body plus every form field's name and value, allowed time at
  // kSlowestUploadRate. Example: sent bytes equal to five times that rate add 5000 ms.
  const milliseconds upload(sent * 1000 / kSlowestUploadRate);
  switch (requestKind(request)) {
    case RequestKind::Short: return kShortRequestBound + upload;
    case RequestKind::Portal: return kPortalRequestBound + upload;
    case RequestKind::Download: {
      // The integer division comes before the multiplication, so the download allowance is whole
      // seconds rounded down. It is never below kShortRequestBound.
      const milliseconds atSlowRate(request.maxSinkBytes / kSlowOfficeRate * 1000);
      return std::max<milliseconds>(atSlowRate, kShortRequestBound) + upload;
    }
    case RequestKind::Long: return std::nullopt;
  }
  // Reached only for a value outside the enum.
  return std::nullopt;
}

std::optional<MinimumRate> minimumRateOf(const HttpRequest& request) {
  // An explicit minimum rate wins; downloads get kDownloadMinimumRate by default, and other kinds
  // get no rate check.
  if (request.minimumRate) return request.minimumRate;
  if (requestKind(request) == RequestKind::Download) return kDownloadMinimumRate;
  return std::nullopt;
}

CurlHttpClient::CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {
  ensureCurlGlobalInit();
}

namespace {

// A configureTls exception is stored and the handshake is failed with CURLE_SSL_CERTPROBLEM.
// perform rethrows the stored exception before it looks at the curl code, so the caller sees the
// original.
CURLcode onSslContext(CURL*, void* sslCtx, void* userData) {
  auto& transfer = *static_cast<Transfer*>(userData);
  try {
    transfer.request->configureTls(sslCtx);
  } catch (...) {
    transfer.sinkError = std::current_exception();
    return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

long curlTlsRange(const HttpRequest& request) {
  // Only TLS 1.2 and 1.3 are offered. The minimum is 1.3 only when asked for, and the maximum is
  // 1.2 only when asked for. libcurl takes the two as one ORed value.
  const long minimo = request.tlsMin == VersaoTls::Tls1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
  const long maximo =
      request.tlsMax == VersaoTls::Tls1_2 ? CURL_SSLVERSION_MAX_TLSv1_2 : CURL_SSLVERSION_MAX_TLSv1_3;
  return minimo | maximo;
}

// "120 s", or "1500 ms" for a bound that is no whole number of seconds.
std::string duracaoTexto(std::chrono::milliseconds bound) {
  // For example, 120000 ms gives "120 s" and 1500 ms gives "1500 ms".
  if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
  return std::to_string(bound.count()) + " ms";
}

template <class Error>
[[noreturn]] void logAndThrow(const HttpClientOptions& options, const Error& error) {
  // The message is logged before the throw, and the error is thrown as its own static type.
  if (options.log) options.log(error.what());
  throw error;
}

// Raises for the bound that ended the transfer, after its line.
[[noreturn]] void endAtBound(const Transfer& transfer, const HttpClientOptions& options, bool session) {
  const HttpRequest& request = *transfer.request;
  const std::string endereco = enderecoParaMensagem(request.url);
  const bool streamed = static_cast<bool>(request.bodySink);
  if (transfer.endedBy == EndedBy::Stop)
    logAndThrow(options,
                ERequestStopped("O pedido a " + endereco + " foi interrompido: a parada foi pedida"));
  // A byte bound hit while streaming is the sink's limit; the same bound without a sink, next, is
  // the body cap. In that case byteBound equals options.maxBodyBytes.
  if (transfer.sinkTooLarge || (transfer.endedBy == EndedBy::Bytes && streamed))
    logAndThrow(options,
                EDownloadTooLarge("O download de " + endereco + " passa do limite de " +
                                  std::to_string(request.maxSinkBytes) + " bytes e foi interrompido"));
  if (transfer.bodyTooLarge || transfer.endedBy == EndedBy::Bytes)
    logAndThrow(options, Exception("A resposta de " + endereco + " excede o limite de " +
                                   std::to_string(options.maxBodyBytes) + " bytes"));
  std::string message;
  if (transfer.endedBy == EndedBy::TotalTime) {
    message = "O pedido a " + endereco + " passou do limite de " + duracaoTexto(*transfer.totalBound) +
              " e foi interrompido";
  } else {
    message = "O download de " + endereco + " ficou abaixo de " +
              std::to_string(transfer.minimumRate->bytesPerSecond) + " bytes por segundo em " +
              std::to_string(transfer.minimumRate->window.count()) + " s e foi interrompido";
  }
  // Sessions report the time-out as a transport failure; the plain client reports it as the
  // Windows library's read time-out.
  if (session) logAndThrow(options, ETransporteHttp(FalhaTransporte::TempoEsgotado, message));
  logAndThrow(options, EIdReadTimeout(message));
}

// One transfer on `h`, a fresh handle (on a session's share, for a session).
// `session`: transport failures raise ETransporteHttp instead of the Windows
// library classes.
HttpResponse perform(CURL* h, const HttpRequest& request, const HttpClientOptions& options_, bool session) {
  Transfer transfer;
  transfer.handle = h;
  transfer.request = &request;
  transfer.maxBodyBytes = options_.maxBodyBytes;
  // A streamed request is bounded by the sink's limit, any other by the body cap.
  transfer.byteBound = request.bodySink ? request.maxSinkBytes : options_.maxBodyBytes;
  transfer.totalBound = totalBound(request);
  transfer.minimumRate = minimumRateOf(request);
  transfer.start = transfer.windowStart = std::chrono::steady_clock::now();
  // libcurl writes into this buffer until curl_easy_perform returns; it lives on this stack frame,
  // which outlasts the transfer.
  char detail[CURL_ERROR_SIZE] = {};

  setOption(h, CURLOPT_ERRORBUFFER, detail);
  // Keeps libcurl from using signals for its time-outs, which would disturb other threads.
  setOption(h, CURLOPT_NOSIGNAL, 1L);
  setOption(h, CURLOPT_URL, request.url.c_str());
  setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The scheme of the request, not a caller's choice, decides: from https a
  // redirect never falls back to plain http.
  setOption(h, CURLOPT_REDIR_PROTOCOLS_STR,
            startsWithIgnoreCase(request.url, "https:") ? "https" : "http,https");
  // HTTP/1.1 is always used.
  setOption(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  setOption(h, CURLOPT_SSLVERSION, curlTlsRange(request));
  if (request.configureTls) {
    setOption(h, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
    setOption(h, CURLOPT_SSL_CTX_DATA, &transfer);
  }
  // Peer and host verification are always on. caFile and systemCaPath only add trust sources when
  // they are configured.
  setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
  setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caFile.empty()) setOption(h, CURLOPT_CAINFO, options_.caFile.c_str());
  if (!options_.systemCaPath.empty()) setOption(h, CURLOPT_CAPATH, options_.systemCaPath.c_str());
  setOption(h, CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(request.connectTimeout.value_or(options_.connectTimeout).count()));
  // The transfer ends if fewer than 1 byte per second arrives for the whole stall time, read as
  // seconds.
  setOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  setOption(h, CURLOPT_LOW_SPEED_TIME,
            static_cast<long>(request.stallTimeout.value_or(options_.stallTimeout).count()));
  setOption(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  setOption(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Cookies live for the request's redirects, and for a session's life in
  // its share.
  setOption(h, CURLOPT_COOKIEFILE, "");

  // An empty proxy also keeps libcurl from taking one from the environment.
  const bool useProxy = request.proxy && !request.proxy->Host.empty();
  setOption(h, CURLOPT_PROXY, useProxy ? request.proxy->Host.c_str() : "");
  if (useProxy) {
    // Port and credentials apply only when a proxy host is set; a user is sent only when it is not
    // empty.
    setOption(h, CURLOPT_PROXYPORT, static_cast<long>(request.proxy->Port));
    if (!request.proxy->User.empty()) {
      setOption(h, CURLOPT_PROXYUSERNAME, request.proxy->User.c_str());
      setOption(h, CURLOPT_PROXYPASSWORD, request.proxy->Pass.c_str());
    }
  }

  std::unique_ptr<curl_slist, CurlSlistDeleter> headerList;
  // curl_slist_append answers the new head and leaves the old list alone on failure, so the owner
  // gives up the old head only once a new one exists. A failure therefore still frees the list.
  auto addHeader = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
    if (!next) throw std::bad_alloc();
    headerList.release();
    headerList.reset(next);
  };
  for (const auto& [name, value] : request.headers) {
    // A line break would let the value write headers of its own.
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
      throw Exception("Cabeçalho HTTP inválido: " + std::string(trim(name)));
    }
    // An empty value is written as "Name;", libcurl's form for sending a header with no value.
    addHeader(value.empty() ? name + ";" : name + ": " + value);
  }
  addHeader("Expect:");  // no 100-continue round trip before a body
  // libcurl keeps a pointer to the list, which lives in headerList until perform returns.
  setOption(h, CURLOPT_HTTPHEADER, headerList.get());

  std::unique_ptr<curl_mime, CurlMimeDeleter> mime;
  // A form is always sent as multipart POST: this branch never sets a custom method.
  if (!request.form.empty()) {
    mime.reset(curl_mime_init(h));
    for (const auto& field : request.form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, field.name.c_str());
      curl_mime_data(part, field.value.data(), field.value.size());
    }
    setOption(h, CURLOPT_MIMEPOST, mime.get());
  } else if (request.method == "GET") {
    setOption(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "HEAD") {
      setOption(h, CURLOPT_NOBODY, 1L);
    } else {
      // The size is set before the data so that bodies with zero bytes in them are sent whole.
      // libcurl points into request.body without copying it.
      setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      setOption(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    // Methods other than POST (PUT, DELETE, HEAD) are sent under their own name.
    if (request.method != "POST") setOption(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  setOption(h, CURLOPT_WRITEFUNCTION, onBody);
  setOption(h, CURLOPT_WRITEDATA, &transfer);
  setOption(h, CURLOPT_HEADERFUNCTION, onHeader);
  setOption(h, CURLOPT_HEADERDATA, &transfer);
  setOption(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  setOption(h, CURLOPT_XFERINFODATA, &transfer);
  // This turns on the progress callback, which is where the bounds and the stop are checked.
  setOption(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(h);
  // A stored callback exception comes first, since ending a transfer from a callback also leaves
  // libcurl with an error code that would hide the real cause.
  if (transfer.sinkError) std::rethrow_exception(transfer.sinkError);
  if (transfer.sinkTooLarge || transfer.bodyTooLarge || transfer.endedBy != EndedBy::Nothing)
    endAtBound(transfer, options_, session);
  if (code != CURLE_OK) {
    if (!session) raiseCurlError(code, detail, h);
    throw ETransporteHttp(classifyCurlError(code, detail, h), detail[0] ? detail : curl_easy_strerror(code));
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  const char* contentType = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType) transfer.response.contentType = contentType;
  if (status >= 400 && request.statusErrorsRaise) {
    std::string line = transfer.response.statusLine;
    // Without a status line, one is written, such as "HTTP/1.1 404".
    if (line.empty()) line = "HTTP/1.1 " + std::to_string(status);
    // Error statuses raise only when statusErrorsRaise is set, and the reply's body moves into the
    // exception.
    throw EIdHTTPProtocolException(static_cast<int>(status), line, std::move(transfer.response.body));
  }
  return std::move(transfer.response);
}

}  // namespace

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
  // The handle is freed when send returns or throws.
  std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
  if (!handle) throw Exception("Não foi possível criar o cliente HTTP");
  return perform(handle.get(), request, options_, false);
}

struct CurlShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

// What the session's requests share: cookies, kept connections, TLS
// sessions and names resolved. Each request runs on a handle of its own, as
// the client's do: a handle used again after curl_easy_reset loses, in
// libcurl 7.88, the list of cookie files its last request was given, and so
// every request of a session cost memory for as long as the server ran.
struct HttpSession::Shared {
  std::unique_ptr<CURLSH, CurlShareDeleter> share;
};

HttpSession::HttpSession(HttpClientOptions options) : options_(std::move(options)) { ensureCurlGlobalInit(); }
HttpSession::~HttpSession() = default;

HttpResponse HttpSession::send(const HttpRequest& request) {
  // The share is made on the first send. If making it fails, shared_ stays empty and the next send
  // tries again.
  if (!shared_) {
    auto shared = std::make_unique<Shared>();
    shared->share.reset(curl_share_init());
    if (!shared->share) throw Exception("Não foi possível criar o cliente HTTP");
    // One thread at a time uses the session: the share needs no locks.
    for (const curl_lock_data what :
         {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      if (curl_share_setopt(shared->share.get(), CURLSHOPT_SHARE, what) != CURLSHE_OK)
        throw Exception("Não foi possível criar o cliente HTTP");
    }
    shared_ = std::move(shared);
  }
  std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
  if (!handle) throw Exception("Não foi possível criar o cliente HTTP");
  // The handle is attached to the share before perform, so cookies and connections reach the
  // share.
  setOption(handle.get(), CURLOPT_SHARE, shared_->share.get());
  return perform(handle.get(), request, options_, true);
}

void TProxy::fromDataSet(const TProxyRow* currentRecord) {
  // The proxy is cleared first, so a null record leaves cleared settings, and missing columns fall
  // back to false, "" or 0.
  clear();
  if (!currentRecord) return;
  bdUsaProxy = currentRecord->BDUSAPROXY.value_or(false);
  bdHost = currentRecord->BDHOST.value_or("");
  bdUserName = currentRecord->BDUSERNAME.value_or("");
  bdPassword = currentRecord->BDPASSWORD.value_or("");
  bdPorta = currentRecord->BDPORTA.value_or(0);
}

TProxy TProxy::createFromDataSet(const TProxyRow* currentRecord) {
  TProxy proxy;
  proxy.fromDataSet(currentRecord);
  return proxy;
}

void TProxy::fromJSON(const JsonValue& json) {
  // Members that are missing or of another kind are skipped and keep their cleared value. Only a
  // DataHoraLogWeb text that does not parse raises.
  clear();
  if (!json.isObject()) return;
  if (const JsonValue* v = json.find("UsaProxy"); v && v->isBoolean()) bdUsaProxy = v->asBool();
  if (const JsonValue* v = json.find("Host"); v && v->isString()) bdHost = v->text();
  if (const JsonValue* v = json.find("UserName"); v && v->isString()) bdUserName = v->text();
  if (const JsonValue* v = json.find("Password"); v && v->isString()) bdPassword = v->text();
  if (const JsonValue* v = json.find("Porta"); v && v->isNumber()) bdPorta = jsonInteger(*v);
  if (const JsonValue* v = json.find("DataHoraLogWeb"); v && v->isString()) {
    const auto moment = br::parseDate(trim(v->text()));
    if (!moment) throw EConvertError("'" + v->text() + "' is not a valid date and time");
    bdDataHoraLogWeb = *moment;
  }
}

JsonValue TProxy::toJson() const {
  JsonValue json = JsonValue::object();
  json.add("UsaProxy", JsonValue::boolean(bdUsaProxy));
  json.add("Host", JsonValue::string(bdHost));
  json.add("UserName", JsonValue::string(bdUserName));
  json.add("Password", JsonValue::string(bdPassword));
  json.add("Porta", JsonValue::number(static_cast<int64_t>(bdPorta)));
  // A midnight moment is written as a date only, through regionalDateTime.
  json.add("DataHoraLogWeb", JsonValue::string(regionalDateTime(bdDataHoraLogWeb)));
  return json;
}

std::optional<RProxy> TProxy::requestProxy() const {
  if (!bdUsaProxy) return std::nullopt;
  // The host may be empty; perform then uses no proxy.
  return RProxy{bdHost, bdPorta, bdUserName, bdPassword};
}

std::string loadAuthorizationToken(const SecretsFile& secrets) {
  return secrets.getOr(kSecretAuthorizationZyn, kAuthorizationZynPadrao);
}

VendorServiceCredentials VendorServiceCredentials::load(const SecretsFile& secrets) {
  // Secrets that are missing give empty texts.
  return VendorServiceCredentials{
      secrets.getOr(kSecretZynReport, ""),
      secrets.getOr(kSecretPortalRH, ""),
      secrets.getOr(kSecretSuporteOnline, ""),
      secrets.getOr(kSecretServicoAdicional, ""),
  };
}

std::string C_HOST_AUTH(const AuthServiceSettings& settings) {
  std::error_code error;
  // The development address is used only while the switch file exists, and an error while checking
  // counts as absent.
  if (!settings.developmentSwitch.empty() && std::filesystem::exists(settings.developmentSwitch, error)) {
    return settings.developmentAddress;
  }
  return settings.productionAddress;
}

void WebRequestStamp::DetoursWEBInicia_SoPersonalizacaoEVersao(int codigo, std::string versao,
                                                               const TProxy& proxy, HttpClient& client,
                                                               const AuthServiceSettings& auth) {
  codigo_ = codigo;
  versao_ = std::move(versao);
  // The reverse-proxy flag is decided once, when the stamp is started, and may make a request to
  // the authorisation service.
  usarProxyReverso_ = fCheckUsaProxyReverso(proxy, client, auth);
}

bool WebRequestStamp::fCheckUsaProxyReverso(const TProxy& proxy, HttpClient& client,
                                            const AuthServiceSettings& auth) const {
  // Code 0 makes no request and answers false; codes from 18851 up answer true without asking the
  // service.
  if (codigo_ == 0) return false;
  if (codigo_ >= 18851) return true;
  try {
    const std::string base = C_HOST_AUTH(auth);
    if (base.empty()) return false;
    HttpRequest request;
    request.url = base + "/check";
    // SetZYNUserAgent turns redirect following on, so followRedirects = false must come after this
    // call.
    SetZYNUserAgent(request);
    request.setHeader("authorization_zyn", auth.token);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Connection", "keep-alive");
    request.setHeader("Accept", "*/*");
    // The token goes to the configured address and nowhere else, not even
    // another path of the same host a redirect names.
    request.followRedirects = false;
    request.proxy = proxy.requestProxy();
    const HttpResponse response = client.send(request);
    // Any non-2xx reply, a body that is not a JSON object, or a failed request means no reverse
    // proxy.
    if (response.status < 200 || response.status > 299) return false;
    const auto json = JsonValue::parse(response.body);
    if (!json || !json->isObject()) return false;
    const JsonValue* proceed = json->find("proceed");
    // A member of another kind than true/false is no permission.
    return proceed && proceed->isBoolean() && proceed->asBool();
  } catch (const std::exception&) {
    return false;
  }
}

std::string WebRequestStamp::userAgent() const {
  // Example: codigo 123 and versao "5.1" begin the stamp with "Cli=123;Versao=5.1;Stack=". Accents
  // are removed from the whole stamp.
  const std::string stamp = "Cli=" + std::to_string(codigo_) + ";Versao=" + versao_ +
                            ";Stack=" + callPathFingerprint() + ";Maq=" + machine_.computerName + "@" +
                            machine_.userName + ";Sis=" + machine_.program.string();
  return fTiraAcentos(stamp);
}

void WebRequestStamp::SetZYNUserAgent(HttpRequest& request) const {
  // A User-Agent the caller already set is kept.
  if (!request.header("User-Agent")) request.setHeader("User-Agent", userAgent());
  // A stamped request follows redirects; a caller that must not follow them sets the flag after
  // this call.
  request.followRedirects = true;
}

bool RetornoEhTokenExpirado(int status, std::string_view body) {
  // The single-call form allows one try.
  int tries = 1;
  return RetornoEhTokenExpirado(status, body, tries);
}

bool RetornoEhTokenExpirado(int status, std::string_view body, int& triesLeft) {
  if (status != 401 && status != 403) return false;
  if (triesLeft <= 0) return false;
  // Each 401 or 403 uses up a try while tries remain, even when its body turns out not to be JSON.
  --triesLeft;
  const auto json = JsonValue::parse(body);
  if (!json || !json->isObject()) return false;
  const JsonValue* errorCode = json->find("errorCode");
  auto errorCodeIs = [&](std::initializer_list<double> codes) {
    if (!errorCode || !errorCode->isNumber()) return false;
    // The code is compared as a number, so "1006.0" matches 1006.
    const double number = std::strtod(errorCode->text().c_str(), nullptr);
    for (const double code : codes) {
      if (number == code) return true;
    }
    return false;
  };
  // For 401, an explicit "retorno": false is enough; otherwise errorCode must be 1006, 1005 or
  // 1004. For 403, only 1006 counts.
  if (status == 401) {
    const JsonValue* retorno = json->find("retorno");
    if (retorno && retorno->isBoolean() && !retorno->asBool()) return true;
    return errorCodeIs({1006, 1005, 1004});
  }
  return errorCodeIs({1006});
}

bool getBodyIsText(std::string_view contentType) {
  for (const std::string_view prefix :
       {"text/", "application/json", "application/xml", "text/xml", "application/javascript",
        "text/javascript", "application/x-www-form-urlencoded"}) {
    // A prefix match that respects letter case: "text/html; charset=utf-8" is text, "Text/html" is
    // not.
    if (contentType.starts_with(prefix)) return true;
  }
  return false;
}

std::string StrTran(std::string_view text, std::string_view searched, std::string_view replacement,
                    bool ignoreCase) {
  // An empty search text leaves the text unchanged.
  if (searched.empty()) return std::string(text);
  auto fold = [&](std::string_view value) {
    if (!ignoreCase) return std::string(value);
    std::string upper = upperLatin(value);
    // The search positions must match the text's bytes.
    return upper.size() == value.size() ? upper : upperAscii(value);
  };
  const std::string key = fold(searched);
  // A replacement that contains the search text would be found again and again by the loop below,
  // so that case is replaced in a single pass.
  if (fold(replacement).find(key) != std::string::npos) {
    return ignoreCase ? replaceAllIgnoreCase(text, searched, replacement)
                      : replaceAll(text, searched, replacement);
  }
  std::string result(text);
  for (;;) {
    // Each pass searches again from the start, so matches that a replacement forms with its
    // neighbours are replaced too. Example: "aab" with "ab" replaced by "b" gives "ab", then "b".
    const size_t at = fold(result).find(key);
    if (at == std::string::npos) return result;
    result.replace(at, searched.size(), replacement);
  }
}

std::string GetIP(HttpClient& client, std::string_view url) {
  HttpRequest request;
  request.url = std::string(url);
  request.followRedirects = true;
  // Errors raised by send reach the caller.
  const std::string pagina = client.send(request).body;
  // The page may come in UTF-8 or in an 8-bit code page.
  const std::string marcador = "Meu ip é ";
  const std::string marcador1252 = toWin1252(marcador);
  const size_t emUtf8 = pagina.find(marcador);
  const bool ehUtf8 = emUtf8 != std::string::npos;
  // The UTF-8 marker is tried first, then its Windows-1252 form.
  size_t inicio = ehUtf8 ? emUtf8 + marcador.size() : pagina.find(marcador1252);
  if (inicio == std::string::npos) return {};
  if (!ehUtf8) inicio += marcador1252.size();
  const size_t fim = pagina.find('<', inicio);
  // The IP runs from the end of the marker to the next "<", or to the end of the page when there
  // is none, and is not trimmed.
  std::string ip = pagina.substr(inicio, fim == std::string::npos ? fim : fim - inicio);
  // Text from a Windows-1252 page is converted before it is returned.
  return ehUtf8 ? ip : fromWin1252(ip);
}

}  // namespace zyn
