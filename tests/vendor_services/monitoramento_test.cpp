// The monitoring upload against the central server's stand-in: the reports
// compressed, sent as Base64 and deleted; nothing lost when the server does
// not take them.

#include "vendor_services/monitoramento.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "common/files/ini_file.h"
#include "common/text/hashes.h"
#include "jobs/ambiente_fixture.h"
#include "support/peak_memory.h"
#include "support/sibling_stand_in.h"
#include "support/temp_dir.h"

namespace zyn::vendor_services {
namespace {

namespace fs = std::filesystem;

std::string inflate(const std::string& bytes) {
  std::string saida(1 << 20, '\0');
  uLongf tamanho = saida.size();
  if (uncompress(reinterpret_cast<Bytef*>(saida.data()), &tamanho,
                 reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) != Z_OK)
    return "(not zlib)";
  saida.resize(tamanho);
  return saida;
}

class MonitoramentoTest : public ::testing::Test {
 protected:
  MonitoramentoTest() { fs::create_directories(mon_); }

  void central(uint16_t porta) {
    IniFile ini = IniFile::load(inst_.base.path() / "ServidorZYN.ini");
    ini.write("CENTRAL", "HOST", "127.0.0.1");
    ini.writeInteger("CENTRAL", "PORT", porta);
    ini.save();
  }
  void relatorio(const std::string& nome, const std::string& bytes) {
    std::ofstream(mon_ / nome, std::ios::binary) << bytes;
  }
  void envia(std::stop_token stop = {}) {
    auto banco = inst_.fabrica->criaeRetornaSQLConnectionBanco();
    enviaMonitoramentos({modulos_, 1001, *banco, *inst_.config, inst_.secrets_,
                         [this](std::string_view m) { logs_.emplace_back(m); }},
                        stop);
  }
  std::vector<std::string> arquivos() {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(mon_)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }

  jobs::test::InstalacaoTarefas inst_;
  fs::path modulos_ = inst_.base.path() / "modulos";
  fs::path mon_ = modulos_ / "mon";
  std::vector<std::string> logs_;
};

TEST_F(MonitoramentoTest, EachReportIsCompressedSentAsBase64AndDeleted) {
  zyn::test::CentralStandIn servidor;
  central(servidor.port());
  relatorio("a.tmp", "relatório de incidente\r\nlinha 2");
  relatorio("B.TMP", std::string(5000, 'x'));
  relatorio(".oculto.tmp", "fica");
  relatorio("c.txt", "fica");
  // An old compression of a report of the same name is replaced.
  relatorio("a.zlb", "antigo");
  envia();

  EXPECT_EQ(logs_, std::vector<std::string>{});
  const auto chamadas = servidor.calls();
  ASSERT_EQ(chamadas.size(), 2u);
  std::map<std::string, std::string> recebidos;
  for (const auto& c : chamadas) {
    EXPECT_EQ(c.method, "TMetodosRemotos.EnviaMonitoramento");
    EXPECT_EQ(c.args[0].text(), "1001");
    recebidos[fs::path(c.args[1].text()).filename().string()] = inflate(base64Decode(c.args[2].text()));
  }
  EXPECT_EQ(recebidos["a.zlb"], "relatório de incidente\r\nlinha 2");
  EXPECT_EQ(recebidos["B.zlb"], std::string(5000, 'x'));
  EXPECT_EQ(chamadas[0].args[1].text(), (mon_ / "B.zlb").string());
  EXPECT_EQ(arquivos(), (std::vector<std::string>{".oculto.tmp", "c.txt"}));
}

TEST_F(MonitoramentoTest, ACentralServerWithoutTheMethodTakesNothingAndNothingIsLost) {
  zyn::test::SiblingStandIn servidor(
      [](rpc::ClassRegistry& registry, zyn::test::SiblingScript& script) {
        zyn::test::registerTable(registry, script, "TMetodosRemotos", proxies::metodosRemotosCentral(),
                                 {"EnviaMonitoramento"});
      },
      "Nivra", "");
  central(servidor.port());
  relatorio("a.tmp", "conteudo");
  envia();
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_TRUE(logs_[0].starts_with("Erro conectando no servidor DataSnap:")) << logs_[0];
  EXPECT_GT(logs_[0].size(), std::string("Erro conectando no servidor DataSnap:").size());
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"a.zlb"}));
  EXPECT_EQ(inflate(zyn::test::readFileIfAny(mon_ / "a.zlb")), "conteudo");
}

TEST_F(MonitoramentoTest, WithoutCompressedFilesOrCentralHostNothingConnects) {
  zyn::test::CentralStandIn servidor;
  central(servidor.port());
  relatorio("nota.txt", "x");
  envia();
  EXPECT_TRUE(servidor.usersSeen().empty());

  // No central host: the reports are compressed and stay.
  IniFile ini = IniFile::load(inst_.base.path() / "ServidorZYN.ini");
  ini.write("CENTRAL", "HOST", "");
  ini.save();
  relatorio("a.tmp", "x");
  envia();
  EXPECT_TRUE(logs_.empty());
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"a.zlb", "nota.txt"}));
  EXPECT_TRUE(servidor.usersSeen().empty());
}

TEST_F(MonitoramentoTest, AStopLeavesTheReportsNotYetCompressedAndSendsTheRest) {
  zyn::test::CentralStandIn servidor;
  central(servidor.port());
  // Left by an upload that failed.
  relatorio("a.zlb", "comprimido antes");
  relatorio("b.tmp", "x");
  std::stop_source parada;
  parada.request_stop();
  envia(parada.get_token());
  EXPECT_EQ(servidor.calls().size(), 1u);
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"b.tmp"}));
}

// A row of the hostile-input table: the modules on the client machines
// write the reports, so a report (or a compression) four times the budget
// is refused from its size before it is read; it stays and is told, and
// the others go on. Peak memory of this process stays below the budget.
TEST_F(MonitoramentoTest, HostileInputAReportPastTheBudgetIsNotReadAndStays) {
  constexpr size_t kOrcamento = size_t{4} << 20;  // ARQUIVO_CLIENTE_LIMITE_MB=4
  zyn::test::CentralStandIn servidor;
  central(servidor.port());
  {
    IniFile ini = IniFile::load(inst_.base.path() / "ServidorZYN.ini");
    ini.writeInteger("SERVER", "ARQUIVO_CLIENTE_LIMITE_MB", 4);
    ini.save();
  }
  // A first pass loads what any first upload and first error load once
  // (the client's connection, the exception machinery), outside the measure.
  relatorio("aquece.tmp", "aquece");
  relatorio("vazio.zlb", "");
  envia();
  logs_.clear();
  relatorio("a.tmp", "pequeno");
  relatorio("grande.tmp", std::string(4 * kOrcamento, 'x'));
  relatorio("grande2.zlb", std::string(4 * kOrcamento, 'z'));
  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  envia();
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, static_cast<long>(kOrcamento / 1024));
  const std::string limite = " passa do limite de " + std::to_string(kOrcamento) + " bytes.";
  EXPECT_EQ(
      logs_,
      (std::vector<std::string>{
          std::string(kErroEnvioMonitoramento) + "O arquivo " + (mon_ / "grande.tmp").string() + limite,
          std::string(kErroEnvioMonitoramento) + "O arquivo " + (mon_ / "grande2.zlb").string() + limite}));
  ASSERT_FALSE(servidor.calls().empty());
  EXPECT_EQ(inflate(base64Decode(servidor.calls().back().args[2].text())), "pequeno");
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"grande.tmp", "grande2.zlb"}));
}

}  // namespace
}  // namespace zyn::vendor_services
