#pragma once
// Creation of proxies and questions about the server behind an open
// connection, answered from the server's own metadata (DSAdmin's class
// list, method lists and method descriptions). Names are compared without
// regard to letter case.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "client_proxies/datasnap_connection.h"
#include "client_proxies/ds_admin_client.h"

namespace zyn::proxies {

// What a proxy class declares, as the validation compares it with the
// server: each method's parameter type names in order and its result type
// name, written as the server writes them ("string", "Integer", "Boolean",
// "TJSONArray", ...). Every proxy class offers `static const ProxyClassInfo&
// classInfo()`.
struct ProxyMethodInfo {
  std::string name;
  std::vector<std::string> parameterTypes;
  std::optional<std::string> resultType;  // none for a procedure
};

struct ProxyClassInfo {
  std::string name;  // the server class's name followed by "Client"
  std::vector<ProxyMethodInfo> methods;
};

class TDataSnapUtil {
 public:
  static constexpr std::string_view kProdutoDataSnap = "DATASNAP";
  static constexpr std::string_view kConexaoNaoDataSnap =
      "validarMetodoRemotoParaClasse: prDBXConnection não é proveniente de um datasnap!";

  // A new proxy on the connection with the instance-owner flag; sends
  // nothing. `prVerTamanhoParametros` has no effect. Raises what the
  // proxy's construction raises (EInvalidOperation without an open
  // connection).
  template <class Proxy>
  static std::unique_ptr<Proxy> CriaMetodosClient(DataSnapConnection* prDBXConnection,
                                                  [[maybe_unused]] bool prVerTamanhoParametros) {
    static_assert(std::is_base_of_v<TDSAdminClient, Proxy>, "a proxy derives from TDSAdminClient");
    return std::make_unique<Proxy>(prDBXConnection);
  }

  // Whether a class of the server lists the method ("Class.Method"); stops
  // at the first class that does. Raises EAssertionFailed kConexaoNaoDataSnap
  // for a connection of another product and passes on failures of the
  // metadata calls.
  static bool TemMetodoRemoto(DataSnapConnection* prDBXConnection, std::string_view prNomeMetodo);

  // Returns when the proxy class's method (named without its class) matches
  // the server's method of that name in parameter types, count and result.
  // Any mismatch or failure after the product check reaches the caller as
  // the general message (mensagemNaoValidado); the detailed one was raised
  // first, so the exception hook has seen it. A null `prDSClass` stands for
  // a class without type information.
  static void validarMetodoRemotoParaClasse(DataSnapConnection* prDBXConnection,
                                            const ProxyClassInfo* prDSClass, std::string_view prNomeMetodo);
  template <class Proxy>
  static void validarMetodoRemotoParaClasse(DataSnapConnection* prDBXConnection,
                                            std::string_view prNomeMetodo) {
    validarMetodoRemotoParaClasse(prDBXConnection, &Proxy::classInfo(), prNomeMetodo);
  }

  // The general message: "validarMetodoRemotoParaClasse: não foi possível
  // validar o método <proxy class>.<method>!" CR CR "Atualize o Nivra para
  // resolver esse erro."
  static std::string mensagemNaoValidado(std::string_view proxyClass, std::string_view method);
};

}  // namespace zyn::proxies
