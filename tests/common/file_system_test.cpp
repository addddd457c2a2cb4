/*
 * Tests the file utilities against real temporary folders: size and mask formatting, copy, move,
 * rename and delete retried against a deadline, tree deletion, file lookup, a stream with create
 * and open modes, string list files and multi-string registry values. The retrying tests share a
 * fixture whose FakeClock is advanced through a FakeSleeper, so deadlines are set relative to the
 * clock with in() and no test really waits. Every message the operations report is collected in
 * log, so tests compare the exact texts. CrossDeviceMove builds on that fixture and skips itself
 * unless /dev/shm lies on another device.
 */
#include "common/files/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "common/core/exceptions.h"
#include "common/files/file_stream.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::readFile;
using zyn::test::TempDir;
using namespace std::chrono_literals;

// A negative size takes its own path ("0 bytes" with a space), while zero follows the normal
// format. 1536/1024 gives "1,50KB" with a decimal comma. 1048575 stays in KB and rounds to
// "1024,00KB" because the unit changes only at 1048576. GB is the largest unit, so 5497558138880
// shows as "5120,00GB".
TEST(FileSystemUtils, SizesAreFormattedInTheLargestUnitReached) {
  const std::pair<int64_t, const char*> cases[] = {
      {-1, "0 bytes"},        {0, "0bytes"},
      {1023, "1023bytes"},    {1024, "1,00KB"},
      {1536, "1,50KB"},       {1048575, "1024,00KB"},
      {1048576, "1,00MB"},    {1073741824, "1,00GB"},
      {1610612736, "1,50GB"}, {5497558138880, "5120,00GB"},
  };
  for (const auto& [size, text] : cases)
    EXPECT_EQ(TFileSystemUtils_ZYN::RetornaTamanhoFormatado(size), text) << size;
}

// Matching is case-sensitive ("A.TXT" fails "*.txt"), "*.*" also matches a name with no dot, "?"
// takes exactly one character, and an empty mask matches nothing.
TEST(FileSystemUtils, MasksMatchAsTheWindowsProgramsWriteThem) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Case cases[] = {
      {"a.txt", "*.txt", true},      {"a.txt.bak", "*.txt", false},
      {"A.TXT", "*.txt", false},     {"noext", "*.*", true},
      {"abc", "a?c", true},          {"ac", "a?c", false},
      {"log_A.txt", "log*A*", true}, {"x", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFileSystemUtils_ZYN::matchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

class RetryingOperations : public ::testing::Test {
 protected:
  TempDir dir;
  // The start date is irrelevant because every deadline is taken relative to clock.now().
  FakeClock clock{makeDateTime(2024, 5, 10, 8)};
  FakeSleeper sleeper{&clock};
  std::vector<std::string> log;
  TOnLogProc logProc = [this](const std::string& text) { log.push_back(text); };

  // in(0ms) is exactly now, and APastDeadlineMakesNoAttempt shows that a deadline equal to now
  // already counts as passed.
  LocalDateTime in(std::chrono::milliseconds delay) { return clock.now() + delay; }
  std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }
};

// A missing file counts as deleted even after the deadline, with nothing logged and no sleep.
TEST_F(RetryingOperations, DeletingAMissingFileIsDoneAtOnce) {
  EXPECT_TRUE(TFileSystemUtils_ZYN::waitForDeleteFile(dir / "none", in(-1s), logProc, clock, sleeper));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(sleeper.sleeps(), 0);
}

// All four operations return false before trying anything, so the source stays, the target is
// never created and nothing is logged.
TEST_F(RetryingOperations, APastDeadlineMakesNoAttempt) {
  const auto a = dir.write("a.txt", "a");
  const auto b = dir / "b.txt";
  const LocalDateTime past = in(0ms);
  EXPECT_FALSE(TFileSystemUtils_ZYN::waitForCopyFile(a, b, true, past, logProc, clock, sleeper));
  EXPECT_FALSE(TFileSystemUtils_ZYN::waitForMoveFile(a, b, past, logProc, clock, sleeper));
  EXPECT_FALSE(TFileSystemUtils_ZYN::waitForRenameFile(a, b, past, logProc, clock, sleeper));
  EXPECT_FALSE(TFileSystemUtils_ZYN::waitForDeleteFile(a, past, logProc, clock, sleeper));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(log.empty());
}

// The target already exists and the copy is asked to fail if it does, so copy, move and rename are
// refused with 17. Deleting a folder that holds a file is refused with 21.
TEST_F(RetryingOperations, RefusalsAreReportedAndWaitedOutAMinuteEachUntilTheDeadline) {
  const auto source = dir.write("a.txt", "new");
  const auto target = dir.write("b.txt", "old");
  const auto folder = dir / "folder";
  dir.write("folder/inside", "");
  const std::string names = quoted(source) + " para " + quoted(target);
  const std::string exists = ": 17 - File exists. Aguardando 1 minuto para tentar novamente...";
  struct Case {
    const char* name;
    std::function<bool(LocalDateTime)> run;
    std::string message;
  };
  const Case cases[] = {
      {"copy",
       [&](LocalDateTime d) {
         return TFileSystemUtils_ZYN::waitForCopyFile(source, target, true, d, logProc, clock, sleeper);
       },
       "Não foi possível copiar o arquivo " + names + exists},
      {"move",
       [&](LocalDateTime d) {
         return TFileSystemUtils_ZYN::waitForMoveFile(source, target, d, logProc, clock, sleeper);
       },
       "Não foi possível mover o arquivo " + names + exists},
      {"rename",
       [&](LocalDateTime d) {
         return TFileSystemUtils_ZYN::waitForRenameFile(source, target, d, logProc, clock, sleeper);
       },
       "Não foi possível renomear o arquivo " + names + exists},
      {"delete",
       [&](LocalDateTime d) {
         return TFileSystemUtils_ZYN::waitForDeleteFile(folder, d, logProc, clock, sleeper);
       },
       "Não foi possível excluir o arquivo " + quoted(folder) +
           ": 21 - Is a directory. Aguardando 1 minuto para tentar novamente..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const int sleepsBefore = sleeper.sleeps();
    // Attempts at 0 s and 60 s; at 120 s the deadline has passed.
    EXPECT_FALSE(c.run(in(90s)));
    EXPECT_EQ(log, (std::vector<std::string>{c.message, c.message}));
    // Two one-minute waits give 120 sleeps, so each minute is slept in one-second steps.
    EXPECT_EQ(sleeper.sleeps() - sleepsBefore, 120);
  }
  // No refused attempt touched either file.
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(readFile(source), "new");
}

TEST_F(RetryingOperations, AnOperationSucceedsOnceTheObstacleIsGone) {
  const auto source = dir.write("a.txt", "new");
  const auto target = dir.write("b.txt", "old");
  // This logger removes the target during the first refusal, so the retry one minute later finds
  // nothing in its way.
  TOnLogProc clearing = [&](const std::string& text) {
    log.push_back(text);
    fs::remove(target);
  };
  EXPECT_TRUE(TFileSystemUtils_ZYN::waitForRenameFile(source, target, in(1h), clearing, clock, sleeper));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(sleeper.slept(), 60s);
  EXPECT_EQ(readFile(target), "new");
  EXPECT_FALSE(fs::exists(source));
}

// False lets the copy overwrite the target. The count of two entries checks that no helper file is
// left in the folder.
TEST_F(RetryingOperations, ACopyReplacesTheTargetWholeWithTheSourcesModeAndTime) {
  const auto source = dir.write("a.txt", "the new content");
  const auto target = dir.write("b.txt", "old");
  fs::permissions(source, fs::perms(0640));
  const auto written = fs::last_write_time(source) - 24h;
  fs::last_write_time(source, written);
  EXPECT_TRUE(TFileSystemUtils_ZYN::waitForCopyFile(source, target, false, in(1h), logProc, clock, sleeper));
  EXPECT_EQ(readFile(target), "the new content");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::last_write_time(target), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(log.empty());
}

TEST_F(RetryingOperations, MovingAFileOntoItselfIsRefusedAtOnce) {
  const auto file = dir.write("a.txt", "a");
  fs::create_hard_link(file, dir / "link.txt");
  // Both paths reach the same file, one through "." and one through a hard link. The move is
  // refused without a wait, and the message quotes the target's folder with a trailing slash.
  for (const fs::path& target : {dir.path() / "." / "a.txt", dir / "link.txt"}) {
    log.clear();
    EXPECT_FALSE(TFileSystemUtils_ZYN::waitForMoveFile(file, target, in(1h), logProc, clock, sleeper));
    EXPECT_EQ(log, (std::vector<std::string>{"O arquivo não será movido pois é o mesmo de destino: \"" +
                                             target.parent_path().string() + "/\""}));
  }
  // Linux names differ by letter case: this is a move to another file.
  EXPECT_TRUE(TFileSystemUtils_ZYN::waitForMoveFile(file, dir / "A.TXT", in(1h), logProc, clock, sleeper));
  // Neither the refusals nor the move to "A.TXT" slept.
  EXPECT_EQ(sleeper.sleeps(), 0);
}

class CrossDeviceMove : public RetryingOperations {
 protected:
  void SetUp() override {
    // Equal st_dev values mean both folders share a device, where the cross-device path would
    // never run.
    struct stat here {
    }, there{};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
      GTEST_SKIP() << "needs /dev/shm on another file system";
    other = std::make_unique<OtherDir>();
  }
  struct OtherDir {
    OtherDir() {
      // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
      // literal.
      char pattern[] = "/dev/shm/zyn-test-XXXXXX";
      path = ::mkdtemp(pattern);
    }
    ~OtherDir() { fs::remove_all(path); }
    fs::path path;
  };
  std::unique_ptr<OtherDir> other;
};

TEST_F(CrossDeviceMove, CopiesReportingEachWholePercentageAndDeletesTheSource) {
  // Progress goes to the last argument in whole percentages. One chunk of three gives 33, two give
  // 66 (truncated) and three give 100.
  const std::string content(3 << 20, 'x');  // three copy chunks
  const auto source = dir.write("big.bin", content);
  const auto target = other->path / "big.bin";
  std::vector<std::string> progress;
  EXPECT_TRUE(
      TFileSystemUtils_ZYN::waitForMoveFile(source, target, in(1h), logProc, clock, sleeper,
                                            [&](const std::string& text) { progress.push_back(text); }));
  EXPECT_EQ(progress, (std::vector<std::string>{"Movendo... 33%", "Movendo... 66%", "Movendo... 100%"}));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(readFile(target), content);
}

TEST_F(CrossDeviceMove, AnExceptionIsReportedWaitedOutASecondAndLeavesNoPartialCopy) {
  const auto source = dir.write("a.bin", "data");
  const auto target = other->path / "a.bin";
  // The progress callback throws on each attempt, so the copy fails partway every time.
  const TOnLogProc failing = [](const std::string&) { throw EInOutError("disco cheio"); };
  EXPECT_FALSE(
      TFileSystemUtils_ZYN::waitForMoveFile(source, target, in(3s), logProc, clock, sleeper, failing));
  const std::string message = "Erro tentando mover arquivo " + quoted(source) + " para " + quoted(target) +
                              ": EInOutError - disco cheio";
  // With a 3 s deadline and one-second waits there are attempts at 0, 1 and 2 s: three messages
  // and 3 s slept. The partial target is removed each time, and the source is kept.
  EXPECT_EQ(log, (std::vector<std::string>{message, message, message}));
  EXPECT_EQ(sleeper.slept(), 3s);
  EXPECT_EQ(readFile(source), "data");
  EXPECT_TRUE(fs::is_empty(other->path));
}

TEST(FileSystemUtils, DeleteAllDirEmptiesTheTreeAndFailsWhenFilesAreLeft) {
  TempDir dir;
  TempDir outside;
  outside.write("keep.txt", "");
  dir.write("tree/a.tmp", "");
  dir.write("tree/sub/b.tmp", "");
  fs::create_directory_symlink(outside.path(), dir / "tree" / "link");
  // The link is removed as an entry, and the whole tree goes because every entry matches "*.*".
  TFileSystemUtils_ZYN::DeleteAllDir(dir / "tree", "*.*", true);
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));  // links are deleted, not followed

  dir.write("tree/a.tmp", "");
  dir.write("tree/sub/b.txt", "");
  // Files matching the mask are deleted before the throw, while b.txt blocks removal of its
  // folder. A missing folder is not an error.
  EXPECT_THROW(TFileSystemUtils_ZYN::DeleteAllDir(dir / "tree", "*.tmp", true), EInOutError);
  EXPECT_FALSE(fs::exists(dir / "tree" / "a.tmp"));
  EXPECT_TRUE(fs::exists(dir / "tree" / "sub" / "b.txt"));
  EXPECT_NO_THROW(TFileSystemUtils_ZYN::DeleteAllDir(dir / "missing", "*.*", true));
}

TEST(FileSystemUtils, DeleteAllDirOlderThanKeepsNewerFilesAndTheFolder) {
  TempDir dir;
  const auto old = dir.write("logs/old.txt", "");
  dir.write("logs/new.txt", "");
  const auto oldInSub = dir.write("logs/sub/old.txt", "");
  const auto oldOther = dir.write("logs/old.dat", "");
  for (const auto& file : {old, oldInSub, oldOther})
    fs::last_write_time(file, fs::file_time_type::clock::now() - 48h);
  // Only ".txt" files older than the cutoff go. Old.dat stays because of the mask, the emptied sub
  // folder is removed and the root folder stays.
  TFileSystemUtils_ZYN::DeleteAllDirOlderThan(dir / "logs", toLocal(std::chrono::system_clock::now() - 24h),
                                              "*.txt", true);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(dir / "logs" / "new.txt"));
  EXPECT_TRUE(fs::exists(oldOther));
  EXPECT_FALSE(fs::exists(dir / "logs" / "sub"));  // left empty
}

TEST(FileSystemUtils, FindFirstHonoursMaskAndAttributeFilter) {
  TempDir dir;
  dir.write("b.txt", "");
  dir.write("a.txt", "");
  dir.write(".h.txt", "");
  fs::create_directory(dir / "c.txt");
  // A.txt is expected although b.txt was written first. FaArchive skips both the folder c.txt and
  // dot-named files, faAnyFile finds the folder, and faHidden finds the dot-named file.
  EXPECT_EQ(TFileSystemUtils_ZYN::findFirstArquivo(dir / "*.txt", faArchive), "a.txt");
  EXPECT_EQ(TFileSystemUtils_ZYN::findFirstArquivo(dir / "c*", faArchive), "");
  EXPECT_EQ(TFileSystemUtils_ZYN::findFirstArquivo(dir / "c*", faAnyFile), "c.txt");
  EXPECT_EQ(TFileSystemUtils_ZYN::findFirstArquivo(dir / ".*", faArchive), "");
  EXPECT_EQ(TFileSystemUtils_ZYN::findFirstArquivo(dir / ".*", faHidden), ".h.txt");
}

TEST(FileSystemUtils, SizesWritableFoldersAndTheCurrentDirectory) {
  TempDir dir;
  EXPECT_EQ(TFileSystemUtils_ZYN::fRetornaTamanhoArquivo(dir.write("f", "12345")), 5);
  EXPECT_EQ(TFileSystemUtils_ZYN::fRetornaTamanhoArquivo(dir.write("empty", "")), 0);
  EXPECT_THROW(TFileSystemUtils_ZYN::fRetornaTamanhoArquivo(dir / "none"), EFOpenError);
  EXPECT_TRUE(TFileSystemUtils_ZYN::PossuiDireitosEscrita(dir.path()));
  EXPECT_FALSE(TFileSystemUtils_ZYN::PossuiDireitosEscrita(dir / "none"));
  // The two entries are the files written above, so the write-rights probe leaves nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_EQ(TFileSystemUtils_ZYN::getCurrentDirectory(), fs::current_path());
}

TEST(FileStreamSemCache, CreateAndOpenModesAndTheirErrors) {
  TempDir dir;
  const auto file = dir.write("f.txt", "old content");
  {
    // FmCreate truncates an existing file, so only "new" remains.
    TFileStreamSemCache stream(file, fmCreate);
    stream.write("new");
  }
  EXPECT_EQ(readFile(file), "new");
  try {
    TFileStreamSemCache stream(file, fmCreate | fmExclusive);
    FAIL() << "created over an existing file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + file.string() + "\". File exists");
  }
  // Adding 0x50 to fmCreate makes the constructor throw EFCreateError. Opening a missing file for
  // reading throws EFOpenError.
  EXPECT_THROW(TFileStreamSemCache(dir / "g", fmCreate | 0x50), EFCreateError);
  EXPECT_THROW(TFileStreamSemCache(dir / "none", fmOpenRead), EFOpenError);

  TFileStreamSemCache stream(file, fmOpenReadWrite | fmShareDenyNone);
  // Writing after a seek to the end appends, reading from the start returns all five bytes, and
  // setSize cuts the file to two.
  stream.seek(0, SEEK_END);
  stream.write("er");
  stream.seek(0, SEEK_SET);
  char buffer[16];
  EXPECT_EQ(std::string(buffer, stream.read(buffer, sizeof buffer)), "newer");
  stream.setSize(2);
  EXPECT_EQ(stream.size(), 2);
}

TEST(StringListHelper, DuplicateNamesAndDuplicateLines) {
  struct Case {
    std::vector<std::string> lines, kept;
  };
  // A line's name is the text before "=", and a line without "=" has an empty name. Later lines
  // with a name already seen are dropped, names are compared case-sensitively, and "y" goes
  // because "=x" already took the empty name.
  const Case cases[] = {
      {{"a=1", "b=2", "a=3"}, {"a=1", "b=2"}},
      {{"plain", "other"}, {"plain"}},  // both have the empty name
      {{"A=1", "a=2", "=x", "y"}, {"A=1", "a=2", "=x"}},
  };
  for (Case c : cases) {
    TStringListHelper::eliminaDuplicados(c.lines);
    EXPECT_EQ(c.lines, c.kept);
  }
  std::vector<std::string> list{"Ação"};
  // By default the comparison ignores case, accented letters included, so "AÇÃO" matches "Ação"
  // and is not added. With true it counts as new, and kAccept adds even an exact repeat.
  TStringListHelper::add_Dup_Ignore_Nao_Sorted(list, "AÇÃO");
  EXPECT_EQ(list.size(), 1u);
  TStringListHelper::add_Dup_Ignore_Nao_Sorted(list, "AÇÃO", TStringListHelper::Duplicates::kIgnore, true);
  TStringListHelper::add_Dup_Ignore_Nao_Sorted(list, "Ação", TStringListHelper::Duplicates::kAccept);
  EXPECT_EQ(list, (std::vector<std::string>{"Ação", "AÇÃO", "Ação"}));
}

TEST(StringListHelper, SharedLoadAndSaveKeepTheFileAndItsEncoding) {
  TempDir dir;
  const auto file = dir.write("list.txt", "a much longer first line\r\nsecond\r\nthird\r\n");
  const auto inodeOf = [](const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  };
  const auto inode = inodeOf(file);
  // The shorter text is written into the same inode and the old tail is cut off. ANSI stores one
  // byte per accented letter, with CRLF after each line.
  TStringListHelper::saveToFile_Compartilhado({"ação"}, file, TextEncoding::kAnsi);
  EXPECT_EQ(readFile(file), "a\xE7\xE3o\r\n");
  EXPECT_EQ(inodeOf(file), inode);  // written in place, as readers holding it expect

  std::vector<std::string> list{"stale"};
  // Loading replaces the list's contents rather than appending.
  TStringListHelper::loadFromFile_Compartilhado(list, file, TextEncoding::kAnsi);
  EXPECT_EQ(list, (std::vector<std::string>{"ação"}));

  dir.write("mixed.txt",
            "\xEF\xBB\xBF"
            "um\rdois\nação\r\n\r\nfim");
  // The BOM is dropped, and CR, LF and CRLF each end a line. An empty line is kept, and so is a
  // last line with no terminator.
  TStringListHelper::loadFromFile_Compartilhado(list, dir / "mixed.txt", TextEncoding::kUtf8);
  EXPECT_EQ(list, (std::vector<std::string>{"um", "dois", "ação", "", "fim"}));

  TStringListHelper::saveToFile_Compartilhado({"x"}, dir / "new.txt", TextEncoding::kUtf8);
  // A UTF-8 save starts with a BOM.
  EXPECT_EQ(readFile(dir / "new.txt"), "\xEF\xBB\xBFx\r\n");
  EXPECT_THROW(TStringListHelper::loadFromFile_Compartilhado(list, dir / "none", TextEncoding::kUtf8),
               EFOpenError);
}

TEST(StringsHelper, SaveToFileImediatoReplacesTheFileKeepingItsMode) {
  TempDir dir;
  const auto file = dir.write("conf.ini", "[old]\r\n");
  fs::permissions(file, fs::perms(0600));
  // The file is replaced whole but keeps its 0600 mode, and the single remaining entry shows that
  // no temporary file is left.
  TStringsHelper::SaveToFile_Imediato({"[S]", "K=é"}, file, TextEncoding::kAnsi);
  EXPECT_EQ(readFile(file), "[S]\r\nK=\xE9\r\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RegistryHelper, MultiStringValues) {
  using namespace std::string_literals;
  std::vector<std::string> strings{"kept"};
  // The input is UTF-16LE code units. Each string ends at a zero unit and a second zero unit ends
  // the list. Results are appended after "kept", and empty input returns false.
  EXPECT_TRUE(TRegistryHelper::ReadMultiSz("a\0b\0\0\0c\0d\0\0\0\0\0"s, strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"kept", "ab", "cd"}));
  strings.clear();
  EXPECT_TRUE(TRegistryHelper::ReadMultiSz("x\0\0\0y\0"s, strings));  // unterminated "y" dropped
  EXPECT_EQ(strings, (std::vector<std::string>{"x"}));
  EXPECT_FALSE(TRegistryHelper::ReadMultiSz("", strings));

  // An empty list is written as one zero code unit. The emoji becomes a surrogate pair, and the
  // bytes decode back to the same strings.
  EXPECT_EQ(TRegistryHelper::WriteMultiSz({}), "\0\0"s);
  const std::vector<std::string> texts{"ação", "😀"};
  const std::string bytes = TRegistryHelper::WriteMultiSz(texts);
  EXPECT_EQ(bytes, "a\0\xE7\0\xE3\0o\0\0\0\x3D\xD8\x00\xDE\0\0\0\0"s);
  strings.clear();
  EXPECT_TRUE(TRegistryHelper::ReadMultiSz(bytes, strings));
  EXPECT_EQ(strings, texts);
}

}  // namespace
}  // namespace zyn
