/*
 * Implements the description-driven record model. A TObjetoJson builds its field list by walking
 * the description chain from its own class up through the ancestors, and the typed accessors find
 * a field by name and kind. marshal writes the {"type","id","fields"} envelope recursively,
 * numbering nested objects from one shared counter. Tjson_php::GetString cuts the fields object
 * out of that envelope and sends it through the text hook. Import lines come from the nearest
 * description in the chain that has one. CompareClasses compares the normalised text fields of two
 * records of the same description.
 */
#include "hr_payroll/portal_records/json_php.h"

#include <algorithm>
#include <stdexcept>

#include "common/files/file_stream.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Both base fields are unmarshalled extras. The installation code shows as CodigoPersonalizacao
// but, being an integer, is skipped by CompareClasses. The debug list has no property, so the
// comparison skips it too.
constexpr CampoJson kCamposBase[] = {
    {.nome = "FCodPersonalizacao",
     .tipo = TipoCampo::Inteiro,
     .marshalled = false,
     .propriedade = "CodigoPersonalizacao"},
    {.nome = "FStringDebug", .tipo = TipoCampo::ListaTextos, .marshalled = false},
};

// Only the double quote is escaped: say "hi" goes out as "say \"hi\"", while backslashes and
// control characters are written as they stand.
void appendTextoMarshalled(std::string& out, std::string_view texto) {
  out += '"';
  for (char c : texto) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A marshalled field named FNome shows as _FNome. An unmarshalled one shows as its declared
// property, which may be empty.
std::string nomePropriedade(const CampoJson& campo) {
  return campo.marshalled ? "_" + std::string(campo.nome) : std::string(campo.propriedade);
}

// The comparison's clean value: without the signs a formatted number or code
// carries, trimmed.
std::string valorComparavel(std::string_view valor) {
  // Formatting signs and the ordinal indicators U+00AA and U+00BA are dropped, so 123.456.789-00
  // becomes 12345678900. The original bytes of every kept code point are copied, so multi-byte
  // letters survive intact.
  static constexpr std::string_view kSinais = "\"$()*,-./:\\_";
  std::string limpo;
  for (size_t pos = 0; pos < valor.size();) {
    const size_t inicio = pos;
    const char32_t cp = decodeUtf8(valor, pos);
    if (cp == U'\u00AA' || cp == U'\u00BA') continue;
    if (cp < 0x80 && kSinais.find(static_cast<char>(cp)) != std::string_view::npos) continue;
    limpo.append(valor.substr(inicio, pos - inicio));
  }
  return std::string(trim(limpo));
}

bool numerico(std::string_view valor) {
  return !valor.empty() &&
         std::all_of(valor.begin(), valor.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two digit strings of fewer than 10 digits fit in long long, so "007" and "7" compare equal.
// Longer digit strings and all other texts are compared as upper-cased text, where leading zeros
// do count.
bool diferem(const std::string& c1, const std::string& c2) {
  // Short digit strings are numbers: leading zeros make no difference.
  if (numerico(c1) && numerico(c2) && c1.size() < 10 && c2.size() < 10)
    return std::stoll(c1) != std::stoll(c2);
  return upperLatin(c1) != upperLatin(c2);
}

}  // namespace

// --- the family's class operations ---

std::string GetJSonName(const TDescricaoJson& classe) {
  // Walks up from the class and returns the first non-empty jsonName, or the empty text when no
  // class in the chain sets one.
  for (const TDescricaoJson* d = &classe; d != nullptr; d = d->ancestral)
    if (!d->jsonName.empty()) return std::string(d->jsonName);
  return {};
}

// The nearest class in the chain that has an export function supplies the query; the empty text is
// returned when none does.
std::string GetSQLDadosR(const TDescricaoJson& classe) {
  for (const TDescricaoJson* d = &classe; d != nullptr; d = d->ancestral)
    if (d->GetSQLDadosR != nullptr) return d->GetSQLDadosR();
  return {};
}

// For example, " and (" with the filter BDCODEMP = 1 gives " and (BDCODEMP = 1)".
std::string filtroSql(std::string_view ligacao, std::string_view prFiltro) {
  if (prFiltro.empty()) return {};
  return std::string(ligacao) + std::string(prFiltro) + ")";
}

// --- TObjetoJson ---

TObjetoJson::TObjetoJson(const TDescricaoJson& descricao) : descricao_(&descricao) {
  // The class's own fields are added first, then each ancestor's, which is the order campos()
  // reports. A text field keeps the empty string it was made with, and an owned object is created
  // through its class's criar and cleared.
  for (const TDescricaoJson* d = &descricao; d != nullptr; d = d->ancestral) {
    for (const CampoJson& c : d->campos) {
      Campo& campo = campos_.emplace_back(Campo{&c, std::string()});
      switch (c.tipo) {
        case TipoCampo::Texto: break;
        case TipoCampo::Inteiro: campo.valor = int32_t{0}; break;
        case TipoCampo::ListaTextos: campo.valor = std::vector<std::string>(); break;
        case TipoCampo::Objeto: {
          std::unique_ptr<TObjetoJson> objeto = c.classe->criar();
          objeto->Clear();
          campo.valor = std::move(objeto);
          break;
        }
      }
    }
  }
}

TObjetoJson::~TObjetoJson() = default;

TObjetoJson::Campo& TObjetoJson::campo(std::string_view nome, TipoCampo tipo) {
  // The const lookup is reused; casting away const is sound here because this overload only runs
  // on a non-const object.
  return const_cast<Campo&>(std::as_const(*this).campo(nome, tipo));
}

const TObjetoJson::Campo& TObjetoJson::campo(std::string_view nome, TipoCampo tipo) const {
  // A linear search where the first match wins, so a class's own field shadows an ancestor's field
  // of the same name and kind.
  for (const Campo& c : campos_)
    if (c.descricao->nome == nome && c.descricao->tipo == tipo) return c;
  throw std::logic_error(std::string(ClassName()) + " has no field " + std::string(nome) + " of that kind");
}

std::string& TObjetoJson::texto(std::string_view nome) {
  // The kind has already matched, and every field's alternative was fixed at construction, so
  // std::get finds the expected type.
  return std::get<std::string>(campo(nome, TipoCampo::Texto).valor);
}
const std::string& TObjetoJson::texto(std::string_view nome) const {
  return std::get<std::string>(campo(nome, TipoCampo::Texto).valor);
}
TObjetoJson& TObjetoJson::objeto(std::string_view nome) {
  return *std::get<std::unique_ptr<TObjetoJson>>(campo(nome, TipoCampo::Objeto).valor);
}
const TObjetoJson& TObjetoJson::objeto(std::string_view nome) const {
  return *std::get<std::unique_ptr<TObjetoJson>>(campo(nome, TipoCampo::Objeto).valor);
}
std::vector<std::string>& TObjetoJson::lista(std::string_view nome) {
  return std::get<std::vector<std::string>>(campo(nome, TipoCampo::ListaTextos).valor);
}
const std::vector<std::string>& TObjetoJson::lista(std::string_view nome) const {
  return std::get<std::vector<std::string>>(campo(nome, TipoCampo::ListaTextos).valor);
}
int32_t& TObjetoJson::inteiro(std::string_view nome) {
  return std::get<int32_t>(campo(nome, TipoCampo::Inteiro).valor);
}
int32_t TObjetoJson::inteiro(std::string_view nome) const {
  return std::get<int32_t>(campo(nome, TipoCampo::Inteiro).valor);
}

std::string TObjetoJson::marshalled() const {
  std::string out;
  // The outermost object takes id 1, and nested objects continue from it.
  int id = 1;
  marshal(out, id);
  return out;
}

void TObjetoJson::marshal(std::string& out, int& id) const {
  out += "{\"type\":\"";
  out += kUnidade;
  out += '.';
  out += ClassName();
  out += "\",\"id\":";
  // The post-increment gives this object the current id and the next one to its first nested
  // object. An object with one nested field is numbered 1, and the nested one 2.
  out += std::to_string(id++);
  out += ",\"fields\":{";
  bool primeiro = true;
  for (const Campo& c : campos_) {
    // Unmarshalled extras are left out, and a comma goes before every written field except the
    // first.
    if (!c.descricao->marshalled) continue;
    if (!primeiro) out += ',';
    primeiro = false;
    appendTextoMarshalled(out, c.descricao->nome);
    out += ':';
    std::visit(
        [&](const auto& valor) {
          using T = std::decay_t<decltype(valor)>;
          if constexpr (std::is_same_v<T, std::string>) {
            appendTextoMarshalled(out, valor);
          } else if constexpr (std::is_same_v<T, int32_t>) {
            out += std::to_string(valor);
          } else if constexpr (std::is_same_v<T, std::unique_ptr<TObjetoJson>>) {
            valor->marshal(out, id);
          } else {
            out += '[';
            for (size_t i = 0; i < valor.size(); ++i) {
              if (i > 0) out += ',';
              appendTextoMarshalled(out, valor[i]);
            }
            out += ']';
          }
        },
        c.valor);
  }
  out += "}}";
}

void TObjetoJson::Clear() {
  // The kept keys come from the most derived description only, not from its ancestors.
  // Unmarshalled extras such as the installation code survive Clear, and owned objects are cleared
  // in place rather than replaced.
  const auto mantidos = descricao_->mantidosNoClear;
  for (Campo& c : campos_) {
    if (!c.descricao->marshalled) continue;
    if (std::find(mantidos.begin(), mantidos.end(), c.descricao->nome) != mantidos.end()) continue;
    std::visit(
        [](auto& valor) {
          using T = std::decay_t<decltype(valor)>;
          if constexpr (std::is_same_v<T, std::unique_ptr<TObjetoJson>>)
            valor->Clear();
          else if constexpr (std::is_same_v<T, int32_t>)
            valor = 0;
          else
            valor.clear();
        },
        c.valor);
  }
}

// --- the differences ---

void Tjson_php_diferencas::Clear() {
  NomeCampo.clear();
  ConteudoClasse1.clear();
  ConteudoClasse2.clear();
}

Tjson_php_diferencas& tjson_php_listadiferencias::Add(std::string prCampo, std::string prConteudo1,
                                                      std::string prConteudo2) {
  // Returns a reference to the item the list now owns; it stays valid until that slot is replaced
  // by SetItem or the list is cleared.
  return *itens_.emplace_back(std::make_unique<Tjson_php_diferencas>(
      std::move(prCampo), std::move(prConteudo1), std::move(prConteudo2)));
}

Tjson_php_diferencas& tjson_php_listadiferencias::GetItem(size_t prIndex) const {
  if (prIndex >= itens_.size())
    throw EListError("List index out of bounds (" + std::to_string(prIndex) + ")");
  return *itens_[prIndex];
}

void tjson_php_listadiferencias::SetItem(size_t prIndex, std::unique_ptr<Tjson_php_diferencas> prValue) {
  if (prIndex >= itens_.size())
    throw EListError("List index out of bounds (" + std::to_string(prIndex) + ")");
  itens_[prIndex] = std::move(prValue);
}

// --- Tjson_php ---

const TDescricaoJson Tjson_php::kDescricao{
    .nomeClasse = "Tjson_php",
    .ancestral = nullptr,
    .campos = kCamposBase,
    .criar = criarObjeto<Tjson_php>,
    .clearComum = true,
};

void Tjson_php::Clear() {
  TObjetoJson::Clear();
  // The debug list is emptied only when the most derived description sets clearComum; Tjson_php's
  // own description does.
  if (descricao().clearComum) StringDebug().clear();
}

std::string Tjson_php::GetString() const {
  std::string texto = marshalled();
  static constexpr std::string_view kFields = "\"fields\":{";
  if (const size_t p = texto.find(kFields); p != std::string::npos) {
    // For {"type":"u.C","id":1,"fields":{"nome":"a"}} the erase keeps {"nome":"a"}} from the brace
    // on, and pop_back drops the envelope's last brace, leaving {"nome":"a"}.
    texto.erase(0, p + kFields.size() - 1);  // from the fields object's opening brace
    texto.pop_back();                        // without the envelope's closing brace
  }
  TrataParticularidadesNoGetString(texto);
  return texto;
}

std::string Tjson_php::GetStringImportacao() {
  const LinhaImportacao* linha = nullptr;
  // Takes the import line of the nearest class in the chain that has one.
  for (const TDescricaoJson* d = &descricao(); d != nullptr && linha == nullptr; d = d->ancestral)
    linha = d->importacao;
  if (linha == nullptr) return {};
  if (linha->mantemDebug) StringDebug().clear();
  // With the code 7 and the text keys a = x and b = y in an all-keys line, the result is 7;x;y;. A
  // line with both todasAsChaves and valores writes the keys first, then the listed values.
  std::string texto = linha->comCodigo ? std::to_string(CodigoPersonalizacao()) + ";" : std::string();
  const auto acrescenta = [&](std::string_view campo, const std::string& valor) {
    texto += valor;
    texto += ';';
    if (linha->mantemDebug) StringDebug().push_back(std::string(campo) + ": ");
  };
  if (linha->todasAsChaves) {
    for (const Campo& campo : campos())
      if (campo.descricao->marshalled && campo.descricao->tipo == TipoCampo::Texto)
        acrescenta(campo.descricao->nome, std::get<std::string>(campo.valor));
  }
  for (const ValorImportacao& valor : linha->valores) {
    const std::string& campo = this->texto(valor.campo);
    acrescenta(valor.campo, valor.regra == RegraValor::Longa ? GetStringLonga(campo) : campo);
  }
  // Each appended value adds one label, so a different count shows the line and the class's fields
  // disagree; the line's own message is raised.
  if (linha->mantemDebug && StringDebug().size() != linha->esperados)
    throw Exception(std::string(linha->mensagem));
  return texto;
}

std::unique_ptr<tjson_php_listadiferencias> Tjson_php::CompareClasses(const Tjson_php& prClass) const {
  auto lista = std::make_unique<tjson_php_listadiferencias>();
  // Records must share the same description object, not just the same class name.
  if (&prClass.descricao() != &descricao())
    throw Exception("Comparação entre System.Classes diferentes: " + std::string(ClassName()) + " <-> " +
                    std::string(prClass.ClassName()));
  const auto outros = prClass.campos();
  // Fields are paired by index, which the shared description makes the same layout on both sides.
  // The hook runs first: it may record its own differences and clear continua to skip the default
  // text comparison.
  for (size_t i = 0; i < campos().size(); ++i) {
    const Campo& campo = campos()[i];
    const std::string propriedade = nomePropriedade(*campo.descricao);
    if (propriedade.empty()) continue;  // no property shows the field
    bool continua = true;
    TrataComparacaoDeCampos(*lista, propriedade, prClass, continua);
    if (!continua) continue;
    // Only text properties are compared by value: the installation code and
    // any other integer are the caller's, and an owned object or list takes
    // part only through its class's hook.
    const auto* meu = std::get_if<std::string>(&campo.valor);
    const auto* outro = std::get_if<std::string>(&outros[i].valor);
    if (meu == nullptr || outro == nullptr) continue;
    std::string c1 = valorComparavel(*meu);
    std::string c2 = valorComparavel(*outro);
    // The difference is named without the leading underscore, and it holds the normalised values
    // rather than the raw ones.
    if (diferem(c1, c2)) lista->Add(propriedade.substr(1), std::move(c1), std::move(c2));
  }
  return lista;
}

void Tjson_php::SaveStringDegugToFile(const std::filesystem::path& prFileName,
                                      std::span<const std::string> prArrayDados) const {
  std::vector<std::string> linhas;
  const auto& rotulos = StringDebug();
  // A label without a matching value gets a marker text in its place, and values beyond the last
  // label are ignored.
  for (size_t i = 0; i < rotulos.size(); ++i)
    linhas.push_back(rotulos[i] +
                     (i < prArrayDados.size()
                          ? prArrayDados[i]
                          : std::string("Array de dados menor que configuração. Ver GetStringImportacao")));
  TStringsHelper::SaveToFile_Imediato(linhas, prFileName, TextEncoding::kAnsi);
}

// Replaced because ";" separates the values of an import line.
std::string Tjson_php::fTrataString(std::string_view prValue) { return replaceAll(prValue, ";", "§"); }

std::string Tjson_php::RemoveCaracteresDeControle(std::string_view prString) {
  std::string texto(prString);
  // No byte of a multi-byte UTF-8 sequence is below 0x20.
  for (char& c : texto)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return texto;
}

std::string Tjson_php::GetStringLonga(std::string_view prString) {
  // The text "a;b" CR LF "c" becomes a<#!#>b<br />c. Line breaks are turned into markup before the
  // control bytes are removed; a lone CR or LF becomes a space.
  std::string texto = replaceAll(prString, ";", "<#!#>");
  texto = replaceAll(texto, "\r\n", "<br />");
  return std::string(trim(RemoveCaracteresDeControle(texto)));
}

void Tjson_php::TrataParticularidadesNoCreate(std::string& prJSONString) {
  // A lone backslash (a Windows path) is doubled; a pair and "\/" stay; any
  // other escape pair is doubled too, so the text reads back as written.
  for (size_t i = 0; i + 1 < prJSONString.size(); ++i) {
    if (prJSONString[i] != '\\') continue;
    const char seguinte = prJSONString[i + 1];
    if (seguinte != '\\' && seguinte != '/') prJSONString.insert(i + 1, 1, '\\');
    ++i;
  }
}

void Tjson_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  std::string texto(trim(prJSONString));
  // CR LF is turned into markup before the control bytes are removed, so line breaks survive as
  // <br />.
  texto = replaceAll(texto, "\r\n", "<br />");
  // The marshaller doubled the backslash of a value's "\"": undone.
  texto = replaceAll(texto, "\\\\\"", "\\\"");
  texto = RemoveCaracteresDeControle(texto);
  // A field holding the text null goes out as JSON null.
  texto = replaceAll(texto, "\"null\",", "null,");
  prJSONString = replaceAll(texto, "\"null\"}", "null}");
}

// Leaves prContinuaComparacao as it is, so the default text comparison runs for every field.
void Tjson_php::TrataComparacaoDeCampos(tjson_php_listadiferencias&, std::string_view, const Tjson_php&,
                                        bool&) const {}

}  // namespace zyn::hr_payroll::portal_records
