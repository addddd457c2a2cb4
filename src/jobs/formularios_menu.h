#pragma once
// The module menu forms as data: the registry of the forms the server knows
// (data/menu_forms/forms.tsv, one form per line) and each form's main menu
// as a tree of items, read from a JSON file per form. The catalogue
// (thread_menu.h) walks the trees; the server never shows a form.
//
// A tree file is the main menu's root item, UTF-8 JSON:
//   {"name": "mmRH", "items": [{"name": "...", "caption": "&Arquivo",
//     "visible": true, "tag": 0, "items": [...]}, ...]}
// "name" is required; "caption" defaults to "", "visible" to true, "tag" to
// 0 and "items" to none. Any other member, or a member of the wrong type,
// makes the file unreadable: a misspelt "visible" would otherwise catalogue
// an item the module hides.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn::jobs {

ZYN_DECLARE_EXCEPTION(EArvoreMenuInvalida, Exception);

// One node of a menu tree: a submenu when it has items, else a screen, a
// report or a command of the module.
struct ItemMenu {
  std::string Name;
  std::string Caption;
  bool Visible = true;
  int32_t Tag = 0;
  std::vector<ItemMenu> Items;
};

// One registered form.
struct FormularioMenu {
  std::string classe;
  std::string unidade;
  std::string menuPrincipal;
  std::optional<int32_t> codigoSistema;  // none: the catalogue does not walk it
  int32_t itensMenu = 0;
  int32_t folhasCatalogadas = 0;
};

class RegistroFormulariosMenu {
 public:
  static constexpr std::string_view kArquivo = "forms.tsv";
  static constexpr std::string_view kSemCodigo = "not walked";

  // Reads `pasta`/forms.tsv (header line, then class, unit, main menu,
  // system code or "not walked", menu items, catalogued leaves, separated by
  // tabs). Raises EArvoreMenuInvalida when the file cannot be read or a line
  // is malformed.
  static RegistroFormulariosMenu ler(const std::filesystem::path& pasta);
  explicit RegistroFormulariosMenu(std::vector<FormularioMenu> formularios)
      : formularios_(std::move(formularios)) {}

  // The form registered under that class name, letter case ignored; none
  // when no form answers to it.
  const FormularioMenu* procura(std::string_view classe) const;
  const std::vector<FormularioMenu>& formularios() const { return formularios_; }

 private:
  std::vector<FormularioMenu> formularios_;
};

// Reads a form's tree from `arquivo`; raises EArvoreMenuInvalida naming the
// file when it is missing, unreadable or not a tree as described above.
ItemMenu lerArvoreMenu(const std::filesystem::path& arquivo);

}  // namespace zyn::jobs
