/*
 * Builds the bytes of an e-mail message and its SMTP envelope from a MensagemEmail. montaMensagem
 * checks the addresses, splits and gathers the recipients, and reads and encodes every attachment
 * before it writes any header. It then emits either one text part or a multipart/mixed body. The
 * helpers in the unnamed namespace keep header values on one line as atoms, quoted strings or RFC
 * 2047 words, end every body line in CR LF, and apply quoted-printable or base64. OpenSSL random
 * bytes feed the Message-ID and the boundary, and a failure there raises.
 */
#include "jobs/email/mensagem_email.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/files/file_stream.h"
#include "common/text/hashes.h"
#include "common/text/percent_encoding.h"
#include "common/text/text.h"

namespace zyn::jobs {

namespace {

constexpr std::string_view kCrlf = "\r\n";
// RFC 5322 allows 998 octets a line; header text longer than this goes as
// encoded words, which fold.
constexpr size_t kMaxCabecalhoCru = 900;
// The 998 octets exclude the line's CR LF, which brings SMTP's limit to 1000.
constexpr size_t kMaxLinha7bit = 998;
// Raw bytes per encoded word: base64 of 45 bytes is 60 characters, and with
// "=?UTF-8?B?" and "?=" the word stays within the 75 of RFC 2047.
constexpr size_t kBytesPorPalavra = 45;
// This count includes the soft break's "=", so emite in quotedPrintable keeps text within 75
// columns.
constexpr size_t kLinhaQuotedPrintable = 76;
constexpr size_t kLinhaBase64 = 76;

// Only 0x20 to 0x7E pass, so a tab sends a name to encoded words; empty text passes.
bool imprimivelAscii(std::string_view texto) {
  for (unsigned char c : texto)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Each byte gives two lowercase hex digits, so 16 bytes give 32 characters.
std::string hexAleatorio(size_t bytes) {
  std::vector<unsigned char> dados(bytes);
  if (RAND_bytes(dados.data(), static_cast<int>(dados.size())) != 1)
    throw Exception("Não foi possível obter números aleatórios para a mensagem");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string texto;
  for (unsigned char c : dados) {
    texto += kHex[c >> 4];
    texto += kHex[c & 0x0F];
  }
  return texto;
}

void validaEndereco(std::string_view endereco) {
  // The length 3 keeps the NUL in the set. Only CR, LF and NUL are refused; nothing else about the
  // address is checked.
  if (endereco.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw EMensagemEmailInvalida("Endereço de e-mail inválido: contém quebra de linha ou caractere nulo");
}

// The length of the longest prefix of at most `limite` bytes that does not
// cut a UTF-8 sequence (malformed bytes count as whole characters).
size_t prefixoUtf8(std::string_view texto, size_t limite) {
  if (texto.size() <= limite) return texto.size();
  size_t fim = limite;
  while (fim > 0 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
  // A run made only of continuation bytes is cut at the limit anyway, so the caller always
  // advances.
  return fim == 0 ? limite : fim;
}

// A header text is one line: a line break the caller's text holds becomes
// a blank (readers refuse decoded names that hold one).
std::string umaLinha(std::string_view texto) {
  std::string linha;
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\r' || texto[i] == '\n') {
      // A CR LF pair yields one blank; a lone CR or LF yields one blank each.
      if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
      linha += ' ';
    } else {
      linha += texto[i];
    }
  }
  return linha;
}

std::string textoCabecalho(std::string_view bruto) {
  const std::string texto = umaLinha(bruto);
  if (imprimivelAscii(texto) && texto.size() <= kMaxCabecalhoCru) return std::string(texto);
  return palavrasCodificadas(texto);
}

// A display name as a phrase: plain atoms as they are, other ASCII as a
// quoted string, anything else as encoded words.
std::string frase(std::string_view bruto) {
  const std::string nome = umaLinha(bruto);
  if (!imprimivelAscii(nome) || nome.size() > kMaxCabecalhoCru) return palavrasCodificadas(nome);
  // Specials and "=?" go quoted, since unquoted they would break the phrase or read as an encoded
  // word.
  if (nome.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos &&
      nome.find("=?") == std::string_view::npos)
    return std::string(nome);
  std::string citado = "\"";
  for (char c : nome) {
    if (c == '"' || c == '\\') citado += '\\';
    citado += c;
  }
  return citado + "\"";
}

std::string caixa(const TCC_Item& item) {
  // Only the name is encoded or quoted; the address goes as it is, once CR, LF and NUL are ruled
  // out.
  validaEndereco(item.eMail);
  if (item.Nome.empty()) return item.eMail;
  return frase(item.Nome) + " <" + item.eMail + ">";
}

std::string listaCabecalho(std::string_view nome, const std::vector<std::string>& caixas) {
  std::string linha = std::string(nome) + ": ";
  for (size_t i = 0; i < caixas.size(); ++i) {
    // Each mailbox after the first starts a folded line. Example: "To: a@x,\r\n b@y\r\n".
    if (i > 0) linha += ",\r\n ";
    linha += caixas[i];
  }
  return linha + std::string(kCrlf);
}

std::string dataRfc5322(std::time_t agora) {
  static constexpr std::array<const char*, 7> kDias{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMeses{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&agora, &local);
  // tm_gmtoff counts seconds east of UTC. Example: -10800 gives -180 minutes, written "-0300".
  const long deslocamento = local.tm_gmtoff / 60;
  const long absoluto = deslocamento < 0 ? -deslocamento : deslocamento;
  char texto[64];
  std::snprintf(texto, sizeof texto, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDias[local.tm_wday],
                local.tm_mday, kMeses[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, deslocamento < 0 ? '-' : '+', absoluto / 60, absoluto % 60);
  return texto;
}

std::string dominioDe(std::string_view endereco) {
  const size_t arroba = endereco.rfind('@');
  const std::string_view dominio = arroba == std::string_view::npos ? "" : endereco.substr(arroba + 1);
  if (dominio.empty()) return "localhost";
  // A domain with other characters, or no domain at all, becomes "localhost", so the Message-ID
  // stays well formed.
  for (char c : dominio)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return "localhost";
  return std::string(dominio);
}

// The body lines as one text, every line (also one a caller's line holds)
// ended by CR LF.
std::string textoCorpo(const std::vector<std::string>& linhas) {
  std::string texto;
  for (const std::string& linha : linhas) {
    size_t inicio = 0;
    while (true) {
      // CR, LF and CR LF all split a line. Example: "a\r\nb" gives "a\r\nb\r\n", and "" gives
      // "\r\n".
      const size_t fim = linha.find_first_of("\r\n", inicio);
      texto.append(linha, inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
      texto += kCrlf;
      if (fim == std::string::npos) break;
      inicio = fim + 1;
      if (linha[fim] == '\r' && inicio < linha.size() && linha[inicio] == '\n') ++inicio;
      // A break that ends the caller's line adds no empty line: "a\n" gives only "a\r\n".
      if (inicio == linha.size()) break;
    }
  }
  return texto;
}

std::string parteTexto(std::string_view tipo, const std::string& texto) {
  // One test picks the encoding for the whole text: a single long or non-ASCII line makes the
  // whole part quoted-printable.
  const bool seteBits = cabeTalComo7bit(texto);
  std::string parte = "Content-Type: " + std::string(tipo) + "; charset=UTF-8\r\n";
  parte +=
      seteBits ? "Content-Transfer-Encoding: 7bit\r\n" : "Content-Transfer-Encoding: quoted-printable\r\n";
  parte += kCrlf;
  parte += seteBits ? texto : quotedPrintable(texto);
  return parte;
}

// A file name parameter: quoted when plain ASCII, else RFC 2231.
std::string parametroNome(std::string_view parametro, std::string_view nome) {
  // The quoted form takes only printable ASCII without a quote or backslash; any other name goes
  // in the RFC 2231 extended form.
  if (imprimivelAscii(nome) && nome.find_first_of("\"\\") == std::string_view::npos)
    return std::string(parametro) + "=\"" + std::string(nome) + "\"";
  // RFC 2231's attribute characters stay as they are.
  return std::string(parametro) + "*=UTF-8''" + percentEncode(nome, "!#$&+^`|");
}

std::string lerArquivo(const std::filesystem::path& caminho) {
  TFileStreamSemCache arquivo(caminho, fmOpenRead | fmShareDenyNone);
  std::string dados;
  char bloco[65536];
  while (const size_t lidos = arquivo.read(bloco, sizeof bloco)) dados.append(bloco, lidos);
  return dados;
}

std::string parteAnexo(const std::filesystem::path& caminho) {
  const std::string dados = lerArquivo(caminho);
  const std::string nome = caminho.filename().string();
  std::string parte = "Content-Type: application/octet-stream;\r\n " + parametroNome("name", nome) + "\r\n";
  parte += "Content-Transfer-Encoding: base64\r\n";
  parte += "Content-Disposition: attachment;\r\n " + parametroNome("filename", nome) + "\r\n\r\n";
  const std::string base64 = base64Encode(dados);
  // Lines of 76 characters; append copies only what remains, so 100 characters give lines of 76
  // and 24. An empty file gives no body lines.
  for (size_t i = 0; i < base64.size(); i += kLinhaBase64) {
    parte.append(base64, i, kLinhaBase64);
    parte += kCrlf;
  }
  return parte;
}

}  // namespace

std::vector<std::string> separaEnderecos(std::string_view lista) {
  std::vector<std::string> enderecos;
  size_t inicio = 0;
  // The loop runs while inicio <= size, so the item after the last comma is read too. Example:
  // "a@x, ,b@y," gives a@x and b@y; empty input gives nothing.
  while (inicio <= lista.size()) {
    // npos is clamped to the size, so the last item runs to the end.
    const size_t virgula = std::min(lista.find(',', inicio), lista.size());
    const std::string_view item = trim(lista.substr(inicio, virgula - inicio));
    if (!item.empty()) enderecos.emplace_back(item);
    inicio = virgula + 1;
  }
  return enderecos;
}

// Example: 100 ASCII bytes give words of 45, 45 and 10 bytes, joined by folding CR LF blanks.
// Empty text gives an empty string.
std::string palavrasCodificadas(std::string_view texto) {
  std::string resultado;
  while (!texto.empty()) {
    const size_t tamanho = prefixoUtf8(texto, kBytesPorPalavra);
    if (!resultado.empty()) resultado += "\r\n ";
    resultado += "=?UTF-8?B?" + base64Encode(texto.substr(0, tamanho)) + "?=";
    texto.remove_prefix(tamanho);
  }
  return resultado;
}

bool cabeTalComo7bit(std::string_view texto) {
  size_t linha = 0;
  for (size_t i = 0; i < texto.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    // Only a CR LF pair resets the line count; a bare CR or LF fails below.
    if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') {
      linha = 0;
      ++i;
      continue;
    }
    // The count rises only for a byte the earlier tests let through, so the 999th byte of a line
    // fails.
    if (c == 0 || c >= 0x80 || c == '\r' || c == '\n' || ++linha > kMaxLinha7bit) return false;
  }
  return true;
}

std::string quotedPrintable(std::string_view texto) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string saida;
  size_t coluna = 0;
  auto emite = [&](std::string_view pedaco) {
    // Room for the soft break's "=" on every line.
    if (coluna + pedaco.size() > kLinhaQuotedPrintable - 1) {
      saida += "=\r\n";
      coluna = 0;
    }
    saida += pedaco;
    coluna += pedaco.size();
  };
  for (size_t i = 0; i < texto.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    // CR LF pairs pass through as hard breaks and reset the column.
    if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') {
      saida += kCrlf;
      coluna = 0;
      ++i;
      continue;
    }
    // A blank or tab just before a CR or at the end of the text is encoded, since trailing
    // whitespace may be stripped in transit.
    const bool fimDeLinha = i + 1 == texto.size() || texto[i + 1] == '\r';
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !fimDeLinha);
    if (literal) {
      // emite only breaks between whole tokens, so an "=XX" is never split.
      emite(std::string_view(reinterpret_cast<const char*>(&texto[i]), 1));
    } else {
      const char codigo[3] = {'=', kHex[c >> 4], kHex[c & 0x0F]};
      emite(std::string_view(codigo, 3));
    }
  }
  return saida;
}

MensagemMontada montaMensagem(const MensagemEmail& mensagem) {
  MensagemMontada montada;
  validaEndereco(mensagem.de.eMail);
  montada.remetenteEnvelope = mensagem.de.eMail;

  std::vector<std::string> para;
  const std::vector<std::string> enderecos = separaEnderecos(mensagem.destinatarios);
  for (size_t i = 0; i < enderecos.size(); ++i) {
    const bool ultimo = i + 1 == enderecos.size();
    // Only the last To address gets the name, as MensagemEmail documents.
    para.push_back(caixa({enderecos[i], ultimo ? mensagem.nomeDestinatario : std::string()}));
    montada.destinatariosEnvelope.push_back(enderecos[i]);
  }
  std::vector<std::string> copias;
  for (const TCC_Item& item : mensagem.cc) {
    copias.push_back(caixa(item));
    montada.destinatariosEnvelope.push_back(item.eMail);
  }
  // Blind copies enter the envelope only, never a header.
  for (const TCC_Item& item : mensagem.bcc) {
    validaEndereco(item.eMail);
    montada.destinatariosEnvelope.push_back(item.eMail);
  }
  // The check runs after all three lists, so a message with only Bcc recipients is accepted.
  if (montada.destinatariosEnvelope.empty()) throw EMensagemEmailInvalida("A mensagem não tem destinatários");

  // The attachments first: a file that cannot be read fails the send here.
  std::vector<std::string> anexos;
  for (const auto& caminho : mensagem.anexos) anexos.push_back(parteAnexo(caminho));

  std::string& m = montada.bytes;
  m += "From: " + caixa(mensagem.de) + "\r\n";
  if (!para.empty()) m += listaCabecalho("To", para);
  if (!copias.empty()) m += listaCabecalho("Cc", copias);
  m += "Subject: " + textoCabecalho(mensagem.assunto) + "\r\n";
  m += "Date: " + dataRfc5322(std::time(nullptr)) + "\r\n";
  m += "Message-ID: <" + hexAleatorio(16) + "@" + dominioDe(mensagem.de.eMail) + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  // The enum's position plus one: mpHighest gives 1 and mpNormal gives 3.
  m += "X-Priority: " + std::to_string(static_cast<int>(mensagem.prioridade) + 1) + "\r\n";

  const std::string texto = textoCorpo(mensagem.corpo);
  const std::string_view tipoTexto = mensagem.tipo == TContentType::ct_HTML ? "text/html" : "text/plain";
  // HTML always goes multipart, even without attachments; only plain text without attachments is a
  // single part.
  if (mensagem.tipo == TContentType::ct_PlainText && anexos.empty()) {
    m += parteTexto(tipoTexto, texto);
    return montada;
  }
  // Quoted-printable and base64 output never contain "=_", and the 32 random hex digits make a
  // clash with 7bit text unlikely.
  const std::string limite = "=_ZYN_" + hexAleatorio(16);
  m += "Content-Type: multipart/mixed;\r\n boundary=\"" + limite + "\"\r\n\r\n";
  m += "This is a multi-part message in MIME format.\r\n";
  // A delimiter's leading CR LF belongs to it, so every part's own last line
  // break is kept.
  m += "\r\n--" + limite + "\r\n" + parteTexto(tipoTexto, texto);
  for (const std::string& anexo : anexos) m += "\r\n--" + limite + "\r\n" + anexo;
  // The closing delimiter ends in "--".
  m += "\r\n--" + limite + "--\r\n";
  return montada;
}

}  // namespace zyn::jobs
