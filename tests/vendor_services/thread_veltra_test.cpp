// The vendor-portal thread end to end: the daily rules, the portal call as
// it goes on the wire, what the reply leaves in the database, the files and
// the logs, and the failures of each step.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

#include "common/files/util_arquivos.h"
#include "common/text/text.h"
#include "jobs/email/smtp_fixture.h"
#include "platform/windows_functions.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "veltra_fixture.h"
#include "vendor_services/noticias_cursos.h"

namespace zyn::vendor_services::test {
namespace {

using namespace std::chrono_literals;

// Companies 1 (revenue of 2023, a closing event) and 2 (neither).
void duasEmpresas(InstalacaoVeltra& v) {
  // The statements run through inst.executar in this order. Company 1 gets a 2023 revenue row
  // flagged BDPROCESSADO 'True', which later tests expect to see in the request as <bd01>1000.5
  // and to turn 'False' after an Ok reply. Rows 10 and 11 have status 2, a receipt and a return
  // time; row 12 differs from them in status and row 13 in type.
  for (const char* sql : {
           "insert into VW_EMPRESAS_REF_ATUAL values (1, '11.111.111/0001-11', '111', 'Alfa Comércio Ltda', "
           "'TRUE')",
           "insert into VW_EMPRESAS_REF_ATUAL values (2, '22.222.222/0001-22', 'ISENTO', 'Beta Serviços & "
           "Cia', "
           "'FALSE')",
           "insert into VW_TENQFED values (1, 1, 2)",
           "insert into VW_TENQFED values (2, 4, 1)",
           "insert into TDADOS_EMPRESAS (BDEMPRESA, BDANO, BD01, BD02, BD03, BD04, BD05, BD06, BD07, BD08, "
           "BD09, "
           "BD10, BD11, BD12, BDPROCESSADO) values (1, 2023, 1000.50, null, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
           "2500.25, "
           "'True')",
           "insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDOPCAOESOCIAL, BDGRUPO, BDREFINIDCTFWEB) values "
           "(1, 1, 2, '202301')",
           "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODTIPO, BDSTATUS, BDRECIBO, "
           "BDDATARETORNO) "
           "values (10, 1, 20, 2, '1.1.202401.0000010', '2024-01-20 10:00')",
           "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODTIPO, BDSTATUS, BDRECIBO, "
           "BDDATARETORNO) "
           "values (11, 1, 20, 2, '1.2.202402.0000011', '2024-02-20 11:00')",
           "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODTIPO, BDSTATUS, BDRECIBO) values "
           "(12, 1, 20, 1, 'pendente')",
           "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODTIPO, BDSTATUS, BDRECIBO) values "
           "(13, 1, 11, 2, 'outro evento')",
       })
    v.inst.executar(sql);
}

// Fills the three placeholders of the stored request with this machine's name and user, the disk
// number of the installation base, and the base path followed by "/ ". The placeholders are
// distinct, so the order of the replacements does not change the result.
std::string pedidoEsperado(const InstalacaoVeltra& v) {
  std::string pedido = dado("veltra_pedido.xml");
  pedido = replaceAll(pedido, "{MAQUINA}",
                      platform::getPCname() + "_" + platform::TWindowsFunctions_ZYN::getWinUser());
  pedido = replaceAll(pedido, "{NUMEROHD}", fNumeroHD(v.inst.base.path()));
  return replaceAll(pedido, "{CAMINHO}", v.inst.base.path().string() + "/ ");
}

// One full pass with the two companies above: the wire form of the single POST, every TUPDATE and
// TPARAMETRO value the Ok reply leaves, the in-memory copy of the situation, and the module files.
TEST(ThreadVeltraTest, TheDailyCallGoesAsThePartDescribesAndItsReplyIsStored) {
  InstalacaoVeltra v;
  duasEmpresas(v);
  v.responde(dado("veltra_resposta_ok.xml"));
  v.webSql.respond([](const std::string& sql) {
    return sql.starts_with("select dataVersao") ? zyn::test::WebSqlStandIn::Reply{200, "2024-03-10 00:00:00"}
                                                : zyn::test::WebSqlStandIn::Reply{};
  });
  v.inicia();
  // On failure the whole log is streamed into the message, showing what the thread did instead.
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK (")) << v.todosLogs();

  const auto chamadas = v.chamadas();
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_EQ(chamadas[0].method, "POST");
  EXPECT_EQ(chamadas[0].header("Content-Type"),
            "application/soap+xml; charset=utf-8; action=\"http://tempuri.org/getMultiValues2022_06_Nivra\"");
  // The body must match byte for byte, so any change in element order or whitespace in the request
  // fails here.
  EXPECT_EQ(chamadas[0].body, pedidoEsperado(v));

  // The fixture's SituacaoDesde, 21:00 on 2024-03-05 at -03:00, is stored as 21:00 on 2024-03-06;
  // the next test tabulates this.
  EXPECT_EQ(v.escalar("select BDSITUACAODESDE from TUPDATE"), "2024-03-06 21:00:00.0000");
  EXPECT_EQ(v.escalar("select BDATUALIZOUSISTEMA from TUPDATE"), "False");
  EXPECT_EQ(v.escalar("select BDTEMNOVAVERSAO from TUPDATE"), "True");
  EXPECT_EQ(v.escalar("select BDSITUACAO from TUPDATE"), "LIBERADO");
  // The test clock's day is stored as the check day, which is what keeps a second pass on
  // 2024-03-15 from calling again (see the "checked today" rule).
  EXPECT_EQ(v.escalar("select BDULTIMAVERIFICACAO from TUPDATE"), "2024-03-15");
  // Only the presence of a receipt time is checked, since its value follows the clock.
  EXPECT_NE(v.escalar("select BDVALORDAT from TPARAMETRO where BDPARAM = 'BDULTRECWSZYN'"), "<nada>");
  EXPECT_EQ(v.escalar("select BDVALORDAT from TPARAMETRO where BDPARAM = 'DataUltimaVersao'"),
            "2024-03-10 00:00:00.0000");
  // Of the single revenue row inserted, the Ok reply flips BDPROCESSADO to 'False', so the count
  // is 1.
  EXPECT_EQ(v.escalar("select count(*) from TDADOS_EMPRESAS where BDPROCESSADO = 'False'"), "1");
  // The globals are read separately from the table, so both the stored row and the in-memory copy
  // are checked to agree.
  EXPECT_EQ(v.globais.atualizacao().GetTUPDATEbdSituacao(), "LIBERADO");
  EXPECT_EQ(v.globais.atualizacao().GetTUPDATEbdSituacaoDesde(), makeDateTime(2024, 3, 6, 21, 0));
  EXPECT_TRUE(v.logou("Veltra OK (00:00:00)."));
  EXPECT_EQ(v.bridgeIniciada.load(), 1);
  EXPECT_EQ(v.estado().getMsgErro(), "");

  // The modules' files: the next date a week on, new news and a new version.
  EXPECT_EQ(lerArquivo(v.modulos / "atunews.zyn"),
            "22/03/2024\r\n1,1\r\n501\xEC"
            "Nova vers\xE3o dispon\xEDvel\xEC"
            "Confira as novidades\xEC"
            "Linha um]_Linha dois\xEC"
            "0\xEC"
            "2024-03-14\xEC"
            "50\xEC\r\n");
  // Only the leading fields of the courses file are checked.
  EXPECT_TRUE(lerArquivo(v.modulos / "atucursos.zyn")
                  .starts_with("77\xEC"
                               "50\xEC"));
}

// With an offset or none, the same moment is stored a day on; a date
// without a time of day is stored as it is.
TEST(ThreadVeltraTest, ASituationDateWithAnOffsetOrNoneIsStoredTheSame) {
  // One input SituacaoDesde and the text the column must show afterwards.
  struct Caso {
    const char* desde;
    const char* guardado;
  };
  // Worked cases: no offset at 21:00 on the 5th gives 21:00 on the 6th; midnight UTC on the 6th
  // gives the same moment; midnight at -03:00 on the 5th is kept as 00:00 on the 5th.
  for (const Caso& c : std::vector<Caso>{{"2024-03-05T21:00:00", "2024-03-06 21:00:00.0000"},
                                         {"2024-03-06T00:00:00Z", "2024-03-06 21:00:00.0000"},
                                         {"2024-03-05T00:00:00-03:00", "2024-03-05 00:00:00.0000"}}) {
    SCOPED_TRACE(c.desde);
    InstalacaoVeltra v;
    // Only the fixture's own SituacaoDesde text is swapped, so the rest of the reply stays Ok.
    v.responde(replaceAll(dado("veltra_resposta_ok.xml"), "2024-03-05T21:00:00-03:00", c.desde));
    v.inicia();
    ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK (")) << v.todosLogs();
    EXPECT_EQ(v.escalar("select BDSITUACAODESDE from TUPDATE"), c.guardado);
  }
}

TEST(ThreadVeltraTest, TheThreadRunsAtTheLowestPriorityAndAnswersWhileItRuns) {
  InstalacaoVeltra v;
  // Before inicia the state reports not running.
  EXPECT_FALSE(v.estado().getRodando());
  v.inicia();
  ASSERT_TRUE(v.aguardaCiclos(1));
  EXPECT_TRUE(v.estado().getRodando());
  // getpriority can legitimately return -1, so errno is cleared first to keep a failed call
  // distinguishable from a real value.
  errno = 0;
  // With PRIO_PROCESS, a thread's system id addresses that one thread. 19 is the largest nice
  // value, which is the lowest priority.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(v.thread->idSistema(5s))), 19);
  // The fatal exit's wait: a started thread ends within the bound.
  SystemClock relogio;
  SystemSleeper dorme;
  // A real clock and sleeper are used here, so the 60 s bound is wall time.
  EXPECT_TRUE(v.estado().terminaInstancia(60s, relogio, dorme));
  EXPECT_TRUE(v.thread->finished());
  EXPECT_TRUE(v.estado().getTerminada());
  EXPECT_FALSE(v.estado().getRodando());
}

// A row of the hostile-input table: whoever writes the modules share leaves
// a sparse news file of a gigabyte that takes no disk. The next pass reads
// none of it (the peak memory of this process, where the pass runs, stays
// within 64 MiB): the file is removed and told, the pass goes on to its
// end writing no news file, and the pass after it asks for all news.
TEST(ThreadVeltraTest, HostileInputANewsFilePastItsBoundIsRemovedAndThePassGoesOn) {
  InstalacaoVeltra v;
  v.responde(dado("veltra_resposta_ok.xml"));
  v.inicia();
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK (")) << v.todosLogs();
  // The first pass must have written the news file before the test overwrites it.
  const fs::path noticias = v.modulos / "atunews.zyn";
  ASSERT_TRUE(fs::exists(noticias));
  // 1 << 30 is 1073741824 bytes. Being sparse, the file takes no disk but reports that size.
  zyn::test::writeSparseFile(noticias, std::uintmax_t{1} << 30);
  // The courses file is removed so that its reappearance proves the next pass went on past the
  // news step.
  fs::remove(v.modulos / "atucursos.zyn");

  // The peak is reset and a baseline taken, so only growth during this pass counts.
  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  ASSERT_TRUE(v.passoAgora()) << v.todosLogs();
  // 64L * 1024 KiB is 64 MiB. Reading the gigabyte file would far exceed it.
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, 64L * 1024);
  EXPECT_TRUE(v.logou("Veltra: arquivo de notícias ignorado. O arquivo " + noticias.string() +
                      " passa do limite de " + std::to_string(kLimiteNoticias) + " bytes. Foi removido."))
      << v.todosLogs();
  EXPECT_FALSE(fs::exists(noticias));
  EXPECT_TRUE(fs::exists(v.modulos / "atucursos.zyn")) << "the pass went on";
  // Entries returned by logs() begin with "1|", so an OK line is matched with that prefix.
  const auto quantosOk = [&v] {
    const auto logs = v.logs();
    return std::count_if(logs.begin(), logs.end(),
                         [](const std::string& m) { return m.starts_with("1|Veltra OK ("); });
  };
  // Two OK lines: the first pass and the one that met the oversized file.
  EXPECT_EQ(quantosOk(), 2);

  ASSERT_TRUE(v.passoAgora()) << v.todosLogs();
  const auto chamadas = v.chamadas();
  ASSERT_EQ(chamadas.size(), 3u);
  // The second call still found a news file at the start of its pass, so it asked for news as
  // false. The third found none, because it had been removed, and asked for all news.
  EXPECT_NE(chamadas[1].body.find("<prTodasNoticias>false</prTodasNoticias>"), std::string::npos);
  EXPECT_NE(chamadas[2].body.find("<prTodasNoticias>true</prTodasNoticias>"), std::string::npos);
  // The third pass wrote the news file again from the reply.
  EXPECT_TRUE(fs::exists(noticias));
}

// A row of the hostile-input table: a version file of a gigabyte in the
// modules share. The thread tells it, takes the modules' version as unknown
// (as without the file) and its pass goes on to its end.
TEST(ThreadVeltraTest, HostileInputAVersionFilePastItsBoundIsToldAndThePassGoesOn) {
  InstalacaoVeltra v;
  v.responde(dado("veltra_resposta_ok.xml"));
  const fs::path versao = v.modulos / "nivra.ver";
  // The sparse file replaces the version file the fixture writes, before the thread starts.
  zyn::test::writeSparseFile(versao, std::uintmax_t{1} << 30);
  v.inicia();
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK (")) << v.todosLogs();
  EXPECT_TRUE(v.logou("Veltra: versão dos módulos ignorada. O arquivo " + versao.string() +
                      " passa do limite de " + std::to_string(IniFile::kMaxBytes) + " bytes."))
      << v.todosLogs();
  const auto chamadas = v.chamadas();
  ASSERT_EQ(chamadas.size(), 1u);
  // The version the fixture's own file holds must not reach the request, yet the element that
  // carries the version is still sent.
  EXPECT_EQ(chamadas[0].body.find("1.2.3.4"), std::string::npos) << chamadas[0].body;
  EXPECT_NE(chamadas[0].body.find("<VersaoModuloController"), std::string::npos);
}

// The portal takes its time to answer when the thread is asked to stop (the
// server's stop): the call ends at once, told, and the thread with it.
TEST(ThreadVeltraTest, AStopDuringThePortalCallEndsItAtOnce) {
  InstalacaoVeltra v;
  v.responde(dado("veltra_resposta_ok.xml"));
  // Replies are held, so the request stays open until the test releases it.
  v.portal.holdReplies();
  v.inicia();
  // Waiting for one held request makes sure the stop lands during the call and not before it.
  ASSERT_TRUE(v.portal.waitForHeld(1)) << v.todosLogs();
  const auto inicio = std::chrono::steady_clock::now();
  v.para();
  // The 10 s bound is measured before the replies are released, so a quick end cannot come from
  // the portal answering.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
  v.portal.releaseReplies();
  // The log names the full address, the portal's url followed by kCaminhoPortal.
  EXPECT_TRUE(v.logou("Erro Veltra(#1): O pedido a " + v.portal.url() + kCaminhoPortal +
                      " foi interrompido: a parada foi pedida"))
      << v.todosLogs();
}

// One rule of the pass each: what is set up before the start, what to wait
// for, and what must hold then.
struct Regra {
  // Shown by SCOPED_TRACE, so a failure names its rule.
  const char* nome;
  // Runs after the Ok reply is set and before inicia, so it may override the reply or the tables.
  std::function<void(InstalacaoVeltra&)> prepara;
  // Returns false if the expected point is not reached; the loop then stops with ASSERT.
  std::function<bool(InstalacaoVeltra&)> aguarda;
  // Runs once aguarda has returned true.
  std::function<void(InstalacaoVeltra&)> verifica;
};

// The Ok reply is read once and captured by the rules that edit it.
TEST(ThreadVeltraTest, TheRulesOfThePass) {
  const std::string ok = dado("veltra_resposta_ok.xml");
  const std::vector<Regra> regras{
      {"checked today: no call, but the monitoring step ran",
       [](InstalacaoVeltra& v) {
         // The check day equals the test clock's day, so no call is due.
         v.inst.executar("update TUPDATE set BDULTIMAVERIFICACAO = '2024-03-15'");
         std::filesystem::create_directories(v.modulos / "mon");
         // A .tmp file in "mon" gives the monitoring step something to turn into .zlb.
         std::ofstream(v.modulos / "mon" / "a.tmp") << "relatorio";
       },
       [](InstalacaoVeltra& v) { return v.aguardaCiclos(3); },
       [](InstalacaoVeltra& v) {
         EXPECT_TRUE(v.chamadas().empty());
         EXPECT_TRUE(std::filesystem::exists(v.modulos / "mon" / "a.zlb"));
         EXPECT_FALSE(std::filesystem::exists(v.modulos / "mon" / "a.tmp"));
       }},
      {"installation code 0: nothing in TUPDATE",
       [](InstalacaoVeltra& v) {
         // With no TUPDATE row there is nothing to hold the check.
         v.inst.executar("delete from TUPDATE");
         // After the start gate has seen a code.
         v.inst.sleeper.acao = [&v, feito = false]() mutable {
           if (feito || !v.thread || !v.estado().getRodando()) return;
           feito = true;
           v.inst.executar("update TPERSONALIZACAO set BDCODIGO = 0");
         };
       },
       [](InstalacaoVeltra& v) { return v.aguardaCiclos(2); },
       [](InstalacaoVeltra& v) {
         // The pass created no TUPDATE row and made no call with code 0.
         EXPECT_EQ(v.escalar("select count(*) from TUPDATE"), "0");
         EXPECT_TRUE(v.chamadas().empty());
       }},
      {"a comment other than Ok: only the log line",
       [ok](InstalacaoVeltra& v) { v.responde(replaceAll(ok, "<Comentario>Ok<", "<Comentario>OK<")); },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Veltra MsgWeb: OK"); },
       [](InstalacaoVeltra& v) {
         // Such a reply stores no situation, writes no news file and logs no OK line; only its
         // comment is logged.
         EXPECT_EQ(v.escalar("select BDSITUACAO from TUPDATE"), "<null>");
         EXPECT_FALSE(std::filesystem::exists(v.modulos / "atunews.zyn"));
         EXPECT_FALSE(v.logou("Veltra OK"));
       }},
      {"the portal down",
       [](InstalacaoVeltra& v) {
         // A free loopback port has nothing listening, so the connection fails.
         v.ini("VELTRA", "URL",
               "http://127.0.0.1:" + std::to_string(zyn::test::freeLoopbackPort()) + kCaminhoPortal);
       },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Erro Veltra(#1): "); },
       [](InstalacaoVeltra& v) {
         EXPECT_TRUE(espera([&] { return v.estado().GotIt(); }));
         // Readable after the cycle, while the thread waits for the next.
         ASSERT_TRUE(espera([&] { return !v.errosLidos().empty(); }));
         // The logged text after "(#1): " is the first error read.
         EXPECT_TRUE(v.logou("Erro Veltra(#1): " + v.errosLidos()[0]));
         EXPECT_EQ(v.escalar("select BDSITUACAO from TUPDATE"), "<null>");
       }},
      {"no address set: the call fails before any request",
       [](InstalacaoVeltra& v) { v.ini("VELTRA", "URL", ""); },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Erro Veltra(#1): "); },
       [](InstalacaoVeltra& v) { EXPECT_EQ(v.portal.requests(), 0); }},
      {"a fault with status 500", [](InstalacaoVeltra& v) { v.responde(dado("veltra_falha.xml"), 500); },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Erro Veltra(#1): "); },
       [](InstalacaoVeltra& v) {
         EXPECT_TRUE(v.logou("Erro Veltra(#1): Cliente 1001 bloqueado"));
         ASSERT_TRUE(espera([&] { return !v.errosLidos().empty(); }));
         EXPECT_EQ(v.errosLidos()[0], "Cliente 1001 bloqueado");
       }},
      {"1.0.9.0 here, 1.0.10.0 at the portal: a new version",
       [ok](InstalacaoVeltra& v) {
         std::ofstream(v.modulos / "nivra.ver") << "[Version]\r\nVersion=1.0.9.0 2024-01-31\r\n";
         v.responde(replaceAll(replaceAll(ok, "1.2.3.5", "1.0.10.0"), "1.2.3.4", "1.0.9.0"));
       },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Veltra OK ("); },
       [](InstalacaoVeltra& v) {
         EXPECT_EQ(v.escalar("select BDTEMNOVAVERSAO from TUPDATE"), "True");
         // The web database answered no record: yesterday.
         EXPECT_EQ(v.escalar("select BDVALORDAT from TPARAMETRO where BDPARAM = 'DataUltimaVersao'"),
                   "2024-03-14 10:00:30.0000");
       }},
      {"the same versions: no new version",
       [ok](InstalacaoVeltra& v) { v.responde(replaceAll(ok, "1.2.3.5", "1.2.3.4")); },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Veltra OK ("); },
       [](InstalacaoVeltra& v) {
         EXPECT_EQ(v.escalar("select BDTEMNOVAVERSAO from TUPDATE"), "False");
         EXPECT_TRUE(v.webSql.sqls().empty());
       }},
      {"checked yesterday, before the hour of the day: no call",
       [](InstalacaoVeltra& v) { v.inst.executar("update TUPDATE set BDULTIMAVERIFICACAO = '2024-03-14'"); },
       [](InstalacaoVeltra& v) { return v.aguardaCiclos(3); },
       [](InstalacaoVeltra& v) {
         EXPECT_TRUE(v.chamadas().empty());
         EXPECT_EQ(v.escalar("select BDULTIMAVERIFICACAO from TUPDATE"), "2024-03-14");
       }},
      {"checked yesterday, before the hour of the day, asked to run now: the call",
       [](InstalacaoVeltra& v) { v.inst.executar("update TUPDATE set BDULTIMAVERIFICACAO = '2024-03-14'"); },
       [](InstalacaoVeltra& v) {
         // The request is made after inicia. The call runs despite the schedule, and the flag is
         // cleared by the pass.
         v.estado().setRodaAgora(true);
         return v.aguardaFimDoCiclo("Veltra OK (");
       },
       [](InstalacaoVeltra& v) {
         EXPECT_EQ(v.chamadas().size(), 1u);
         EXPECT_FALSE(v.estado().getRodaAgora());
       }},
      {"no module version: no new version whatever the reply says",
       [](InstalacaoVeltra& v) { std::filesystem::remove(v.modulos / "nivra.ver"); },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Veltra OK ("); },
       [](InstalacaoVeltra& v) {
         EXPECT_EQ(v.escalar("select BDTEMNOVAVERSAO from TUPDATE"), "False");
         EXPECT_TRUE(v.webSql.sqls().empty());
       }},
      {"debug.zyn: the reply in the text log",
       [](InstalacaoVeltra& v) { v.inst.base.write("debug.zyn", ""); },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Veltra OK ("); },
       [](InstalacaoVeltra& v) {
         // The test's clock lies years before the log file's birth, so the
         // log turns over at each entry: the last one, the reply, stays.
         std::string texto;
         // Every regular file under log is read, since which file holds the last entry after
         // turning over is not fixed.
         for (const auto& e : std::filesystem::recursive_directory_iterator(v.inst.base.path() / "log"))
           if (e.is_regular_file()) texto += lerArquivo(e.path());
         EXPECT_NE(texto.find("getMultiValues2022_06_Nivra: <?xml"), std::string::npos) << texto;
         EXPECT_NE(texto.find("<Comentario>Ok</Comentario>"), std::string::npos);
       }},
      {"a reply without SituacaoDesde stores none",
       [ok](InstalacaoVeltra& v) {
         // A stale value is set first, so the null below shows the pass cleared it rather than
         // left it.
         v.inst.executar("update TUPDATE set BDSITUACAODESDE = '2020-01-01'");
         v.responde(replaceAll(ok, "<SituacaoDesde>2024-03-05T21:00:00-03:00</SituacaoDesde>", ""));
       },
       [](InstalacaoVeltra& v) { return v.aguardaFimDoCiclo("Veltra OK ("); },
       [](InstalacaoVeltra& v) {
         EXPECT_EQ(v.escalar("select BDSITUACAODESDE from TUPDATE"), "<null>");
         // The situation itself is still taken from the reply.
         EXPECT_EQ(v.globais.atualizacao().GetTUPDATEbdSituacao(), "LIBERADO");
       }},
  };
  // A fresh installation is built for each rule, so no rule sees another's tables or files.
  for (const Regra& r : regras) {
    SCOPED_TRACE(r.nome);
    InstalacaoVeltra v;
    v.responde(ok);
    r.prepara(v);
    v.inicia();
    // ASSERT ends the whole test at the first rule whose point is never reached.
    ASSERT_TRUE(r.aguarda(v));
    r.verifica(v);
  }
}

TEST(ThreadVeltraTest, TheModuleVersionIsTheNumberBeforeTheFirstBlankOfNivraVer) {
  zyn::test::TempDir pasta;
  struct Caso {
    // Without a value, no file is written at all.
    std::optional<std::string> conteudo;  // none: no file
    std::string versao;
  };
  for (const Caso& c : std::vector<Caso>{
           {"[Version]\r\nVersion=1.2.3.4 2024-01-31\r\n", "1.2.3.4"},
           {"[Version]\r\nVersion=1.2.3.4\r\n", ""},
           {"[Version]\r\nVersion=10.20.30.40.50.60.70 x\r\n", "10.20.30.40.50.6"},
           {"[Outra]\r\nChave=1\r\n", ""},  // the default "1.0.0.0" has no blank
           {std::nullopt, ""},
       }) {
    SCOPED_TRACE(c.conteudo.value_or("(no file)"));
    // Removing the file first keeps an earlier case's file from leaking into a case without one.
    std::filesystem::remove(pasta.path() / "nivra.ver");
    if (c.conteudo) pasta.write("nivra.ver", *c.conteudo);
    EXPECT_EQ(versaoModulos(pasta.path() / "nivra.ver"), c.versao);
  }
}

TEST(ThreadVeltraTest, WithoutTheDatabaseThePassWaitsAndTheRunNowRequestStays) {
  InstalacaoVeltra v;
  // The database file is moved aside under a new name and moved back later, so it can be restored
  // intact.
  const std::filesystem::path banco = v.inst.db.file();
  const std::filesystem::path fora = banco.string() + ".fora";
  // The database goes away once the start gate has passed.
  v.inst.sleeper.acao = [&, feito = false]() mutable {
    if (feito || !v.thread || !v.estado().getRodando()) return;
    feito = true;
    std::filesystem::rename(banco, fora);
  };
  v.inicia();
  // Run now is requested while the database is about to vanish; it must survive the passes that
  // cannot connect.
  v.estado().setRodaAgora(true);
  ASSERT_TRUE(espera([&] { return v.logou("Veltra: A conexão será feita mais tarde."); }));
  ASSERT_TRUE(v.aguardaCiclos(3));
  // The pending run-now request is kept, and no call was made while the database was missing.
  EXPECT_TRUE(v.estado().getRodaAgora());
  EXPECT_TRUE(v.chamadas().empty());

  // Once the file is restored, the kept request drives a pass with a call and is then cleared.
  std::filesystem::rename(fora, banco);
  v.responde(dado("veltra_resposta_ok.xml"));
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK (")) << v.todosLogs();
  EXPECT_FALSE(v.estado().getRodaAgora());
}

TEST(ThreadVeltraTest, WhileTheHelpPackageLiesInTheModulesThePassRunsThenTheThreadIdles) {
  InstalacaoVeltra v;
  // The check day is today, yet the pass still calls because the help package is present.
  v.inst.executar("update TUPDATE set BDULTIMAVERIFICACAO = '2024-03-15'");
  v.responde(dado("veltra_resposta_ok.xml"));
  std::ofstream(v.modulos / "_ajuda.PAK") << "x";
  v.inicia();
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK (")) << v.todosLogs();
  // The baseline cycle count and the number of 1000 ms sleeps so far let the test see idling:
  // sleeps go on while no cycle completes.
  const int ciclos = v.thread->ciclosConcluidos();
  const size_t esperas = v.inst.sleeper.quantos(1000ms);
  // Twenty more 1000 ms sleeps with the cycle count unchanged means the thread idles rather than
  // loops.
  ASSERT_TRUE(espera([&] { return v.inst.sleeper.quantos(1000ms) > esperas + 20; }));
  EXPECT_EQ(v.thread->ciclosConcluidos(), ciclos);
  EXPECT_EQ(v.chamadas().size(), 1u);

  std::filesystem::remove(v.modulos / "_ajuda.PAK");
  // After the package is removed cycles resume, but today's check day means no further call.
  ASSERT_TRUE(v.aguardaCiclos(ciclos + 2));
  // Checked today, no help package: the later passes make no call.
  EXPECT_EQ(v.chamadas().size(), 1u);
}

TEST(ThreadVeltraTest, ANewVersionWhoseDateCannotBeAskedFailsThePassAndTheNextCycleRuns) {
  InstalacaoVeltra v;
  // Pointing the web SQL at a free loopback port makes the version-date query fail after an Ok
  // portal reply.
  v.webSqlSettings.zyn.address =
      "http://127.0.0.1:" + std::to_string(zyn::test::freeLoopbackPort()) + "/websql";
  v.responde(dado("veltra_resposta_ok.xml"));
  v.inicia();
  // This error line has no "(#1)", which separates it from a failed portal call.
  ASSERT_TRUE(v.aguardaFimDoCiclo("Erro Veltra: ")) << v.todosLogs();
  EXPECT_TRUE(v.estado().getTerminada());
  ASSERT_TRUE(espera([&] { return !v.errosLidos().empty(); }));
  const int ciclos = v.thread->ciclosConcluidos();
  // Two more cycles and the running flag show the thread outlives the failed pass.
  ASSERT_TRUE(v.aguardaCiclos(ciclos + 2));
  EXPECT_TRUE(v.estado().getRodando());
  // What the pass wrote before the failure stays.
  EXPECT_EQ(v.escalar("select BDULTIMAVERIFICACAO from TUPDATE"), "2024-03-15");
}

// Revenue rows are marked sent only by a call that carried them: a portal
// that fails keeps them for the next pass, which sends them.
TEST(ThreadVeltraTest, AFailedCallKeepsTheRevenueRowsForTheNextPass) {
  InstalacaoVeltra v;
  duasEmpresas(v);
  // A plain-text 503 makes the call fail after the rows were sent.
  v.responde("Serviço indisponível", 503);
  v.inicia();
  ASSERT_TRUE(v.aguardaFimDoCiclo("Erro Veltra(#1): ")) << v.todosLogs();
  ASSERT_EQ(v.chamadas().size(), 1u);
  // The stored 1000.50 goes out as 1000.5.
  EXPECT_NE(v.chamadas()[0].body.find("<bd01>1000.5"), std::string::npos);
  // The row stays 'True' because the call that carried it failed.
  EXPECT_EQ(v.escalar("select BDPROCESSADO from TDADOS_EMPRESAS where BDEMPRESA = 1"), "True");

  v.responde(dado("veltra_resposta_ok.xml"));
  ASSERT_TRUE(v.passoAgora());
  ASSERT_TRUE(v.logou("Veltra OK (")) << v.todosLogs();
  ASSERT_EQ(v.chamadas().size(), 2u);
  EXPECT_NE(v.chamadas()[1].body.find("<bd01>1000.5"), std::string::npos) << "the row goes out again";
  // Only the Ok reply of the second pass marks the row as sent.
  EXPECT_EQ(v.escalar("select BDPROCESSADO from TDADOS_EMPRESAS where BDEMPRESA = 1"), "False");
}

// Only a reply whose comment is "Ok" marks the revenue rows, and only the
// rows still as they were read: a row the billing worker rewrote while the
// call ran (a null month now with revenue, committed during the call) goes
// out with the next pass.
TEST(ThreadVeltraTest, RevenueRowsAreMarkedOnlyByAnOkReplyAndOnlyAsTheyWereRead) {
  InstalacaoVeltra v;
  duasEmpresas(v);
  // A 2024 row with BD02 null, so company 1 has two pending rows.
  v.inst.executar(
      "insert into TDADOS_EMPRESAS (BDEMPRESA, BDANO, BD01, BD05, BDPROCESSADO) values (1, 2024, 10.5, 7, "
      "'True')");
  const std::string ok = dado("veltra_resposta_ok.xml");
  // Any comment other than Ok counts as a failure at the portal.
  v.responde(replaceAll(ok, "<Comentario>Ok<", "<Comentario>Cliente bloqueado<"));
  v.inicia();
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra MsgWeb: Cliente bloqueado")) << v.todosLogs();
  ASSERT_EQ(v.chamadas().size(), 1u);
  EXPECT_EQ(v.escalar("select count(*) from TDADOS_EMPRESAS where BDPROCESSADO = 'True'"), "2")
      << "a comment other than Ok: the call failed at the portal";

  // The same rows again, read while the call is held.
  v.inst.executar("update TDADOS_EMPRESAS set BDPROCESSADO = 'True'");
  v.responde(ok);
  v.portal.holdReplies();
  v.estado().setRodaAgora(true);
  ASSERT_TRUE(v.portal.waitForHeld(1));
  // The 2023 row is rewritten and committed while the call is held, after the pass has read it.
  v.inst.executar("update TDADOS_EMPRESAS set BD02 = 2222.25 where BDEMPRESA = 1 and BDANO = 2023");
  v.portal.releaseReplies();
  // The flag is cleared once the pass has taken the request; the OK line is awaited after that.
  ASSERT_TRUE(espera([&] { return !v.estado().getRodaAgora(); }));
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK (")) << v.todosLogs();
  // linhasConsulta renders nulls as "<null>". The rewritten 2023 row keeps 'True' with 2222.25,
  // and the untouched 2024 row is marked 'False'.
  EXPECT_EQ(zyn::test::linhasConsulta(
                v.inst.fabrica->criaeRetornaSQLConnectionBanco().get(),
                "select BDANO, BD02, BDPROCESSADO from TDADOS_EMPRESAS where BDEMPRESA = 1 order by BDANO",
                "<null>"),
            (std::vector<std::string>{"2023|2222.2500|True", "2024|<null>|False"}));
}

TEST(ThreadVeltraTest, AFailedCompanyReadEndsThePassBeforeTheCall) {
  InstalacaoVeltra v;
  duasEmpresas(v);
  // Renaming the flag column makes the company read fail before any request.
  v.inst.db.isql("alter table TDADOS_EMPRESAS alter column BDPROCESSADO to BDPROC_ANTIGO;");
  v.responde(dado("veltra_resposta_ok.xml"));
  v.inicia();
  ASSERT_TRUE(v.aguardaFimDoCiclo("Erro Veltra: ")) << v.todosLogs();
  EXPECT_EQ(v.portal.requests(), 0);
  // No receipt time is written when the pass ends before the call.
  EXPECT_EQ(v.escalar("select count(*) from TPARAMETRO where BDPARAM = 'BDULTRECWSZYN'"), "0");
  EXPECT_TRUE(v.estado().getTerminada());
}

TEST(ThreadVeltraTest, TheMaintenanceAlertGoesByMailWithTheBodyTheRulesChoose) {
  zyn::test::TempDir pkiDir;
  const zyn::test::TestPki pki = zyn::test::makeTestPki(pkiDir);
  InstalacaoVeltra v;
  jobs::test::SmtpPeer smtp(v.inst.processos, jobs::test::SmtpPeer::Modo::starttls,
                            {"alerta@fabricante:segredo"}, pki.serverCert, pki.serverKey);
  // The client trusts the test CA, so STARTTLS with the test server certificate succeeds.
  v.caFile = pki.caFile;
  v.ini("VELTRA", "SMTP_HOST", "127.0.0.1");
  v.ini("VELTRA", "SMTP_PORT", std::to_string(smtp.port()));
  v.ini("VELTRA", "SMTP_USER", "alerta@fabricante");
  v.ini("VELTRA", "SMTP_FROM", "servico@fabricante.invalid");
  v.ini("VELTRA", "SMTP_TO", "infra@fabricante.invalid");
  // The password comes from the secrets file rather than the ini keys.
  const auto segredos =
      v.inst.base.write("secrets.conf", "FIREBIRD_SYSDBA_PASSWORD=masterkey\nVELTRA_SMTP_PASSWORD=segredo\n");
  ::chmod(segredos.c_str(), 0600);
  v.inst.secrets_ = SecretsFile::load(segredos);
  // Maintained 100 days ago.
  v.inst.executar("update TPERSONALIZACAO set BDULTIMAMANUTENCAO = '2023-12-06'");
  v.responde(dado("veltra_resposta_ok.xml"));
  v.inicia();
  // The mail is polled since it goes out during the pass, before its OK line.
  ASSERT_TRUE(espera([&] { return smtp.mensagens() == 1; }));
  // The pass that sent it has committed before the test changes its rows.
  ASSERT_TRUE(v.aguardaFimDoCiclo("Veltra OK ("));

  // Returns the text of the first part of message n from the peer's JSON summary.
  auto texto = [&](int n) {
    const JsonValue resumo = smtp.resumo(n);
    return resumo.find("message")->find("parts")->elements()[0].find("text")->text();
  };
  // Scans the header pairs for Subject and returns "" if none is found.
  auto assunto = [&](int n) {
    const JsonValue resumo = smtp.resumo(n);
    for (const auto& h : resumo.find("message")->find("headers")->elements())
      if (h.elements()[0].text() == "Subject") return h.elements()[1].text();
    return std::string();
  };
  EXPECT_EQ(assunto(1), "Manutencao base cliente 1001");
  // The summary records that the session went over TLS.
  EXPECT_TRUE(smtp.resumo(1).find("tls")->asBool());
  EXPECT_EQ(
      trim(texto(1)),
      "Ligue para o cliente e instrua-o sobre como configurar o processo de menutenção da base de dados "
      "no Gerenciador ZYN");

  // With external systems set, the body becomes that text instead of the maintenance instruction.
  v.inst.executar("update TUPDATE set BDSISTEMASEXT = 'Sistemas externos: XYZ'");
  ASSERT_TRUE(v.passoAgora());
  ASSERT_TRUE(espera([&] { return smtp.mensagens() == 2; }));
  EXPECT_EQ(trim(texto(2)), "Sistemas externos: XYZ");

  v.inst.executar("update TUPDATE set BDSISTEMASEXT = null");
  // Maintenance is now recent, so the corruption reason decides. Its "<send>" and "<abort>"
  // markers are removed, leaving "Backup corrompido em 10/03".
  v.inst.executar(
      "update TPERSONALIZACAO set BDULTIMAMANUTENCAO = '2024-03-01', "
      "BDMOTIVOCORRUPCAO = 'Backup corrompido <send>em 10/03<abort>'");
  ASSERT_TRUE(v.passoAgora());
  ASSERT_TRUE(espera([&] { return smtp.mensagens() == 3; }));
  EXPECT_EQ(trim(texto(3)), "Backup corrompido em 10/03");

  // Nothing to say: no mail.
  v.inst.executar("update TPERSONALIZACAO set BDMOTIVOCORRUPCAO = 'sem marcador'");
  // A reason without a marker gives no body, and no mail is sent.
  ASSERT_TRUE(v.passoAgora());
  EXPECT_EQ(smtp.mensagens(), 3);
}

}  // namespace
}  // namespace zyn::vendor_services::test
