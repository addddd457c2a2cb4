#pragma once
// A real SMTP server on loopback (tests/smtp_peer.py on Debian's aiosmtpd),
// started through the process layer and ended by its pid, and an
// installation folder over a fresh test database for the sender.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/files/ini_file.h"
#include "common/text/json_helper.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "jobs/email/email_servidor.h"
#include "platform/process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait.h"

namespace zyn::jobs::test {

namespace fs = std::filesystem;

// Debian's interpreter: the PATH may name another Python without aiosmtpd.
inline constexpr const char* kPython = "/usr/bin/python3";

// The text of a file the peer may not have written yet; empty until then.
inline std::string lerTexto(const fs::path& arquivo) {
  return fs::exists(arquivo) ? zyn::test::readFile(arquivo) : std::string();
}

inline JsonValue json(const std::string& texto) {
  auto valor = JsonValue::parse(texto);
  if (!valor) throw std::runtime_error("JSON inválido: " + texto);
  return *valor;
}

class SmtpPeer {
 public:
  // recusando: greets with 554 and takes nothing.
  enum class Modo { plain, tls, starttls, recusando };

  // `usuarios`: "name:password" pairs the peer accepts; `recusados`:
  // recipients it refuses at RCPT (550); `recusadosAposDados`: recipients
  // ("address" or "address=code") whose message it refuses after taking it
  // whole (554 unless another code is given).
  SmtpPeer(platform::ProcessRegistry& processos, Modo modo, const std::vector<std::string>& usuarios,
           const fs::path& cert = {}, const fs::path& key = {},
           const std::vector<std::string>& recusados = {},
           const std::vector<std::string>& recusadosAposDados = {})
      : processos_(processos) {
    platform::ProcessOptions opcoes;
    opcoes.arguments = {kPython, ZYN_SMTP_PEER, "serve",
                        modo == Modo::plain      ? "plain"
                        : modo == Modo::tls      ? "tls"
                        : modo == Modo::starttls ? "starttls"
                                                 : "refusing",
                        dir_.path().string()};
    if (modo == Modo::tls || modo == Modo::starttls)
      opcoes.arguments.insert(opcoes.arguments.end(), {"--cert", cert.string(), "--key", key.string()});
    for (const auto& u : usuarios) opcoes.arguments.insert(opcoes.arguments.end(), {"--user", u});
    for (const auto& r : recusados) opcoes.arguments.insert(opcoes.arguments.end(), {"--refuse", r});
    for (const auto& r : recusadosAposDados)
      opcoes.arguments.insert(opcoes.arguments.end(), {"--refuse-data", r});
    opcoes.errorFile = dir_ / "peer.err";
    processo_ = processos_.start(opcoes);
    // The port is the first line the peer writes; a peer that ended never will.
    const auto comecou = zyn::test::waitUntil(
        [&] {
          const std::string saida = lerTexto(dir_ / "peer.err");
          const size_t fim = saida.find('\n');
          if (fim != std::string::npos) port_ = std::stoi(saida.substr(0, fim));
          return port_ != 0 || processo_->exitStatus().has_value();
        },
        "the SMTP peer to write its port");
    if (port_ == 0)
      throw std::runtime_error("o servidor SMTP de teste não começou" +
                               (comecou ? std::string() : " (" + std::string(comecou.message()) + ")") +
                               ": " + lerTexto(dir_ / "peer.err"));
  }
  ~SmtpPeer() {
    processos_.end(processo_->pid());
    processo_->wait(std::chrono::seconds(10));
  }
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  uint16_t port() const { return static_cast<uint16_t>(port_); }
  int conexoes() const { return std::stoi(lerTexto(dir_ / "connections")); }
  int logins() const { return std::stoi(lerTexto(dir_ / "logins")); }
  int mensagens() const {
    int n = 0;
    while (fs::exists(dir_ / ("msg-" + std::to_string(n + 1) + ".json"))) ++n;
    return n;
  }
  // Envelope, TLS, user and the summary of the nth message (from 1).
  JsonValue resumo(int n = 1) const { return json(lerTexto(dir_ / ("msg-" + std::to_string(n) + ".json"))); }
  fs::path eml(int n = 1) const { return dir_ / ("msg-" + std::to_string(n) + ".eml"); }
  std::string log() const { return lerTexto(dir_ / "peer.err"); }

  // The summary of a message file, as the peer makes it for what it receives.
  static JsonValue analisa(platform::ProcessRegistry& processos, const fs::path& arquivo) {
    platform::ProcessOptions opcoes;
    opcoes.arguments = {kPython, ZYN_SMTP_PEER, "parse", arquivo.string()};
    const auto r = processos.run(opcoes, std::chrono::seconds(30));
    if (r.exit.code != 0) throw std::runtime_error("parse: " + r.output);
    return json(r.output);
  }

 private:
  platform::ProcessRegistry& processos_;
  zyn::test::TempDir dir_;
  std::optional<platform::ChildProcess> processo_;
  int port_ = 0;
};

// The base folder with ServidorZYN.ini and secrets over a fresh database, the
// connection factory on it and the sender's environment.
class InstalacaoEmail {
 public:
  InstalacaoEmail() {
    base_.write("ServidorZYN.ini", "[SERVER]\r\nDATABASE=" + db_.file().string() + "\r\n");
    const auto secrets = base_.write("secrets.conf", "FIREBIRD_SYSDBA_PASSWORD=masterkey\n");
    ::chmod(secrets.c_str(), 0600);
    secrets_ = SecretsFile::load(secrets);
    config_ = std::make_unique<ServerConfig>(layout_, sleeper_);
    paths_ = std::make_unique<InstallationPaths>(layout_, IniFile::load(layout_.configFile()));
    fabrica_ = std::make_unique<TUtilitarioServidorZYN_ServidorInterface_Update>(
        TUtilitarioServidorZYN_ServidorInterface_Update::Dependencies{
            *config_, secrets_, *paths_,
            MaquinaLocal{[](std::string_view a) { return a == "127.0.0.1" || a == "localhost"; },
                         [] { return std::string("maquina-teste"); }},
            sleeper_, nullptr});
  }

  // The environment as the start-up makes it, trusting `caFile`.
  std::unique_ptr<AmbienteEmail> ambiente(const fs::path& caFile,
                                          std::function<void(std::string_view)> log = {}) {
    AmbienteEmail::Dependencies d{AmbienteEmail::Opcoes::ler(*config_, base_.path(), caFile), fabrica_.get(),
                                  [this] { return baseTeste; }, std::move(log)};
    return std::make_unique<AmbienteEmail>(std::move(d));
  }

  std::unique_ptr<TSQLConnectionZYN> conexao() { return fabrica_->criaeRetornaSQLConnectionBanco(); }
  void executar(const std::string& sql) {
    auto c = conexao();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.ExecSQL();
  }
  int64_t contagem(const std::string& sql) {
    auto c = conexao();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.openOrRaise();
    return q.Fields(0).asInt64().value_or(-1);
  }

  const fs::path& pasta() const { return base_.path(); }
  zyn::test::TempDir& base() { return base_; }
  bool baseTeste = false;

 private:
  zyn::test::TestDatabase db_;
  zyn::test::TempDir base_;
  FakeSleeper sleeper_;
  InstallationLayout layout_{base_.path()};
  SecretsFile secrets_;
  std::unique_ptr<ServerConfig> config_;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<TUtilitarioServidorZYN_ServidorInterface_Update> fabrica_;
};

}  // namespace zyn::jobs::test
