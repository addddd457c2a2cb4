/*
 * Builds incident reports as MIME messages and saves them as files. internalCriaMonitoramento
 * fills the subject and body from the identification, the system description and the clock, then
 * lets an optional complement change the message. The CriaMonitoramento wrappers fix the class tag
 * and the body's tail, and TMonitoramentoZYN supplies its stored identification and skips reports
 * for client code 0. IncidentMessage::mimeLines turns a message into lines without line ends:
 * encoded headers, a quoted-printable Windows-1252 body and Base64 attachments. salvaMonitoramento
 * joins those lines as ANSI text and writes them under a freshly reserved name inside the reports'
 * folder.
 */
#include "common/diagnostics/incident_reports.h"

#include <system_error>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/exclusive_access.h"
#include "common/files/file_stream.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/win1252.h"

namespace fs = std::filesystem;

namespace zyn {

namespace {

// The line end of report bodies; quotedPrintableLines turns each pair into a hard break.
constexpr std::string_view kCrLf = "\r\n";
// "=" never stands unencoded in quoted-printable text and Base64 has it only
// at the end of its text, so a boundary that begins with "=_" can never
// occur inside a part.
constexpr std::string_view kBoundary = "=_ZYN_MONITORAMENTO";
// Shared by the single-part message and by the text part of a multipart one.
constexpr std::string_view kTextHeaders[] = {
    "Content-Type: text/plain; charset=\"windows-1252\"",
    "Content-Transfer-Encoding: quoted-printable",
};

std::string hexByte(unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Writes the upper nibble, then the lower one, as hex digits: 0xE9 gives "=E9" and a CR gives
  // "=0D".
  return {'=', kDigits[c >> 4], kDigits[c & 0x0F]};
}

// Quoted-printable lines (RFC 2045) of the Windows-1252 bytes: CR LF pairs
// are the hard line breaks, lone CR or LF bytes are encoded, and no line
// grows beyond 76 characters.
std::vector<std::string> quotedPrintableLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  auto endLine = [&] {
    // A trailing space or tab at a hard break is encoded, since a line end may lose it in
    // transport: "a " ends as "a=20".
    if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
      const auto last = static_cast<unsigned char>(line.back());
      line.pop_back();
      line += hexByte(last);
    }
    lines.push_back(std::move(line));
    line.clear();
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Only the CR LF pair breaks the line, and ++i skips its LF; "a\rb" stays on one line as
    // "a=0Db".
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      endLine();
      ++i;
      continue;
    }
    // Printable ASCII other than "=", plus the two blanks, stays literal; every other byte, "="
    // included, becomes three characters.
    const bool literal = (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
    // A line holds at most 73 characters: a soft break adds "=" (74), and a trailing blank grown
    // to "=20" at a hard break makes 75, both within 76. Example: 72 characters plus "=E9" would
    // make 75, so the 72 go out with "=" appended and "=E9" starts the next line.
    const std::string token = literal ? std::string(1, static_cast<char>(c)) : hexByte(c);
    // Room is kept for a trailing blank that must be encoded at a hard break.
    if (line.size() + token.size() > 73) {
      lines.push_back(line + "=");
      line.clear();
    }
    line += token;
  }
  // Always emits the last line, so empty input gives one empty line, and a body ending in CR LF
  // ends with an empty line.
  endLine();
  return lines;
}

bool isPlainHeaderText(std::string_view text) {
  // "=?" opens an RFC 2047 encoded word, so a value holding it is encoded rather than sent as it
  // stands.
  if (text.find("=?") != std::string_view::npos) return false;
  // With a signed char, bytes from 128 up are negative and fail the first test too.
  for (const char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

// A header's value: as it stands when plain ASCII, else RFC 2047 encoded
// words of the Windows-1252 bytes, folded onto continuation lines.
std::vector<std::string> headerLines(std::string_view name, std::string_view value) {
  std::string text(value);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';  // a value never starts a header of its own
  if (isPlainHeaderText(text)) return {std::string(name) + ": " + text};
  const std::string bytes = toWin1252(text);
  std::vector<std::string> lines;
  constexpr size_t kChunk = 36;  // 48 Base64 characters: each word stays short
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    // Each word is 67 characters: 17 before the data, 48 Base64 characters and 2 after, within RFC
    // 2047's limit of 75.
    const std::string word =
        "=?windows-1252?B?" + base64Encode(std::string_view(bytes).substr(at, kChunk)) + "?=";
    // The first word follows the header name; each further word goes on a continuation line that
    // starts with a space.
    lines.push_back(lines.empty() ? std::string(name) + ": " + word : " " + word);
  }
  // Reached only when the conversion yields no bytes; the header is then kept with an empty value.
  if (lines.empty()) lines.push_back(std::string(name) + ": ");
  return lines;
}

bool isHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (c <= 32 || c >= 127 || c == ':') return false;
  return true;
}

std::string safeFileName(std::string_view name) {
  std::string safe;
  // A quote or backslash would end or escape the quoted parameter the name goes into, so a"b.txt
  // becomes a_b.txt; each byte outside printable ASCII becomes one "_".
  for (const char c : name) safe += (c < 32 || c > 126 || c == '"' || c == '\\') ? '_' : c;
  return safe;
}

void append(std::vector<std::string>& to, std::vector<std::string> lines) {
  for (auto& line : lines) to.push_back(std::move(line));
}

std::string tagOf(TClasseMonitoramento classe) {
  switch (classe) {
    case TClasseMonitoramento::cmMonitoramentoCallStack: return "AV";
    case TClasseMonitoramento::cmMonitoramentoErroBackup: return "[ERROBACKUP]";
    case TClasseMonitoramento::cmMonitoramentoSucessoBackup: return "[SUCESSOBACKUP]";
    case TClasseMonitoramento::cmServidorAplicacaoBancoMaquinasDiferentes: return "[SRVBANCODIF]";
  }
  // Reached only for a value outside the four cases, so the report throws before anything is
  // built.
  throw Exception("Esteriótipo de classe de monitoramento não implementada!");
}

}  // namespace

std::vector<std::string> IncidentMessage::mimeLines() const {
  // The subject comes first, then MIME-Version, then the extra headers; a header whose name fails
  // isHeaderName is dropped without notice.
  std::vector<std::string> lines = headerLines("Subject", subject);
  lines.emplace_back("MIME-Version: 1.0");
  for (const auto& [name, value] : headers)
    if (isHeaderName(name)) append(lines, headerLines(name, value));
  // The body is converted to Windows-1252 before encoding, to match the charset in kTextHeaders.
  const std::vector<std::string> text = quotedPrintableLines(toWin1252(body));
  if (attachments.empty()) {
    lines.insert(lines.end(), std::begin(kTextHeaders), std::end(kTextHeaders));
    lines.emplace_back();
    append(lines, text);
    return lines;
  }
  const std::string boundary(kBoundary);
  lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
  lines.emplace_back();
  lines.push_back("--" + boundary);
  lines.insert(lines.end(), std::begin(kTextHeaders), std::end(kTextHeaders));
  lines.emplace_back();
  append(lines, text);
  for (const Attachment& part : attachments) {
    const std::string name = safeFileName(part.fileName);
    lines.push_back("--" + boundary);
    // A content type holding a space, a colon or a non-ASCII byte (so any with parameters such as
    // "; charset") falls back to application/octet-stream.
    lines.push_back(
        "Content-Type: " +
        (isHeaderName(part.contentType) ? part.contentType : std::string("application/octet-stream")) +
        "; name=\"" + name + "\"");
    lines.emplace_back("Content-Transfer-Encoding: base64");
    lines.push_back("Content-Disposition: attachment; filename=\"" + name + "\"");
    lines.emplace_back();
    const std::string encoded = base64Encode(part.bytes);
    // Base64 of the attachment, cut into lines of 76 characters; the last line may be shorter.
    for (size_t at = 0; at < encoded.size(); at += 76) lines.push_back(encoded.substr(at, 76));
  }
  // The closing delimiter adds "--" after the boundary.
  lines.push_back("--" + boundary + "--");
  return lines;
}

fs::path pastaMonitoramentos(const InstallationLayout& layout) { return layout.modulesDir() / "mon"; }

IncidentMessage internalCriaMonitoramento(const IncidentEnvironment& ambiente, std::string_view prSistema,
                                          int32_t prCodCliente, std::string_view prNomeCliente,
                                          std::string_view prVersaoSistema, std::string_view prErro,
                                          std::string_view prCorpoEmailMonitoramento,
                                          std::string_view prUsuSistema,
                                          const TComplementaMonitoramentoProc& prComplemento,
                                          TClasseMonitoramento prClasseMonitoramento) {
  const std::string tag = tagOf(prClasseMonitoramento);
  const std::string codigo = std::to_string(prCodCliente);
  const SystemDescription sistema = ambiente.facts.describe();

  IncidentMessage mensagem;
  // Example: client 123 with a call-stack report gives "123 AV", then the system, the date and
  // time, and the client name, separated by spaces.
  mensagem.subject = codigo + " " + tag + " " + std::string(prSistema) + " " +
                     br::formatDateTime(ambiente.clock.now(), "dd/mm/yyyy hh:nn:ss") + " " +
                     std::string(prNomeCliente);

  std::string body;
  body.append(kCrLf).append(" (REV A) ");
  body.append("Personalizacao: ").append(codigo).append(" - ").append(prNomeCliente);
  body.append(kCrLf).append("Versao: ").append(prVersaoSistema);
  body.append(kCrLf).append("Erro: ").append(prErro).append(kCrLf);
  body.append(kCrLf).append("Sistema operacional: ").append(sistema.sistemaOperacional);
  body.append(kCrLf).append("Processador: ").append(sistema.processador);
  body.append(kCrLf).append("Nome do micro: ").append(sistema.nomeMicro);
  body.append(kCrLf).append("Nome do usuario do Windows: ").append(sistema.usuarioWindows);
  body.append(kCrLf).append("Nome do usuario no sistema: ").append(prUsuSistema);
  // The default-printer line is fixed text.
  body.append(kCrLf).append("Impressora padrão: Nenhuma impressora padrão selecionada.");
  body.append(kCrLf).append("Memória utilizada (bytes): ").append(std::to_string(sistema.memoriaUtilizada));
  body.append(kCrLf).append(prCorpoEmailMonitoramento);
  mensagem.body = std::move(body);

  // Runs last, so it can change any part of the message, attachments included.
  if (prComplemento) prComplemento(mensagem);
  return mensagem;
}

IncidentMessage CriaMonitoramentoID(const IncidentEnvironment& ambiente, std::string_view prSistema,
                                    int32_t prCodCliente, std::string_view prNomeCliente,
                                    std::string_view prVersaoSistema, std::string_view prErro,
                                    std::string_view prCab, std::string_view prUsuSistema,
                                    const TComplementaMonitoramentoProc& prComplemento) {
  // prCab follows "Call stack:" directly, so a stack text that starts with CR LF begins on its own
  // line.
  const std::string corpo = std::string(kCrLf) + "Call stack:" + std::string(prCab);
  return internalCriaMonitoramento(ambiente, prSistema, prCodCliente, prNomeCliente, prVersaoSistema, prErro,
                                   corpo, prUsuSistema, prComplemento,
                                   TClasseMonitoramento::cmMonitoramentoCallStack);
}

IncidentMessage CriaMonitoramentoErroBackupNivra(const IncidentEnvironment& ambiente,
                                                 std::string_view prSistema, int32_t prCodCliente,
                                                 std::string_view prNomeCliente,
                                                 std::string_view prVersaoSistema, std::string_view prErro,
                                                 std::string_view prCorpoMensagem,
                                                 std::string_view prUsuSistema,
                                                 const TComplementaMonitoramentoProc& prComplemento) {
  const std::string corpo = std::string(kCrLf) + std::string(prCorpoMensagem);
  return internalCriaMonitoramento(ambiente, prSistema, prCodCliente, prNomeCliente, prVersaoSistema, prErro,
                                   corpo, prUsuSistema, prComplemento,
                                   TClasseMonitoramento::cmMonitoramentoErroBackup);
}

bool salvaMonitoramento(const IncidentMessage& mensagem, const fs::path& pasta,
                        const acesso_exclusivo::AcessoExclusivoProcesso& processo, int tentativas) {
  using acesso_exclusivo::TAcessoExclusivo;
  std::vector<std::string> lines;
  try {
    lines = mensagem.mimeLines();
  } catch (...) {
    return false;
  }
  // The reports' folder is in the modules share: a link put in its place
  // would take the reports elsewhere, so it is reached without following
  // one and every name is made and replaced within it.
  std::optional<PastaSemLinks> mon;
  try {
    // Opens the parent folder, then the last component as a subfolder; failing to open either
    // means no report.
    mon.emplace(PastaSemLinks::abre(pasta.parent_path()).subpasta(pasta.filename()));
  } catch (...) {
    return false;
  }
  // Encoded once, outside the loop, so every attempt writes the same bytes.
  const std::string bytes = TStringListHelper::encodedText(lines, TextEncoding::kAnsi);
  // A `tentativas` of 0 or less makes no attempt and returns false.
  for (int tentativa = 0; tentativa < tentativas; ++tentativa) {
    std::string nome;
    try {
      // Each attempt reserves a new name, so a failed attempt does not block the next one.
      nome = TAcessoExclusivo::fNomeArqTemp_Exclusivo(processo, *mon, ".tmp");
      // Written beside and renamed over the reserved name, so the uploader
      // never takes half a report.
      mon->grava(nome, bytes);
      return true;
    } catch (...) {
      // The reserved name must not travel as an empty report.
      if (!nome.empty()) mon->removeEntrada(nome);
    }
  }
  return false;
}

void TMonitoramentoZYN::salva(const IncidentMessage& mensagem) const {
  // The result is not looked at; a report that cannot be saved is lost.
  salvaMonitoramento(mensagem, id_.WP_PASTA_MONITORAMENTOS, ambiente_.processo, kTentativasSalvar);
}

void TMonitoramentoZYN::CriaMonitoramentoESalva(std::string_view prErro, std::string_view prCab,
                                                const TComplementaMonitoramentoProc& prComplemento) const {
  // Client code 0 skips the report unless the error text holds the name on this line; the creators
  // below skip every report for code 0.
  if (id_.WP_COD_CLIENTE == 0 && prErro.find("PK_VKRD_EMPRESAS_TLAN") == std::string_view::npos) return;
  salva(CriaMonitoramentoID(ambiente_, id_.WP_SISTEMA, id_.WP_COD_CLIENTE, id_.WP_NOME_CLIENTE,
                            id_.WP_VERSAO_SISTEMA, prErro, prCab, id_.WP_USU_SISTEMA, prComplemento));
}

void TMonitoramentoZYN::CriaMonitoramentoErroBackupNivraESalva(
    std::string_view prErro, std::string_view prCorpoMensagem,
    const TComplementaMonitoramentoProc& prComplemento) const {
  if (id_.WP_COD_CLIENTE == 0) return;
  salva(CriaMonitoramentoErroBackupNivra(ambiente_, id_.WP_SISTEMA, id_.WP_COD_CLIENTE, id_.WP_NOME_CLIENTE,
                                         id_.WP_VERSAO_SISTEMA, prErro, prCorpoMensagem, id_.WP_USU_SISTEMA,
                                         prComplemento));
}

void TMonitoramentoZYN::CriaMonitoramentoServidorBancoDiferentesESalva() const {
  if (id_.WP_COD_CLIENTE == 0) return;
  // Fixed error text with an empty body tail and no complement.
  salva(internalCriaMonitoramento(
      ambiente_, id_.WP_SISTEMA, id_.WP_COD_CLIENTE, id_.WP_NOME_CLIENTE, id_.WP_VERSAO_SISTEMA,
      "Servidor de aplicação e banco de dados em máquinas diferentes", "", id_.WP_USU_SISTEMA, {},
      TClasseMonitoramento::cmServidorAplicacaoBancoMaquinasDiferentes));
}

void TMonitoramentoZYN::CriaMonitoramentoSucessoManutencaoBaseNivraESalva() const {
  if (id_.WP_COD_CLIENTE == 0) return;
  // Fixed success text with an empty body tail and no complement.
  salva(internalCriaMonitoramento(ambiente_, id_.WP_SISTEMA, id_.WP_COD_CLIENTE, id_.WP_NOME_CLIENTE,
                                  id_.WP_VERSAO_SISTEMA, "Backup de manutenção concluído com sucesso", "",
                                  id_.WP_USU_SISTEMA, {},
                                  TClasseMonitoramento::cmMonitoramentoSucessoBackup));
}

}  // namespace zyn
