/*
 * Carries lists of texts to and from command parameters as JSON arrays, with none as null, and
 * turns an answer's text into a JSON value the caller holds alone.
 */
#include "client_proxies/proxy_valores.h"

#include <memory>

#include "common/core/exceptions.h"

namespace zyn::proxies {

void defineListaDeTextos(CommandParameter& parametro, const ListaDeTextos& lista) {
  // None and an empty list differ on the wire: none is sent as null, and an empty vector is sent
  // as an empty array.
  if (!lista) {
    parametro.setNull();
    return;
  }
  zyn::JsonValue array = zyn::JsonValue::array();
  for (const std::string& texto : *lista) array.append(zyn::JsonValue::string(texto));
  parametro.setJSONValue(std::move(array));
}

ListaDeTextos leListaDeTextos(CommandParameter& parametro) {
  // Reads with the owner flag set, so the parameter keeps its hold on the answer while the texts
  // are copied out.
  const JsonResult valor = parametro.getJSONValue(true);
  if (!valor) return std::nullopt;
  if (!valor->isArray()) throw EConvertError("Uma lista de textos chega como um array JSON.");
  std::vector<std::string> textos;
  for (const zyn::JsonValue& e : valor->elements()) textos.push_back(e.text());
  return textos;
}

JsonResult jsonDoTexto(std::string_view texto) {
  std::optional<zyn::JsonValue> valor = zyn::JsonValue::parse(texto);
  if (!valor) return nullptr;
  return std::make_shared<const zyn::JsonValue>(std::move(*valor));
}

}  // namespace zyn::proxies
