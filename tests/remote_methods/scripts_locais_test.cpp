// The parts of the script and lock services that need no session: the
// reconciliation-centre registry and the queued-list files.

#include <gtest/gtest.h>

#include <thread>

#include "remote_methods/metodos_fixture.h"
#include "remote_methods/scripts.h"
#include "remote_methods/scripts_globais.h"

namespace zyn::remote_methods::test {
namespace {

using TRegistro = TBloqueioCentralConciliacoesServidor;

// dia(31, 3) is 31 March 2024, the end date every lock below is given; dates after it fall outside
// a lock.
LocalDateTime dia(int d, int m) { return makeDateTime(2024, m, d); }

// From the expectations, AddBloqueio takes (first value, account, end date, the user Verify
// answers, participant, session id), and Verify answers that user or 0. A lock with participant 0
// matches any participant, and a query with participant 0 finds a lock held by a participant. Lock
// 1 has participant 0 and user 5, so account 10 on 15/03 with participant 7 answers 5.
TEST(BloqueioCentralConciliacoes, MatchRuleAndRemovals) {
  struct Caso {
    const char* nome;
    int conta;
    LocalDateTime data;
    int participante;
    int32_t usuario;  // what a verify answers
  };
  TRegistro r;
  ASSERT_TRUE(r.AddBloqueio_CentralConciliacoes(1, 10, dia(31, 3), 5, 0, 100));
  ASSERT_TRUE(r.AddBloqueio_CentralConciliacoes(1, 20, dia(31, 3), 6, 7, 100));
  for (const Caso& c :
       {Caso{"any participant, a date before the end", 10, dia(15, 3), 7, 5},
        Caso{"after the end date", 10, dia(1, 4), 7, 0}, Caso{"the end date itself", 10, dia(31, 3), 0, 5},
        Caso{"another participant", 20, dia(15, 3), 8, 0},
        Caso{"participant 0 finds a participant's lock", 20, dia(15, 3), 0, 6},
        Caso{"another account", 30, dia(15, 3), 0, 0}})
    EXPECT_EQ(r.VerifyBloqueio_CentralConciliacoes(1, c.conta, c.data, c.participante), c.usuario) << c.nome;
  // Lock 2 carries participant 7, so asking for that participant on 1 January, before its end,
  // answers 1.
  EXPECT_EQ(r.GetBloqueio_CentralConciliacoes(1, 20, dia(1, 1), 7), 1);

  // Add refuses when an existing lock already covers the new one: the 31/03 lock on account 10
  // covers an end of 15/03 but not one of 30/04.
  EXPECT_FALSE(r.AddBloqueio_CentralConciliacoes(1, 10, dia(15, 3), 9, 0, 200)) << "an earlier end matches";
  EXPECT_TRUE(r.AddBloqueio_CentralConciliacoes(1, 10, dia(30, 4), 9, 0, 200)) << "a later end does not";
  r.RemoveBloqueio_CentralConciliacoes(1, 10, dia(31, 1), 0);
  // Both account-10 locks, ending 31/03 and 30/04, go; only the account-20 lock stays.
  EXPECT_EQ(r.bloqueios().size(), 1u) << "every lock ending after 31/01 goes";

  r.AddBloqueio_CentralConciliacoes(2, 10, dia(31, 3), 5, 0, 300);
  r.AddBloqueio_CentralConciliacoes(3, 10, dia(31, 3), 5, 0, 100);
  // Three locks exist here: the account-20 lock from session 100, the one from session 300 and
  // another from session 100. RemovePorID drops both session-100 locks, whatever their first
  // value.
  r.RemovePorID(100);
  ASSERT_EQ(r.bloqueios().size(), 1u);
  EXPECT_EQ(r.bloqueios()[0].FIDSessao, 300);
}

// Each thread adds the same account and end date with participant 0, so after the first lock every
// later add finds a match; exactly one gets through only if the check and the insert happen as one
// step.
TEST(BloqueioCentralConciliacoes, EightThreadsAddingOneLockGetOne) {
  TRegistro r;
  std::vector<std::jthread> threads;
  std::atomic<int> obtidos{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (r.AddBloqueio_CentralConciliacoes(1, 10, dia(31, 3), 50 + i, 0, i + 1)) ++obtidos;
    });
  // Clearing the vector destroys each jthread, which joins it, so every add has finished before
  // the counts are read.
  threads.clear();
  EXPECT_EQ(obtidos, 1);
  EXPECT_EQ(r.bloqueios().size(), 1u);
}

TEST(ScriptHelpers, MarkerAndLinesToRun) {
  // Each marker becomes a carriage return; an empty marker leaves the text as it is.
  EXPECT_EQ(fTrocaMarcador("a~b~c", "~"), "a\rb\rc");
  EXPECT_EQ(fTrocaMarcador("a~b", ""), "a~b");
  // The marker is the list's second element; with "~" the line count is 1, while ";" and the
  // two-character "ab" give 2.
  const auto m = marcadorDoScript({"x", "~"});
  EXPECT_EQ(m.marcador, "~");
  EXPECT_EQ(m.linhas, 1u);
  EXPECT_EQ(marcadorDoScript({"x", ";"}).linhas, 2u);
  EXPECT_EQ(marcadorDoScript({"x", "ç"}).marcador, "ç") << "one character, two bytes";
  EXPECT_EQ(marcadorDoScript({"x", "ab"}).linhas, 2u);
}

TEST(ListaAssincrona, WritesTheStampedFileAndRefusesAnIdThatLeavesTheFolder) {
  FakeClock relogio{makeDateTime(2024, 3, 2, 10, 15, 30, 123)};
  InstalacaoTeste inst{relogio};
  TServidorMetodosGlobais globais(inst.dependencias());
  TZYNMetodos metodos(globais);
  rpc::JsonArray valores;
  valores.value.append(JsonValue::string("insert into T values ('ação')"));
  valores.value.append(JsonValue::string("delete from T"));
  // The file is named by the clock down to milliseconds and the id: 2024-03-02 10:15:30.123 with
  // "X" gives 20240302101530123_X.sql.
  metodos.Executa_Script_AsynchronoList(valores, "X");
  const auto arquivo = inst.pasta() / "temp" / "AsyncSQL" / "20240302101530123_X.sql";
  // Each element is followed by CRLF and written in a single-byte encoding, so ç and ã become E7
  // and E3.
  EXPECT_EQ(lerArquivo(arquivo), "insert into T values ('a\xE7\xE3o')\r\ndelete from T\r\n");

  // The (pointer, length) constructor keeps the NUL inside "a\0b"; a plain literal would stop at
  // "a".
  for (const std::string& id : {std::string("../x"), std::string("a\\b"), std::string("a\0b", 3)})
    EXPECT_THROW(metodos.Executa_Script_AsynchronoList(valores, id), Exception) << id;
  // None of the refused ids left a file: the folder still holds only the first one, and "../x" put
  // nothing one level up.
  EXPECT_EQ(arquivosComPrefixo(inst.pasta() / "temp" / "AsyncSQL", "").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(inst.pasta() / "temp" / "x.sql"));
}

}  // namespace
}  // namespace zyn::remote_methods::test
