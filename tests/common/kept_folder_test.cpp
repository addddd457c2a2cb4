#include "common/files/kept_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/core/exceptions.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPastaDeTeste = "A pasta de teste";

std::string nomeada(const fs::path& pasta) {
  return std::string(kPastaDeTeste) + " \"" + pasta.string() + "\"";
}

TEST(KeptFolder, AMissingFolderIsMadeForItsOwnerAloneAndAnExistingOneKept) {
  const zyn::test::TempDir dir;
  const KeptFolder feita(dir / "nova", kPastaDeTeste);
  EXPECT_EQ(feita.path(), dir / "nova");
  EXPECT_EQ(fs::status(dir / "nova").permissions() & fs::perms::all, fs::perms::owner_all);

  fs::create_directories(dir / "existente");
  std::ofstream(dir / "existente" / "arquivo") << "x";
  const KeptFolder existente(dir / "existente", kPastaDeTeste);
  EXPECT_TRUE(fs::exists(dir / "existente" / "arquivo"));
  EXPECT_EQ(existente.refusal("nada"), std::nullopt);
}

TEST(KeptFolder, AFolderThatCannotBeUsedIsRefusedNamingItAndWhy) {
  const zyn::test::TempDir dir;
  std::ofstream(dir / "arquivo") << "x";
  fs::create_directories(dir / "somente-leitura");
  fs::permissions(dir / "somente-leitura", fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    const char* nome;
    fs::path pasta;
    const char* motivo;
  } casos[] = {
      {"a file", dir / "arquivo", "não é uma pasta"},
      {"its parent missing", dir / "falta" / "pasta", "não pode ser criada: No such file or directory"},
      {"a link to nowhere", dir / "link", "não pode ser aberta: No such file or directory"},
      {"read-only", dir / "somente-leitura", "não pode receber arquivos deste processo: Permission denied"},
  };
  fs::create_symlink(dir / "nada", dir / "link");
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Root makes files in any folder its mode names.
    if (caso.pasta == dir / "somente-leitura" && ::geteuid() == 0) continue;
    try {
      const KeptFolder pasta(caso.pasta, kPastaDeTeste);
      ADD_FAILURE() << "held";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), nomeada(caso.pasta) + " " + caso.motivo);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "falta"));
}

// Each look is one stat of the path against the folder held: whatever the
// path leads to but that folder is refused, with the line that names it
// also reported; the folder itself, back at its path or reached through a
// link, is not.
TEST(KeptFolder, AnythingButTheFolderHeldAtItsPathIsRefused) {
  const zyn::test::TempDir dir;
  const fs::path pasta = dir / "pasta";
  const fs::path antiga = dir / "antiga";
  std::vector<std::string> relatadas;
  std::optional<zyn::test::TmpfsMount> sobre;
  const KeptFolder mantida(pasta, kPastaDeTeste,
                           [&](const std::string& linha) { relatadas.push_back(linha); });
  const struct {
    const char* nome;
    std::function<void()> muda;
    bool recusa;
  } passos[] = {
      {"as it was", [] {}, false},
      {"a tmpfs mounted over it", [&] { sobre.emplace(pasta, "size=1m"); }, true},
      {"the tmpfs gone", [&] { sobre.reset(); }, false},
      {"renamed away", [&] { fs::rename(pasta, antiga); }, true},
      {"another made in its place", [&] { fs::create_directory(pasta); }, true},
      {"back at its path",
       [&] {
         fs::remove(pasta);
         fs::rename(antiga, pasta);
       },
       false},
      {"a link to it at its path",
       [&] {
         fs::rename(pasta, antiga);
         fs::create_directory_symlink(antiga, pasta);
       },
       false},
      {"removed",
       [&] {
         fs::remove(pasta);
         fs::remove_all(antiga);
       },
       true},
  };
  const std::string recusa = nomeada(pasta) +
                             " foi removida ou trocada depois do início do servidor: nada começa; "
                             "reinicie o servidor";
  for (const auto& passo : passos) {
    SCOPED_TRACE(passo.nome);
    passo.muda();
    if (sobre && !sobre->mounted()) {
      std::cout << "[  SKIPPED ] " << passo.nome << ": " << sobre->failure() << "\n";
      sobre.reset();
      continue;
    }
    if (sobre) {
      // The folder held lies where its parent does; what the path leads to
      // now, on the tmpfs.
      EXPECT_EQ(mantida.onTmpfs(), KeptFolder(dir.path(), kPastaDeTeste).onTmpfs());
      EXPECT_TRUE(KeptFolder(pasta, kPastaDeTeste).onTmpfs());
    }
    const size_t antes = relatadas.size();
    const auto linha = mantida.refusal("nada começa");
    if (!passo.recusa) {
      EXPECT_EQ(linha, std::nullopt);
      EXPECT_EQ(relatadas.size(), antes);
      continue;
    }
    EXPECT_EQ(linha, recusa);
    ASSERT_EQ(relatadas.size(), antes + 1);
    EXPECT_EQ(relatadas.back(), recusa);
  }
}

// The room rule sees the folder held as its file system has it: the bytes
// free, and each ordinary file in it with the bytes it holds there (a file
// as long as 1 MiB holds nothing until written); at every look after the
// path's, a room it finds short refuses with its text after the folder's
// name, and a room back to enough is served again.
TEST(KeptFolder, ARoomRuleJudgesTheRoomOfTheFolderHeldAtEveryLook) {
  const zyn::test::TempDir dir;
  const fs::path pasta = dir / "pasta";
  fs::create_directories(pasta);
  // On a tmpfs of its own the bytes free are known to the byte.
  const zyn::test::TmpfsMount tmpfs(pasta, "size=1m,mode=0700");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
  std::vector<FolderRoom> vistos;
  bool curto = false;
  std::vector<std::string> relatadas;
  const KeptFolder mantida(
      pasta, kPastaDeTeste, [&](const std::string& linha) { relatadas.push_back(linha); },
      [&](const FolderRoom& espaco) -> std::optional<std::string> {
        vistos.push_back(espaco);
        if (!curto) return std::nullopt;
        return "tem " + std::to_string(espaco.freeBytes) + " bytes livres";
      });
  std::ofstream(pasta / "escrito", std::ios::binary) << std::string(64 * 1024, 'x');
  std::ofstream(pasta / "esparso");
  fs::resize_file(pasta / "esparso", 1 << 20);
  fs::create_directory(pasta / "subpasta");
  fs::create_symlink(pasta / "escrito", pasta / "link");

  EXPECT_EQ(mantida.refusal("nada começa"), std::nullopt);
  ASSERT_EQ(vistos.size(), 1u);
  std::map<std::string, uint64_t> arquivos;
  for (const auto& arquivo : vistos.back().files) arquivos[arquivo.name] = arquivo.heldBytes;
  ASSERT_EQ(arquivos.size(), 2u) << "only the ordinary files";
  EXPECT_GE(arquivos["escrito"], 64u * 1024);
  EXPECT_EQ(arquivos["esparso"], 0u);
  EXPECT_EQ(vistos.back().freeBytes, (1u << 20) - arquivos["escrito"]);

  curto = true;
  const std::string linha =
      nomeada(pasta) + " tem " + std::to_string(vistos.back().freeBytes) + " bytes livres";
  EXPECT_EQ(mantida.shortfall(), linha);
  EXPECT_TRUE(relatadas.empty()) << "the verdict alone reports nothing";
  EXPECT_EQ(mantida.refusal("nada começa"), linha + ": nada começa");
  EXPECT_EQ(relatadas, std::vector<std::string>{linha + ": nada começa"});

  curto = false;
  EXPECT_EQ(mantida.refusal("nada começa"), std::nullopt);
  EXPECT_EQ(mantida.shortfall(), std::nullopt);
  EXPECT_EQ(KeptFolder(pasta, kPastaDeTeste).shortfall(), std::nullopt) << "no rule, no verdict";
}

}  // namespace
}  // namespace zyn
