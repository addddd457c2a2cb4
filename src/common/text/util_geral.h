#pragma once
// The small general helpers every subsystem shares: membership tests,
// padding and character filters, SQL literals, a quote-aware splitter, date
// parts and the once-a-day and office-hours rules, the zyn.env reader, the
// name-value holders, the certificate record and the message dialogs (file
// lists are in common/files/util_arquivos.h, the installation's files that
// these helpers read beside InstallationPaths in common/config/layout.h,
// GetIP beside HttpClient). Text is UTF-8 and counted in characters (code
// points), never in bytes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/money.h"
#include "common/text/types_unificado.h"

namespace zyn {

// Membership. A literal list of 32-bit unsigned values needs the "u" suffix
// ({1u, 2u}); with plain int literals the call would be ambiguous.
bool fIn(int value, std::span<const int> set);
bool fIn(std::string_view value, std::span<const std::string> set);  // case-sensitive
bool fIn(uint32_t value, std::span<const uint32_t> set);
bool fIn(int value, std::initializer_list<int> set);
bool fIn(std::string_view value, std::initializer_list<std::string_view> set);
bool fIn(uint32_t value, std::initializer_list<uint32_t> set);
bool InIntegerUnificado(int value, std::span<const int> set);
bool InIntegerUnificado(int value, std::initializer_list<int> set);

// Pads to `size` characters; a longer text loses its beginning (left) or its
// end (right).
std::string fPreencheEsquerdaDWZYN(std::string_view text, int size, char32_t fill);
std::string fPreencheDireitaDWZYN(std::string_view text, int size, char32_t fill);

// Drops the punctuation the system's files and keys cannot hold:
//   " # $ % & ' ( ) * , - . / : ; @ \ _ ` | ª ° ´ º
// except the one-character texts listed in `keep`.
std::string fEliminaCaracteresEspeciais(std::string_view text,
                                        std::initializer_list<std::string_view> keep = {});
// Replaces the accented letters of Portuguese (and º ° ª ä ö) by plain ones.
std::string fTiraAcentos(std::string_view text);
std::string fSohNumeros(std::string_view text);
std::string fRetornaSoNumeros(std::string_view text);
std::string fSohLetras(std::string_view text);  // A-Z and a-z only
// Removes the "<send>" and "<abort>" markers of relay messages.
std::string CleanTags(std::string_view text);
// How many characters of the text equal `character`; 0 unless it is exactly
// one character.
int CountChars(std::string_view text, std::string_view character);

// The number in the text with "." or "," as decimal separator and no
// thousands separator; 0 when it is no number.
double fRetornaValor(std::string_view text);
std::string fTrueFalse(bool value);  // "TRUE" or "FALSE"

// Both arguments are evaluated, as with any function call.
template <class A, class B>
std::common_type_t<std::decay_t<A>, std::decay_t<B>> iif(bool condition, A&& whenTrue, B&& whenFalse) {
  if (condition) return std::forward<A>(whenTrue);
  return std::forward<B>(whenFalse);
}

// SQL literals written into command texts.
std::string FBFormataValor(Money amount);                 // "1234.500000"
std::string FBStringQuotedOrNull(std::string_view text);  // 'it''s' or null when blank
std::string FBIntToStrOrNull(int64_t value);              // null for 0

// Splits at `separator` (one character); a field that begins with the first
// character of `enclosing` and has not met `enclosing` again keeps the
// separators it holds. The enclosing characters stay in the fields. An empty
// text gives no field.
std::vector<std::string> fExplode(std::string_view text, std::string_view separator,
                                  std::string_view enclosing);

// Reads a date whose day, month and year stand where the letters d, m and y
// of `format` stand (any case; as many characters as the letter occurs). A
// part that is no integer raises EConvertError; an invalid date gives
// `fallback`, or raises EConvertError when there is none.
LocalDateTime StrToDateFormat(std::string_view text, std::string_view format,
                              std::optional<LocalDateTime> fallback = std::nullopt);
int GetUltimoDiaMes(int month, int year);  // 0 for a month outside 1..12

// Office hours run from 06:00 to 19:59.
bool foraDoExpediente(const Clock& clock);

// The minute from 1 to 59 that spreads the once-a-day work of many
// installations over the hour. The start-up draws it once and keeps it in
// its process state.
template <std::uniform_random_bit_generator Rng>
int drawMinutoSorteio(Rng& rng) {
  return std::uniform_int_distribution<int>(1, 59)(rng);
}
int drawMinutoSorteio();

// Whether the once-a-day work of a client is due now. Mode 0: from an hour
// set by the last digit of the client code (8 + digit on even days, 17 - digit
// on odd days), in the part of each hour from `minutoSorteio` on. Mode 1: when
// the current hour written "hh:00" equals `hora`. Other modes: never.
bool getDeveRodarProcesso1xDia(int modo, int64_t codigoCliente, std::string_view hora, const Clock& clock,
                               int minutoSorteio);

// The folder with a trailing "/"; an empty folder stays empty rather than
// becoming the root.
std::string fDirBarra(std::string_view path);

// The value of a name in zyn.env: lines NAME=VALUE, the name everything
// before the first "=" (compared letter case aside), the value everything
// after it as written. Blank lines and lines that begin with ";" or "[" are
// skipped. The file is Windows-1252 unless it begins with the UTF-8 mark.
// Empty when the file or the name is missing, and when the file cannot be read.
std::string ReadParametroTalvo(const std::filesystem::path& arquivo, std::string_view nome);

// Whether the running program is none of the three release programs of the
// desktop suite ("NIVRA.EXE", "ZORIRIZEVUDEREZAZER.EXE", "VEZUVERIV.EXE", also
// without ".EXE", letter case aside). `programa` is the running program's
// file; the server itself is not among them, so it answers true.
bool IsProjectDebug(const std::filesystem::path& programa);

// The value of a name-value holder: null, or one of the kinds callers store.
using TValorVariant = std::variant<std::monostate, bool, int64_t, double, std::string, LocalDateTime>;

// A name with a value, as option lists carry them.
class TValueVar {
 public:
  TValueVar(std::string name, TValorVariant value) : name_(std::move(name)), value_(std::move(value)) {}
  virtual ~TValueVar() = default;

  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const TValorVariant& getValue() const { return value_; }
  void setValue(TValorVariant value) { value_ = std::move(value); }

 private:
  std::string name_;
  TValorVariant value_;
};

// A name with a text value, as error lists carry them.
class TValueString : public TValueVar {
 public:
  TValueString(std::string name, std::string value) : TValueVar(std::move(name), std::move(value)) {}

  // The value as text: null is empty, numbers and dates in the Brazilian
  // formats ("1,5", "dd/mm/yyyy hh:nn:ss"), booleans "True" or "False".
  std::string getValue() const;
  void setValue(std::string value) { TValueVar::setValue(std::move(value)); }
};

enum class TTipoCertificado : uint8_t { A1, A3 };

// The digital certificate chosen for a company, handed between the
// certificate routines of the government-portal work. The password and the
// PFX are held as given and never written anywhere by this class.
class TObjCertificado {
 public:
  const std::string& Serial() const { return FSerial_; }
  void SetSerial(std::string value) { FSerial_ = std::move(value); }
  // The holder's CNPJ or CPF.
  const std::string& Documento() const { return FDocumento_; }
  void SetDocumento(std::string value) { FDocumento_ = std::move(value); }
  const std::string& SubjectName() const { return FSubjectName_; }
  void SetSubjectName(std::string value) { FSubjectName_ = std::move(value); }
  LocalDateTime DataDeValidade() const { return FDataDeValidade_; }
  void SetDataDeValidade(LocalDateTime value) { FDataDeValidade_ = value; }
  TTipoCertificado TipoCertificado() const { return FTipoCertificado_; }
  void SetTipoCertificado(TTipoCertificado value) { FTipoCertificado_ = value; }
  const std::string& ContainerName() const { return FContainerName_; }
  void SetContainerName(std::string value) { FContainerName_ = std::move(value); }
  const std::string& ProviderName() const { return FProviderName_; }
  void SetProviderName(std::string value) { FProviderName_ = std::move(value); }
  uint32_t ProviderType() const { return FProviderType_; }
  void SetProviderType(uint32_t value) { FProviderType_ = value; }
  const std::string& Senha() const { return FSenha_; }
  void SetSenha(std::string value) { FSenha_ = std::move(value); }
  // The store path of an installed certificate.
  const std::string& StoreName() const { return FStoreName_; }
  void setStoreName(std::string value) { FStoreName_ = std::move(value); }
  // The PFX as Base64; empty for an installed certificate.
  const std::string& PFXBase64() const { return FPFXBase64_; }
  void setPFXBase64(std::string value) { FPFXBase64_ = std::move(value); }
  // The link kind: 0 company, 1 accountant, 2 office.
  int32_t TipoVinculo() const { return FTipoVinculo_; }
  void setTipoVinculo(int32_t value) { FTipoVinculo_ = value; }

 private:
  std::string FSerial_;
  std::string FDocumento_;
  std::string FSubjectName_;
  LocalDateTime FDataDeValidade_ = fromOleDate(0.0);
  TTipoCertificado FTipoCertificado_ = TTipoCertificado::A1;
  std::string FContainerName_;
  std::string FProviderName_;
  uint32_t FProviderType_ = 0;
  std::string FSenha_;
  std::string FStoreName_;
  std::string FPFXBase64_;
  int32_t FTipoVinculo_ = 0;
};

// Message dialogs. The server runs without a desktop, so a dialog becomes one
// log line and answers at once what the dialog's default button would.
enum class TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn : uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};

// The dialogs' answers, numbered as the Windows programs number them.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrClose = 8;
inline constexpr int mrAll = 12;
inline constexpr int mrNoToAll = 13;
inline constexpr int mrYesToAll = 14;

// Where the dialogs of the process go.
struct TDialogosSemTela {
  // Receives one line per dialog; empty: not logged.
  TLogProc log;
  // The title of MsgOK's box and of the custom dialog type.
  std::string tituloAplicacao;
  // Replaces the product-name placeholders ("#SISTEMA#", ...) of a message;
  // empty: the message stands as written.
  std::function<std::string(std::string_view)> substituiNomeSistema;
};

// An information box with an OK button: logs the message and answers mrOk.
int MsgOK(const TDialogosSemTela& dialogos, std::string_view mensagem);

// A dialog with the buttons in the order given, captioned in that order
// (`legendas`; a button without a caption keeps its standard one). Logs the
// title of the type ("Atenção!", "Erro!", "Informação!", "Confirmação!"),
// the message, the captions and the answer. The answer is the result of the
// (last) button whose caption equals `legendas[indicePadrao]`; with no such
// button, of the standard default: OK, else Yes, else Retry, else the first
// button; mrNone without buttons. The help context and the two rows only
// shaped the box on a desktop.
int MessageDlgZYNGlobal(const TDialogosSemTela& dialogos, std::string_view mensagem, TMsgDlgType tipo,
                        std::span<const TMsgDlgBtn> botoes, std::span<const std::string> legendas,
                        int indicePadrao, int helpContext = 0, bool duasLinhas = false);

}  // namespace zyn
