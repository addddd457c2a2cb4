/*
 * Sends JSON requests to a bridge HTTP service and reads its JSON replies. Every call builds an
 * object whose "metodo" names the operation, adds its arguments, and goes through pede. pede picks
 * the host from the IP hook or the configured default, posts the body as windows-1252, decodes the
 * reply by its declared charset, and returns the object when its "retorno" is a string or a
 * boolean. List calls decode that retorno with TBase64ZipUtils into a JSON array: lista and
 * listaDatada fall back to an empty array when there is no reply object or no array, and
 * listaDatada also logs request failures. The OuErro forms raise an exception naming the list and
 * the reason instead. Hooks are replaced under a mutex and copied for each request.
 */
#include "vendor_services/bridge_client.h"

#include <charconv>
#include <filesystem>
#include <utility>

#include "common/diagnostics/exception_hook.h"
#include "common/files/ini_file.h"
#include "common/text/base64_zip.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::vendor_services {

namespace {

JsonValue numeroData(LocalDateTime momento) {
  char texto[64];
  // std::to_chars writes the OLE date number independent of the locale.
  const auto fim = std::to_chars(texto, texto + sizeof texto, toOleDate(momento)).ptr;
  return JsonValue::number(std::string(texto, fim));
}

JsonValue requisicao(std::string_view metodo) {
  JsonValue r = JsonValue::object();
  r.add("metodo", JsonValue::string(std::string(metodo)));
  return r;
}

// The charset the reply declares, lower-cased; empty when none.
std::string charsetDeclarado(std::string_view contentType) {
  // "Text/HTML; Charset=\"UTF-8\"; x=y" is lowered, cut after the 8 characters of "charset=",
  // stopped at ';', trimmed and unquoted, giving "utf-8".
  const std::string tipo = lowerAscii(contentType);
  const size_t pos = tipo.find("charset=");
  if (pos == std::string::npos) return {};
  std::string_view valor = std::string_view(tipo).substr(pos + 8);
  valor = valor.substr(0, valor.find(';'));
  valor = trim(valor);
  if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"')
    valor = valor.substr(1, valor.size() - 2);
  return std::string(valor);
}

std::string textoResposta(const HttpResponse& resposta) {
  const std::string charset = charsetDeclarado(resposta.contentType);
  // A declared UTF-8 body is kept as is, and a body with no charset goes to fromUtf8OrWin1252. Any
  // other declared charset, iso-8859-1 for one, is read as windows-1252.
  if (charset == "utf-8" || charset == "utf8") return resposta.body;
  if (charset.empty()) return fromUtf8OrWin1252(resposta.body);
  return fromWin1252(resposta.body);
}

std::string textoRetorno(const JsonValue& resposta) {
  // Reached only with replies from pede, whose retorno is present and is a string or a boolean; a
  // boolean becomes "true" or "false".
  const JsonValue* retorno = resposta.find("retorno");
  if (retorno->isBoolean()) return retorno->asBool() ? "true" : "false";
  return retorno->text();
}

// The array of a list payload; empty when no reply object came back or the
// entry holds no array. The decoder's failures go on.
JsonValue listaDoRetorno(const std::optional<JsonValue>& resposta, size_t limite) {
  if (!resposta) return JsonValue::array();
  // limite bounds the decoder. A payload that decodes but is not JSON, or not an array, gives an
  // empty array.
  std::optional<JsonValue> valor = TJSONHelper_ZYN::tryParseJSONValue(
      TBase64ZipUtils::stringDeBase64Zipada(textoRetorno(*resposta), limite));
  if (valor && valor->isArray()) return std::move(*valor);
  return JsonValue::array();
}

// The start of a reply for a message: up to 200 bytes, not cutting a
// character in two.
std::string inicioDoTexto(std::string_view texto) {
  constexpr size_t kMaximo = 200;
  if (texto.size() <= kMaximo) return std::string(texto);
  size_t fim = kMaximo;
  while (fim > 0 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
  return std::string(texto.substr(0, fim)) + "...";
}

}  // namespace

TClientMetodosBridge::TClientMetodosBridge(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void TClientMetodosBridge::setOnGetIP(OnGetIPHook hook) {
  // Hooks are swapped under ganchos_, the same mutex pede copies them under.
  std::lock_guard lock(ganchos_);
  onGetIP_ = std::move(hook);
}

void TClientMetodosBridge::setOnGetProxyInfo(OnGetProxyInfoHook hook) {
  std::lock_guard lock(ganchos_);
  onGetProxyInfo_ = std::move(hook);
}

std::optional<JsonValue> TClientMetodosBridge::internalGet(const JsonValue& prJSONRequisicao) {
  std::string texto;
  return pede(prJSONRequisicao, texto);
}

// texto receives the decoded reply, so callers can quote it even when the reply is not a JSON
// object.
std::optional<JsonValue> TClientMetodosBridge::pede(const JsonValue& prJSONRequisicao, std::string& texto) {
  texto.clear();
  try {
    OnGetIPHook onGetIP;
    OnGetProxyInfoHook onGetProxyInfo;
    {
      std::lock_guard lock(ganchos_);
      // Copied under the lock and called outside it, so a slow hook does not block setters, and a
      // hook replaced meanwhile does not affect this request.
      onGetIP = onGetIP_;
      onGetProxyInfo = onGetProxyInfo_;
    }
    std::string host;
    TProxyInfo proxy;
    // The proxy hook runs before the host hook. A host that is empty or blank after the hook falls
    // back to hostPadrao, and the request raises when that is blank too.
    if (onGetProxyInfo) onGetProxyInfo(proxy);
    if (onGetIP) onGetIP(host);
    if (trim(host).empty()) host = deps_.hostPadrao;
    if (trim(host).empty())
      throw Exception("O servidor do BridgeZYN não está configurado ([BRIDGE] HOST de ServidorZYN.ini)");

    HttpRequest pedido;
    pedido.method = "POST";
    pedido.url = "http://" + host + ":" + std::to_string(deps_.portaHttp) + "/metodosBridge";
    pedido.setHeader("Content-Type", "application/json; charset=windows-1252");
    // The JSON text is converted to windows-1252 to match the declared charset.
    pedido.body = jsonToWin1252(prJSONRequisicao.toJson());
    // The bridge's operations take as long as they take; the stall and byte
    // bounds still hold.
    pedido.kind = RequestKind::Long;
    if (proxy.usaProxy())
      pedido.proxy = RProxy{proxy.FProxyHost, proxy.FProxyPorta, proxy.FProxyUsuario, proxy.FProxySenha};
    texto = textoResposta(deps_.http.send(pedido));

    std::optional<JsonValue> resposta = TJSONHelper_ZYN::tryParseJSONValue(texto);
    // A reply that is not a JSON object returns nullopt instead of raising; each caller decides
    // what that means.
    if (!resposta || !resposta->isObject()) return std::nullopt;
    if (const JsonValue* retorno = resposta->find("retorno");
        retorno && (retorno->isString() || retorno->isBoolean()))
      return resposta;
    // The server's erroMsg is thrown inside the try, so it reaches the caller through the catch
    // below, prefixed with kPrefixoErro and the exception's class name.
    if (const JsonValue* erro = resposta->find("erroMsg"); erro && erro->isString())
      throw Exception(erro->text());
  } catch (const std::exception& e) {
    // Every failure inside, from the hooks, the HTTP call or the reply, leaves as
    // EExceptionTratadaInformativa_ZYN.
    throw EExceptionTratadaInformativa_ZYN(std::string(kPrefixoErro) + exceptionClassName(e) + " - " +
                                           e.what());
  }
  // Reached for an object with neither a usable retorno nor a string erroMsg; the raw reply text
  // is reported.
  throw EExceptionTratadaInformativa_ZYN(std::string(kPrefixoRetornoOriginal) + texto);
}

JsonValue TClientMetodosBridge::lista(const JsonValue& pedido) {
  // A non-object reply gives an empty array; errors from pede and from the decoder still raise.
  return listaDoRetorno(internalGet(pedido), deps_.limitePacote);
}

JsonValue TClientMetodosBridge::listaOuErro(const JsonValue& pedido) {
  // The request must carry "metodo", which requisicao always sets; it names the list in every
  // message.
  const std::string metodo = pedido.find("metodo")->text();
  const auto invalida = [&metodo](const std::string& motivo) {
    return EExceptionTratadaInformativa_ZYN(std::string(kPrefixoListaInvalida) + metodo +
                                            " inválida: " + motivo);
  };
  std::string texto;
  const std::optional<JsonValue> resposta = pede(pedido, texto);
  if (!resposta) throw invalida("a resposta não é um objeto JSON: " + inicioDoTexto(texto));
  const JsonValue* retorno = resposta->find("retorno");
  // A boolean retorno, or a string that is blank, is not a list.
  if (!retorno->isString() || trim(retorno->text()).empty())
    throw invalida("a resposta não traz a lista: " + inicioDoTexto(texto));
  std::string conteudo;
  try {
    conteudo = TBase64ZipUtils::stringDeBase64Zipada(retorno->text(), deps_.limitePacote);
  } catch (const std::exception& e) {
    throw invalida(e.what());
  }
  std::optional<JsonValue> valor = TJSONHelper_ZYN::tryParseJSONValue(conteudo);
  // Unlike lista, content that is not a JSON array raises, quoting up to 200 bytes of it.
  if (!valor || !valor->isArray())
    throw invalida("o conteúdo não é um array JSON: " + inicioDoTexto(conteudo));
  return std::move(*valor);
}

// Only the request is guarded: a payload that does not decode still raises.
JsonValue TClientMetodosBridge::listaDatada(std::string_view metodo) {
  std::optional<JsonValue> resposta;
  try {
    JsonValue pedido = requisicao(metodo);
    pedido.add("DATA", numeroData(deps_.clock.now()));
    resposta = internalGet(pedido);
  } catch (const std::exception& e) {
    // Failures are logged only when a logger was given; the caller gets an empty array either way.
    if (deps_.logInformacao) deps_.logInformacao(std::string(kPrefixoErroPapeisParede) + e.what());
    return JsonValue::array();
  }
  return listaDoRetorno(resposta, deps_.limitePacote);
}

JsonValue TClientMetodosBridge::WallPaperListOuErro() {
  JsonValue pedido = requisicao("WallpaperList");
  pedido.add("DATA", numeroData(deps_.clock.now()));
  return listaOuErro(pedido);
}

JsonValue TClientMetodosBridge::getAvisoListOuErro(const std::string& prVersao) {
  JsonValue pedido = requisicao("AvisoList");
  pedido.add("Versao", JsonValue::string(prVersao));
  return listaOuErro(pedido);
}

JsonValue TClientMetodosBridge::getFAQListOuErro() { return listaOuErro(requisicao("FAQList")); }
JsonValue TClientMetodosBridge::ROZIRListOuErro() { return listaOuErro(requisicao("ROZIRList")); }

JsonValue TClientMetodosBridge::AvisoDirectories() { return lista(requisicao("AvisoDirectories")); }

JsonValue TClientMetodosBridge::getAvisoList(const std::string& prVersao) {
  JsonValue pedido = requisicao("AvisoList");
  pedido.add("Versao", JsonValue::string(prVersao));
  return lista(pedido);
}

JsonValue TClientMetodosBridge::getFAQList() { return lista(requisicao("FAQList")); }
JsonValue TClientMetodosBridge::ROZIRList() { return lista(requisicao("ROZIRList")); }
JsonValue TClientMetodosBridge::ROZIRPushList() { return lista(requisicao("ROZIRPushList")); }
JsonValue TClientMetodosBridge::BrasaoList() { return listaDatada("BrasaoList"); }
JsonValue TClientMetodosBridge::WallPaperList() { return listaDatada("WallpaperList"); }

JsonValue TClientMetodosBridge::DirList(const std::string& ADir) {
  JsonValue pedido = requisicao("DirList");
  pedido.add("ADIR", JsonValue::string(ADir));
  return lista(pedido);
}

JsonValue TClientMetodosBridge::FileList(const std::string& ADir) {
  JsonValue pedido = requisicao("FileList");
  pedido.add("ADIR", JsonValue::string(ADir));
  return lista(pedido);
}

bool TClientMetodosBridge::checkHashDownloadBase64(const std::string& prFileName, const std::string& prHash) {
  JsonValue pedido = requisicao("checkHashDownloadBase64");
  pedido.add("Arquivo", JsonValue::string(prFileName));
  pedido.add("Hash", JsonValue::string(prHash));
  const std::optional<JsonValue> resposta = internalGet(pedido);
  // Only an explicit false answers false: a reply that is not an object, or a string retorno,
  // counts as true.
  if (!resposta) return true;
  const JsonValue* retorno = resposta->find("retorno");
  return !retorno->isBoolean() || retorno->asBool();
}

std::optional<std::string> TClientMetodosBridge::DownloadBase64(const std::string& prFileName) {
  JsonValue pedido = requisicao("DownloadBase64");
  pedido.add("FileName", JsonValue::string(prFileName));
  const std::optional<JsonValue> resposta = internalGet(pedido);
  if (!resposta) return std::nullopt;
  // The retorno text is returned as received, not decoded.
  return textoRetorno(*resposta);
}

void TClientMetodosBridge::ExcluirArquivo(const std::string& prFileName) {
  JsonValue pedido = requisicao("ExcluirArquivo");
  pedido.add("Arquivo", JsonValue::string(prFileName));
  // The reply is not examined; failures still raise from pede.
  internalGet(pedido);
}

void TClientMetodosBridge::ExcluirDiretorio(const std::string& Value) {
  JsonValue pedido = requisicao("ExcluirDiretorio");
  pedido.add("Diretorio", JsonValue::string(Value));
  internalGet(pedido);
}

void TClientMetodosBridge::upload(const std::string& ADir, const std::string& arquivo,
                                  const std::string& AVersao, LocalDateTime AData,
                                  const std::string& AFileName, const std::string& AUsuario,
                                  bool SubstituirArquivo) {
  JsonValue pedido = requisicao("upload");
  pedido.add("dir", JsonValue::string(ADir));
  pedido.add("arquivo", JsonValue::string(arquivo));
  pedido.add("versao", JsonValue::string(AVersao));
  // The date goes as an OLE date number, as in the dated list requests.
  pedido.add("data", numeroData(AData));
  pedido.add("nomearquivo", JsonValue::string(AFileName));
  pedido.add("usuario", JsonValue::string(AUsuario));
  pedido.add("substituir", JsonValue::boolean(SubstituirArquivo));
  internalGet(pedido);
}

void TClientMetodosBridge::upload(const std::string& ADir, std::istream& stream, const std::string& AVersao,
                                  LocalDateTime AData, const std::string& AFileName,
                                  const std::string& AUsuario, bool SubstituirArquivo) {
  // The stream is read and encoded by arquivoStreamToBase64Zipado, then sent through the text
  // overload.
  upload(ADir, TBase64ZipUtils::arquivoStreamToBase64Zipado(stream), AVersao, AData, AFileName, AUsuario,
         SubstituirArquivo);
}

void TClientMetodosBridge::UploadROZIR(const JsonValue& prJSON) {
  JsonValue pedido = requisicao("UploadROZIR");
  // The JSON is serialized, then encoded into a string field of the request.
  pedido.add("JSON", JsonValue::string(TBase64ZipUtils::stringParaBase64Zipada(prJSON.toJson())));
  internalGet(pedido);
}

void OnGetIP(const std::filesystem::path& baseDir, const std::string& hostPadrao, std::string& Value) {
  const std::filesystem::path arquivo = baseDir / "BridgeZYN.ini";
  std::error_code ec;
  // A file that is absent, or whose existence cannot be checked, leaves Value unchanged. Otherwise
  // the [BridgeZYN] HostName entry is read, with hostPadrao as its default.
  if (!std::filesystem::exists(arquivo, ec)) return;
  Value = IniFile::load(arquivo).readString("BridgeZYN", "HostName", hostPadrao);
}

}  // namespace zyn::vendor_services
