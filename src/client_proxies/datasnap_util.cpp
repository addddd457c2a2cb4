/*
 * Answers two questions about the server behind an open connection, using its DSAdmin metadata
 * through a short-lived TDSAdminClient. The first is whether any class lists a given
 * "Class.Method". The second is whether a proxy class's declared method matches the server's
 * description. Both entry points first check that the connection's product is DataSnap, then walk
 * the class list while skipping the framework's own classes. The comparison runs in a helper that
 * raises a detailed message at the first mismatch; the public method catches any std::exception
 * from it and raises the one general message instead.
 */
#include "client_proxies/datasnap_util.h"

#include "common/text/win1252.h"

namespace zyn::proxies {

namespace {

constexpr std::string_view kPrefixo = "validarMetodoRemotoParaClasse: ";

bool sameText(std::string_view a, std::string_view b) { return upperLatin(a) == upperLatin(b); }

// The framework's own classes, never offered by a server of the suite.
bool isFrameworkClass(std::string_view name) {
  // Both searches skip these, so DSAdmin's own methods never count as the server's.
  return sameText(name, "DSADMIN") || sameText(name, "DSMETADATA");
}

// productName is the driver name, "DataSnap" by default, which matches kProdutoDataSnap once both
// are upper-cased; any other driver name fails here with EAssertionFailed.
void checkProduct(const DataSnapConnection* connection) {
  // A missing connection is refused by the metadata client with its own
  // message.
  if (connection != nullptr && !sameText(connection->productName(), TDataSnapUtil::kProdutoDataSnap))
    throw EAssertionFailed(std::string(TDataSnapUtil::kConexaoNaoDataSnap));
}

// The texts of a JSON array answer; none for null.
std::vector<std::string> texts(const JsonResult& list) {
  std::vector<std::string> out;
  // A null answer gives an empty list, so the loops over classes or methods run zero times.
  if (!list) return out;
  for (const zyn::JsonValue& v : list->elements()) out.push_back(v.text());
  return out;
}

std::string afterLastPoint(const std::string& text) {
  // For example, "TGerenciadorZYNMetodos.EchoString" gives "EchoString"; a text without a point
  // comes back whole.
  const size_t point = text.rfind('.');
  return point == std::string::npos ? text : text.substr(point + 1);
}

// The type name of a described parameter: the second pair of its object.
std::string typeOf(const zyn::JsonValue& parameter) {
  const auto& members = parameter.members();
  // With fewer than two pairs the type is empty, which only an empty declared type would match.
  return members.size() >= 2 ? members[1].value.text() : std::string();
}

// Steps of the validation up to the description's comparison; raises the
// detailed failure. False when the proxy class declares no such method.
bool validate(DataSnapConnection* connection, const ProxyClassInfo* info, std::string_view methodName) {
  // Constructing the client raises EInvalidOperation on a closed connection; ListClasses runs
  // before the null check on info, so that failure still costs one round trip.
  TDSAdminClient admin(connection);
  const std::vector<std::string> classes = texts(admin.ListClasses());
  if (info == nullptr)
    throw Exception(std::string(kPrefixo) + "RTTIContext.GetType(prDSClass) retornou nil!");

  const std::string* serverClass = nullptr;
  for (const std::string& name : classes) {
    if (isFrameworkClass(name)) continue;
    // Server names lack the suffix: "TGerenciadorZYNMetodos" + "Client" matches a proxy named
    // "TGerenciadorZYNMetodosClient".
    if (sameText(name + "Client", info->name)) {
      serverClass = &name;
      break;
    }
  }
  if (serverClass == nullptr) {
    const DataSnapParams& p = connection->params();
    throw Exception(std::string(kPrefixo) + "não foi encontrada a classe " + info->name +
                    " nos métodos remotos do datasnap " + p.hostName + ":" + std::to_string(p.port) + "!");
  }
  const std::vector<std::string> methods = texts(admin.ListMethods(*serverClass));

  const ProxyMethodInfo* method = nullptr;
  for (const ProxyMethodInfo& m : info->methods) {
    if (sameText(m.name, methodName)) {
      method = &m;
      break;
    }
  }
  // Not an exception: the caller still turns false into the general message.
  if (method == nullptr) return false;

  const std::string* entry = nullptr;
  for (const std::string& e : methods) {
    // Entries read "Class.Method"; only the part after the last point is compared with the proxy's
    // method name.
    if (sameText(afterLastPoint(e), method->name)) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr)
    throw Exception(std::string(kPrefixo) + "método do programa " + info->name +
                    " não existe nos métodos remotos da classe " + *serverClass + "!");

  const JsonResult description = admin.DescribeMethod(*entry);
  // The description must be an object whose first member's value is itself an object of
  // name-to-description pairs, one per parameter plus RESULT for a function.
  if (!description || !description->isObject() || description->members().empty() ||
      !description->members().front().value.isObject())
    throw Exception(std::string(kPrefixo) + "descrição inválida do método remoto " + *entry + "!");
  const zyn::JsonValue& pairs = description->members().front().value;
  const std::string proxyMethod = info->name + "." + method->name;
  const bool isFunction = method->resultType.has_value();
  // RESULT is one of the pairs, so a function drops one. Example: the server's EchoString has
  // pairs Value and RESULT, so 2 - 1 = 1, matching the proxy's single parameter type.
  const long serverCount = static_cast<long>(pairs.members().size()) - (isFunction ? 1 : 0);
  const long proxyCount = static_cast<long>(method->parameterTypes.size());
  if (serverCount != proxyCount)
    throw EAssertionFailed(std::string(kPrefixo) + "Quantidade de parâmetros do método RTTI " + proxyMethod +
                           " (" + std::to_string(proxyCount) +
                           ") difere da quantidade de parâmetros do método remto " + *entry + " (" +
                           std::to_string(serverCount) + ")");

  // Searches the whole upper-cased serialized description for the return marker; without it, a
  // pair named RESULT is compared as an ordinary parameter.
  const bool hasReturn =
      upperLatin(description->toJson()).find("\"DIRECTION\":\"RETURN\"") != std::string::npos;
  // Becomes 1 once RESULT has been passed, so later server pairs line up with proxy positions one
  // lower.
  size_t offset = 0;
  for (size_t i = 0; i < pairs.members().size(); ++i) {
    const zyn::JsonMember& pair = pairs.members()[i];
    const std::string serverType = typeOf(pair.value);
    if (hasReturn && sameText(pair.name, "RESULT")) {
      offset = 1;
      if (!isFunction)
        throw Exception(std::string(kPrefixo) + "método " + proxyMethod +
                        " do programa é procedure enquanto método remoto " + *entry + " é function!");
      if (!sameText(*method->resultType, serverType))
        throw Exception(std::string(kPrefixo) + "método " + proxyMethod + " do programa possuir retorno " +
                        *method->resultType + " enquanto método remoto " + *entry + " possui retorno " +
                        serverType + "!");
      continue;
    }
    // A function against a server procedure of one more parameter runs out
    // of proxy parameters here: a mismatch as any other.
    const size_t position = i - offset;
    // Types are compared case-insensitively by position; the bound check turns a missing proxy
    // parameter into the mismatch message instead of an out-of-range read.
    if (position >= method->parameterTypes.size() || !sameText(method->parameterTypes[position], serverType))
      throw Exception(std::string(kPrefixo) + "parâmetros/tipos de parâmetros do método " + proxyMethod +
                      " do programa não correspondem aos parâmetros/tipos de parâmetros do método remoto " +
                      *entry + "!");
  }
  return true;
}

}  // namespace

std::string TDataSnapUtil::mensagemNaoValidado(std::string_view proxyClass, std::string_view method) {
  return std::string(kPrefixo) + "não foi possível validar o método " + std::string(proxyClass) + "." +
         std::string(method) + "!\r\rAtualize o Nivra para resolver esse erro.";
}

// Matches the whole "Class.Method" text, unlike validate's comparison after the point. It costs
// one ListMethods call per class until a match.
bool TDataSnapUtil::TemMetodoRemoto(DataSnapConnection* prDBXConnection, std::string_view prNomeMetodo) {
  checkProduct(prDBXConnection);
  TDSAdminClient admin(prDBXConnection);
  for (const std::string& name : texts(admin.ListClasses())) {
    if (isFrameworkClass(name)) continue;
    for (const std::string& entry : texts(admin.ListMethods(name)))
      if (sameText(entry, prNomeMetodo)) return true;
  }
  return false;
}

void TDataSnapUtil::validarMetodoRemotoParaClasse(DataSnapConnection* prDBXConnection,
                                                  const ProxyClassInfo* prDSClass,
                                                  std::string_view prNomeMetodo) {
  // Outside the try, so a connection of another product raises EAssertionFailed as itself, not as
  // the general message.
  checkProduct(prDBXConnection);
  bool validated = false;
  try {
    validated = validate(prDBXConnection, prDSClass, prNomeMetodo);
  } catch (const std::exception&) {
    // Already seen by the exception hook when it was raised; the caller
    // gets the general message below in its place.
  }
  // Reached with false both after a caught failure and after validate found no such proxy method;
  // a null class leaves the class name in the message empty.
  if (!validated)
    throw Exception(
        mensagemNaoValidado(prDSClass != nullptr ? prDSClass->name : std::string(), prNomeMetodo));
}

}  // namespace zyn::proxies
