#include "common/files/util_arquivos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::TempDir;
using Lista = std::vector<std::string>;

// A tree with files at three depths, hidden files and folders, a folder
// whose name matches the mask and a link back to the top (which a walk must
// not follow):
//   a.txt  B.txt  x.log  a.txt.bak  .oculto.txt  pasta.txt/  volta -> .
//   sub/c.txt  sub/.f.txt  sub/deep/d.txt  .oculta/e.txt
class ArvoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "B.txt", "x.log", "a.txt.bak", ".oculto.txt", "sub/c.txt", "sub/.f.txt",
                             "sub/deep/d.txt", ".oculta/e.txt"})
      dir_.write(name, "x");
    fs::create_directory(dir_ / "pasta.txt");
    fs::create_directory_symlink(dir_.path(), dir_ / "volta");
  }
  std::string raiz() const { return dir_.path().string() + "/"; }

  TempDir dir_;
};

TEST(ListaArq, MaximumOfThreeOnTenFilesGivesTheFirstThreeSorted) {
  TempDir dir;
  for (int i : {7, 2, 9, 0, 5, 1, 8, 3, 6, 4}) dir.write("f0" + std::to_string(i) + ".txt", "x");
  const std::string mask = dir.path().string() + "/*.txt";

  EXPECT_EQ(fListaArq(mask, faArchive, false, false, 3), (Lista{"f00.txt", "f01.txt", "f02.txt"}));
  EXPECT_EQ(fListaArq(mask, faArchive, true, false, 3).front(), dir.path().string() + "/f00.txt");
  EXPECT_EQ(fListaArq(mask, faArchive, false, false, 0).size(), 10u);
  EXPECT_EQ(fListaArq(mask, faArchive, false, false, -1).size(), 10u);
}

TEST_F(ArvoreTest, ListaArqWalksSubfoldersSkippingHiddenNamesAndLinks) {
  EXPECT_EQ(fListaArq(raiz() + "*.txt", faArchive, true, true),
            (Lista{raiz() + "a.txt", raiz() + "B.txt", raiz() + "sub/c.txt", raiz() + "sub/deep/d.txt"}));
  // Without the folder, entries of subfolders are bare names too.
  EXPECT_EQ(fListaArq(raiz() + "*.txt", faArchive, false, true), (Lista{"a.txt", "B.txt", "c.txt", "d.txt"}));
  // Folders only with the folder attribute; never entered through a link.
  EXPECT_EQ(fListaArq(raiz() + "*.txt", faArchive | faDirectory, false, false),
            (Lista{"a.txt", "B.txt", "pasta.txt"}));
  EXPECT_EQ(fListaArq(raiz() + "*", faDirectory, false, false),
            (Lista{"a.txt", "a.txt.bak", "B.txt", "pasta.txt", "sub", "volta", "x.log"}));
}

TEST_F(ArvoreTest, ListaArqSplitsMasksAtSemicolonsAndTestsTheMaximumAfterEach) {
  EXPECT_EQ(fListaArq(raiz() + "*.txt;*.log", faArchive, false, false), (Lista{"a.txt", "B.txt", "x.log"}));
  EXPECT_EQ(fListaArq(raiz() + ";*.log;;*.bak", faArchive, false, false), (Lista{"a.txt.bak", "x.log"}));
  // Each mask is added whole, so the list may pass the maximum.
  EXPECT_EQ(fListaArq(raiz() + "*.log;*.txt", faArchive, false, false, 1), (Lista{"x.log"}));
  EXPECT_EQ(fListaArq(raiz() + "*.txt;*.log", faArchive, false, false, 1).size(), 2u);
}

TEST(ListaArq, ASubfolderAddedWholeMayPassTheMaximum) {
  TempDir dir;
  for (const char* name : {"s1/a.txt", "s2/b.txt", "s2/c.txt", "s2/d.txt", "z.txt"}) dir.write(name, "x");
  // s1 gives one entry, s2 its own first two; the walk stops before z.txt.
  EXPECT_EQ(fListaArq(dir.path().string() + "/*.txt", faArchive, false, true, 2),
            (Lista{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(ArvoreTest, ListaArqListsNothingWithoutAnExistingFolder) {
  EXPECT_TRUE(fListaArq("*.txt", faArchive, false, false).empty());
  EXPECT_TRUE(fListaArq("*.txt;*.log", faArchive, false, false).empty());
  EXPECT_TRUE(fListaArq(raiz() + "falta/*.txt", faArchive, false, true).empty());
}

TEST_F(ArvoreTest, ListaArqWithPathsCaptionsSubfolderEntriesAsAsked) {
  const auto textos = [](const std::vector<TArquivoListado>& lista) {
    Lista out;
    for (const auto& item : lista) out.push_back(item.texto);
    return out;
  };
  const auto relativa =
      fListaArq(raiz() + "*.txt", faArchive, false, true, TLegendaSubpastas::relativaPastaEscolhida);
  EXPECT_EQ(textos(relativa), (Lista{"a.txt", "B.txt", "sub/c.txt", "sub/deep/d.txt"}));
  for (const auto& item : relativa) {
    SCOPED_TRACE(item.texto);
    EXPECT_TRUE(fs::is_regular_file(item.caminho));
    EXPECT_EQ(item.caminho.filename(), fs::path(item.texto).filename());
  }
  EXPECT_EQ(relativa[2].caminho, fs::path(raiz() + "sub/c.txt"));

  // Subfolder entries carry their full path even when the chosen folder's
  // own entries are bare names.
  EXPECT_EQ(textos(fListaArq(raiz() + "*.txt", faArchive, false, true, TLegendaSubpastas::caminhoCompleto)),
            (Lista{raiz() + "sub/c.txt", raiz() + "sub/deep/d.txt", "a.txt", "B.txt"}));
  EXPECT_EQ(
      textos(fListaArq(raiz() + "*.txt", faArchive, true, false, TLegendaSubpastas::relativaPastaEscolhida)),
      (Lista{raiz() + "a.txt", raiz() + "B.txt"}));
}

TEST_F(ArvoreTest, SubDiretoriosGoesDepthFirstSkippingHiddenFoldersAndLinks) {
  EXPECT_EQ(fSubDiretorios(dir_.path().string()),
            (Lista{raiz() + "pasta.txt", raiz() + "sub", raiz() + "sub/deep"}));
  EXPECT_EQ(fSubDiretorios(raiz() + "sub/"), (Lista{raiz() + "sub/deep"}));
  EXPECT_TRUE(fSubDiretorios(raiz() + "falta").empty());
  EXPECT_TRUE(fSubDiretorios("").empty());
}

TEST_F(ArvoreTest, ListaArquivosTakesAFolderAMaskOrAFile) {
  // A folder: every visible file, subfolders first, then the folder itself.
  EXPECT_EQ(fListaArquivos(dir_.path().string(), true),
            (Lista{raiz() + "sub/c.txt", raiz() + "sub/deep/d.txt", raiz() + "a.txt", raiz() + "a.txt.bak",
                   raiz() + "B.txt", raiz() + "x.log"}));
  EXPECT_EQ(fListaArquivos(raiz() + "sub", false), (Lista{raiz() + "sub/c.txt"}));
  // A mask matches as written: *.txt does not take a.txt.bak, and folders
  // are never listed.
  EXPECT_EQ(fListaArquivos(raiz() + "*.txt", false), (Lista{raiz() + "a.txt", raiz() + "B.txt"}));
  EXPECT_EQ(fListaArquivos(raiz() + "?.txt", true),
            (Lista{raiz() + "sub/c.txt", raiz() + "sub/deep/d.txt", raiz() + "a.txt", raiz() + "B.txt"}));
  EXPECT_EQ(fListaArquivos(raiz() + "x.log", true), (Lista{raiz() + "x.log"}));
  EXPECT_TRUE(fListaArquivos(raiz() + "falta.log", false).empty());
  EXPECT_TRUE(fListaArquivos(raiz() + "falta/*.txt", true).empty());
  EXPECT_TRUE(fListaArquivos("*.txt", false).empty());
}

TEST(IsDirectoryWriteable, TrueForAWritableFolderAndLeavesNothingBehind) {
  TempDir dir;
  EXPECT_TRUE(IsDirectoryWriteable(dir.path()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(IsDirectoryWriteable, FalseWhereNoFileCanBeCreated) {
  TempDir dir;
  const fs::path file = dir.write("arquivo.txt", "x");
  // The process may run as root, so permissions cannot make the refusal:
  // use places where no one can create a file.
  for (const fs::path& place : {dir / "falta", file, fs::path("/proc"), fs::path()}) {
    SCOPED_TRACE(place.string());
    EXPECT_FALSE(IsDirectoryWriteable(place));
  }
}

TEST(GetVersaoExecutavel, LinuxProgramsAndMissingFilesHaveNoVersion) {
  EXPECT_EQ(getVersaoExecutavel("/proc/self/exe"), "");
  EXPECT_EQ(getVersaoExecutavel("/nao/existe.exe"), "");
}

}  // namespace
}  // namespace zyn
