/*
 * Reads the forms registry and the menu trees from disk, and raises EArvoreMenuInvalida for any
 * file that is missing, unreadable or malformed. RegistroFormulariosMenu::ler checks the
 * tab-separated header, then turns each later line into a FormularioMenu, parsing the numeric
 * columns with inteiro. lerArvoreMenu parses a JSON file and hands its root to item, which
 * recurses through "items" and builds the path that error messages name. Both readers load the
 * whole file through leArquivo.
 */
#include "jobs/formularios_menu.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "common/text/json_helper.h"
#include "common/text/text.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

namespace {

// The first line of forms.tsv must equal this exactly, column names and tabs alike, or the whole
// registry is rejected.
constexpr std::string_view kCabecalho = "class\tunit\tmain_menu\tsystem\tmenu_items\tcatalogued_leaves";

std::string leArquivo(const fs::path& arquivo) {
  std::error_code ec;
  if (!fs::is_regular_file(arquivo, ec))
    throw EArvoreMenuInvalida("Arquivo não encontrado: " + arquivo.string());
  std::ifstream in(arquivo, std::ios::binary);
  std::ostringstream texto;
  texto << in.rdbuf();
  // An empty file passes here as empty text; ler then rejects it at the header check.
  if (!in || (!in.good() && !in.eof())) throw EArvoreMenuInvalida("Arquivo ilegível: " + arquivo.string());
  return texto.str();
}

std::optional<int32_t> inteiro(std::string_view texto) {
  int32_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // The whole text must be consumed and fit in int32: "12a", " 12", "" and 3000000000 all give
  // none.
  if (erro != std::errc() || fim != texto.data() + texto.size() || texto.empty()) return std::nullopt;
  return valor;
}

[[noreturn]] void falhaRegistro(const fs::path& arquivo, size_t linha, const std::string& motivo) {
  throw EArvoreMenuInvalida("Registro de formulários inválido: " + arquivo.string() + ", linha " +
                            std::to_string(linha) + ": " + motivo);
}

ItemMenu item(const JsonValue& valor, const std::string& onde) {
  if (!valor.isObject()) throw EArvoreMenuInvalida(onde + ": o item não é um objeto");
  ItemMenu i;
  bool temNome = false;
  for (const JsonMember& m : valor.members()) {
    const JsonValue& v = m.value;
    if (m.name == "name" && v.isString()) {
      i.Name = v.text();
      // An empty "name" does not count, so {"name": ""} still fails the required-name check below.
      temNome = !i.Name.empty();
    } else if (m.name == "caption" && v.isString()) {
      i.Caption = v.text();
    } else if (m.name == "visible" && v.isBoolean()) {
      i.Visible = v.asBool();
    } else if (m.name == "tag" && v.isNumber() && inteiro(v.text())) {
      i.Tag = *inteiro(v.text());
    } else if (m.name == "items" && v.isArray()) {
      for (size_t k = 0; k < v.elements().size(); ++k)
        i.Items.push_back(item(v.elements()[k], onde + "/" + i.Name + "[" + std::to_string(k) + "]"));
    } else {
      throw EArvoreMenuInvalida(onde + ": membro \"" + m.name + "\" desconhecido ou de tipo inválido");
    }
  }
  if (!temNome) throw EArvoreMenuInvalida(onde + ": item sem \"name\"");
  return i;
}

}  // namespace

RegistroFormulariosMenu RegistroFormulariosMenu::ler(const fs::path& pasta) {
  const fs::path arquivo = pasta / std::string(kArquivo);
  const std::vector<std::string> linhas = splitLines(leArquivo(arquivo));
  if (linhas.empty() || linhas[0] != kCabecalho) falhaRegistro(arquivo, 1, "cabeçalho inválido");
  std::vector<FormularioMenu> formularios;
  for (size_t n = 1; n < linhas.size(); ++n) {
    const std::vector<std::string> c = splitAll(linhas[n], '\t');
    if (c.size() != 6) falhaRegistro(arquivo, n + 1, std::to_string(c.size()) + " colunas, esperadas 6");
    // A bad count becomes -1, so the negative-count check below catches it as well as a real
    // negative. A bad system code stays empty for the check after next.
    FormularioMenu f{c[0], c[1], c[2], inteiro(c[3]), inteiro(c[4]).value_or(-1), inteiro(c[5]).value_or(-1)};
    if (f.classe.empty() || f.menuPrincipal.empty()) falhaRegistro(arquivo, n + 1, "classe ou menu sem nome");
    // A missing code is allowed only when the column says exactly "not walked"; "abc" is rejected.
    if (!f.codigoSistema && c[3] != kSemCodigo) falhaRegistro(arquivo, n + 1, "código de sistema inválido");
    if (f.itensMenu < 0 || f.folhasCatalogadas < 0) falhaRegistro(arquivo, n + 1, "contagem inválida");
    formularios.push_back(std::move(f));
  }
  return RegistroFormulariosMenu(std::move(formularios));
}

const FormularioMenu* RegistroFormulariosMenu::procura(std::string_view classe) const {
  for (const FormularioMenu& f : formularios_)
    if (equalsIgnoreCase(f.classe, classe)) return &f;
  return nullptr;
}

ItemMenu lerArvoreMenu(const fs::path& arquivo) {
  const std::optional<JsonValue> valor = JsonValue::parse(leArquivo(arquivo));
  if (!valor) throw EArvoreMenuInvalida("Árvore de menus com JSON inválido: " + arquivo.string());
  return item(*valor, arquivo.string());
}

}  // namespace zyn::jobs
