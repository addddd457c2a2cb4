// The module-process context without a server: the registry and the run's
// parameters, the provider connections, and the push link against a push
// server stand-in on loopback.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client_proxies/ds_admin_client.h"
#include "common/files/bounded_read.h"
#include "common/files/file_stream.h"
#include "instalacao_modulos.h"
#include "platform/current_process.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace zyn::proxies::test {
namespace {

using Lista = TProcessoNivra::ListaParametros;

// None of these contexts is registered. The static queries find nothing under the thread's key and
// answer false, and the static setters and messages do nothing.
TEST(ProcessoNivra, WithAnEmptyRegistryOnlyTheIntegerParameterReads) {
  InstalacaoModulos inst;
  zyn::JsonValue json = *zyn::JsonValue::parse(
      R"({"cod_push":7,"cod_quelt":"12","disparar_erro":true,"client_currentuser":"maria"})");
  // List parameters are "name=value" entries; bools are written as True and False.
  Lista lista{"cod_push=9", "disparar_erro=True", "client_currentuser=maria"};
  TProcessoNivra comJson(inst.deps(), &json);
  TProcessoNivra comLista(inst.deps(), &lista);

  EXPECT_FALSE(TProcessoNivra::IsServiceNivra(inst.clientes));
  EXPECT_FALSE(TProcessoNivra::DispararInformativo(inst.clientes));
  EXPECT_FALSE(TProcessoNivra::DispararAtencao(inst.clientes));
  EXPECT_FALSE(TProcessoNivra::DispararErro(inst.clientes));
  TProcessoNivra::SetDisparoInconsistencias(inst.clientes, true, true, true);
  TProcessoNivra::AdicionarMensagemServiceNivra(inst.clientes, "sem contexto");  // nothing to reach

  EXPECT_EQ(comJson.CodigoProcessoPush(), 7);
  // The JSON string "12" still reads as the integer 12.
  EXPECT_EQ(comJson.CodigoProcessoQuelt(), 12);
  EXPECT_EQ(comLista.CodigoProcessoPush(), 9);
  // While no context is registered, string and bool reads give "" and false even though the values
  // are there.
  EXPECT_EQ(comJson.GetParametroStr("client_currentuser"), "");
  EXPECT_EQ(comLista.GetParametroStr("client_currentuser"), "");
  EXPECT_FALSE(comJson.GetParametroBool("disparar_erro"));
  EXPECT_FALSE(comLista.GetParametroBool("disparar_erro"));

  // These writes change neither the JSON nor the list, as the next two checks show.
  comJson.setParametroStr("novo", "x");
  comJson.setParametroInt("cod_push", 1);
  comLista.setParametroBool("disparar_erro", false);
  EXPECT_EQ(json.toJson(),
            R"({"cod_push":7,"cod_quelt":"12","disparar_erro":true,"client_currentuser":"maria"})");
  EXPECT_EQ(lista, (Lista{"cod_push=9", "disparar_erro=True", "client_currentuser=maria"}));
  // The key of a caller outside any call is its thread.
  EXPECT_EQ(comJson.CodigoSessao(), inst.clientes.chaveAtual());
}

TEST(ProcessoNivra, IntegerParametersReadZeroForWhatIsNoInteger) {
  InstalacaoModulos inst;
  zyn::JsonValue json = *zyn::JsonValue::parse(R"({"a":"x","b":[1],"c":2.9,"d":" 4 ","e":false})");
  Lista lista{"a=x", "b="};
  TProcessoNivra comJson(inst.deps(), &json);
  TProcessoNivra comLista(inst.deps(), &lista);
  TProcessoNivra semParametros(inst.deps(), static_cast<Lista*>(nullptr));
  // A non-numeric string, an array, false and a missing name all read 0. 2.9 is cut to 2 and " 4 "
  // is trimmed to 4.
  for (const char* nome : {"a", "b", "e", "ausente"}) EXPECT_EQ(comJson.GetParametroInt(nome), 0) << nome;
  EXPECT_EQ(comJson.GetParametroInt("c"), 2);
  EXPECT_EQ(comJson.GetParametroInt("d"), 4);
  // In a list, "a=x" and the empty "b=" read 0, and so does every name when the parameters pointer
  // is null.
  EXPECT_EQ(comLista.GetParametroInt("a"), 0);
  EXPECT_EQ(comLista.GetParametroInt("b"), 0);
  EXPECT_EQ(semParametros.GetParametroInt("a"), 0);
}

TEST(ProcessoNivra, ARegisteredContextReadsAndWritesItsParametersOfEitherKind) {
  InstalacaoModulos inst;
  zyn::JsonValue json = zyn::JsonValue::object();
  auto comJson = inst.registrado(&json);
  // registrado puts the context under the current key, so Get returns that same shared object.
  EXPECT_TRUE(TProcessoNivra::IsServiceNivra(inst.clientes));
  EXPECT_EQ(TProcessoNivra::Get(inst.clientes), comJson);

  // A bool stored as JSON true reads back through GetParametroStr as "true", and the integer 42 as
  // "42". A second write to "s" replaces the first, and the keys keep their order of first
  // insertion.
  comJson->setParametroBool("b", true);
  EXPECT_TRUE(comJson->GetParametroBool("b"));
  EXPECT_EQ(comJson->GetParametroStr("b"), "true");
  comJson->setParametroStr("s", "primeiro");
  comJson->setParametroStr("s", "segundo");
  comJson->setParametroInt("n", 42);
  EXPECT_EQ(json.toJson(), R"({"b":true,"s":"segundo","n":42})");
  EXPECT_EQ(comJson->GetParametroStr("n"), "42");

  // The three flags are set and read independently of one another.
  TProcessoNivra::SetDisparoInconsistencias(inst.clientes, false, true, true);
  EXPECT_FALSE(TProcessoNivra::DispararInformativo(inst.clientes));
  EXPECT_TRUE(TProcessoNivra::DispararAtencao(inst.clientes));
  EXPECT_TRUE(TProcessoNivra::DispararErro(inst.clientes));

  // comLista is not registered itself, yet with a context registered for this thread its bool and
  // integer parameters read and write, unlike in the first test.
  Lista lista{"B=false"};
  TProcessoNivra comLista(inst.deps(), &lista);
  // The name match ignores letter case: "B=false" becomes "b=True", and the new "n" is appended as
  // "n=-3".
  comLista.setParametroBool("b", true);  // the names ignore letter case
  comLista.setParametroInt("n", -3);
  EXPECT_TRUE(comLista.GetParametroBool("b"));
  EXPECT_EQ(comLista.GetParametroInt("N"), -3);
  EXPECT_EQ(lista, (Lista{"b=True", "n=-3"}));

  // Removing the key makes IsServiceNivra false again.
  inst.clientes.retirar(inst.clientes.chaveAtual());
  EXPECT_FALSE(TProcessoNivra::IsServiceNivra(inst.clientes));
}

// chaveAtual prefers a non-zero session id, then IDSessionSynchronizedThread, then the thread id.
// Traced here: session 0 with nothing set gives the thread (positive), 77 set gives 77, and
// session 5 gives 5 over the 77.
TEST(ProcessoNivra, TheKeyIsTheSessionThenTheSynchronizedThreadThenTheThread) {
  int32_t sessao = 0;
  ClientesConectados clientes([&] { return sessao; });
  const int32_t thread = clientes.chaveAtual();
  EXPECT_GT(thread, 0);
  clientes.IDSessionSynchronizedThread = 77;
  EXPECT_EQ(clientes.chaveAtual(), 77);
  sessao = 5;
  EXPECT_EQ(clientes.chaveAtual(), 5);
}

// Providers are cached by the exact class name, so "TFoo" returns the same object twice while
// "tfoo" gets its own.
TEST(ProcessoNivra, OneProviderConnectionPerServerClassNameWithLetterCase) {
  InstalacaoModulos inst;
  TProcessoNivra contexto(inst.deps(), static_cast<Lista*>(nullptr));
  TDSProviderConnection& primeiro = contexto.GetProvider("TFoo");
  EXPECT_EQ(&contexto.GetProvider("TFoo"), &primeiro);
  TDSProviderConnection& outro = contexto.GetProvider("tfoo");
  EXPECT_NE(&outro, &primeiro);
  EXPECT_EQ(primeiro.ServerClassName, "TFoo");
  EXPECT_EQ(outro.ServerClassName, "tfoo");
}

TEST(ProcessoNivra, ServerReportsWithoutAnOpenLinkFailAndClosingNeverDoes) {
  InstalacaoModulos inst;
  zyn::JsonValue json = zyn::JsonValue::object();
  auto contexto = inst.registrado(&json);
  // Without an open server link a real message throws EInvalidOperation. A blank one returns
  // before that check, and both closes are harmless with nothing open.
  EXPECT_THROW(contexto->AddMensagemLogServidor("msg"), EInvalidOperation);
  contexto->AddMensagemLogServidor("  ");  // blank: nothing sent, nothing raised
  contexto->CloseConnection();
  contexto->CloseConnectionPush();
  inst.clientes.retirar(inst.clientes.chaveAtual());
}

// The push link's host: ServerConfigurationPushZYN.con upper-cased, else the
// first line of ServerConfiguration.con from its sixth character.
TEST(ProcessoNivra, ThePushHostComesFromThePushFileElseFromTheClientFile) {
  struct Caso {
    const char* push;      // nullptr: no file
    const char* servidor;  // nullptr: no file
    const char* host;
  };
  const Caso casos[] = {
      {"host=push.exemplo\r\nPORT=1\r\n", "HOST=outro\r\n", "PUSH.EXEMPLO"},
      {"PORT=1\r\n", "HOST=servidor-x\r\nPORT=211\r\n", "servidor-x"},
      {nullptr, "Host=10.0.0.2\r\n", "10.0.0.2"},
      {nullptr, "", ""},
  };
  for (const Caso& caso : casos) {
    InstalacaoModulos inst;
    // The port always comes from the ini's [PUSH] section, whichever file supplied the host.
    inst.escreveIni("[PUSH]\r\nPORT=4321\r\n");
    if (caso.push) inst.raiz.write("servidor/ServerConfigurationPushZYN.con", caso.push);
    if (caso.servidor) inst.raiz.write("servidor/ServerConfiguration.con", caso.servidor);
    auto conexao = TProcessoNivra::ConfigurarConexaoPush(inst.deps());
    const DataSnapParams& p = conexao->params();
    EXPECT_EQ(p.hostName, caso.host);
    EXPECT_EQ(p.port, 4321);
    // Configuring only fills the parameters; no connection is made.
    EXPECT_FALSE(conexao->connected());
    // Unlike the server link's procNamePID, this process property has no thread id, and client_ip
    // repeats the host.
    rpc::Properties esperadas{{"client_computer", "DEFAULT"},
                              {"client_currentuser", "Serviço Nivra"},
                              {"client_ip", caso.host},
                              {"remoteProcess_and_PID", platform::executablePath().filename().string() + ";" +
                                                            std::to_string(platform::currentProcessId())}};
    EXPECT_EQ(p.properties, esperadas);
  }
  InstalacaoModulos semArquivos;
  // With neither file present, configuring throws EFOpenError.
  EXPECT_THROW(TProcessoNivra::ConfigurarConexaoPush(semArquivos.deps()), EFOpenError);
  // The computer name is cut to 15 characters: the 22-character name becomes "MAQUINA-COM-NOM".
  // Property 0 is client_computer.
  semArquivos.nomeComputador = "MAQUINA-COM-NOME-LONGO";
  semArquivos.raiz.write("servidor/ServerConfiguration.con", "HOST=h\r\n");
  EXPECT_EQ(TProcessoNivra::ConfigurarConexaoPush(semArquivos.deps())->params().properties.at(0).second,
            "MAQUINA-COM-NOM");
}

// A row of the hostile-input table: whoever writes the modules share leaves
// a sparse connection file of a gigabyte that takes no disk. The server
// link reads none of it (this process's peak memory stays within 64 MiB):
// the file is removed and the start fails as without the file, saying so.
TEST(ProcessoNivra, HostileInputAConnectionFilePastItsBoundIsRemovedAndTakenAsAbsent) {
  InstalacaoModulos inst;
  const std::filesystem::path con = inst.modulos() / "ServerConfiguration.con";
  TProcessoNivra ausente(inst.deps(), static_cast<Lista*>(nullptr));
  // With no file at all, the start throws EFOpenError; the oversized file must end the same way.
  EXPECT_THROW(ausente.IniciaConexao(), EFOpenError);

  // One GiB (1 << 30), sparse, so the disk holds almost nothing.
  zyn::test::writeSparseFile(con, std::uintmax_t{1} << 30);
  TProcessoNivra contexto(inst.deps(), static_cast<Lista*>(nullptr));
  // The peak is reset so that only the start's own allocations are measured.
  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  std::string erro;
  try {
    contexto.IniciaConexao();
  } catch (const EArquivoGrandeDemais& e) {
    erro = e.what();
  } catch (const std::exception& e) {
    // Any other exception is recorded with an "outra: " prefix, so the message check below fails
    // and shows what was thrown instead.
    erro = std::string("outra: ") + e.what();
  }
  // The peak is in KiB, so 64 * 1024 KiB is 64 MiB.
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, 64L * 1024);
  EXPECT_EQ(erro, "O arquivo " + con.string() + " passa do limite de " +
                      std::to_string(kLimiteArquivoPequeno) + " bytes. Foi removido.");
  EXPECT_FALSE(std::filesystem::exists(con));
}

class ProcessoNivraPush : public ::testing::Test {
 protected:
  ProcessoNivraPush() {
    inst.escreveIni("[PUSH]\r\nPORT=" + std::to_string(push.port()) + "\r\n");
    inst.raiz.write("servidor/ServerConfigurationPushZYN.con", "HOST=127.0.0.1\r\n");
  }
  ~ProcessoNivraPush() override { inst.clientes.retirar(inst.clientes.chaveAtual()); }

  PushStandIn push;
  InstalacaoModulos inst;
};

// With cod_push 0 the console start connects nothing. The status reads tsNenhum, the message reads
// empty, and sets and messages reach no server.
TEST_F(ProcessoNivraPush, WithoutAPushProcessNothingConnects) {
  zyn::JsonValue json = *zyn::JsonValue::parse(R"({"cod_push":0})");
  auto contexto = inst.registrado(&json);
  contexto->IniciaConexaoConsole();
  EXPECT_EQ(contexto->StatusProcessoPush(), TStatusProcessoLista::tsNenhum);
  EXPECT_EQ(contexto->MensagemProcessoPush(), "");
  contexto->setStatusProcessoPush(TStatusProcessoLista::tsExecutando);
  contexto->setMensagemProcessoPush("x");
  contexto->AddMensagemPush("x");
  EXPECT_TRUE(push.usersSeen().empty());
  EXPECT_TRUE(push.chamadas().empty());
}

TEST_F(ProcessoNivraPush, APushProcessReadsAndWritesItsStatusAndMessageThroughThePushServer) {
  zyn::JsonValue json = *zyn::JsonValue::parse(R"({"cod_push":263})");
  auto contexto = inst.registrado(&json);
  contexto->IniciaConexaoConsole();
  {
    std::lock_guard lock(push.estado().mutex);
    // 259 is 256 + 3: only the low byte 3 counts, which reads as tsConcluido.
    push.estado().status[263] = 259;  // higher bits beside the status's byte
  }
  EXPECT_EQ(contexto->StatusProcessoPush(), TStatusProcessoLista::tsConcluido);
  EXPECT_FALSE(contexto->ConexaoPush()->connected());  // opened only around each call
  contexto->setStatusProcessoPush(TStatusProcessoLista::tsParado);
  EXPECT_EQ(contexto->StatusProcessoPush(), TStatusProcessoLista::tsParado);
  contexto->setMensagemProcessoPush("Importando notas");
  EXPECT_EQ(contexto->MensagemProcessoPush(), "Importando notas");

  // The static message reaches the push server as SetInconsistenciaProcessoIntegracaoSistemaNovo
  // with this process's code 263 among its arguments.
  TProcessoNivra::AdicionarMensagemServiceNivra(inst.clientes, "Nota rejeitada");
  const auto chamadas = push.chamadas();
  ASSERT_FALSE(chamadas.empty());
  EXPECT_EQ(chamadas.back().metodo, "SetInconsistenciaProcessoIntegracaoSistemaNovo");
  EXPECT_EQ(chamadas.back().argumentos, (std::vector<std::string>{"1", "263", "0", "Nota rejeitada"}));
  for (const auto& c : chamadas) EXPECT_EQ(c.usuarioCliente, "Serviço Nivra") << c.metodo;
  EXPECT_EQ(push.usersSeen().front(), zyn::test::SiblingStandIn::kUser);
}

TEST_F(ProcessoNivraPush, AnUnreachablePushServerFailsTheCallAndLeavesTheLinkClosed) {
  zyn::JsonValue json = *zyn::JsonValue::parse(R"({"cod_push":1})");
  auto contexto = inst.registrado(&json);
  contexto->IniciaConexaoConsole();
  push.stop();
  EXPECT_THROW(contexto->StatusProcessoPush(), zyn::Exception);
  EXPECT_FALSE(contexto->ConexaoPush()->connected());
}

}  // namespace
}  // namespace zyn::proxies::test
