/*
 * Implements the file helpers over the bridge client. A download unpacks one named entry of the
 * Base64 ZIP payload in memory, a byte-array reply is decoded to raw bytes, the video catalogue is
 * unpacked and parsed, and local folders are listed. Listings and the byte-array decoder run
 * inside registrandoFalha, which logs the failure's text and rethrows it. Folder listings classify
 * each entry with atributo and visit entries in name order, recursing depth-first when subfolders
 * are requested.
 */
#include "vendor_services/bridge_util.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/text/base64_zip.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "platform/event_log.h"
#include "vendor_services/bridge_client.h"

namespace zyn::vendor_services {

namespace fs = std::filesystem;

namespace {

// The Windows attribute value of an entry: 16 for a folder, 32 for any
// other entry, plus 1 when its owner may not write it. A link is not
// followed: it counts as an entry of its own.
int atributo(const fs::directory_entry& entrada) {
  std::error_code ec;
  // symlink_status reports a link by its own status, so a link to a folder is counted as 32 and is
  // not descended into.
  const fs::file_status estado = entrada.symlink_status(ec);
  if (ec) throw fs::filesystem_error("Não foi possível ler o estado", entrada.path(), ec);
  int valor = fs::is_directory(estado) ? 16 : 32;
  // For example, a folder whose owner may not write it gives 16 + 1 = 17, a value that ehPasta
  // does not count as a folder.
  if ((estado.permissions() & fs::perms::owner_write) == fs::perms::none) valor += 1;
  return valor;
}

struct Entrada {
  std::string nome;
  int atributo;
};

// The folder's entries in name order; none when the folder is missing.
std::vector<Entrada> entradas(const fs::path& pasta) {
  std::vector<Entrada> lista;
  std::error_code ec;
  fs::directory_iterator it(pasta, ec);
  // A missing folder yields an empty list rather than an error, so listing a folder that was never
  // created adds nothing.
  if (ec == std::errc::no_such_file_or_directory) return lista;
  if (ec) throw fs::filesystem_error("Não foi possível listar a pasta", pasta, ec);
  // increment with an error code does not throw. Each step's error is checked at the top of the
  // loop, and an error on the last step ends the loop, which is why ec is checked again
  // afterwards.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("Não foi possível listar a pasta", pasta, ec);
    lista.push_back({it->path().filename().string(), atributo(*it)});
  }
  if (ec) throw fs::filesystem_error("Não foi possível listar a pasta", pasta, ec);
  // Names are compared byte by byte, because the directory iterator guarantees no order.
  std::sort(lista.begin(), lista.end(), [](const Entrada& a, const Entrada& b) { return a.nome < b.nome; });
  return lista;
}

std::string comBarra(const fs::path& pasta) {
  std::string texto = pasta.string();
  // A slash is added only when missing: "a" gives "a/", "a/" stays as it is, and an empty path
  // gives "/".
  if (texto.empty() || texto.back() != '/') texto += '/';
  return texto;
}

// atributo only produces 16, 17, 32 or 33, so among those values only 16 counts as a folder here.
bool ehPasta(int valorAtributo) { return valorAtributo == 16 || valorAtributo == 8208; }

std::string textoFalha(const std::exception& e) {
  std::string texto = e.what();
  // Only the project's Exception adds its class name and a non-empty call stack; any other
  // exception logs just its what() text.
  if (const auto* z = dynamic_cast<const Exception*>(&e)) {
    texto = std::string(z->className()) + ": " + texto;
    const std::string pilha = z->callStack().text();
    if (!pilha.empty()) texto += "\n" + pilha;
  }
  return texto;
}

// The message quotes the number without its blanks.
int64_t inteiro(std::string_view texto) { return parseWholeInteger<int64_t>(trim(texto)); }

}  // namespace

TBridgeZYN_Util::TBridgeZYN_Util(Dependencies dependencies) : deps_(std::move(dependencies)) {}

template <typename F>
void TBridgeZYN_Util::registrandoFalha(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    // The injected log replaces the event log entirely, and either one receives the same text.
    if (deps_.logEventoErro)
      deps_.logEventoErro(textoFalha(e));
    else
      platform::escreveEventLog(kFonteEventLog, platform::TipoEventoLog::Erro, textoFalha(e));
    // The bare throw rethrows the original exception, so callers still catch its own type.
    throw;
  }
}

std::string TBridgeZYN_Util::DownloadJSONFile(const std::string& AFileName) {
  // Either separator counts: "a\b/c.json" gives "c.json", which is the entry name looked up in the
  // archive.
  const size_t barra = AFileName.find_last_of("\\/");
  const std::string nome = barra == std::string::npos ? AFileName : AFileName.substr(barra + 1);
  if (nome.empty() || nome == "." || nome == "..")
    throw EArgumentoInvalido("Nome de arquivo inválido para baixar do BridgeZYN: \"" + AFileName + "\"");
  const std::optional<std::string> pacote = deps_.bridge.DownloadBase64(AFileName);
  // A payload that is blank or only whitespace is treated like no payload, so it is never unpacked
  // as an empty file.
  if (!pacote || trim(*pacote).empty())
    throw EExceptionTratadaInformativa_ZYN(std::string(TClientMetodosBridge::kPrefixoArquivoInvalido) +
                                           AFileName + " inválido: a resposta não traz o arquivo");
  std::optional<std::string> bytes =
      TBase64ZipUtils::entradaBase64Zipada(*pacote, nome, deps_.bridge.limitePacote());
  if (!bytes) throw EInOutError("O arquivo \"" + nome + "\" não veio no pacote do BridgeZYN");
  return std::move(*bytes);
}

std::string TBridgeZYN_Util::hashMD5Bytes(std::string_view prBytes) {
  std::istringstream fluxo{std::string(prBytes)};
  return HashMD5Stream(fluxo);
}

std::string TBridgeZYN_Util::JSONArrayToStream(const JsonValue& Value) {
  std::string bytes;
  registrandoFalha([&] {
    const auto& elementos = Value.elements();
    // Requires an array with at least two elements, the number list and the count; a third element
    // is never read.
    if (!Value.isArray() || elementos.size() < 2)
      throw EConvertError("A resposta de bytes não é um array de três elementos");
    std::string numeros = elementos[0].toJson();
    // Strips the outer brackets of the first element's JSON, so "[1,2,3]" becomes "1,2,3".
    numeros = numeros.size() >= 2 ? numeros.substr(1, numeros.size() - 2) : std::string();
    // The count may arrive as text or as a JSON number.
    const int64_t tamanho = inteiro(elementos[1].isString() ? elementos[1].text() : elementos[1].toJson());
    const std::vector<std::string> pedacos = splitAll(numeros, ',');
    // A negative count, or one above the number of pieces, raises an error; a smaller count takes
    // only the first pieces. For example, [[65,66,67],2] gives "AB".
    if (tamanho < 0 || static_cast<uint64_t>(tamanho) > pedacos.size())
      throw EStringListError("List index out of bounds (" + std::to_string(pedacos.size()) + ")");
    bytes.reserve(static_cast<size_t>(tamanho));
    for (int64_t i = 0; i < tamanho; ++i)
      bytes += static_cast<char>(static_cast<uint8_t>(inteiro(pedacos[static_cast<size_t>(i)]) & 0xFF));
  });
  return bytes;
}

std::optional<JsonValue> TBridgeZYN_Util::DescompactaROZIR(std::string_view prJSON_B64, size_t limite) {
  const std::optional<std::string> bytes = TBase64ZipUtils::entradaBase64Zipada(prJSON_B64, "tv.zyn", limite);
  if (!bytes) throw EInOutError("O pacote do catálogo de vídeos não tem a entrada \"tv.zyn\"");
  // The entry name is fixed, and its bytes are read as Windows-1252 text before parsing.
  return TJSONHelper_ZYN::tryParseJSONValue(fromWin1252(*bytes));
}

bool TBridgeZYN_Util::getDateBetween(std::string_view Value) {
  // For example, "12-34" leaves "1234" and returns true, while "" or "--" leaves nothing and
  // returns false.
  const std::string resto = replaceAll(Value, "-", "");
  return !resto.empty() &&
         std::all_of(resto.begin(), resto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void TBridgeZYN_Util::listaPastas(const fs::path& pasta, std::vector<std::string>& lista, bool subPastas) {
  for (const Entrada& e : entradas(pasta)) {
    if (!ehPasta(e.atributo)) continue;
    // Each folder is added before its subfolders, which gives a depth-first pre-order list.
    lista.push_back(comBarra(pasta) + e.nome);
    if (subPastas) listaPastas(pasta / e.nome, lista, subPastas);
  }
}

void TBridgeZYN_Util::listaArquivos(const fs::path& pasta, std::vector<std::string>& lista, bool subPastas) {
  for (const Entrada& e : entradas(pasta)) {
    // Folders are never added themselves; they are only descended into when subfolders are
    // requested.
    if (ehPasta(e.atributo)) {
      if (subPastas) listaArquivos(pasta / e.nome, lista, subPastas);
      continue;
    }
    // Doubled slashes in the joined path collapse to one; listaPastas keeps its paths exactly as
    // joined.
    lista.push_back(replaceAll(comBarra(pasta) + e.nome, "//", "/"));
  }
}

void TBridgeZYN_Util::getDirList(const fs::path& ADirectory, std::vector<std::string>& AList,
                                 bool AListSubDir) {
  registrandoFalha([&] { listaPastas(ADirectory, AList, AListSubDir); });
}

void TBridgeZYN_Util::getFileList(const fs::path& ADirectory, std::vector<std::string>& AList,
                                  bool AListSubDir) {
  registrandoFalha([&] {
    // Creating the folder first means entradas never sees it missing; a creation failure is logged
    // and rethrown like any listing failure.
    fs::create_directories(ADirectory);
    listaArquivos(ADirectory, AList, AListSubDir);
  });
}

}  // namespace zyn::vendor_services
