#pragma once
// Values of the generated proxies that have no setter or getter of their
// own on a command parameter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_proxies/server_method_command.h"

namespace zyn::proxies {

// A list of texts (a TStringList of the server's interface): a JSON array of
// texts on the wire, under the type name the server registers for it
// ("TJSONArray"); none travels as null.
using ListaDeTextos = std::optional<std::vector<std::string>>;
void defineListaDeTextos(CommandParameter& parametro, const ListaDeTextos& lista);
// None for null; the texts of an array otherwise (EConvertError for any
// other value).
ListaDeTextos leListaDeTextos(CommandParameter& parametro);

// An object of a class with no wire form (a database connection, a lock, a
// query, a plain object): whatever the caller gives travels as null, and an
// answer of that kind reads as none. The server publishes no method that
// carries one, so such a call fails at preparation with the server's error.
struct ObjetoSemForma;

// An answer read as text and parsed: none when the text is not exactly one
// JSON value. The value is the caller's whatever the instance-owner flag.
JsonResult jsonDoTexto(std::string_view texto);

}  // namespace zyn::proxies
