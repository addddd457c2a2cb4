#pragma once
// The menu and privilege catalogue: TMENU, TMENU_NOVOS, TPRIVILEGIO,
// TPERMISSAO_PRIVILEGIO and TPRIVILEGIO_GRUPOUSUARIO, rebuilt by the thread
// TThreadMenu from the module menu trees (formularios_menu.h) and the report
// repository TREPOSITORIO. The desktop modules search their menus, mark new
// screens and give permissions from these tables.
//
// A rebuild first collects every statement (the TMENU_NOVOS probe, the
// privilege comparison and the stale-row query all see the tables as they
// were before it), then runs each statement alone in one transaction,
// ignoring a statement's error, renumbers TMENU.BDCODIGO 1..n and commits.
// It runs only when every walked form's tree reads: without a tree the
// stale-row step would delete that module's every row.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "jobs/formularios_menu.h"
#include "platform/thread_registry.h"

namespace zyn {
class TSQLConnectionZYN;
class TSQLQueryZYN;
}  // namespace zyn

namespace zyn::jobs {

class AmbienteTarefas;

// One catalogued item as the rebuild stored it.
struct TMenuItenList {
  std::string Name;
  std::string Caption;  // as in BDMENUITEM
  std::string Dir;      // as in BDMENUDIR
  int32_t CodSis = 0;
};

// The files the catalogue reads and writes.
struct ArquivosCatalogo {
  std::filesystem::path registro;  // the folder of forms.tsv (<[PATHS] DATA>/menu_forms)
  std::filesystem::path arvores;   // the trees, <class>.json ([PATHS] MENU_FORMS)
  std::filesystem::path versao;    // the modules' nivra.ver ([Version] Version)
  std::filesystem::path menuDel;   // the stale rows' record ([PATHS] MENUDEL)
};

class TThreadMenu final : public platform::WorkerThread {
 public:
  static constexpr std::chrono::seconds kPrimeiraEspera{30};
  static constexpr std::chrono::seconds kEsperaConsulta{1};

  // The forms walked, in order, with the system code each is catalogued
  // under; a name no registered form answers to is skipped.
  struct FormularioCatalogado {
    std::string_view classe;
    int32_t codigoSistema;
  };
  static const std::vector<FormularioCatalogado> kFormularios;
  // The systems whose repository reports are catalogued, in order.
  static const std::vector<int32_t> kSistemasRelatorios;

  struct Dependencias {
    // The jobs' state: the connections and the start gate shared with the
    // other database threads.
    AmbienteTarefas& ambiente;
    // Set by TZYNMetodos.AtualizaPesquisaTela; the thread clears it as a
    // rebuild begins, so a request made during a rebuild makes one more.
    std::atomic<bool>& wpThreadMenuUpdate;
    Sleeper& sleeper;
    ArquivosCatalogo arquivos;
    // The service's message log, as an error.
    std::function<void(std::string_view)> logErro;
  };

  explicit TThreadMenu(Dependencias d);
  ~TThreadMenu() override;
  // Create: made and registered with `threads` (the service stop ends it);
  // its starter starts it.
  static std::shared_ptr<TThreadMenu> Create(Dependencias d, platform::ThreadRegistry& threads);

  std::string className() const override { return "TThreadMenu"; }

  // One rebuild on the thread's connection (opened first when there is
  // none). False when it did not run (a tree unreadable) or failed and was
  // rolled back; both are in the message log. A rebuild that lost the
  // connection runs once more on a new one.
  bool atualizaCatalogo();

  // What the last rebuild catalogued.
  const std::vector<TMenuItenList>& FMenuList() const { return FMenuList_; }
  const std::string& FVersaoNivra() const { return FVersaoNivra_; }

 protected:
  void execute(std::stop_token stop) override;

 private:
  struct Arvore {
    const FormularioCatalogado* formulario;
    ItemMenu raiz;
  };
  // The walked forms' trees; raises naming the form whose tree is missing
  // or unreadable.
  std::vector<Arvore> leArvores() const;
  void reconstroi(const std::vector<Arvore>& arvores);
  void leVersao();
  void LoadMenuPesquisa(const ItemMenu& raiz, int32_t prCodSis, std::vector<std::string>& prScript);
  void percorre(const ItemMenu& item, const std::string& caminho, int32_t prCodSis,
                std::vector<std::string>& prScript);
  void catalogaItem(const ItemMenu& item, const std::string& caminho, int32_t prCodSis,
                    std::vector<std::string>& prScript);
  // The rebuild's queries run on its one query `q`, in its transaction.
  void LoadMenuPesquisaReport(TSQLQueryZYN& q, int32_t prCodSis, std::vector<std::string>& prScript);
  // The repository rows of one system and kind: each row's key and its
  // five "NAME=value" lines, in the query's order.
  std::vector<std::pair<std::string, std::vector<std::string>>> getReportMenu(TSQLQueryZYN& q,
                                                                              int32_t prCodSis,
                                                                              int32_t prTipo);
  void comparaPrivilegios(TSQLQueryZYN& q, std::vector<std::string>& prScript);
  void LoadScriptDeleteNotExists(TSQLQueryZYN& q, std::vector<std::string>& prScript);
  void registraExclusao(const std::string& nome, const std::string& item, const std::string& dir,
                        const std::string& sistema);

  Dependencias d_;
  std::unique_ptr<TSQLConnectionZYN> FConnection_;
  std::string FVersaoNivra_;
  std::vector<TMenuItenList> FMenuList_;
  bool FPrimeiraVezMenusNovos_ = false;
};

}  // namespace zyn::jobs
