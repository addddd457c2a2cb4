#pragma once
// The bytes of an e-mail message (RFC 5322 and MIME) and its envelope.
//
// Every part is 7-bit safe, since the sender declares no 8BITMIME and SMTP
// lines stop at 1000 octets: a text goes 7bit when it is ASCII with lines of
// at most 998 octets, else quoted-printable; attachments go base64. Line
// breaks in names and the subject become blanks, and those that are not
// plain ASCII become RFC 2047 encoded words, so no header value carries a
// line break of its own; an address holding CR, LF or NUL is refused. Lines
// end in CR LF.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn::jobs {

enum class TContentType { ct_PlainText, ct_HTML };
// The message priorities of the desktop programs' mail library, highest
// first; written as X-Priority 1 to 5.
enum class TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

struct TCC_Item {
  std::string eMail;
  std::string Nome;
};
using TCCList = std::vector<TCC_Item>;

// An address or a message that cannot be sent as given.
ZYN_DECLARE_EXCEPTION(EMensagemEmailInvalida, Exception);

struct MensagemEmail {
  TCC_Item de;
  std::string destinatarios;     // separated by commas
  std::string nomeDestinatario;  // given to the last of them
  TCCList cc;
  TCCList bcc;
  std::string assunto;
  std::vector<std::string> corpo;  // lines
  TContentType tipo = TContentType::ct_PlainText;
  std::vector<std::filesystem::path> anexos;
  TIdMessagePriority prioridade = TIdMessagePriority::mpNormal;
};

struct MensagemMontada {
  std::string bytes;
  std::string remetenteEnvelope;
  std::vector<std::string> destinatariosEnvelope;  // To, Cc, Bcc in order
};

// Raises EMensagemEmailInvalida for an address holding CR, LF or NUL and for
// a message without recipients, EFOpenError for an attachment that cannot be
// read.
MensagemMontada montaMensagem(const MensagemEmail& mensagem);

// The items of a comma-separated address list, each trimmed, empty ones left out.
std::vector<std::string> separaEnderecos(std::string_view lista);

// Pieces of the message, for their tests.
std::string palavrasCodificadas(std::string_view texto);
std::string quotedPrintable(std::string_view texto);
bool cabeTalComo7bit(std::string_view texto);

}  // namespace zyn::jobs
