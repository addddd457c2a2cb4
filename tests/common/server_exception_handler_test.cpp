/*
 * Tests the server exception handler, which turns raised exceptions into saved incident reports.
 * Each test builds a handler through install(), hands it to an ExceptionHook, and raises
 * exceptions that are caught at once. It then counts or reads the reports saved in the monitoring
 * folder. A fake clock fixed at one moment drives both the report timestamps and the interval that
 * holds back ordinary exceptions. The fixture's members are built in order and take earlier
 * members by reference, so the hook, the environment and the process lock all share one clock.
 */
#include "common/diagnostics/server_exception_handler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/exclusive_access.h"
#include "common/files/file_stream.h"
#include "common/incident_report_reader.h"
#include "common/net/http_client.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using acesso_exclusivo::AcessoExclusivoProcesso;
using test::readSavedReport;
using test::savedReports;
using zyn::test::TempDir;

// Gives a fixed system description, so the text of a report does not depend on the machine that
// runs the tests.
class NoFacts final : public SystemFacts {
 public:
  SystemDescription describe() const override { return {"Debian", "x86", "srv", "zyn", 1}; }
};

// Stands in for the database layer's error, which this library cannot see.
ZYN_DECLARE_EXCEPTION(TDBXError, Exception);
// Not the excluded class itself, so it is reported.
ZYN_DECLARE_EXCEPTION(EInformativaDerivada, EExceptionTratadaInformativa_ZYN);

// The handler must see each exception at the throw, because the exception is swallowed here and
// never escapes; the call stack in a report therefore includes this function.
template <typename E, typename... Args>
std::function<void()> raising(Args... args) {
  return [=] {
    try {
      throw E(args...);
    } catch (const std::exception&) {
    }
  };
}

class ServerExceptionHandlerTest : public ::testing::Test {
 protected:
  // Removing the variable keeps the runner's environment from changing the outcome; the folders
  // must exist before any report or lock file is written.
  ServerExceptionHandlerTest() {
    ::unsetenv("DEBUGZYN");
    fs::create_directories(mon);
    fs::create_directories(layout.baseDir());
  }

  // The hook takes ownership of the handler, so the returned reference stays valid only while the
  // fixture's hook lives. The fields are set before installation, so the first report already
  // carries them.
  TTratadorExcecoesServidor& install() {
    auto handler = std::make_unique<TTratadorExcecoesServidor>(hook, pastaMonitoramentos(layout), ambiente,
                                                               root / "bdcli" / "rapida.zyn");
    handler->FSistema = "NIVRA_SERVIDOR.EXE";
    handler->FPersonalizacao = 0;  // reports of the handler ignore the client code
    handler->FPersonalizacaoNome = "Escritório";
    handler->FVersao = "3.0.10";
    TTratadorExcecoesServidor& ref = *handler;
    hook.instalaTratador(std::move(handler));
    return ref;
  }
  size_t reports() const { return savedReports(mon).size(); }

  TempDir root;
  InstallationLayout layout{root / "servidor"};
  fs::path mon = root / "modulos" / "mon";
  // Members are built in declaration order, so the clock exists before the sleeper, the process
  // lock, the environment and the hook that are given it.
  FakeClock clock{makeDateTime(2024, 6, 3, 9, 15, 30)};
  FakeSleeper sleeper{&clock};
  NoFacts facts;
  AcessoExclusivoProcesso processo{layout.baseDir(), clock, sleeper};
  IncidentEnvironment ambiente{clock, facts, processo};
  ExceptionHook hook{layout.baseDir(), "common_tests", clock};
};

TEST_F(ServerExceptionHandlerTest, AccessViolationsAreReportedEveryTimeWhateverTheClientCode) {
  install();
  raising<EAccessViolation>("Access violation at address 0000000000000010")();
  // One minute is well inside the six-minute interval of the next test, so a second report shows
  // that access violations skip the throttle.
  clock.advance(1min);
  raising<EAccessViolation>("Access violation at address 0000000000000020")();

  const auto files = savedReports(mon);
  ASSERT_EQ(files.size(), 2u);
  const auto report = readSavedReport(files[0]);
  // The subject joins the client code 0, the kind AV, the system name, the clock's time and the
  // personalization name.
  EXPECT_EQ(report.subject, "0 AV NIVRA_SERVIDOR.EXE 03/06/2024 09:15:30 Escritório");
  EXPECT_TRUE(
      report.body.starts_with("\r\n (REV A) Personalizacao: 0 - Escritório\r\nVersao: 3.0.10\r\n"
                              "Erro: Access violation at address 0000000000000010\r\n"));
  EXPECT_NE(report.body.find("\r\nNome do usuario no sistema: NIVRA_SERVIDOR.EXE\r\n"), std::string::npos);
  // The stack of the raise follows "Call stack:".
  const size_t stack = report.body.find("\r\n\r\nCall stack:");
  ASSERT_NE(stack, std::string::npos);
  EXPECT_NE(report.body.find("raising<zyn::EAccessViolation", stack), std::string::npos);
}

// Timeline: a report at 0:00 opens the interval. At 5:59, two different classes are held back, so
// the interval is shared across classes. An access violation is still reported. At 6:00 the next
// ordinary exception is reported, which shows that the access violation did not restart the
// interval.
TEST_F(ServerExceptionHandlerTest, OrdinaryExceptionsGiveOneReportPerSixMinutes) {
  install();
  raising<EInOutError>("primeira")();
  EXPECT_EQ(reports(), 1u);
  clock.advance(5min + 59s);
  raising<EInOutError>("segunda")();
  raising<EConvertError>("terceira")();
  EXPECT_EQ(reports(), 1u);
  // Access violations neither wait for the interval nor restart it.
  raising<EAccessViolation>("av")();
  EXPECT_EQ(reports(), 2u);
  clock.advance(1s);
  raising<EInOutError>("quarta")();
  EXPECT_EQ(reports(), 3u);
}

TEST_F(ServerExceptionHandlerTest, ExcludedClassesAndTextsGiveNoReport) {
  install();
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool reported;
  };
  const Case cases[] = {
      {"informational notice", raising<EExceptionTratadaInformativa_ZYN>("aviso"), false},
      {"subclass of an excluded class", raising<EInformativaDerivada>("aviso"), true},
      {"listed text", raising<EInOutError>("x Operation aborted y"), false},
      {"listed text, other case", raising<EInOutError>("operation aborted"), true},
      {"both texts of a pair", raising<EInOutError>("TENVIOARQUIVOSZYN: Table unknown"), false},
      {"one text of a pair", raising<EInOutError>("TENVIOARQUIVOSZYN"), true},
      {"redirect", raising<EIdHTTPProtocolException>(302, "HTTP/1.1 302 Found", ""), false},
      {"not found", raising<EIdHTTPProtocolException>(404, "HTTP/1.1 404 Not Found", ""), true},
      {"socket error", raising<EIdSocketError>("Socket Error # 10054"), false},
      {"file-stream error", raising<EFOpenError>("Cannot open file"), false},
      {"connect time-out", raising<EIdConnectTimeout>("x"), false},
      {"read time-out", raising<EIdReadTimeout>("x"), true},
      {"CAPICOM notice",
       raising<TDBXError>(
           "Erro: Houve algum problema com o registro da \"CAPICOM.DLL\", o TI deve registrá-lá do "
           "servidor (usando CMD.exe como administrador, copiando o "
           "ZYN\\MODULOS\\DLL\\capicom.dll para C:\\Windows\\System32 e c:\\windows\\sysWOW64 e "
           "usar regsvr32.exe para registrar ambas) e inserir um usuário do Windows na "
           "configuração do ServidorZYN."),
       false},
      {"company key beats every exclusion",
       raising<EExceptionTratadaInformativa_ZYN>("violation of pk_vkrd_empresas_tlan"), true},
  };
  // Advancing seven minutes before each case puts every raise past the six-minute interval, so
  // only the exclusion rules decide whether the count grows.
  for (const auto& c : cases) {
    clock.advance(7min);
    const size_t before = reports();
    c.raise();
    EXPECT_EQ(reports() - before, c.reported ? 1u : 0u) << c.name;
  }
}

TEST_F(ServerExceptionHandlerTest, TheCompanyKeyErrorIsNeverThrottled) {
  install();
  raising<EInOutError>("x")();
  raising<EInOutError>("VKRD_EMPRESAS_TLAN")();
  raising<EInOutError>("VKRD_EMPRESAS_TLAN")();
  EXPECT_EQ(reports(), 3u);
}

TEST_F(ServerExceptionHandlerTest, RapidaZynKeepsOnlyKeyScriptErrors) {
  fs::create_directories(root / "bdcli");
  // The file only has to exist; its one byte has no role in the test.
  std::ofstream(root / "bdcli" / "rapida.zyn").put('1');
  TTratadorExcecoesServidor& handler = install();
  EXPECT_TRUE(handler.FExisteRapidaZYN);

  // While the file exists, even an access violation gives no report, and a script error is
  // reported only when its text is the key one.
  raising<EAccessViolation>("av")();
  raising<EScript>("falhou")();
  EXPECT_EQ(reports(), 0u);
  raising<EScript>("pk_tabela violada")();
  EXPECT_EQ(reports(), 1u);
}

TEST_F(ServerExceptionHandlerTest, ExcsSwitchWritesOneFilePerExceptionWithoutTheExecutableName) {
  install();
  const fs::path pasta = layout.baseDir() / "excecoes";
  raising<EInOutError>("sem chave")();
  // Without the switch file, the handler writes no per-exception folder.
  EXPECT_FALSE(fs::exists(pasta)) << "nothing without excs.zyn";

  // An empty file is enough to turn the switch on.
  std::ofstream(layout.baseDir() / "excs.zyn") << "";
  clock.advance(45ms);
  raising<EInOutError>("disco cheio")();
  raising<EConvertError>("valor inválido")();
  // The name is the class followed by the clock's time to the millisecond; advancing 45 ms makes
  // the last three digits 045.
  const fs::path arquivo = pasta / "EInOutError20240603091530045.txt";
  ASSERT_TRUE(fs::exists(arquivo));
  EXPECT_TRUE(fs::exists(pasta / "EConvertError20240603091530045.txt"));
  std::ifstream in(arquivo, std::ios::binary);
  const std::string texto{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // After the stack, the file holds a blank line, "Thread" with the raising thread's id, and the
  // message.
  const size_t thread = texto.find("\r\n\r\nThread " + std::to_string(::gettid()) + "\r\ndisco cheio\r\n");
  ASSERT_NE(thread, std::string::npos) << texto;
  EXPECT_NE(texto.substr(0, thread).find("raising<zyn::EInOutError"), std::string::npos)
      << "the stack comes first";

  // Same class, same millisecond: one name, the later content.
  raising<EInOutError>("de novo")();
  std::ifstream again(arquivo, std::ios::binary);
  const std::string depois{std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()};
  EXPECT_NE(depois.find("de novo"), std::string::npos);
  EXPECT_EQ(depois.find("disco cheio"), std::string::npos);
}

}  // namespace
}  // namespace zyn
