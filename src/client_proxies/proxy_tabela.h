#pragma once
// A proxy class's methods as one table: names, parameters with their kinds
// and directions, and the result. The proxies' type information
// (classInfo, which the validation compares with a server) comes from it,
// and so do the tests' stand-ins of the sibling servers, which register the
// same table: proxy and stand-in cannot drift apart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client_proxies/datasnap_util.h"
#include "client_proxies/server_method_command.h"
#include "rpc/values.h"

namespace zyn::proxies {

struct ParametroRemoto {
  std::string nome;
  rpc::ValueType tipo;
  rpc::Direction direcao = rpc::Direction::In;
};

struct MetodoRemoto {
  std::string nome;
  std::vector<ParametroRemoto> parametros;
  std::optional<rpc::ValueType> resultado;  // none: a procedure
};

// The validation's view of a table: type names as the server writes them.
ProxyClassInfo infoDaTabela(std::string nomeClasseProxy, const std::vector<MetodoRemoto>& tabela);

namespace detalhe {
inline void define(CommandParameter& p, const std::string& v) { p.setWideString(v); }
inline void define(CommandParameter& p, int32_t v) { p.setInt32(v); }
inline void define(CommandParameter& p, bool v) { p.setBoolean(v); }

// Sets the IN parameters by ordinal from 0, in order, and runs the call.
template <class... A>
void executa(ServerMethodCommand& c, const A&... argumentos) {
  size_t ordinal = 0;
  (define(c.parameter(ordinal++), argumentos), ...);
  c.executeUpdate();
}
}  // namespace detalhe

}  // namespace zyn::proxies
