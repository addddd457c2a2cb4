#include "server_host/server_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/config/layout.h"
#include "common/config/server_config.h"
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

}  // namespace
}  // namespace zyn::server_host
