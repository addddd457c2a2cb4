// The package loader with two packages built for the tests: package A
// registers TClassePacoteA, package B TClassePacoteB. Each test runs in its
// own process (gtest_discover_tests), so no package is loaded at its start.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "client_proxies/classes_nivra_base.h"
#include "platform/dynamic_library.h"
#include "support/temp_dir.h"

namespace zyn::proxies::test {
namespace {

namespace fs = std::filesystem;
using S = TClassesNivraBase;

const fs::path kPacoteA = ZYN_PACOTE_TESTE_A;
const fs::path kPacoteB = ZYN_PACOTE_TESTE_B;

// A child process holding the marker under flock until released.
class DonoDoMarcador {
 public:
  explicit DonoDoMarcador(const fs::path& marcador) {
    int pronto[2];
    EXPECT_EQ(::pipe(pronto), 0);
    EXPECT_EQ(::pipe(solta_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(solta_[1]);
      ::close(pronto[0]);
      const int fd = ::open(marcador.c_str(), O_RDWR | O_CREAT, 0600);
      char c = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'x' : 'e';
      (void)!::write(pronto[1], &c, 1);
      (void)!::read(solta_[0], &c, 1);  // returns when the parent closes its end
      ::_exit(0);
    }
    ::close(pronto[1]);
    ::close(solta_[0]);
    char c = 0;
    EXPECT_EQ(::read(pronto[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    ::close(pronto[0]);
  }
  ~DonoDoMarcador() { solta(); }
  void solta() {
    if (pid_ <= 0) return;
    ::close(solta_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int solta_[2]{-1, -1};
  pid_t pid_ = -1;
};

class ClassesNivraBaseTest : public ::testing::Test {
 protected:
  ClassesNivraBaseTest() {
    classes.add({"TRegistrada", "", [] { return std::unique_ptr<platform::RegisteredObject>(); }});
  }
  // B searched before A: RH comes fourth, Pelgrin seventh.
  void preencheSlots() {
    std::array<SlotPacote, S::kQuantidadeSlots> slots{};
    slots[S::kRH] = {&handleB, kPacoteB};
    slots[S::kPelgrin] = {&handleA, kPacoteA};
    loader.initHandles(slots);
  }

  zyn::test::TempDir base;
  platform::NamedClassRegistry classes;
  TClassesNivraBase loader{classes, base.path()};
  void* handleA = nullptr;
  void* handleB = nullptr;
};

TEST_F(ClassesNivraBaseTest, WithNoSlotSetOnlyTheRegistryAnswers) {
  EXPECT_NE(loader.GetClass("tregistrada", true), nullptr);
  EXPECT_EQ(loader.GetClass("TClassePacoteA", true), nullptr);
  loader.tryLoadBplPelgrin();  // no slot: nothing to load
  EXPECT_FALSE(platform::isLibraryLoaded(kPacoteA));
  EXPECT_FALSE(platform::isLibraryLoaded(kPacoteB));
}

TEST_F(ClassesNivraBaseTest, WithoutAutomaticLoadingOnlyRegisteredClassesAreFound) {
  preencheSlots();
  EXPECT_EQ(loader.GetClass("TClassePacoteA", false), nullptr);
  EXPECT_NE(loader.GetClass("TRegistrada", false), nullptr);
  EXPECT_EQ(handleA, nullptr);
  EXPECT_FALSE(platform::isLibraryLoaded(kPacoteA));
}

TEST_F(ClassesNivraBaseTest, AHeldMarkerBlocksLoadingAndTheFirstPackageThatRegistersTheClassEndsTheSearch) {
  preencheSlots();
  const fs::path marcador = base.path() / "QUELTF9.zyn";
  DonoDoMarcador dono(marcador);
  EXPECT_EQ(loader.GetClass("TClassePacoteB", true), nullptr);
  EXPECT_FALSE(platform::isLibraryLoaded(kPacoteA));
  EXPECT_FALSE(platform::isLibraryLoaded(kPacoteB));
  EXPECT_TRUE(fs::exists(marcador));

  dono.solta();
  auto classe = loader.GetClass("TClassePacoteB", true);
  ASSERT_NE(classe, nullptr);
  EXPECT_EQ(classe->parent, "TObject");
  EXPECT_FALSE(fs::exists(marcador));
  EXPECT_NE(handleB, nullptr);
  EXPECT_TRUE(platform::isLibraryLoaded(kPacoteB));
  EXPECT_EQ(handleA, nullptr);  // searched after B, which had the class
  EXPECT_FALSE(platform::isLibraryLoaded(kPacoteA));

  // A: B is loaded already and does not have it; A does.
  ASSERT_NE(loader.GetClass("TClassePacoteA", true), nullptr);
  EXPECT_TRUE(platform::isLibraryLoaded(kPacoteA));
  // Loaded packages answer with automatic loading off too.
  EXPECT_NE(loader.GetClass("TClassePacoteA", false), nullptr);
  EXPECT_EQ(loader.GetClass("TNinguem", true), nullptr);
}

TEST_F(ClassesNivraBaseTest, ASingleSlotLoaderLoadsItsPackageOnce) {
  preencheSlots();
  loader.tryLoadBplPelgrin();
  void* primeiro = handleA;
  ASSERT_NE(primeiro, nullptr);
  loader.tryLoadBplPelgrin();  // a second load would register the class twice
  EXPECT_EQ(handleA, primeiro);
  EXPECT_NE(classes.find("TClassePacoteA"), nullptr);
  loader.tryLoadBplRH();
  EXPECT_NE(classes.find("TClassePacoteB"), nullptr);
}

TEST_F(ClassesNivraBaseTest, AFileThatDoesNotLoadRaisesTheLoadersErrorAndTFRIsNotSearched) {
  std::array<SlotPacote, S::kQuantidadeSlots> slots{};
  const fs::path falso = base.write("falso.so", "não é uma biblioteca");
  slots[S::kZYN] = {&handleA, falso};
  slots[S::kBI] = {&handleB, kPacoteB};
  loader.initHandles(slots);
  EXPECT_EQ(loader.GetClass("tfr", true), nullptr);  // no search: no error
  try {
    loader.GetClass("TClassePacoteB", true);
    FAIL() << "no error";
  } catch (const platform::EPackageError& e) {
    EXPECT_NE(std::string(e.what()).find("falso.so"), std::string::npos) << e.what();
  }
  EXPECT_EQ(handleA, nullptr);
  EXPECT_FALSE(platform::isLibraryLoaded(kPacoteB));  // the search stopped there
}

}  // namespace
}  // namespace zyn::proxies::test
