/*
 * Maps libcurl's transfer failures in two ways: raiseCurlError throws the exception classes of the
 * Windows programs' libraries, and classifyCurlError answers a FalhaTransporte kind for session
 * callers. Both read the system errno that libcurl kept on the handle, so they must be given the
 * handle of the failed transfer while it still exists. Socket-level failures go through
 * windowsSocketError for their Winsock numbers and texts. The clients call ensureCurlGlobalInit in
 * their constructors, before any handle is made.
 */
#include "common/net/curl_support.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/core/exceptions.h"
#include "common/net/http_client.h"

namespace zyn {

namespace {

// The Windows socket code and text of a system error, as the Windows
// programs' socket errors name them.
std::pair<int, std::string> windowsSocketError(long error, std::string_view fallback) {
  // Only these seven errno values have a code of their own. Any other, including 0 when libcurl
  // kept none, gives 10054 with the caller's text: EPIPE, for example, gives {10054, libcurl's
  // message}.
  switch (error) {
    case ECONNREFUSED: return {10061, "Connection refused."};
    case ETIMEDOUT: return {10060, "Connection timed out."};
    case ECONNRESET: return {10054, "Connection reset by peer."};
    case ECONNABORTED: return {10053, "Software caused connection abort."};
    case ENETUNREACH: return {10051, "Network is unreachable."};
    case EHOSTUNREACH: return {10065, "No route to host."};
    case ENETDOWN: return {10050, "Network is down."};
    default: return {10054, std::string(fallback)};
  }
}

}  // namespace

void ensureCurlGlobalInit() {
  static std::once_flag once;
  // call_once runs the global initialisation once per process, and threads that race on the first
  // call wait until it has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void raiseCurlError(CURLcode code, const char* detail, CURL* handle) {
  // libcurl's error buffer wins, and an empty buffer falls back to the generic text of the code.
  // `detail` is read at index 0 here, so it must not be null, unlike in classifyCurlError.
  const std::string message = detail[0] ? std::string(detail) : curl_easy_strerror(code);
  long osError = 0;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      // A connect time of 0 means no connection was ever made, so the time-out came while
      // connecting; otherwise it came while waiting for data.
      curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0) throw EIdConnectTimeout("Connect timed out.");
      throw EIdReadTimeout("Read timed out.");
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: throw EIdSocketError(11001, "Host not found.");
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_PROXY: {
      // For example, CURLE_COULDNT_CONNECT with ECONNREFUSED raises EIdSocketError(10061,
      // "Connection refused.").
      const auto [socketCode, text] = windowsSocketError(osError, message);
      throw EIdSocketError(socketCode, text);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: throw EIdOSSLConnectError(message);
    // Every code not listed above keeps libcurl's text in a plain Exception.
    default: throw Exception(message);
  }
}

FalhaTransporte classifyCurlError(CURLcode code, const char* detail, CURL* handle) {
  long osError = 0;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
  const std::string_view text = detail ? detail : "";
  switch (code) {
    // Unlike in raiseCurlError, connect and read time-outs are not told apart here.
    case CURLE_OPERATION_TIMEDOUT: return FalhaTransporte::TempoEsgotado;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return FalhaTransporte::Resolucao;
    // A peer that was never reached counts as Conexao; one that dropped a transfer already under
    // way counts as ConexaoInterrompida, below.
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return FalhaTransporte::Conexao;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return FalhaTransporte::ConexaoInterrompida;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return FalhaTransporte::CertificadoServidor;
    case CURLE_SSL_CONNECT_ERROR:
      // A peer that hangs up in the middle of the handshake is a broken
      // connection, not a refused channel.
      if (osError == ECONNRESET || text.find("unexpected eof") != std::string_view::npos ||
          text.find("SSL_ERROR_SYSCALL") != std::string_view::npos ||
          text.find("Connection reset") != std::string_view::npos)
        return FalhaTransporte::ConexaoInterrompida;
      return FalhaTransporte::CanalSeguro;
    // Local certificate and cipher problems and a refused client certificate count as failures of
    // the channel, not of the server's certificate.
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CLIENTCERT: return FalhaTransporte::CanalSeguro;
    default: return FalhaTransporte::Outra;
  }
}

}  // namespace zyn
