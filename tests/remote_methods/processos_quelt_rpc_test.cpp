// The plan-process reports, the use counter and the push-process start over
// the protocol; what the server writes is read back by isql-fb, a separate
// process, so it must be committed.

#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>
#include <thread>

#include "common/diagnostics/text_log.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "jobs/network_time/hora_rede.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/thread_registry.h"
#include "recursos_fixture.h"
#include "support/child_process.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::remote_methods::test {
namespace {

using namespace std::chrono_literals;

class ProcessosQueltRpc : public RecursosRpcFixture {
 protected:
  // The first line of isql-fb's answer to a one-column select that holds "=".
  std::string isqlValor(const std::string& select) {
    // SET HEADING OFF drops the column title; the loop then skips the rule lines that begin with
    // '=' and returns the first line that holds '=', which is why each query prefixes its values
    // with labels such as 'L='.
    const std::string saida = inst.db().isql("SET HEADING OFF;\n" + select + ";\n");
    for (std::string_view linha : splitLines(saida))
      if (linha.find('=') != std::string_view::npos && !trim(linha).starts_with('='))
        return std::string(trim(linha));
    // No labelled line came back, for example when the select found no row.
    return "<nada>";
  }
  static std::vector<std::string_view> splitLines(std::string_view texto) {
    std::vector<std::string_view> linhas;
    // Runs while i <= size so the text after the last newline still yields a line; a find
    // answering npos is clamped to size. Example: "a\nb" gives "a", "b", and "a\n" gives "a", "".
    for (size_t i = 0; i <= texto.size();) {
      const size_t fim = std::min(texto.find('\n', i), texto.size());
      linhas.push_back(texto.substr(i, fim - i));
      i = fim + 1;
    }
    return linhas;
  }
};

TEST_F(ProcessosQueltRpc, TaskStatusKeeps473CharactersAndTheOccurrenceTheWholeMessage) {
  inst.executar(
      "INSERT INTO VQT_EMP_TLISTA_PROCESSOS (BDCODAGENDAMENTO, BDCODPLANOQUELT, BDCODEMP, "
      "BDORDEMAGENDAMENTO) VALUES (1, 2, 3, 4)");
  // "Ação d'água " is 12 characters, so 600 characters in all, several of them multibyte in UTF-8;
  // the apostrophe is character 7.
  const std::string mensagem = "Ação d'água " + std::string(588, 'x');  // 600 characters
  chamar("TZYNMetodos", "SetStatusProcessoQuelt", {num(1), num(2), num(3), num(4), str(mensagem), num(9)});
  // The status row keeps only the first 473 characters, with the apostrophe intact at position 7,
  // and status 9.
  EXPECT_EQ(
      isqlValor("SELECT 'L=' || CHAR_LENGTH(BDDESCPROCESSO) || ';Q=' || POSITION('''' IN BDDESCPROCESSO) || "
                "';S=' || BDCODSTATUS FROM VQT_EMP_TLISTA_PROCESSOS"),
      "L=473;Q=7;S=9");
  // The occurrence row keeps all 600 characters.
  EXPECT_EQ(isqlValor("SELECT 'L=' || CHAR_LENGTH(BDDESC) || ';Q=' || POSITION('''' IN BDDESC) FROM "
                      "VQT_EMP_TOCORRENCIA_PROCESSO WHERE BDCODAGENDAMENTO = 1 AND BDCODEMP = 3 AND "
                      "BDCODPLANOQUELT = 2 AND BDORDEMAGENDAMENTO = 4"),
            "L=600;Q=7");
  EXPECT_EQ(inst.escalar("SELECT BDDESC FROM VQT_EMP_TOCORRENCIA_PROCESSO"), mensagem);

  // A second status for the same schedule replaces the occurrence: still one row, now holding the
  // new text.
  chamar("TZYNMetodos", "SetStatusProcessoQuelt", {num(1), num(2), num(3), num(4), str("segunda"), num(10)});
  EXPECT_EQ(isqlValor("SELECT 'N=' || COUNT(*) || ';T=' || CAST(LIST(BDDESC) AS VARCHAR(100)) FROM "
                      "VQT_EMP_TOCORRENCIA_PROCESSO"),
            "N=1;T=segunda");
}

TEST_F(ProcessosQueltRpc, UseCounterCountsTheDayAndLeavesYesterdayAlone) {
  // A row dated yesterday with count 9 and sent TRUE, which the calls below must leave alone.
  inst.executar("INSERT INTO TPROCESSCOUNT VALUES (5, 1, CURRENT_DATE - 1, 9, TRUE)");
  for (int vez = 1; vez <= 3; ++vez) {
    // Each call on the same day raises today's count by one, giving 1, 2 and 3, and leaves today's
    // row unsent.
    chamar("TZYNMetodos", "setContaProcesso", {num(1), num(5)});
    EXPECT_EQ(isqlValor("SELECT 'C=' || BDCOUNT || ';E=' || BDENVIADO FROM TPROCESSCOUNT WHERE BDDATA = "
                        "CURRENT_DATE"),
              "C=" + std::to_string(vez) + ";E=FALSE");
  }
  EXPECT_EQ(
      isqlValor(
          "SELECT 'C=' || BDCOUNT || ';E=' || BDENVIADO FROM TPROCESSCOUNT WHERE BDDATA < CURRENT_DATE"),
      "C=9;E=TRUE");
  chamar("TZYNMetodos", "setContaProcesso", {num(2), num(5)});  // another company starts its own
  EXPECT_EQ(inst.escalar("SELECT BDCOUNT FROM TPROCESSCOUNT WHERE BDCODEMP = 2"), "1");
}

TEST_F(ProcessosQueltRpc, InconsistencyStatementRunsAndAnErrorIsTheAnswer) {
  // A statement that runs answers an empty text, and isql-fb sees its row, so it was committed.
  EXPECT_EQ(chamar("TZYNMetodos", "AdicionarInconsistenciaQuelt",
                   {str("INSERT INTO TTHREAD (BDPARAM, BDVALORINT) VALUES ('QUELT_1', 3)")})
                .text(),
            "");
  EXPECT_EQ(isqlValor("SELECT 'V=' || BDVALORINT FROM TTHREAD WHERE BDPARAM = 'QUELT_1'"), "V=3");
  // A failing statement is not raised to the caller: the answer text carries the engine error,
  // which names the table.
  const std::string erro =
      chamar("TZYNMetodos", "AdicionarInconsistenciaQuelt", {str("INSERT INTO TABELA_NAO_EXISTE VALUES (1)")})
          .text();
  EXPECT_NE(erro.find("TABELA_NAO_EXISTE"), std::string::npos) << erro;
  EXPECT_EQ(chamar("TZYNMetodos", "GetQueltProcessando").asBool(), false);
}

TEST_F(ProcessosQueltRpc, PlanLogOfTheDayComesZippedInWindows1252) {
  const fs::path log = inst.pasta() / "log";
  fs::create_directories(log);
  // Writes the file, then sets its access and modification times to 10:00 local time on that day
  // of March 2024, converted to UTC through jobs::utcDoLocal.
  const auto escrever = [&](const std::string& nome, const std::string& texto, int dia) {
    const fs::path arquivo = log / nome;
    std::ofstream(arquivo, std::ios::binary) << texto;
    const LocalDateTime quando = makeDateTime(2024, 3, dia, 10, 0, 0);
    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(jobs::utcDoLocal(quando).time_since_epoch()).count();
    utimbuf tempos{static_cast<time_t>(segundos), static_cast<time_t>(segundos)};
    ::utime(arquivo.c_str(), &tempos);
  };
  escrever("ThreadQuelt_1.txt", "dia cinco\n", 5);
  escrever("threadquelt_2.TXT", "ação\n", 6);
  // For the 6th only the second file should count: the first is a day earlier and Outro_3 has
  // another prefix, while the second's name differs from the first's only in letter case.
  escrever("Outro_3.txt", "não é do plano\n", 6);

  // The day goes as ddmmyyyy; the answer is a zip archive in base64.
  const std::string base64 = chamar("TZYNMetodos", "GetFileNameLogThreadQuelt", {str("06032024")}).text();
  ASSERT_FALSE(base64.empty());
  const fs::path zip = inst.pasta() / "log.zip";
  std::ofstream(zip, std::ios::binary) << base64Decode(base64);
  // unzip -p prints the entry arq.txt: only the matching file's text, in Windows-1252 with a CR LF
  // line end.
  const auto unzip = zyn::test::runChild({"/usr/bin/unzip", "-p", zip.string(), "arq.txt"});
  EXPECT_EQ(unzip.exitCode, 0);
  EXPECT_EQ(unzip.output, "a\xe7\xe3o\r\n");
  // A day with no plan log answers an empty text.
  EXPECT_EQ(chamar("TZYNMetodos", "GetFileNameLogThreadQuelt", {str("07032024")}).text(), "");
}

// A push starter that records what it was handed.
class PushGravado final : public PushStarter {
 public:
  // Records each code and parameter text in call order, so tests can count the calls and inspect
  // them.
  void IniciarProcessoPush(int32_t codigo, const std::string& parametros) override {
    chamadas.emplace_back(codigo, parametros);
  }
  std::vector<std::pair<int32_t, std::string>> chamadas;
};

class PushRpc : public ProcessosQueltRpc {
 protected:
  PushRpc() {
    // The thread registry takes its named locks from travas, under run; the restart notice is read
    // through it, and pushes go to the recording starter.
    registro.setTravasNomeadas(&travas);
    ServicosHost::Ligacoes l;
    l.notificadoReinicio = [this] { return registro.NotificadoReinicio(); };
    l.push = &starter;
    globais.servicosHost().ligar(l);
  }

  // A stub child with the modes given, plus a "ready" file it makes once set up.
  platform::ChildProcess filho(std::vector<std::pair<std::string, std::string>> modos) {
    // ++filhos gives each child its own ready file and stub name.
    const fs::path pronto = pasta.path() / ("pronto" + std::to_string(++filhos));
    modos.emplace_back("ready", pronto.string());
    modos.emplace_back("sleep", "signal");
    const fs::path programa =
        zyn::test::installTestStub(pasta.path() / "bin", "stub" + std::to_string(filhos), modos);
    platform::ProcessOptions opcoes;
    opcoes.arguments = {programa.string()};
    opcoes.environment = {"PATH=/usr/bin:/bin"};
    auto child = processos.start(opcoes);
    // Waits for the ready file, so whatever the stub sets up, such as a lock, is in place before
    // the caller goes on.
    EXPECT_TRUE(zyn::test::waitUntil([&] { return fs::exists(pronto); }, "the stub child to be ready"))
        << pronto;
    return child;
  }
  void encerrar(platform::ChildProcess& child) {
    processos.end(child.pid());
    // The child must exit within 10 seconds of being ended.
    EXPECT_TRUE(child.wait(10s).has_value());
  }
  void recusado() {
    std::string classe;
    // The call must fail with the informative exception class and the restart message, write no
    // TTHREAD row and never reach the starter.
    EXPECT_EQ(
        falha("TZYNMetodos", "IniciarProcessoPush", {num(7), parametros()}, &classe),
        "TZYNMetodos.IniciarProcessoPush: Está em processo de reinício, portanto não será possível iniciar "
        "novos processos do Push!");
    EXPECT_EQ(classe, "EExceptionTratadaInformativa_ZYN");
    EXPECT_EQ(inst.escalar("SELECT COUNT(*) FROM TTHREAD"), "0");
    EXPECT_TRUE(starter.chamadas.empty());
  }
  // The apostrophe in d'água checks that the text reaches both the table and the starter
  // unchanged.
  static zyn::JsonValue parametros() { return *zyn::JsonValue::parse(R"({"tabela":"d'água","n":1})"); }

  zyn::test::TempDir pasta;
  fs::path run = pasta.path() / "run";
  FakeSleeper dorme;
  // These members use pasta and run and come after them, since members are initialised in
  // declaration order.
  platform::NamedLocks travas{run, clock, dorme};
  TGravaLogArquivoTXT logRegistro{pasta.path() / "log", "teste", clock};
  platform::ThreadRegistry registro{logRegistro, clock, dorme};
  platform::ProcessRegistry processos{pasta.path()};
  PushGravado starter;
  int filhos = 0;
};

TEST_F(PushRpc, RestartNoticeRefusesWhoeverHoldsIt) {
  // Another process holds the restart lock by name, so the server must refuse.
  auto dono = filho({{"lock_dir", run.string()}, {"lock", "Global\\NotificarReinicio"}});
  recusado();
  encerrar(dono);

  // When this process holds the lock itself, the call is refused in the same way.
  auto trava = travas.acquire("Global\\NotificarReinicio");
  ASSERT_TRUE(trava);
  recusado();
}

TEST_F(PushRpc, ReleasedNoticeAdmitsThePushOnceWithItsRow) {
  auto trava = travas.acquire("Global\\NotificarReinicio");
  ASSERT_TRUE(trava);
  // A child started while the notice is held does not inherit it.
  auto dorminhoco = filho({});
  trava->release();
  // The child is still running after the release, so a notice inherited by it would still be held
  // and refuse the calls below.
  ASSERT_FALSE(dorminhoco.exitStatus().has_value());

  chamar("TZYNMetodos", "IniciarProcessoPush", {num(7), parametros()});
  // Two calls with the same code: TTHREAD keeps a single PUSH_7 row, yet the starter is handed
  // both.
  chamar("TZYNMetodos", "IniciarProcessoPush", {num(7), parametros()});
  EXPECT_EQ(
      isqlValor("SELECT 'N=' || COUNT(*) || ';P=' || MIN(BDPARAM) || ';I=' || MIN(BDVALORINT) FROM TTHREAD"),
      "N=1;P=PUSH_7;I=7");
  // The parameters are stored as their JSON text.
  EXPECT_EQ(inst.escalar("SELECT BDVALORBLOB FROM TTHREAD"), R"({"tabela":"d'água","n":1})");
  ASSERT_EQ(starter.chamadas.size(), 2u);
  EXPECT_EQ(starter.chamadas[0], std::make_pair(7, std::string(R"({"tabela":"d'água","n":1})")));
  encerrar(dorminhoco);
}

}  // namespace
}  // namespace zyn::remote_methods::test
