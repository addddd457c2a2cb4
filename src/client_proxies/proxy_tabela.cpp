/*
 * Turns a method table into the validation's type information: one entry per method in table
 * order, with parameter type names in declared order, so positions match the ordinals the server
 * describes.
 */
#include "client_proxies/proxy_tabela.h"

namespace zyn::proxies {

ProxyClassInfo infoDaTabela(std::string nomeClasseProxy, const std::vector<MetodoRemoto>& tabela) {
  ProxyClassInfo info{std::move(nomeClasseProxy), {}};
  for (const MetodoRemoto& m : tabela) {
    ProxyMethodInfo metodo{m.nome, {}, std::nullopt};
    for (const ParametroRemoto& p : m.parametros) metodo.parameterTypes.emplace_back(rpc::typeName(p.tipo));
    if (m.resultado) metodo.resultType = std::string(rpc::typeName(*m.resultado));
    info.methods.push_back(std::move(metodo));
  }
  return info;
}

}  // namespace zyn::proxies
