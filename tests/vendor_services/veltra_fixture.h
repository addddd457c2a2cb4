#pragma once
// The vendor-portal thread over a fresh database, on the jobs' environment
// with the test's clock (moved by what each sleep asks for), against peers
// on loopback: the portal (a scripted server recording each request whole),
// the web-SQL stand-in and, where a test adds them, the central server's
// stand-in and an SMTP server. Installation 1001, module version 1.2.3.4,
// TUPDATE checked in 1899, today 15/03/2024 10:00.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/files/ini_file.h"
#include "common/net/http_client.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/email/email_servidor.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/product_names.h"
#include "remote_methods/unit_globals.h"
#include "support/free_port.h"
#include "support/linhas_consulta.h"
#include "support/loopback_server.h"
#include "support/web_sql_stand_in.h"
#include "vendor_services/estado_veltra.h"
#include "vendor_services/thread_veltra.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services::test {

namespace fs = std::filesystem;
using jobs::test::espera;

inline constexpr const char* kCaminhoPortal = "/webservice/Veltra/Veltra.asmx";

inline std::string lerArquivo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of the test data folder.
inline std::string dado(const std::string& nome) { return lerArquivo(fs::path(ZYN_VENDOR_TEST_DATA) / nome); }

class InstalacaoVeltra {
 public:
  explicit InstalacaoVeltra(LocalDateTime inicio = makeDateTime(2024, 3, 15, 10, 0)) : relogio(inicio) {
    inst.sleeper.avanca = [this](std::chrono::milliseconds d) {
      relogio.avanca(d);
      // What a caller released by GotIt reads while the thread waits.
      if (d == TThreadVeltra::kFatiaEspera && vendor)
        if (std::string erro = estado().getMsgErro(); !erro.empty()) {
          std::lock_guard lock(m_);
          errosLidos_.push_back(std::move(erro));
        }
    };
    portal.start();
    ini("VELTRA", "URL", portal.url() + kCaminhoPortal);
    fs::create_directories(modulos);
    std::ofstream(modulos / "nivra.ver") << "[Version]\r\nVersion=1.2.3.4 2024-01-31\r\n";
    inst.executar(
        "insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO, BDFONEREVENDA, BDULTIMAMANUTENCAO) values "
        "(1001, 'ESCRITORIO MODELO', '(11)3333-4444', '2024-03-05')");
    inst.executar(
        "insert into TUPDATE (BDULTIMAVERIFICACAO, BDHORA, BDATUALIZOUSISTEMA) values ('1899-12-30', "
        "'08:00', "
        "'False')");
    vendor = std::make_unique<VendorServices>(VendorServices::Dependencies{
        inst.base.path(), *inst.config, inst.secrets_, http, relogio, nomes,
        [this] { return inst.fabrica->criaeRetornaSQLConnectionBanco(); }, [](std::string_view) {}});
  }
  ~InstalacaoVeltra() {
    para();
    inst.sleeper.avanca = nullptr;
    inst.sleeper.acao = nullptr;
  }

  void ini(std::string_view secao, std::string_view chave, const std::string& valor) {
    IniFile arquivo = IniFile::load(inst.base.path() / "ServidorZYN.ini");
    arquivo.write(secao, chave, valor);
    arquivo.save();
  }
  // The portal's answer to every call.
  void responde(std::string corpo, int status = 200) {
    portal.script(kCaminhoPortal, zyn::test::ScriptedReply{status, std::move(corpo), "application/soap+xml"});
  }

  TThreadVeltra::Dependencias dependencias() {
    return {*inst.ambiente,
            *vendor,
            http,
            webSqlSettings,
            email(),
            inst.secrets_,
            modulos,
            inst.base.path() / "update",
            1,
            [this] { return baseTeste.load(); },
            [this](std::string situacao, std::optional<LocalDateTime> desde) {
              globais.atualizacao().setSituacaoUpdate(std::move(situacao), desde);
            },
            [this] { ++bridgeIniciada; }};
  }
  jobs::AmbienteEmail& email() {
    if (!email_)
      email_ = std::make_unique<jobs::AmbienteEmail>(jobs::AmbienteEmail::Dependencies{
          jobs::AmbienteEmail::Opcoes::ler(*inst.config, inst.base.path(), caFile),
          inst.fabrica.get(),
          [this] { return baseTeste.load(); },
          {}});
    return *email_;
  }

  void inicia() {
    thread = std::static_pointer_cast<TThreadVeltra>(fabricaThreadVeltra(dependencias())());
    ASSERT_TRUE(thread);
    thread->start();
  }
  void para() {
    if (!thread) return;
    thread->terminate();
    EXPECT_TRUE(espera([&] { return thread->finished(); }));
  }
  EstadoVeltra& estado() { return *vendor->estadoVeltra(); }

  bool aguardaCiclos(int n) {
    return espera([&] { return thread->ciclosConcluidos() >= n; });
  }
  // One more cycle than now.
  bool proximoCiclo() { return aguardaCiclos(thread->ciclosConcluidos() + 1); }
  // A pass on request: the cycle that takes the request, to its end.
  bool passoAgora() {
    estado().setRodaAgora(true);
    if (!espera([&] { return !estado().getRodaAgora(); })) return false;
    return proximoCiclo();
  }

  // The first row's text; "<nada>" without one.
  std::string escalar(const std::string& sql) {
    const auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    const std::vector<std::string> linhas = zyn::test::linhasConsulta(c.get(), sql, "<null>");
    return linhas.empty() ? "<nada>" : linhas[0];
  }
  std::vector<std::string> logs() { return inst.mensagensServico(); }
  std::string todosLogs() {
    std::string r;
    for (const auto& m : logs()) r += m + "\n";
    return r;
  }
  bool logou(const std::string& prefixo) {
    for (const auto& m : logs())
      if (m.starts_with("1|" + prefixo)) return true;
    return false;
  }
  // The log line, then the end of the cycle that wrote it (its commit). The
  // count is the one last seen before the line: read after it, the cycle may
  // have ended already and the wait would be for one more.
  bool aguardaFimDoCiclo(const std::string& prefixo) {
    int32_t antes = thread->ciclosConcluidos();
    if (!espera([&] {
          if (logou(prefixo)) return true;
          antes = thread->ciclosConcluidos();
          return false;
        }))
      return false;
    return aguardaCiclos(antes + 1);
  }
  std::vector<zyn::test::RecordedRequest> chamadas() { return portal.recorded(); }
  // The errors getMsgErro answered during the thread's waits.
  std::vector<std::string> errosLidos() {
    std::lock_guard lock(m_);
    return errosLidos_;
  }

  jobs::test::RelogioTeste relogio;
  jobs::test::InstalacaoTarefas inst{&relogio};
  fs::path modulos = inst.base.path() / "modulos";
  zyn::test::LoopbackServer portal;
  zyn::test::WebSqlStandIn webSql;
  WebSqlSettings webSqlSettings = webSql.settings();
  CurlHttpClient http{
      HttpClientOptions{{}, "/etc/ssl/certs", std::chrono::milliseconds(5000), std::chrono::seconds(10)}};
  fs::path caFile;
  TControleNomeSistema nomes;
  std::unique_ptr<VendorServices> vendor;
  remote_methods::TServidorMetodosGlobais globais{{*inst.fabrica, inst.base.path(), relogio}};
  std::atomic<bool> baseTeste{false};
  std::atomic<int> bridgeIniciada{0};
  std::shared_ptr<TThreadVeltra> thread;

 private:
  std::unique_ptr<jobs::AmbienteEmail> email_;
  std::mutex m_;
  std::vector<std::string> errosLidos_;
};

}  // namespace zyn::vendor_services::test
