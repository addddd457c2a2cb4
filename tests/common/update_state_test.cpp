/*
 * Exercises TSettings, which keeps update flags and texts in the UPDATE section of update.unx, and
 * the guard that takes its working mark. Each check reads the file again through IniFile, so it
 * sees what another process would see rather than state TSettings holds. For the mark across
 * processes, the test binary reruns itself with environment variables that a static initializer
 * catches before any test starts. A gate file that the test locks exclusively lets several such
 * children ask at the same moment.
 */
#include "common/config/update_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/config/layout.h"
#include "common/core/exceptions.h"
#include "common/files/file_lock.h"
#include "common/files/ini_file.h"
#include "common/running_child.h"
#include "common/text/datetime.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::RunningChild;
using zyn::test::TempDir;

// Started again with ZYN_TEST_UPDATE_UNX set, this program is another process
// of the installation asking for the working mark: it waits until it can take
// a shared lock on the gate file (the test holds it exclusively until every
// child is ready), asks once and writes "1" or "0".
int askForWorkingMark(const char* file) {
  // Printing ready before blocking tells the parent that this child has opened the gate. The
  // shared lock then waits until the parent releases its exclusive one. Exit code 2 marks a gate
  // that could not be opened or locked.
  if (const char* gate = std::getenv("ZYN_TEST_UPDATE_GATE")) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
    std::printf("ready\n");
    std::fflush(stdout);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0) return 2;
  }
  SystemSleeper sleeper;
  TSettings settings(fs::path(file), sleeper);
  // ZYN_TEST_UPDATE_TIPO is the kind this child records if it wins the mark. The 1 or 0 is printed
  // so the parent can read it with readLine.
  const bool taken = settings.getNaoEstaEmProcessoTrava(std::atoi(std::getenv("ZYN_TEST_UPDATE_TIPO")));
  std::printf("%d\n", taken ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

// Runs during static initialization, so in a child it exits with the asker's result before gtest
// starts. std::_Exit skips destructors and atexit handlers. In the normal run the variable is
// unset and the lambda only returns false.
[[maybe_unused]] const bool kRunsAsMarkAsker = [] {
  if (const char* file = std::getenv("ZYN_TEST_UPDATE_UNX")) std::_Exit(askForWorkingMark(file));
  return false;
}();

class UpdateState : public ::testing::Test {
 protected:
  // The value as the update manager would read it from the file.
  std::optional<std::string> stored(std::string_view key) const {
    return IniFile::load(file).read("UPDATE", key);
  }

  // Reruns this binary as a child that asks for the mark with the given kind. Only when a gate is
  // given does the child wait on it first.
  std::unique_ptr<RunningChild> asker(int tipo, const fs::path& gate = {}) {
    std::vector<std::string> environment{"ZYN_TEST_UPDATE_UNX=" + file.string(),
                                         "ZYN_TEST_UPDATE_TIPO=" + std::to_string(tipo)};
    if (!gate.empty()) environment.push_back("ZYN_TEST_UPDATE_GATE=" + gate.string());
    return std::make_unique<RunningChild>(std::vector<std::string>{"/proc/self/exe"}, environment);
  }

  TempDir dir;
  fs::path file = dir / "update.unx";
  FakeSleeper sleeper;
  // Declared after file because members initialize in declaration order, so the path is set before
  // TSettings is built from it.
  TSettings settings{file, sleeper};
};

TEST(UpdateStateFile, LiesInTheModulesFolderBesideTheServerFolder) {
  TempDir dir;
  FakeSleeper sleeper;
  const InstallationLayout layout(dir / "servidor");
  // The file goes in a modulos folder that is a sibling of the server folder given to the layout,
  // not inside it.
  EXPECT_EQ(TSettings(layout, sleeper).file(), dir / "modulos" / "update.unx");
}

TEST_F(UpdateState, MissingFileReadsDefaultsAndTheMarkCreatesIt) {
  EXPECT_FALSE(settings.GetAtualizacaoRapida());
  EXPECT_FALSE(settings.getBPLs());
  EXPECT_FALSE(settings.getEmProcesso());
  EXPECT_FALSE(settings.getEmProcessoBI());
  EXPECT_FALSE(settings.getFechouGerenciadorCorretamente());
  EXPECT_FALSE(settings.getEnviouEmailErro());
  EXPECT_FALSE(settings.GetIniciouPontoCritico());
  EXPECT_FALSE(settings.getIniciouPontoCriticoManutencao());
  EXPECT_EQ(settings.getTipoProcesso(), -1);
  EXPECT_EQ(settings.getHashOld(), "");
  EXPECT_EQ(settings.getKey(), "");
  EXPECT_EQ(settings.getNomeArquivoHashOld(), "");
  EXPECT_EQ(settings.GetNomeBackupBpl(), "");
  EXPECT_FALSE(fs::exists(file));

  TControlaAcessoBanco_Atualizacao guard(settings);
  EXPECT_TRUE(guard.criaMutexEmProcesso());
  EXPECT_EQ(stored("EmProcesso"), "1");
  // Taking the mark through the guard writes EmProcesso but no TipoProcesso key.
  EXPECT_EQ(stored("TipoProcesso"), std::nullopt);
  EXPECT_TRUE(guard.emProcesso());
  // A second take is refused while the mark is held, even through the same guard.
  EXPECT_FALSE(guard.criaMutexEmProcesso());
  guard.excluiMutexEmProcesso();
  EXPECT_FALSE(guard.emProcesso());
}

TEST_F(UpdateState, EachAccessorWritesItsOwnKey) {
  struct Case {
    std::string_view key;
    std::function<void()> write;
    std::string_view written;
    std::function<std::string()> readBack;
  };
  auto text = [](bool b) { return std::string(b ? "true" : "false"); };
  const Case cases[] = {
      {"AtualizacaoRapida", [&] { settings.SetAtualizacaoRapida(true); }, "1",
       [&] { return text(settings.GetAtualizacaoRapida()); }},
      {"HashOld", [&] { settings.SetHashOld("ab12"); }, "ab12", [&] { return settings.getHashOld(); }},
      {"BPLs", [&] { settings.setBPLs(true); }, "1", [&] { return text(settings.getBPLs()); }},
      {"EmProcessoBI", [&] { settings.SetEmProcessoBI(true); }, "1",
       [&] { return text(settings.getEmProcessoBI()); }},
      {"FechouGerenciadorCorretamente", [&] { settings.setFechouGerenciadorCorretamente(true); }, "1",
       [&] { return text(settings.getFechouGerenciadorCorretamente()); }},
      {"EnviouEmailErro", [&] { settings.SetEnviouEmailErro(true); }, "1",
       [&] { return text(settings.getEnviouEmailErro()); }},
      {"IniciouPontoCritico", [&] { settings.SetIniciouPontoCritico(true); }, "1",
       [&] { return text(settings.GetIniciouPontoCritico()); }},
      {"IniciouPontoCriticoManutencao", [&] { settings.setIniciouPontoCriticoManutencao(true); }, "1",
       [&] { return text(settings.getIniciouPontoCriticoManutencao()); }},
      {"updateKey", [&] { settings.setKey("chave ação"); }, "chave ação", [&] { return settings.getKey(); }},
      {"nomeArquivoHashOld", [&] { settings.SetNomeArquivoHashOld("hash.old"); }, "hash.old",
       [&] { return settings.getNomeArquivoHashOld(); }},
      {"nomeBackupBpl", [&] { settings.SetNomeBackupBpl("bpl.bak"); }, "bpl.bak",
       [&] { return settings.GetNomeBackupBpl(); }},
      {"TipoProcesso", [&] { settings.setTipoProcesso(7); }, "7",
       [&] { return std::to_string(settings.getTipoProcesso()); }},
  };
  for (const auto& c : cases) {
    c.write();
    // Booleans are stored as 1 and read back as true. Texts and the number round-trip as written.
    EXPECT_EQ(stored(c.key), std::string(c.written)) << c.key;
    EXPECT_EQ(c.readBack(), c.written == "1" ? "true" : std::string(c.written)) << c.key;
  }
  // Every key above kept its value through the writes of the others.
  for (const auto& c : cases) EXPECT_EQ(stored(c.key), std::string(c.written)) << c.key;
  // The file is shared with Windows programs: ANSI, CR LF.
  EXPECT_NE(zyn::test::readFile(file).find("updateKey=chave a\xE7\xE3o\r\n"), std::string::npos);
}

TEST_F(UpdateState, EmProcessoReadsAnyNonZeroIntegerAsTrue) {
  // The file is written directly, bypassing TSettings, to show that a value of 2 and not only 1
  // counts as a held mark.
  dir.write("update.unx", "[UPDATE]\r\nEmProcesso=2\r\n");
  EXPECT_TRUE(settings.getEmProcesso());
  EXPECT_TRUE(settings.getEstaEmProcesso());
  EXPECT_FALSE(settings.getNaoEstaEmProcessoTrava(3));
}

TEST_F(UpdateState, TheMarkIsTakenOnceAndClearingItForgetsTheKind) {
  ASSERT_TRUE(settings.getNaoEstaEmProcessoTrava(3));
  EXPECT_EQ(stored("EmProcesso"), "1");
  EXPECT_EQ(stored("TipoProcesso"), "3");
  const std::string before = zyn::test::readFile(file);

  EXPECT_FALSE(settings.getNaoEstaEmProcessoTrava(5));
  // A refused take leaves the file byte for byte as it was, so kind 3 is not replaced by 5.
  EXPECT_EQ(zyn::test::readFile(file), before);

  settings.setEmProcesso(true);  // true leaves the kind alone
  EXPECT_EQ(stored("TipoProcesso"), "3");

  // Clearing writes EmProcesso 0 and TipoProcesso -1, the value a missing key reads as. The next
  // take then records its own kind, 4.
  settings.setDestravaProcesso();
  EXPECT_EQ(stored("EmProcesso"), "0");
  EXPECT_EQ(stored("TipoProcesso"), "-1");
  EXPECT_TRUE(settings.getNaoEstaEmProcessoTrava(4));
  EXPECT_EQ(stored("TipoProcesso"), "4");
}

TEST_F(UpdateState, TheMarkHeldByOneProcessIsRefusedToAnother) {
  ASSERT_TRUE(settings.getNaoEstaEmProcessoTrava(3));
  // The child sees the mark held by this process through the file and answers 0, and kind 3 stays.
  auto other = asker(7);
  EXPECT_EQ(other->readLine(), "0");
  EXPECT_EQ(other->finish(), 0);
  EXPECT_EQ(stored("TipoProcesso"), "3");

  // Clearing with setEmProcesso(false) is enough for the next child to take the mark and record
  // kind 7.
  settings.setEmProcesso(false);
  auto next = asker(7);
  EXPECT_EQ(next->readLine(), "1");
  EXPECT_EQ(next->finish(), 0);
  EXPECT_EQ(stored("TipoProcesso"), "7");
}

TEST_F(UpdateState, ProcessesAskingAtTheSameMomentGetTheMarkOnce) {
  const fs::path gatePath = dir / "gate";
  int error = 0;
  FileLock gate = FileLock::tryAcquire(gatePath, error);
  ASSERT_TRUE(gate.held());

  std::vector<std::unique_ptr<RunningChild>> askers;
  for (int tipo = 10; tipo < 18; ++tipo) askers.push_back(asker(tipo, gatePath));
  // Waiting for every ready line ensures that each child has opened the gate and is blocked on it
  // before the release. This makes all eight ask together.
  for (auto& child : askers) ASSERT_EQ(child->readLine(), "ready");
  gate.release();  // every child goes at once

  std::vector<int> winners;
  for (int i = 0; i < static_cast<int>(askers.size()); ++i) {
    const std::string answer = askers[i]->readLine();
    EXPECT_TRUE(answer == "0" || answer == "1") << answer;
    if (answer == "1") winners.push_back(10 + i);
    EXPECT_EQ(askers[i]->finish(), 0);
  }
  ASSERT_EQ(winners.size(), 1u);
  // Child i was started with kind 10 + i. Exactly one winner, and a stored kind equal to the
  // winner's, show that no loser overwrote it.
  EXPECT_EQ(stored("TipoProcesso"), std::to_string(winners.front()));
}

TEST_F(UpdateState, AFileThatCannotBeReadRaisesTheNotice) {
  // A directory at the file's path makes loading fail, and both reads and writes surface this as
  // the informative exception.
  fs::create_directory(file);  // a folder where the file should be
  try {
    settings.getEmProcesso();
    FAIL() << "no exception";
  } catch (const EExceptionTratadaInformativa_ZYN& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Erro ao carregar arquivo de dados: ")) << e.what();
  }
  EXPECT_THROW(settings.setBPLs(true), EExceptionTratadaInformativa_ZYN);
}

}  // namespace
}  // namespace zyn
