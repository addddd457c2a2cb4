/*
 * Drives the incident-report writer through a fixture with a fixed clock, fixed machine facts and
 * a process-lock object, then reads each saved report back with the mail-reader helpers to check
 * its subject, headers and decoded body. Each test calls one of the Cria... methods on the
 * fixture's TMonitoramentoZYN and then lists the ".tmp" files in the monitoring folder. The
 * fixture creates that folder and sets client code 15, so tests that need another code or no
 * folder change that state first.
 */
#include "common/diagnostics/incident_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/exclusive_access.h"
#include "common/incident_report_reader.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using acesso_exclusivo::AcessoExclusivoProcesso;
using test::readSavedReport;
using test::savedReports;
using zyn::test::TempDir;

// Returns the same description on every call, so the machine lines of each body are known in
// advance; its last field, 123456, is the memory line that the SRVBANCODIF and SUCESSOBACKUP
// bodies are expected to end with.
class FixedFacts final : public SystemFacts {
 public:
  SystemDescription describe() const override {
    return {"Debian GNU/Linux 12 (bookworm)", "Intel(R) Xeon(R)", "srv01", "zyn", 123456};
  }
};

class IncidentReportsTest : public ::testing::Test {
 protected:
  // The monitoring folder must exist before a report is saved; the missing-folder test removes it
  // to show that the report is then dropped without an exception.
  IncidentReportsTest() {
    fs::create_directories(mon);
    monitoramento.setIdentificacao({mon, "NIVRA_SERVIDOR.EXE", 15, "Escritório Modelo", "3.0.10", ""});
  }

  // Copies the whole identification and changes only the client code, so the folder, executable
  // name, company name and version stay as the constructor set them.
  void withClientCode(int32_t code) {
    auto id = monitoramento.identificacao();
    id.WP_COD_CLIENTE = code;
    monitoramento.setIdentificacao(id);
  }

  // Members are built in declaration order: the sleeper takes the clock's address, the lock takes
  // the clock and sleeper, the environment takes all three, and monitoramento takes the
  // environment, so reordering them would pass references to members not yet built.
  TempDir base;
  fs::path mon = base / "mon";
  FakeClock clock{makeDateTime(2024, 6, 3, 9, 15, 30)};
  FakeSleeper sleeper{&clock};
  FixedFacts facts;
  AcessoExclusivoProcesso processo{base.path(), clock, sleeper};
  IncidentEnvironment ambiente{clock, facts, processo};
  TMonitoramentoZYN monitoramento{ambiente};
};

// The subject is client code, kind tag (AV for a plain error), executable, the clock's time and
// company name; the stack text is appended right after "Call stack:" with nothing between.
TEST_F(IncidentReportsTest, ACallStackReportHoldsTheIdentityTheMachineAndTheStack) {
  monitoramento.CriaMonitoramentoESalva("Falha na geração", "frame1\r\nframe2\r\n");

  const auto files = savedReports(mon);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("T"));
  const auto report = readSavedReport(files[0]);
  EXPECT_EQ(report.subject, "15 AV NIVRA_SERVIDOR.EXE 03/06/2024 09:15:30 Escritório Modelo");
  EXPECT_EQ(report.headers.at("Content-Type"), "text/plain; charset=\"windows-1252\"");
  EXPECT_EQ(report.headers.at("Content-Transfer-Encoding"), "quoted-printable");
  EXPECT_EQ(report.body,
            "\r\n (REV A) Personalizacao: 15 - Escritório Modelo\r\n"
            "Versao: 3.0.10\r\n"
            "Erro: Falha na geração\r\n"
            "\r\nSistema operacional: Debian GNU/Linux 12 (bookworm)"
            "\r\nProcessador: Intel(R) Xeon(R)"
            "\r\nNome do micro: srv01"
            "\r\nNome do usuario do Windows: zyn"
            "\r\nNome do usuario no sistema: "
            "\r\nImpressora padrão: Nenhuma impressora padrão selecionada."
            "\r\nMemória utilizada (bytes): 123456"
            "\r\n\r\nCall stack:frame1\r\nframe2\r\n");
}

// Forty repeats of a 10-character piece give a 400-character error holding accents, tabs and '=',
// the quoted-printable escape character, so the writer must escape and fold it. Every raw line
// must still be at most 76 bytes of 7-bit text, while the decoded body holds the error unchanged.
TEST_F(IncidentReportsTest, LongAndAccentedTextsStayWithinMailLineLimits) {
  std::string erro;
  for (int i = 0; i < 40; ++i) erro += "ação = x\t ";
  monitoramento.CriaMonitoramentoESalva(erro, "");

  const auto files = savedReports(mon);
  ASSERT_EQ(files.size(), 1u);
  const auto report = readSavedReport(files[0]);
  size_t at = 0;
  while (at < report.raw.size()) {
    const size_t end = report.raw.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at, 76u) << report.raw.substr(at, end - at);
    for (size_t i = at; i < end; ++i) EXPECT_LT(static_cast<unsigned char>(report.raw[i]), 128);
    at = end + 2;
  }
  EXPECT_NE(report.body.find("Erro: " + erro + "\r\n"), std::string::npos);
  // An empty stack still ends the body with the line "Call stack:".
  EXPECT_TRUE(report.body.ends_with("\r\n\r\nCall stack:"));
}

// With client code 0, only the primary-key violation on the companies table is saved; the four
// other kinds leave the folder empty, and the saved subject starts with the code 0.
TEST_F(IncidentReportsTest, WithoutAClientCodeOnlyTheCompanyKeyErrorIsSaved) {
  withClientCode(0);
  const std::vector<std::function<void()>> others = {
      [&] { monitoramento.CriaMonitoramentoErroBackupNivraESalva("PK_VKRD_EMPRESAS_TLAN", "x"); },
      [&] { monitoramento.CriaMonitoramentoServidorBancoDiferentesESalva(); },
      [&] { monitoramento.CriaMonitoramentoSucessoManutencaoBaseNivraESalva(); },
      [&] { monitoramento.CriaMonitoramentoESalva("[GeracaoChavesServidor]DemorouMaisDe10Segundos", ""); },
  };
  for (const auto& report : others) report();
  EXPECT_TRUE(savedReports(mon).empty());

  monitoramento.CriaMonitoramentoESalva(
      "violation of PRIMARY or UNIQUE KEY constraint \"PK_VKRD_EMPRESAS_TLAN\"", "");
  const auto files = savedReports(mon);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(readSavedReport(files[0]).subject.starts_with("0 AV NIVRA_SERVIDOR.EXE "));
}

// Each case empties the folder first, so exactly one file is read per kind. The backup error ends
// with its log after a blank line; the other two kinds end with the memory line from FixedFacts.
TEST_F(IncidentReportsTest, EachKindCarriesItsTagErrorAndText) {
  struct Case {
    std::function<void()> save;
    std::string tag, erro, ending;
  };
  const std::vector<Case> cases = {
      {[&] { monitoramento.CriaMonitoramentoErroBackupNivraESalva("gbak falhou", "log do backup"); },
       "[ERROBACKUP]", "gbak falhou", "\r\n\r\nlog do backup"},
      {[&] { monitoramento.CriaMonitoramentoServidorBancoDiferentesESalva(); }, "[SRVBANCODIF]",
       "Servidor de aplicação e banco de dados em máquinas diferentes", "123456\r\n"},
      {[&] { monitoramento.CriaMonitoramentoSucessoManutencaoBaseNivraESalva(); }, "[SUCESSOBACKUP]",
       "Backup de manutenção concluído com sucesso", "123456\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(mon);
    fs::create_directories(mon);
    c.save();
    const auto files = savedReports(mon);
    ASSERT_EQ(files.size(), 1u) << c.tag;
    const auto report = readSavedReport(files[0]);
    EXPECT_EQ(report.subject, "15 " + c.tag + " NIVRA_SERVIDOR.EXE 03/06/2024 09:15:30 Escritório Modelo");
    EXPECT_NE(report.body.find("\r\nErro: " + c.erro + "\r\n"), std::string::npos) << c.tag;
    EXPECT_TRUE(report.body.ends_with(c.ending)) << c.tag;
  }
}

// The clock does not move, so three reports made in the same instant must still get three files.
// The 12-character slice is "Erro: " plus "erro N", and sorting keeps the check independent of
// file name order.
TEST_F(IncidentReportsTest, EveryReportGetsItsOwnFile) {
  for (int i = 0; i < 3; ++i) monitoramento.CriaMonitoramentoESalva("erro " + std::to_string(i), "");
  const auto files = savedReports(mon);
  ASSERT_EQ(files.size(), 3u);
  std::vector<std::string> errors;
  for (const auto& file : files) {
    const auto body = readSavedReport(file).body;
    errors.push_back(body.substr(body.find("Erro: "), 12));
  }
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{"Erro: erro 0", "Erro: erro 1", "Erro: erro 2"}));
}

// The missing folder is also not recreated by the writer.
TEST_F(IncidentReportsTest, AMissingMonitoringFolderLosesTheReportQuietly) {
  fs::remove_all(mon);
  EXPECT_NO_THROW(monitoramento.CriaMonitoramentoESalva("erro", ""));
  EXPECT_FALSE(fs::exists(mon));
}

// The kind 9 is outside the handled ones, so the call throws before any file exists.
TEST_F(IncidentReportsTest, AnUnknownKindFailsBeforeAnythingIsWritten) {
  try {
    internalCriaMonitoramento(ambiente, "S", 1, "N", "V", "E", "", "", {},
                              static_cast<TClasseMonitoramento>(9));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Esteriótipo de classe de monitoramento não implementada!");
  }
  EXPECT_TRUE(savedReports(mon).empty());
}

// The complement runs before writing: a CR LF inside a header value becomes two spaces, so "Bcc"
// stays inside the X-Zyn-Origem line; a name holding a space is dropped; an attachment makes the
// message multipart with a fixed boundary and a base64 part.
TEST_F(IncidentReportsTest, AComplementAddsHeadersAndAttachments) {
  monitoramento.CriaMonitoramentoESalva("erro", "", [](IncidentMessage& m) {
    m.headers.emplace_back("X-Zyn-Origem", "gerador de chaves\r\nBcc: x@y");
    m.headers.emplace_back("Bad Name", "dropped");
    m.attachments.push_back({"dados.txt", "text/plain", "conteúdo"});
  });
  const auto files = savedReports(mon);
  ASSERT_EQ(files.size(), 1u);
  const std::string raw = zyn::test::readFile(files[0]);
  EXPECT_NE(raw.find("\r\nX-Zyn-Origem: gerador de chaves  Bcc: x@y\r\n"), std::string::npos);
  EXPECT_EQ(raw.find("Bad Name"), std::string::npos);
  EXPECT_NE(raw.find("Content-Type: multipart/mixed; boundary=\"=_ZYN_MONITORAMENTO\""), std::string::npos);
  EXPECT_NE(raw.find("filename=\"dados.txt\"\r\n\r\n" + base64Encode("conteúdo") + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(raw.ends_with("--=_ZYN_MONITORAMENTO--\r\n"));
}

// The folder is "modulos/mon" under the parent of the installation folder, whatever the last
// component is called.
TEST(MonitoringFolder, IsTheModulesFoldersMon) {
  EXPECT_EQ(pastaMonitoramentos(InstallationLayout("/opt/ZYN/Servidor")), "/opt/ZYN/modulos/mon");
  EXPECT_EQ(pastaMonitoramentos(InstallationLayout("/opt/zyn")), "/opt/modulos/mon");
}

}  // namespace
}  // namespace zyn
