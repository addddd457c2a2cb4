#pragma once
// The server's e-mail sender: one component holds one message and sends it
// through the SMTP account given on the component or, when none is given,
// the row of TSMTP_ZYN of its system (row 1 being the general account).
//
// The transport is libcurl's SMTP. The account's credentials go only into
// libcurl's user and password options: never into the address, a log, an
// exception or an incident, and no protocol trace is ever switched on. A TLS
// account never logs in without TLS: STARTTLS is required, not tried, and
// the server's certificate and name are verified against the system store
// plus [SERVER] CA_FILE, TLS 1.2 or later.
//
// The message is built once, after the account is read and before any
// connection, so a bad address or a missing attachment fails without
// touching the network; the same bytes are sent or written to the debug file.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "jobs/email/mensagem_email.h"

typedef void CURL;

namespace zyn {
class ServerConfig;
class TSQLConnectionZYN;
class TUtilitarioServidorZYN_ServidorInterface_Update;
}  // namespace zyn

namespace zyn::jobs {

// The SMTP server refused a command (a log-in, a sender, a recipient or the
// message taken to its end); the text names the reply's code.
// `recusaMensagem` tells a refusal of this message (its sender, a recipient,
// its content) from a refusal of the session (the greeting, the log-in, a
// service closing with 421).
class EIdSMTPReplyError : public Exception {
 public:
  explicit EIdSMTPReplyError(const std::string& message, bool recusaMensagem = false)
      : Exception(message), recusaMensagem_(recusaMensagem) {}
  std::string_view className() const override { return "EIdSMTPReplyError"; }
  bool recusaMensagem() const { return recusaMensagem_; }

 private:
  bool recusaMensagem_;
};

// Whether a failure of Enviar concerns that message alone (the message is
// invalid, or the server refused its sender, a recipient or its content), so
// that a batch of messages may go on with the next one; a connection, TLS or
// log-in failure would fail every message the same way.
bool falhaSoDaMensagem(const std::exception& e);

// The effective account of a send.
struct TSMTPConfig {
  std::string Host;
  std::string Username;
  std::string Password;
  uint16_t Port = 0;  // 0: the protocol's own (25, or 465 for implicit TLS)
  std::string From_Address;
  // 0 none, 1 implicit TLS, 2 STARTTLS required, 3 explicit (STARTTLS, also
  // required here).
  int32_t UseTLS = 0;
  // 0 no log-in; 1 user name and password (libcurl picks a mechanism the
  // server offers); other values count as 1.
  int32_t AuthType = 0;
  // The TLS version choice of the desktop programs' TLS library: kept, not
  // used; the floor is always TLS 1.2.
  int32_t SSLMethod = 0;
};

// What every sender of the process shares; the start-up makes one.
class AmbienteEmail {
 public:
  static constexpr std::string_view kArquivoDebug = "debugEnvioEmail.zyn";

  struct Opcoes {
    // The folder of "debugEnvioEmail.zyn".
    std::filesystem::path baseDir;
    // Where the debug path writes the message: [PATHS] EMAIL_DEBUG, default
    // "email.eml" in the base folder; a relative value is taken from there.
    std::filesystem::path arquivoEml;
    // [SERVER] CA_FILE: authorities trusted beside the system's store.
    std::filesystem::path caFile;
    std::filesystem::path systemCaPath = "/etc/ssl/certs";
    // [SMTP] CONNECT_TIMEOUT and TRANSFER_TIMEOUT, in seconds: the bound of
    // reaching the server, and of a whole session (log-in and message).
    std::chrono::milliseconds connectTimeout{30'000};
    std::chrono::milliseconds transferTimeout{300'000};

    static Opcoes ler(ServerConfig& config, const std::filesystem::path& baseDir,
                      std::filesystem::path caFile);
  };

  struct Dependencies {
    Opcoes opcoes;
    // Opens the component's own connection when it reads the account
    // without one given; may be null where every component has one.
    TUtilitarioServidorZYN_ServidorInterface_Update* fabrica = nullptr;
    // True while the server runs on a test database: nothing is sent.
    std::function<bool()> baseTeste;
    // The server's message log; may be empty.
    std::function<void(std::string_view)> log;
  };

  explicit AmbienteEmail(Dependencies dependencies);

  const Opcoes& opcoes() const { return deps_.opcoes; }
  TUtilitarioServidorZYN_ServidorInterface_Update* fabrica() const { return deps_.fabrica; }
  bool baseTeste() const { return deps_.baseTeste && deps_.baseTeste(); }
  // Once per process: an AuthType this sender does not know is taken as 1.
  void avisaAuthTypeDesconhecido(int32_t authType);

 private:
  Dependencies deps_;
  std::atomic<bool> authTypeAvisado_{false};
};

struct CurlHandleDeleter {
  void operator()(CURL* handle) const;
};

// One message and its account. Not shared between threads: each caller
// creates its own.
class TEmail_Servidor {
 public:
  explicit TEmail_Servidor(AmbienteEmail& ambiente);
  ~TEmail_Servidor();
  TEmail_Servidor(const TEmail_Servidor&) = delete;
  TEmail_Servidor& operator=(const TEmail_Servidor&) = delete;

  // Appends a copy (blind copy) recipient unless one with the same address,
  // compared without regard to letter case, is there already.
  void addCC(std::string_view Address, std::string_view Name);
  void addBCC(std::string_view Address, std::string_view Name);
  const TCCList& CC() const { return FCC; }
  const TCCList& BCC() const { return FBCC; }

  // Reads the account, connects, completes TLS and logs in, then keeps the
  // session open without sending. Connection and log-in errors raise.
  bool Conectar();
  void Desconectar();
  bool Conectado() const { return FidSMTP != nullptr; }

  // On a test database answers false at once. With AutoConnect: reads the
  // account, builds the message, connects and sends it in one session and
  // answers true. Without: answers false; after a successful Conectar the
  // message goes out through a fresh session (the connect-only session
  // cannot carry it), otherwise nothing is sent. With "debugEnvioEmail.zyn"
  // in the base folder the message is written to the debug file after the
  // connection, in place of sending it. Failures raise.
  bool Enviar(bool AutoConnect);

  // The effective account of the last Conectar or Enviar.
  const TSMTPConfig& SMTPConfig() const { return FSMTPConfig; }

  // The message.
  std::string Remetente;
  std::string Remetente_Nome;
  std::string Destinatario;       // addresses separated by commas
  std::string Destinatario_Nome;  // the name of the last of them
  std::string Assunto;
  std::vector<std::string> Corpo;
  std::vector<std::string> Anexo;  // paths of the files attached
  TIdMessagePriority Prioridade = TIdMessagePriority::mpNormal;
  TContentType Tipo = TContentType::ct_PlainText;
  // The row of TSMTP_ZYN read when Host is empty (row 1 when it is missing).
  int32_t Sistema = 1;
  // The connection the account is read through; none: one of its own.
  TSQLConnectionZYN* Connection = nullptr;

  // The account, when the caller gives it.
  std::string Host;
  std::string Username;
  std::string Password;
  uint16_t Port = 0;
  int32_t AUTHTYPE = 0;
  int32_t USETLS = 0;
  int32_t SSLMETHOD = 0;

 private:
  void getSMTPConfig();
  MensagemMontada montaMensagem() const;
  void gravaDebug(const MensagemMontada& mensagem) const;
  std::unique_ptr<CURL, CurlHandleDeleter> abreSessao(const MensagemMontada* mensagem) const;

  AmbienteEmail& ambiente_;
  TCCList FCC;
  TCCList FBCC;
  TSMTPConfig FSMTPConfig;
  // The connect-only session of Conectar.
  std::unique_ptr<CURL, CurlHandleDeleter> FidSMTP;
};

}  // namespace zyn::jobs
