#include "server_host/server_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "common/core/ranked_mutex.h"
#include "support/temp_dir.h"

namespace zyn::server_host {
namespace {

using namespace std::chrono_literals;

std::string todosOsLogs(const std::filesystem::path& pasta) {
  std::string all;
  if (!std::filesystem::exists(pasta)) return all;
  for (const auto& e : std::filesystem::directory_iterator(pasta)) all += zyn::test::readFile(e.path());
  return all;
}

TEST(ServerLogTest, WritesALogOnlyWhileItsSwitchIsOnAndSeesChangesAfterFiveSeconds) {
  zyn::test::TempDir base;
  // The log purges its files by age against this clock: keep it at today.
  FakeClock clock{toLocal(std::chrono::system_clock::now())};
  FakeSleeper sleeper{&clock};
  ServerConfig config(InstallationLayout(base.path()), sleeper);
  TGravaLogArquivoTXT_Servidor log(base / "log", "ServidorZYN64", clock, config);
  const auto escrever = [&](std::string_view texto) {
    log.setLog("LogExclusaoEmpresas", texto, false, false, false, false, "", 7);
  };

  escrever("ausente");  // no key: off
  base.write("ServidorZYN.ini", "[SERVER]\r\nLogExclusaoEmpresas=1\r\n");
  clock.advance(5s);
  escrever("ainda em cache");
  clock.advance(1s);
  escrever("ligado");
  base.write("ServidorZYN.ini", "[SERVER]\r\nLogExclusaoEmpresas=0\r\n");
  clock.advance(6s);
  escrever("desligado");
  log.setLog("ServidorZYN64", "o proprio", false, false, false, false, "", 7);

  const std::string texto = todosOsLogs(base / "log");
  EXPECT_EQ(texto.find("ausente"), std::string::npos);
  EXPECT_EQ(texto.find("ainda em cache"), std::string::npos);
  EXPECT_NE(texto.find("ligado"), std::string::npos);
  EXPECT_EQ(texto.find("desligado"), std::string::npos);
  EXPECT_EQ(texto.find("o proprio"), std::string::npos);
}

// A lock taken out of order in the server: the pair is logged once, naming
// both locks, each take goes on, and the test program's own handler (abort)
// is back once the server's is gone.
TEST(ServerLogTest, ALockOrderFaultIsLoggedOncePerPairAndTheTakeGoesOn) {
  zyn::test::TempDir base;
  FakeClock clock{toLocal(std::chrono::system_clock::now())};
  TGravaLogArquivoTXT log(base / "log", "ServidorZYN64", clock);
  BasicRankedMutex<std::mutex, true> sessao(10, "FMutexSessao"), logMutex(91, "FMutexLogMutex"),
      dataHora(94, "CSDataHora");
  {
    LogOrdemTravas ordem(log);
    for (int vez = 0; vez < 3; ++vez) {
      std::lock_guard a(logMutex);
      std::lock_guard b(sessao);  // out of order: logged, then taken
      EXPECT_EQ(lock_order::heldCount(), 2);
    }
    std::lock_guard a(dataHora);
    std::lock_guard b(logMutex);  // another pair
  }
  const std::string texto = todosOsLogs(base / "log");
  const std::string par = "\"FMutexSessao\" (nível 10) tomada com \"FMutexLogMutex\" (nível 91) já tomada.";
  ASSERT_NE(texto.find(par), std::string::npos) << texto;
  EXPECT_EQ(texto.find(par, texto.find(par) + 1), std::string::npos) << "once per pair: " << texto;
  EXPECT_NE(texto.find("\"FMutexLogMutex\" (nível 91) tomada com \"CSDataHora\""), std::string::npos)
      << texto;

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::lock_guard a(logMutex);
        std::lock_guard b(sessao);
      },
      "FMutexSessao");
}

}  // namespace
}  // namespace zyn::server_host
