// The company deletion and the certificate migration timer processes over
// console worker stubs, the update manager's stand-in and the injectable
// clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "common/config/layout.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/exclusao_empresas.h"
#include "jobs/migracao_certificado.h"
#include "jobs/processos_timers.h"
#include "server_host/server_log.h"
#include "server_host/servicos_tarefas.h"
#include "support/free_port.h"
#include "support/sibling_stand_in.h"
#include "support/temp_dir.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::jobs::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Suffix of each company's line in the run summary; linhas() builds the expected text from it.
constexpr std::string_view kSucesso = " foi excluída com sucesso!";

// Today at that time: the text logs purge their files by age against the clock.
LocalDateTime hoje(int hora, int minuto) {
  // The date comes from the real clock, only hour and minute are chosen, so the logs' age-based
  // purge of their files keeps what the test writes.
  const CivilTime c = civil(toLocal(std::chrono::system_clock::now()));
  return makeDateTime(c.year, c.month, c.day, hora, minuto);
}

// A base folder whose log writer is the server's (LogExclusaoEmpresas > 0),
// with the manager's port and the server's identity in its settings.
class Exclusao {
 public:
  // relogio is constructed before inst because inst takes its address. The manager is made first
  // so its port goes into the settings; without one a free loopback port is written, so connecting
  // to the manager fails.
  explicit Exclusao(int hora, int minuto = 0, bool comGerenciador = true)
      : relogio(hoje(hora, minuto)), inst(&relogio) {
    if (comGerenciador) gerenciador = std::make_unique<zyn::test::GerenciadorStandIn>();
    const int porta = gerenciador ? gerenciador->port() : zyn::test::freeLoopbackPort();
    inst.base.write("ServidorZYN.ini", "[SERVER]\r\nDATABASE=" + inst.db.file().string() +
                                           "\r\nLogExclusaoEmpresas=1\r\n[GERENCIADOR]\r\nPORT=" +
                                           std::to_string(porta) + "\r\n");
    // The identity file is made owner-only (0600) before it is loaded.
    const auto arquivo = inst.base.write("identidade.conf", zyn::test::SiblingStandIn::secretsLines());
    ::chmod(arquivo.c_str(), 0600);
    identidade = SecretsFile::load(arquivo);
    logServidor = std::make_unique<server_host::TGravaLogArquivoTXT_Servidor>(
        inst.base.path() / "log", "ServidorZYN64", relogio, *inst.config);
    ambiente =
        std::make_unique<AmbienteTarefas>(AmbienteTarefas::Dependencias{inst.base.path(),
                                                                        *inst.config,
                                                                        *logServidor,
                                                                        *inst.fabrica,
                                                                        inst.processos,
                                                                        *inst.threads,
                                                                        inst.travas,
                                                                        inst.eventLog,
                                                                        relogio,
                                                                        inst.sleeper,
                                                                        [](std::string_view, int, bool) {},
                                                                        nullptr,
                                                                        {},
                                                                        [] { return false; },
                                                                        [] { return 8; }});
    // The process gets a backup manager opened from the settings written above and the loaded
    // identity, so it talks to the manager's port.
    processo = std::make_unique<TProcessoExclusaoEmpresas>(
        *ambiente, server_host::abreGerenciadorBackup(*inst.config, identidade));
  }

  // The mailbox mode is always added last, so each worker's delivery lands in TEST_CALLS where
  // entregues() reads it.
  void worker(std::vector<std::pair<std::string, std::string>> modos = {}) {
    modos.push_back({"mailbox", inst.db.connectionString()});
    zyn::test::installTestStub(inst.base.path(), "ZORIRIZEVUDEREZAZER.EXE", modos);
  }
  // Company, head office (0: none), BDEXCLUIREMP, BDEXCLUIREMP_PARAR, BDEXCLUIR_QDO.
  void empresa(int codigo, int matriz, const char* marca, const char* parar, const char* quando) {
    auto texto = [](const char* v) {
      return v == nullptr ? std::string("NULL") : "'" + std::string(v) + "'";
    };
    inst.executar(
        "insert into TEMPRESAS (BDCODEMP, BDCODMATRIZ, BDEXCLUIREMP, BDEXCLUIREMP_PARAR, BDEXCLUIR_QDO) "
        "values (" +
        std::to_string(codigo) + ", " + (matriz > 0 ? std::to_string(matriz) : "NULL") + ", " + texto(marca) +
        ", " + texto(parar) + ", " + (quando == nullptr ? "NULL" : quando) + ")");
  }
  // The next run: 300 s later.
  void roda() {
    // Each run passes a full 300 s period, enough for the timer to be due; 299 s is not.
    relogio.advance(300s);
    processo->executa();
  }
  // The pid of the worker of the nth company handed over, once it has
  // recorded it; one other than `anterior`.
  int32_t workerDa(size_t entregas, int32_t anterior = 0) {
    // Polls until at least `entregas` deliveries exist and the highest recorded BDPID is nonzero
    // and differs from `anterior`; after a timeout it records a failure and returns whatever pid
    // it last read.
    int32_t pid = 0;
    EXPECT_TRUE(zyn::test::waitUntil(
        [&] {
          if (entregues().size() >= entregas)
            pid = static_cast<int32_t>(
                inst.contagem("select coalesce(max(BDPID), 0) from TZORIRIZEVUDEREZAZER"));
          return pid != 0 && pid != anterior;
        },
        "a new worker to record its pid"))
        << entregas;
    return pid;
  }
  // The companies the workers got, in order.
  std::vector<std::string> entregues() {
    std::vector<std::string> r;
    // Drops the first field of each mailbox row, keeping e.g. "19|{\"empresa\":100}"; a row
    // without '|' is kept whole because npos + 1 is 0.
    for (const auto& a : chamadas("mailbox")) r.push_back(a.substr(a.find('|') + 1));
    return r;
  }
  std::vector<std::string> chamadas(const std::string& nome) {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    q.setSQL("select ARGS from TEST_CALLS where NAME = '" + nome + "' order by ID");
    q.openOrRaise();
    std::vector<std::string> r;
    for (; !q.Eof(); q.Next()) r.push_back(q.Fields(0).asString().value_or(""));
    return r;
  }
  // The summary of the only audit-log row.
  std::string resumo() {
    const auto c = chamadas("SP_INSERIR_LOG");
    EXPECT_EQ(c.size(), 1u);
    if (c.empty()) return "<none>";
    std::vector<std::string> partes;
    std::string resto = c[0];
    // Each '|' found ends a field and the rest moves past it; the tail after the last '|' is
    // pushed after the loop.
    for (size_t p; (p = resto.find('|')) != std::string::npos; resto = resto.substr(p + 1))
      partes.push_back(resto.substr(0, p));
    partes.push_back(resto);
    EXPECT_EQ(partes.size(), 20u) << c[0];
    return partes.size() > 8 ? partes[8] : "<none>";
  }
  std::string marca(int codigo) {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    q.setSQL("select coalesce(BDEXCLUIREMP, 'NULL') from TEMPRESAS where BDCODEMP = " +
             std::to_string(codigo));
    q.openOrRaise();
    // "<gone>" means the company row was deleted; a NULL mark reads as the text "NULL" through
    // coalesce.
    return q.IsEmpty() ? "<gone>" : q.Fields(0).asString().value_or("");
  }
  std::string log() {
    std::string tudo;
    std::error_code ec;
    // The error_code overload makes a missing log folder yield empty text rather than throw; every
    // LogExclusaoEmpresas_PID file is appended.
    for (const auto& f : fs::directory_iterator(inst.base.path() / "log", ec))
      if (f.path().filename().string().starts_with("LogExclusaoEmpresas_PID")) {
        std::ifstream in(f.path(), std::ios::binary);
        tudo += std::string(std::istreambuf_iterator<char>(in), {});
      }
    return tudo;
  }
  std::vector<std::string> metodosGerenciador() {
    std::vector<std::string> r;
    if (gerenciador)
      for (const auto& c : gerenciador->calls()) r.push_back(c.method.substr(c.method.find('.') + 1));
    return r;
  }

  // Members are initialized in declaration order: the clock before inst, and processo last, after
  // the ambiente and log writer it depends on.
  FakeClock relogio;
  InstalacaoTarefas inst;
  std::unique_ptr<zyn::test::GerenciadorStandIn> gerenciador;
  SecretsFile identidade;
  std::unique_ptr<server_host::TGravaLogArquivoTXT_Servidor> logServidor;
  std::unique_ptr<AmbienteTarefas> ambiente;
  std::unique_ptr<TProcessoExclusaoEmpresas> processo;
};

// e.g. linhas({100, 10}) gives "Empresa: 100 foi excluída com sucesso!\r\nEmpresa: 10 foi excluída
// com sucesso!".
std::string linhas(std::initializer_list<int> empresas) {
  std::string r;
  for (int e : empresas)
    r += (r.empty() ? "" : "\r\n") + ("Empresa: " + std::to_string(e)) + std::string(kSucesso);
  return r;
}

// Head offices after their branches, in the order key's text order.
void marcaEmpresasDaOrdem(Exclusao& x) {
  // Kind 1 or 2 goes in BDEXCLUIR_QDO; the office-hours test shows only kind 2 (here 10 and 100)
  // is taken then.
  x.empresa(2, 0, "TRUE", nullptr, "1");
  // A lowercase mark counts as marked too: company 3 is deleted.
  x.empresa(3, 2, "true", nullptr, "1");
  x.empresa(10, 0, "TRUE", nullptr, "2");
  // A stop flag of 'FALSE' does not keep company 12 from being taken.
  x.empresa(12, 10, "TRUE", "FALSE", "1");
  x.empresa(100, 0, "TRUE", nullptr, "2");
  x.empresa(50, 0, "TRUE", "true", "1");  // stopped: never taken
  x.empresa(7, 0, nullptr, nullptr, nullptr);
}

TEST(ExclusaoEmpresas, AtNightTheBackupComesFirstThenOneWorkerPerCompanyInTheKeysOrder) {
  Exclusao x(21);
  marcaEmpresasDaOrdem(x);
  x.worker();
  // The manager keeps its backups outside the server's folders.
  zyn::test::TempDir backups;
  const fs::path antigo = backups.write("antes.fbk", "backup antigo");
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.getBackupNameAntesExcluirEmpresas",
                                 JsonValue::string(antigo.string()));
  // Holding StartBackup_Especial leaves the run blocked inside the backup, so the asynchronous run
  // can be observed mid-backup.
  x.gerenciador->script().hold("TGerenciadorZYNMetodos.StartBackup_Especial");
  auto execucao = std::async(std::launch::async, [&] { x.roda(); });
  // Not ASSERT: the held backup call is released below, or the run never ends.
  EXPECT_TRUE(zyn::test::waitUntil([&] { return x.metodosGerenciador().size() >= 3; },
                                   "the backup call to the manager"));
  // While the backup runs: the old file is gone and no worker has started.
  EXPECT_THAT(x.metodosGerenciador(),
              ElementsAre("BackupRuning", "getBackupNameAntesExcluirEmpresas", "StartBackup_Especial"));
  // The name the manager gave for the old backup is passed to StartBackup_Especial, and that file
  // is already removed by then.
  EXPECT_EQ(x.gerenciador->calls()[2].args[0].text(), antigo.string());
  EXPECT_FALSE(fs::exists(antigo));
  EXPECT_TRUE(x.entregues().empty());
  x.gerenciador->script().release("TGerenciadorZYNMetodos.StartBackup_Especial");
  // The 60 s bound turns a hung run into a failure; get() rethrows anything the run threw.
  ASSERT_EQ(execucao.wait_for(60s), std::future_status::ready);
  execucao.get();

  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":100}", "19|{\"empresa\":12}", "19|{\"empresa\":10}",
                                         "19|{\"empresa\":3}", "19|{\"empresa\":2}"));
  for (int e : {100, 12, 10, 3, 2}) EXPECT_EQ(x.marca(e), "<gone>") << e;
  EXPECT_EQ(x.marca(50), "TRUE");
  EXPECT_EQ(x.marca(7), "NULL");
  const auto log = x.chamadas("SP_INSERIR_LOG");
  ASSERT_EQ(log.size(), 1u);
  // One audit row covers the whole run; its summary lists the deleted companies in delivery order.
  EXPECT_EQ(log[0],
            "NULL|NULL|1|NULL|5|NULL|current_date|hora|" + linhas({100, 12, 10, 3, 2}) +
                "|0|0|Servidor|Servidor|ServidorZYN|Thread de exclusão de empresas.|NULL|TEMPRESAS|NULL|"
                "FALSE|current_date");
  const std::string texto = x.log();
  EXPECT_THAT(texto, HasSubstr("TProcessoExclusaoEmpresas.executa: Possui empresas = -1"));
  EXPECT_THAT(texto, HasSubstr("TProcessoExclusaoEmpresas.getBackup: Backup finalizado com sucesso"));
  EXPECT_THAT(texto, HasSubstr("TProcessoExclusaoEmpresas.executa: ZoririzEvudeRezazer iniciado (PID "));
  // The pause after the backup, and the launcher's before each of the five starts.
  EXPECT_EQ(x.inst.sleeper.quantos(TProcessoExclusaoEmpresas::kEsperaAposBackup), 1u + 5u);
}

// Anything listening on the manager's port can name the old backup: a file
// of the server, or beside it, is never removed on its word. The new backup
// is asked for all the same.
TEST(ExclusaoEmpresas, TheOldBackupIsRemovedOnlyWhenItIsAPlainFileOutsideTheServer) {
  Exclusao x(21);
  zyn::test::TempDir fora;
  const fs::path modulos = InstallationLayout(x.inst.base.path()).modulesDir();
  // Whether the modules folder already existed is kept so the clean-up at the end removes only
  // what this test made.
  const bool modulosExistia = fs::exists(modulos);
  fs::create_directories(modulos);
  const fs::path nosModulos = modulos / ("backup_" + x.inst.base.path().filename().string() + ".fbk");
  std::ofstream(nosModulos) << "dos módulos";
  const fs::path alvo = fora.write("alvo.fbk", "alvo");
  // A link to alvo; alvo must still exist at the end, so the link's target is never removed
  // through it.
  fs::create_symlink(alvo, fora / "link.fbk");
  fs::create_directories(fora / "pasta.fbk");
  // A null motivo means the file must be removed; otherwise it is the reason text expected in the
  // log line.
  const struct {
    const char* nome;
    fs::path arquivo;
    const char* motivo;  // none: removed
  } casos[] = {
      {"a plain file outside", fora.write("antes.fbk", "backup antigo"), nullptr},
      {"a relative path", "antes.fbk", "o caminho não é absoluto"},
      {"no such file", fora / "nenhum.fbk", "o arquivo não existe"},
      {"a link", fora / "link.fbk", "não é um arquivo comum"},
      {"a folder", fora / "pasta.fbk", "não é um arquivo comum"},
      {"the database", x.inst.db.file(), "é o banco de dados do servidor"},
      {"the settings", x.inst.base.path() / "ServidorZYN.ini", "é o arquivo de configuração do servidor"},
      {"the secrets", x.inst.base.path() / "secrets.conf", "é o arquivo de segredos do servidor"},
      {"a file of the base folder", x.inst.base.write("antes.fbk", "x"), "está na pasta do servidor"},
      {"the base folder by a detour", fora / ".." / x.inst.base.path().filename() / "antes.fbk",
       "está na pasta do servidor"},
      {"a file of the modules", nosModulos, "está na pasta dos módulos"},
  };
  // The stand-in answers its queue in order, one a call.
  for (const auto& c : casos)
    x.gerenciador->script().answer("TGerenciadorZYNMetodos.getBackupNameAntesExcluirEmpresas",
                                   JsonValue::string(c.arquivo.string()));
  // Each getBackup call takes the next queued answer, so the cases run in array order.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::error_code ec;
    // symlink_status inspects a link itself, not its target; the error_code keeps relative or
    // missing paths from throwing.
    const bool existia = fs::exists(fs::symlink_status(c.arquivo, ec));
    // getBackup succeeds and the new backup is still requested in every case, whether or not the
    // old file is removed.
    EXPECT_TRUE(x.processo->getBackup());
    EXPECT_EQ(x.gerenciador->calls().back().method, "TGerenciadorZYNMetodos.StartBackup_Especial");
    EXPECT_EQ(x.gerenciador->calls().back().args[0].text(), c.arquivo.string());
    const std::string linha = "getBackup: backup anterior não excluído (" +
                              std::string(c.motivo ? c.motivo : "") + "): " + c.arquivo.string();
    if (c.motivo == nullptr) {
      EXPECT_FALSE(fs::exists(c.arquivo));
      EXPECT_THAT(x.log(), ::testing::Not(HasSubstr("não excluído")));
    } else {
      // A refused path is left exactly as it was: existing or not, link or folder.
      EXPECT_EQ(fs::exists(fs::symlink_status(c.arquivo, ec)), existia);
      EXPECT_THAT(x.log(), HasSubstr(linha));
    }
  }
  EXPECT_TRUE(fs::exists(alvo));
  EXPECT_TRUE(fs::exists(x.inst.db.file()));
  fs::remove(nosModulos);
  if (!modulosExistia) fs::remove(modulos);
}

TEST(ExclusaoEmpresas, OfficeHoursTakeOnlyTheSecondKindWithoutABackup) {
  struct Caso {
    int hora, minuto;
    bool comercial;
  };
  // Office hours run from 8:00 to 20:00 inclusive: 7:59 and 20:01 fall outside.
  for (const Caso& c : {Caso{8, 0, true}, Caso{20, 0, true}, Caso{7, 59, false}, Caso{20, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.hora) + ":" + std::to_string(c.minuto));
    // The run comes 300 s later: start 5 minutes before the case's time.
    Exclusao x(c.minuto >= 5 ? c.hora : c.hora - 1, (c.minuto + 55) % 60);
    marcaEmpresasDaOrdem(x);
    x.worker();
    x.gerenciador->script().answer("TGerenciadorZYNMetodos.getBackupNameAntesExcluirEmpresas",
                                   JsonValue::string((x.inst.base.path() / "nenhum.fbk").string()));
    x.roda();
    if (c.comercial) {
      // In office hours only kind-2 companies 100 and 10 go, the manager is never called, and the
      // summary ends, after a blank line, with the no-backup notice.
      EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":100}", "19|{\"empresa\":10}"));
      EXPECT_TRUE(x.metodosGerenciador().empty());
      EXPECT_EQ(x.resumo(),
                linhas({100, 10}) + "\r\n\r\n" + std::string(TProcessoExclusaoEmpresas::kAvisoSemBackup));
    } else {
      EXPECT_EQ(x.entregues().size(), 5u);
      EXPECT_THAT(x.metodosGerenciador(),
                  ElementsAre("BackupRuning", "getBackupNameAntesExcluirEmpresas", "StartBackup_Especial"));
      EXPECT_EQ(x.resumo(), linhas({100, 12, 10, 3, 2}));
    }
  }
}

TEST(ExclusaoEmpresas, ARunningBackupIsNotRepeatedAndAManagerThatIsNotThereKeepsEveryMark) {
  {
    // The first installation lives in its own block so it is torn down before the second is built.
    Exclusao x(23);
    x.empresa(4, 0, "TRUE", nullptr, "1");
    x.worker();
    // A backup already running means only BackupRuning is called, and deletion goes ahead.
    x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
    x.roda();
    EXPECT_THAT(x.metodosGerenciador(), ElementsAre("BackupRuning"));
    EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":4}"));
    EXPECT_EQ(x.marca(4), "<gone>");
  }
  // No manager: the written port has no listener, so the backup fails, no worker starts, the mark
  // stays and no audit row is written.
  Exclusao x(23, 0, false);
  x.empresa(4, 0, "TRUE", nullptr, "1");
  x.worker();
  x.roda();
  EXPECT_THAT(x.log(),
              HasSubstr("TProcessoExclusaoEmpresas.getBackup: erro ao gerar o backup (EIdSocketError"));
  EXPECT_TRUE(x.entregues().empty());
  EXPECT_EQ(x.marca(4), "TRUE");
  EXPECT_TRUE(x.chamadas("SP_INSERIR_LOG").empty());
}

TEST(ExclusaoEmpresas, ACompanyLeftInPlaceIsMarkedAgainAndTakenByTheNextRunAStoppedOneIsNot) {
  Exclusao x(22);
  x.empresa(5, 0, "TRUE", nullptr, "1");
  x.empresa(6, 0, nullptr, "TRUE", "1");
  // The manter_empresa mode makes the worker leave its company in place, so the run marks it
  // again.
  x.worker({{"manter_empresa", "1"}});
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  x.roda();
  EXPECT_EQ(x.marca(5), "TRUE");
  EXPECT_EQ(x.marca(6), "NULL") << "never handed to a worker: not marked";
  x.roda();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":5}", "19|{\"empresa\":5}"));
}

// The engine drops the run's attachments right after a worker ended (here
// from a trigger on the removal of the worker's record): the run's next
// fetch fails, and the marks stay as the run found them, the company the
// worker left in place marked for the next run.
TEST(ExclusaoEmpresas, AConnectionLostAfterAWorkerRanKeepsTheMarkOfItsCompany) {
  Exclusao x(22);
  x.empresa(5, 0, "TRUE", nullptr, "1");
  x.empresa(6, 0, "TRUE", nullptr, "1");
  x.worker({{"manter_empresa", "1"}});
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  // The trigger fires once, guarded by the T_QUEDA row, when the worker's record is deleted, and
  // drops every other attachment.
  x.inst.db.isql(
      "create table T_QUEDA (FEITO integer);\n"
      "set term ^;\n"
      "create trigger T_QUEDA_WORKER for TZORIRIZEVUDEREZAZER after delete as begin\n"
      "  if (not exists (select 1 from T_QUEDA)) then begin\n"
      "    insert into T_QUEDA values (1);\n"
      "    delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\n"
      "  end\n"
      "end^\n"
      "set term ;^\n"
      "commit;");
  // The run must throw, and the error must be recognized as a lost connection.
  try {
    x.roda();
    ADD_FAILURE() << "the failed fetch reaches the timer runner";
  } catch (const std::exception& e) {
    EXPECT_TRUE(isLostConnection(e)) << e.what();
  }
  EXPECT_EQ(x.marca(5), "TRUE");
  EXPECT_EQ(x.marca(6), "TRUE");
  // The next run takes 5 again, then 6, which the failed run never delivered.
  x.roda();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":5}", "19|{\"empresa\":5}", "19|{\"empresa\":6}"));
}

TEST(ExclusaoEmpresas, ACompanyWithAKindButNoMarkIsNeverMarkedNorDeleted) {
  Exclusao x(10);  // the run comes at 10:05
  // Kind 2 with a mark is deleted in the 10:05 office-hours run; company 8 has a kind but no mark.
  x.empresa(7, 0, "TRUE", nullptr, "2");
  x.empresa(8, 0, nullptr, nullptr, "1");
  x.worker();
  x.roda();
  EXPECT_EQ(x.marca(7), "<gone>");
  EXPECT_EQ(x.marca(8), "NULL");
  // With a backup reported running the night run skips the backup; 12 h plus roda's 300 s puts it
  // at 22:10.
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  x.relogio.advance(12h);  // the next night's run
  x.roda();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":7}"));
  EXPECT_EQ(x.marca(8), "NULL");
}

TEST(ExclusaoEmpresas, AStopSetWhileTheWorkerRanIsKeptAndOnlyTheMarkedCompanyGoes) {
  Exclusao x(22);
  x.empresa(7, 0, "TRUE", nullptr, "2");
  x.empresa(8, 0, nullptr, nullptr, "1");
  x.empresa(9, 0, "TRUE", nullptr, "2");
  // Rewrites the worker's mode file in place, so the next worker launched reads the new modes;
  // sleep=signal makes each worker wait until the test sends SIGTERM.
  const auto modos = [&x](const std::string& extra) {
    std::ofstream(x.inst.base.path() / "ZORIRIZEVUDEREZAZER.EXE.stub", std::ios::trunc)
        << "mailbox=" << x.inst.db.connectionString() << "\nsleep=signal\n"
        << extra;
  };
  x.worker();
  modos("");
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  auto execucao = std::async(std::launch::async, [&] { x.roda(); });
  const int32_t primeiro = x.workerDa(1);
  ASSERT_GT(primeiro, 0);
  modos("manter_empresa=1\n");  // the next worker leaves its company in place
  ::kill(primeiro, SIGTERM);
  // The second worker is told apart from the first by its pid.
  const int32_t segundo = x.workerDa(2, primeiro);
  ASSERT_GT(segundo, 0);
  ASSERT_NE(segundo, primeiro);
  // A user stops company 9 while its worker runs.
  x.inst.executar("update TEMPRESAS set BDEXCLUIREMP_PARAR = 'TRUE' where BDCODEMP = 9");
  ::kill(segundo, SIGTERM);
  ASSERT_EQ(execucao.wait_for(60s), std::future_status::ready);
  execucao.get();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":7}", "19|{\"empresa\":9}"));

  x.worker();  // the next run's workers would delete what they get
  // With deleting workers installed, the next run still takes nothing: 7 is gone, and 9 keeps both
  // its mark and the stop set during the earlier run.
  x.roda();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":7}", "19|{\"empresa\":9}"));
  EXPECT_EQ(x.marca(7), "<gone>");
  EXPECT_EQ(x.marca(8), "NULL");
  EXPECT_EQ(x.marca(9), "TRUE");
  EXPECT_EQ(
      x.inst.contagem("select count(*) from TEMPRESAS where BDCODEMP = 9 and BDEXCLUIREMP_PARAR = 'TRUE'"),
      1);
}

// Once its worker ends the run leaves the marks as it finds them: a company
// the user unmarked while the worker ran stays unmarked and is not taken by
// the next run; one still marked is taken again.
TEST(ExclusaoEmpresas, ACompanyUnmarkedWhileItsWorkerRanStaysUnmarkedAndIsNotTakenAgain) {
  Exclusao x(22);
  x.empresa(6, 0, "TRUE", nullptr, "1");
  x.empresa(7, 0, "TRUE", nullptr, "1");
  // Both workers leave their company in place and wait for a signal.
  x.worker({{"manter_empresa", "1"}, {"sleep", "signal"}});
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  auto execucao = std::async(std::launch::async, [&] { x.roda(); });
  const int32_t primeiro = x.workerDa(1);
  ASSERT_GT(primeiro, 0);
  // The user takes company 6 off the list while its worker runs.
  x.inst.executar("update TEMPRESAS set BDEXCLUIREMP = NULL where BDCODEMP = 6");
  ::kill(primeiro, SIGTERM);
  const int32_t segundo = x.workerDa(2, primeiro);
  ASSERT_GT(segundo, 0);
  ::kill(segundo, SIGTERM);
  ASSERT_EQ(execucao.wait_for(60s), std::future_status::ready);
  execucao.get();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":6}", "19|{\"empresa\":7}"));
  EXPECT_EQ(x.marca(6), "NULL") << "unmarked by the user while its worker ran";
  EXPECT_EQ(x.marca(7), "TRUE") << "still marked: the next run takes it";

  x.worker();  // the next run's workers would delete what they get
  x.roda();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":6}", "19|{\"empresa\":7}", "19|{\"empresa\":7}"));
  EXPECT_EQ(x.marca(6), "NULL");
  EXPECT_EQ(x.marca(7), "<gone>");
}

TEST(ExclusaoEmpresas, AWorkerThatCouldNotStartLeavesItsCompanyForTheNextRun) {
  Exclusao x(22);
  x.empresa(8, 0, "TRUE", nullptr, nullptr);  // not marked again by the final update
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  x.roda();  // no worker program
  // With no worker program the start reports PID 0, the summary is empty and company 8 keeps its
  // mark.
  EXPECT_THAT(x.log(), HasSubstr("ZoririzEvudeRezazer iniciado (PID 0)"));
  EXPECT_EQ(x.resumo(), "");
  EXPECT_EQ(x.marca(8), "TRUE");
  x.worker();
  x.roda();
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":8}"));
  EXPECT_EQ(x.marca(8), "<gone>");
}

TEST(ExclusaoEmpresas, AStopDuringAWorkerKeepsItsCompanyAndStartsNoOther) {
  Exclusao x(22);
  x.empresa(1, 0, "TRUE", nullptr, nullptr);
  x.empresa(2, 0, "TRUE", nullptr, nullptr);
  x.worker({{"manter_empresa", "1"}, {"sleep", "signal"}});
  x.gerenciador->script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  // The clock is advanced before the process moves to the runner, so its first run is due at once.
  x.relogio.advance(300s);
  TThreadProcessosTimers& runner = x.ambiente->processosTimers();
  // After the move x.processo is null, so roda() cannot be used in this test.
  runner.addProcesso(std::move(x.processo));
  ASSERT_TRUE(zyn::test::waitUntil([&] { return !x.entregues().empty(); }, "the first company's delivery"));
  ASSERT_EQ(x.entregues().size(), 1u);
  // The stop is asked for while the first worker waits on its signal; the runner is then
  // terminated and every registered thread waited for.
  x.ambiente->pedeParada();
  runner.terminate();
  EXPECT_TRUE(x.inst.threads->aguardarThreads({}, platform::ThreadRegistry::kEsperaMaxima));
  EXPECT_THAT(x.entregues(), ElementsAre("19|{\"empresa\":1}"));
  EXPECT_EQ(x.marca(1), "TRUE");
  EXPECT_EQ(x.marca(2), "TRUE");
  EXPECT_EQ(x.resumo(), "");
}

TEST(ExclusaoEmpresas, NothingHappensBeforeThePeriod) {
  Exclusao x(22);
  x.empresa(1, 0, "TRUE", nullptr, nullptr);
  x.worker();
  // At 299 s the period has not elapsed; one more second reaches 300 s.
  x.relogio.advance(299s);
  x.processo->executa();
  EXPECT_THAT(x.log(), ::testing::Not(HasSubstr("iniciando processo")));
  EXPECT_TRUE(x.entregues().empty());
  x.relogio.advance(1s);
  x.processo->executa();
  EXPECT_THAT(x.log(), HasSubstr("TProcessoExclusaoEmpresas.executa: iniciando processo"));
}

TEST(MigracaoCertificado, OneWorkerAMinuteUntilTheWorkerMarksItDone) {
  Exclusao x(10);
  TProcessoTimerMigracaoCertificado migracao(*x.ambiente);
  x.worker();
  // Each step advances the clock, then runs the migration timer once.
  auto passa = [&](std::chrono::seconds s) {
    x.relogio.advance(s);
    migracao.executa();
  };
  passa(60s);  // not asked for
  EXPECT_TRUE(x.entregues().empty());
  x.inst.executar("insert into TPARAMETRO (BDPARAM, BDVALORSTR) values ('FRCADCERTIFICADO', 'TRUE')");
  // A run comes only a full minute after the step at 60 s: nothing 59 s later, a worker one second
  // after that.
  passa(59s);
  EXPECT_TRUE(x.entregues().empty());
  passa(1s);
  passa(60s);
  EXPECT_THAT(x.entregues(), ElementsAre("27|{}", "27|{}"));
  // With this mode the worker marks the migration done, so of the next three minutes only the
  // first starts one: 2 + 1 = 3.
  x.worker({{"migrar_certificado", "1"}});
  passa(60s);
  passa(60s);
  passa(60s);
  EXPECT_EQ(x.entregues().size(), 3u);
}

}  // namespace
}  // namespace zyn::jobs::test
