/*
 * Keeps the menu catalogue in the database in step with the menu trees of the registered forms and
 * with the report repository. After the start gate, the thread sleeps, and each time it finds the
 * shared update flag set it reads the trees and rebuilds. A rebuild queues a script: rows from the
 * trees and from the repository, fixes for QW items, privilege repairs, and deletes of rows no
 * longer catalogued. The deletes come last because they compare the table with FMenuList_ as both
 * sources filled it. The statements run one by one in one transaction, then TMENU is renumbered
 * and committed.
 */
#include "jobs/thread_menu.h"

#include <set>
#include <tuple>

#include "common/config/object_helpers.h"
#include "common/files/file_system.h"
#include "common/files/ini_file.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

// Form classes and the system code their tree's items are written under. A form missing from the
// menu registry is skipped; a registered one whose tree cannot be read stops the whole read.
const std::vector<TThreadMenu::FormularioCatalogado> TThreadMenu::kFormularios = {
    {"TfrFinanceiroContabilidade", 5},
    {"TfrFinanceiroServico", 5},
    {"TfrFolha", 2},
    {"TfrEscritaFiscal", 3},
    {"TfrContabilidade", 4},
    {"TfrDastrelNivra", 6},
    {"TfrLaluRNivra", 7},
    {"TfrControlesNivra", 8},
    {"TfrOrcamentoNivra", 9},
    {"TfrProtocolosNivra", 10},
    {"TfrMenuNivra", 11},
    {"TfrTemporizadorNivra", 13},
    {"TfrCentralNotificacoesNivra", 14},
    {"TfrGestorImpostos", 15},
    {"TfrBI", 18}};

// Each distinct system code of kFormularios once; the repository's reports are catalogued for
// these codes.
const std::vector<int32_t> TThreadMenu::kSistemasRelatorios = {2, 3,  4,  5,  6,  7,  8,
                                                               9, 10, 11, 13, 14, 15, 18};

namespace {

// Marks are removed in the given order, so "..." goes before any single character: "&Abrir..."
// becomes "Abrir".
std::string semMarcas(std::string texto, std::initializer_list<std::string_view> marcas) {
  for (std::string_view m : marcas) texto = replaceAll(texto, m, "");
  return texto;
}

std::string texto(const TSQLQueryZYN& q, std::string_view campo) {
  return q.FieldByName(campo).asString().value_or("");
}

// The report items' name prefix and the two top folders.
constexpr std::string_view kPrefixoRelatorio = "mmGerador_Rel_Aut_";
constexpr std::string_view kPastaRelatorio = "Relatório";
constexpr std::string_view kPastaIntegracao = "Integração";

}  // namespace

TThreadMenu::TThreadMenu(Dependencias d) : d_(std::move(d)) {}
TThreadMenu::~TThreadMenu() = default;

std::shared_ptr<TThreadMenu> TThreadMenu::Create(Dependencias d, platform::ThreadRegistry& threads) {
  auto thread = std::make_shared<TThreadMenu>(std::move(d));
  threads.adicionarThread(thread);
  return thread;
}

void TThreadMenu::execute(std::stop_token stop) {
  // Only the customer record is waited for: the catalogue is built on test
  // databases too.
  if (!TThreadAcessoBancoBase::passaPortao(d_.ambiente, this, stop, d_.sleeper, false)) return;
  // The first pause is kPrimeiraEspera and each later one is kEsperaConsulta. The flag is looked
  // at only after a pause.
  std::chrono::milliseconds espera = kPrimeiraEspera;
  while (!stop.stop_requested()) {
    TThreadHelper::SleepThread(espera, stop, d_.sleeper);
    if (stop.stop_requested()) return;
    espera = kEsperaConsulta;
    // exchange takes the request and clears the flag in one step, so a request raised while a
    // rebuild runs sets the flag again and is served after the next pause.
    if (d_.wpThreadMenuUpdate.exchange(false)) atualizaCatalogo();
  }
}

std::vector<TThreadMenu::Arvore> TThreadMenu::leArvores() const {
  const RegistroFormulariosMenu registro = RegistroFormulariosMenu::ler(d_.arquivos.registro);
  std::vector<Arvore> arvores;
  for (const FormularioCatalogado& f : kFormularios) {
    const FormularioMenu* registrado = registro.procura(f.classe);
    if (registrado == nullptr) continue;
    try {
      // The file is the registry's class name plus ".json", in the trees' folder.
      arvores.push_back({&f, lerArvoreMenu(d_.arquivos.arvores / (registrado->classe + ".json"))});
    } catch (const std::exception& e) {
      // One unreadable tree fails the whole read, so no rebuild runs on part of the trees, and the
      // table keeps its rows.
      throw EArvoreMenuInvalida("a árvore de menus de " + registrado->classe +
                                " não pôde ser lida: " + e.what());
    }
  }
  return arvores;
}

bool TThreadMenu::atualizaCatalogo() {
  std::vector<Arvore> arvores;
  try {
    arvores = leArvores();
  } catch (const std::exception& e) {
    d_.logErro(std::string("Catálogo de menus não atualizado: ") + e.what());
    return false;
  }
  // A rebuild that meets a lost attachment (its first statement after the
  // engine dropped it) runs once more on a new one: the request was taken
  // from the flag, and dropping it would leave the catalogue stale until
  // someone asks again.
  for (int tentativa = 1;; ++tentativa) {
    try {
      reconstroi(arvores);
      return true;
    } catch (const std::exception& e) {
      // Only the first try is repeated, and only on a lost connection. A second failure, or any
      // other error, is logged and answers false.
      if (tentativa == 1 && isLostConnection(e)) continue;
      d_.logErro(std::string("Erro ao atualizar o catálogo de menus: ") + e.what());
    }
    return false;
  }
}

void TThreadMenu::leVersao() {
  std::error_code ec;
  const fs::path arquivo = caminhoIgnorandoCaixa(d_.arquivos.versao);
  // A missing or unreadable file leaves FVersaoNivra_ as an earlier rebuild read it; it is not
  // cleared here.
  if (!fs::exists(arquivo, ec)) return;
  try {
    FVersaoNivra_ = IniFile::load(arquivo).readString("Version", "Version", "");
  } catch (const std::exception&) {
    // an unreadable file counts as a missing one
  }
}

void TThreadMenu::reconstroi(const std::vector<Arvore>& arvores) {
  // Emptied first, so the deletes at the end compare the table with this rebuild's items alone.
  FMenuList_.clear();
  leVersao();
  // A rebuild that lost the connection left it closed (the query layer
  // marks it): this one starts on a new attachment.
  if (FConnection_ && !FConnection_->Connected()) FConnection_.reset();
  if (!FConnection_) FConnection_ = d_.ambiente.fabricaConexoes().criaeRetornaSQLConnectionBanco();

  TSQLQueryZYN query(FConnection_.get(), std::string(className()));
  std::vector<std::string> script;
  // Every statement of the rebuild shares this transaction. Commit comes only after the
  // renumbering, so a step that raises before it never reaches commit.
  TransactionScope transacao(*FConnection_);
  query.setSQL("select first 1 * from TMENU_NOVOS");
  query.openOrRaise();
  // An empty TMENU_NOVOS marks a first run, which makes catalogaItem give each screen the fixed
  // date.
  FPrimeiraVezMenusNovos_ = query.IsEmpty();
  query.Close();

  for (const Arvore& a : arvores) LoadMenuPesquisa(a.raiz, a.formulario->codigoSistema, script);

  // Names starting with QW, in any case, lose their system code; the next delete looks for
  // duplicates only among rows without one.
  script.push_back("update tmenu set bdcodsis=null where upper(substring(bdmenuname from 1 for 2))=" +
                   quotedSql("QW") + ";");
  // A row is deleted when its name, folder and item occur on more than one row without a system
  // code, unless it is the first row by bdcodigo among the null-system rows of that name.
  script.push_back(
      "delete from tmenu mn where(select count(*) from tmenu where(bdcodsis is "
      "null)and(bdmenuname=mn.bdmenuname)"
      "and(bdmenudir=mn.bdmenudir)and(bdmenuitem=mn.bdmenuitem)group by bdmenuname,bdmenudir,bdmenuitem)>1 "
      "and "
      "RDB$db_KEY <> (select first 1 RDB$db_KEY from tmenu where (bdcodsis is null) "
      "and(bdmenuname=mn.bdmenuname) "
      "order by bdcodigo);");
  // Grown into one condition: each name adds ")or(upper(bdmenuname)=" and its quoted text, and the
  // final ");" closes the last bracket, so a row goes when its upper-cased name equals any of the
  // seven.
  std::string janelas = "delete from tmenu where(upper(bdmenuname)=" + quotedSql("QWSOBRE");
  for (std::string_view nome :
       {"QWMAXIMIZAR_", "QWMINIMIZAR_", "QWPADRAO_", "QWCASCATA_", "QWVERTICAL_", "QWHORIZONTAL_"})
    janelas += ")or(upper(bdmenuname)=" + quotedSql(nome);
  script.push_back(janelas + ");");

  for (int32_t sistema : kSistemasRelatorios) LoadMenuPesquisaReport(query, sistema, script);
  comparaPrivilegios(query, script);
  // Last, so FMenuList_ already holds both the trees' and the reports' items it is compared
  // against.
  LoadScriptDeleteNotExists(query, script);

  for (const std::string& comando : script) {
    try {
      query.setSQLLines({comando});
      query.ExecSQL(true);
    } catch (const std::exception&) {
      // one statement's failure loses that statement alone
    }
  }

  // Renumbers every row from 1 in bdcodigo order, rows without a code last, and updates only rows
  // whose code changes: codes 3, 7 and null become 1, 2 and 3. Unlike the script, a failure here
  // raises.
  query.setSQLLines({"execute block as", " DECLARE VARIABLE v_KEY CHAR(8) CHARACTER SET OCTETS;",
                     " declare variable wnovocodigo integer;", " begin", "   wnovocodigo = 1;",
                     "   for select RDB$DB_KEY from tmenu order by bdcodigo nulls last into :v_KEY do",
                     "   begin",
                     "    update tmenu set bdcodigo = :wnovocodigo where RDB$DB_KEY = :v_KEY and bdcodigo is "
                     "distinct from :wnovocodigo;",
                     "    wnovocodigo = wnovocodigo + 1;", "   end", " end"});
  query.ExecSQL(true);
  transacao.commit();
}

void TThreadMenu::LoadMenuPesquisa(const ItemMenu& raiz, int32_t prCodSis,
                                   std::vector<std::string>& prScript) {
  percorre(raiz, "", prCodSis, prScript);
}

void TThreadMenu::percorre(const ItemMenu& item, const std::string& caminho, int32_t prCodSis,
                           std::vector<std::string>& prScript) {
  // An invisible item, or one captioned "?" or "&?", is left out with its whole subtree.
  if (item.Caption == "&?" || item.Caption == "?" || !item.Visible) return;
  if (!item.Items.empty()) {
    // A folder adds its raw caption and a backslash. A root "Menu" with a child "&Cadastros" gives
    // that child's leaves the path "Menu\&Cadastros\". The marks are removed in catalogaItem.
    const std::string abaixo = caminho + item.Caption + "\\";
    for (const ItemMenu& filho : item.Items) percorre(filho, abaixo, prCodSis, prScript);
    return;
  }
  if (item.Caption == "-") return;
  catalogaItem(item, caminho, prCodSis, prScript);
}

void TThreadMenu::catalogaItem(const ItemMenu& item, const std::string& caminho, int32_t prCodSis,
                               std::vector<std::string>& prScript) {
  std::string_view dir = caminho;
  // One leading and one trailing backslash are dropped, so "Menu\&Cadastros\" becomes
  // "Menu\&Cadastros". The folder keeps "~", which the caption loses.
  if (dir.starts_with('\\')) dir.remove_prefix(1);
  if (dir.ends_with('\\')) dir.remove_suffix(1);
  const std::string caption = semMarcas(item.Caption, {"...", "^", "&", "~"});
  const std::string pasta = semMarcas(std::string(dir), {"...", "^", "&"});
  const std::string codigo = std::to_string(prCodSis);
  const std::string nome = quotedSql(item.Name);
  // FMenuList_ gets the raw name with the cleaned caption and folder, the same three values the
  // row is written with, so LoadScriptDeleteNotExists finds the row there.
  FMenuList_.push_back({item.Name, caption, pasta, prCodSis});

  // Matched on all four columns, so a changed caption or folder inserts a new row. The old row is
  // deleted at the end of the rebuild because it is no longer catalogued.
  prScript.push_back(
      "UPDATE OR INSERT INTO TMENU(BDMENUITEM,BDMENUDIR,BDCODSIS,BDMENUNAME,BDVERSAO,BDTAG)VALUES(" +
      quotedSql(caption) + "," + quotedSql(pasta) + "," + codigo + "," + nome + "," +
      quotedSql(FVersaoNivra_) + "," + std::to_string(item.Tag) +
      ")MATCHING(BDMENUITEM,BDMENUDIR,BDCODSIS,BDMENUNAME);");

  const std::string primeiraParte = item.Name.substr(0, item.Name.find('_'));
  // The screen is the name up to its first '_', without its first two characters:
  // "mmCadastroCliente_Abrir" gives "CadastroCliente". A name without '_' is taken whole; one
  // shorter than two characters gives empty text.
  const std::string tela = quotedSql(primeiraParte.substr(std::min<size_t>(2, primeiraParte.size())));
  // Only on a first run, and never for RELSEQUENCIARELATORIOS items, is the screen written with
  // the fixed date. Otherwise an existing row keeps its own date.
  if (FPrimeiraVezMenusNovos_ && upperAscii(item.Name).find("RELSEQUENCIARELATORIOS") == std::string::npos)
    prScript.push_back("update or insert into TMENU_NOVOS(BDMENUNAME, BDDATACADASTRO)values(" + tela +
                       ", '01.01.2000')matching(BDMENUNAME);");
  else
    prScript.push_back("update or insert into TMENU_NOVOS(BDMENUNAME)values(" + tela +
                       ")matching(BDMENUNAME);");

  prScript.push_back("update or insert into tprivilegio(bditempriv,bdcodsis)values(" + nome + "," + codigo +
                     ")matching(bditempriv);");
  for (int nivel = 1; nivel <= 4; ++nivel)
    prScript.push_back("update or insert into tpermissao_privilegio(bdcodper,bditempriv,bdcodgrupo)values(" +
                       std::to_string(nivel) + "," + nome + ",1)matching(bdcodper,bditempriv,bdcodgrupo);");
  prScript.push_back(
      "update or insert into tprivilegio_grupousuario(bdcodgrupo,bditempriv,bdcodsis)values(1," + nome + "," +
      codigo + ")matching(bdcodgrupo,bditempriv);");
}

std::vector<std::pair<std::string, std::vector<std::string>>> TThreadMenu::getReportMenu(TSQLQueryZYN& q,
                                                                                         int32_t prCodSis,
                                                                                         int32_t prTipo) {
  q.setSQL("select BDCODREP, BDCHAVEZYN, BDTIPREP, BDMENUREP, BDDESCREP from TRepositorio where bdcodsis = " +
           std::to_string(prCodSis) + " and bdtiprep = " + std::to_string(prTipo) +
           " order by bdmenurep, bddescrep");
  q.openOrRaise();
  std::vector<std::pair<std::string, std::vector<std::string>>> relatorios;
  for (; !q.Eof(); q.Next()) {
    std::vector<std::string> linhas;
    // The field order matters: LoadMenuPesquisaReport takes BDCODREP from the first line and
    // BDMENUREP from the fourth.
    for (std::string_view campo : {"BDCODREP", "BDCHAVEZYN", "BDTIPREP", "BDMENUREP", "BDDESCREP"})
      linhas.push_back(std::string(campo) + "=" + texto(q, campo));
    const std::optional<int64_t> chave = q.FieldByName("BDCHAVEZYN").asInt64();
    // The suffix is always six characters. Types 0 and 2 give ".rel" and other types ".exp"; then
    // comes "_1" when BDCHAVEZYN is null or not positive, otherwise "_0". Menu "Vendas",
    // description "Mensal", type 0 and key 5 give "Vendas\Mensal.rel_0".
    const std::string fim =
        std::string(prTipo == 0 || prTipo == 2 ? ".rel" : ".exp") + (!chave || *chave <= 0 ? "_1" : "_0");
    relatorios.emplace_back(texto(q, "BDMENUREP") + "\\" + texto(q, "BDDESCREP") + fim, std::move(linhas));
  }
  q.Close();
  return relatorios;
}

void TThreadMenu::LoadMenuPesquisaReport(TSQLQueryZYN& q, int32_t prCodSis,
                                         std::vector<std::string>& prScript) {
  // The field names hold no '=', so the value is everything after the first one, even if the value
  // holds '='.
  const auto depoisDoIgual = [](const std::string& linha) { return linha.substr(linha.find('=') + 1); };
  for (int32_t tipo : {0, 2, 1}) {
    const std::string_view topo = tipo == 1 ? kPastaIntegracao : kPastaRelatorio;
    for (const auto& [chave, linhas] : getReportMenu(q, prCodSis, tipo)) {
      // The key ends in six characters of kind and key mark; what the last
      // "\" leaves is the description, unless the description holds one.
      std::string caption = chave.substr(chave.rfind('\\') + 1);
      // "Vendas\Mensal.rel_0" leaves "Mensal.rel_0", and dropping six characters gives "Mensal".
      caption.resize(caption.size() >= 6 ? caption.size() - 6 : 0);
      const std::string nome = std::string(kPrefixoRelatorio) + depoisDoIgual(linhas[0]);
      const std::string menu = depoisDoIgual(linhas[3]);
      // A blank menu puts the item at the top folder; "Vendas" with type 0 gives
      // "Relatório\Vendas".
      const std::string dir = trim(menu).empty() ? std::string(topo) : std::string(topo) + "\\" + menu;
      FMenuList_.push_back({nome, caption, dir, prCodSis});
      prScript.push_back(
          "UPDATE OR INSERT INTO TMENU(BDMENUITEM,BDMENUDIR,BDCODSIS,BDMENUNAME,BDVERSAO)VALUES(" +
          quotedSql(caption) + "," + quotedSql(dir) + "," + std::to_string(prCodSis) + "," + quotedSql(nome) +
          "," + quotedSql(FVersaoNivra_) + ")MATCHING(BDMENUITEM,BDMENUDIR,BDCODSIS,BDMENUNAME);");
    }
  }
}

void TThreadMenu::comparaPrivilegios(TSQLQueryZYN& q, std::vector<std::string>& prScript) {
  q.clearSQL();
  for (std::string_view linha : {"select max(bdtotal) as BDMAX, min(bdtotal) as BDMIN from (",
                                 "select count(*) as bdtotal from tprivilegio priv",
                                 "inner join trepositorio rep on (Trim(cast(rep.bdcodrep as varchar(6))) = "
                                 "priv.bditempriv)",
                                 "union", "select count(*) as bdtotal from tprivilegio priv",
                                 "inner join trepositorio rep on (rep.bddescrep = priv.bditempriv)",
                                 "union all", "select count(*) as bdtotal from trepositorio)"})
    q.addSQL(linha);
  q.openOrRaise();
  // Three counts: privileges matching a repository code, privileges matching a description, and
  // all repository rows. If any two differ, max and min differ: 10, 10 and 12 give 12 and 10, and
  // the repairs are queued. All equal queues nothing.
  const bool difere = q.FieldByName("BDMAX").asInt64() != q.FieldByName("BDMIN").asInt64();
  q.Close();
  if (!difere) return;
  prScript.push_back(
      "insert into TPRIVILEGIO(BDITEMPRIV,BDCODSIS)select BDDESCREP,BDCODSIS from TREPOSITORIO X where not "
      "exists(select first 1 * from TPRIVILEGIO where BDITEMPRIV = X.BDDESCREP);");
  prScript.push_back(
      "insert into TPRIVILEGIO(BDITEMPRIV,BDCODSIS)select bdcodrep, BDCODSIS from TREPOSITORIO X where not "
      "exists(select first 1 * from TPRIVILEGIO where BDITEMPRIV = Trim(cast(X.bdcodrep as varchar(200))));");
  // Group 1's list is rebuilt from every privilege, including those queued earlier in the script;
  // the insert compares item names ignoring case.
  prScript.push_back("delete from TPRIVILEGIO_GRUPOUSUARIO where bdcodgrupo = 1;");
  prScript.push_back(
      "insert into TPRIVILEGIO_GRUPOUSUARIO(BDCODGRUPO,BDITEMPRIV,BDCODSIS)select 1 as "
      "BDCODGRUPO,BDITEMPRIV,BDCODSIS from TPRIVILEGIO Y where not exists(select first 1 * from "
      "TPRIVILEGIO_GRUPOUSUARIO where BDCODGRUPO = 1 and upper(BDITEMPRIV) = upper(Y.BDITEMPRIV) and "
      "BDCODSIS = "
      "Y.BDCODSIS);");
}

void TThreadMenu::LoadScriptDeleteNotExists(TSQLQueryZYN& q, std::vector<std::string>& prScript) {
  // Views into FMenuList_, which this method does not change, so they stay valid throughout.
  std::set<std::tuple<std::string_view, std::string_view, std::string_view>> catalogados;
  for (const TMenuItenList& m : FMenuList_) catalogados.emplace(m.Name, m.Caption, m.Dir);
  try {
    q.setSQL("select * from tmenu");
    q.Open();
    for (; q.Active() && !q.Eof(); q.Next()) {
      const std::string nome = texto(q, "BDMENUNAME"), item = texto(q, "BDMENUITEM"),
                        dir = texto(q, "BDMENUDIR");
      // BDCODSIS is not compared, so a row whose name, item and folder are catalogued under any
      // system stays.
      if (catalogados.contains({nome, item, dir})) continue;
      prScript.push_back("DELETE FROM TMENU WHERE BDMENUITEM = " + quotedSql(item) +
                         " AND BDMENUDIR = " + quotedSql(dir) + " AND BDMENUNAME = " + quotedSql(nome) + ";");
      registraExclusao(nome, item, dir, texto(q, "BDCODSIS"));
    }
  } catch (const std::exception&) {
    // the stale rows stay for the next rebuild
  }
  q.Close();
}

void TThreadMenu::registraExclusao(const std::string& nome, const std::string& item, const std::string& dir,
                                   const std::string& sistema) {
  // Written row by row, so what was queued before a failure is on record.
  try {
    // Each deleted row's section is its menu name, so two deleted rows with the same name leave
    // only the last one's keys.
    IniFile ini = IniFile::load(d_.arquivos.menuDel);
    ini.write(nome, "Caption", item);
    ini.write(nome, "Directory", dir);
    ini.write(nome, "System", sistema);
    ini.save();
  } catch (const std::exception&) {
    // the record is a diagnostic: the delete goes on without it
  }
}

}  // namespace zyn::jobs
