/*
 * Sends e-mail over SMTP with libcurl. TEmail_Servidor takes its account from its own fields or,
 * when Host is empty, from TSMTP_ZYN, and builds the message with montaMensagem. abreSessao opens
 * a libcurl session that either sends the message or stops after the log-in to check the account.
 * falhaSMTP turns libcurl errors into the mail library's exception classes, and falhaSoDaMensagem
 * tells callers whether a failure concerns only that message. AmbienteEmail holds the options read
 * from the server settings and the one-time unknown-auth warning; when the debug file exists,
 * messages are written to an .eml file instead of being sent.
 */
#include "jobs/email/email_servidor.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/config/server_config.h"
#include "common/files/file_stream.h"
#include "common/net/curl_support.h"
#include "common/net/http_client.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

namespace {

// Values of BDUSETLS and BDAUTHTYPE. Any TLS value other than these two starts on plain smtp and
// requires STARTTLS.
constexpr int32_t kUseTLSNenhum = 0;
constexpr int32_t kUseTLSImplicito = 1;
constexpr int32_t kAuthTypeNenhum = 0;
constexpr int32_t kAuthTypeUsuarioSenha = 1;

template <class T>
void opcao(CURL* handle, CURLoption option, T value) {
  // Every option is checked, so an option the libcurl build refuses raises an exception instead of
  // quietly changing the session.
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK)
    throw Exception(std::string("Opção do cliente SMTP recusada: ") + curl_easy_strerror(code));
}

struct Leitura {
  std::string_view restante;
  // The whole body was handed to libcurl.
  bool lidaAteOFim = false;
};

size_t leMensagem(char* destino, size_t tamanho, size_t quantidade, void* dados) {
  auto& leitura = *static_cast<Leitura*>(dados);
  // Copies at most what libcurl's buffer holds. With 40000 bytes left and a 16384-byte buffer,
  // 16384 go now and the rest on later calls.
  const size_t n = std::min(tamanho * quantidade, leitura.restante.size());
  std::memcpy(destino, leitura.restante.data(), n);
  leitura.restante.remove_prefix(n);
  // Set when the last byte is handed over; falhaSMTP uses it to tell a reply to the body from a
  // reply to the greeting.
  if (leitura.restante.empty()) leitura.lidaAteOFim = true;
  return n;
}

// libcurl's failure in the classes of the desktop programs' mail library:
// refusals of the server (log-in, sender, recipient, content) are SMTP
// replies, each naming its code; a server that offers no STARTTLS to a TLS
// account fails like a handshake. libcurl reports a refused MAIL, RCPT or
// DATA as a send error carrying the reply, and the reply to the end of the
// body (where content filters and size limits answer) as a weird server
// reply, the same as a refusing greeting: only once the body was read to
// its end is it the message's. Such a reply refuses the message, unless it
// closes the service (421) or asks for a log-in (530), which every message
// would meet; a connection lost after the body has no reply of its own.
[[noreturn]] void falhaSMTP(CURLcode code, const char* detalhe, CURL* handle, bool corpoLidoAteOFim) {
  // Uses the error buffer's text when libcurl wrote one, otherwise libcurl's generic message for
  // the code.
  std::string mensagem = detalhe[0] ? std::string(detalhe) : curl_easy_strerror(code);
  long resposta = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &resposta);
  // Only error replies (4xx and 5xx) have their code added to the message.
  if (resposta >= 400) mensagem += " (resposta SMTP " + std::to_string(resposta) + ")";
  const bool recusaDaMensagem =
      code == CURLE_SEND_ERROR || (code == CURLE_WEIRD_SERVER_REPLY && corpoLidoAteOFim);
  // For example, a 552 after the whole body refuses only this message, while a 421 or 530 falls
  // through to the general reply error below.
  if (recusaDaMensagem && resposta >= 400 && resposta != 421 && resposta != 530)
    throw EIdSMTPReplyError(mensagem, true);
  if (code == CURLE_LOGIN_DENIED || code == CURLE_REMOTE_ACCESS_DENIED ||
      ((code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_WEIRD_SERVER_REPLY) &&
       resposta >= 400))
    throw EIdSMTPReplyError(mensagem);
  if (code == CURLE_USE_SSL_FAILED)
    throw EIdOSSLConnectError("O servidor SMTP não oferece TLS (STARTTLS): " + mensagem);
  // Any other code is raised as a plain libcurl error.
  raiseCurlError(code, detalhe, handle);
}

int32_t inteiro(const TSQLQueryZYN& query, std::string_view campo) {
  return static_cast<int32_t>(query.FieldByName(campo).asInt64().value_or(0));
}

std::string texto(const TSQLQueryZYN& query, std::string_view campo) {
  return query.FieldByName(campo).asString().value_or("");
}

}  // namespace

bool falhaSoDaMensagem(const std::exception& e) {
  // An invalid message, or a reply that refused the message, fails only that message; any other
  // error points at the account or the server.
  if (dynamic_cast<const EMensagemEmailInvalida*>(&e) != nullptr) return true;
  const auto* resposta = dynamic_cast<const EIdSMTPReplyError*>(&e);
  return resposta != nullptr && resposta->recusaMensagem();
}

void CurlHandleDeleter::operator()(CURL* handle) const { curl_easy_cleanup(handle); }

AmbienteEmail::Opcoes AmbienteEmail::Opcoes::ler(ServerConfig& config, const fs::path& baseDir,
                                                 fs::path caFile) {
  Opcoes opcoes;
  opcoes.baseDir = baseDir;
  opcoes.caFile = std::move(caFile);
  fs::path eml(std::string(trim(config.read(settings::kEmailDebug))));
  // The setting names the debug file; blank means email.eml. A relative name is placed under
  // baseDir.
  if (eml.empty()) eml = "email.eml";
  opcoes.arquivoEml = eml.is_relative() ? baseDir / eml : eml;
  const auto segundos = [&](const IntSetting& setting) {
    // The settings are in seconds, so 30 becomes 30000 ms.
    return std::chrono::milliseconds(int64_t{config.read(setting)} * 1000);
  };
  opcoes.connectTimeout = segundos(settings::kSmtpConnectTimeout);
  opcoes.transferTimeout = segundos(settings::kSmtpTransferTimeout);
  return opcoes;
}

AmbienteEmail::AmbienteEmail(Dependencies dependencies) : deps_(std::move(dependencies)) {
  ensureCurlGlobalInit();
}

void AmbienteEmail::avisaAuthTypeDesconhecido(int32_t authType) {
  // exchange makes the warning go out once per environment, even across threads. With no log, the
  // warning still counts as given.
  if (authTypeAvisado_.exchange(true) || !deps_.log) return;
  deps_.log("Envio de e-mail: tipo de autenticação SMTP " + std::to_string(authType) +
            " desconhecido; usado usuário e senha");
}

TEmail_Servidor::TEmail_Servidor(AmbienteEmail& ambiente) : ambiente_(ambiente) {}

TEmail_Servidor::~TEmail_Servidor() = default;

namespace {
void adicionaSemRepetir(TCCList& lista, std::string_view endereco, std::string_view nome) {
  // Duplicates are matched case-insensitively through upperLatin, so "A@x" after "a@x" is dropped
  // and the first name is kept.
  const std::string chave = upperLatin(endereco);
  for (const TCC_Item& item : lista)
    if (upperLatin(item.eMail) == chave) return;
  lista.push_back({std::string(endereco), std::string(nome)});
}
}  // namespace

void TEmail_Servidor::addCC(std::string_view Address, std::string_view Name) {
  adicionaSemRepetir(FCC, Address, Name);
}

void TEmail_Servidor::addBCC(std::string_view Address, std::string_view Name) {
  adicionaSemRepetir(FBCC, Address, Name);
}

void TEmail_Servidor::getSMTPConfig() {
  // The object's own fields win: a non-empty Host skips the table read entirely.
  FSMTPConfig = TSMTPConfig{Host, Username, Password, Port, "", USETLS, AUTHTYPE, SSLMETHOD};
  if (!Host.empty()) return;

  std::unique_ptr<TSQLConnectionZYN> propria;
  TSQLConnectionZYN* conexao = Connection;
  if (conexao == nullptr) {
    // Without Connection, a connection is opened from the factory; propria closes it when the
    // method returns.
    if (ambiente_.fabrica() == nullptr) throw Exception("Envio de e-mail sem conexão para ler TSMTP_ZYN");
    propria = ambiente_.fabrica()->criaeRetornaSQLConnectionBanco();
    conexao = propria.get();
  }
  TSQLQueryZYN query(conexao);
  // When Sistema is greater than 1, the higher code comes first, so the system's own row is used
  // when it exists and row 1 otherwise.
  query.setSQL("select first 1 * from TSMTP_ZYN where bdcodigo in (1," + std::to_string(Sistema) +
               ") order by bdcodigo desc");
  query.openOrRaise();
  // With no row, the values copied from the fields stay, including the empty Host, and abreSessao
  // will refuse.
  if (query.IsEmpty()) return;
  FSMTPConfig.Host = texto(query, "BDSERVIDOR");
  FSMTPConfig.Username = texto(query, "BDUSUARIO");
  FSMTPConfig.Password = texto(query, "BDSENHA");
  FSMTPConfig.Port = static_cast<uint16_t>(inteiro(query, "BDPORTA"));
  FSMTPConfig.From_Address = texto(query, "BDEMAILREMETENTE");
  // An empty sender address falls back to the user name.
  if (FSMTPConfig.From_Address.empty()) FSMTPConfig.From_Address = FSMTPConfig.Username;
  FSMTPConfig.AuthType = inteiro(query, "BDAUTHTYPE");
  FSMTPConfig.UseTLS = inteiro(query, "BDUSETLS");
  FSMTPConfig.SSLMethod = inteiro(query, "BDSSLMETHOD");
}

MensagemMontada TEmail_Servidor::montaMensagem() const {
  MensagemEmail m;
  // The sender is Remetente, else the account's address, else the user name.
  m.de.eMail = !Remetente.empty()                  ? Remetente
               : !FSMTPConfig.From_Address.empty() ? FSMTPConfig.From_Address
                                                   : FSMTPConfig.Username;
  m.de.Nome = Remetente_Nome;
  m.destinatarios = Destinatario;
  m.nomeDestinatario = Destinatario_Nome;
  m.cc = FCC;
  m.bcc = FBCC;
  m.assunto = Assunto;
  m.corpo = Corpo;
  m.tipo = Tipo;
  m.prioridade = Prioridade;
  for (const std::string& caminho : Anexo) m.anexos.emplace_back(caminho);
  return jobs::montaMensagem(m);
}

// A session with the account: with a message, connects, logs in and sends
// it; without, stops after the greeting, TLS and the log-in.
std::unique_ptr<CURL, CurlHandleDeleter> TEmail_Servidor::abreSessao(const MensagemMontada* mensagem) const {
  const TSMTPConfig& c = FSMTPConfig;
  if (trim(c.Host).empty()) throw EIdSocketError(11001, "Servidor SMTP não configurado (TSMTP_ZYN ou Host).");
  const AmbienteEmail::Opcoes& o = ambiente_.opcoes();

  std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!handle || !url) throw std::bad_alloc();
  CURL* h = handle.get();

  const bool implicito = c.UseTLS == kUseTLSImplicito;
  // Implicit TLS uses smtps and every other value uses smtp. Port 0 leaves the scheme's default
  // port.
  if (curl_url_set(url.get(), CURLUPART_SCHEME, implicito ? "smtps" : "smtp", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_HOST, std::string(trim(c.Host)).c_str(), 0) != CURLUE_OK ||
      (c.Port != 0 &&
       curl_url_set(url.get(), CURLUPART_PORT, std::to_string(c.Port).c_str(), 0) != CURLUE_OK))
    throw EIdSocketError(11001, "Host not found.");

  // The buffer lives in this frame, which is why it is detached before a connect-only handle is
  // returned.
  char detalhe[CURL_ERROR_SIZE] = {};
  opcao(h, CURLOPT_ERRORBUFFER, detalhe);
  opcao(h, CURLOPT_NOSIGNAL, 1L);
  opcao(h, CURLOPT_CURLU, url.get());
  opcao(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  opcao(h, CURLOPT_PROXY, "");  // never a proxy from the environment
  // libcurl's "try" mode would log in over clear text when the server
  // offers no STARTTLS; a TLS account never does.
  opcao(h, CURLOPT_USE_SSL, static_cast<long>(c.UseTLS == kUseTLSNenhum ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  opcao(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  opcao(h, CURLOPT_SSL_VERIFYPEER, 1L);
  opcao(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.caFile.empty()) opcao(h, CURLOPT_CAINFO, o.caFile.c_str());
  if (!o.systemCaPath.empty()) opcao(h, CURLOPT_CAPATH, o.systemCaPath.c_str());
  opcao(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
  opcao(h, CURLOPT_TIMEOUT_MS, static_cast<long>(o.transferTimeout.count()));

  // No log-in when AuthType is none or there is no user name. Unknown types warn once and then log
  // in with user name and password.
  if (c.AuthType != kAuthTypeNenhum && !c.Username.empty()) {
    if (c.AuthType != kAuthTypeUsuarioSenha) ambiente_.avisaAuthTypeDesconhecido(c.AuthType);
    opcao(h, CURLOPT_USERNAME, c.Username.c_str());
    opcao(h, CURLOPT_PASSWORD, c.Password.c_str());
  }

  std::unique_ptr<curl_slist, CurlSlistDeleter> destinatarios;
  Leitura leitura;
  std::string remetente;
  if (mensagem == nullptr) {
    opcao(h, CURLOPT_CONNECT_ONLY, 1L);
  } else {
    remetente = "<" + mensagem->remetenteEnvelope + ">";
    opcao(h, CURLOPT_MAIL_FROM, remetente.c_str());
    for (const std::string& endereco : mensagem->destinatariosEnvelope) {
      // curl_slist_append returns null on failure and leaves the old list intact. Ownership moves
      // to the returned head only after a successful append.
      curl_slist* proximo = curl_slist_append(destinatarios.get(), ("<" + endereco + ">").c_str());
      if (!proximo) throw std::bad_alloc();
      destinatarios.release();
      destinatarios.reset(proximo);
    }
    opcao(h, CURLOPT_MAIL_RCPT, destinatarios.get());
    leitura.restante = mensagem->bytes;
    opcao(h, CURLOPT_UPLOAD, 1L);
    opcao(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mensagem->bytes.size()));
    opcao(h, CURLOPT_READFUNCTION, leMensagem);
    opcao(h, CURLOPT_READDATA, &leitura);
  }

  const CURLcode code = curl_easy_perform(h);
  // lidaAteOFim counts only when a message was being sent.
  if (code != CURLE_OK) falhaSMTP(code, detalhe, h, mensagem != nullptr && leitura.lidaAteOFim);
  if (mensagem != nullptr) {
    handle.reset();  // QUIT, while what the handle points at still lives
    return handle;
  }
  // The connect-only session lives on: nothing of this frame stays in it.
  opcao(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  opcao(h, CURLOPT_CURLU, static_cast<CURLU*>(nullptr));
  // Clears the password from a handle that outlives this call.
  opcao(h, CURLOPT_PASSWORD, "");
  return handle;
}

bool TEmail_Servidor::Conectar() {
  getSMTPConfig();
  Desconectar();
  // Kept in FidSMTP, where Conectado checks for it and where Enviar without AutoConnect requires
  // it.
  FidSMTP = abreSessao(nullptr);
  return Conectado();
}

void TEmail_Servidor::Desconectar() { FidSMTP.reset(); }

void TEmail_Servidor::gravaDebug(const MensagemMontada& mensagem) const {
  // Replaced whole: written beside the target and renamed over it.
  const fs::path destino = ambiente_.opcoes().arquivoEml;
  const fs::path temporario = destino.string() + ".tmp";
  {
    TFileStreamSemCache arquivo(temporario, fmCreate);
    arquivo.write(mensagem.bytes);
  }
  // rename replaces the target in one step, so a reader never sees a half-written file.
  fs::rename(temporario, destino);
}

bool TEmail_Servidor::Enviar(bool AutoConnect) {
  // With a test database nothing is sent, and false is returned.
  if (ambiente_.baseTeste()) return false;
  const bool debug = fs::exists(ambiente_.opcoes().baseDir / AmbienteEmail::kArquivoDebug);

  if (AutoConnect) {
    getSMTPConfig();
    const MensagemMontada mensagem = montaMensagem();
    Desconectar();
    if (debug) {
      // In debug mode the session still logs into the account, so account errors still appear, but
      // the message goes to the file.
      FidSMTP = abreSessao(nullptr);
      gravaDebug(mensagem);
      Desconectar();
    } else {
      abreSessao(&mensagem);
    }
    return true;
  }

  // Without an open session nothing is sent or written.
  if (!Conectado()) return false;
  const MensagemMontada mensagem = montaMensagem();
  if (debug)
    gravaDebug(mensagem);
  else
    abreSessao(&mensagem);
  return false;
}

}  // namespace zyn::jobs
