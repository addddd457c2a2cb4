// The menu and privilege catalogue against a real database: the rows a
// rebuild writes from fixture menu trees and the report repository, a
// later rebuild's stale rows, statements and steps that fail, the thread's
// timing on a sleeper the test moves, and the form registry.

#include "jobs/thread_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "common/files/ini_file.h"
#include "common/text/json_helper.h"
#include "jobs/ambiente_fixture.h"
#include "remote_methods/metodos_fixture.h"
#include "support/linhas_consulta.h"
#include "support/wait.h"

namespace zyn::jobs {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using namespace std::chrono_literals;

// A visible leaf; tag defaults to 0.
ItemMenu folha(std::string nome, std::string caption, int32_t tag = 0) {
  return ItemMenu{std::move(nome), std::move(caption), true, tag, {}};
}
ItemMenu menu(std::string nome, std::string caption, std::vector<ItemMenu> itens, bool visivel = true) {
  return ItemMenu{std::move(nome), std::move(caption), visivel, 0, std::move(itens)};
}

// Writes only what differs from the reader's defaults (no caption, visible, tag 0, no items), so
// the trees also test those defaults.
JsonValue json(const ItemMenu& i) {
  JsonValue v = JsonValue::object();
  v.add("name", JsonValue::string(i.Name));
  if (!i.Caption.empty()) v.add("caption", JsonValue::string(i.Caption));
  if (!i.Visible) v.add("visible", JsonValue::boolean(false));
  if (i.Tag != 0) v.add("tag", JsonValue::number(int64_t{i.Tag}));
  if (!i.Items.empty()) {
    JsonValue itens = JsonValue::array();
    for (const ItemMenu& f : i.Items) itens.append(json(f));
    v.add("items", std::move(itens));
  }
  return v;
}

// The thirteen walked forms: office finance carries every case of the
// walk; payroll shares one item with it; the others hold one screen each.
std::map<std::string, ItemMenu> arvoresFixture() {
  // The same item in the finance and payroll trees; the catalogue keeps one row for it.
  const ItemMenu compartilhado = menu("mnUtilitarios", "Utilitários",
                                      {folha("qwCadGrupoUsuario_TGRUPOUSUARIO__CAD", "Grupos de usuários")});
  std::map<std::string, ItemMenu> a;
  // Holds every marker the walk handles: &, ^ and ~ in captions, a "-" separator, a hidden menu, a
  // help menu and window commands. Against kMenuEsperado: "&Bancos..." becomes Bancos under
  // Arquivos, and the ~Especial leaf becomes Especial while its folder stays Arquivos\\~Especiais.
  a["TfrFinanceiroContabilidade"] = menu(
      "mmFinanceiro", "",
      {menu("mnArquivos", "Arquivo^s",
            {folha("fnCadBanco_TBANCO__cad", "&Bancos...", 99), folha("N1", "-"),
             menu("mnEspeciais", "~Especiais", {folha("fnCadEspecial_TESPECIAL__cad", "~Especial", -7991)})}),
       menu("mnRelatorios", "&Relatórios",
            {folha("fnRelatorios_TREL__rel", "Relatórios..."),
             folha("fnRelSequenciaRelatorios_TREL__rel", "Sequência")}),
       menu("mnAjuda", "&?",
            {folha("qwSobre", "Sobre"), menu("mnMais", "Mais", {folha("fnAjuda_TAJUDA__con", "Ajuda")})}),
       menu("mnOculto", "Oculto", {folha("fnOculto_TOCULTO__cad", "Oculto")}, false), compartilhado,
       menu("mnJanelas", "Janelas",
            {folha("qwMaximizar_", "Maximizar"), folha("qwHorizontal_", "Horizontal"),
             folha("qwVertical_", "Vertical"), folha("qwCascata_", "Cascata"), folha("qwPadrao_", "Padrão"),
             folha("qwMultimonitor_", "Multimonitor")})});
  a["TfrFolha"] = menu(
      "mmRH", "",
      {menu("mnCadastros", "Cadastros", {folha("rhCadFuncionario_TFUNCIONARIO__cad", "Funcionários", 100)}),
       compartilhado});
  const std::vector<std::tuple<std::string, std::string, std::string>> simples = {
      {"TfrEscritaFiscal", "efCadNota_TNOTA__cad", "Notas"},
      {"TfrContabilidade", "ctCadConta_TCONTA__cad", "Contas"},
      {"TfrDastrelNivra", "dtCadBem_TBEM__cad", "Bens"},
      {"TfrLalurNivra", "lrCadParte_TPARTE__cad", "Partes"},
      {"TfrControlesNivra", "coCadTarefa_TTAREFA__cad", "Tarefas"},
      {"TfrOrcamentoNivra", "orCadOrcamento_TORCAMENTO__cad", "Orçamentos"},
      {"TfrProtocolosNivra", "ptCadProtocolo_TPROTOCOLO__cad", "Protocolos"},
      {"TfrTemporizadorNivra", "tpCadAgenda_TAGENDA__cad", "Agendas"},
      {"TfrCentralNotificacoesNivra", "cnConAviso_TAVISO__con", "Avisos"},
      {"TfrGestorImpostos", "giConImposto_TIMPOSTO__con", "Impostos"},
      {"TfrBI", "biConPainel_TPAINEL__con", "Painéis"}};
  for (const auto& [classe, nome, caption] : simples)
    a[classe] = menu("mm" + classe.substr(3), "", {menu("mnCadastros", "Cadastros", {folha(nome, caption)})});
  return a;
}

// A sleeper the test moves on: each sleep waits until the test has let
// that much time pass, so the thread polls exactly when the test says.
class SleeperPassos final : public Sleeper {
 public:
  void sleepFor(std::chrono::milliseconds d) override {
    // Counts itself asleep, wakes the test, and waits until the released total covers what it has
    // slept plus d, or until released for good.
    std::unique_lock l(m_);
    ++dormindo_;
    cv_.notify_all();
    // Released time is handed out only in whole sleeps: a 1 s sleep with 0.5 s released stays
    // asleep.
    cv_.wait(l, [&] { return solto_ || dormido_ + d <= liberado_; });
    --dormindo_;
    // Added only after waking, so dormido_ equals liberado_ only once every released sleep has
    // finished.
    dormido_ += d;
    cv_.notify_all();
  }
  // Lets `d` more pass and waits until the thread sleeps again with all of
  // it slept; false when it does not within a minute.
  bool avanca(std::chrono::milliseconds d) {
    std::unique_lock l(m_);
    liberado_ += d;
    cv_.notify_all();
    return cv_.wait_for(l, 60s, [&] { return dormido_ == liberado_ && dormindo_ > 0; });
  }
  // Frees every sleep for good so a terminating thread is not held inside sleepFor at teardown.
  void solta() {
    std::lock_guard l(m_);
    solto_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::chrono::milliseconds liberado_{0}, dormido_{0};
  int dormindo_ = 0;
  bool solto_ = false;
};

class ThreadMenuTest : public remote_methods::test::MetodosRpcFixture {
 protected:
  // Report 12 is type 0 under menu 'Contábil' (folder Relatório\\Contábil), report 30 type 1 with
  // no menu (folder Integração); both are catalogued as mmGerador_Rel_Aut_ plus their code.
  ThreadMenuTest() {
    gravaArvores();
    gravaVersao("7.1.0");
    inst.executar(
        "insert into TREPOSITORIO (BDCODREP, BDCHAVEZYN, BDTIPREP, BDMENUREP, BDDESCREP, BDCODSIS) "
        "values (12, 1, 0, 'Contábil', 'Balancete', 4)");
    inst.executar(
        "insert into TREPOSITORIO (BDCODREP, BDCHAVEZYN, BDTIPREP, BDMENUREP, BDDESCREP, BDCODSIS) "
        "values (30, null, 1, null, 'DRE 01/2024', 3)");
  }
  // terminate alone would not end the thread while it waits in passos, so the sleeper is released
  // after it.
  ~ThreadMenuTest() override {
    if (rodando_) {
      rodando_->terminate();
      passos.solta();
      EXPECT_TRUE(zyn::test::waitUntil([&] { return rodando_->finished(); }, "the menu thread to finish"));
    }
  }

  ArquivosCatalogo arquivos() const {
    // The shipped forms registry, the fixture's trees, the module version file and the menudel.ini
    // a rebuild writes for removed rows.
    return {fs::path(ZYN_DATA_DIR) / "menu_forms", inst.pasta() / "menu_forms",
            inst.layout().modulesDir() / "nivra.ver", inst.pasta() / "menudel.ini"};
  }
  std::shared_ptr<TThreadMenu> criaThread(Sleeper& sleeper) {
    return std::make_shared<TThreadMenu>(TThreadMenu::Dependencias{
        *ambiente, globais.carga().wpThreadMenuUpdate(), sleeper, arquivos(), [this](std::string_view m) {
          std::lock_guard l(logMutex_);
          logs_.emplace_back(m);
        }});
  }
  // The thread running on the test's sleeper, past its start gate.
  TThreadMenu& iniciaThread() {
    // A customer row lets the start gate pass without polling.
    inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    rodando_ = criaThread(passos);
    rodando_->start();
    // Returns once the thread is asleep past its gate, so later steps count from that sleep.
    EXPECT_TRUE(passos.avanca(0ms));
    return *rodando_;
  }

  void gravaArvores() {
    for (const auto& [classe, raiz] : arvores) {
      const fs::path arquivo = inst.pasta() / "menu_forms" / (classe + ".json");
      fs::create_directories(arquivo.parent_path());
      // Truncates so a rewrite after the trees change replaces the old file whole.
      std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << json(raiz).toJson();
    }
  }
  void gravaVersao(const std::string& versao) {
    fs::create_directories(inst.layout().modulesDir());
    std::ofstream(inst.layout().modulesDir() / "nivra.ver", std::ios::trunc)
        << "[Version]\r\nVersion=" << versao << "\r\n";
  }

  std::vector<std::string> linhas(const std::string& sql) {
    // NULL columns come back as "<null>", which kMenuEsperado uses.
    return zyn::test::linhasConsulta(inst.conexao().get(), sql, "<null>");
  }
  std::string versaoGravada() { return inst.escalar("select max(BDVERSAO) from TMENU"); }
  std::vector<std::string> logs() {
    std::lock_guard l(logMutex_);
    return logs_;
  }
  // BDCODIGO runs 1..n over every row.
  void codigosSequenciais() {
    // A failed row or a removed row must leave no gap in BDCODIGO.
    const std::vector<std::string> codigos = linhas("select BDCODIGO from TMENU order by BDCODIGO");
    std::vector<std::string> esperado;
    for (size_t i = 1; i <= codigos.size(); ++i) esperado.push_back(std::to_string(i));
    EXPECT_EQ(codigos, esperado);
  }

  // Columns in the order of kMenuEsperado's fields.
  static constexpr const char* kColunas =
      "select BDMENUITEM, BDMENUDIR, BDCODSIS, BDMENUNAME, BDVERSAO, BDTAG from TMENU";

  // A copy per test, which a test may change and rewrite with gravaArvores.
  std::map<std::string, ItemMenu> arvores = arvoresFixture();
  SleeperPassos passos;
  // The jobs' state the thread's start gate and connections come from.
  FakeSleeper sleeperAmbiente;
  TGravaLogArquivoTXT textLog{inst.pasta() / "log", "ServidorZYN64", clock};
  platform::ThreadRegistry registro{textLog, clock, sleeperAmbiente};
  platform::ProcessRegistry processos{inst.pasta()};
  platform::NamedLocks travas{inst.pasta() / "run", clock, sleeperAmbiente};
  test::EventLogGravado eventLog;
  std::unique_ptr<AmbienteTarefas> ambiente = std::make_unique<AmbienteTarefas>(AmbienteTarefas::Dependencias{
      inst.pasta(), inst.config(), textLog, inst.fabrica(), processos, registro, travas, eventLog, clock,
      sleeperAmbiente, [](std::string_view, int, bool) {}});
  // For direct atualizaCatalogo calls, with no thread running.
  FakeSleeper semEspera;
  std::shared_ptr<TThreadMenu> rodando_;
  std::mutex logMutex_;
  std::vector<std::string> logs_;
};

// item|folder|system code|menu name|version|tag; window commands and the shared item have no
// system code, and report rows have no tag.
const std::vector<std::string> kMenuEsperado = {
    "Bancos|Arquivos|5|fnCadBanco_TBANCO__cad|7.1.0|99",
    "Especial|Arquivos\\~Especiais|5|fnCadEspecial_TESPECIAL__cad|7.1.0|-7991",
    "Relatórios|Relatórios|5|fnRelatorios_TREL__rel|7.1.0|0",
    "Sequência|Relatórios|5|fnRelSequenciaRelatorios_TREL__rel|7.1.0|0",
    "Grupos de usuários|Utilitários|<null>|qwCadGrupoUsuario_TGRUPOUSUARIO__CAD|7.1.0|0",
    "Multimonitor|Janelas|<null>|qwMultimonitor_|7.1.0|0",
    "Funcionários|Cadastros|2|rhCadFuncionario_TFUNCIONARIO__cad|7.1.0|100",
    "Notas|Cadastros|3|efCadNota_TNOTA__cad|7.1.0|0",
    "Contas|Cadastros|4|ctCadConta_TCONTA__cad|7.1.0|0",
    "Bens|Cadastros|6|dtCadBem_TBEM__cad|7.1.0|0",
    "Partes|Cadastros|7|lrCadParte_TPARTE__cad|7.1.0|0",
    "Tarefas|Cadastros|8|coCadTarefa_TTAREFA__cad|7.1.0|0",
    "Orçamentos|Cadastros|9|orCadOrcamento_TORCAMENTO__cad|7.1.0|0",
    "Protocolos|Cadastros|10|ptCadProtocolo_TPROTOCOLO__cad|7.1.0|0",
    "Agendas|Cadastros|13|tpCadAgenda_TAGENDA__cad|7.1.0|0",
    "Avisos|Cadastros|14|cnConAviso_TAVISO__con|7.1.0|0",
    "Impostos|Cadastros|15|giConImposto_TIMPOSTO__con|7.1.0|0",
    "Painéis|Cadastros|18|biConPainel_TPAINEL__con|7.1.0|0",
    "Balancete|Relatório\\Contábil|4|mmGerador_Rel_Aut_12|7.1.0|<null>",
    "DRE 01/2024|Integração|3|mmGerador_Rel_Aut_30|7.1.0|<null>",
};

TEST_F(ThreadMenuTest, FirstRebuildCataloguesTheTreesAndReportsWithTheirScreensAndPermissions) {
  auto thread = criaThread(semEspera);
  // A direct call on the test's own thread, without the start gate.
  ASSERT_TRUE(thread->atualizaCatalogo()) << ::testing::PrintToString(logs());

  EXPECT_THAT(linhas(kColunas), UnorderedElementsAreArray(kMenuEsperado));
  codigosSequenciais();

  // First fill: every screen dated 01.01.2000 but the report sequence.
  EXPECT_EQ(linhas("select count(*) from TMENU_NOVOS"), std::vector<std::string>{"23"});
  // On a first fill only the report sequence screen is left with a date other than 2000-01-01.
  EXPECT_THAT(linhas("select BDMENUNAME from TMENU_NOVOS where BDDATACADASTRO is distinct from '2000-01-01'"),
              ElementsAre("RelSequenciaRelatorios"));
  EXPECT_EQ(linhas("select count(*) from TMENU_NOVOS where BDMENUNAME in ('Multimonitor', 'Maximizar', "
                   "'CadGrupoUsuario', 'CadBanco', 'CadFuncionario', 'Sobre', 'Ajuda', 'Oculto')"),
            std::vector<std::string>{"5"});

  // Four permission levels of group 1 per catalogued menu item (the window
  // commands too), none for reports; the shared item keeps the code of the
  // last module that stored it.
  const std::vector<std::string> permissoes = linhas(
      "select count(*), min(BDCODPER), max(BDCODPER), min(BDCODGRUPO), max(BDCODGRUPO) "
      "from TPERMISSAO_PRIVILEGIO group by BDITEMPRIV");
  // 23 items, each with permission levels 1 to 4, all for group 1.
  EXPECT_EQ(permissoes, std::vector<std::string>(23, "4|1|4|1|1"));
  // The shared item's privilege carries 2, payroll's code.
  EXPECT_THAT(
      linhas("select BDCODSIS from TPRIVILEGIO where BDITEMPRIV = 'qwCadGrupoUsuario_TGRUPOUSUARIO__CAD'"),
      ElementsAre("2"));

  // The report privileges (the comparison counted 0, 0, 2), and group 1 is
  // the whole privilege table.
  EXPECT_THAT(linhas("select BDITEMPRIV || '|' || BDCODSIS from TPRIVILEGIO where BDITEMPRIV in "
                     "('Balancete', '12', 'DRE 01/2024', '30')"),
              UnorderedElementsAreArray({"Balancete|4", "12|4", "DRE 01/2024|3", "30|3"}));
  const std::string privilegios = "select BDITEMPRIV || '|' || coalesce(BDCODSIS, -1) from TPRIVILEGIO";
  // The 23 items plus four report privileges, each report listed by description and by code.
  EXPECT_EQ(linhas(privilegios).size(), 27u);
  EXPECT_THAT(linhas("select BDITEMPRIV || '|' || coalesce(BDCODSIS, -1) from TPRIVILEGIO_GRUPOUSUARIO "
                     "where BDCODGRUPO = 1"),
              UnorderedElementsAreArray(linhas(privilegios)));

  // Nothing changed: the same rows, no privilege added, codes still 1..n.
  ASSERT_TRUE(thread->atualizaCatalogo());
  EXPECT_THAT(linhas(kColunas), UnorderedElementsAreArray(kMenuEsperado));
  EXPECT_EQ(linhas(privilegios).size(), 27u);
  codigosSequenciais();
  EXPECT_FALSE(fs::exists(arquivos().menuDel));
}

TEST_F(ThreadMenuTest, LaterRebuildDeletesAndRecordsStaleRowsAndLeavesNewScreensUndated) {
  auto thread = criaThread(semEspera);
  ASSERT_TRUE(thread->atualizaCatalogo());

  // Hides the Notas leaf under Cadastros, so it drops out as a stale row.
  arvores["TfrEscritaFiscal"].Items[0].Items[0].Visible = false;
  arvores["TfrFolha"].Items[0].Items.push_back(folha("rhCadDependente_TDEPENDENTE__cad", "Dependentes"));
  gravaArvores();
  // Removing report 30 makes its catalogue row stale too.
  inst.executar("delete from TREPOSITORIO where BDCODREP = 30");
  ASSERT_TRUE(thread->atualizaCatalogo());

  std::vector<std::string> esperado;
  for (const std::string& l : kMenuEsperado)
    if (l.find("efCadNota") == std::string::npos && l.find("Rel_Aut_30") == std::string::npos)
      esperado.push_back(l);
  esperado.push_back("Dependentes|Cadastros|2|rhCadDependente_TDEPENDENTE__cad|7.1.0|0");
  EXPECT_THAT(linhas(kColunas), UnorderedElementsAreArray(esperado));
  codigosSequenciais();

  const IniFile menuDel = IniFile::load(arquivos().menuDel);
  // One section per removed row, with its caption, folder and system code as they were catalogued.
  EXPECT_THAT(menuDel.sections(), ElementsAre("efCadNota_TNOTA__cad", "mmGerador_Rel_Aut_30"));
  EXPECT_EQ(menuDel.readString("efCadNota_TNOTA__cad", "Caption", "?"), "Notas");
  EXPECT_EQ(menuDel.readString("efCadNota_TNOTA__cad", "Directory", "?"), "Cadastros");
  EXPECT_EQ(menuDel.readString("efCadNota_TNOTA__cad", "System", "?"), "3");
  EXPECT_EQ(menuDel.readString("mmGerador_Rel_Aut_30", "Caption", "?"), "DRE 01/2024");
  EXPECT_EQ(menuDel.readString("mmGerador_Rel_Aut_30", "Directory", "?"), "Integração");
  EXPECT_EQ(menuDel.readString("mmGerador_Rel_Aut_30", "System", "?"), "3");

  // Only the new Dependentes screen and the report sequence get a real date; every other screen
  // keeps 2000-01-01.
  EXPECT_THAT(linhas("select BDMENUNAME from TMENU_NOVOS where BDDATACADASTRO is distinct from '2000-01-01'"),
              UnorderedElementsAreArray({"RelSequenciaRelatorios", "CadDependente"}));
}

TEST_F(ThreadMenuTest, AStatementThatFailsLosesOnlyItsRow) {
  // A trigger that rejects the insert of one menu name only.
  inst.db().isql(
      "CREATE EXCEPTION E_TESTE_MENU 'item recusado';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TESTE_MENU FOR TMENU BEFORE INSERT AS BEGIN\n"
      "  IF (NEW.BDMENUNAME = 'rhCadFuncionario_TFUNCIONARIO__cad') THEN EXCEPTION E_TESTE_MENU;\n"
      "END^\n"
      "SET TERM ; ^\n");
  auto thread = criaThread(semEspera);
  // The rebuild still reports success: only the rejected row is missing, and codes stay 1..n with
  // no gap.
  ASSERT_TRUE(thread->atualizaCatalogo());
  std::vector<std::string> esperado;
  for (const std::string& l : kMenuEsperado)
    if (l.find("rhCadFuncionario") == std::string::npos) esperado.push_back(l);
  EXPECT_THAT(linhas(kColunas), UnorderedElementsAreArray(esperado));
  codigosSequenciais();
}

TEST_F(ThreadMenuTest, AMissingOrBrokenTreeChangesNothingAndTheLogNamesTheForm) {
  auto thread = criaThread(semEspera);
  for (const char* conteudo :
       {"", "{\"name\": \"mmRH\", \"items\": [", "{\"name\": \"mmRH\", \"visble\": false}"}) {
    SCOPED_TRACE(conteudo);
    const fs::path arquivo = inst.pasta() / "menu_forms" / "TfrFolha.json";
    if (*conteudo == '\0')
      fs::remove(arquivo);
    else
      std::ofstream(arquivo, std::ios::trunc) << conteudo;
    logs_.clear();
    EXPECT_FALSE(thread->atualizaCatalogo());
    // Nothing is written for the other forms either.
    EXPECT_EQ(linhas("select count(*) from TMENU"), std::vector<std::string>{"0"});
    EXPECT_EQ(linhas("select count(*) from TPRIVILEGIO"), std::vector<std::string>{"0"});
    ASSERT_EQ(logs().size(), 1u);
    EXPECT_THAT(logs()[0], HasSubstr("TfrFolha"));
  }
}

TEST_F(ThreadMenuTest, RebuildsThirtySecondsAfterTheGateAndThenOnEachRequestOverTheProtocol) {
  iniciaThread();
  // The first rebuild waits 30 s past the gate: none at 29 s, one at 30 s.
  ASSERT_TRUE(passos.avanca(29s));
  EXPECT_EQ(inst.escalar("select count(*) from TMENU"), "0") << "no rebuild before 30 s";
  ASSERT_TRUE(passos.avanca(1s));
  EXPECT_EQ(versaoGravada(), "7.1.0");

  // No request, no rebuild.
  gravaVersao("7.2.0");
  // A new version on disk with no request changes nothing.
  ASSERT_TRUE(passos.avanca(3s));
  EXPECT_EQ(versaoGravada(), "7.1.0");

  auto c = connect();
  // The request over the protocol sets the update flag; the next 1 s step rebuilds and the flag is
  // cleared.
  c->call("TZYNMetodos", "AtualizaPesquisaTela", {});
  ASSERT_TRUE(passos.avanca(1s));
  EXPECT_EQ(versaoGravada(), "7.2.0");
  EXPECT_FALSE(globais.carga().wpThreadMenuUpdate().load());

  // A module folder that ships the version file in capitals.
  fs::remove(inst.layout().modulesDir() / "nivra.ver");
  // The version file is found though its name is in capitals.
  std::ofstream(inst.layout().modulesDir() / "NIVRA.VER") << "[Version]\r\nVersion=7.3.0\r\n";
  c->call("TZYNMetodos", "AtualizaPesquisaTela", {});
  ASSERT_TRUE(passos.avanca(1s));
  EXPECT_EQ(versaoGravada(), "7.3.0");
}

TEST_F(ThreadMenuTest, AFailedRenumberingIsRolledBackAndLoggedAndTheThreadRebuildsOnTheNextRequest) {
  inst.db().isql(
      "CREATE EXCEPTION E_TESTE_MENU 'renumeração recusada';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TESTE_MENU FOR TMENU BEFORE UPDATE AS BEGIN\n"
      "  IF (NEW.BDCODIGO IS DISTINCT FROM OLD.BDCODIGO) THEN EXCEPTION E_TESTE_MENU;\n"
      "END^\n"
      "SET TERM ; ^\n");
  iniciaThread();
  ASSERT_TRUE(passos.avanca(30s));
  // The failure rolls the whole rebuild back: menu, new screens and privileges stay empty, with
  // one log line giving the error.
  EXPECT_EQ(inst.escalar("select count(*) from TMENU"), "0");
  EXPECT_EQ(inst.escalar("select count(*) from TMENU_NOVOS"), "0");
  EXPECT_EQ(inst.escalar("select count(*) from TPRIVILEGIO"), "0");
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_THAT(logs()[0], HasSubstr("renumeração recusada"));

  inst.db().isql("DROP TRIGGER T_TESTE_MENU;\n");
  // Setting the flag directly works like a request over the protocol.
  globais.carga().wpThreadMenuUpdate() = true;
  ASSERT_TRUE(passos.avanca(1s));
  EXPECT_THAT(linhas(kColunas), UnorderedElementsAreArray(kMenuEsperado));
  codigosSequenciais();
}

// A request that meets the lost attachment is not dropped: the rebuild
// runs again, once, on a new attachment.
TEST_F(ThreadMenuTest, ARequestRightAfterItsAttachmentIsDeletedRebuildsOnANewOne) {
  // Attachments open before the thread starts are spared below, so only the thread's own
  // attachment is cut.
  const std::vector<std::string> antes = linhas("select MON$ATTACHMENT_ID from MON$ATTACHMENTS");
  iniciaThread();
  ASSERT_TRUE(passos.avanca(30s));
  ASSERT_EQ(versaoGravada(), "7.1.0");

  std::string outras;
  for (const std::string& id : antes) outras += "," + id;
  // The leading 0 keeps the list valid when antes is empty; system attachments and the test's own
  // connection are kept.
  inst.executar(
      "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION and MON$SYSTEM_FLAG = 0 "
      "and MON$ATTACHMENT_ID not in (0" +
      outras + ")");
  gravaVersao("7.2.0");
  globais.carga().wpThreadMenuUpdate() = true;
  // The rebuild that meets the cut attachment runs again on a new one: new version, and nothing
  // logged.
  ASSERT_TRUE(passos.avanca(1s));
  EXPECT_EQ(versaoGravada(), "7.2.0");
  EXPECT_TRUE(logs().empty()) << ::testing::PrintToString(logs());
}

TEST(RegistroFormulariosMenu, HoldsTheFifteenFormsAndFindsThemIgnoringCase) {
  const auto registro = RegistroFormulariosMenu::ler(fs::path(ZYN_DATA_DIR) / "menu_forms");
  ASSERT_EQ(registro.formularios().size(), 15u);
  int walked = 0;
  // Forms with a system code are the 13 that are walked; two are registered without one.
  for (const FormularioMenu& f : registro.formularios()) walked += f.codigoSistema ? 1 : 0;
  EXPECT_EQ(walked, 13);

  // Lookups ignore case and return the stored class spelling; an unknown class gives null.
  ASSERT_NE(registro.procura("TfrLaluRNivra"), nullptr);
  EXPECT_EQ(registro.procura("TfrLaluRNivra")->classe, "TfrLalurNivra");
  EXPECT_EQ(registro.procura("TfrPonto")->codigoSistema, std::nullopt);
  EXPECT_EQ(registro.procura("TfrFinanceiroServico"), nullptr);
  EXPECT_EQ(registro.procura("TfrMenuNivra"), nullptr);
  // Each walked registered form is catalogued under the code it registers.
  for (const auto& f : TThreadMenu::kFormularios)
    if (const FormularioMenu* r = registro.procura(f.classe)) {
      EXPECT_EQ(r->codigoSistema, f.codigoSistema) << f.classe;
    }
}

TEST(ArvoreMenu, ReadsDefaultsAndRefusesWhatIsNotATree) {
  zyn::test::TempDir pasta;
  const ItemMenu raiz = lerArvoreMenu(pasta.write(
      "a.json",
      R"({"name":"mm","items":[{"name":"x","caption":"X","tag":-799,"visible":false},{"name":"y"}]})"));
  ASSERT_EQ(raiz.Items.size(), 2u);
  EXPECT_EQ(raiz.Caption, "");
  EXPECT_TRUE(raiz.Visible);
  EXPECT_EQ(raiz.Items[0].Tag, -799);
  EXPECT_FALSE(raiz.Items[0].Visible);
  EXPECT_EQ(raiz.Items[1].Tag, 0);
  EXPECT_TRUE(raiz.Items[1].Visible);

  for (const char* ruim :
       {R"([])", R"({"caption":"sem nome"})", R"({"name":"mm","tag":"1"})", R"({"name":"mm","tag":1.5})",
        R"({"name":"mm","items":{}})", R"({"name":"mm","Visible":true})"})
    EXPECT_THROW(lerArvoreMenu(pasta.write("b.json", ruim)), EArvoreMenuInvalida) << ruim;
  EXPECT_THROW(lerArvoreMenu(pasta / "nao_existe.json"), EArvoreMenuInvalida);
}

}  // namespace
}  // namespace zyn::jobs
