/*
 * Tests TZYN_Util's global section, which IniciaTransacaoZYN_PID enters and
 * FinalizaTransacaoZYN_PID or SecaoPID's scope leaves, and the connection and query it guards.
 * Entries nest, and another thread gets an error from FPIDSQLQuery or FPIDConnection while the
 * section is held. Entering reopens a connection whose attachment was ended from outside, and the
 * checks use the database's monitoring tables. A failed reopen frees the section, and callers
 * queued behind it share that failure. The slow-section report is tested on a fake clock.
 */
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/core/scope_exit.h"
#include "database/fb/attachment_cut.h"
#include "metodos_fixture.h"
#include "support/silent_listener.h"
#include "support/wait.h"

namespace zyn::remote_methods::test {
namespace {

constexpr std::string_view kTextoQuery =
    "[FPIDSQLQuery: Faltou chamar o TZYN_Util.IniciaTransacaoZYN_PID com try..finally. Olhe os exemplos] "
    "wMotivo=not wBool";
constexpr std::string_view kTextoConnection =
    "[FPIDConnection: Faltou chamar o TZYN_Util.IniciaTransacaoZYN_PID com try..finally. Olhe os exemplos]";

// What FPIDSQLQuery / FPIDConnection do on another thread: "ok" or the error.
std::string deOutraThread(TZYN_Util& util, bool query) {
  // std::launch::async runs the lambda on a new thread, and get() waits for it. Any exception is
  // turned into its message inside that thread, so the test compares text.
  return std::async(std::launch::async,
                    [&] {
                      try {
                        if (query)
                          util.FPIDSQLQuery();
                        else
                          util.FPIDConnection();
                        return std::string("ok");
                      } catch (const std::exception& e) {
                        return std::string(e.what());
                      }
                    })
      .get();
}

class SecaoGlobalTest : public GlobaisFixture {
 protected:
  TZYN_Util& util() { return globais.FZYN_Util(); }

  // Enters the section and returns the id of the attachment the guarded query runs on, or "" when
  // the field is null. The query is closed before the section is left.
  std::string attachmentDaSecao() {
    SecaoPID secao(util(), "teste.attachment");
    TSQLQueryZYN& q = util().FPIDSQLQuery();
    q.Close();
    q.setSQL("select current_connection from RDB$DATABASE");
    q.Open();
    const std::string id = q.Fields(0).asString().value_or("");
    q.Close();
    return id;
  }
};

TEST_F(SecaoGlobalTest, NestedEntriesFreeTheSectionOnlyAfterTheOuterExit) {
  EXPECT_EQ(deOutraThread(util(), true), "ok");  // nobody holds it
  EXPECT_EQ(util().IniciaTransacaoZYN_PID("teste.externo"), 0);
  EXPECT_EQ(util().IniciaTransacaoZYN_PID("teste.interno"), 0);
  // Two entries from the same thread give a recursion count of 2.
  EXPECT_EQ(globais.secao().FPIDMutex()->GetRecursionCount(), 2);
  EXPECT_NO_THROW(util().FPIDSQLQuery());  // the holder passes

  util().FinalizaTransacaoZYN_PID("teste.interno", -1);
  // After the inner exit the count is still 1, so other threads are still refused.
  EXPECT_EQ(deOutraThread(util(), true), kTextoQuery);
  EXPECT_EQ(deOutraThread(util(), false), kTextoConnection);

  util().FinalizaTransacaoZYN_PID("teste.externo", -1);
  // Only the outer exit brings the count to 0 and lets other threads through.
  EXPECT_EQ(globais.secao().FPIDMutex()->GetRecursionCount(), 0);
  EXPECT_EQ(deOutraThread(util(), true), "ok");
  EXPECT_EQ(deOutraThread(util(), false), "ok");
}

TEST_F(SecaoGlobalTest, EntryReconnectsAfterTheAttachmentWasEndedFromOutside) {
  const std::string antes = attachmentDaSecao();
  ASSERT_FALSE(antes.empty());
  // Deleting the row from mon$attachments ends that connection on the server's side.
  inst.executar("delete from mon$attachments where mon$attachment_id = " + antes);

  const std::string depois = attachmentDaSecao();
  EXPECT_FALSE(depois.empty());
  EXPECT_NE(depois, antes);
}

TEST_F(SecaoGlobalTest, EntryChecksWithOnePreparedStatementInAKeptReadOnlyTransaction) {
  const std::string id = attachmentDaSecao();
  // Three entries and exits must reuse a single prepared check statement on the attachment.
  for (int i = 0; i < 3; ++i) SecaoPID secao(util(), "teste.verificacao");
  EXPECT_EQ(inst.escalar("select count(*) from mon$statements where mon$attachment_id = " + id +
                         " and mon$sql_text containing 'TVERSAOFDB'"),
            "1");
  // Read-only, read committed with record versions (2), and nothing else open.
  EXPECT_EQ(inst.escalar("select list(mon$read_only || ':' || mon$isolation_mode) from mon$transactions "
                         "where mon$attachment_id = " +
                         id),
            "1:2");
}

// With the attachment ended and the database file renamed, the entry cannot reconnect.
TEST_F(SecaoGlobalTest, UnreachableDatabaseRaisesLogsTheLeaveAndFreesTheSection) {
  const std::string id = attachmentDaSecao();
  inst.executar("delete from mon$attachments where mon$attachment_id = " + id);
  const fs::path arquivo = inst.db().file();
  const fs::path escondido = arquivo.string() + ".fora";
  fs::rename(arquivo, escondido);

  EXPECT_ANY_THROW(util().IniciaTransacaoZYN_PID("TZYNMetodos.GetChaveProcesso"));
  EXPECT_EQ(globais.secao().FPIDMutex()->GetRecursionCount(), 0);
  // The lock is tried from another thread because the holding thread could take a recursive lock
  // again even if it were still held.
  const bool outraEntra = std::async(std::launch::async, [&] {
                            if (!globais.secao().FPIDMutex()->try_lock()) return false;
                            globais.secao().FPIDMutex()->unlock();
                            return true;
                          }).get();
  EXPECT_TRUE(outraEntra);
  std::string log;
  for (const auto& f : arquivosComPrefixo(inst.pasta() / "log", "")) log += lerArquivo(f);
  // The log names the routine, then " Thread ", and records the leave caused by the exception.
  EXPECT_NE(log.find("TZYNMetodos.GetChaveProcesso Thread "), std::string::npos) << log;
  EXPECT_NE(log.find(" - Exception(Leave)"), std::string::npos) << log;

  // Back again: the next entry repairs the connection.
  fs::rename(escondido, arquivo);
  EXPECT_FALSE(attachmentDaSecao().empty());
}

// The engine away behind a server that accepts and never answers: the
// callers that waited for the section while its reopen failed get that
// reopen's error, and one attach serves them all (each used to make two of
// its own, one caller after another: 8 attaches and 24 s for these four).
TEST_F(SecaoGlobalTest, CallersWaitingWhileTheReopenFailsGetItsErrorWithoutAttachingAgain) {
  using namespace std::chrono_literals;
  zyn::test::SilentListener silencioso;
  const auto esperaAntes = fb::attachTimeout();
  fb::setAttachTimeout(3s);
  // The attach timeout goes back to its old value even when an ASSERT below returns early.
  const auto restaura = makeScopeExit([&] { fb::setAttachTimeout(esperaAntes); });
  TSecaoPID& secao = *globais.secao().FPIDMutex();
  // Holding the lock makes the callers queue while the connection is pointed at the listener,
  // which accepts and never answers.
  secao.lock();  // held while the callers line up behind it
  TSQLConnectionZYN& conexao = util().FPIDConnection();
  const std::string banco = conexao.Params().database;
  conexao.Close();
  conexao.Params().database =
      "127.0.0.1/" + std::to_string(silencioso.port()) + ":" + inst.db().file().string();

  constexpr int kChamadores = 4;
  std::atomic<int> prontos{0};
  std::vector<std::future<std::string>> chamadores;
  for (int i = 0; i < kChamadores; ++i)
    chamadores.push_back(std::async(std::launch::async, [&] {
      // prontos counts callers about to enter, not callers already waiting on the lock, so the
      // pause below gives them time to reach it before the unlock.
      ++prontos;
      try {
        SecaoPID entrada(util(), "TZYNMetodos.GetChave_ReqLivros");
        return std::string("entrou");
      } catch (const TDBXError_ZYN& e) {
        return std::string(e.what());
      }
    }));
  ASSERT_TRUE(zyn::test::waitUntil([&] { return prontos.load() == kChamadores; }, "the callers to line up"));
  std::this_thread::sleep_for(100ms);
  secao.unlock();

  std::vector<std::string> respostas;
  for (auto& chamador : chamadores) {
    ASSERT_EQ(chamador.wait_for(zyn::test::kWaitBound), std::future_status::ready);
    respostas.push_back(chamador.get());
  }
  // A single accepted connection means the first caller's failed reopen answered all four.
  EXPECT_EQ(silencioso.accepted(), 1) << "attaches to the server that never answers";
  ASSERT_FALSE(respostas[0].empty());
  EXPECT_NE(respostas[0], "entrou");
  // All four carry the same error, and the section is free afterwards.
  for (const std::string& resposta : respostas) EXPECT_EQ(resposta, respostas[0]);
  EXPECT_EQ(globais.secao().FPIDMutex()->GetRecursionCount(), 0);

  // A caller that comes after the failure attaches anew.
  conexao.Params().database = banco;
  // With the real database restored, the first entry after the failure attaches again.
  EXPECT_FALSE(attachmentDaSecao().empty());
}

TEST_F(SecaoGlobalTest, EmpresaCadastradaAsksTEMPRESAS) {
  inst.executar("insert into TEMPRESAS (BDCODEMP) values (12)");
  SecaoPID secao(util(), "teste.empresa");
  // EmpresaCadastrada runs on the guarded query while the section is held: 12 was inserted, 13 was
  // not.
  EXPECT_TRUE(TZYN_Util::EmpresaCadastrada(util().FPIDSQLQuery(), 12));
  EXPECT_FALSE(TZYN_Util::EmpresaCadastrada(util().FPIDSQLQuery(), 13));
}

// The slow-section report on an injected clock.
class RelatorioLentoTest : public ::testing::Test {
 protected:
  // clock is declared before inst and inst before globais, so each already exists when the next
  // one, which uses it, is built.
  RelatorioLentoTest() : globais(inst.dependencias()) { globais.iniciarServico(); }

  std::vector<fs::path> relatorios() const {
    return arquivosComPrefixo(inst.pasta(), TZYN_Util::kPrefixoRelatorioLento);
  }

  FakeClock clock{makeDateTime(2024, 3, 5, 14, 7, 9)};
  InstalacaoTeste inst{clock};
  TServidorMetodosGlobais globais;
};

TEST_F(RelatorioLentoTest, HeldThreeSecondsOrMoreWritesOneReport) {
  struct Caso {
    std::chrono::milliseconds tempo;
    size_t arquivos;
  };
  for (const Caso caso :
       {Caso{std::chrono::milliseconds(2900), 0}, Caso{std::chrono::milliseconds(3000), 1}}) {
    SCOPED_TRACE(caso.tempo.count());
    // Reports from the previous case are removed so that each case counts only its own.
    for (const auto& f : relatorios()) fs::remove(f);
    globais.FZYN_Util().IniciaTransacaoZYN_PID("TZYNMetodos.GetChaveProcesso");
    clock.advance(caso.tempo);
    globais.FZYN_Util().FinalizaTransacaoZYN_PID("TZYNMetodos.GetChaveProcesso", -1);
    EXPECT_EQ(relatorios().size(), caso.arquivos);
  }
  const auto arquivos = relatorios();
  ASSERT_EQ(arquivos.size(), 1u);
  // Named by the wall time at the exit.
  EXPECT_EQ(arquivos[0].filename(), "DEBUG_TCRITICALSECTIONLENTO_20240305140714.txt");
  const std::string conteudo = lerArquivo(arquivos[0]);
  EXPECT_NE(conteudo.find(
                "TZYN_Util O tempo do FinalizaTransacaoZYN_PID da rotina \"TZYNMetodos.GetChaveProcesso\" "
                "levou 3,000 segundos para executar. Verifique"),
            std::string::npos)
      << conteudo;
}

TEST_F(RelatorioLentoTest, OuterExitMeasuresFromTheInnerEntry) {
  TZYN_Util& util = globais.FZYN_Util();
  util.IniciaTransacaoZYN_PID("externo");
  clock.advance(std::chrono::seconds(2));
  util.IniciaTransacaoZYN_PID("interno");
  clock.advance(std::chrono::seconds(2));
  util.FinalizaTransacaoZYN_PID("interno", -1);
  // The outer exit measures from the inner entry, 2 s before it and under the 3 s threshold, so no
  // report is written although the section was held 4 s.
  util.FinalizaTransacaoZYN_PID("externo", -1);  // 2 s since the inner entry, 4 s in all
  EXPECT_TRUE(relatorios().empty());
}

}  // namespace
}  // namespace zyn::remote_methods::test
