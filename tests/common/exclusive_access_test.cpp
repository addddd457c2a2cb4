/*
 * Tests exclusive-access locks: per-process slot files, manual named locks, system locks by kind
 * of work, and the shared counter behind temporary file names. Locks are files held through
 * FileLock and checked with isFileLockHeld. Other processes are played either by child copies of
 * this binary or by FileLocks the test takes itself. A fake clock and sleeper let waits be
 * measured rather than spent. pInicializaAcessoExclusivo must take the process's slot before
 * system locks are asked for, because without a slot every kind is refused.
 */
#include "common/files/exclusive_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "common/core/exceptions.h"
#include "common/files/file_lock.h"
#include "common/files/ini_file.h"
#include "common/running_child.h"
#include "common/text/datetime.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using acesso_exclusivo::AcessoExclusivoProcesso;
using acesso_exclusivo::TAcessoExclusivo;
using zyn::test::RunningChild;
using zyn::test::TempDir;
using namespace std::chrono_literals;

// Started again by the slot test with ZYN_TEST_SLOT_BASE set, this program
// takes its process's slot as every process of an installation does, writes
// the slot's file name and keeps it until its input closes.
int holdSlot(const char* baseDir) {
  SystemClock clock;
  SystemSleeper sleeper;
  AcessoExclusivoProcesso processo(baseDir, clock, sleeper);
  processo.pInicializaAcessoExclusivo();
  std::printf("%s\n", processo.slotFile().filename().c_str());
  std::fflush(stdout);
  char byte;
  // Blocks until standard input reaches end of file or fails, so the slot stays held for as long
  // as the parent keeps that input open.
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}

// Runs during static initialization, before any test, so a child started with ZYN_TEST_SLOT_BASE
// only holds a slot. _Exit skips destructors and atexit handlers.
[[maybe_unused]] const bool kRunsAsSlotHolder = [] {
  if (const char* base = std::getenv("ZYN_TEST_SLOT_BASE")) std::_Exit(holdSlot(base));
  return false;
}();

std::vector<std::string> slotHolderEnvironment(const fs::path& base) {
  return {"ZYN_TEST_SLOT_BASE=" + base.string()};
}

TEST(ExclusiveAccessSlots, ProcessesStartedTogetherGetTheLowestFreeSlots) {
  TempDir dir;
  fs::create_directories(dir / "TEMP");  // the "temp" folder in any letter case
  // Slot files live in the Acesso subfolder of the temp folder.
  const fs::path slots = dir / "TEMP" / "Acesso";
  const auto environment = slotHolderEnvironment(dir.path());

  RunningChild first({"/proc/self/exe"}, environment);
  RunningChild second({"/proc/self/exe"}, environment);
  const std::string firstSlot = first.readLine();
  const std::string secondSlot = second.readLine();
  // Two processes started together take slots 1 and 2, in either order.
  EXPECT_EQ((std::set<std::string>{firstSlot, secondSlot}), (std::set<std::string>{"ae1.bin", "ae2.bin"}));
  EXPECT_TRUE(isFileLockHeld(slots / "ae1.bin"));

  // The holder of slot 1 ends normally, which deletes its file, and a new process then takes the
  // freed lowest slot.
  RunningChild& slotOne = firstSlot == "ae1.bin" ? first : second;
  EXPECT_EQ(slotOne.finish(), 0);
  EXPECT_FALSE(fs::exists(slots / "ae1.bin"));  // released by deleting it
  RunningChild third({"/proc/self/exe"}, environment);
  EXPECT_EQ(third.readLine(), "ae1.bin");

  // A holder that dies leaves its file behind, but not its lock.
  third.kill();
  EXPECT_TRUE(fs::exists(slots / "ae1.bin"));
  // The dead holder's file is still there, but its lock died with the process, so a new process
  // takes slot 1 again.
  RunningChild fourth({"/proc/self/exe"}, environment);
  EXPECT_EQ(fourth.readLine(), "ae1.bin");
}

class ExclusiveAccess : public ::testing::Test {
 protected:
  TempDir dir;
  FakeClock clock{makeDateTime(2024, 3, 1, 10)};
  FakeSleeper sleeper{&clock};
  // The last argument names the product in the refusal about other open terminals.
  AcessoExclusivoProcesso processo{dir.path(), clock, sleeper, "ServidorZYN64", "ZYN Contábil"};

  // A lock that another process holds.
  FileLock holdElsewhere(std::string_view name) {
    int error = 0;
    // The caller must keep the returned object for as long as the lock should stand.
    FileLock lock = FileLock::tryAcquire(dir / name, error);
    EXPECT_TRUE(lock.held()) << name;
    return lock;
  }
};

TEST_F(ExclusiveAccess, ManualNamesIgnoreCaseAndBothFormsExcludeEachOther) {
  auto holder = std::make_unique<TAcessoExclusivo>(processo, dir.path());
  ASSERT_TRUE(holder->fTravaManual("ArqTemp"));
  // A manual name is lowercased, prefixed with "ae" and given ".bin", all inside the folder passed
  // in.
  EXPECT_EQ(holder->fFileName(), dir / "aearqtemp.bin");

  {
    TAcessoExclusivo other(processo, dir.path());
    EXPECT_FALSE(other.fTravaManual("arqtemp"));
    // The full and reduced forms use the same file, so each refuses while the other holds it.
    util_global::TAcessoExclusivo reduced(dir.path());
    EXPECT_FALSE(reduced.fTravaManual("ARQTEMP"));
  }
  // Objects that failed leave the holder's lock alone.
  EXPECT_TRUE(isFileLockHeld(dir / "aearqtemp.bin"));

  holder.reset();
  // Releasing the holder deletes its file.
  EXPECT_FALSE(fs::exists(dir / "aearqtemp.bin"));
  util_global::TAcessoExclusivo reduced(dir.path());
  EXPECT_TRUE(reduced.fTravaManual("arqtemp"));
  EXPECT_EQ(reduced.fArquivoPorTipo(), "aearqtemp.bin");
}

TEST_F(ExclusiveAccess, ANameThatWouldLeaveTheFolderIsNeverHeld) {
  TAcessoExclusivo full(processo, dir / "locks");
  fs::create_directories(dir / "locks");
  // A name with path parts, or an empty name, is refused, and no file appears outside the folder.
  EXPECT_FALSE(full.fTravaManual("/../x"));
  util_global::TAcessoExclusivo reduced(dir / "locks");
  EXPECT_FALSE(reduced.fTravaManual("/../x"));
  EXPECT_FALSE(reduced.fTravaManual(""));
  EXPECT_FALSE(fs::exists(dir / "x.bin"));
}

TEST_F(ExclusiveAccess, RunningExclusiveWorkOfAnotherProcessRefusesWithItsMessage) {
  const std::string backup =
      "ATENÇÃO\r\rAguarde! Outro terminal está gerando backup neste momento. Enquanto que o backup "
      "não for finalizado não será possível entrar no sistema. Aguarde mais alguns instantes e "
      "tente novamente!";
  const std::string indices =
      "ATENÇÃO\r\rAguarde! Outro terminal está reorganizando índices neste momento. Enquanto a "
      "reorganização não for finalizada não será possível entrar no sistema. Aguarde mais alguns "
      "instantes e tente novamente!";
  const std::string library =
      "ATENÇÃO\r\rAguarde! Outro terminal ou sistema está usando a DLL de integração do Orvel "
      "Calvix no momento.\rCaso deseje prosseguir com a atualização do ZYN Orvel Calvix, "
      "verifique se todos os terminais e usuários\restão com o sistema contábil ZYN Orvel "
      "Pelgrin fechados e se o Push ZYN não está executando algum processo de\ratualização de "
      "participantes. Para finalizar o processo no Push ZYN, acesse o menu Configurações > "
      "Status e pare o processo.";
  const std::string other = "ATENÇÃO\r\rAguarde! Outro terminal está realizando um processo exclusivo";
  using enum TTipoAcessoExclusivo;
  struct Case {
    std::vector<std::string> held;
    TTipoAcessoExclusivo kind;
    bool taken;
    std::string message;
  };
  // Each held file stands in for another process doing that work. With two held files, the later
  // file's message wins. aePlanos refuses with an empty message. aeLibVSup blocks aeGeraBkp but
  // not aeCrip.
  const Case cases[] = {
      {{}, aeAtualiza, true, ""},
      {{"acessgbkp.bin"}, aeAtualiza, false, backup},
      {{"acessgbkp.bin", "acessind.bin"}, aeCrip, false, indices},  // the later file's message
      {{"aePlanos.bin"}, aeDiversos, false, ""},                    // refused without a message
      {{"aecri.bin"}, aeVSupNBM, false, other},
      {{"aeLibVSup.bin"}, aeGeraBkp, false, library},
      {{"aeLibVSup.bin"}, aeCrip, true, ""},  // the library matters only to these kinds
  };
  // The slot must be taken first, or every kind would be refused.
  processo.pInicializaAcessoExclusivo();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.held));
    std::vector<FileLock> locks;
    // The locks are rebuilt on each case, so every case sees only its own held files.
    for (const auto& name : c.held) locks.push_back(holdElsewhere(name));
    TAcessoExclusivo lock(processo, dir.path());
    EXPECT_EQ(lock.fTravaSistema(c.kind), c.taken);
    EXPECT_EQ(lock.held(), c.taken);
    EXPECT_EQ(lock.mensagem(), c.message);
  }
}

TEST_F(ExclusiveAccess, StaleLockFilesAreDeletedAndTheLockIsTaken) {
  processo.pInicializaAcessoExclusivo();
  // These files exist but nobody holds a lock on them; they count as stale, are deleted, and the
  // lock is taken.
  dir.write("acessind.bin", "");  // left by a process that ended
  dir.write("acessatu.bin", "");
  TAcessoExclusivo lock(processo, dir.path());
  EXPECT_TRUE(lock.fTravaSistema(TTipoAcessoExclusivo::aeAtualiza));
  EXPECT_FALSE(fs::exists(dir / "acessind.bin"));
  EXPECT_TRUE(isFileLockHeld(dir / "acessatu.bin"));
}

TEST_F(ExclusiveAccess, WithoutASlotEveryKindIsRefusedWithTheFolderMessage) {
  TAcessoExclusivo lock(processo, dir.path());
  EXPECT_FALSE(lock.fTravaSistema(TTipoAcessoExclusivo::aeOutros));
  // The message names the folder with a trailing slash.
  EXPECT_EQ(lock.mensagem(),
            "ATENÇÃO\r\n\r\nNão foi possível manipular o diretório do sistema!\r\nVerifique as "
            "permissões para alteração da pasta \"" +
                dir.path().string() + "/\".");
  // A manual name never asks.
  EXPECT_TRUE(lock.fTravaManual("x"));
}

TEST_F(ExclusiveAccess, TheLibraryKindRaisesTheRefusal) {
  processo.pInicializaAcessoExclusivo();
  FileLock backup = holdElsewhere("acessgbkp.bin");
  TAcessoExclusivo lock(processo, dir.path());
  try {
    // This kind throws Exception carrying the refusal message instead of returning false.
    lock.fTravaSistema(TTipoAcessoExclusivo::aeLibVSup);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("ATENÇÃO\r\rAguarde! Outro terminal está gerando"));
  }
}

TEST_F(ExclusiveAccess, OtherTerminalsOpenRefuseTheWorkThatNeedsThemClosed) {
  processo.pInicializaAcessoExclusivo();
  const fs::path marker = dir / "aberto.txt";
  // The marker file's presence tells this lock that other terminals have the system open.
  TAcessoExclusivo lock(processo, dir.path(), marker);
  // aeOutros holds no file: it answers whether anything stands in the way.
  EXPECT_TRUE(lock.fTravaSistema(TTipoAcessoExclusivo::aeOutros));
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(fs::exists(dir / "acessout.bin"));

  dir.write("aberto.txt", "");
  // The refusal leaves the file of the refused kind untaken.
  EXPECT_FALSE(lock.fTravaSistema(TTipoAcessoExclusivo::aeAtualiza));
  EXPECT_FALSE(isFileLockHeld(dir / "acessatu.bin"));
  EXPECT_EQ(lock.mensagem(),
            "Não é possível continuar pois existem outros terminais com o sistema aberto!\r\n\r\n"
            "Para continuar é necessário que todos os usuários que estão utilizando o ZYN Contábil "
            "saiam de seus terminais assim como qualquer sistema que utilize integração online com "
            "o ZYN Contábil");
  // Kinds of work that do not need the system closed go on.
  EXPECT_TRUE(lock.fTravaSistema(TTipoAcessoExclusivo::aeTabTemporaria));
}

TEST_F(ExclusiveAccess, CompanyCodeNamesThePerCompanyLocks) {
  processo.pInicializaAcessoExclusivo();
  TAcessoExclusivo lock(processo, dir.path());
  lock.setCodEmp(12);
  // The company code is appended to per-company lock names, as the next check shows.
  ASSERT_TRUE(lock.fTravaSistema(TTipoAcessoExclusivo::aeVSupNFE));
  EXPECT_EQ(lock.fFileName(), dir / "aeVSUPNFe12.bin");
  // A second lock through the same object releases the first.
  ASSERT_TRUE(lock.fTravaSistema(TTipoAcessoExclusivo::aeCheckTable));
  EXPECT_FALSE(fs::exists(dir / "aeVSUPNFe12.bin"));
  TAcessoExclusivo other(processo, dir.path());
  // Another object can see the check-table work running; no crip work is running.
  EXPECT_TRUE(other.fProcessoCheckTable());
  EXPECT_FALSE(other.fProcessoCrip());
}

class TempNames : public ExclusiveAccess {
 protected:
  void SetUp() override { fs::create_directories(target); }
  // Each call takes the counter lock, advances the counter and creates the name inside `target`.
  std::string next() { return TAcessoExclusivo::fNomeArqTemp_Exclusivo(processo, target, ".tmp"); }
  // Reads the last number used from section SEQ, key Temp; a missing key gives -1.
  int counter() { return IniFile::load(dir / "SEQTMP.INI").readInteger("SEQ", "Temp", -1); }

  fs::path target = dir / "mon";
};

TEST_F(TempNames, TheCounterWrapsAt5000000AndNamesTakenInTheTargetFolderAreSkipped) {
  dir.write("SEQTMP.INI", "[SEQ]\r\nTemp=4999999\r\n");
  // From 4999999 the next name is T5000000, and the stored value wraps to 1, so the name after it
  // is T2. T3 already exists and is skipped, giving T4 and a stored 4.
  EXPECT_EQ(next(), "T5000000.tmp");
  EXPECT_EQ(counter(), 1);
  EXPECT_EQ(next(), "T2.tmp");
  dir.write("mon/T3.tmp", "taken");
  EXPECT_EQ(next(), "T4.tmp");
  EXPECT_EQ(counter(), 4);
  // Each name is created, empty, where the caller will write it.
  EXPECT_EQ(zyn::test::readFile(target / "T2.tmp"), "");
  EXPECT_EQ(zyn::test::readFile(target / "T3.tmp"), "taken");
  // The counter lock is gone after each call.
  EXPECT_FALSE(fs::exists(dir / "aearqtemp.bin"));
  // Taking an uncontended lock never sleeps.
  EXPECT_EQ(sleeper.sleeps(), 0);
}

TEST_F(TempNames, AStaleCounterLockIsTakenAtOnceAndALiveOneIsWaitedForUpToABound) {
  // An unlocked counter file is stale and is taken at once.
  dir.write("aearqtemp.bin", "");
  EXPECT_EQ(next(), "T1.tmp");
  EXPECT_EQ(sleeper.sleeps(), 0);

  util_global::TAcessoExclusivo holder(dir.path());
  ASSERT_TRUE(holder.fTravaManual("arqtemp"));
  // While another object holds the counter lock, the call waits at least 60 s of fake time and
  // then throws EInOutError, leaving the counter unchanged.
  EXPECT_THROW(next(), EInOutError);
  EXPECT_GE(sleeper.slept(), 60s);
  EXPECT_EQ(counter(), 1);
}

TEST_F(TempNames, TheReducedFormAddsTheComputerAndUserToTheName) {
  // Characters that are not ASCII letters or digits are dropped from the user name. The reduced
  // form shares the one counter, as the next call shows.
  EXPECT_EQ(util_global::fNomeArqTemp(dir.path(), target, ".tmp", "PC-01x", "joão.9", clock, sleeper),
            "T1_PCx01_joo9.tmp");
  EXPECT_EQ(next(), "T2.tmp");  // one counter for both
}

TEST_F(TempNames, AFolderThatCannotHoldTheNameRaisesAndKeepsTheCounter) {
  dir.write("SEQTMP.INI", "[SEQ]\r\nTemp=7\r\n");
  // A folder that does not exist raises EInOutError. The counter stays at 7 and the counter lock
  // is released.
  EXPECT_THROW(TAcessoExclusivo::fNomeArqTemp_Exclusivo(processo, dir / "missing", ".tmp"), EInOutError);
  EXPECT_EQ(counter(), 7);
  EXPECT_FALSE(fs::exists(dir / "aearqtemp.bin"));
}

TEST(FileLockTest, ReleaseDeletesOnlyTheFileItHolds) {
  TempDir dir;
  int error = 0;
  FileLock lock = FileLock::tryAcquire(dir / "a.bin", error);
  ASSERT_TRUE(lock.held());
  FileLock second = FileLock::tryAcquire(dir / "a.bin", error);
  EXPECT_FALSE(second.held());
  // A second acquire on a held file fails without blocking and reports EWOULDBLOCK.
  EXPECT_EQ(error, EWOULDBLOCK);

  // Something outside the protocol puts another file in its place.
  dir.write("other.bin", "keep");
  fs::rename(dir / "other.bin", dir / "a.bin");
  // Release deletes the path only if it is still the file the lock holds, so the swapped-in file
  // survives.
  lock.release();
  EXPECT_EQ(zyn::test::readFile(dir / "a.bin"), "keep");

  // kExistingOnly refuses to create the file and reports ENOENT. A symbolic link is refused as
  // well.
  EXPECT_FALSE(FileLock::tryAcquire(dir / "none.bin", error, FileLock::Open::kExistingOnly));
  EXPECT_EQ(error, ENOENT);
  fs::create_symlink(dir / "a.bin", dir / "link.bin");
  EXPECT_FALSE(FileLock::tryAcquire(dir / "link.bin", error));
}

}  // namespace
}  // namespace zyn
