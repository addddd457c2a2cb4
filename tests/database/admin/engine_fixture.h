#pragma once
// An installation for the engine-administration tests: a server folder with
// its settings and secrets files, a private engine root (the engine's files
// by link, its own firebird.conf), a fresh database as the main database, and
// the engine administration made from them, its class log recorded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/files/ini_file.h"
#include "common/text/datetime.h"
#include "database/admin/db_maintenance.h"
#include "database/connection_factory.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn::test {

namespace fs = std::filesystem;

// A password that must never show anywhere the server hands things to.
inline constexpr std::string_view kSenhaTeste = "S3gr3do!Motor";

// A copy of the build's engine root: links to the engine's files, a real
// intl/ folder and a firebird.conf of its own, so a test may rewrite it.
inline void makeEngineRoot(const fs::path& root) {
  const fs::path engine = engineRoot();
  fs::create_directories(root / "intl");
  for (const char* item : {"plugins", "lib", "UDF", "include", "firebird.msg", "plugins.conf"})
    fs::create_symlink(fs::read_symlink(engine / item), root / item);
  for (const char* item : {"libfbintl.so", "fbintl.conf"})
    fs::copy_file(engine / "intl" / item, root / "intl" / item);
  fs::copy_file(engine / "firebird.conf", root / "firebird.conf");
}

class EngineInstallation {
 public:
  using Factory = TUtilitarioServidorZYN_ServidorInterface_Update;

  EngineInstallation() : clock_(makeDateTime(2024, 3, 1, 10)), sleeper_(&clock_) {
    makeEngineRoot(root.path());
    install("", "");
  }

  // Rewrites ServidorZYN.ini ([SERVER] keys after DATABASE, [PATHS] keys
  // before FIREBIRD_ROOT, so they win over it) and remakes everything built from it.
  void install(const std::string& serverKeys, const std::string& pathKeys,
               TUtilFirebird_ZYN_Nivra::Limites limites = {}, const TSettings* atualizacao = nullptr) {
    motor_.reset();
    factory_.reset();
    base.write("ServidorZYN.ini", "[SERVER]\r\nDATABASE=" + db.file().string() + "\r\n" + serverKeys +
                                      "[PATHS]\r\n" + pathKeys + "FIREBIRD_ROOT=" + root.path().string() +
                                      "\r\n");
    const auto secretsFile = base.write("secrets.conf", "FIREBIRD_SYSDBA_PASSWORD=" + senha + "\n");
    ::chmod(secretsFile.c_str(), 0600);
    secrets_ = SecretsFile::load(secretsFile);
    config_ = std::make_unique<ServerConfig>(layout_, sleeper_);
    paths_ = std::make_unique<InstallationPaths>(layout_, IniFile::load(layout_.configFile()));
    factory_ = std::make_unique<Factory>(Factory::Dependencies{
        *config_, secrets_, *paths_,
        MaquinaLocal{[](std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }, {}},
        sleeper_, nullptr});
    services_ = std::make_unique<platform::TServiceHelperZYN>(serviceManager, clock_, sleeper_);
    motor_ = std::make_unique<TUtilFirebird_ZYN_Nivra>(TUtilFirebird_ZYN_Nivra::Dependencies{
        {FirebirdEngineSettings::read(*config_, nullptr), clock_, sleeper_, services_.get()},
        *factory_,
        *config_,
        secrets_,
        processes,
        atualizacao,
        limites});
    motor_->setFLogProc([this](const std::string& line) { log.push_back(line); });
  }

  TUtilFirebird_ZYN_Nivra& motor() { return *motor_; }
  ServerConfig& config() { return *config_; }
  FakeClock& clock() { return clock_; }
  FakeSleeper& sleeper() { return sleeper_; }

  bool logged(std::string_view text) const {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  // The administrator's password the secrets file holds at the next install.
  std::string senha{kSenhaTeste};
  TestDatabase db;
  TempDir base;
  TempDir root;
  std::vector<std::string> log;
  platform::FakeServiceManager serviceManager;
  platform::ProcessRegistry processes{base.path()};

 private:
  FakeClock clock_;
  FakeSleeper sleeper_;
  InstallationLayout layout_{base.path()};
  SecretsFile secrets_;
  std::unique_ptr<ServerConfig> config_;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<Factory> factory_;
  std::unique_ptr<platform::TServiceHelperZYN> services_;
  std::unique_ptr<TUtilFirebird_ZYN_Nivra> motor_;
};

}  // namespace zyn::test
