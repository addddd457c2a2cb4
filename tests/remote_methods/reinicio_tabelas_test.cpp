// The restart of the import staging tables on a real database, observed
// through isql-fb: the skipped reload, the load of differences and the full
// load with its indices off, the choice of the mode (clock, TPARAMETRO, rest
// day, other clients), a load group that fails, and the sweep's decision.

#include "remote_methods/reinicio_tabelas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "common/config/settings.h"
#include "common/text/text.h"
#include "database/admin/db_maintenance.h"
#include "platform/process.h"
#include "platform/service_auxiliar.h"
#include "platform/service_control.h"
#include "remote_methods/metodos_fixture.h"
#include "support/isql_anexado.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::remote_methods {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets its own installation with a started service whose outside resources are bound to
// the config alone, then seeds registers and staging tables. Session 0 staging rows copy part of
// the registers (TTERCEIRO 1, TCADPRO 10, INFCOM 100), and session 7 rows plus its TMP_TSESSAO_IMP
// row stand for an import in progress. The tests then check which rows a restart keeps, deletes or
// adds.
class ReinicioTabelasTest : public ::testing::Test {
 protected:
  // globais takes inst's dependencies, so inst must be declared before globais, and sistema before
  // inst, because members initialize in declaration order whatever this list says.
  ReinicioTabelasTest() : globais(inst.dependencias()) {
    globais.iniciarServico();
    RecursosExternos::Ligacoes l;
    l.config = &inst.config();
    globais.recursosExternos().ligar(l);
    // The registers and what the staging tables held before: the register's
    // first rows under session 0, and rows an import session 7 staged.
    for (const char* sql :
         {"insert into TTERCEIRO (BDCODTER, BDNOMETER) values (1, 'Um')",
          "insert into TTERCEIRO (BDCODTER, BDNOMETER, BDCGCTER) values (2, 'Dois', '12345678000195')",
          "insert into TCADPRO (BDCODPROD, BDCODEMP, BDDESCPROD) values (10, 1, 'Dez')",
          "insert into TCADPRO (BDCODPROD, BDCODEMP, BDDESCPROD) values (11, 1, 'Onze')",
          "insert into VEF_BASE_TCADINFCOM (BDORDEMINFCOM, BDCODEMP, BDDESCRICAO) values (100, 1, 'Cem')",
          "insert into VEF_BASE_TCADINFCOM (BDORDEMINFCOM, BDCODEMP, BDDESCRICAO) values (101, 1, 'Cento e "
          "um')",
          "insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER, BDNOMETER) values (0, 1, 1, 'Um')",
          "insert into TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE, BDCODTER, BDNOMETER) values (7, 0, 55, 'Novo')",
          "insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODPROD) values (0, 10, 1, '10')",
          "insert into TMP_TCADPRO (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODPROD) values (7, 0, 1, 'X')",
          "insert into TMP_TCADPRO_PART (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODPROD) values (0, 1, 1, '10')",
          "insert into TMP_TCADPRO_PART (BDSESSAO, BDEDITCHAVE, BDCODEMP, BDCODPROD) values (7, 0, 1, 'X')",
          "insert into TMP_VEF_BASE_TCADINFCOM (BDSESSAO, BDEDITCHAVE, BDORDEMINFCOM) values (0, 100, 100)",
          "insert into TMP_VEF_BASE_TCADINFCOM (BDSESSAO, BDEDITCHAVE, BDORDEMINFCOM) values (7, 0, 1)",
          "insert into TMP_TSESSAO_IMP (BDSESSAO, BDID_TERMINAL) values (7, 3)"})
      inst.executar(sql);
  }

  // Runs a restart at the clock's time.
  void reinicia(bool manual = false) { reinicio()->ReiniciarTabelasTemporarias(manual, {}); }
  // Each call builds a new restart object from a copy of `ligacoes`, so fields a test sets there
  // beforehand (as gerenciador) reach the restart. The clock, sleeper, message sink, sweep
  // recorder and installation code are always replaced by the fixture's own.
  std::unique_ptr<TReinicioTabelasTemporarias> reinicio() {
    TReinicioTabelasTemporarias::Ligacoes l = ligacoes;
    l.clock = &relogio;
    l.sleeper = &sleeper;
    // The sink takes mensagensMutex, the lock mensagem() also takes, so appending and searching
    // never overlap.
    l.logMensagem = [this](std::string_view t) {
      std::lock_guard lock(mensagensMutex);
      mensagens.emplace_back(t);
    };
    // Records each sweep request by its minutes argument, so a test can compare the whole
    // sequence, e.g. {30}.
    l.sweep = [this](int minutos) { sweeps.push_back(minutos); };
    // Read when the restart asks for it, so changing codigoInstalacao between reinicia() calls
    // affects the next restart.
    l.codigoInstalacao = [this] { return codigoInstalacao; };
    return std::make_unique<TReinicioTabelasTemporarias>(globais, std::move(l));
  }
  // Writes under the SERVER section of the installation's config; a later reinicia() picks it up,
  // as the tests that set kNaoReiniciarTemporarias or kNaoSweep and then restart show.
  void ajusta(std::string_view chave, std::string_view valor) {
    inst.config().WriteParametro("SERVER", chave, valor);
  }

  // The rows of a one-column select as isql-fb prints them.
  std::vector<std::string> isql(const std::string& sql) {
    std::vector<std::string> linhas;
    // "set heading off" leaves only the values; lines are trimmed and blank ones dropped, so each
    // entry is one printed row.
    const std::string saida = inst.db().isql("set heading off;\n" + sql + ";\n");
    for (const auto& linha : splitAll(saida, '\n'))
      if (!trim(linha).empty()) linhas.emplace_back(trim(linha));
    return linhas;
  }
  // First printed row, or "<nada>" when the select printed nothing.
  std::string um(const std::string& sql) {
    const auto linhas = isql(sql);
    return linhas.empty() ? "<nada>" : linhas[0];
  }
  // Firebird's LIST joins the ascending BDEDITCHAVE values with commas, e.g. "0,1" for
  // TMP_TTERCEIRO under "1 = 1" after the seed rows 1 and 0. The default condition keeps only
  // session 0.
  std::string chaves(std::string_view tabela, std::string_view condicao = "BDSESSAO = 0") {
    return um("select cast(list(BDEDITCHAVE) as varchar(200)) from (select BDEDITCHAVE from " +
              std::string(tabela) + " where " + std::string(condicao) + " order by 1)");
  }
  // The greatest ARGS that TEST_CALLS holds for that name, or "<nenhum>" when it has no row, which
  // is how the tests tell a load procedure that never ran.
  std::string chamada(std::string_view nome) {
    return um("select coalesce(max(ARGS), '<nenhum>') from TEST_CALLS where NAME = '" + std::string(nome) +
              "'");
  }
  // Sorted names of the inactive indices on TMP_ tables, or "<nenhum>" when every one of them is
  // active.
  std::string inativos() {
    return um(
        "select coalesce(cast(list(trim(RDB$INDEX_NAME)) as varchar(500)), '<nenhum>') from (select "
        "RDB$INDEX_NAME "
        "from RDB$INDICES where RDB$INDEX_INACTIVE = 1 and RDB$RELATION_NAME starting with 'TMP_' order by "
        "1)");
  }
  std::string textoLog() {
    std::string texto;
    // Reads every file of the log folder in directory order, which is unspecified, so callers only
    // search the result with find.
    for (const auto& arquivo : fs::directory_iterator(inst.pasta() / "log"))
      texto += test::lerArquivo(arquivo.path());
    return texto;
  }
  // Empties the text log's files (the writer appends to them still).
  void esvaziaLog() {
    // Without this, a later case in a loop would find the line an earlier case wrote.
    for (const auto& arquivo : fs::directory_iterator(inst.pasta() / "log"))
      std::ofstream(arquivo.path(), std::ios::trunc);
  }
  // Substring match over every message gathered since construction or the last clear().
  bool mensagem(std::string_view texto) {
    std::lock_guard lock(mensagensMutex);
    for (const auto& m : mensagens)
      if (m.find(texto) != std::string::npos) return true;
    return false;
  }

  // 10:00 on a weekday gives the differences load (mode 1) when a test leaves the clock alone;
  // tests move it to 21:00 for the full load (mode 0).
  FakeClock relogio{makeDateTime(2026, 3, 10, 10, 0)};  // a Tuesday
  // The text log turns its files over by their real birth time.
  SystemClock sistema;
  test::InstalacaoTeste inst{sistema};
  TServidorMetodosGlobais globais;
  test::SleeperContado sleeper;
  // The base copied by reinicio(); a test sets fields here before calling reinicia().
  TReinicioTabelasTemporarias::Ligacoes ligacoes;
  // 0 asks for no sweep, which TheSweepRuns... checks before setting 5.
  int32_t codigoInstalacao = 0;
  std::vector<int> sweeps;
  std::mutex mensagensMutex;
  std::vector<std::string> mensagens;
};

// A time as isql-fb shows a TIMESTAMP.
std::string isqlData(LocalDateTime t) {
  const CivilTime c = civil(t);
  char texto[40];
  // Prints four zero fraction digits to match isql's TIMESTAMP output, e.g. 2026-03-10 21:00 gives
  // "2026-03-10 21:00:00.0000"; the 40-byte buffer holds the 24 characters.
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d %02d:%02d:%02d.0000", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return texto;
}

// The id of the attachment a connection holds.
std::string idConexao(TSQLConnectionZYN& c) {
  // The attachment id as text ("" when null), compared with mon$attachment_id to tell whether a
  // connection is still attached.
  TSQLQueryZYN q(&c);
  q.setSQL("select current_connection from rdb$database");
  q.openOrRaise();
  return q.Fields(0).asString().value_or("");
}

// With kNaoReiniciarTemporarias at 21:00 nothing reloads: session 7 rows stay (keys "0,1"), no
// procedure is recorded, yet the mode is still set to 0 by the clock and the import connections
// are still replaced.
TEST_F(ReinicioTabelasTest, WithoutTheReloadOnlyTheImportConnectionsAreRenewed) {
  ajusta(settings::kNaoReiniciarTemporarias.key, "1");
  relogio.set(makeDateTime(2026, 3, 10, 21, 0));
  reinicia();

  EXPECT_EQ(chaves("TMP_TTERCEIRO", "1 = 1"), "0,1");
  EXPECT_EQ(chaves("TMP_TCADPRO", "1 = 1"), "0,10");
  EXPECT_EQ(um("select count(*) from TMP_TSESSAO_IMP"), "1");
  EXPECT_EQ(um("select count(*) from TEST_CALLS"), "0") << "no load procedure ran";
  EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), 0) << "the clock still chose the mode";

  ConexoesImportacao& slots = globais.conexoesImportacao();
  auto participante = slots.FParticipanteConnection();
  // All three import connections must exist and be separate live attachments.
  ASSERT_TRUE(participante && slots.FProdutosConnection() && slots.FConexaoInfCom());
  const std::vector<std::string> ids{idConexao(*participante), idConexao(*slots.FProdutosConnection()),
                                     idConexao(*slots.FConexaoInfCom())};
  for (const auto& id : ids)
    EXPECT_EQ(um("select count(*) from mon$attachments where mon$attachment_id = " + id), "1") << id;
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);

  // The locks are free for another thread.
  auto livres = std::async(std::launch::async, [this] {
    TravasServico& t = globais.travas();
    // Run on another thread so the check shows that no lock is still held by the thread that ran
    // the restart; && stops at the first one already held, and they are unlocked in reverse order
    // only when all three were taken.
    const bool ok =
        t.FParticipanteMutex()->try_lock() && t.FProdutosMutex()->try_lock() && t.FMutexInfCom()->try_lock();
    if (ok) {
      t.FMutexInfCom()->unlock();
      t.FProdutosMutex()->unlock();
      t.FParticipanteMutex()->unlock();
    }
    return ok;
  });
  EXPECT_TRUE(livres.get());

  // The next restart replaces them: a holder keeps working on the old one,
  // and the slots' own old ones end.
  reinicia();
  // The slot now holds a new attachment, while the copy taken before the second restart still
  // reports the old id.
  EXPECT_NE(idConexao(*slots.FParticipanteConnection()), ids[0]);
  EXPECT_EQ(idConexao(*participante), ids[0]);
  EXPECT_EQ(
      um("select count(*) from mon$attachments where mon$attachment_id in (" + ids[1] + ", " + ids[2] + ")"),
      "0");
}

// At the default 10:00 the differences mode runs: rows of sessions above 0 and the import session
// row go, session 0 rows stay and missing ones are added (TTERCEIRO 1 kept, 2 added). "TRUE|"
// means no index was passed for turning off, and TPARAMETRO stays empty because only a full load
// writes its time.
TEST_F(ReinicioTabelasTest, DuringOfficeHoursOnlyTheDifferencesLoad) {
  reinicia();

  EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), 1);
  for (const char* tabela : {"TMP_TTERCEIRO", "TMP_TCADPRO", "TMP_TCADPRO_PART", "TMP_VEF_BASE_TCADINFCOM"})
    EXPECT_EQ(um(std::string("select count(*) from ") + tabela + " where BDSESSAO > 0"), "0") << tabela;
  EXPECT_EQ(chaves("TMP_TTERCEIRO"), "1,2") << "kept, and the missing participant added";
  EXPECT_EQ(chaves("TMP_TCADPRO"), "10,11");
  EXPECT_EQ(chaves("TMP_TCADPRO_PART"), "1");
  EXPECT_EQ(chaves("TMP_VEF_BASE_TCADINFCOM"), "100,101");
  EXPECT_EQ(um("select count(*) from TMP_TSESSAO_IMP"), "0");
  for (const char* carga :
       {"SP_CARREGAR_TMP_TTERCEIRO", "SP_CARREGAR_TMP_TCADPRO", "SP_CARREGAR_TMP_TCADINFCOM"})
    EXPECT_EQ(chamada(carga), "TRUE|") << carga << " saw an inactive index";
  EXPECT_EQ(chamada("SP_CARREGAR_TABELAS_TEMPORARIAS"), "TRUE");
  EXPECT_EQ(um("select count(*) from TEST_CALLS where NAME = 'CLEAR_ALL_TEMPORARY_TABLE'"), "1");
  EXPECT_EQ(um("select count(*) from TPARAMETRO"), "0");
  EXPECT_FALSE(mensagem("para inativo"));
  const std::string log = textoLog();
  EXPECT_NE(log.find("Comando: DELETE FROM TMP_TCADPRO_PART WHERE BDSESSAO > 0; --inicializacao"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Tempo total do reinício das temporárias: "), std::string::npos);
}

// At 21:00 the full load passes each group's indices to its procedure and reactivates them
// afterwards. The message counter runs over all six indices of the three groups, so the first
// shows 1/6, printed as 16%, while TPARAMETRO gets the load time.
TEST_F(ReinicioTabelasTest, AtNightTheFullLoadRunsWithAllButTheKeptIndicesOff) {
  relogio.set(makeDateTime(2026, 3, 10, 21, 0));
  reinicia();

  EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), 0);
  EXPECT_EQ(chamada("SP_CARREGAR_TMP_TTERCEIRO"), "TRUE|TMP_TTERCEIRO_IDX1,TMP_TTERCEIRO_IDX2");
  EXPECT_EQ(chamada("SP_CARREGAR_TMP_TCADPRO"), "TRUE|TMP_TCADPRO_IDX1,TMP_TCADPRO_PART_IDX1");
  EXPECT_EQ(chamada("SP_CARREGAR_TMP_TCADINFCOM"),
            "TRUE|TMP_VEF_BASE_TCADINFCOM_IDX1,TMP_VEF_BASE_TCADINFCOM_IDX2");
  EXPECT_EQ(inativos(), "<nenhum>");
  // The staged copies are the registers, nothing else.
  EXPECT_EQ(chaves("TMP_TTERCEIRO", "1 = 1"), "1,2");
  EXPECT_EQ(um("select count(*) from TMP_TTERCEIRO s join TTERCEIRO t on t.BDCODTER = s.BDEDITCHAVE and "
               "coalesce(t.BDCGCTER, '') = coalesce(s.BDCGCTER, '') and t.BDNOMETER = s.BDNOMETER"),
            "2");
  EXPECT_EQ(chaves("TMP_TCADPRO", "1 = 1"), "10,11");
  // The full load rebuilds staging from the registers only, so the session 0 row that
  // TMP_TCADPRO_PART held is gone too.
  EXPECT_EQ(um("select count(*) from TMP_TCADPRO_PART"), "0");
  EXPECT_EQ(chaves("TMP_VEF_BASE_TCADINFCOM", "1 = 1"), "100,101");
  EXPECT_EQ(um("select BDVALORTIME from TPARAMETRO where BDPARAM = 'NAOCARREGARTEMPORARIAS'"),
            "2026-03-10 21:00:00.0000");
  EXPECT_TRUE(mensagem("Alterando índice TMP_TTERCEIRO_IDX1(1/6 - 16%) para inativo"));
  EXPECT_TRUE(mensagem("Alterou índice TMP_VEF_BASE_TCADINFCOM_IDX2 para ativo"));
  EXPECT_NE(textoLog().find("Comando: DELETE FROM TMP_TTERCEIRO; --inicializacao"), std::string::npos);
}

// modo 0 is the full load and 1 the differences. Value 2 allows a full load only once 23 hours
// passed since the last; value 3 loads everything the day before the rest day, Saturday by default
// and Friday for codes listed in kClientesDescansoSabado; value 1 keeps the differences even at
// night.
TEST_F(ReinicioTabelasTest, TheParameterRowAndTheRestDayChooseTheMode) {
  struct Caso {
    const char* nome;
    int dia, hora, valor, horasDesdeCarga;  // horasDesdeCarga < 0: never loaded
    const char* clientesSabado;
    uint8_t modo;
    const char* linha;
  };
  // 2026-03-13 is a Friday, 2026-03-14 a Saturday; the office's code is 4321.
  const Caso casos[] = {
      {"full load asked, the last 22 hours ago", 10, 10, 2, 22, "", 1, "nas últimas 23 horas"},
      {"full load asked, the last 23 hours ago", 10, 10, 2, 23, "", 0, "Carregando tudo"},
      {"rest-day rule on a Saturday", 14, 21, 3, -1, "", 0, "é o dia anterior ao descanço."},
      {"rest-day rule on a Friday", 13, 21, 3, -1, "", 1, "Iria carregar tudo"},
      {"rest-day rule on a Friday, Saturday-rest office", 13, 21, 3, -1, "99, 4321", 0,
       "é o dia anterior ao descanço."},
      {"differences asked at night", 10, 21, 1, -1, "", 1, "Carregando as diferenças"},
  };
  // Sweeps are switched off so only the mode decision is under test.
  ajusta(settings::kNaoSweep.key, "1");
  inst.executar("insert into TPERSONALIZACAO (BDCODIGO) values (4321)");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    relogio.set(makeDateTime(2026, 3, c.dia, c.hora, 0));
    ajusta(settings::kClientesDescansoSabado.key, c.clientesSabado);
    // Cleared each case so the time a previous full load wrote does not change the next case's
    // choice.
    inst.executar("delete from TPARAMETRO");
    // Without a last load time the row carries only BDVALORINT.
    if (c.horasDesdeCarga < 0) {
      inst.executar("insert into TPARAMETRO (BDPARAM, BDVALORINT) values ('NAOCARREGARTEMPORARIAS', " +
                    std::to_string(c.valor) + ")");
    } else {
      inst.executar(
          "insert into TPARAMETRO (BDPARAM, BDVALORINT, BDVALORTIME) values ('NAOCARREGARTEMPORARIAS', " +
          std::to_string(c.valor) + ", '" + isqlData(relogio.now() - std::chrono::hours(c.horasDesdeCarga)) +
          "')");
    }
    reinicia();
    EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), c.modo);
    EXPECT_NE(textoLog().find(c.linha), std::string::npos);
    // BDVALORTIME equals the clock's time exactly when a full load ran, since only that mode
    // rewrites it.
    EXPECT_EQ(um("select BDVALORTIME from TPARAMETRO") == isqlData(relogio.now()), c.modo == 0);
    esvaziaLog();
  }
}

using zyn::test::IsqlAnexado;

::testing::AssertionResult anexado(TSQLConnectionZYN& c, int pid) {
  // The restart counts the database's other attachments, so the test waits until mon$attachments
  // shows one from that process id before restarting.
  return zyn::test::waitUntil(
      [&] {
        TSQLQueryZYN q(&c);
        q.setSQL("select count(*) from mon$attachments where mon$server_pid = " + std::to_string(pid));
        q.openOrRaise();
        return q.Fields(0).asInt64().value_or(0) > 0;
      },
      "the process to attach to the database");
}

// A manual full load at 10:00 falls back to differences while an isql process is attached,
// reporting it as one extra connection. A process started from the update manager's path also
// attaches, yet the full load still runs with its indices turned off.
TEST_F(ReinicioTabelasTest, AnotherClientTurnsAManualFullLoadIntoDifferencesButTheUpdateManagerDoesNot) {
  // Set before reinicio() copies `ligacoes`, so the restart knows the update manager's path.
  ligacoes.gerenciador = inst.layout().updateDir() / "GerenciadorZYNServico.exe";
  auto conexao = inst.conexao();
  {
    IsqlAnexado isql(inst.pasta(), inst.db().connectionString());
    ASSERT_TRUE(anexado(*conexao, isql.pid()));
    reinicia(true);
    EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), 1);
    EXPECT_NE(textoLog().find("Possui conexões além do servidor (1), carregando apenas diferenças"),
              std::string::npos);
    EXPECT_EQ(chamada("SP_CARREGAR_TMP_TTERCEIRO"), "TRUE|");
  }
  // The isql scope has ended; the log and TEST_CALLS are cleared so the second half's checks see
  // only the second restart.
  esvaziaLog();
  inst.executar("delete from TEST_CALLS");

  // The update manager attached the same way: not another client.
  const fs::path pronto = inst.pasta() / "gerenciador.pronto";
  // The stub is installed under the manager's own file name, attaches with the test database's
  // connection string, creates the ready file and then sleeps until signalled.
  const fs::path programa = zyn::test::installTestStub(
      ligacoes.gerenciador.parent_path(), ligacoes.gerenciador.filename().string(),
      {{"attach", inst.db().connectionString()}, {"ready", pronto.string()}, {"sleep", "signal"}});
  platform::ProcessRegistry processos{inst.pasta()};
  platform::ProcessOptions o;
  o.arguments = {programa.string()};
  auto gerenciador = processos.start(o);
  // The ready file shows the stub is running; the attachment is then confirmed separately before
  // the restart.
  ASSERT_TRUE(zyn::test::waitUntil([&] { return fs::exists(pronto); }, "the manager stand-in to be ready"));
  ASSERT_TRUE(anexado(*conexao, gerenciador.pid()));
  reinicia(true);
  EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), 0);
  EXPECT_EQ(textoLog().find("Possui conexões além do servidor"), std::string::npos);
  EXPECT_EQ(chamada("SP_CARREGAR_TMP_TTERCEIRO"), "TRUE|TMP_TTERCEIRO_IDX1,TMP_TTERCEIRO_IDX2");
  processos.end(gerenciador.pid());
  gerenciador.wait(10s);
}

// A trigger that raises on delete from TMP_TCADPRO makes that group's full load fail: the other
// groups load, its procedure is never recorded, and both its indices stay inactive. The next
// restart, a differences one at 10:00, turns them back on, counting only those two, so the first
// is 1/2 - 50%.
TEST_F(ReinicioTabelasTest, AFailingGroupLeavesItsIndicesOffUntilTheNextRestart) {
  relogio.set(makeDateTime(2026, 3, 10, 21, 0));
  inst.db().isql(
      "CREATE EXCEPTION TEST_FALHA 'falha';\nCOMMIT;\nSET TERM ^ ;\nCREATE TRIGGER TMP_TCADPRO_FALHA FOR "
      "TMP_TCADPRO BEFORE DELETE AS BEGIN "
      "EXCEPTION TEST_FALHA; END^\nSET TERM ; ^\n");
  reinicia();

  EXPECT_EQ(chaves("TMP_TTERCEIRO", "1 = 1"), "1,2") << "the other groups loaded";
  EXPECT_EQ(chaves("TMP_VEF_BASE_TCADINFCOM", "1 = 1"), "100,101");
  EXPECT_EQ(chamada("SP_CARREGAR_TMP_TCADPRO"), "<nenhum>");
  EXPECT_EQ(inativos(), "TMP_TCADPRO_IDX1,TMP_TCADPRO_PART_IDX1");
  EXPECT_NE(textoLog().find("Tempo total do carregamento da tabela \"TMP_TCADPRO,TMP_TCADPRO_PART\""),
            std::string::npos);

  inst.db().isql("DROP TRIGGER TMP_TCADPRO_FALHA;\n");
  mensagens.clear();
  relogio.set(makeDateTime(2026, 3, 11, 10, 0));
  reinicia();
  EXPECT_TRUE(mensagem("Alterando índice TMP_TCADPRO_IDX1(1/2 - 50%) para ativo"));
  EXPECT_TRUE(mensagem("Alterou índice TMP_TCADPRO_PART_IDX1 para ativo"));
  EXPECT_EQ(inativos(), "<nenhum>");
}

// Runs no load at 21:00 so only the sweep is decided: installation code 0 sweeps nothing, 5 asks
// for 30 minutes, and kNaoSweep stops it. The table then checks the rule directly: 150 GB sweeps
// only outside office hours, 100 GB sweeps at 10:00, and NaoSweep never sweeps.
TEST_F(ReinicioTabelasTest, TheSweepRunsOnlyForAnInstallationAndNotWhenSwitchedOff) {
  relogio.set(makeDateTime(2026, 3, 10, 21, 0));
  ajusta(settings::kNaoReiniciarTemporarias.key, "1");
  reinicia();
  EXPECT_TRUE(sweeps.empty()) << "installation code 0";
  codigoInstalacao = 5;
  reinicia();
  EXPECT_EQ(sweeps, std::vector<int>{30});
  ajusta(settings::kNaoSweep.key, "1");
  reinicia();
  EXPECT_EQ(sweeps, std::vector<int>{30});

  struct Caso {
    double gb;
    bool naoSweep, foraExpediente, sweep;
  };
  for (const Caso& c : {Caso{150, false, false, false}, Caso{150, false, true, true},
                        Caso{100, false, false, true}, Caso{1, true, true, false}})
    EXPECT_EQ(TUtilFirebird_ZYN_Nivra::sweepNoReinicioTemporarias(c.gb, c.naoSweep, c.foraExpediente),
              c.sweep)
        << c.gb << " GB" << (c.naoSweep ? ", NaoSweep" : "") << (c.foraExpediente ? ", 21:00" : ", 10:00");
}

// Indexes are zero-based over the start arguments, so index 1 is the second argument and 3 is past
// the end, giving "". Exact and prefix searches are case-sensitive and return -1 when nothing
// matches, as does a helper built without a service.
TEST(ServiceAuxiliarTest, StartParametersAreFoundExactlyOrByTheirBeginning) {
  platform::FakeServiceManager manager;
  FakeClock clock(makeDateTime(2026, 3, 10));
  FakeSleeper sleeper;
  platform::TServiceHelperZYN servico(manager, clock, sleeper,
                                      {"--x", "ReinicioPorProcessoAutomatico", "Porta=211"});
  const platform::TServiceAuxiliarZYN aux(&servico);
  EXPECT_EQ(aux.getParametroCount(), 3);
  EXPECT_EQ(aux.getParametro(1), "ReinicioPorProcessoAutomatico");
  EXPECT_EQ(aux.getParametro(3), "");
  EXPECT_TRUE(aux.temParametro("ReinicioPorProcessoAutomatico"));
  EXPECT_FALSE(aux.temParametro("reinicioporprocessoautomatico"));
  EXPECT_FALSE(aux.temParametro("Porta"));
  EXPECT_TRUE(aux.temInicioParametro("Porta="));
  EXPECT_EQ(aux.getIdxParametro("Porta=211"), 2);
  EXPECT_EQ(aux.getIdxInicioParametro("Reinicio"), 1);
  EXPECT_EQ(aux.getIdxParametro("Porta"), -1);
  EXPECT_EQ(aux.getIdxInicioParametro("porta"), -1);
  const platform::TServiceAuxiliarZYN semServico;
  EXPECT_EQ(semServico.getParametroCount(), 0);
  EXPECT_EQ(semServico.getIdxInicioParametro(""), -1);
}

}  // namespace
}  // namespace zyn::remote_methods
