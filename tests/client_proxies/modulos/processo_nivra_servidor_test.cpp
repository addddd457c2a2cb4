// The module-process context against ServidorZYN64 itself, started on a
// fresh database with the ServicoNIVRA user's access key: the server link's
// session row, the plan status, an inconsistency and the message log.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <thread>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "instalacao_modulos.h"
#include "platform/current_process.h"
#include "rpc/errors.h"
#include "support/carga_tabelas.h"
#include "support/free_port.h"
#include "support/server_program.h"
#include "support/test_database.h"
#include "support/wait.h"

namespace zyn::proxies::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The service's key: the constructor writes its hash (made with "sal" and 1000) as
// AccessKey.ServicoNIVRA and the key itself as SERVICONIVRA_CHAVE. The refusal test writes only
// the hash line, so the server still has the user but the secrets hold no key for the link.
constexpr const char* kChaveServico = "chave-do-servico-nivra";

// The attributes of every ROW of a data-packet file; none while the file is
// missing or incomplete.
std::vector<std::map<std::string, std::string>> linhasPacote(const fs::path& arquivo, bool win1252) {
  std::vector<std::map<std::string, std::string>> linhas;
  pugi::xml_document doc;
  const std::string texto = zyn::test::readFile(arquivo);
  // Only cdsactive.xml is asked to be converted from Windows-1252 before parsing; logerr.xml is
  // parsed as it is. Any parse failure returns the empty list, which waitUntil treats as not ready
  // yet and keeps polling.
  if (!doc.load_string((win1252 ? fromWin1252(texto) : texto).c_str())) return linhas;
  // "//ROW" matches ROW elements at any depth. Each one becomes a map from attribute name to
  // value, so a repeated attribute keeps its last value.
  for (const auto& no : doc.select_nodes("//ROW")) {
    std::map<std::string, std::string> linha;
    for (const auto& a : no.node().attributes()) linha[a.name()] = a.value();
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

// Each test gets a fresh database, a module install, two free loopback ports and a server started
// in the constructor. The context itself is made only by conecta or by the test body.
class ProcessoNivraServidor : public ::testing::Test {
 protected:
  ProcessoNivraServidor() {
    // One process-list row with BDCODAGENDAMENTO 1, BDCODPLANOQUELT 2, BDCODEMP 3,
    // BDORDEMAGENDAMENTO 1 and BDCODSTATUS 2, which the status test rewrites. Table T is the
    // target of the inconsistency inserts.
    db.isql(std::string(zyn::test::kOfficeRowsSql) +
            "INSERT INTO VQT_EMP_TLISTA_PROCESSOS (BDCODAGENDAMENTO, BDCODPLANOQUELT, BDCODEMP, "
            "BDORDEMAGENDAMENTO, "
            "BDCODSTATUS) VALUES (1, 2, 3, 1, 2);\n"
            "CREATE TABLE T (A INTEGER, B VARCHAR(10));\nCOMMIT;\n");
    // The server's ini points at this database file and at the TCP port that the connection files
    // below also name.
    inst.escreveIni(zyn::test::testServerIni(db.file().string(), portaTcp, ZYN_DATA_DIR));
    inst.escreveSegredos("AccessKey.ServicoNIVRA=" + SecretsFile::hashAccessKey(kChaveServico, "sal", 1000) +
                         "\nSERVICONIVRA_CHAVE=" + kChaveServico + "\n");
    // The modules' connection file sends the context's server link to this server's TCP port on
    // loopback.
    inst.raiz.write("modulos/ServerConfiguration.con",
                    "host=127.0.0.1\r\nPORT=" + std::to_string(portaTcp) + "\r\n");
    // The push link's host, configured beside the link to this server.
    inst.raiz.write("servidor/ServerConfiguration.con", "HOST=127.0.0.1\r\n");
    // The server binary runs with the server directory, the install root and the HTTP port;
    // ready() is checked before any link opens.
    servidor = std::make_unique<zyn::test::ServerProgram>(ZYN_SERVIDOR, inst.servidor(), inst.raiz.path(),
                                                          portaHttp);
  }
  // The thread's registry entry goes first, then the context, and only then the server, so the
  // context is released while its server is still up.
  ~ProcessoNivraServidor() override {
    inst.clientes.retirar(inst.clientes.chaveAtual());
    contexto.reset();
    servidor.reset();
  }

  // The context of the test thread, its server link open. READY comes
  // before the start's table load ends, and a log-on during the load is
  // refused: it is tried again until the load ends.
  TProcessoNivra& conecta() {
    // EXPECT rather than ASSERT: the server's output is printed and the log-on is still tried.
    EXPECT_TRUE(servidor->ready()) << servidor->output();
    // Registering under the current key is what lets the static lookups, such as IsServiceNivra
    // and AdicionarMensagemServiceNivra, find this context.
    contexto = inst.registrado(&parametros);
    zyn::test::entraAposCargaDasTabelas([&] { contexto->IniciaConexao(); });
    return *contexto;
  }

  // Each query opens its own SYSDBA connection, so it sees what the context's calls left in the
  // database. Only the first field of the first row is returned: "<nada>" when there is no row and
  // "<null>" when that field is null.
  std::string valor(const std::string& sql) const {
    TSQLConnectionZYN c;
    c.Params().database = db.connectionString();
    c.Params().userName = "SYSDBA";
    c.Open();
    TSQLQueryZYN q(&c);
    q.setSQL(sql);
    q.Open();
    if (!q.Active() || q.IsEmpty()) return "<nada>";
    return q.Fields(0).asString().value_or("<null>");
  }

  zyn::test::TestDatabase db;
  InstalacaoModulos inst;
  uint16_t portaTcp = zyn::test::freeLoopbackPort();
  uint16_t portaHttp = zyn::test::freeLoopbackPort();
  // cod_push 0 means no push process. The user name here is what the server lists as User_Windows.
  zyn::JsonValue parametros = *zyn::JsonValue::parse(R"({"client_currentuser":"maria.silva","cod_push":0})");
  std::unique_ptr<zyn::test::ServerProgram> servidor;
  std::shared_ptr<TProcessoNivra> contexto;
};

TEST_F(ProcessoNivraServidor, TheServerLinkShowsTheProcessAndReportsThePlansStatus) {
  TProcessoNivra& c = conecta();
  // The server lists its sessions in cdsactive.xml on its own schedule, so the test polls the file
  // instead of reading it once.
  const fs::path ativos = inst.servidor() / "cdsactive.xml";
  ASSERT_TRUE(zyn::test::waitUntil([&] { return !linhasPacote(ativos, true).empty(); },
                                   "the server to list the process in cdsactive.xml"));
  const auto linha = linhasPacote(ativos, true).front();
  EXPECT_EQ(linha.at("Pc_Name"), "DEFAULT");
  EXPECT_EQ(linha.at("User_Windows"), "maria.silva");
  EXPECT_EQ(linha.at("IP_Client"), "127.0.0.1");
  // The link was opened on the test thread, so procNamePID starts with executable;PID;thread id;.
  // The check is a prefix because more text follows.
  const std::string processo = platform::executablePath().filename().string() + ";" +
                               std::to_string(platform::currentProcessId()) + ";" +
                               std::to_string(platform::currentThreadId()) + ";";
  EXPECT_TRUE(linha.at("procNamePID").starts_with(processo)) << linha.at("procNamePID");

  // Selects exactly the row inserted by the constructor; the arguments (3, 1, 2, 1) of
  // AlterarStatusProcesso name the same row.
  const std::string linhaProcesso =
      "FROM VQT_EMP_TLISTA_PROCESSOS WHERE BDCODAGENDAMENTO = 1 AND BDCODPLANOQUELT = 2 AND BDCODEMP = 3 "
      "AND BDORDEMAGENDAMENTO = 1";
  // With an inconsistency message set, a request for NaoConcluido stores code 11. The description
  // is the fixed text with "..." and then the message.
  c.setMensagemInconsistencia("abc");
  c.AlterarStatusProcesso(3, 1, 2, 1, "x", TStatusProcessoListaQuelt::tspNaoConcluido);
  EXPECT_EQ(valor("SELECT BDCODSTATUS " + linhaProcesso), "11");
  EXPECT_EQ(valor("SELECT BDDESCPROCESSO " + linhaProcesso), "Processo realizado com inconsistência...abc");

  // With no message but a quelt status already ConcluidoComInconsistencia, even a Concluido
  // request stores 11, and the description ends in a single period.
  c.setMensagemInconsistencia("");
  c.setStatusProcessoQuelt(TStatusProcessoListaQuelt::tspConcluidoComInconsistencia);
  c.AlterarStatusProcesso(3, 1, 2, 1, "y", TStatusProcessoListaQuelt::tspConcluido);
  EXPECT_EQ(valor("SELECT BDCODSTATUS " + linhaProcesso), "11");
  EXPECT_EQ(valor("SELECT BDDESCPROCESSO " + linhaProcesso), "Processo realizado com inconsistência.");

  // Only with the quelt status back to Executando does Concluido store 3 and the given text as the
  // description.
  c.setStatusProcessoQuelt(TStatusProcessoListaQuelt::tspExecutando);
  c.AlterarStatusProcesso(3, 1, 2, 1, "Concluído", TStatusProcessoListaQuelt::tspConcluido);
  EXPECT_EQ(valor("SELECT BDCODSTATUS " + linhaProcesso), "3");
  EXPECT_EQ(valor("SELECT BDDESCPROCESSO " + linhaProcesso), "Concluído");
}

TEST_F(ProcessoNivraServidor, InconsistenciesReachTheServerAndTheDevelopersFileAndMessagesTheLog) {
  TProcessoNivra& c = conecta();
  // One inconsistency both runs its INSERT on the server (T gains the row) and turns the quelt
  // status to ConcluidoComInconsistencia.
  c.AddInconsistenciaQuelt("T", {"A", "B"}, {"1", "'x'"});
  EXPECT_EQ(c.StatusProcessoQuelt(), TStatusProcessoListaQuelt::tspConcluidoComInconsistencia);
  EXPECT_EQ(valor("SELECT A || ';' || B FROM T"), "1;x");
  const fs::path sql = inst.servidor() / "SQLProject" / "ListaInconsistenciasQuelt.sql";
  EXPECT_FALSE(fs::exists(sql));  // no quelt.ini: no copy

  // An empty quelt.ini is enough to turn the copy on. The test creates the SQLProject directory
  // because the context only writes into it.
  inst.raiz.write("servidor/quelt.ini", "");
  fs::create_directories(sql.parent_path());
  // Each call appends one statement built from the column names and the values as given, ends it
  // with CRLF and writes the file in Windows-1252. T then holds three rows.
  c.AddInconsistenciaQuelt("T", {"A", "B"}, {"2", "'ç'"});
  c.AddInconsistenciaQuelt("T", {"A"}, {"3"});
  EXPECT_EQ(zyn::test::readFile(sql),
            toWin1252("INSERT INTO T(A, B) VALUES (2, 'ç');\r\nINSERT INTO T(A) VALUES (3);\r\n"));
  EXPECT_EQ(valor("SELECT COUNT(*) FROM T"), "3");

  // The blank message and the window-only message must not appear in logerr.xml; "msg" must.
  c.AddMensagemLogServidor("  ");
  c.AddMensagemLogWindows("só na janela");
  c.AddMensagemLogServidor("msg");
  const fs::path logerr = inst.servidor() / "logerr.xml";
  std::vector<std::string> mensagens;
  for (const auto& linha : linhasPacote(logerr, false)) mensagens.push_back(linha.at("bdMENSAGEM"));
  EXPECT_NE(std::find(mensagens.begin(), mensagens.end(), "msg"), mensagens.end());
  for (const auto& m : mensagens) {
    EXPECT_NE(m, "só na janela");
    EXPECT_FALSE(trim(m).empty());
  }
}

TEST_F(ProcessoNivraServidor, WithoutTheServicesKeyTheServerRefusesTheLink) {
  // The secrets are rewritten before any link opens: the hash stays, the plain key line is gone.
  inst.escreveSegredos("AccessKey.ServicoNIVRA=" + SecretsFile::hashAccessKey(kChaveServico, "sal", 1000) +
                       "\n");
  ASSERT_TRUE(servidor->ready());
  contexto = inst.registrado(&parametros);
  try {
    // Called directly, without the load-retry helper, since the refusal expected here is the
    // authentication one.
    contexto->IniciaConexao();
    FAIL() << "the link opened";
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(e.className(), "EAuthenticationError") << e.what();
  }
  // A refused start leaves the context without a server connection.
  EXPECT_EQ(contexto->ConexaoServidor(), nullptr);
}

}  // namespace
}  // namespace zyn::proxies::test
